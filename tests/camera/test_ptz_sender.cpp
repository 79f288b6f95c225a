// The PTZ commands of a camera screen on their way to a recorder that may be
// slow: the queue keeps their order, lets a waiting move give way to the next
// move and never drops a stop; the sender's worker sends them one at a time,
// also those still waiting when the screen (the sender) goes.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Rules/PtzCommandQueue.h"
#include "Classes/Screens/Camera/PtzSender.h"

namespace {

using sb::PtzCommandQueue;
using Kind = PtzCommandQueue::Kind;

// The kind is worked out from the name by kindOf(), so "TiltUpStop" becomes a Stop without the
// test saying so. The place is -1 because a named command has no preset.
PtzCommandQueue::Command op(const char *name, int32_t channel = 1) {
  const QString text = QString::fromLatin1(name);
  return {PtzCommandQueue::kindOf(text), channel, text, -1};
}
// A preset has no name for kindOf() to read, so its kind is given directly and its place tells it
// apart.
PtzCommandQueue::Command preset(int32_t place, int32_t channel = 1) {
  return {Kind::Preset, channel, QString(), place};
}

QString textOf(const PtzCommandQueue::Command &c) {
  return c.kind == Kind::Preset ? QStringLiteral("preset %1").arg(c.preset) : c.op;
}

// Takes until the queue answers with nothing, which leaves it empty. Channel 1 is left unmarked
// and others get a suffix, so a TiltUp for channel 2 reads "TiltUp@2".
QStringList drained(PtzCommandQueue &queue) {
  QStringList out;
  while (auto next = queue.take())
    out << textOf(*next) + (next->channel == 1 ? QString() : QStringLiteral("@%1").arg(next->channel));
  return out;
}

TEST(PtzCommandQueue, NamesTellMovesStopsAndHome) {
  EXPECT_EQ(PtzCommandQueue::kindOf(QStringLiteral("TiltUp")), Kind::Move);
  EXPECT_EQ(PtzCommandQueue::kindOf(QStringLiteral("ZoomWide")), Kind::Move);
  EXPECT_EQ(PtzCommandQueue::kindOf(QStringLiteral("TiltUpStop")), Kind::Stop);
  // The Stop ending decides before the name Home does, so this one can never be dropped as a move
  // or treated as a plain Home.
  EXPECT_EQ(PtzCommandQueue::kindOf(QStringLiteral("HomeStop")), Kind::Stop);
  EXPECT_EQ(PtzCommandQueue::kindOf(QStringLiteral("Home")), Kind::Once);
}

// Only a waiting move directly followed by a move for the same channel is replaced. With UpRight,
// DownRight, UpRightStop, the second takes the place of the first, yet the stop of the vanished
// move is still sent. A stop in between keeps both moves, since merging across it would change the
// order.
TEST(PtzCommandQueue, AWaitingMoveGivesWayToTheNextMoveAndNoStopIsDropped) {
  const struct {
    const char *name;
    std::vector<PtzCommandQueue::Command> pushed;
    QStringList taken;
  } kCases[] = {
      {"a move and its stop", {op("TiltUp"), op("TiltUpStop")}, {"TiltUp", "TiltUpStop"}},
      {"moves one after another: the last", {op("PanLeft"), op("PanLeft"), op("DownRight")}, {"DownRight"}},
      {"the last move, then the stop of the one replaced",
       {op("UpRight"), op("DownRight"), op("UpRightStop")},
       {"DownRight", "UpRightStop"}},
      {"a move after a stop waits behind it",
       {op("TiltUp"), op("TiltUpStop"), op("TiltDown"), op("TiltDownStop")},
       {"TiltUp", "TiltUpStop", "TiltDown", "TiltDownStop"}},
      {"stops are all kept", {op("TiltUpStop"), op("TiltUpStop")}, {"TiltUpStop", "TiltUpStop"}},
      {"home is not replaced", {op("Home"), op("TiltUp")}, {"Home", "TiltUp"}},
      {"a preset is not replaced", {preset(2), op("PanLeft"), op("PanRight")}, {"preset 2", "PanRight"}},
      {"a move of another camera does not replace", {op("TiltUp", 1), op("TiltUp", 2)}, {"TiltUp", "TiltUp@2"}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    PtzCommandQueue queue;
    for (const auto &command : c.pushed) queue.push(command);
    EXPECT_EQ(drained(queue), c.taken);
    EXPECT_TRUE(queue.empty());
  }
}

// A send function that waits, at the command named `gate`, until let on.
class Recorder {
 public:
  // Runs on the sender's worker. Waiting on the condition releases the mutex, so the test can
  // still call sent() or open() while a command is held. The command is recorded only after the
  // gate, so a held one does not show in sent().
  void send(const PtzCommandQueue::Command &c) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (textOf(c) == gate_ && !open_) {
      ++waiting_;
      // Wakes waitForWaiting(), which has to learn that the worker has reached the gate.
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
      --waiting_;
    }
    sent_ << textOf(c);
    changed_.notify_all();
  }
  // Takes no lock, so it must be called before the first command is posted. With no gate set,
  // nothing is held.
  void holdAt(const QString &command) { gate_ = command; }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // The condition is evaluated with the mutex held, so it may read the fields directly but must
  // not call sent(), which would lock the same mutex again. False means ten seconds passed without
  // it coming true.
  bool waitUntil(const std::function<bool()> &done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), done);
  }
  bool waitForWaiting() {
    return waitUntil([&] { return waiting_ > 0; });
  }
  bool waitForSent(int n) {
    return waitUntil([&] { return sent_.size() >= n; });
  }
  QStringList sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  QString gate_;
  bool open_ = false;
  int waiting_ = 0;
  QStringList sent_;
};

TEST(PtzSender, SendsInOrderWhileTheRecorderWaitsAndAfterTheScreenHasGone) {
  auto recorder = std::make_shared<Recorder>();
  recorder->holdAt(QStringLiteral("TiltUp"));
  {
    // The function holds its own share of the recorder, so the worker can go on using it after the
    // sender is destroyed.
    sb::PtzSender sender([recorder](const PtzCommandQueue::Command &c) { recorder->send(c); });
    EXPECT_FALSE(sender.isBusy());
    sender.post(op("TiltUp"));
    // Once this returns, TiltUp has left the queue and sits in send(), so the posts below really
    // do pile up behind a slow recorder.
    ASSERT_TRUE(recorder->waitForWaiting()) << "the first move did not reach the recorder";
    EXPECT_TRUE(sender.isBusy());
    // Given while the recorder sits on the first move: the stop, two moves
    // of which the first gives way, and their stop.
    sender.post(op("TiltUpStop"));
    sender.post(op("PanLeft"));
    sender.post(op("PanRight"));
    sender.post(op("PanRightStop"));
    EXPECT_TRUE(recorder->sent().isEmpty());
    // The screen goes with everything still waiting.
  }
  // The gate opens only after the sender is gone. A destructor that waited for its worker would
  // hang here for good.
  recorder->open();
  // Five commands were posted but four arrive, because PanRight replaced the waiting PanLeft.
  ASSERT_TRUE(recorder->waitForSent(4));
  EXPECT_EQ(recorder->sent(), (QStringList{"TiltUp", "TiltUpStop", "PanRight", "PanRightStop"}));
  sb::ThreadReaper::finish();
  EXPECT_EQ(sb::ThreadReaper::pending(), 0u);
}

TEST(PtzSender, AnIdleSenderStartsAWorkerForEachBurst) {
  auto recorder = std::make_shared<Recorder>();
  sb::PtzSender sender([recorder](const PtzCommandQueue::Command &c) { recorder->send(c); });
  sender.post(op("ZoomTele"));
  ASSERT_TRUE(recorder->waitForSent(1));
  // A command is recorded before its send function returns, so the sender may stay busy a little
  // longer. Polling for up to a second makes the next post start a new burst instead of joining
  // the old one.
  for (int i = 0; i < 100 && sender.isBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(sender.isBusy());
  sender.post(op("ZoomTeleStop"));
  sender.post(preset(3));
  ASSERT_TRUE(recorder->waitForSent(3));
  EXPECT_EQ(recorder->sent(), (QStringList{"ZoomTele", "ZoomTeleStop", "preset 3"}));
}

}  // namespace
