// The wanted live streams follow the visible page: the pager asks the
// manager for the streams of the page it shows and releases the others as
// pages and layouts change.
#include <gtest/gtest.h>

#include <QTest>
#include <thread>

#include "Classes/Platform/AppEvents.h"
#include "Classes/Screens/Live/PagedScrollView.h"
#include "tests/live/widgets/LiveFixture.h"

namespace {

using livetest::connects;
using livetest::LiveView;

TEST(LiveStreams, FirstPageOfEachLayoutIsRequested) {
  struct Row {
    int32_t layout;
    sb::DeviceKind kind;
    int32_t cameras, pages, requested;
  };
  const sb::DeviceKind T = sb::DeviceKind::Tablet, P = sb::DeviceKind::Phone;
  const Row rows[] = {
      {0, T, 13, 3, 6}, {1, T, 50, 4, 15}, {2, T, 50, 3, 24}, {3, T, 50, 2, 40}, {4, P, 13, 4, 4},
      {5, P, 13, 5, 3}, {6, P, 13, 7, 2},  {4, T, 3, 1, 3},   {0, T, 0, 1, 0},   {6, T, 2, 1, 2},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << "layout " << r.layout << ", " << r.cameras << " cameras");
    LiveView view({r.cameras}, r.layout, r.kind == T ? QSize(768, 1024) : QSize(320, 480), r.kind);
    EXPECT_EQ(view.live->iNumberOfPages(), r.pages);
    EXPECT_EQ(view.live->pageControl()->numberOfPages(), r.pages);
    EXPECT_EQ(view.callsSince(1), connects(0, r.requested, r.layout));
    // Pages 0 and 1 are made at once, nothing beyond.
    EXPECT_NE(view.live->pageAt(0), nullptr);
    EXPECT_EQ(view.live->pageAt(1) != nullptr, r.pages > 1);
    EXPECT_EQ(view.live->pageAt(2), nullptr);
  }
}

TEST(LiveStreams, StoredLayoutWithoutPageOnDeviceShowsTwoByThree) {
  LiveView view({8}, 1, QSize(320, 480), sb::DeviceKind::Phone);  // 3X5 has no phone page
  EXPECT_EQ(view.live->getLayoutType(), 0);
  EXPECT_EQ(view.callsSince(1), connects(0, 6, 0));
}

TEST(LiveStreams, DraggingToAPageSwitchesStreamsWhenScrollingStops) {
  LiveView view({13}, 0);
  const int width = view.live->scrollView()->width();
  int before = view.manager->calls().size();

  // Across to page 1 without lifting the finger: nothing changes yet.
  view.drag(-width * 3 / 4, false);
  view.settle();
  EXPECT_EQ(view.callsSince(before), QStringList());
  view.drag(0);  // a new press at the present offset, then let go
  view.settle();
  // The release of the first drag never came; the second settles the scroll
  // on page 1 and switches the streams.
  EXPECT_EQ(view.live->currentPage(), 1);
  EXPECT_EQ(view.callsSince(before), QStringList{"disconnectAllCam"} + connects(6, 6, 0));
  EXPECT_EQ(view.live->scrollView()->contentOffsetX(), width);
  EXPECT_NE(view.live->pageAt(2), nullptr);

  // On to the last page, which shows channel 12 only.
  before = view.manager->calls().size();
  view.drag(-width * 3 / 4);
  view.settle();
  EXPECT_EQ(view.live->currentPage(), 2);
  EXPECT_EQ(view.callsSince(before), QStringList{"disconnectAllCam"} + connects(12, 1, 0));
  EXPECT_EQ(view.live->pageAt(2)->camNumInPage(), 1);
  EXPECT_EQ(view.manager->openChannels(), std::vector<int32_t>{12});

  // Past the last page: snaps back, no stream change.
  before = view.manager->calls().size();
  view.drag(-width / 4);
  view.settle();
  EXPECT_EQ(view.live->currentPage(), 2);
  EXPECT_EQ(view.live->scrollView()->contentOffsetX(), 2 * width);
  EXPECT_EQ(view.callsSince(before), QStringList());

  // A short drag back stays on the page and keeps the streams.
  view.drag(width / 4);
  view.settle();
  EXPECT_EQ(view.live->currentPage(), 2);
  EXPECT_EQ(view.callsSince(before), QStringList());
}

TEST(LiveStreams, DraggingLeftOfTheFirstPageSnapsBack) {
  LiveView view({13}, 0);
  const int before = view.manager->calls().size();
  view.drag(view.live->scrollView()->width() / 3);
  view.settle();
  EXPECT_EQ(view.live->currentPage(), 0);
  EXPECT_EQ(view.live->scrollView()->contentOffsetX(), 0);
  EXPECT_EQ(view.callsSince(before), QStringList());
}

TEST(LiveStreams, PageDotsMoveOnePageAndSwitchStreams) {
  LiveView view({13}, 0);
  auto *dots = view.live->pageControl();
  const int before = view.manager->calls().size();
  QTest::mouseClick(dots, Qt::LeftButton, Qt::NoModifier, QPoint(dots->width() - 4, dots->height() / 2));
  view.settle();
  EXPECT_EQ(view.live->currentPage(), 1);
  EXPECT_EQ(view.live->scrollView()->contentOffsetX(), view.live->scrollView()->width());
  EXPECT_EQ(view.callsSince(before), QStringList{"disconnectAllCam"} + connects(6, 6, 0));
}

TEST(LiveStreams, LayoutChangeKeepsTheNewFirstPageAndReturnsToIt) {
  LiveView view({13}, 0);
  view.drag(-view.live->scrollView()->width() * 3 / 4);
  view.settle();
  ASSERT_EQ(view.live->currentPage(), 1);

  int before = view.manager->calls().size();
  view.live->changeLayout_2X2();
  view.settle();
  EXPECT_EQ(view.callsSince(before), QStringList{"disconnectAllCamExceptFrom 0 3"} + connects(0, 4, 4));
  EXPECT_EQ(view.live->getLayoutType(), 4);
  EXPECT_EQ(view.manager->getLayoutType(), 4);  // kept in the site record for the save
  EXPECT_EQ(view.saves, 1);
  EXPECT_EQ(view.live->iNumberOfPages(), 4);
  EXPECT_EQ(view.live->currentPage(), 0);
  EXPECT_EQ(view.live->scrollView()->contentOffsetX(), 0);
  EXPECT_EQ(view.live->pageAt(0)->tileCount(), 4);

  // The layout already shown, and one the tablet has no page for: nothing.
  before = view.manager->calls().size();
  view.live->changeLayout_2X2();
  view.live->changeLayout_1X3();
  view.settle();
  EXPECT_EQ(view.callsSince(before), QStringList());
  EXPECT_EQ(view.saves, 1);

  view.live->changeLayout_3X5();
  view.settle();
  EXPECT_EQ(view.callsSince(before), QStringList{"disconnectAllCamExceptFrom 0 14"} + connects(0, 13, 1));
  EXPECT_EQ(view.live->iNumberOfPages(), 1);
}

TEST(LiveStreams, LogoutAndBackgroundStopTheDisplayTicks) {
  LiveView view({13}, 0);
  ASSERT_TRUE(view.live->pageAt(0)->isDisplaying());
  ASSERT_TRUE(view.live->pageAt(1)->isDisplaying());
  view.manager->logoutAllServer();  // posts "stopquerythread"
  view.settle();
  EXPECT_FALSE(view.live->pageAt(0)->isDisplaying());
  EXPECT_FALSE(view.live->pageAt(1)->isDisplaying());

  LiveView other({4}, 0);
  Q_EMIT sb::AppEvents::instance()->didEnterBackground();
  EXPECT_TRUE(livetest::runUntil([&] { return !other.live->pageAt(0)->isDisplaying(); }));
}

TEST(LiveStreams, LeavingLogsOutAndAsksToGoBack) {
  LiveView view({4}, 0);
  int back = 0;
  QObject::connect(view.live.get(), &sb::LiveViewController::backRequested, [&] { ++back; });
  const int before = view.manager->calls().size();
  view.live->stopStreamAndBackToSiteList();
  EXPECT_EQ(view.callsSince(before), QStringList{"logoutAllServer"});
  EXPECT_EQ(back, 1);
  EXPECT_EQ(view.live->pageAt(0), nullptr);
}

TEST(LiveStreams, ServerDownReachesTheMainThread) {
  LiveView view({4}, 0);
  std::vector<int32_t> events;
  QObject::connect(view.live.get(), &sb::LiveViewController::serverDown, [&](int32_t id) { events.push_back(id); });
  std::thread([&] { view.live->serverManagerDidServerDown(*view.manager, 0, 6001); }).join();
  EXPECT_TRUE(livetest::runUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<int32_t>{6001});
}

// A pager that goes forgets only itself as the session's display: the
// recording-server picker that took the notices back when it came on top
// again still hears them.
TEST(LiveStreams, APagerThatGoesLeavesThePickersNoticesInPlace) {
  struct Picker : sb::ServerManagerDisplayDelegate {
    QStringList dialogs;
    void serverManagerShowDialog(sb::ServerManager &, const QString &message) override { dialogs << message; }
  } picker;
  auto view = std::make_unique<LiveView>(std::vector<int32_t>{2}, sb::LivePages::k2X2);
  auto manager = view->manager;
  manager->setDisplayDelegate(&picker);  // the picker, back on top
  view.reset();                          // the pager goes afterwards
  manager->showManagerAlert(QStringLiteral("Recording server R1 is disconnected"));
  EXPECT_EQ(picker.dialogs, QStringList{QStringLiteral("Recording server R1 is disconnected")});
  manager->clearDisplayDelegate(&picker);
}

}  // namespace
