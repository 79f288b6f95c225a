// What the event lists tell the screens that opened them: the way back to
// live view (the live-view pager and the single-camera screen reconnect
// their cameras), and the event the user chose to play (the event playback
// screens). Each method is optional: a receiver answers implements() for the
// ones it handles.
#pragma once

#include "Classes/Records/Eventinfo.h"

namespace sb {

class LiveViewEventListContorlDelegate {
 public:
  virtual ~LiveViewEventListContorlDelegate() = default;
  virtual bool implementsFromEventListToLiveView() const { return true; }
  // The user left the event list back to live view.
  virtual void lvctrlFromEventListToLiveView() {}
};

class EventListContorlPlayDelegate {
 public:
  virtual ~EventListContorlPlayDelegate() = default;
  virtual bool implementsEventListContorlPlay() const { return true; }
  // Play this event.
  virtual void EventListContorlPlay(const Eventinfo &) {}
};

}  // namespace sb
