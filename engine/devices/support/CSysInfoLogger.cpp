#include "engine/devices/support/CSysInfoLogger.h"

#include <chrono>

#include "engine/devices/support/SysInfoSettings.h"

namespace Devices {

SysInfoSettings& sysInfoSettings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static SysInfoSettings& settings = *new SysInfoSettings;
  return settings;
}

}  // namespace Devices

CSysInfoLogger::CSysInfoLogger() : QThread(nullptr) {}

CSysInfoLogger::~CSysInfoLogger() {
  {
    std::lock_guard<std::mutex> hold(idleLock);
    stopRequested.store(true);
    idleWake.notify_all();
  }
  const unsigned long step = Devices::sysInfoSettings().stopWaitStepMillis;
  while (isRunning()) wait(step);
  // QThread reports the end under its own lock, which orders nothing that a
  // thread checker can see; the loop's last unlock does.
  std::lock_guard<std::mutex> ended(idleLock);
}

void CSysInfoLogger::run() {
  const std::chrono::milliseconds idle(Devices::sysInfoSettings().idleMillis);
  std::unique_lock<std::mutex> hold(idleLock);
  while (!stopRequested.load()) idleWake.wait_for(hold, idle);
}
