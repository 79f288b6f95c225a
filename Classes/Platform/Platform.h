// What the bridge asks of the device it runs on: an identifier for push
// registration, the device's name, whether a server's host can be reached,
// and the hooks around work that must finish after the application went to
// the background. LinuxPlatform gives the desktop's answers; tests may give
// their own.
#pragma once

#include <QString>

namespace sb {

enum class Reachability {
  NotReachable,
  ReachableViaWiFi,  // any network other than a cellular one
  ReachableViaWWAN,  // only through a cellular network
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The identifier this installation registers for pushes under; the same
  // text on every call and after a restart.
  virtual QString deviceIdentifier() = 0;
  // The device's user-visible name.
  virtual QString deviceName() = 0;
  // Whether `host` (a name or an address literal) can be reached, and how.
  virtual Reachability reachability(const QString &host) = 0;
  // Around the logout that entering the background starts. The desktop
  // keeps running in the background, so they do nothing by default.
  virtual void beginBackgroundTask() {}
  virtual void endBackgroundTask() {}
};

}  // namespace sb
