// The one application object of a test program whose agents, sessions or
// platform objects run worker threads. It must exist before the first worker
// starts: Qt sets up its event dispatcher when the application is made, and
// a thread started before would race with that set-up. Objects under test
// derive from ApplicationFirst ahead of the object.
#pragma once

#include <QCoreApplication>

inline QCoreApplication *AgentTestApp() {
  static int argc = 1;
  static char name[] = "agents_tests";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return instance;
}

struct ApplicationFirst {
  ApplicationFirst() { AgentTestApp(); }
};
