/*
 * Creates the shared notifier lazily, once, whichever thread asks first.
 */
#include "Classes/Platform/AppEvents.h"

#include <QCoreApplication>

namespace sb {

AppEvents *AppEvents::instance() {
  static AppEvents *events = [] {
    auto *made = new AppEvents;
    // A first call from a worker would otherwise leave it bound to that thread.
    if (QCoreApplication *app = QCoreApplication::instance()) made->moveToThread(app->thread());
    return made;
  }();
  return events;
}

}  // namespace sb
