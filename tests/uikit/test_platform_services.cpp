/*
 * Exercises timers, calls posted to the main thread, the simulated device's size and rotation, and
 * the text table. The timer tests shrink periods with a process-wide scale, attach the main thread
 * first and then pump the event loop until the callbacks have arrived. The device profile is a
 * shared instance too, so its test puts the kind back at the end. The text table is fed from files
 * written to a temporary directory.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>

#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/RunOnMain.h"
#include "Classes/Platform/TimerService.h"
#include "uikit/support/WidgetTestApp.h"

namespace {

// Sets the timer scale for one test and puts it back.
struct ScaledTime {
  explicit ScaledTime(double scale) { sb::TimerService::setScale(scale); }
  // Runs even when a failed ASSERT leaves the test early, so later tests get full-length periods.
  // It sets 1.0 rather than the previous scale, so two of these must not be nested.
  ~ScaledTime() { sb::TimerService::setScale(1.0); }
};

TEST(TimerService, ScaledPeriodsFireInTheirOrderAndStopWithTheirOwner) {
  ScaledTime fast(0.001);
  sb::MainThread::attach();
  // 10000 ms * 0.001 = 10 ms; zero and negative periods both come out as 0.
  EXPECT_EQ(sb::TimerService::scaled(10000), 10);
  EXPECT_EQ(sb::TimerService::scaled(0), 0);
  EXPECT_EQ(sb::TimerService::scaled(-5), 0);
  // A refused scale must leave the current one in force, which the check for 0.001 below confirms.
  EXPECT_FALSE(sb::TimerService::setScale(0));
  EXPECT_FALSE(sb::TimerService::setScale(-1));
  EXPECT_DOUBLE_EQ(sb::TimerService::scale(), 0.001);

  std::vector<int> fired;
  QObject owner;
  QElapsedTimer clock;
  clock.start();
  // The longer timer is started first, so the order {3, 10} can only come from the periods (3 ms
  // against 10 ms at this scale), not from the order of the calls.
  sb::TimerService::singleShot(10000, &owner, [&] { fired.push_back(10); });  // a 10 s confirmation
  sb::TimerService::singleShot(3000, &owner, [&] { fired.push_back(3); });
  int ticks = 0;
  sb::ServiceTimer *tick = sb::TimerService::repeating(1000, &owner, [&] { ++ticks; });
  ASSERT_TRUE(sb::test::pumpUntil([&] { return fired.size() == 2; }));
  EXPECT_EQ(fired, (std::vector<int>{3, 10}));
  EXPECT_LT(clock.elapsed(), 5000) << "a 10 s period ran at full length";
  ASSERT_TRUE(sb::test::pumpUntil([&] { return ticks >= 3; }));
  // period() gives the unscaled value the caller asked for, although the timer runs at about 1 ms
  // here.
  EXPECT_EQ(tick->period(), 1000);
  tick->stop();
  const int stopped = ticks;
  // 30 ms would hold many scaled periods, so a timer that was still running would show up in the
  // count.
  sb::test::pumpEvents(30);
  EXPECT_EQ(ticks, stopped);

  // A timer whose owner is gone never calls.
  bool late = false;
  {
    QObject shortLived;
    // No events are pumped inside this block, so the owner is destroyed before the callback has a
    // chance to run.
    sb::TimerService::singleShot(5, &shortLived, [&] { late = true; });
  }
  sb::test::pumpEvents(40);
  EXPECT_FALSE(late);
}

TEST(TimerService, AWorkersSingleShotAndRunOnMainLandOnTheMainThread) {
  ScaledTime fast(0.001);
  sb::MainThread::attach();
  QObject owner;
  const std::thread::id main = std::this_thread::get_id();
  // The flags are atomic so that a callback landing on the wrong thread gives a failed check
  // instead of a data race.
  std::atomic<bool> timerOnMain{false};
  std::atomic<bool> postedOnMain{false};
  std::atomic<int> done{0};
  std::thread worker([&] {
    sb::TimerService::singleShot(2000, &owner, [&] {
      // The flag is stored before done is raised, so once done reads 2 both flags hold their final
      // values.
      timerOnMain = std::this_thread::get_id() == main;
      ++done;
    });
    sb::runOnMain([&] {
      postedOnMain = std::this_thread::get_id() == main;
      ++done;
    });
  });
  // Both callbacks are bound for this thread, so it has to keep turning its event loop for them to
  // arrive.
  ASSERT_TRUE(sb::test::pumpUntil([&] { return done.load() == 2; }));
  worker.join();
  EXPECT_TRUE(timerOnMain);
  EXPECT_TRUE(postedOnMain);
  int waited = 0;
  // With true the caller waits for the call to finish. On the main thread a queued call could not
  // run while that same thread waits, so it has to be made directly; no events are pumped before
  // the check.
  sb::runOnMain([&] { waited = 1; }, true);
  EXPECT_EQ(waited, 1) << "a waiting call on the main thread runs at once";
}

TEST(DeviceProfile, KindsSizesAndRotation) {
  struct Row {
    const char *name;
    sb::DeviceProfile::Kind kind;
    QSize portrait;
  };
  const Row rows[] = {
      {"phone", sb::DeviceProfile::Kind::Phone, {320, 480}},
      {"phone568", sb::DeviceProfile::Kind::PhoneTall, {320, 568}},
      {"TABLET", sb::DeviceProfile::Kind::Tablet, {768, 1024}},
      {"watch", sb::DeviceProfile::Kind::Tablet, {768, 1024}},  // unknown: the desktop's tablet
      {"", sb::DeviceProfile::Kind::Tablet, {768, 1024}},
  };
  sb::DeviceProfile *profile = sb::DeviceProfile::instance();
  // The profile outlives this test, so the kind found here is restored on the last line.
  const sb::DeviceProfile::Kind before = profile->kind();
  int changes = 0;
  QObject::connect(profile, &sb::DeviceProfile::changed, [&] { ++changes; });
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const sb::DeviceProfile::Kind kind = sb::DeviceProfile::kindFromName(QLatin1String(row.name));
    EXPECT_EQ(kind, row.kind);
    profile->setKind(kind);
    // The previous row ended with rotate() in landscape, so each row has to start by turning back
    // to portrait.
    profile->setLandscape(false);
    EXPECT_EQ(profile->size(), row.portrait);
    EXPECT_FALSE(profile->isLandscape());
    EXPECT_EQ(profile->orientationCode(), 1);
    profile->rotate();
    // Landscape is the same size with its sides swapped, for example 320x480 becomes 480x320. The
    // orientation code goes from 1 to 4 with it.
    EXPECT_EQ(profile->size(), row.portrait.transposed());
    EXPECT_TRUE(profile->isLandscape());
    EXPECT_EQ(profile->orientationCode(), 4);
    EXPECT_EQ(profile->isTablet(), row.kind == sb::DeviceProfile::Kind::Tablet);
  }
  EXPECT_GT(changes, 0);
  // The loop ended in landscape, so this call is a real change. The counter is cleared after it,
  // so that the repeated call is judged alone.
  profile->setLandscape(false);
  changes = 0;
  profile->setLandscape(false);
  EXPECT_EQ(changes, 0) << "no change, no signal";
  profile->setKind(before);
}

TEST(Localisation, TextsComeFromTheTableAndMissingKeysShowAsThemselves) {
  QTemporaryDir dir;
  // Returns the full path. The local QFile closes and flushes as the lambda returns, so load()
  // finds the complete content.
  auto write = [&](const char *name, const QByteArray &content) {
    QFile file(dir.filePath(QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName();
  };
  sb::Localisation table;
  EXPECT_EQ(table.text(QStringLiteral("Warning Message")), QStringLiteral("Warning Message"));
  ASSERT_TRUE(table.load(write("good.json", R"({"OK": "Ja", "Warning Message": "Warnung"})")));
  EXPECT_EQ(table.text(QStringLiteral("OK")), QStringLiteral("Ja"));
  EXPECT_EQ(table.text(QStringLiteral("Cancel")), QStringLiteral("Cancel"));

  // A broken table keeps the one loaded before.
  struct Bad {
    const char *name;
    QByteArray content;
  };
  // One row for each way to fail: JSON cut off in the middle, a root that is not an object, a
  // value that is not a string, and a file with no content.
  const Bad bad[] = {{"truncated.json", R"({"OK": "Ne)"},
                     {"array.json", R"(["OK"])"},
                     {"number.json", R"({"OK": 5})"},
                     {"empty.json", ""}};
  for (const Bad &b : bad) {
    QString why;
    // A failed load has to give a reason and leave the old entries alone: "OK" still reads "Ja",
    // not the "Ne" of the truncated file.
    EXPECT_FALSE(table.load(write(b.name, b.content), &why)) << b.name;
    EXPECT_FALSE(why.isEmpty()) << b.name;
    EXPECT_EQ(table.text(QStringLiteral("OK")), QStringLiteral("Ja")) << b.name;
  }
  EXPECT_FALSE(table.load(dir.filePath(QStringLiteral("missing.json"))));
  // Still the two entries of good.json after five failed loads.
  EXPECT_EQ(table.size(), 2);
}

}  // namespace
