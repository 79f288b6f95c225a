// How many of the interface's own objects are alive, for tests that show a
// logout leaves nothing of its session behind.
#pragma once

#include <cstddef>

namespace rosdk {

struct InterfaceObjects {
  size_t handles = 0;      // sessions, contexts and registrations handed out
  size_t siteStreams = 0;  // site stream requests not yet freed
  size_t heldStreams = 0;  // site stream requests a bridge still lists as handed out
  size_t liveViews = 0;    // live-view contexts of ROSP sessions
  size_t players = 0;      // players of ROPP playback contexts

  bool operator==(const InterfaceObjects& other) const {
    return handles == other.handles && siteStreams == other.siteStreams && heldStreams == other.heldStreams &&
           liveViews == other.liveViews && players == other.players;
  }
};

InterfaceObjects CountInterfaceObjects();

}  // namespace rosdk
