/*
 * Feeds raw server events to a CRpEventList and checks what its registered callbacks receive; the
 * mapping from server codes to event numbers is also checked directly. Record copies each
 * delivered event into a vector of Seen, reached through the entry's user pointer, and the tests
 * read that vector after the call has returned. The later tests concern order and threads: entries
 * may be added or removed during a delivery, and an entry may be deleted once RemoveCallback has
 * returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/textprotocols/rosp/EventCodes.h"
#include "engine/textprotocols/rosp/RpEventList.h"

namespace {

// A missing text and an empty one are different results, so a flag is kept beside each string.
struct Seen {
  int32_t id;
  bool hasDescription;
  std::wstring description;
  std::wstring auxiliary;
  bool hasAuxiliary;
  ST_Rp_ID source;
};

// The strings are copied during the call, so the tests do not depend on how long the event's
// pointers stay valid.
void Record(ST_Rp_Event event, void* user) {
  Seen s;
  s.id = event.eventID;
  s.hasDescription = event.description != nullptr;
  s.description = event.description ? *event.description : L"";
  s.hasAuxiliary = event.auxiliaryCode != nullptr;
  s.auxiliary = event.auxiliaryCode ? *event.auxiliaryCode : L"";
  s.source = event.sourceID;
  static_cast<std::vector<Seen>*>(user)->push_back(s);
}

RpEventCallback* Entry(std::vector<Seen>* seen) {
  RpEventCallback* entry = new RpEventCallback;
  entry->function = Record;
  entry->user = seen;
  return entry;
}

}  // namespace

// The last argument picks between two numbers for type 60: 3190 when on, 3191 when off. Type 303
// has no number, which shows in the return value.
TEST(TextEventCodes, TableEdges) {
  uint32_t id = 0;
  EXPECT_FALSE(MapServerEventCode(303, &id, true));
  ASSERT_TRUE(MapServerEventCode(60, &id, true));
  EXPECT_EQ(id, 3190u);
  ASSERT_TRUE(MapServerEventCode(60, &id, false));
  EXPECT_EQ(id, 3191u);
  ASSERT_TRUE(MapServerEventCode(314, &id, false));
  EXPECT_EQ(id, 3313u);
  ASSERT_TRUE(MapServerEventCode(200, &id, false));
  EXPECT_EQ(id, 3400u);
}

TEST(TextEventList, ConversionTable) {
  // Type 200 shows how the columns interact. With the flag true it gives 3401 when enabled and
  // 3400 when not, without text. With the flag false it gives 3192 or 3193, and the text names
  // 3401 in both cases. With action 5 it is dropped. Types 502 and 505 share the number 3196 and
  // differ in the text; action 77 does not get 502 dropped.
  struct Row {
    const char* name;
    int type, action;
    const char* message;
    bool enable, flagPresent, flag;
    int expectedId;              // 0: dropped
    const wchar_t* description;  // null: none
  } rows[] = {
      {"type 303 dropped", 303, 0, "", true, false, false, 0, nullptr},
      {"type 314 enabled", 314, 0, "", true, false, false, 3313, nullptr},
      {"digital io 3_1", 60, 0, "3_1", true, false, false, 3190, L"In:3, Out:1"},
      {"digital io no numbers", 60, 0, "", false, false, false, 3191, L"In:0, Out:0"},
      {"camera action 9 off", 101, 9, "", false, false, false, 3199, L"EventId:3002"},
      {"camera action 1 on", 102, 1, "", true, false, false, 3194, L"EventId:3000"},
      {"camera other action", 100, 4, "", false, false, false, 3150, nullptr},
      {"input flag D0", 200, 0, "", true, true, false, 3192, L"EventId:3401"},
      {"input flag D0 off", 200, 0, "", false, true, false, 3193, L"EventId:3401"},
      {"input flag D1", 200, 0, "", true, true, true, 3401, nullptr},
      {"input flag D1 off", 200, 0, "", false, true, true, 3400, nullptr},
      {"flag with other action dropped", 200, 5, "", true, true, true, 0, nullptr},
      {"no flag action 9", 50, 9, "", true, false, false, 3198, L"EventId:3200"},
      {"recording mode event", 502, 77, "", false, true, false, 3196, L"Mode:Event"},
      {"recording mode manual", 505, 0, "", true, false, false, 3196, L"Mode:Manual"},
  };
  for (const Row& row : rows) {
    std::vector<Seen> seen;
    CRpEventList list;
    list.AddCallback(Entry(&seen));
    // The 64-bit source id packs two numbers: the low half, 2, becomes centralID and the high
    // half, 7, becomes localID.
    list.OnEventActionInfo(row.type, row.action, (7ull << 32) | 2, row.message, "", row.enable, row.flagPresent,
                           row.flag);
    if (row.expectedId == 0) {
      EXPECT_TRUE(seen.empty()) << row.name;
      continue;
    }
    ASSERT_EQ(seen.size(), 1u) << row.name;
    EXPECT_EQ(seen[0].id, row.expectedId) << row.name;
    EXPECT_EQ(seen[0].hasDescription, row.description != nullptr) << row.name;
    if (row.description) {
      EXPECT_EQ(seen[0].description, row.description) << row.name;
    }
    EXPECT_EQ(seen[0].source.centralID, 2) << row.name;
    EXPECT_EQ(seen[0].source.localID, 7) << row.name;
  }
}

TEST(TextEventList, AuxiliaryTextAndFixedEvents) {
  std::vector<Seen> seen;
  CRpEventList list;
  RpEventCallback* entry = Entry(&seen);
  list.AddCallback(entry);
  // The message is preferred as auxiliary text, and the string after it is used when the message
  // is empty. If both are empty, the event still points to an empty string and not to null.
  list.OnEventActionInfo(0, 0, 0, "", "", true, false, false);
  list.OnEventActionInfo(1, 0, 1ull << 32, "", "Motion", true, false, false);
  list.OnEventActionInfo(2, 0, 2ull << 32, "msg", "Motion", true, false, false);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].hasAuxiliary);
  EXPECT_EQ(seen[0].auxiliary, L"");
  EXPECT_FALSE(seen[0].hasDescription);
  EXPECT_EQ(seen[1].auxiliary, L"Motion");
  EXPECT_EQ(seen[2].auxiliary, L"msg");

  list.OnKicked();
  list.OnIODeviceChanged();
  list.OnTalkBySomeone("bob");
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[3].id, 3112);
  EXPECT_EQ(seen[4].id, 6002);
  EXPECT_EQ(seen[5].id, 3197);
  EXPECT_EQ(seen[5].description, L"User:bob");

  // An entry that was never added is reported with false and changes nothing. After a successful
  // removal the test owns its entry again and deletes it.
  RpEventCallback stranger;
  EXPECT_FALSE(list.RemoveCallback(&stranger));
  EXPECT_TRUE(list.RemoveCallback(entry));
  delete entry;
  list.OnKicked();
  EXPECT_EQ(seen.size(), 6u);
}

TEST(TextEventList, CallbacksRunInRegistrationOrder) {
  struct Tagged {
    std::vector<Seen> seen;
    int tag;
    std::vector<int>* order;
  };
  // The three entries share this vector, so it shows the order between them, which their separate
  // seen vectors cannot. One event reaches 1, 2 and 3 before the next event starts again at 1.
  std::vector<int> order;
  Tagged first{{}, 1, &order}, second{{}, 2, &order}, third{{}, 3, &order};
  auto entry = [](Tagged* tagged) {
    RpEventCallback* e = new RpEventCallback;
    e->function = [](ST_Rp_Event event, void* user) {
      Tagged* t = static_cast<Tagged*>(user);
      t->order->push_back(t->tag);
      Record(event, &t->seen);
    };
    e->user = tagged;
    return e;
  };
  CRpEventList list;
  list.AddCallback(entry(&first));
  list.AddCallback(entry(&second));
  list.AddCallback(entry(&third));
  list.OnKicked();
  list.OnIODeviceChanged();
  EXPECT_EQ(first.seen.size(), 2u);
  EXPECT_EQ(second.seen.size(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

// Callbacks run with no lock of the list held: one may wait for another
// thread that registers a callback, and may remove itself.
TEST(TextEventList, CallbackMayCallBackIntoTheList) {
  struct Context {
    CRpEventList* list;
    RpEventCallback* self;
    std::vector<Seen> added;
    int calls = 0;
  };
  CRpEventList list;
  Context context{&list, nullptr, {}, 0};
  RpEventCallback* self = new RpEventCallback;
  self->function = [](ST_Rp_Event, void* user) {
    Context* c = static_cast<Context*>(user);
    ++c->calls;
    // The join makes this callback wait for AddCallback on another thread. If the list held its
    // lock during the delivery, that thread could not get in and the join would hang.
    std::thread other([c] { c->list->AddCallback(Entry(&c->added)); });
    other.join();
    // This removal runs inside a delivery of the same entry, so it must not wait for its own
    // thread to finish. The entry is deleted after OnKicked has returned, not in here.
    EXPECT_TRUE(c->list->RemoveCallback(c->self));
  };
  self->user = &context;
  context.self = self;
  list.AddCallback(self);
  list.OnKicked();
  delete self;
  EXPECT_EQ(context.calls, 1);
  EXPECT_TRUE(context.added.empty());  // registered during the delivery: from the next one on
  list.OnKicked();
  EXPECT_EQ(context.calls, 1);
  EXPECT_EQ(context.added.size(), 1u);
}

// Once RemoveCallback returns, a delivery on another thread no longer runs
// the entry, so its user data may be freed at once (ASan sees a late call).
TEST(TextEventList, RemovalWaitsForDeliveriesOnOtherThreads) {
  CRpEventList list;
  std::atomic<bool> stop{false};
  std::thread deliverer([&] {
    while (!stop.load()) list.OnKicked();
  });
  for (int i = 0; i < 300; ++i) {
    // Counter and entry live on the heap and are freed right after the removal, so a late call
    // would touch freed memory.
    std::atomic<int>* calls = new std::atomic<int>(0);
    RpEventCallback* entry = new RpEventCallback;
    entry->function = [](ST_Rp_Event, void* user) { ++*static_cast<std::atomic<int>*>(user); };
    entry->user = calls;
    list.AddCallback(entry);
    if (i % 3 == 0) list.OnIODeviceChanged();  // deliveries on this thread as well
    ASSERT_TRUE(list.RemoveCallback(entry));
    delete entry;
    delete calls;
  }

  // A delivery blocked inside the callback: the removal returns only after it.
  struct Gate {
    // The three flags are read and written under lock. inside tells the test that a delivery has
    // entered the callback, release lets it go on, and done marks its end and makes later
    // deliveries return at once.
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, release = false, done = false;
  } gate;
  RpEventCallback* blocking = new RpEventCallback;
  blocking->function = [](ST_Rp_Event, void* user) {
    Gate* g = static_cast<Gate*>(user);
    std::unique_lock<std::mutex> locker(g->lock);
    if (g->done) return;
    g->inside = true;
    g->changed.notify_all();
    // wait gives up the lock while it sleeps, so the test can take it to set release.
    g->changed.wait(locker, [g] { return g->release; });
    g->done = true;
  };
  blocking->user = &gate;
  list.AddCallback(blocking);
  {
    std::unique_lock<std::mutex> locker(gate.lock);
    ASSERT_TRUE(gate.changed.wait_for(locker, std::chrono::seconds(30), [&] { return gate.inside; }));
  }
  std::atomic<bool> doneAtRemoval{false};
  std::thread remover([&] {
    list.RemoveCallback(blocking);
    std::lock_guard<std::mutex> locker(gate.lock);
    // Had RemoveCallback come back while the callback was still waiting, done would be false here.
    doneAtRemoval = gate.done;
  });
  {
    std::lock_guard<std::mutex> locker(gate.lock);
    gate.release = true;
  }
  gate.changed.notify_all();
  remover.join();
  // The deliverer loops until it sees stop, and it must be joined because destroying a joinable
  // std::thread terminates the program.
  stop = true;
  deliverer.join();
  delete blocking;
  EXPECT_TRUE(doneAtRemoval.load());
}
