// The picture-size probes live with the media pipeline; this path stays for
// code that still includes it from here.
#pragma once
#include "engine/media/BitReader.h"
