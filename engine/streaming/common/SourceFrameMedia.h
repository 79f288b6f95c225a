// Where received parts meet the media pipeline: the stream information a part
// carries into the filter graph, and the server id of a configuration part.
#pragma once

#include <cstdint>
#include <string>

#include "engine/media/FilterManager.h"
#include "engine/media/FrameBuffer.h"
#include "sysutils/SourceFrame.h"

namespace Streaming {

// The part's stream information as the filter graph carries it.
rodex::StreamInfo StreamInfoOf(const SysUtils::SourceFrame& frame);

// Pushes a part into a chain: its data (shared), size, time, duration as the
// auxiliary value, key-frame flag and stream information. The manager's
// push() result; FILTER_REFUSED without a manager.
int PushSourceFrame(rodex::FilterManager* manager, const SysUtils::SourceFrame& frame);

// Server id of a configuration type: the decimal number after "id=" when the
// text contains both "server" and "id="; 0 otherwise (also on overflow).
uint64_t ParseConfigServerId(const std::string& configType);

}  // namespace Streaming
