// Event ids of first-generation recorders against the engine's. One table,
// filled on first use from either direction.
#pragma once

#include <cstdint>

namespace Streaming {

// The engine id of a first-generation id; 0 when it has none.
int32_t TranslateFirstGenEventId(int32_t firstGenId);
// The smallest first-generation id of an engine id; 0 when there is none.
// 3400, 3401, 3502 and 3503 map to themselves.
int32_t ReverseFirstGenEventId(int32_t engineId);

}  // namespace Streaming
