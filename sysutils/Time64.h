// The time type of media, recordings and logs: 100-ns units, since
// 1601-01-01 00:00 UTC for wall-clock times. The streaming sessions, the log
// records of the devices layer and the screens all count in it, so it is
// declared here once.
#pragma once

#include <cstdint>

typedef int64_t time64_t;
