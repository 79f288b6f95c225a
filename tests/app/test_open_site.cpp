// Opening a stored site from the site list: the loading page goes up while
// the session logs in; a login with cameras replaces it by the live-view
// pager made for that session, a failed login or one without cameras takes
// it down again and says why. Going back from the loading page abandons the
// login and leaves no session.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QWindow>

#include "Classes/App/AppPaths.h"
#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/UserDefaults.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/RecordingServerListController.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Live/TileImageView.h"
#include "Classes/Screens/Sites/LoadingPage.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "tests/app/AppRig.h"
#include "tests/support/ScriptedKeyring.h"

namespace {

using apptest::AppRig;

// The pager the site list is asked for, recording what it was made for.
struct PagerRequests {
  int made = 0;
  int32_t cameraCount = -1;
  std::shared_ptr<sb::ServerInfo> site;
  sb::Screen *screen = nullptr;

  sb::SiteListController::PagerFactory factory() {
    return [this](std::shared_ptr<sb::ServerManager>, const sb::SiteListController::Opened &opened) {
      ++made;
      cameraCount = opened.cameraCount;
      site = opened.site;
      screen = new sb::Screen;
      return screen;
    };
  }
};

struct OpenCase {
  const char *name;
  int32_t script;      // the site's login: cameras, or negative for a failure
  const char *alert;   // empty: the pager (or the picker) is shown
  int32_t serverType;  // 5: a multi-site server, whose picker is shown
};

TEST(OpenSite, OutcomeOfTheLogin) {
  const OpenCase cases[] = {
      {"open_site_cameras", 4, "", 2},
      {"open_site_failed", -1, "Can't connect to server", 2},
      {"open_site_no_camera", 0, "no camera connected", 2},
      {"open_site_multi_site", 0, "", 5},
      {"open_site_multi_site_failed", -1, "Can't connect to server", 5},
  };
  for (const OpenCase &c : cases) {
    SCOPED_TRACE(c.name);
    AppRig rig;
    rig.loginScript = {c.script};
    auto yard = AppRig::site(QStringLiteral("Yard"), QStringLiteral("10.0.0.2"), QStringLiteral("80"));
    yard->serverType = c.serverType;
    rig.recordingServers = {{QStringLiteral("North hall"), 3}};
    rig.storeSites(
        {AppRig::site(QStringLiteral("Front gate"), QStringLiteral("10.0.0.1"), QStringLiteral("80")), yard});
    PagerRequests pagers;
    rig.start(pagers.factory());
    sb::SiteListController &list = rig.siteList();

    QTest::mouseClick(list.rowWidget(0, 1), Qt::LeftButton);
    sb::test::pumpEvents();
    ASSERT_EQ(rig.sessions.size(), 1u);
    auto session = rig.sessions.front().lock();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->calls().count(QStringLiteral("loginAllServer")), 1);
    EXPECT_EQ(list.m_ServerMgr().get(), session.get());
    // The session serves the row's site.
    ASSERT_EQ(session->m_ControlHelperArray.size(), 1u);
    EXPECT_EQ(session->m_ControlHelperArray[0]->serverInfo->serverName, QStringLiteral("Yard"));
    EXPECT_FALSE(list.logining());

    const auto alerts = sb::AlertController::openAlerts();
    if (*c.alert == '\0' && c.serverType == 5) {
      // The picker comes in the loading page's place; no pager yet.
      EXPECT_EQ(pagers.made, 0);
      ASSERT_EQ(rig.nav().viewControllers().size(), 2);
      auto *picker = qobject_cast<sb::RecordingServerListController *>(rig.nav().topScreen());
      ASSERT_NE(picker, nullptr);
      EXPECT_EQ(picker->title(), QStringLiteral("Yard"));
      EXPECT_EQ(picker->tableView()->numberOfRows(0), 1);
      EXPECT_TRUE(alerts.isEmpty());
    } else if (*c.alert == '\0') {
      EXPECT_EQ(pagers.made, 1);
      EXPECT_EQ(pagers.cameraCount, 4);
      EXPECT_EQ(pagers.site->serverName, QStringLiteral("Yard"));
      ASSERT_EQ(rig.nav().viewControllers().size(), 2);
      EXPECT_EQ(rig.nav().topScreen(), pagers.screen);
      EXPECT_EQ(pagers.screen->title(), QStringLiteral("Yard"));
      EXPECT_TRUE(alerts.isEmpty());
    } else {
      EXPECT_EQ(pagers.made, 0);
      ASSERT_EQ(rig.nav().viewControllers().size(), 1);
      ASSERT_EQ(alerts.size(), 1);
      EXPECT_EQ(alerts.first()->title(), QStringLiteral("Warning Message"));
      EXPECT_EQ(alerts.first()->message(), QString::fromUtf8(c.alert));
      sb::test::saveScreenshot(rig.app->window(), QString::fromLatin1(c.name));
      alerts.first()->dismissWithIndex(0);
    }
  }
}

TEST(OpenSite, AnotherOpeningReleasesThePreviousSession) {
  AppRig rig;
  rig.storeSites({AppRig::site(QStringLiteral("A"), QStringLiteral("10.0.0.1"), QStringLiteral("80"))});
  PagerRequests pagers;
  rig.start(pagers.factory());
  rig.siteList().openServerViewAtIndexPath(0);
  rig.app->popToRootView();
  rig.siteList().openServerViewAtIndexPath(0);
  ASSERT_EQ(rig.sessions.size(), 2u);
  // The first session's servers were released when the second came.
  auto first = rig.sessions[0].lock();
  if (first) {
    EXPECT_TRUE(first->m_ControlHelperArray.empty());
  }
  EXPECT_EQ(pagers.made, 2);
}

TEST(OpenSite, BackFromTheLoadingPageAbandonsTheLogin) {
  AppRig rig;
  rig.storeSites({AppRig::site(QStringLiteral("A"), QStringLiteral("10.0.0.1"), QStringLiteral("80"))});
  // Only a page whose login has not answered yet can be left: an opening
  // whose session never reports.
  PagerRequests pagers;
  rig.loginScript = {};
  rig.start(pagers.factory());
  rig.siteList().openServerViewAtIndexPath(0);
  sb::test::pumpEvents();
  ASSERT_EQ(rig.nav().viewControllers().size(), 2);
  auto *loading = qobject_cast<sb::LoadingPage *>(rig.nav().topScreen());
  ASSERT_NE(loading, nullptr);
  sb::test::saveScreenshot(rig.app->window(), QStringLiteral("open_site_loading"));
  loading->backFromLoading();
  sb::test::pumpEvents();
  EXPECT_EQ(rig.nav().viewControllers().size(), 1);
  EXPECT_EQ(rig.siteList().m_ServerMgr(), nullptr);
  EXPECT_EQ(pagers.made, 0);
}

}  // namespace

namespace {

// Pixels of a clear colour (the bars), not black, white or grey; every
// second pixel of every second row.
int colourfulPixels(const QImage &image) {
  int n = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) {
      const QColor c = image.pixelColor(x, y);
      if (c.hsvSaturation() > 120 && c.value() > 60) ++n;
    }
  return n;
}

TEST(OpenSite, TheLiveViewShowsTheSessionsPictures) {
  AppRig rig;
  rig.loginScript = {2};
  rig.storeSites({AppRig::site(QStringLiteral("Lobby"), QStringLiteral("10.0.0.1"), QStringLiteral("80"))});
  rig.start();  // the client's own live view
  const QImage before = rig.app->window()->grab().toImage();
  rig.siteList().openServerViewAtIndexPath(0);
  ASSERT_EQ(rig.nav().viewControllers().size(), 2);
  EXPECT_NE(rig.nav().topScreen(), rig.app->favoriteSiteController());
  EXPECT_EQ(rig.nav().topScreen()->title(), QStringLiteral("Lobby"));
  auto session = rig.sessions.front().lock();
  ASSERT_TRUE(session);
  // The live view asks for the cameras of its page, then draws their frames.
  ASSERT_TRUE(sb::test::pumpUntil([&] { return session->openChannels().size() == 2; }));
  QImage shot;
  const bool drawn = sb::test::pumpUntil([&] {
    session->pumpFrames(1);
    sb::test::pumpEvents(40);
    shot = rig.app->window()->grab().toImage();
    return colourfulPixels(shot) > shot.width() * shot.height() / 4 / 50;
  });
  sb::test::saveScreenshot(shot, QStringLiteral("open_site_live_view"));
  EXPECT_TRUE(drawn) << "colour bars in " << colourfulPixels(shot) << " sampled pixels";
  EXPECT_EQ(colourfulPixels(before), 0);
  // The live view's back button ends its streams and returns to the site
  // list; frames still arriving from the session reach nobody.
  ASSERT_EQ(rig.nav().topScreen()->leftBarItems().size(), 1);
  rig.nav().topScreen()->leftBarItems().first()->trigger();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.nav().viewControllers().size() == 1; }));
  EXPECT_TRUE(session->openChannels().empty());
  session->pumpFrames(2);
  sb::test::pumpEvents(50);
}

// The device form: the option picks it (the data folder's setting when
// none is given), the window takes its size, the live view its layout.
TEST(OpenSite, TheDeviceProfileShapesTheWindowAndTheLiveView) {
  struct Case {
    const char *name;
    const char *option;
    const char *setting;
    QSize window;
    sb::DeviceKind kind;
  };
  const Case cases[] = {
      {"default", "", "", QSize(768, 1024), sb::DeviceKind::Tablet},
      {"option", "phone", "", QSize(320, 480), sb::DeviceKind::Phone},
      {"setting", "", "phone568", QSize(320, 568), sb::DeviceKind::Phone},
      {"option over setting", "tablet", "phone", QSize(768, 1024), sb::DeviceKind::Tablet},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AppRig rig;
    rig.loginScript = {2};
    rig.storeSites({AppRig::site(QStringLiteral("Lobby"), QStringLiteral("10.0.0.1"), QStringLiteral("80"))});
    if (*c.setting) sb::UserDefaults(sb::AppPaths::defaultsFile(rig.data)).setValue("deviceProfile", c.setting);
    rig.configure = [&](sb::LiveViewAppDelegate::Options &options) { options.profile = c.option; };
    rig.start();
    // The form's size where the screen has room for it with the window's
    // frame (Qt's offscreen platform has a screen of 800x600), and within
    // the screen's available area always.
    QWidget *window = rig.app->window();
    const QRect area = window->screen()->availableGeometry();
    const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    if (area.size().expandedTo(c.window + QSize(frame.left() + frame.right(), frame.top() + frame.bottom())) ==
        area.size()) {
      EXPECT_EQ(window->size(), c.window);
    }
    EXPECT_TRUE(area.contains(window->frameGeometry()));
    rig.siteList().openServerViewAtIndexPath(0);
    auto *live = qobject_cast<sb::LiveViewController *>(rig.nav().topScreen());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->deviceKind(), c.kind);
    // A desktop window: the user may make it larger.
    rig.app->window()->resize(c.window + QSize(200, 100));
    sb::test::pumpEvents();
    EXPECT_EQ(rig.app->window()->size(), c.window + QSize(200, 100));
  }
  sb::DeviceProfile::instance()->setKind(sb::DeviceProfile::Kind::Tablet);
}

// The passwords of an earlier run, moved from the secrets file into the
// keyring, which alone holds them then.
void moveSecretsIntoKeyring(const QString &data, sb::test::ScriptedKeyring &keyring) {
  const QString secretsFile = sb::AppPaths::secretsFile(data);
  {
    QFile file(secretsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    keyring.put(QFileInfo(secretsFile).absoluteFilePath(), file.readAll());
  }
  ASSERT_TRUE(QFile::remove(secretsFile));
}

// A site opened while the keyring has not yet given the passwords (a
// locked collection asking the user) waits on the loading page and logs in
// once they have come, with the site's password.
TEST(OpenSite, ASiteOpenedBeforeTheKeyringAnsweredLogsInWithItsPasswordOnceItHas) {
  AppRig rig;
  rig.storeSites({AppRig::site(QStringLiteral("Front gate"), QStringLiteral("10.0.0.1"), QStringLiteral("80"))});
  // The passwords of the earlier run are in the keyring alone.
  auto keyring = std::make_shared<sb::test::ScriptedKeyring>();
  ASSERT_NO_FATAL_FAILURE(moveSecretsIntoKeyring(rig.data, *keyring));
  keyring->hold();
  rig.configure = [keyring](sb::LiveViewAppDelegate::Options &options) { options.keyring = keyring; };
  PagerRequests pagers;
  rig.start(pagers.factory());
  sb::SiteListController &list = rig.siteList();

  QTest::mouseClick(list.rowWidget(0, 0), Qt::LeftButton);
  sb::test::pumpEvents();
  ASSERT_EQ(rig.sessions.size(), 1u);
  auto session = rig.sessions.front().lock();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->calls().count(QStringLiteral("loginAllServer")), 0) << "logged in without the password";
  EXPECT_NE(qobject_cast<sb::LoadingPage *>(rig.nav().topScreen()), nullptr);

  keyring->release();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return session->calls().count(QStringLiteral("loginAllServer")) == 1; }));
  ASSERT_EQ(session->m_ControlHelperArray.size(), 1u);
  EXPECT_EQ(session->m_ControlHelperArray[0]->serverInfo->userPassword, QStringLiteral("pw"));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return pagers.made == 1; }));
}

// A site opened while the keyring could not give the passwords (a locked
// collection whose prompt was dismissed) logs in without its password; a
// failed login then says why, unless the user typed a password since.
TEST(OpenSite, AFailedLoginWithoutThePasswordTheKeyringDidNotGiveSaysSo) {
  struct Case {
    const char *name;
    const char *typed;  // a password typed in the run, or none
    const char *alert;
  };
  const Case cases[] = {
      {"unread", "", "Can't connect to server: the site's password could not be read from the desktop's keyring."},
      {"typed since", "typed-pw", "Can't connect to server"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AppRig rig;
    rig.loginScript = {-1};
    rig.storeSites({AppRig::site(QStringLiteral("Front gate"), QStringLiteral("10.0.0.1"), QStringLiteral("80"))});
    auto keyring = std::make_shared<sb::test::ScriptedKeyring>();
    ASSERT_NO_FATAL_FAILURE(moveSecretsIntoKeyring(rig.data, *keyring));
    // The read fails once the window is up.
    keyring->hold(sb::test::ScriptedKeyring::Held::Slow);
    rig.configure = [keyring](sb::LiveViewAppDelegate::Options &options) { options.keyring = keyring; };
    PagerRequests pagers;
    rig.start(pagers.factory());
    sb::SiteListController &list = rig.siteList();
    keyring->failNextReads(1000);
    keyring->release();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !list.store().secretsPending(); }));
    list.store().displayedObjects().front()->userPassword = QString::fromUtf8(c.typed);

    QTest::mouseClick(list.rowWidget(0, 0), Qt::LeftButton);
    sb::test::pumpEvents();
    ASSERT_EQ(rig.sessions.size(), 1u);
    auto session = rig.sessions.front().lock();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->calls().count(QStringLiteral("loginAllServer")), 1);
    // The window's own notice of the keyring may be open beside it.
    const auto loginAlert = [] {
      for (auto *alert : sb::AlertController::openAlerts())
        if (alert->message().startsWith(QStringLiteral("Can't connect"))) return alert;
      return static_cast<sb::AlertController *>(nullptr);
    };
    ASSERT_TRUE(sb::test::pumpUntil([&] { return loginAlert() != nullptr; }));
    EXPECT_EQ(loginAlert()->message(), QString::fromUtf8(c.alert));
    for (auto *alert : sb::AlertController::openAlerts()) alert->dismiss();
  }
}

// The pager the shell makes knows the tall phone: in portrait its 1X3 page
// insets each picture by 20 points on either side there, by 62 on the
// shorter phone; the labels keep the page's full width.
TEST(OpenSite, TheTallPhonesLiveViewInsetsItsPortraitPicturesLess) {
  struct Case {
    const char *name;
    const char *option;
    const char *setting;
    bool tall;
    int inset;
  };
  const Case cases[] = {
      {"option", "phone568", "", true, 20},
      {"setting", "", "phone568", true, 20},
      {"shorter phone", "phone", "", false, 62},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AppRig rig;
    rig.loginScript = {3};
    auto lobby = AppRig::site(QStringLiteral("Lobby"), QStringLiteral("10.0.0.1"), QStringLiteral("80"));
    lobby->layoutType = 5;  // 1X3
    rig.storeSites({lobby});
    if (*c.setting) sb::UserDefaults(sb::AppPaths::defaultsFile(rig.data)).setValue("deviceProfile", c.setting);
    rig.configure = [&](sb::LiveViewAppDelegate::Options &options) { options.profile = c.option; };
    rig.start();
    rig.siteList().openServerViewAtIndexPath(0);
    auto *live = qobject_cast<sb::LiveViewController *>(rig.nav().topScreen());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->isTallPhone(), c.tall);
    ASSERT_EQ(live->getLayoutType(), 5);
    sb::test::pumpEvents();
    sb::SinglePageViewController_Base *page = live->pageAt(0);
    ASSERT_NE(page, nullptr);
    ASSERT_LT(page->width(), page->height()) << "portrait";
    ASSERT_EQ(page->tileCount(), 3);
    for (int32_t t = 0; t < 3; ++t) {
      SCOPED_TRACE(t);
      const QRect picture = page->imageAt(t)->geometry();
      EXPECT_EQ(picture.x(), c.inset);
      EXPECT_EQ(picture.width(), page->width() - 2 * c.inset);
    }
    sb::test::saveScreenshot(rig.app->window(), QStringLiteral("open_site_1x3_%1").arg(c.tall ? "tall" : "short"));
  }
  sb::DeviceProfile::instance()->setKind(sb::DeviceProfile::Kind::Tablet);
}

}  // namespace
