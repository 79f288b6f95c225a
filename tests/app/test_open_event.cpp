// Opening an event and a site imported by server ID from the site list: an
// event closes what is open, waits for the sessions to log out, then logs
// in over the stored sites of the event's server and users (a site reached
// by ID by its own user) behind the event screen, and can leave it for the
// live view of the same session; an imported site is stored or updated only
// once the user agrees, then opened.
#include <gtest/gtest.h>

#include "Classes/Platform/TimerService.h"
#include "Classes/UIKit/AlertController.h"
#include "tests/app/AppRig.h"

namespace {

using apptest::AppRig;

struct FastTimers {
  FastTimers() { sb::TimerService::setScale(0.01); }
  ~FastTimers() { sb::TimerService::setScale(1.0); }
};

std::shared_ptr<sb::ServerInfo> storedSite(const QString &serverID, const QString &user, int64_t connectionType = 0) {
  auto site = AppRig::site(QStringLiteral("Site ") + user, QStringLiteral("10.0.0.1"), QStringLiteral("80"));
  site->serverID = serverID;
  site->connectionType = connectionType;
  if (connectionType == 1) {
    site->userName = QString();
    site->userName_P2P = user;
    site->serverID_P2P = QStringLiteral("P2P-") + user;
  } else {
    site->userName = user;
  }
  return site;
}

std::shared_ptr<sb::Eventinfo> makeEvent(const QString &serverID, const QString &users) {
  auto made = std::make_shared<sb::Eventinfo>();
  made->serverID = serverID;
  made->username = users;
  made->cameraID = QStringLiteral("2");
  return made;
}

// The event screens made for the openings: plain screens hearing nothing.
struct EventScreens {
  int made = 0;
  sb::Screen *last = nullptr;
  sb::SiteListController::EventScreenFactory factory() {
    return [this](std::shared_ptr<sb::ServerManager>, std::shared_ptr<sb::Eventinfo>) {
      ++made;
      last = new sb::Screen;
      return sb::SiteListController::EventScreen{last, nullptr};
    };
  }
};

struct MatchCase {
  const char *name;
  const char *users;
  const char *loggedInWith;  // the users of the sites handed to the login
};

TEST(OpenEvent, TheEventsSitesAreMatchedByServerAndUser) {
  const MatchCase cases[] = {
      {"one_user", "admin", "admin"},
      {"two_users", "admin,viewer", "admin,viewer"},
      {"by_id_user", "guard", "guard"},
      {"nobody", "stranger", ""},
  };
  for (const MatchCase &c : cases) {
    SCOPED_TRACE(c.name);
    FastTimers timers;
    AppRig rig;
    rig.storeSites({storedSite(QStringLiteral("NVR-1"), QStringLiteral("admin")),
                    storedSite(QStringLiteral("NVR-2"), QStringLiteral("admin")),
                    storedSite(QStringLiteral("NVR-1"), QStringLiteral("viewer")),
                    storedSite(QStringLiteral("NVR-1"), QStringLiteral("guard"), 1)});
    rig.start();
    EventScreens screens;
    rig.siteList().setEventScreenFactory(screens.factory());
    rig.siteList().openEventView(makeEvent(QStringLiteral("NVR-1"), QString::fromUtf8(c.users)));
    // Nothing logs in before the pause is over.
    EXPECT_TRUE(rig.sessions.empty());
    EXPECT_TRUE(rig.siteList().logining());
    ASSERT_TRUE(sb::test::pumpUntil([&] { return screens.made == 1; }));
    sb::test::pumpEvents();
    ASSERT_EQ(rig.sessions.size(), 1u);
    auto session = rig.sessions.front().lock();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->calls(),
              QStringList{QStringLiteral("loginAllServerByEvent %1").arg(QString::fromUtf8(c.loggedInWith))});
    EXPECT_EQ(rig.siteList().m_ServerMgr(), session);
    ASSERT_EQ(rig.nav().viewControllers().size(), 2);
    EXPECT_EQ(rig.nav().topScreen(), screens.last);
    EXPECT_EQ(rig.siteList().eventScreen(), screens.last);
  }
}

// An event opened over a live view: the open session is logged out and
// hears nothing more; a failed login is the event screen's to report; the
// event screen can hand over to the live view of its session.
TEST(OpenEvent, FromLiveViewToEventAndBack) {
  FastTimers timers;
  AppRig rig;
  rig.loginScript = {3};
  rig.storeSites({storedSite(QStringLiteral("NVR-1"), QStringLiteral("admin"))});
  std::vector<sb::SiteListController::Opened> pagers;
  rig.start([&](std::shared_ptr<sb::ServerManager>, const sb::SiteListController::Opened &opened) {
    pagers.push_back(opened);
    return new sb::Screen;
  });
  EventScreens screens;
  rig.siteList().setEventScreenFactory(screens.factory());
  rig.siteList().openServerViewAtIndexPath(0);
  ASSERT_EQ(pagers.size(), 1u);
  auto live = rig.sessions.front().lock();
  ASSERT_TRUE(live);

  rig.siteList().openEventView(makeEvent(QStringLiteral("NVR-1"), QStringLiteral("admin")));
  EXPECT_EQ(live->calls().count(QStringLiteral("logoutAllServer")), 1);
  EXPECT_FALSE(live->siteDelegate.isSet());
  EXPECT_EQ(rig.nav().viewControllers().size(), 1);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return screens.made == 1; }));
  auto eventSession = rig.sessions.back().lock();
  ASSERT_TRUE(eventSession);

  // The event screen shows the failure itself: no alert from the list.
  rig.siteList().serverManagerCantConnectToServer(*eventSession);
  sb::test::pumpEvents();
  EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());
  EXPECT_EQ(rig.nav().topScreen(), screens.last);

  rig.siteList().openLiveViewFromEventView(2);
  ASSERT_EQ(pagers.size(), 2u);
  EXPECT_EQ(pagers.back().channel, 2);
  ASSERT_EQ(rig.nav().viewControllers().size(), 2);
  EXPECT_NE(rig.nav().topScreen(), screens.last);
  EXPECT_EQ(rig.siteList().eventScreen(), nullptr);
}

// Two events in quick succession: only the second one logs in.
TEST(OpenEvent, TheNewestEventWins) {
  FastTimers timers;
  AppRig rig;
  rig.storeSites({storedSite(QStringLiteral("NVR-1"), QStringLiteral("admin")),
                  storedSite(QStringLiteral("NVR-2"), QStringLiteral("viewer"))});
  rig.start();
  EventScreens screens;
  rig.siteList().setEventScreenFactory(screens.factory());
  rig.siteList().openEventView(makeEvent(QStringLiteral("NVR-1"), QStringLiteral("admin")));
  rig.siteList().openEventView(makeEvent(QStringLiteral("NVR-2"), QStringLiteral("viewer")));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return screens.made == 1; }));
  sb::test::pumpEvents(50);
  EXPECT_EQ(screens.made, 1);
  ASSERT_EQ(rig.sessions.size(), 1u);
  EXPECT_EQ(rig.sessions.front().lock()->calls(), QStringList{QStringLiteral("loginAllServerByEvent viewer")});
}

std::shared_ptr<sb::ServerInfo> imported(const QString &user, const QString &password) {
  auto site = std::make_shared<sb::ServerInfo>();
  site->connectionType = 1;
  site->serverID_P2P = QStringLiteral("A1B2C3");
  site->serverName_P2P = QStringLiteral("A1B2C3");
  site->userName_P2P = user;
  site->userPassword_P2P = password;
  site->serverPushNotificationEnable = 0;
  return site;
}

struct ImportCase {
  const char *name;
  const char *user;
  const char *message;  // empty: the site form in adding mode
  int press;            // 0 Cancel, 1 OK
  size_t sitesAfter;
  const char *storedPassword;  // of the by-ID site after the answer
  int openedRow;               // -1: nothing opened
};

TEST(OpenImportedSite, StoredOrUpdatedOnceAgreed) {
  const ImportCase cases[] = {
      {"no_user", "", "", 0, 2, "old", -1},
      {"new_user_agreed", "viewer", "Server list is created.", 1, 3, "old", 2},
      {"new_user_cancelled", "viewer", "Server list is created.", 0, 2, "old", -1},
      {"duplicate_agreed", "guard", "This server has already existed", 1, 2, "new", 1},
      {"duplicate_cancelled", "guard", "This server has already existed", 0, 2, "old", -1},
  };
  for (const ImportCase &c : cases) {
    SCOPED_TRACE(c.name);
    FastTimers timers;
    AppRig rig;
    auto byId = imported(QStringLiteral("guard"), QStringLiteral("old"));
    rig.storeSites({storedSite(QStringLiteral("NVR-1"), QStringLiteral("admin")), byId});
    rig.start();
    std::vector<std::shared_ptr<sb::ServerInfo>> forms;
    rig.siteList().setSiteFormHooks({}, [&](std::shared_ptr<sb::ServerInfo> site) { forms.push_back(site); });
    rig.siteList().setIsShowMyServer(false);

    auto site = imported(QString::fromUtf8(c.user), QStringLiteral("new"));
    rig.siteList().openServerView(site);
    auto &sites = rig.siteList().store().displayedObjects();
    if (*c.message == '\0') {
      EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());
      ASSERT_EQ(forms.size(), 1u);
      EXPECT_EQ(forms.front(), site);
    } else {
      EXPECT_TRUE(forms.empty());
      const auto alerts = sb::AlertController::openAlerts();
      ASSERT_EQ(alerts.size(), 1);
      EXPECT_EQ(alerts.first()->title(), QStringLiteral("Warning Message"));
      EXPECT_EQ(alerts.first()->message(), QString::fromUtf8(c.message));
      // Nothing is stored while the question is open.
      EXPECT_EQ(sites.size(), 2u);
      EXPECT_EQ(sites[1]->userPassword_P2P, QStringLiteral("old"));
      alerts.first()->dismissWithIndex(c.press);
    }
    sb::test::pumpEvents(50);
    EXPECT_EQ(sites.size(), c.sitesAfter);
    EXPECT_EQ(sites[1]->userPassword_P2P, QString::fromUtf8(c.storedPassword));
    if (c.openedRow < 0) {
      EXPECT_TRUE(rig.sessions.empty());
      continue;
    }
    EXPECT_TRUE(rig.siteList().isShowMyServer());
    EXPECT_FALSE(rig.siteList().isShowMyView());
    ASSERT_EQ(rig.sessions.size(), 1u);
    auto session = rig.sessions.front().lock();
    ASSERT_TRUE(session);
    ASSERT_EQ(session->m_ControlHelperArray.size(), 1u);
    EXPECT_EQ(session->m_ControlHelperArray[0]->serverInfo, sites[static_cast<size_t>(c.openedRow)]);
  }
}

}  // namespace
