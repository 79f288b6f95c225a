// Moving a camera in a My View's live view: a long press lifts a tile, a drag
// drops it on another tile (turning pages at the side edges), the two cameras
// exchange places, and the save question writes the new order to the stored
// My View list - or leaves it as it was. Driven by real mouse input through
// the window, on a shortened clock.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>

#include "Classes/Platform/SecretStore.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Platform/UserDefaults.h"
#include "Classes/Screens/Live/TileImageView.h"
#include "Classes/Store/SiteStore.h"
#include "Classes/UIKit/ActivityIndicator.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "tests/live/widgets/LiveFixture.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

using sbtest::FakeServerManager;

// Every period runs at a hundredth: the long press takes 5 ms, a page turn 10 ms.
constexpr double kMoveClock = 0.01;

// The site list's part in a save: the bridge asks it to store the lists.
struct StoreOnSave : sb::ServerManagerSiteDelegate {
  sb::SiteStore *store;
  int saves = 0;
  explicit StoreOnSave(sb::SiteStore *s) : store(s) {}
  void serverManagerSaveInfo(sb::ServerManager &) override {
    ++saves;
    store->save();
  }
};

sb::SiteStore::Options storeOptions(const QString &data, sb::SecretStore *secrets, sb::UserDefaults *defaults) {
  sb::SiteStore::Options options;
  options.documentsFolder = data + QStringLiteral("/Documents");
  options.shippedFolder = data + QStringLiteral("/shipped");  // nothing shipped
  options.secrets = secrets;
  options.defaults = defaults;
  return options;
}

// (server, camera) -> order, both counted from 1, as the stored list holds them.
using Orders = std::map<std::pair<int, int>, int>;

Orders ordersOf(const sb::MyViewInfo &view) {
  Orders orders;
  for (const auto &entry : view.serverList)
    for (const auto &camera : entry->cameraList)
      orders[{entry->serverID.mid(1).toInt(), camera->camLocalID.toInt()}] = camera->cameraOrder;
  return orders;
}

// A live view pushed on a navigation stack in a window of `size`. For a My
// View, the scripted servers S1, S2, ... hold the cameras "Camera s-k"; the
// view takes every camera in server order, and is stored in a list of a
// data folder of its own. Otherwise it is the live view of one site.
struct MoveRig {
  QTemporaryDir dir;
  sb::SecretStore secrets{dir.filePath(QStringLiteral("secrets"))};
  sb::UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
  sb::SiteStore store{storeOptions(dir.path(), &secrets, &defaults)};
  std::shared_ptr<sb::MyViewInfo> view;
  std::shared_ptr<FakeServerManager> manager;
  StoreOnSave saver{&store};
  sb::NavigationController nav{new sb::Screen};
  QPointer<sb::LiveViewController> live;

  MoveRig(std::vector<int32_t> cameras, int32_t layout, QSize size, sb::DeviceKind kind, bool myView = true) {
    sb::TimerService::setScale(kMoveClock);
    livetest::ensureApp();
    manager = std::make_shared<FakeServerManager>(cameras);
    for (size_t i = 0; i < cameras.size(); ++i)
      manager->m_ControlHelperArray[i]->serverInfo->serverID = QStringLiteral("S%1").arg(i + 1);
    manager->loginAllServer();
    if (myView) {
      loginAsMyView(cameras, layout);
      live = new sb::LiveViewController(manager, view, kind);
    } else {
      auto site = std::make_shared<sb::ServerInfo>();
      site->layoutType = layout;
      live = new sb::LiveViewController(manager, site, kind);
    }
    nav.setToolbarHidden(false);
    nav.resize(size);
    EXPECT_TRUE(sb::test::showAndWait(&nav));
    nav.push(live);
    sb::test::pumpEvents();
  }

  ~MoveRig() {
    manager->stopPump();
    sb::TimerService::setScale(1.0);
  }

  // The view as the sessions reported it: every camera's first sensor names
  // it, and the bridge keeps its working copy of the view.
  void loginAsMyView(const std::vector<int32_t> &cameras, int32_t layout) {
    view = std::make_shared<sb::MyViewInfo>();
    view->viewName = QStringLiteral("Lobby");
    view->myViewLayoutType = layout;
    int32_t order = 0;
    for (size_t i = 0; i < cameras.size(); ++i) {
      auto entry = std::make_shared<sb::MyViewServerInfo>();
      entry->serverID = QStringLiteral("S%1").arg(i + 1);
      sb::ControlHelper &helper = *manager->m_ControlHelperArray[i];
      for (int32_t k = 0; k < cameras[i]; ++k) {
        auto camera = std::make_shared<sb::MyViewCameraInfo>();
        camera->rsCentralID = camera->rsLocalID = QStringLiteral("0");
        camera->camCentralID = QString::number(i + 1);
        camera->camLocalID = QString::number(k + 1);
        camera->cameraOrder = order++;
        camera->cameraName = QStringLiteral("Camera %1-%2").arg(i + 1).arg(k + 1);
        entry->cameraList.push_back(camera);
        rosdk::ST_Rp_SubDevice sensor;
        sensor.ID = {static_cast<int32_t>(i + 1), k + 1};
        helper.updateLists(
            [&](sb::DeviceLists &lists) { lists.m_vecCheckedDevice[static_cast<size_t>(k)].SensorDevices = {sensor}; });
      }
      view->serverList.push_back(entry);
    }
    store.displayedMyView().push_back(view);
    EXPECT_TRUE(store.save());
    manager->isMyViewMode = true;
    manager->myViewInfo = view;
    manager->backupMyViewLayout();
    manager->setSiteDelegate(&saver);
  }

  // The orders the bridge works with now.
  Orders workingOrders() const { return ordersOf(*manager->myViewBackupInfo); }

  // The orders in the stored list, read as the client reads it at its next start.
  Orders storedOrders() {
    sb::SiteStore again(storeOptions(dir.path(), &secrets, &defaults));
    auto &views = again.displayedMyView();
    again.waitForMyViewRepair();
    EXPECT_EQ(views.size(), 1u);
    return views.empty() ? Orders{} : ordersOf(*views.front());
  }

  sb::SinglePageViewController_Base *page(int32_t p) const { return live->pageAt(p); }

  QString name(int32_t p, int32_t tile) const { return page(p)->labelAt(tile)->text(); }

  // Where tile `tile` of page `p` has its centre, in the scroll view.
  QPoint tileCentre(int32_t p, int32_t tile) const {
    sb::TileImageView *image = page(p)->imageAt(tile);
    return image->mapTo(live->scrollView(), image->rect().center());
  }

  // The mouse, as the window system hands it over; points in the scroll view.
  QWindow *window() const { return nav.windowHandle(); }
  QPoint inWindow(QPoint inScroll) const { return live->scrollView()->mapTo(&nav, inScroll); }
  void press(QPoint at) { QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, inWindow(at)); }
  void move(QPoint at) { QTest::mouseMove(window(), inWindow(at)); }
  void release(QPoint at) { QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, inWindow(at)); }
  // Presses and holds until the long press has begun.
  bool longPress(QPoint at) {
    press(at);
    return sb::test::pumpUntil([&] { return live->isLockSingleView(); });
  }
  // A whole move: long press at `from`, drag to `to` and let go there.
  bool moveCamera(QPoint from, QPoint to) {
    if (!longPress(from)) return false;
    move((from + to) / 2);
    move(to);
    release(to);
    sb::test::pumpEvents();
    return !live->isLockSingleView();
  }
};

bool isPlaceholder(const sb::TileImageView *image) {
  return image->image() == sb::SinglePageViewController_Base::placeholderPicture();
}

// Channel 2 dropped on channel 5 of the same page (layout 2X3, 7 cameras):
// while dragging the floating copy follows the finger, the tiles shrink and
// the tile under the finger is marked; on the drop the cameras exchange
// places in the bridge's order and on the page, both tiles wait for new
// pictures, the dropped camera's stream is asked for and the save button
// comes on. Nothing is stored before the save question.
TEST(LiveMove, LongPressDropExchangesTwoCamerasOfThePage) {
  MoveRig rig({4, 3}, sb::LivePages::k2X3, {768, 1024}, sb::DeviceKind::Tablet);
  auto &live = *rig.live;
  ASSERT_NE(live.longPress(), nullptr);
  ASSERT_EQ(live.iNumberOfPages(), 2);
  EXPECT_FALSE(live.saveButton()->isEnabled());
  const Orders before = rig.workingOrders();
  ASSERT_EQ(rig.name(0, 2), QStringLiteral("Camera 1-3"));
  ASSERT_EQ(rig.name(0, 5), QStringLiteral("Camera 2-2"));

  // Real pictures on the page first, so the floating copy carries one.
  rig.manager->pumpFrames(1);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !isPlaceholder(rig.page(0)->imageAt(2)); }));
  const QImage dragged = rig.page(0)->imageAt(2)->image();

  const QPoint from = rig.tileCentre(0, 2), to = rig.tileCentre(0, 5);
  ASSERT_TRUE(rig.longPress(from));
  EXPECT_EQ(live.swapBeginIndex(), 2);
  EXPECT_FALSE(live.scrollView()->isScrollEnabled());
  rig.move((from + to) / 2);
  rig.move(to);
  sb::TileImageView *floating = live.singleMoveImage();
  ASSERT_NE(floating, nullptr);
  EXPECT_TRUE(floating->isVisible());
  EXPECT_DOUBLE_EQ(floating->alpha(), 0.7);
  EXPECT_EQ(floating->image(), dragged);
  EXPECT_EQ(floating->geometry().center(), floating->parentWidget()->mapFrom(live.scrollView(), to));
  EXPECT_TRUE(rig.page(0)->isScaling());
  const QRect full = rig.page(0)->labelAt(5)->geometry();  // the label keeps its size
  EXPECT_LT(rig.page(0)->imageAt(5)->width(), full.width());
  EXPECT_EQ(rig.page(0)->imageAt(5)->borderWidth(), 1);
  EXPECT_EQ(rig.page(0)->imageAt(5)->borderColour(), QColor(Qt::green));
  EXPECT_EQ(rig.page(0)->imageAt(2)->borderWidth(), 0);
  // The marked tile as drawn: its left edge is green.
  const QImage marked = rig.page(0)->imageAt(5)->grab().toImage();
  EXPECT_TRUE(sb::test::pixelNear(marked, {0, marked.height() / 2}, Qt::green))
      << sb::test::pixelText(marked, {0, marked.height() / 2});
  livetest::saveScreenshot(live.grab().toImage(), "live_move_dragging");

  const int skip = rig.manager->calls().size();
  rig.release(to);
  sb::test::pumpEvents();
  EXPECT_FALSE(live.isLockSingleView());
  EXPECT_EQ(live.swapEndIndex(), 5);
  EXPECT_TRUE(live.scrollView()->isScrollEnabled());
  EXPECT_FALSE(floating->isVisible());
  EXPECT_FALSE(rig.page(0)->isScaling());
  EXPECT_EQ(rig.page(0)->imageAt(5)->geometry().width(), full.width());
  EXPECT_EQ(rig.page(0)->imageAt(5)->borderWidth(), 0);

  EXPECT_EQ(rig.name(0, 2), QStringLiteral("Camera 2-2"));
  EXPECT_EQ(rig.name(0, 5), QStringLiteral("Camera 1-3"));
  EXPECT_TRUE(isPlaceholder(rig.page(0)->imageAt(2)));
  EXPECT_TRUE(isPlaceholder(rig.page(0)->imageAt(5)));
  EXPECT_TRUE(rig.page(0)->spinnerAt(5)->isAnimating());
  Orders exchanged = before;
  std::swap(exchanged[{1, 3}], exchanged[{2, 2}]);
  EXPECT_EQ(rig.workingOrders(), exchanged);
  EXPECT_TRUE(live.saveButton()->isEnabled());
  EXPECT_TRUE(rig.manager->isChangeMyViewLayout);
  EXPECT_TRUE(rig.manager->calls().mid(skip).contains(QStringLiteral("connectToCam 5 0")));
  EXPECT_EQ(rig.storedOrders(), before);
  // The channel's pictures now come from the other camera.
  rig.manager->pumpFrames(1);
  EXPECT_TRUE(sb::test::pumpUntil([&] { return !isPlaceholder(rig.page(0)->imageAt(5)); }));
}

// A move that starts or ends on a tile without a camera (page 1 of 2X3 holds
// channel 6 only), or ends where it began, leaves the order, the names and
// the save button alone, and ends the lock.
TEST(LiveMove, DropsThatChangeNothing) {
  struct Case {
    const char *name;
    int32_t page;
    int32_t fromTile;
    int32_t toTile;
  };
  const Case cases[] = {
      {"dropped on its own tile", 0, 2, 2},
      {"dropped on a tile without a camera", 1, 0, 3},
      {"started on a tile without a camera", 1, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MoveRig rig({4, 3}, sb::LivePages::k2X3, {768, 1024}, sb::DeviceKind::Tablet);
    auto &live = *rig.live;
    if (c.page > 0) live.switchToCameraIndex(c.page * live.getPreviewNum());
    sb::test::pumpEvents();
    ASSERT_EQ(live.currentPage(), c.page);
    const Orders before = rig.workingOrders();
    QStringList names;
    for (int t = 0; t < rig.page(c.page)->camNumInPage(); ++t) names << rig.name(c.page, t);
    ASSERT_TRUE(rig.moveCamera(rig.tileCentre(c.page, c.fromTile), rig.tileCentre(c.page, c.toTile)));
    EXPECT_EQ(rig.workingOrders(), before);
    QStringList after;
    for (int t = 0; t < rig.page(c.page)->camNumInPage(); ++t) after << rig.name(c.page, t);
    EXPECT_EQ(after, names);
    EXPECT_FALSE(live.saveButton()->isEnabled());
    EXPECT_FALSE(rig.manager->isChangeMyViewLayout);
    EXPECT_TRUE(live.scrollView()->isScrollEnabled());
    EXPECT_FALSE(rig.page(c.page)->isScaling());
  }
}

// Phone 320 points wide, layout 2X2, 10 cameras: 3 pages. The finger rests
// with the dragged tile at xp: within 19 points of a side the page turns
// after the (shortened) second, the new page's streams are asked for and its
// tiles shrink, and a drop there exchanges across the pages. Turning stops
// at the first and the last page.
TEST(LiveMove, RestingAtASideEdgeTurnsThePage) {
  struct Case {
    const char *name;
    int32_t page;
    int xp;
    int32_t turnsTo;  // -1: no turn
  };
  const Case cases[] = {
      {"xp 19 turns back", 1, 19, 0},         {"xp 20 is outside the left band", 1, 20, -1},
      {"xp 301 turns on", 1, 301, 2},         {"xp 300 is outside the right band", 1, 300, -1},
      {"no page before the first", 0, 5, -1}, {"no page after the last", 2, 315, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MoveRig rig({6, 4}, sb::LivePages::k2X2, {320, 480}, sb::DeviceKind::Phone);
    // A tenth of the real periods here: the check that a turn is pending
    // comes after the move's own event processing, which on a loaded machine
    // can outlast a 10 ms turn.
    sb::TimerService::setScale(0.1);
    auto &live = *rig.live;
    ASSERT_EQ(live.scrollView()->width(), 320);
    ASSERT_EQ(live.iNumberOfPages(), 3);
    if (c.page > 0) live.switchToCameraIndex(c.page * 4);
    sb::test::pumpEvents();
    ASSERT_EQ(live.currentPage(), c.page);
    const QString draggedName = rig.name(c.page, 0);
    const QPoint from = rig.tileCentre(c.page, 0);
    const QPoint edge(c.xp, from.y());
    ASSERT_TRUE(rig.longPress(from));
    const int skip = rig.manager->calls().size();
    rig.move(edge);
    EXPECT_EQ(live.isPageTurnPending(), c.turnsTo >= 0);
    if (c.turnsTo < 0) {
      rig.move(from);
      rig.release(from);
      sb::test::pumpEvents();
      EXPECT_EQ(live.currentPage(), c.page);
      EXPECT_EQ(rig.name(c.page, 0), draggedName);
      continue;
    }
    ASSERT_TRUE(sb::test::pumpUntil([&] { return live.currentPage() == c.turnsTo; }));
    EXPECT_FALSE(live.isPageTurnPending()) << "one turn per rest";
    EXPECT_EQ(live.scrollView()->contentOffsetX(), 320.0 * c.turnsTo);
    EXPECT_TRUE(rig.page(c.turnsTo)->isScaling());
    // Still under the finger, now over the new page.
    EXPECT_EQ(live.singleMoveImage()->geometry().center(), QPoint(320 * c.turnsTo + c.xp, from.y()));
    const int32_t first = c.turnsTo * 4;
    const int32_t count = std::min(4, 10 - first);
    ASSERT_TRUE(sb::test::pumpUntil([&] {
      return rig.manager->calls().mid(skip).contains(QStringLiteral("connectToCam %1 4").arg(first + count - 1));
    }));
    QStringList expected{QStringLiteral("disconnectAllCam")};
    expected << livetest::connects(first, count, sb::LivePages::k2X2);
    EXPECT_EQ(rig.manager->calls().mid(skip), expected);

    // Dropped on tile 1 of the new page: the cameras exchange across pages.
    const QString otherName = rig.name(c.turnsTo, 1);
    const QPoint to = rig.tileCentre(c.turnsTo, 1);
    rig.move(to);
    rig.release(to);
    sb::test::pumpEvents();
    EXPECT_EQ(live.swapBeginIndex(), c.page * 4);
    EXPECT_EQ(live.swapEndIndex(), first + 1);
    EXPECT_EQ(rig.name(c.turnsTo, 1), draggedName);
    EXPECT_EQ(rig.name(c.page, 0), otherName);
    EXPECT_FALSE(rig.page(c.turnsTo)->isScaling());
    EXPECT_FALSE(rig.page(c.page)->isScaling());
    EXPECT_TRUE(live.saveButton()->isEnabled());
  }
}

// A finger that leaves the band before the second is up keeps the page.
TEST(LiveMove, LeavingTheEdgeBandCancelsTheTurn) {
  MoveRig rig({6, 4}, sb::LivePages::k2X2, {320, 480}, sb::DeviceKind::Phone);
  auto &live = *rig.live;
  live.switchToCameraIndex(4);
  sb::test::pumpEvents();
  const QPoint from = rig.tileCentre(1, 0);
  ASSERT_TRUE(rig.longPress(from));
  // The turn is started on the full clock, so only the move out can end it.
  sb::TimerService::setScale(1.0);
  rig.move(QPoint(10, from.y()));
  EXPECT_TRUE(live.isPageTurnPending());
  rig.move(QPoint(160, from.y()));
  EXPECT_FALSE(live.isPageTurnPending());
  sb::TimerService::setScale(kMoveClock);
  sb::test::pumpEvents(3 * sb::TimerService::scaled(sb::LiveViewController::kPageTurnDelayMs));
  EXPECT_EQ(live.currentPage(), 1);
  rig.release(from);
}

// The save question after a move, from the save button and on the way out,
// and what each answer leaves in the stored My View list.
TEST(LiveMove, SaveQuestionAnswersAndTheStoredList) {
  struct Case {
    const char *name;
    bool leaving;  // asked by the back button, else by the save button
    const char *answer;
    bool stored;  // the new order is in the stored list
  };
  const Case cases[] = {
      {"save button, Save", false, "Save", true},
      {"save button, Cancel", false, "Cancel", false},
      {"leaving, Save", true, "Save", true},
      {"leaving, Cancel", true, "Cancel", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MoveRig rig({4, 3}, sb::LivePages::k2X3, {768, 1024}, sb::DeviceKind::Tablet);
    const Orders before = rig.workingOrders();
    ASSERT_TRUE(rig.moveCamera(rig.tileCentre(0, 0), rig.tileCentre(0, 4)));
    Orders exchanged = before;
    std::swap(exchanged[{1, 1}], exchanged[{2, 1}]);
    ASSERT_EQ(rig.workingOrders(), exchanged);
    ASSERT_TRUE(rig.live->saveButton()->isEnabled());

    sb::BarButtonItem *item = c.leaving ? rig.live->backButton() : rig.live->saveButton();
    QAbstractButton *button = rig.nav.buttonForItem(item);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(sb::AlertController::openAlerts().size(), 1);
    sb::AlertController *alert = sb::AlertController::openAlerts().first();
    EXPECT_EQ(alert->title(), QStringLiteral("Warning Message"));
    EXPECT_EQ(alert->message(), QStringLiteral("Do you want to save this view?"));
    // On the way out the logout has begun before the question.
    EXPECT_EQ(rig.manager->calls().contains(QStringLiteral("logoutAllServer")), c.leaving);
    int index = -1;
    for (int i = 0; i < alert->actionCount(); ++i)
      if (alert->actionTitle(i) == QLatin1String(c.answer)) index = i;
    ASSERT_GE(index, 0);
    QTest::mouseClick(alert->actionButton(index), Qt::LeftButton);
    sb::test::pumpEvents();
    EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());

    EXPECT_EQ(rig.storedOrders(), c.stored ? exchanged : before);
    EXPECT_EQ(rig.saver.saves, c.stored ? 1 : 0);
    if (c.leaving) {
      EXPECT_EQ(rig.nav.topScreen(), rig.nav.rootScreen()) << "either answer goes back";
      continue;
    }
    EXPECT_EQ(rig.nav.topScreen(), rig.live.data()) << "the pager stays open";
    EXPECT_EQ(rig.live->saveButton()->isEnabled(), !c.stored);
    // Cancel keeps the unsaved order for a later save.
    EXPECT_EQ(rig.workingOrders(), exchanged);
  }
}

// A site is no My View: a long press and a drag from tile to tile exchange
// nothing (the drag only moves the pages), and no copy is lifted.
TEST(LiveMove, NothingMovesOnASite) {
  MoveRig rig({7}, sb::LivePages::k2X3, {768, 1024}, sb::DeviceKind::Tablet, false);
  auto &live = *rig.live;
  EXPECT_EQ(live.longPress(), nullptr);
  EXPECT_EQ(live.saveButton(), nullptr);
  QStringList names;
  for (int t = 0; t < 6; ++t) names << rig.name(0, t);
  const QPoint from = rig.tileCentre(0, 2), to = rig.tileCentre(0, 5);
  rig.press(from);
  sb::test::pumpEvents(3 * sb::TimerService::scaled(sb::LiveViewController::kLongPressMs));
  EXPECT_FALSE(live.isLockSingleView());
  rig.move(to);
  rig.release(to);
  sb::test::pumpEvents();
  EXPECT_EQ(live.singleMoveImage(), nullptr);
  EXPECT_FALSE(live.isLockSingleView());
  QStringList after;
  for (int t = 0; t < 6; ++t) after << rig.name(0, t);
  EXPECT_EQ(after, names);
  EXPECT_TRUE(live.scrollView()->isScrollEnabled());
}

}  // namespace

namespace {

// The long press takes the touches of a My View's pages: a swipe of a finger
// still turns them, as it does with the mouse.
TEST(LiveMove, AFingerStillSwipesTheMyViewPages) {
  static QTouchDevice *const touchscreen = QTest::createTouchDevice();
  MoveRig rig({4, 3}, sb::LivePages::k2X3, {768, 1024}, sb::DeviceKind::Tablet);
  auto &live = *rig.live;
  // The rig's quick clock makes the long press 5 ms, less than a loaded host
  // may take between two touch events: held so long, a finger's swipe would
  // become a long press. The recognizer stays on the pages, taking touches.
  ASSERT_NE(live.longPress(), nullptr);
  live.longPress()->setMinimumPressDuration(60000);
  const int skip = rig.manager->calls().size();
  const QPoint from = rig.tileCentre(0, 3), to = from - QPoint(500, 0);
  QTest::touchEvent(rig.window(), touchscreen).press(0, rig.inWindow(from), rig.window());
  QTest::touchEvent(rig.window(), touchscreen).move(0, rig.inWindow((from + to) / 2), rig.window());
  QTest::touchEvent(rig.window(), touchscreen).move(0, rig.inWindow(to), rig.window());
  QTest::touchEvent(rig.window(), touchscreen).release(0, rig.inWindow(to), rig.window());
  ASSERT_TRUE(sb::test::pumpUntil([&] { return live.currentPage() == 1; }));
  EXPECT_FALSE(live.isLockSingleView());
  ASSERT_TRUE(
      sb::test::pumpUntil([&] { return rig.manager->calls().mid(skip).contains(QStringLiteral("connectToCam 6 0")); }));
}

}  // namespace
