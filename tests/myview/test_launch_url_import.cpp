// A launch URL handed to the started client: the wrong-code notice, a site
// without a password handed to the site list at once, one with a password
// only once the user agrees; neither the URL nor the password in any log.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Platform/SingleInstance.h"
#include "Classes/Rules/LaunchUrlText.h"
#include "Classes/UIKit/AlertController.h"
#include "sysutils/EngineLog.h"
#include "tests/bridge/support/FakeServerManager.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

// Everything the client logs meanwhile, through the engine's sink and Qt's
// message handler.
class LogCapture {
 public:
  LogCapture() {
    std::lock_guard<std::mutex> lock(mutex());
    lines().clear();
    previousSink_ = SysUtils::engineLogSink();
    SysUtils::setEngineLogSink([](SysUtils::EngineStream, const char *text) {
      std::lock_guard<std::mutex> lock(mutex());
      lines() += QString::fromUtf8(text);
      return 0;
    });
    previousHandler_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
      std::lock_guard<std::mutex> lock(mutex());
      lines() += text;
    });
  }
  ~LogCapture() {
    SysUtils::setEngineLogSink(previousSink_);
    qInstallMessageHandler(previousHandler_);
  }
  static QString all() {
    std::lock_guard<std::mutex> lock(mutex());
    return lines();
  }

 private:
  static std::mutex &mutex() {
    static std::mutex m;
    return m;
  }
  static QString &lines() {
    static QString text;
    return text;
  }
  SysUtils::EngineLogSink previousSink_;
  QtMessageHandler previousHandler_;
};

QString urlOf(const char *text) { return "sentrova://import?" + QString::fromLatin1(QByteArray(text).toBase64()); }

struct Client {
  QTemporaryDir dir;
  std::vector<std::shared_ptr<sb::ServerInfo>> handed;
  std::unique_ptr<sb::LiveViewAppDelegate> app;

  explicit Client(const QString &launchUrl = QString()) {
    sb::LiveViewAppDelegate::Options options;
    options.dataFolder = dir.filePath(QStringLiteral("data"));
    options.makeSession = [] { return std::make_shared<sbtest::FakeServerManager>(std::vector<int32_t>{1}); };
    options.launchUrl = launchUrl;
    options.openServerView = [this](const std::shared_ptr<sb::ServerInfo> &site) { handed.push_back(site); };
    app = std::make_unique<sb::LiveViewAppDelegate>(options);
    EXPECT_TRUE(app->didFinishLaunching());
    sb::test::pumpEvents();
  }
  ~Client() {
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    sb::test::pumpEvents();
  }
};

QString openMessage() {
  const auto alerts = sb::AlertController::openAlerts();
  return alerts.isEmpty() ? QString() : alerts.last()->message();
}

bool press(const QString &title) {
  const auto alerts = sb::AlertController::openAlerts();
  if (alerts.isEmpty()) return false;
  for (int i = 0; i < alerts.last()->actionCount(); ++i)
    if (alerts.last()->actionTitle(i) == title) return alerts.last()->dismissWithIndex(i);
  return false;
}

const QString kWrongCode = QStringLiteral("Wrong code type, please check you scan the vesk QR code.");

TEST(LaunchUrlImport, OutcomeTable) {
  struct Row {
    const char *name;
    QString url;
    bool handed;
    const char *user, *password;
  };
  const Row rows[] = {
      {"not Base64", QStringLiteral("sentrova://import?%%%"), false, "", ""},
      {"no query", QStringLiteral("sentrova://import"), false, "", ""},
      {"no sid", urlOf("version=1&username=u&pwd=p"), false, "", ""},
      {"only sid and version", urlOf("sid=S1&version=1"), true, "", ""},
      {"user without password", urlOf("version=1&sid=S1&username=viewer"), true, "viewer", ""},
      // The site list asks before it stores a site (its own tests).
      {"password", urlOf("version=1&sid=S1&username=admin&pwd=Xy!9pass"), true, "admin", "Xy!9pass"},
  };
  Client client;
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    client.handed.clear();
    LogCapture logs;
    client.app->handleReceiveURL(r.url);
    if (!r.handed) {
      EXPECT_EQ(openMessage(), kWrongCode);
      ASSERT_TRUE(press("OK"));
    }
    EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());
    ASSERT_EQ(client.handed.size(), r.handed ? 1u : 0u);
    if (r.handed) {
      const sb::ServerInfo &site = *client.handed[0];
      EXPECT_EQ(site.connectionType, 1);
      EXPECT_EQ(site.serverID_P2P, "S1");
      EXPECT_EQ(site.serverName_P2P, "S1");
      EXPECT_EQ(site.userName_P2P, r.user);
      EXPECT_EQ(site.userPassword_P2P, r.password);
      EXPECT_TRUE(site.serverIP.isEmpty());
    }
    const QString logged = LogCapture::all();
    EXPECT_TRUE(logged.contains("handleReceiveURL"));
    EXPECT_FALSE(logged.contains("Xy!9pass"));
    const QString query = sb::LaunchUrlText::queryOf(r.url);
    if (!query.isEmpty()) {
      EXPECT_FALSE(logged.contains(query)) << "the code itself is never logged";
    }
  }
}

// The URL the client was started with is imported once it is up.
TEST(LaunchUrlImport, UrlGivenAtStart) {
  Client client(urlOf("version=2&sid=Gate&username=admin&pwd=pw1"));
  ASSERT_EQ(client.handed.size(), 1u);
  EXPECT_EQ(client.handed[0]->serverID_P2P, "Gate");
  EXPECT_EQ(client.handed[0]->userPassword_P2P, "pw1");
}

// One client per data folder: a second start on the running client's folder
// does not take it, hands its launch URL over, and the running client's site
// list gets the site; another folder has a client of its own, and once the
// running client ends its folder is free again.
TEST(LaunchUrlImport, ASecondStartHandsItsUrlToTheRunningClient) {
  Client client;
  const QString folder = client.dir.filePath(QStringLiteral("data"));
  auto running = std::make_unique<sb::SingleInstance>(folder);
  ASSERT_TRUE(running->acquire());
  running->received = [&](const QByteArray &message) { client.app->handOver(message); };

  sb::SingleInstance second(folder);
  EXPECT_FALSE(second.acquire());
  std::atomic<bool> delivered{false};
  std::atomic<bool> sent{false};
  std::thread start([&] {
    delivered = second.sendToRunning(sb::LiveViewAppDelegate::handOverMessage(urlOf("version=1&sid=S7"), {}));
    sent = true;
  });
  const bool handed = sb::test::pumpUntil([&] { return !client.handed.empty(); }, 20000);
  // The answer travels through the running client's event loop.
  sb::test::pumpUntil([&] { return sent.load(); }, 20000);
  start.join();
  EXPECT_TRUE(delivered);
  ASSERT_TRUE(handed);
  EXPECT_EQ(client.handed[0]->serverID_P2P, "S7");
  // Not a message of a later start: nothing happens.
  client.app->handOver("<not a message>");
  EXPECT_EQ(client.handed.size(), 1u);
  // Nothing over the limit is sent.
  EXPECT_FALSE(second.sendToRunning(QByteArray(sb::SingleInstance::kMaxMessageBytes + 1, 'x'), 1000));

  QTemporaryDir other;
  sb::SingleInstance elsewhere(other.path());
  EXPECT_TRUE(elsewhere.acquire());

  running.reset();
  EXPECT_TRUE(second.acquire());
}

// A client that is ending answers a later start no more (its event loop has
// stopped) but lets go of the folder before its last, bounded, waits: the
// later start then takes the folder instead of giving up.
TEST(LaunchUrlImport, ALaterStartTakesTheFolderOnceAnEndingClientLetsGo) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("data"));
  sb::SingleInstance ending(folder);
  ASSERT_TRUE(ending.acquire());
  std::atomic<bool> asked{false};
  bool handed = true, took = false;
  // On a thread with Qt's event machinery, which the later start's socket
  // and server need; this thread's loop is not run: the ending client.
  QThread *later = QThread::create([&] {
    sb::SingleInstance start(folder);
    handed = start.sendToRunning(sb::LiveViewAppDelegate::handOverMessage(urlOf("version=1&sid=S8"), {}), 500);
    asked = true;
    took = start.acquire(20000);
  });
  later->start();
  // Waited for without running this thread's loop.
  for (int i = 0; i < 3000 && !asked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(asked.load());
  ending.release();
  ASSERT_TRUE(later->wait(30000));
  delete later;
  EXPECT_FALSE(handed) << "an ending client took a message";
  EXPECT_TRUE(took) << "the later start gave up on the folder";
}

}  // namespace
