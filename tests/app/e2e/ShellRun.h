// The shell started as a user starts it: on a data folder that an earlier
// run left with sites stored, with the real session bridge unless the
// options name another session maker, its window shown.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <vector>

#include "Classes/App/LiveViewAppDelegate.h"
#include "tests/peers/ClientSiteStore.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace sb::test {

inline void storeSites(const QString &data, const std::vector<std::shared_ptr<sb::ServerInfo>> &sites) {
  Peers::ClientSiteStore stored(data);
  stored.store.displayedObjects() = sites;
  ASSERT_TRUE(stored.store.save());
}

// `app` is assigned before it launches: a session maker among the options
// may reach the shell through it.
inline void launchShell(const sb::LiveViewAppDelegate::Options &options,
                        std::unique_ptr<sb::LiveViewAppDelegate> &app) {
  app = std::make_unique<sb::LiveViewAppDelegate>(options);
  ASSERT_TRUE(app->didFinishLaunching());
  ASSERT_TRUE(sb::test::showAndWait(app->window()));
}

inline void launchShellOn(const QString &data, const std::vector<std::shared_ptr<sb::ServerInfo>> &sites,
                          std::unique_ptr<sb::LiveViewAppDelegate> &app) {
  ASSERT_NO_FATAL_FAILURE(storeSites(data, sites));
  sb::LiveViewAppDelegate::Options options;
  options.dataFolder = data;
  launchShell(options, app);
}

}  // namespace sb::test
