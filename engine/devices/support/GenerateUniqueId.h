// The process-wide source of ids for new layouts, carousels and view
// profiles: the calendar time in seconds at the first call, then one more at
// every call. Safe from any thread.
#pragma once

#include <cstdint>

uint64_t GenerateUniqueId();
