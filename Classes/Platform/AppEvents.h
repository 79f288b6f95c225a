// The application-wide notices the bridge and the screens pass each other:
// the bridge's "stop your query threads" at logout, and the application's
// entering the background. Connect to the one instance; emit from any
// thread (receivers get the signal in their own thread, as Qt delivers it).
#pragma once

#include <QObject>

namespace sb {

class AppEvents : public QObject {
  Q_OBJECT

 public:
  // The one instance, made on first use and living in the application's
  // main thread when an application exists.
  static AppEvents *instance();

 Q_SIGNALS:
  // Posted by the bridge as it logs out of every server: the screens stop
  // their display and status threads.
  void stopQueryThread();
  // The application went to the background.
  void didEnterBackground();

 private:
  AppEvents() = default;
};

}  // namespace sb
