// A screen that has its own way with a pushed event stored while it is the
// top screen (the event lists refresh, an event screen counts it), in place
// of the alert the shell shows otherwise.
#pragma once

#include "Classes/Records/Eventinfo.h"

namespace sb {

class IncomingEventTarget {
 public:
  virtual ~IncomingEventTarget() = default;
  // The stored event arrived; false: the screen leaves it to the shell's
  // alert.
  virtual bool incomingEventStored(const Eventinfo &event) = 0;
};

}  // namespace sb
