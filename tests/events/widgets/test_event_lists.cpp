// The event lists as real widgets: empty stores, the filtered list (a
// second user name of an event, another server, no filter), unread rows in
// red and read ones in the default colour after a tap, rows as tall as their
// wrapped text, and where a tap and the back button lead.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Classes/Screens/Events/EventListRow.h"
#include "Classes/Screens/Events/EventListViewController.h"
#include "Classes/Screens/Events/LiveViewEventListViewController.h"
#include "Classes/Store/EventStore.h"
#include "Classes/UIKit/NavigationController.h"
#include "tests/bridge/support/FakeServerManager.h"
#include "tests/events/rules/EventFixtures.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

using eventtest::event;
using eventtest::zoneTime;

// A phone-sized window with a navigation stack over a store of its own.
struct ListRig {
  // Members are built in this order and destroyed in reverse: the directory exists before the
  // store takes its path and is removed only after the store is gone.
  QTemporaryDir dir;
  sb::EventStore store{sb::EventListFile(dir.path())};
  // Declared after the store, so the window and the screens within it are destroyed while the
  // store they were given still exists.
  QWidget window;
  // Created without a parent; adding it to the window's layout makes it the window's child, which
  // then deletes it.
  sb::NavigationController *nav = new sb::NavigationController(new sb::Screen);

  ListRig() {
    // The directory is still empty at this point, so each rig begins with no events.
    store.loadEventList();
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(nav);
    // The fixed width decides where the rows' text wraps, which the height test depends on.
    window.resize(320, 480);
    sb::test::showAndWait(&window);
  }
  // A failed assertion here leaves only add(): the test is marked as failed, but its body goes on.
  void add(std::shared_ptr<sb::Eventinfo> e) { ASSERT_TRUE(store.addEventList(std::move(e))); }
  // The stack takes the screen, and the pumped events let it be laid out before a test asks for
  // rows, cells or pixels.
  void show(sb::Screen *screen) {
    nav->push(screen);
    sb::test::pumpEvents();
  }
  // How many strongly red pixels the row's area holds in a grab of the list.
  int redPixels(sb::EventTableScreen &list, int row, const QString &shot) {
    const QImage image = sb::test::saveScreenshot(&window, shot);
    const QRect rowRect = list.tableView()->rectForRow({0, row});
    // The row's rectangle is in the table viewport's coordinates while the grab shows the whole
    // window, so the origin is mapped before counting.
    const QPoint origin = list.tableView()->viewport()->mapTo(&window, rowRect.topLeft());
    // Smoothed glyph edges blend with the background, so colours near red count too, not just the
    // exact one.
    return sb::test::countNear(image, QRect(origin, rowRect.size()), QColor(255, 0, 0), 60);
  }
};

// Keeps copies of the events, so they can be examined after the list that sent them has closed.
struct PlayedEvents : sb::EventListContorlPlayDelegate {
  std::vector<sb::Eventinfo> played;
  void EventListContorlPlay(const sb::Eventinfo &e) override { played.push_back(e); }
};

// The event playback screen a tap opens, as far as the list sees it.
struct EventScreenStandIn : sb::Screen, sb::EventListContorlPlayDelegate {
  std::vector<sb::Eventinfo> played;
  sb::ServerManager *session = nullptr;
  void EventListContorlPlay(const sb::Eventinfo &e) override { played.push_back(e); }
};

struct BackToLive : sb::LiveViewEventListContorlDelegate {
  int calls = 0;
  void lvctrlFromEventListToLiveView() override { ++calls; }
};

// Events differ only by their minute, so a test sets the row order through it: the highest minute
// is row 0.
QDateTime at(int minute) { return zoneTime(2024, 3, 5, 12, minute, 0); }

TEST(EventLists, AnEmptyStoreListsNothing) {
  ListRig rig;
  auto *all = new sb::EventListViewController(rig.store);
  rig.show(all);
  EXPECT_EQ(all->title(), QStringLiteral("Events"));
  EXPECT_EQ(all->tableView()->numberOfRows(0), 0);
  auto *live = new sb::LiveViewEventListViewController(rig.store, QStringLiteral("A"), QStringLiteral("admin"));
  rig.show(live);
  EXPECT_EQ(live->tableView()->numberOfRows(0), 0);
  // Checked with both lists on the stack, the live one on top.
  EXPECT_FALSE(rig.nav->isNavigationBarHidden());
  EXPECT_TRUE(rig.nav->isToolbarHidden());
}

TEST(EventLists, TheLiveListShowsItsServersEventsForOneOfTheirNames) {
  ListRig rig;
  rig.add(event("A", "1", "alice", at(1)));
  // One event can belong to several users, joined by a comma; it must be found under either name.
  rig.add(event("A", "2", "carol,bob", at(2)));
  rig.add(event("B", "3", "bob", at(3)));
  struct FilterCase {
    const char *server;
    const char *user;
    QStringList cameras;
  };
  // A with bob finds only camera 2: camera 1 is alice's and camera 3 belongs to server B. An empty
  // server or user matches nothing; it does not mean "any".
  const FilterCase cases[] = {
      {"A", "bob", {"2"}}, {"A", "carol", {"2"}}, {"B", "bob", {"3"}}, {"C", "bob", {}}, {"", "bob", {}}, {"A", "", {}},
  };
  for (const FilterCase &c : cases) {
    SCOPED_TRACE(std::string(c.server) + "/" + c.user);
    // A new session for each case, so an empty call record below speaks for this case alone.
    sbtest::FakeServerManager session({1});
    int opened = 0;
    auto *list =
        new sb::LiveViewEventListViewController(rig.store, QString::fromLatin1(c.server), QString::fromLatin1(c.user));
    list->setServerMgr(&session);
    list->setEventScreenFactory([&opened](sb::ServerManager *, sb::LiveViewEventListContorlDelegate *) {
      ++opened;
      return new EventScreenStandIn;
    });
    rig.show(list);
    QStringList cameras;
    for (const auto &e : list->eventList()) cameras << e->cameraID;
    EXPECT_EQ(cameras, c.cameras);
    EXPECT_EQ(list->tableView()->numberOfRows(0), c.cameras.size());
    // Selecting row 0 of an empty list must be harmless: no screen is made and the session gets no
    // call.
    if (c.cameras.isEmpty()) {
      // Taps on nothing do nothing.
      list->didSelectRow(list->tableView(), {0, 0});
      EXPECT_EQ(opened, 0);
      EXPECT_TRUE(session.calls().isEmpty());
    }
    // The list holds a pointer to this case's session, and its factory a reference to opened. It
    // is taken off the stack before both go out of scope.
    rig.nav->popToRoot();
    sb::test::pumpEvents();
  }
}

TEST(EventLists, AnUnreadRowIsRedUntilItsEventIsPlayed) {
  ListRig rig;
  rig.add(event("A", "1", "admin", at(1)));
  auto read = event("A", "2", "admin", at(2));
  // Marked read before it is added, so the store starts with two unread events out of three.
  read->isNotRead = 0;
  rig.add(read);
  rig.add(event("A", "3", "admin", at(3)));
  sbtest::FakeServerManager session({1});
  BackToLive live;
  // Set by the factory only when a tap opens the screen, so it stays null until then.
  EventScreenStandIn *opened = nullptr;
  auto *list = new sb::LiveViewEventListViewController(rig.store, QStringLiteral("A"), QStringLiteral("admin"));
  list->setServerMgr(&session);
  list->setLiveViewDelegate(&live);
  list->setEventScreenFactory([&](sb::ServerManager *serverMgr, sb::LiveViewEventListContorlDelegate *delegate) {
    EXPECT_EQ(serverMgr, &session);
    EXPECT_EQ(delegate, &live);
    opened = new EventScreenStandIn;
    return opened;
  });
  rig.show(list);
  ASSERT_EQ(list->tableView()->numberOfRows(0), 3);
  // Rows run newest first: row 0 is camera 3, row 1 the read camera 2, row 2 camera 1. The limit
  // of 20 pixels asks for real red text, not a stray dot.
  EXPECT_GT(rig.redPixels(*list, 0, QStringLiteral("events_live_list_unread")), 20);
  EXPECT_EQ(rig.redPixels(*list, 1, QStringLiteral("events_live_list_unread")), 0);
  EXPECT_EQ(list->tableView()->cellAt({0, 0})->accessory(), sb::TableCell::Accessory::Disclosure);

  // A tap marks the newest read on disk, stops live video and plays it above.
  list->tableView()->selectRow({0, 0});
  sb::test::pumpEvents();
  // Stops the test here if no screen was made, as the next lines dereference the pointer.
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(rig.nav->topScreen(), opened);
  EXPECT_EQ(list->eventview(), opened);
  ASSERT_EQ(opened->played.size(), 1u);
  EXPECT_EQ(opened->played.front().cameraID, QStringLiteral("3"));
  EXPECT_TRUE(session.calls().contains(QStringLiteral("disconnectAllCam")));
  // A second store over the same directory sees only what was written out. Of three events one was
  // read from the start and one by the tap, which leaves 1.
  sb::EventStore onDisk{sb::EventListFile(rig.dir.path())};
  onDisk.loadEventList();
  EXPECT_EQ(onDisk.getUnreadEventCount(), 1);

  // Back on the list, the same row is drawn in the default colour.
  rig.nav->pop();
  sb::test::pumpEvents();
  // The list must forget the popped screen. The test no longer uses opened either, since that
  // screen may be deleted by now.
  EXPECT_EQ(list->eventview(), nullptr);
  EXPECT_EQ(rig.redPixels(*list, 0, QStringLiteral("events_live_list_read")), 0);
  // Camera 1, the oldest, was never tapped, so its row must still be red: playing one event leaves
  // the others unread.
  EXPECT_GT(rig.redPixels(*list, 2, QStringLiteral("events_live_list_read")), 20);

  // The back button returns to live view.
  list->backToEventView();
  sb::test::pumpEvents();
  EXPECT_EQ(live.calls, 1);
  // The list may already be deleted, so its pointer is only compared, not followed.
  EXPECT_NE(rig.nav->topScreen(), list);
}

TEST(EventLists, TheFullListClosesAndHandsTheEventBack) {
  ListRig rig;
  rig.add(event("A", "1", "alice", at(1)));
  rig.add(event("B", "2", "bob", at(2)));
  PlayedEvents player;
  auto *list = new sb::EventListViewController(rig.store);
  // Without a factory, this list hands the tapped event to the delegate and takes itself off the
  // stack.
  list->setEventviewDelegate(&player);
  rig.show(list);
  ASSERT_EQ(list->tableView()->numberOfRows(0), 2);
  list->tableView()->selectRow({0, 1});
  sb::test::pumpEvents();
  EXPECT_NE(rig.nav->topScreen(), list);
  ASSERT_EQ(player.played.size(), 1u);
  // Row 1 is the older of the two events, the one of server A, so this also proves the
  // newest-first order.
  EXPECT_EQ(player.played.front().serverID, QStringLiteral("A"));
  // One of two events was played. The count is checked in memory here and then in a store loaded
  // anew, so a change that was not saved would show.
  EXPECT_EQ(rig.store.getUnreadEventCount(), 1);
  sb::EventStore onDisk{sb::EventListFile(rig.dir.path())};
  onDisk.loadEventList();
  EXPECT_EQ(onDisk.getUnreadEventCount(), 1);
}

TEST(EventLists, RowsAreAsTallAsTheirWrappedText) {
  ListRig rig;
  auto shortOne = event("A", "1", "admin", at(1));
  shortOne->eventMsg = QStringLiteral("Door");
  auto longOne = event("A", "2", "admin", at(2));
  longOne->eventMsg = QStringLiteral(
      "admin,\nMotion on camera 2 of the loading bay behind the warehouse, where the trucks come in every morning "
      "and leave again in the evening after the last delivery of the day");
  // The long event is one minute newer, so it becomes row 0 and the short one row 1, whatever the
  // order of adding.
  rig.add(shortOne);
  rig.add(longOne);
  auto *list = new sb::EventListViewController(rig.store);
  rig.show(list);
  ASSERT_EQ(list->tableView()->numberOfRows(0), 2);
  const QFontMetrics metrics(sb::EventListRow::font());
  const int shortHeight = list->tableView()->cellAt({0, 1})->height();
  const int longHeight = list->tableView()->cellAt({0, 0})->height();
  // A single line gives the smallest case exactly: one font height plus the row's padding.
  EXPECT_EQ(shortHeight, metrics.height() + sb::EventListRow::kRowPadding);
  // Four lines is a lower bound, as the exact number depends on the font of the machine.
  EXPECT_GE(longHeight, 4 * metrics.lineSpacing());
  // The wrapped text fits the row it gets.
  QLabel *label = list->tableView()->cellAt({0, 0})->textLabel();
  EXPECT_TRUE(label->wordWrap());
  // Height and width must agree: a label narrower than the width its height was worked out for
  // would wrap into more lines and be cut off.
  EXPECT_EQ(label->width(), list->width() - sb::EventListRow::kTextInset);
  EXPECT_LE(label->heightForWidth(label->width()), longHeight);
  // The picture is saved for people to look at; no check reads it.
  sb::test::saveScreenshot(&rig.window, QStringLiteral("events_full_list_heights"));
}

}  // namespace
