// The received-event store: newest first, at most 20 events per server (the
// 21st pushes out that server's oldest only), one copy of each event, copies
// for the lists, read marks, the events of a deleted site taken out name by
// name, the list kept on disk, and one lock for callers on several threads.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include "Classes/Store/EventStore.h"
#include "tests/events/rules/EventFixtures.h"

namespace {

using eventtest::event;
using eventtest::zoneTime;

// The directory is declared before the store because the store is built from its path; members are
// destroyed in reverse, so the directory also outlives the store.
struct StoreRig {
  QTemporaryDir dir;
  sb::EventStore store{sb::EventListFile(dir.path())};
  // The list is loaded before the first event goes in, here from a directory that is still empty.
  StoreRig() { store.loadEventList(); }

  // Gives each event as server/camera in the store's order, newest first, so a test can check
  // order and membership with plain strings.
  QStringList cameras() const {
    QStringList list;
    for (const auto &e : store.eventlist()) list << e->serverID + QLatin1Char('/') + e->cameraID;
    return list;
  }
};

// Stamps that differ only in the minute, so a larger m is a later event.
QDateTime minute(int m) { return zoneTime(2024, 3, 5, 12, m, 0); }

TEST(EventStore, TheTwentyFirstEventOfAServerPushesOutItsOldestOnly) {
  StoreRig rig;
  // The oldest event of the whole store, yet it must survive: the limit counts per server, not
  // over the list.
  ASSERT_TRUE(rig.store.addEventList(event("B", "b1", "admin", minute(0))));
  for (int i = 1; i <= 20; ++i) ASSERT_TRUE(rig.store.addEventList(event("A", QString::number(i), "admin", minute(i))));
  ASSERT_TRUE(rig.store.addEventList(event("B", "b2", "admin", minute(30))));
  ASSERT_EQ(rig.store.eventlist().size(), 22u);

  // Server A is full with cameras 1 to 20, so this one replaces A/1 and the total stays at 20 + 2
  // = 22.
  ASSERT_TRUE(rig.store.addEventList(event("A", "21", "admin", minute(40))));
  const QStringList order = rig.cameras();
  ASSERT_EQ(order.size(), 22);
  EXPECT_EQ(order.first(), QStringLiteral("A/21"));
  EXPECT_EQ(order.at(1), QStringLiteral("B/b2"));
  EXPECT_FALSE(order.contains(QStringLiteral("A/1")));
  EXPECT_TRUE(order.contains(QStringLiteral("A/2")));
  EXPECT_EQ(order.last(), QStringLiteral("B/b1"));
  EXPECT_EQ(order.filter(QRegularExpression(QStringLiteral("^A/"))).size(), sb::EventStore::kEventsPerServer);
}

TEST(EventStore, TheSameEventIsKeptOnce) {
  struct DuplicateCase {
    const char *name;
    std::shared_ptr<sb::Eventinfo> second;
    bool stored;
  };
  // Builds a new object on each call, so a refused duplicate is recognised by its fields and not
  // by its pointer.
  const auto first = [] { return event("A", "1", "alice,bob", minute(1)); };
  auto otherUsers = first();
  otherUsers->username = QStringLiteral("bob,alice");
  auto otherType = first();
  otherType->eventType = QStringLiteral("CameraEvent2");
  auto sameInstantOtherZone = first();
  sameInstantOtherZone->eventDate = minute(1).toTimeSpec(Qt::UTC);
  auto readAlready = first();
  // Read mark and message do not take part in the comparison: a repeat that differs only there is
  // still refused.
  readAlready->isNotRead = 0;
  readAlready->eventMsg = QStringLiteral("another text");
  const DuplicateCase cases[] = {
      {"everything equal", first(), false},
      {"the same instant told in UTC", sameInstantOtherZone, false},
      {"only message and read mark differ", readAlready, false},
      {"another second", event("A", "1", "alice,bob", minute(1).addSecs(1)), true},
      {"another camera", event("A", "2", "alice,bob", minute(1)), true},
      {"the names in another order", otherUsers, true},
      {"another type", otherType, true},
      {"another server", event("B", "1", "alice,bob", minute(1)), true},
  };
  for (const DuplicateCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each row, so events kept by earlier rows cannot affect the result.
    StoreRig rig;
    ASSERT_TRUE(rig.store.addEventList(first()));
    EXPECT_EQ(rig.store.addEventList(c.second), c.stored);
    EXPECT_EQ(rig.store.eventlist().size(), c.stored ? 2u : 1u);
  }
}

TEST(EventStore, EventsWithoutATimeAreNeverTwinsAndTheOldestStillCounts) {
  StoreRig rig;
  EXPECT_TRUE(rig.store.addEventList(event("A", "1", "admin", QDateTime(), QStringLiteral("EdgeEvent1"))));
  // Equal in every field, but without a valid time the two cannot be told to be the same event, so
  // both stay.
  EXPECT_TRUE(rig.store.addEventList(event("A", "1", "admin", QDateTime(), QStringLiteral("EdgeEvent1"))));
  EXPECT_EQ(rig.store.eventlist().size(), 2u);

  // A repeat of the oldest of a full server is refused, not stored over it.
  StoreRig full;
  for (int i = 1; i <= 20; ++i) ASSERT_TRUE(full.store.addEventList(event("A", "1", "admin", minute(i))));
  // The duplicate check has to come before the limit is applied. If the oldest were pushed out
  // first, its repeat would no longer find a twin and would be stored as the newest.
  EXPECT_FALSE(full.store.addEventList(event("A", "1", "admin", minute(1))));
  EXPECT_EQ(full.store.eventlist().size(), 20u);
  EXPECT_EQ(full.store.eventlist().back()->eventDate, minute(1));
}

TEST(EventStore, ListsAreCopiesFilteredByServerAndOneOfTheNames) {
  StoreRig rig;
  rig.store.addEventList(event("A", "1", "alice", minute(1)));
  rig.store.addEventList(event("A", "2", "carol,bob", minute(2)));
  rig.store.addEventList(event("A", "3", "bobby", minute(3)));
  rig.store.addEventList(event("B", "4", "bob", minute(4)));
  struct FilterCase {
    const char *server;
    const char *user;
    QStringList cameras;
  };
  // An empty server and user together give the whole list, while a server with an empty user gives
  // nothing. Names are compared whole within the comma-separated list: "bob" finds "carol,bob" but
  // not "bobby", and "bo" finds neither.
  const FilterCase cases[] = {
      {"", "", {"4", "3", "2", "1"}},
      {"A", "bob", {"2"}},
      {"A", "carol", {"2"}},
      {"B", "bob", {"4"}},
      {"A", "bo", {}},
      {"C", "bob", {}},
      {"A", "", {}},
  };
  for (const FilterCase &c : cases) {
    QStringList cameras;
    for (const auto &e : rig.store.getEventListFromServer(QString::fromLatin1(c.server), QString::fromLatin1(c.user)))
      cameras << e->cameraID;
    EXPECT_EQ(cameras, c.cameras) << c.server << "/" << c.user;
  }
  // A copy changed leaves the store alone; marking it read marks the store's.
  auto copy = rig.store.getEventListFromServer(QStringLiteral("A"), QStringLiteral("bob")).front();
  // Only the copy changes here, so the store still counts four unread events.
  copy->isNotRead = 0;
  EXPECT_EQ(rig.store.getUnreadEventCount(), 4);
  // The store looks up its own event by the fields of the one passed in. The list runs 4, 3, 2, 1
  // by camera, so the marked event is at position 2.
  rig.store.setReadEvent(*copy);
  EXPECT_EQ(rig.store.getUnreadEventCount(), 3);
  EXPECT_EQ(rig.store.eventlist().at(2)->isNotRead, 0);

  // An event without a time can be marked read too.
  rig.store.addEventList(event("A", "9", "alice", QDateTime(), QStringLiteral("EdgeEvent1")));
  // Undated events are not twins when added, but they can still be found by their other fields
  // here. The new event raises the count to 4 and the mark brings it back to 3.
  rig.store.setReadEvent(*event("A", "9", "alice", QDateTime(), QStringLiteral("EdgeEvent1")));
  EXPECT_EQ(rig.store.getUnreadEventCount(), 3);
}

TEST(EventStore, DeletingASiteTakesItsUserOutOfItsServersEvents) {
  // The two names are kept apart because connection type 0 removes userName and type 1 removes
  // userName_P2P. The rows fill the unused one with "x" or with nothing to show which was taken.
  const auto site = [](int type, const char *server, int connection, const char *user, const char *p2pUser) {
    sb::ServerInfo info;
    info.serverType = type;
    info.serverID = QString::fromLatin1(server);
    info.connectionType = connection;
    info.userName = QString::fromLatin1(user);
    info.userName_P2P = QString::fromLatin1(p2pUser);
    return info;
  };
  struct RemovalCase {
    const char *name;
    sb::ServerInfo site;
    QStringList users;  // what remains, newest first
  };
  // Server types 1, 2 and 4 lose the name and type 3 is left alone. In the row without a user name
  // the connection type is 1 and the P2P name is empty, so "bob" in the other field must not be
  // used.
  const RemovalCase cases[] = {
      {"by address, type 1", site(1, "A", 0, "bob", "x"), {"bobby", "alice", "bob"}},
      {"by ID uses the by-ID name, type 2", site(2, "A", 1, "x", "bob"), {"bobby", "alice", "bob"}},
      {"type 4", site(4, "A", 0, "bob", ""), {"bobby", "alice", "bob"}},
      {"a server kind without events", site(3, "A", 0, "bob", ""), {"bobby", "bob", "alice,bob", "bob"}},
      {"no server ID", site(1, "", 0, "bob", ""), {"bobby", "bob", "alice,bob", "bob"}},
      {"no user name", site(1, "A", 1, "bob", ""), {"bobby", "bob", "alice,bob", "bob"}},
      {"a name none of them lists", site(1, "A", 0, "bo", ""), {"bobby", "bob", "alice,bob", "bob"}},
  };
  for (const RemovalCase &c : cases) {
    SCOPED_TRACE(c.name);
    StoreRig rig;
    auto both = event("A", "1", "alice,bob", minute(1));
    // The message begins with the same names as the event, so removing a user has to rewrite both:
    // "alice,bob," becomes "alice," and the rest of the text stays.
    both->eventMsg = QStringLiteral("alice,bob,\nMotion on camera 1\nof Lobby");
    // Lists the same user on another server and must come through each row unchanged, as the last
    // entry.
    rig.store.addEventList(event("B", "9", "bob", minute(0)));
    rig.store.addEventList(both);
    // Bob is the only name here, so removing him removes the event itself instead of leaving it
    // without a user.
    rig.store.addEventList(event("A", "2", "bob", minute(2)));
    rig.store.addEventList(event("A", "3", "bobby", minute(3)));
    // The result is true as well for rows where nothing was taken out, so it does not tell whether
    // the list changed.
    EXPECT_TRUE(rig.store.removeEventListByServerInfo(c.site));
    QStringList users;
    for (const auto &e : rig.store.eventlist()) users << e->username;
    EXPECT_EQ(users, c.users);
    // Matches only a whole entry "alice", which exists just where bob was taken out of
    // "alice,bob"; the untouched rows skip the message check.
    if (c.users.contains(QStringLiteral("alice"))) {
      EXPECT_EQ(rig.store.eventlist().at(1)->eventMsg, QStringLiteral("alice,\nMotion on camera 1\nof Lobby"));
      EXPECT_EQ(rig.store.eventlist().back()->serverID, QStringLiteral("B"));
    }
  }
}

TEST(EventStore, TheListOutlivesTheClient) {
  QTemporaryDir dir;
  {
    sb::EventStore store{sb::EventListFile(dir.path())};
    store.loadEventList();
    store.addEventList(event("A", "1", "alice,bob", minute(1)));
    auto undated = event("A", "2", "bob", QDateTime(), QStringLiteral("EdgeEvent1"));
    undated->isNotRead = 0;
    store.addEventList(undated);
    // Written explicitly before the block ends, so the second store reads a finished file and
    // shares nothing with the first but the directory.
    ASSERT_TRUE(store.saveEventList());
  }
  sb::EventStore again{sb::EventListFile(dir.path())};
  again.loadEventList();
  const auto events = again.eventlist();
  ASSERT_EQ(events.size(), 2u);
  // The undated event was added last and comes back first: the order of arrival survives the file,
  // although this event has no time to sort by.
  EXPECT_EQ(events.at(0)->eventType, QStringLiteral("EdgeEvent1"));
  EXPECT_EQ(events.at(0)->cameraID, QStringLiteral("2"));
  EXPECT_EQ(events.at(0)->isNotRead, 0);
  // A missing time has to stay missing after loading, not turn into some default date.
  EXPECT_FALSE(events.at(0)->eventDate.isValid());
  EXPECT_EQ(events.at(1)->eventDate.toMSecsSinceEpoch(), minute(1).toMSecsSinceEpoch());
  EXPECT_EQ(events.at(1)->username, QStringLiteral("alice,bob"));
  // Only the dated event is unread, since the other was stored already marked as read.
  EXPECT_EQ(again.getUnreadEventCount(), 1);
}

TEST(EventStore, CallersOnSeveralThreadsShareOneList) {
  StoreRig rig;
  constexpr int kThreads = 4;
  constexpr int kEach = 30;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the rig is
    // shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&rig, t] {
      // Each thread fills a server of its own, so the limit of 20 applies to each separately and
      // the final size does not depend on timing.
      const QString server = QStringLiteral("S%1").arg(t);
      for (int i = 0; i < kEach; ++i) {
        rig.store.addEventList(event(server, QString::number(i), QStringLiteral("admin"), minute(i)));
        rig.store.getUnreadEventCount();
        // Walks copies, so other threads may change the store during the loop.
        for (const auto &copy : rig.store.getEventListFromServer(server, QStringLiteral("admin")))
          rig.store.setReadEvent(*copy);
      }
    });
  }
  // All threads must have ended before the totals are read, or the counts could still move.
  for (auto &thread : threads) thread.join();
  // Each thread adds 30 events and 20 remain, so four servers leave 80.
  EXPECT_EQ(rig.store.eventlist().size(), size_t(kThreads * sb::EventStore::kEventsPerServer));
  // Each thread marks its server's events as read after every addition, its last one included, so
  // none is left unread.
  EXPECT_EQ(rig.store.getUnreadEventCount(), 0);
}

}  // namespace
