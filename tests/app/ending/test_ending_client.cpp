// Two runs of the program itself on one data folder, against the real
// keyring daemon (scripts/with-keyring.sh) and a loopback recorder that holds
// its login answers: run A ends while a push unregistration left by an
// earlier run waits for the recorder, and run B starts on the folder while A
// ends, or just before A is told to end. B waits for A's last write (and
// says so, on its output and in a small window), so neither run writes over
// the other's lists or keyring entries: the device identifier A made for the
// unregistration stays, the site A unregistered leaves the queue once, and
// every stored site keeps its password.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "Classes/App/AppPaths.h"
#include "Classes/Platform/DesktopKeyring.h"
#include "Classes/Platform/SecretStore.h"
#include "Classes/Store/SiteStore.h"
#include "peers/ClientSiteStore.h"
#include "peers/FakeRecorder.h"
#include "tests/app/e2e/RequestStall.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

const int kWaitMs = 60000;
// What the later start says while it waits.
const char kWaitingLine[] = "Waiting for the previous run of Sentrova to finish saving its data";
const char kWaitingWindow[] = "Sentrova: waiting for the previous run";

std::shared_ptr<sb::DesktopKeyring> runningKeyring() {
  if (!sb::test::pumpUntil([] { return sb::DesktopKeyring::serviceRunning(); }, 30000)) return nullptr;
  return sb::DesktopKeyring::ifRunning();
}

// One run of the program, its output kept.
class ClientRun {
 public:
  explicit ClientRun(const QString &data) {
    process_.setProgram(QStringLiteral(SENTROVA_CLIENT_PROGRAM));
    process_.setArguments({QStringLiteral("--data"), data});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // As for the program's walk: the window draws through Mesa's drivers,
    // whose modules leave allocations at exit that the leak checker cannot
    // place in any module, so no suppression can name them. Every other
    // check of the sanitizer tree stays on.
    // (A program built without the sanitizer reads neither.)
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer.isEmpty()
                                                           ? QStringLiteral("detect_leaks=0")
                                                           : sanitizer + QStringLiteral(":detect_leaks=0"));
    environment.insert(QStringLiteral("GALLIUM_DRIVER"), QStringLiteral("softpipe"));
    process_.setProcessEnvironment(environment);
    process_.start();
  }
  ~ClientRun() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(10000);
  }
  ClientRun(const ClientRun &) = delete;
  ClientRun &operator=(const ClientRun &) = delete;

  QString out() {
    out_ += QString::fromUtf8(process_.readAllStandardOutput());
    return out_;
  }
  QString err() {
    err_ += QString::fromUtf8(process_.readAllStandardError());
    return err_;
  }
  bool running() const { return process_.state() != QProcess::NotRunning; }
  // Until the output holds `text` or the run has ended; whether it holds it.
  bool waitForOutput(const QString &text, int ms = kWaitMs) {
    sb::test::pumpUntil([&] { return out().contains(text) || !running(); }, ms);
    return out().contains(text);
  }
  void terminate() { process_.terminate(); }
  // Whether the run ended with status 0 and no sanitizer report.
  ::testing::AssertionResult endsCleanly(int ms = kWaitMs) {
    if (!sb::test::pumpUntil([&] { return !running(); }, ms)) return ::testing::AssertionFailure() << "still running";
    const QString errors = err();
    if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0)
      return ::testing::AssertionFailure() << "status " << process_.exitCode() << ", output:\n"
                                           << out().toStdString() << errors.toStdString();
    if (errors.contains(QLatin1String("Sanitizer")) || errors.contains(QLatin1String("runtime error")))
      return ::testing::AssertionFailure() << "a sanitizer report:\n" << errors.toStdString();
    return ::testing::AssertionSuccess();
  }

 private:
  QProcess process_;
  QString out_, err_;
};

// Whether a top-level window of this name is on the display.
bool windowShown(const QString &name) {
  QProcess tree;
  tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
  if (!tree.waitForFinished(10000)) return false;
  return QString::fromUtf8(tree.readAllStandardOutput()).contains(QLatin1Char('"') + name + QLatin1Char('"'));
}

QByteArray fileBytes(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Order {
  const char *name;
  // B starts before A is told to end (it finds A still answering, or
  // ending), else once A has begun its end.
  bool laterStartFirst;
};

TEST(EndingClient, ALaterStartWaitsForTheEndingRunsWritesAndNoEntryOfEitherRunIsLost) {
  const auto keyring = runningKeyring();
  ASSERT_NE(keyring, nullptr);
  const Order orders[] = {{"A ends, then B starts", false}, {"B starts, then A ends", true}};
  for (const Order &order : orders) {
    SCOPED_TRACE(order.name);
    Peers::FakeRecorder recorder;
    sb::test::RequestStall stall(recorder, kWaitMs);
    ASSERT_TRUE(recorder.start());
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("data"));
    const QString secretsFile = sb::AppPaths::secretsFile(data);
    const QString documents = sb::AppPaths::documentsFolder(data);

    // An earlier run left a site, and a site whose recorder still holds this
    // device's push registration (its unregistration failed then).
    {
      Peers::ClientSiteStore stored(data, keyring);
      ASSERT_TRUE(stored.secrets.waitForRead(30000));
      auto depot = sb::test::siteOf(recorder, 1, QStringLiteral("depot-pw"));
      depot->serverName = QStringLiteral("Depot");
      depot->serverIP = QStringLiteral("10.0.0.1");
      stored.store.displayedObjects() = {depot};
      ASSERT_TRUE(stored.store.save());
      auto queued = sb::test::siteOf(recorder, 1, QStringLiteral("secret"));
      queued->serverName = QStringLiteral("Old");
      queued->serverPushNotificationEnable = 1;
      queued->serverID = QStringLiteral("KV-0042");
      // No unregistration is made here: the site stays queued.
      stored.store.unregistrations().unRegPushServer(queued);
      ASSERT_EQ(stored.store.unregistrations().unregServerArray().size(), 1u);
    }
    const auto entries = [&] {
      sb::SecretStore secrets(secretsFile, keyring);
      secrets.waitForRead(30000);
      return secrets.values(QString());
    };
    const auto holds = [](const QMap<QString, QString> &all, const QString &value) {
      for (const QString &held : all) {
        if (held == value) return true;
      }
      return false;
    };
    ASSERT_TRUE(holds(entries(), QStringLiteral("depot-pw")));
    ASSERT_TRUE(holds(entries(), QStringLiteral("secret")));

    // A retries the unregistration at its start; the recorder holds the
    // login, so the device identifier it needs comes only after it.
    stall.stall({"USERLOGIN"});
    auto a = std::make_unique<ClientRun>(data);
    ASSERT_TRUE(a->waitForOutput(QStringLiteral("secrets kept in the desktop's keyring")));
    ASSERT_TRUE(sb::test::pumpUntil([&] { return stall.waitingFor("USERLOGIN"); }, kWaitMs))
        << "the queued unregistration never reached the recorder";

    std::unique_ptr<ClientRun> b;
    if (order.laterStartFirst) {
      b = std::make_unique<ClientRun>(data);
      a->terminate();
    } else {
      a->terminate();
      ASSERT_TRUE(a->waitForOutput(QStringLiteral("logging out and quitting")));
      b = std::make_unique<ClientRun>(data);
    }
    // B hands over to A while A still answers, or waits for A's end.
    const QString handedOver = QStringLiteral("handed over to the client running on");
    sb::test::pumpUntil(
        [&] {
          const QString text = b->out();
          return text.contains(QLatin1String(kWaitingLine)) || text.contains(handedOver) ||
                 text.contains(QLatin1String("secrets kept in")) || !b->running();
        },
        kWaitMs);
    const bool handed = b->out().contains(handedOver);
    if (!order.laterStartFirst) {
      EXPECT_FALSE(handed) << "an ending client took a hand-over";
    }
    if (!handed) {
      EXPECT_TRUE(b->out().contains(QLatin1String(kWaitingLine))) << "B did not wait: " << b->out().toStdString();
      EXPECT_TRUE(sb::test::pumpUntil([&] { return windowShown(QLatin1String(kWaitingWindow)); }, kWaitMs))
          << "no window tells the user that B waits";
    }

    // The recorder answers: A unregisters the site and ends.
    stall.release();
    EXPECT_TRUE(a->endsCleanly());
    if (handed) {
      EXPECT_TRUE(b->endsCleanly());
      // A next start finds the folder free.
      b = std::make_unique<ClientRun>(data);
    }
    ASSERT_TRUE(b->waitForOutput(QStringLiteral("secrets kept in the desktop's keyring")))
        << b->out().toStdString() << b->err().toStdString();
    EXPECT_TRUE(sb::test::pumpUntil([&] { return !windowShown(QLatin1String(kWaitingWindow)); }, kWaitMs))
        << "the waiting window stayed";
    b->terminate();
    EXPECT_TRUE(b->endsCleanly());

    // The site left the queue once, with the identifier that stays stored.
    const QMap<QString, QString> after = entries();
    size_t unregistrations = 0;
    for (const auto &request : recorder.requests()) {
      if (request.command != "UNREGPN") continue;
      ++unregistrations;
      EXPECT_EQ(request.value("Device_ID"), after.value(QStringLiteral("id")).toStdString())
          << "a run's device identifier was overwritten";
    }
    EXPECT_EQ(unregistrations, 1u) << "two runs unregistered the queued site";
    EXPECT_TRUE(holds(after, QStringLiteral("depot-pw"))) << "the stored site lost its password";
    EXPECT_FALSE(holds(after, QStringLiteral("secret"))) << "the unregistered site's password stays";
    EXPECT_TRUE(fileBytes(QDir(documents).filePath(sb::SiteStore::kServerList)).contains("Depot"));
    EXPECT_FALSE(fileBytes(QDir(documents).filePath(sb::SiteStore::kUnregServerList)).contains("Old"))
        << "the unregistered site is still queued";
    EXPECT_FALSE(QFileInfo::exists(secretsFile)) << "secrets went to the file";
  }
}

}  // namespace
