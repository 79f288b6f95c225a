// Periods of the system-information logger. Tests shorten them before they
// create a logger.
#pragma once

namespace Devices {

struct SysInfoSettings {
  // How long the logger's work loop idles between two looks at the stop
  // request (a stop request ends the idling at once).
  unsigned long idleMillis = 30000;
  // The step in which the destructor waits for the loop to end.
  unsigned long stopWaitStepMillis = 100;
};

// The process-wide instance.
SysInfoSettings &sysInfoSettings();

}  // namespace Devices
