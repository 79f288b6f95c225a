// Push registration on a recorder and the push relay's blacklist update over
// TLS, against the loopback fake recorder and a TLS front with a test
// certificate.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Platform/LinuxPlatform.h"
#include "RecorderControlSession.h"
#include "peers/ScriptedPeer.h"
#include "peers/TlsFrontPeer.h"
#include "sysutils/EngineLog.h"

namespace bridge_tests {
namespace {

using namespace std::chrono_literals;

// The & and = in it would split a query that carried the token raw: token=c0ffee 42 would end at
// the & and x=1 would be read as a second parameter.
constexpr char kToken[] = "c0ffee 42&x=1";  // escaped, it must stay one field
constexpr char kEscapedToken[] = "c0ffee%2042%26x%3D1";

// The relay on the loopback: TLS in front of a plain peer answering `body`.
struct Relay {
  // front takes back's port, so back has to exist first. Members are built in the order they are
  // declared, whatever the initializer list says, so back must stay declared above front.
  explicit Relay(const std::string &body) : front(back.port(), {"127.0.0.1"}) {
    // The reply waits for the blank line that ends a request's head, so the whole request line has
    // been received before the client gets its answer.
    back.setDefaultScript(Peers::Script()
                              .awaitReceived("\r\n\r\n")
                              .send(Peers::Wire::httpReply(200, "OK", {{"Content-Type", "text/plain"}}, body))
                              .close());
    // A fatal gtest assertion cannot be used in a constructor, so the outcome is kept in started
    // and each user asserts it. With an invalid folder the && skips front.start and started stays
    // false.
    started = dir.isValid() && front.start(dir.path().toStdString());
  }
  QString host() const { return QStringLiteral("127.0.0.1:%1").arg(front.port()); }
  // The request line of connection `index`.
  std::string requestLine(int index) const {
    // If no line end has arrived, find gives npos and substr returns everything received so far.
    const std::string bytes = back.received(index);
    return bytes.substr(0, bytes.find("\r\n"));
  }
  QTemporaryDir dir;
  Peers::ScriptedPeer back;
  Peers::TlsFrontPeer front;
  bool started = false;
};

// The application shell's push token, and how often it asked for pushes.
struct PushApplication : sb::ApplicationDelegate {
  QString strToken() override { return token; }
  void registerPushNotification() override { registrations++; }
  QString token = QString::fromLatin1(kToken);
  std::atomic<int> registrations{0};
};

// Every engine line written while a test runs.
std::mutex gLogMutex;
std::string gLog;
// Appends each piece as it comes, without a separator and whatever its stream. The lock is there
// because engine lines may be written by other threads while a test reads the text.
int captureLog(SysUtils::EngineStream, const char *text) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLog += text;
  return 0;
}
// The sink and gLog are global, so only one capture may live at a time: a second one would empty
// the first one's text, and its destructor would remove the sink for both.
struct LogCapture {
  LogCapture() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLog.clear();
    SysUtils::setEngineLogSink(&captureLog);
  }
  ~LogCapture() { SysUtils::setEngineLogSink(nullptr); }
  std::string text() const {
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gLog;
  }
};

// Adds the push side to the recorder session: the base class supplies the fake recorder and
// helper, this one the relay, the platform identity and the push token. Tests count what reached
// each of the two servers.
class Push : public RecorderControlSession {
 protected:
  void SetUp() override {
    ASSERT_TRUE(relay.started);
    // Keep the order: services is filled before the base SetUp runs, and helper is touched only
    // after it. The relay is already listening by then, since it started when the fixture was
    // constructed.
    services = relayServices();
    RecorderControlSession::SetUp();
    helper->serverInfo->serverID = QStringLiteral("KV-0042");
  }

  // The result points at the fixture's own platform and application, so no helper made from it may
  // outlive the fixture. Naming the front's certificate file as the CA bundle is what lets the TLS
  // handshake with the relay succeed.
  sb::BridgeServices relayServices() {
    sb::BridgeServices s;
    s.platform = &platform;
    s.application = &application;
    s.pushRelayHost = relay.host();
    s.relayHttp.caBundleFile = QString::fromStdString(relay.front.certificateFile());
    return s;
  }

  // Declared before platform, whose initializer reads this folder's path.
  QTemporaryDir identityDir;
  sb::LinuxPlatform platform{identityDir.path() + QStringLiteral("/identity")};
  PushApplication application;
  Relay relay{"UPDATE SUCCESS"};
};

// One call has two effects, checked in turn: a REGPN to the recorder, then a GET to the relay with
// update=remove. The token travels raw in the recorder's body but escaped in the relay's query.
TEST_F(Push, RegisteringTellsTheRecorderAndTakesTheServerOffTheRelaysList) {
  LogCapture log;
  ASSERT_TRUE(helper->pnRegisterToServer());
  EXPECT_EQ(application.registrations.load(), 1);
  const auto registered = sent("REGPN");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].value("Device_ID"), platform.deviceIdentifier().toStdString());
  EXPECT_EQ(registered[0].value("Device_Name"), platform.deviceName().toStdString());
  EXPECT_EQ(std::string(registered[0].body.begin(), registered[0].body.end()),
            std::string("platform=iOS&iosdev=iphone&token=") + kToken);

  // The test does not assume that the relay has been reached when pnRegisterToServer returns, so
  // it waits for the connection before reading its request.
  ASSERT_TRUE(relay.back.waitForConnections(1, 10s));
  // The devicename parameter carries the device identifier, not the device name that REGPN sends
  // as Device_Name.
  EXPECT_EQ(relay.requestLine(0),
            "GET /update_push_blacklist.php?ver=1.0&update=remove&token=" + std::string(kEscapedToken) +
                "&serverid=KV-0042&devicename=" + platform.deviceIdentifier().toStdString() +
                "&username=admin&type=iOS HTTP/1.1");
  const std::string lines = log.text();
  EXPECT_NE(lines.find("reply string is :UPDATE SUCCESS"), std::string::npos) << lines;
  // The relay's answer may be logged, but not the request. Searching for "c0ffee" finds the raw
  // and the escaped token alike, as both begin with it.
  for (const char *secret : {"c0ffee", "update_push_blacklist", "token="})
    EXPECT_EQ(lines.find(secret), std::string::npos) << secret;

  // Unregistering on a logged-in recorder leaves the relay alone.
  ASSERT_TRUE(helper->pnUnregisterToServer());
  const auto unregistered = sent("UNREGPN");
  ASSERT_EQ(unregistered.size(), 1u);
  EXPECT_EQ(unregistered[0].value("Device_ID"), platform.deviceIdentifier().toStdString());
  EXPECT_EQ(relay.back.connections(), 1);
}

TEST_F(Push, ARefusedRegistrationAsksNoRelay) {
  // Returning false leaves a command to the fake's own answer, so only the two push commands are
  // refused. The reply repeats the request's CSeq, and the connection stays open for the second
  // command.
  fake.setHandler([](const Peers::RecorderRequest &request, Peers::RecorderReply *reply) {
    if (request.command != "REGPN" && request.command != "UNREGPN") return false;
    reply->head = "ROSP/2.0 403 Forbidden\r\nCSeq: " + std::to_string(request.cseq) + "\r\n\r\n";
    reply->close = false;
    return true;
  });
  EXPECT_FALSE(helper->pnRegisterToServer());
  EXPECT_FALSE(helper->pnUnregisterToServer());
  EXPECT_EQ(relay.back.connections(), 0);
  EXPECT_EQ(relay.front.handshakes(), 0);
}

// Only the exact text counts as success.
TEST(PushRelay, SucceedsOnlyOnTheExactReply) {
  AgentTestApp();
  struct Row {
    const char *body;
    bool expected;
  };
  // The near misses differ by one underscore, by case or by a single blank or newline, so a
  // comparison that trimmed or ignored case would fail here.
  const Row rows[] = {
      {"UPDATE SUCCESS", true},    {"UPDATE_SUCCESS", false},  {"update success", false},
      {"UPDATE SUCCESS\n", false}, {" UPDATE SUCCESS", false}, {"", false},
  };
  QTemporaryDir identityDir;
  sb::LinuxPlatform platform(identityDir.path() + QStringLiteral("/identity"));
  PushApplication application;
  auto site = std::make_shared<sb::ServerInfo>();
  site->serverID = QStringLiteral("KV-7");
  // With this connection type the relay must be given userName_P2P. The two names differ so that
  // the check can tell them apart: "by id" arrives as by%20id.
  site->connectionType = 1;
  site->userName = QStringLiteral("direct");
  site->userName_P2P = QStringLiteral("by id");
  for (const Row &row : rows) {
    SCOPED_TRACE(row.body);
    // A new relay for each row makes connection 0 that row's own request.
    Relay relay(row.body);
    ASSERT_TRUE(relay.started);
    sb::BridgeServices services;
    services.platform = &platform;
    services.application = &application;
    services.pushRelayHost = relay.host();
    services.relayHttp.caBundleFile = QString::fromStdString(relay.front.certificateFile());
    sb::ControlHelper helper(services);
    EXPECT_EQ(helper.pnAddToEzorvoBlackList(site, true), row.expected);
    // One request even when the answer is not accepted: a failure is not retried.
    ASSERT_EQ(relay.back.connections(), 1);
    EXPECT_NE(relay.requestLine(0).find("&update=add&"), std::string::npos);
    EXPECT_NE(relay.requestLine(0).find("&serverid=KV-7&"), std::string::npos);
    EXPECT_NE(relay.requestLine(0).find("&username=by%20id&"), std::string::npos) << "the name of the id login";
  }
}

TEST(PushRelay, SendsNothingWithoutTokenHostOrTrust) {
  AgentTestApp();
  QTemporaryDir identityDir;
  sb::LinuxPlatform platform(identityDir.path() + QStringLiteral("/identity"));
  Relay relay("UPDATE SUCCESS");
  ASSERT_TRUE(relay.started);
  // A second relay with a certificate of its own. It is never contacted; its certificate file
  // serves as a CA bundle that does not vouch for the first relay.
  Relay stranger("UPDATE SUCCESS");
  ASSERT_TRUE(stranger.started);
  auto site = std::make_shared<sb::ServerInfo>();
  site->serverID = QStringLiteral("KV-7");

  struct Row {
    const char *name;
    const char *token;
    bool withHost;
    bool trusted;
    int handshakes;  // completed at the relay
  };
  const Row rows[] = {
      {"no token", "", true, true, 0},
      {"no relay host", kToken, false, true, 0},
      {"a certificate nobody vouches for", kToken, true, false, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    PushApplication application;
    application.token = QString::fromLatin1(row.token);
    sb::BridgeServices services;
    services.platform = &platform;
    services.application = &application;
    if (row.withHost) services.pushRelayHost = relay.host();
    services.relayHttp.caBundleFile = QString::fromStdString((row.trusted ? relay : stranger).front.certificateFile());
    sb::ControlHelper helper(services);
    LogCapture log;
    EXPECT_FALSE(helper.pnAddToEzorvoBlackList(site, false));
    // The relay is shared by the rows, so its counts add up over the loop; the checks work because
    // each row expects zero.
    EXPECT_EQ(relay.front.handshakes(), row.handshakes);
    EXPECT_EQ(relay.back.connections(), 0);
    EXPECT_EQ(log.text().find("c0ffee"), std::string::npos);
  }
  // The front counts the broken-off handshake on its own thread.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (relay.front.failedHandshakes() < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  // Zero completed handshakes would also be seen if the helper had never connected. The failed one
  // shows that the last row did reach the relay and broke off there.
  EXPECT_GE(relay.front.failedHandshakes(), 1) << "the untrusted certificate was refused";
}

// A deleted site unregisters with a login of its own; when the recorder
// cannot be told, the relay is asked to hold its pushes back.
TEST_F(Push, UnregisteringADeletedSite) {
  struct Row {
    const char *name;
    int64_t pushEnabled;
    const char *serverId;
    bool reachable;
    const char *recorderStatus;  // UNREGPN reply status; nullptr: the fake's own
    int unregistrations;
    int relayRequests;
  };
  // A refusal still counts as having told the recorder: with 403 there is one UNREGPN and no relay
  // request. Only the unreachable recorder turns to the relay.
  const Row rows[] = {
      {"pushes off", 0, "KV-0042", true, nullptr, 0, 0},
      {"no server id", 1, "", true, nullptr, 0, 0},
      {"recorder agrees", 1, "KV-0042", true, nullptr, 1, 0},
      {"recorder refuses", 1, "KV-0042", true, "403 Forbidden", 1, 0},
      {"recorder unreachable", 1, "KV-0042", false, nullptr, 0, 1},
  };
  // The fixture's own session stays apart: the deleted site's session is new.
  rosdk::RoSDKHandle *own = helper->m_hRoSDK;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string status = row.recorderStatus ? row.recorderStatus : "";
    // status is captured by value because the handler stays installed in fake after this pass of
    // the loop has ended.
    fake.setHandler([status](const Peers::RecorderRequest &request, Peers::RecorderReply *reply) {
      if (request.command != "UNREGPN" || status.empty()) return false;
      reply->head = "ROSP/2.0 " + status + "\r\nCSeq: " + std::to_string(request.cseq) + "\r\n\r\n";
      reply->close = false;
      return true;
    });
    // A copy, so that the row's changes do not reach the record of the fixture's own session.
    auto site = std::make_shared<sb::ServerInfo>(*helper->serverInfo);
    site->serverPushNotificationEnable = row.pushEnabled;
    site->serverID = QString::fromLatin1(row.serverId);
    if (!row.reachable) site->serverPort = QString::number(Peers::ScriptedPeer::refusedPort());
    // The fake recorder and the relay keep counting over all rows, so each row notes where it
    // starts and checks only what came after.
    const size_t before = fake.requests().size();
    const int relayBefore = relay.back.connections();
    sb::ControlHelper deleted(relayServices());
    // True in every row, even when the recorder refuses or cannot be reached, so the result does
    // not say whether the recorder was told.
    EXPECT_TRUE(deleted.pnUnregisterToServerWithoutLogin(site));
    EXPECT_EQ(deleted.m_hRoSDK, nullptr) << "logged out again";
    EXPECT_EQ(static_cast<int>(sent("UNREGPN", before).size()), row.unregistrations);
    if (row.unregistrations == 0) {
      EXPECT_TRUE(sent("USERLOGIN", before).empty());
    }
    ASSERT_TRUE(relay.back.waitForConnections(relayBefore + row.relayRequests, 10s));
    EXPECT_EQ(relay.back.connections(), relayBefore + row.relayRequests);
    if (row.relayRequests) {
      EXPECT_NE(relay.requestLine(relayBefore).find("&update=add&"), std::string::npos);
    }
  }
  EXPECT_EQ(helper->m_hRoSDK, own);
}

TEST_F(Push, ServerIdentificationOnlyFromRecorders) {
  EXPECT_EQ(helper->getServerID(), QStringLiteral("KV-0042"));
  for (int32_t type : {3, 5}) {
    // serverInfo still holds KV-0042, so the empty answer comes from the server type and not from
    // a lacking identifier. The request count shows that the recorder was not asked either.
    helper->serverInfo->serverType = type;
    const size_t before = fake.requests().size();
    EXPECT_EQ(helper->getServerID(), QString());
    EXPECT_EQ(fake.requests().size(), before);
  }
}

}  // namespace
}  // namespace bridge_tests
