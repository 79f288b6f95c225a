// The client starts on the site list: "My Sites" with the section of the
// stored sites open, or the My View section when a My View is stored; the
// rows are the stored records. Each start is photographed and probed: the
// section headers' dark bars, rows drawn below the open header (dark text
// on white) or white where the list is empty.
#include <gtest/gtest.h>

#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Camera/SnapshotServices.h"
#include "Classes/App/AppPaths.h"
#include "Classes/Platform/UserDefaults.h"
#include "tests/app/AppRig.h"
#include "tests/core/EngineLogCapture.h"

namespace {

using apptest::AppRig;

// Where `widget` lies in the window's picture.
QRect rectInWindow(QWidget *widget, QWidget *window) {
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

struct StartCase {
  const char *name;
  int sites;
  bool myView;
  bool sitesOpen;
};

const StartCase kStartCases[] = {
    {"app_start_empty", 0, false, true},
    {"app_start_stored_sites", 3, false, true},
    {"app_start_stored_my_view", 2, true, false},
};

TEST(AppStart, StartsOnTheSiteListAsStored) {
  for (const StartCase &c : kStartCases) {
    SCOPED_TRACE(c.name);
    AppRig rig;
    std::vector<std::shared_ptr<sb::ServerInfo>> sites;
    for (int i = 0; i < c.sites; ++i)
      sites.push_back(AppRig::site(i == 1 ? QString() : QStringLiteral("Site %1").arg(i),
                                   QStringLiteral("10.0.0.%1").arg(i + 1), QStringLiteral("80")));
    std::vector<std::shared_ptr<sb::MyViewInfo>> views;
    if (c.myView) {
      auto view = std::make_shared<sb::MyViewInfo>();
      view->viewName = QStringLiteral("Lobby cameras");
      views.push_back(view);
    }
    rig.storeSites(sites, views);
    rig.start();

    ASSERT_EQ(rig.nav().viewControllers().size(), 1);
    // Every file the client writes stays in its data folder, snapshots too.
    EXPECT_EQ(sb::SingleCamViewController::documentsFolder(), QDir(rig.data).filePath(QStringLiteral("Documents")));
    EXPECT_TRUE(sb::MailComposer::shared().canSendMail());
    EXPECT_EQ(sb::MailComposer::shared().outbox(), QDir(rig.data).filePath(QStringLiteral("Outbox")));
    sb::SiteListController &list = rig.siteList();
    EXPECT_EQ(rig.nav().topScreen(), &list);
    EXPECT_EQ(list.title(), QStringLiteral("My Sites"));
    EXPECT_EQ(list.isShowMyServer(), c.sitesOpen);
    EXPECT_EQ(list.isShowMyView(), !c.sitesOpen);
    EXPECT_EQ(list.rowCount(0), c.sitesOpen ? c.sites : 0);
    EXPECT_EQ(list.rowCount(1), c.sitesOpen ? 0 : 1);
    if (c.sitesOpen && c.sites == 3) {
      EXPECT_EQ(list.rowText(0, 0), QStringLiteral("Site 0"));
      // A site without a name is listed under its address.
      EXPECT_EQ(list.rowText(0, 1), QStringLiteral("10.0.0.2"));
      EXPECT_EQ(list.rowDetail(0, 2), QStringLiteral("10.0.0.3    80"));
    }
    if (c.myView) {
      EXPECT_EQ(list.rowText(1, 0), QStringLiteral("Lobby cameras"));
    }

    QWidget *window = rig.app->window();
    const QImage shot = sb::test::saveScreenshot(window, QString::fromLatin1(c.name));
    // The headers: black at 0.8 and 0.6 over white.
    const QRect header0 = rectInWindow(list.headerWidget(0), window);
    const QRect header1 = rectInWindow(list.headerWidget(1), window);
    const QPoint in0(header0.right() - 10, header0.center().y());
    const QPoint in1(header1.right() - 10, header1.center().y());
    EXPECT_TRUE(sb::test::pixelNear(shot, in0, QColor(51, 51, 51), 12)) << sb::test::pixelText(shot, in0);
    EXPECT_TRUE(sb::test::pixelNear(shot, in1, QColor(102, 102, 102), 12)) << sb::test::pixelText(shot, in1);
    // Rows under the open header: dark text on white; none: white.
    const QRect open = c.sitesOpen ? header0 : header1;
    const int rows = c.sitesOpen ? c.sites : 1;
    const QRect below(open.left(), open.bottom() + 1, open.width(), 60);
    const int dark = sb::test::countNear(shot, below, Qt::black, 90);
    if (rows == 0 || (c.sitesOpen && c.sites == 0)) {
      EXPECT_EQ(dark, 0);
    } else {
      EXPECT_GT(dark, 30) << "no row text under the open header";
    }
    // With no row the white table shows below the last header.
    if (c.sites == 0 && !c.myView) {
      const QPoint empty(header1.center().x(), header1.bottom() + 100);
      EXPECT_TRUE(sb::test::pixelNear(shot, empty, Qt::white)) << sb::test::pixelText(shot, empty);
    }
  }
}

TEST(AppStart, HeaderTapOpensAndClosesItsSection) {
  AppRig rig;
  rig.storeSites({AppRig::site(QStringLiteral("A"), QStringLiteral("10.0.0.1"), QStringLiteral("80"))});
  rig.start();
  sb::SiteListController &list = rig.siteList();
  ASSERT_EQ(list.rowCount(0), 1);
  QTest::mouseClick(list.headerWidget(0), Qt::LeftButton);
  sb::test::pumpEvents();
  EXPECT_EQ(list.rowCount(0), 0);
  EXPECT_EQ(list.rowWidget(0, 0), nullptr);
  QTest::mouseClick(list.headerWidget(0), Qt::LeftButton);
  sb::test::pumpEvents();
  EXPECT_EQ(list.rowCount(0), 1);
  EXPECT_NE(list.rowWidget(0, 0), nullptr);
}

TEST(AppStart, VersionIsWrittenAtStart) {
  AppRig rig;
  rig.start();
  sb::UserDefaults defaults(sb::AppPaths::defaultsFile(rig.data));
  EXPECT_TRUE(defaults.value(QString::fromLatin1(sb::UserDefaults::kAppVersion)).isValid());
}

// The push relay's host is a setting of the data folder; without one the
// relay is skipped, and the log says so once at start.
TEST(AppStart, ThePushRelayHostComesFromTheSettings) {
  const std::pair<const char *, int> cases[] = {{"", 1}, {"relay.example.test", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    CoreTest::LogCapture log;
    AppRig rig;
    if (*c.first)
      sb::UserDefaults(sb::AppPaths::defaultsFile(rig.data)).setValue(QStringLiteral("push/relayHost"), c.first);
    rig.start();
    EXPECT_EQ(CoreTest::LogCapture::Count("the relay is skipped"), c.second);
  }
}

}  // namespace
