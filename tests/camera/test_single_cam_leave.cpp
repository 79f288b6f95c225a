// Leaving the single-camera screen for the grid. Its layout bar turns the
// pager to that layout on the page of the camera the screen showed last and
// asks for that page's streams; its back button returns to the camera's page,
// or, opened by the 1X1 layout, leaves the site. The session's playback
// events go to the screen from its opening until it is left.
#include <QAbstractButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <algorithm>

#include "Classes/Rules/LivePages.h"
#include "Classes/Screens/Live/PagedScrollView.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "tests/camera/SingleCamFixture.h"

namespace {

using camtest::SingleCamFixture;
using sb::LivePages;
using sb::SingleCamViewController;

constexpr int32_t kCameras = 13;
// The camera the screen moves to before it is left (from the camera picker,
// as the user would).
constexpr int32_t kShownChannel = 9;

class SingleCamLeave : public SingleCamFixture {
 protected:
  void SetUp() override {
    SingleCamFixture::SetUp();
    routes.singleCameraOfFirstChannel = [](sb::LiveViewController &pager) {
      SingleCamViewController::doChangeLayout_1X1(pager);
    };
  }

  // Opens the site in `layout` and the single camera over it (a tap on the
  // first tile, or the 1X1 layout's own opening), then moves the screen to
  // `channel`. Returns the screen, or null.
  SingleCamViewController *openOn(int32_t layout, int32_t channel, QSize size, sb::DeviceKind kind) {
    openSite(kCameras, size, kind, layout);
    live->setSaveRequest([this] { ++saves; });
    settle();
    if (layout != LivePages::k1X1) tapTile(0);
    SingleCamViewController *screen = cam();
    if (!screen) return nullptr;
    EXPECT_TRUE(manager->playbackDelegate.isSet()) << "set when the screen opens";
    screen->switchToCameraIndex(channel);
    saves = 0;
    return screen;
  }

  static QAbstractButton *layoutButton(SingleCamViewController *screen, const QString &picture) {
    for (QAbstractButton *button : screen->layoutToolbar()->findChildren<QAbstractButton *>())
      if (button->objectName() == picture) return button;
    return nullptr;
  }

  // The pager is on top, showing `page` of `layout`, with exactly that
  // page's streams wanted; the last stream requests since `skip` ask for
  // them in order.
  void expectPagerOn(int32_t layout, int32_t page, int skip) {
    EXPECT_EQ(navigation->topScreen(), live);
    EXPECT_EQ(live->getLayoutType(), layout);
    EXPECT_EQ(live->currentPage(), page);
    EXPECT_EQ(live->scrollView()->contentOffsetX(), double(page) * live->scrollView()->width());
    const int32_t n = LivePages::tilesPerPage(layout);
    std::vector<int32_t> wanted;
    QStringList requests{QStringLiteral("disconnectAllCam")};
    for (int32_t c = page * n; c < std::min(kCameras, page * n + n); ++c) {
      wanted.push_back(c);
      requests << QStringLiteral("connectToCam %1 %2").arg(c).arg(layout);
    }
    EXPECT_EQ(manager->openChannels(), wanted);
    const QStringList calls = streamCallsSince(skip);
    const int last = calls.lastIndexOf(QStringLiteral("disconnectAllCam"));
    ASSERT_GE(last, 0);
    EXPECT_EQ(calls.mid(last), requests);
    // Nothing of the screen is left listening.
    EXPECT_FALSE(manager->playbackDelegate.isSet());
  }

  // The stream requests among the calls since `skip`.
  QStringList streamCallsSince(int skip) const {
    return callsSince(skip).filter(QRegularExpression(QStringLiteral("^(disconnectAllCam|connectToCam)")));
  }

  int saves = 0;
};

TEST_F(SingleCamLeave, LayoutBarReturnsToTheGridOnTheCamerasPage) {
  const QSize tablet(768, 1024), phone(320, 480);
  const struct {
    const char *name;
    sb::DeviceKind kind;
    QSize size;
    int32_t from;
    const char *button;
    int32_t layout;
  } kCases[] = {
      {"tablet_2x2_to_1x2", sb::DeviceKind::Tablet, tablet, LivePages::k2X2, "D06_1x2_48x48_nor.png", LivePages::k1X2},
      {"tablet_2x2_to_2x2", sb::DeviceKind::Tablet, tablet, LivePages::k2X2, "D06_2x2_48x48_nor.png", LivePages::k2X2},
      {"tablet_2x2_to_2x3", sb::DeviceKind::Tablet, tablet, LivePages::k2X2, "Btn_2X3_iPad.png", LivePages::k2X3},
      {"tablet_2x2_to_3x5", sb::DeviceKind::Tablet, tablet, LivePages::k2X2, "Btn_3X5.png", LivePages::k3X5},
      {"tablet_1x1_to_2x2", sb::DeviceKind::Tablet, tablet, LivePages::k1X1, "D06_2x2_48x48_nor.png", LivePages::k2X2},
      {"phone_2x2_to_1x3", sb::DeviceKind::Phone, phone, LivePages::k2X2, "Btn_1X3.png", LivePages::k1X3},
      {"phone_2x3_to_2x2", sb::DeviceKind::Phone, phone, LivePages::k2X3, "Btn_2X2.png", LivePages::k2X2},
      {"phone_1x1_to_1x2", sb::DeviceKind::Phone, phone, LivePages::k1X1, "Btn_1X2.png", LivePages::k1X2},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    SingleCamViewController *screen = openOn(c.from, kShownChannel, c.size, c.kind);
    ASSERT_NE(screen, nullptr);
    QAbstractButton *button = layoutButton(screen, QString::fromLatin1(c.button));
    ASSERT_NE(button, nullptr);
    const int32_t stored = manager->getLayoutType();
    const int before = manager->calls().size();
    button->click();
    settle();
    // A new layout is stored once; the layout shown is not stored again.
    EXPECT_EQ(manager->getLayoutType(), c.from == c.layout ? stored : c.layout);
    EXPECT_EQ(saves, c.from == c.layout ? 0 : 1);
    const int32_t n = LivePages::tilesPerPage(c.layout);
    expectPagerOn(c.layout, LivePages::pageOfChannel(kShownChannel, n), before);
    // The camera's tile is laid out on the page shown.
    sb::SinglePageViewController_Base *page = live->pageAt(live->currentPage());
    ASSERT_NE(page, nullptr);
    const QWidget *tile = page->imageAt(LivePages::tileOfChannel(kShownChannel, n));
    EXPECT_GE(tile->width(), live->width() / 4);
    EXPECT_GE(tile->height(), live->scrollView()->height() / 8);
    // The 1X1 layout, left behind, does not open the single camera again.
    EXPECT_EQ(cam(), nullptr);
    livetest::saveScreenshot(navigation->grab().toImage(), std::string("single_camera_layout_") + c.name);
    navigation.reset();
    manager->stopPump();
  }
}

TEST_F(SingleCamLeave, OneByOneOpensTheFirstCameraWithItsFullStream) {
  openSite(kCameras, QSize(768, 1024), sb::DeviceKind::Tablet, LivePages::k1X1);
  settle();
  SingleCamViewController *screen = cam();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->getCurrentChIndex(), 0);
  EXPECT_TRUE(manager->playbackDelegate.isSet());
  const QStringList calls = streamCallsSince(0);
  EXPECT_EQ(calls.mid(calls.size() - 3),
            (QStringList{QStringLiteral("disconnectAllCam"), QStringLiteral("connectToCam 0 7"),
                         QStringLiteral("connectToCamWithHighResolution 0")}));
  EXPECT_EQ(manager->openChannels(), std::vector<int32_t>{0});
}

TEST_F(SingleCamLeave, BackButtonReturnsToTheCamerasPage) {
  SingleCamViewController *screen = openOn(LivePages::k2X2, kShownChannel, QSize(768, 1024), sb::DeviceKind::Tablet);
  ASSERT_NE(screen, nullptr);
  const int before = manager->calls().size();
  ASSERT_FALSE(screen->leftBarItems().isEmpty());
  screen->leftBarItems().at(0)->trigger();
  settle();
  expectPagerOn(LivePages::k2X2, kShownChannel / 4, before);
  EXPECT_EQ(saves, 0);
}

TEST_F(SingleCamLeave, BackButtonOfTheOneByOneLayoutLeavesTheSite) {
  SingleCamViewController *screen = openOn(LivePages::k1X1, kShownChannel, QSize(768, 1024), sb::DeviceKind::Tablet);
  ASSERT_NE(screen, nullptr);
  QSignalSpy back(live, &sb::LiveViewController::backRequested);
  const int before = manager->calls().size();
  screen->leftBarItems().at(0)->trigger();
  settle();
  EXPECT_EQ(back.count(), 1);
  EXPECT_EQ(cam(), nullptr);
  EXPECT_FALSE(manager->playbackDelegate.isSet());
  // The site is left: logged out, and nothing is asked for afterwards.
  const QStringList calls = callsSince(before);
  const int logout = calls.indexOf(QStringLiteral("logoutAllServer"));
  ASSERT_GE(logout, 0);
  for (const QString &call : calls.mid(logout + 1))
    EXPECT_FALSE(call.startsWith(QStringLiteral("connectToCam"))) << call.toStdString();
}

}  // namespace
