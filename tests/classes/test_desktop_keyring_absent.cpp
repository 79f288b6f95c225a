// Without a session bus (CI, a headless walk) there is no desktop keyring:
// the client keeps its secrets in the data folder's file.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "Classes/Platform/DesktopKeyring.h"
#include "support/AgentTestApp.h"

namespace {

TEST(DesktopKeyringAbsent, NoneWithoutASessionBus) {
  // Before the program's first use of the session bus, which stays as it
  // was made for the rest of the run.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  AgentTestApp();
  EXPECT_FALSE(sb::DesktopKeyring::serviceRunning());
  EXPECT_EQ(sb::DesktopKeyring::ifRunning(), nullptr);
}

}  // namespace
