// The recorder's sub-frame type codes: video or audio, key frames, and the
// media pipeline's audio codec id of each audio code.
#pragma once

#include <cstdint>

bool IsAudioType(uint16_t type);
bool IsVideoKeyType(uint16_t type);
int AudioCodecIdForType(uint16_t type);
