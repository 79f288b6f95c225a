#include "engine/devices/support/CSysInfoLogger.h"

#include "engine/devices/support/SysInfoSettings.h"

namespace Devices {

SysInfoSettings &sysInfoSettings()
{
  static SysInfoSettings settings;
  return settings;
}

}  // namespace Devices

CSysInfoLogger::CSysInfoLogger() : QThread(nullptr) {}

CSysInfoLogger::~CSysInfoLogger()
{
  {
    QMutexLocker hold(&idleLock);
    stopRequested.store(true);
    idleWake.wakeAll();
  }
  const unsigned long step = Devices::sysInfoSettings().stopWaitStepMillis;
  while (isRunning()) wait(step);
}

void CSysInfoLogger::run()
{
  const unsigned long idle = Devices::sysInfoSettings().idleMillis;
  QMutexLocker hold(&idleLock);
  while (!stopRequested.load()) idleWake.wait(&idleLock, idle);
}
