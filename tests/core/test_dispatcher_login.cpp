// The login road of a site's dispatcher against the loopback fakes: the
// generation probe, the login through the management service and the event
// session on one port, the post-login steps in order with their retries,
// the logout, and two sites logging in and out at once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/agents/CManagementServerAgent.h"
#include "engine/core/CEventDispatcher.h"
#include "core/EngineLogCapture.h"
#include "core/PostLogInOperations.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "peers/EventPeer.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/SiteFrontPeer.h"
#include "peers/management/FakeManagementServer.h"
#include "peers/management/FakeSiteGenerator.h"
#include "streaming/event/EventRecorder.h"
#include "sysutils/EngineLog.h"
#include "sysutils/ManualClock.h"

using namespace std::chrono_literals;
using CoreTest::LogCapture;

namespace {

constexpr unsigned int kDLSession = 0x5e55;
constexpr uint64_t kDLManagementId = 0x100000001ULL;
constexpr char kDLUser[] = "operator";
constexpr char kDLPassword[] = "s3cret-login";

FakeManagementServer::Site DLSite() {
  FakeManagementServer::Site site;
  site.session = kDLSession;
  site.users.push_back({kDLUser, kDLPassword, 7});
  site.servers = {FakeSite::server(kDLManagementId, "manage", "Management")};
  return site;
}

FakeManagementServer::Failure DLFault(int code) {
  return FakeManagementServer::Failure{FakeManagementServer::Failure::Kind::kFault, code, "refused", {}, 0};
}

// What the dispatcher's login signals say, in order, from whichever thread
// emits them. Declared before the dispatcher, so that it outlives it.
class DLSignals {
 public:
  void Attach(CEventDispatcher &dispatcher) {
    auto add = [this](const std::string &what) {
      {
        std::lock_guard<std::mutex> guard(mutex);
        seen.push_back(what);
      }
      changed.notify_all();
    };
    auto address = [](const std::string &host, int port) { return " " + host + ":" + std::to_string(port); };
    // The four signals that carry only the site's address.
    using AddressSignal = void (IEventDispatcher::*)(std::string, int);
    const std::pair<AddressSignal, const char *> named[] = {{&IEventDispatcher::LoggedIn, "in"},
                                                            {&IEventDispatcher::ReLoggedIn, "relogin"},
                                                            {&IEventDispatcher::BgLoggedIn, "bg"},
                                                            {&IEventDispatcher::LoggedOut, "out"}};
    for (const auto &signal : named) {
      const std::string name = signal.second;
      QObject::connect(
          &dispatcher, signal.first, &dispatcher, [=](std::string host, int port) { add(name + address(host, port)); },
          Qt::DirectConnection);
    }
    QObject::connect(
        &dispatcher, &IEventDispatcher::ErrorOccurred, &dispatcher,
        [=](std::string host, int port, int error) { add("error " + Hex(error) + address(host, port)); },
        Qt::DirectConnection);
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> guard(mutex);
    return seen;
  }
  // Signals that begin with `prefix`.
  int Count(const std::string &prefix) {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int>(
        std::count_if(seen.begin(), seen.end(), [&](const std::string &s) { return s.rfind(prefix, 0) == 0; }));
  }
  bool WaitFor(const std::string &prefix, int n = 1, std::chrono::milliseconds limit = 20s) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [&] {
      return std::count_if(seen.begin(), seen.end(), [&](const std::string &s) { return s.rfind(prefix, 0) == 0; }) >=
             n;
    });
  }
  static std::string Hex(int code) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(code));
    return text;
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
};

bool DLWaitState(IEventDispatcher &dispatcher, int state, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (dispatcher.GetLoginState() != state) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A second-generation site on one loopback port: the management service
// and the event sessions behind the front, as a real server holds them.
struct DLSecondGenSite {
  explicit DLSecondGenSite(FakeManagementServer::Site site = DLSite())
      : management(std::move(site)), front(management.port()) {
    events.setLoginAnswer("<result>true</result><sessionId>" + std::to_string(kDLSession) + "</sessionId>");
    front.route("/api/event", events.port());
    front.route("/api/keepAlive", events.port());
  }
  uint16_t port() const { return front.port(); }
  // The management operations served so far, without the probe's.
  std::vector<std::string> Operations() const {
    std::vector<std::string> ops = management.operations();
    ops.erase(std::remove(ops.begin(), ops.end(), "beginCommit"), ops.end());
    ops.erase(std::remove(ops.begin(), ops.end(), "getServerConnectionStatus"), ops.end());
    return ops;
  }
  int CountOf(const std::string &operation) const {
    const std::vector<std::string> ops = management.operations();
    return static_cast<int>(std::count(ops.begin(), ops.end(), operation));
  }

  Peers::EventPeer events;
  FakeManagementServer management;
  Peers::SiteFrontPeer front;
};

// A dispatcher whose caches live in a folder of the test's own.
struct DLDispatcher {
  DLDispatcher() {
    seen.Attach(dispatcher);
    dispatcher.SetNameTexts(0, folder.path(), QStringLiteral("EMap"));
    dispatcher.SetNameTexts(1, folder.path(), QStringLiteral("Setting"));
  }
  void LogIn(uint16_t port, ServerSiteType type = kSiteTypeSecondGeneration, const char *password = kDLPassword) {
    LoginRoleParam role;
    role.appRoleType = 7;
    dispatcher.Login("127.0.0.1", port, kDLUser, password, role, type);
  }
  // Logs in with retries that wait a second, then twice as long each time.
  void LogInWithBackOff(uint16_t port) {
    dispatcher.SetRetryBackOff(1000000, 8000000);
    LogIn(port);
  }
  // Logs in at the type known and waits until the site is logged in.
  bool LogInAndWait(uint16_t port) {
    LogIn(port);
    return DLWaitState(dispatcher, 2);
  }
  CManagementServerAgent *Agent() {
    return dynamic_cast<CManagementServerAgent *>(
        static_cast<CDeviceManager *>(dispatcher.GetDeviceManager())->GetManagementServerAgent());
  }

  QTemporaryDir folder;
  DLSignals seen;
  CEventDispatcher dispatcher;
};

// A second-generation site behind its front and a dispatcher for it.
class DispatcherLoginSite : public ::testing::Test {
 protected:
  ShortClocks clocks;
  DLSecondGenSite site;
  DLDispatcher d;
};

}  // namespace

// The generation probe by what the server answers: beginCommit with
// session 0 tells a second-generation server by its answer (1004, the
// session being unknown, or success); a refused connection ends the login
// without asking for a first-generation server; any other answer asks for
// one with syncVersion, whose answer decides.
TEST(DispatcherLogin, TheProbeTellsTheGenerationByTheAnswers) {
  ShortClocks clocks;
  struct Case {
    const char *name;
    int beginCommitFault;  // 0: the fake's own answer (1004 for session 0)
    bool accepted;         // beginCommit succeeds
    bool refused;          // nothing listens
    bool firstGenWrongPassword;
    bool wrongPassword;  // the user's, at both servers
    int stateAfter;
    int error;  // 0: none
    bool firstGeneration;
    bool syncVersion;
  } cases[] = {
      {"1004: second generation", 0, false, false, false, false, 1, 0, false, false},
      {"success: second generation", 0, true, false, false, false, 1, 0, false, false},
      {"refused: unreachable", 0, false, true, false, false, 0, kStatusConnectionLost, false, false},
      {"another fault: first generation", 1009, false, false, false, false, 1, 0, true, true},
      {"first generation, wrong password", 1009, false, false, true, false, 0, 401, false, true},
      {"wrong password at both", 0, false, false, false, true, 0, 401, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DLSecondGenSite site;
    FakeFirstGenServer firstGen(kDLUser, c.firstGenWrongPassword ? "another" : kDLPassword);
    // The first-generation server's calls and events reach it through the
    // same front.
    site.front.route("/api/syncVersion", firstGen.port());
    if (c.beginCommitFault) site.management.failNext("beginCommit", DLFault(c.beginCommitFault));
    if (c.accepted) {
      FakeManagementServer::Failure ok;
      ok.kind = FakeManagementServer::Failure::Kind::kRaw;
      const std::string body =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
          "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:rp=\"urn:example:borea-rp\">"
          "<SOAP-ENV:Body><rp:beginCommitResponse><commitId>3</commitId></rp:beginCommitResponse>"
          "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
      ok.raw =
          "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\n\r\n" + body;
      site.management.failNext("beginCommit", ok);
    }
    if (c.refused) site.front.stopListening();

    DLDispatcher d;
    d.LogIn(site.port(), kSiteTypeUnprobed, c.wrongPassword ? "not-the-password" : kDLPassword);
    if (c.error) {
      ASSERT_TRUE(d.seen.WaitFor("error " + DLSignals::Hex(c.error)));
    } else {
      // The login waits for the event session's report from here on.
      ASSERT_TRUE(site.events.waitForConnections(1, 20s));
    }
    EXPECT_EQ(d.dispatcher.GetLoginState() == 0 ? 0 : 1, c.stateAfter == 0 ? 0 : 1);
    ASSERT_NE(d.Agent(), nullptr);
    EXPECT_EQ(d.Agent()->IsSecondGeneration(), !c.firstGeneration);
    const std::vector<std::string> elements = firstGen.elements();
    EXPECT_EQ(std::count(elements.begin(), elements.end(), "syncVersion"), c.syncVersion ? 1 : 0);
    if (c.syncVersion) {
      std::vector<std::string> versions;
      for (const auto &request : firstGen.requests())
        if (FakeFirstGenServer::requestElement(request.body) == "syncVersion")
          versions = FakeFirstGenServer::fieldTexts(request.body, "versionSupported");
      EXPECT_EQ(versions, (std::vector<std::string>{"1.0.0.0", "1.0.0.3", "1.0.0.4", "1.0.0.5"}));
    }
    if (c.refused) {
      EXPECT_TRUE(site.front.paths().empty());
    }
    if (c.error) {
      EXPECT_EQ(d.Agent()->GetLastError(), c.error);
    }
  }
}

// A login through the front: the event session's report starts the
// post-login, whose steps reach the management service in their order; the
// site is then logged in, and LoggedIn follows. The signals carry the
// management agent's address;
// the setting cache lives in this site's and user's folder.
TEST_F(DispatcherLoginSite, ThePostLoginStepsRunInOrderAndLogTheSiteIn) {
  LogCapture log;
  ASSERT_TRUE(d.LogInAndWait(site.port()));
  ASSERT_TRUE(d.seen.WaitFor("in "));
  EXPECT_EQ(d.seen.Seen(), (std::vector<std::string>{"in 127.0.0.1:" + std::to_string(site.port())}));
  EXPECT_EQ(site.Operations(), PostLogInOperations());
  EXPECT_EQ(site.CountOf("beginCommit"), 0);  // the type was known: no probe

  const QString siteFolder = d.folder.path() + "/127.0.0.1_" + QString::number(site.port());
  EXPECT_TRUE(QFileInfo::exists(siteFolder + "/Setting/" + kDLUser + ".ini"));
  EXPECT_TRUE(QFileInfo(siteFolder + "/EMap").isDir());
  EXPECT_EQ(LogCapture::Count(kDLPassword), 0);

  d.dispatcher.Logout(QString(), 0);
  ASSERT_TRUE(d.seen.WaitFor("out 127.0.0.1:" + std::to_string(site.port())));
  EXPECT_EQ(d.dispatcher.GetLoginState(), 0);
}

// A login over the cache an earlier one left finds no setting changed, yet
// it is a new login: LoggedIn follows, for it is what starts the background
// steps, the only ones that fetch the device lists (the cache never gives
// them back). So it goes for the same dispatcher logging in again and for a
// new one over the kept folder, as a new start of the client. Only a
// re-login of the logged-in site (the event session logged in anew) with
// nothing changed goes without LoggedIn: it says ReLoggedIn and runs the
// background steps itself.
TEST_F(DispatcherLoginSite, EveryNewLoginIsAnnouncedAReLoginOnlyWhenTheSettingsChanged) {
  LogCapture log;
  ASSERT_TRUE(d.LogInAndWait(site.port()));
  ASSERT_TRUE(d.seen.WaitFor("in "));
  EXPECT_EQ(LogCapture::Count("setting modified: 1"), 1);
  d.dispatcher.LogoutAll();
  ASSERT_TRUE(d.seen.WaitFor("out "));

  DLDispatcher restarted;
  restarted.dispatcher.SetNameTexts(0, d.folder.path(), QStringLiteral("EMap"));
  restarted.dispatcher.SetNameTexts(1, d.folder.path(), QStringLiteral("Setting"));
  const struct {
    const char *name;
    DLDispatcher *login;
  } logins[] = {{"the same dispatcher", &d}, {"a new dispatcher over the kept folder", &restarted}};
  int roles = 1;
  for (const auto &again : logins) {
    SCOPED_TRACE(again.name);
    const int before = again.login->seen.Count("in ");
    ASSERT_TRUE(again.login->LogInAndWait(site.port()));
    EXPECT_TRUE(again.login->seen.WaitFor("in ", before + 1));
    EXPECT_EQ(site.CountOf("getCurrentRole"), ++roles);
    const int outs = again.login->seen.Count("out ");
    again.login->dispatcher.LogoutAll();
    ASSERT_TRUE(again.login->seen.WaitFor("out ", outs + 1));
  }
  EXPECT_EQ(LogCapture::Count("setting modified: 0"), 2) << "the cache held every data set already";

  ASSERT_TRUE(d.LogInAndWait(site.port()));
  ASSERT_TRUE(d.seen.WaitFor("in ", 3));
  SPostLogInParam again;
  again.result = kStatusLoginSuccess;
  again.sessionId = kDLSession;
  d.dispatcher.PostCommand(CEventDispatcher::kCmdPostLogIn, QVariant::fromValue(again));
  ASSERT_TRUE(d.seen.WaitFor("relogin "));
  EXPECT_EQ(d.dispatcher.GetLoginState(), 2);
  EXPECT_EQ(d.seen.Count("in "), 3);
  EXPECT_EQ(site.CountOf("getCurrentRole"), roles + 2);
  // A re-login goes on with the background steps, whose data sets are new.
  ASSERT_TRUE(d.seen.WaitFor("bg "));
  EXPECT_EQ(site.CountOf("getEMapTreeList"), 1);
}

// A step that fails twice: the first retry goes at once, the next one waits
// the first back-off on the engine clock; the steps before the failed one
// are not asked again, and every failed attempt is reported.
TEST(DispatcherLogin, AFailingStepIsRetriedFromItselfWithBackOff) {
  ShortClocks clocks;
  LogCapture log;
  DLSecondGenSite site;
  site.management.failNext("getServerList", DLFault(1009));
  site.management.failNext("getServerList", DLFault(1009));
  auto clock = std::make_unique<SysUtils::ManualClock>();
  DLDispatcher d;
  d.LogInWithBackOff(site.port());
  ASSERT_TRUE(d.seen.WaitFor("error 0x3f1", 2));
  // The second retry waits for the clock.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(site.CountOf("getServerList"), 2);
  EXPECT_EQ(d.dispatcher.GetLoginState(), 1);
  EXPECT_EQ(LogCapture::Count("Retry DoPostLogIn(). Start from protocol 1. "), 1);
  clock->advance(1000000);
  ASSERT_TRUE(DLWaitState(d.dispatcher, 2));
  EXPECT_EQ(site.CountOf("getServerList"), 3);
  EXPECT_EQ(site.CountOf("getAccessRightBitStreamTable"), 1);
  EXPECT_EQ(site.CountOf("getCurrentRole"), 1);
  EXPECT_EQ(d.seen.Count("error "), 2);
  EXPECT_EQ(d.Agent()->GetLastError(), 1009);
  clock.reset();
}

// A step answering 1004 (the server no longer knows the session) stops the
// post-login: nothing is retried or reported and the site stays logging in.
TEST(DispatcherLogin, SessionIdWrongStopsThePostLoginWithoutRetry) {
  ShortClocks clocks;
  LogCapture log;
  DLSecondGenSite site;
  site.management.failNext("getCurrentRole", DLFault(1004));
  DLDispatcher d;
  d.LogIn(site.port());
  ASSERT_TRUE(LogCapture::WaitFor("Session id wrong in PostLogIn"));
  ASSERT_GT(LogCapture::Count("Session id wrong in PostLogIn. host: 127.0.0.1:" + std::to_string(site.port()) +
                              ", session id: " + std::to_string(kDLSession)),
            0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(d.dispatcher.GetLoginState(), 1);
  EXPECT_EQ(d.seen.Seen(), std::vector<std::string>());
  EXPECT_EQ(site.Operations(), (std::vector<std::string>{"getAccessRightBitStreamTable", "getCurrentRole"}));
  EXPECT_EQ(LogCapture::Count("Retry Protocol"), 0);
}

// A logout while a failed step waits for its retry: the retry runs at once,
// finds its handler stopped and says so; then the site is logged out.
TEST(DispatcherLogin, LogoutDuringARetryEndsLoggedOut) {
  ShortClocks clocks;
  DLSecondGenSite site;
  site.management.failAlways("getMatrixList", DLFault(1009));
  auto clock = std::make_unique<SysUtils::ManualClock>();
  DLDispatcher d;
  d.LogInWithBackOff(site.port());
  ASSERT_TRUE(d.seen.WaitFor("error 0x3f1", 2));
  d.dispatcher.Logout(QString(), 0);
  const std::string address = " 127.0.0.1:" + std::to_string(site.port());
  ASSERT_TRUE(d.seen.WaitFor("out "));
  EXPECT_EQ(d.seen.Seen(), (std::vector<std::string>{"error 0x3f1" + address, "error 0x3f1" + address,
                                                     "error 0x10001009" + address, "out" + address}));
  EXPECT_EQ(d.dispatcher.GetLoginState(), 0);
  EXPECT_EQ(d.Agent()->GetLastError(), kStatusPostLoginStopped);
  // Nothing is left waiting to run again.
  const int asked = site.CountOf("getMatrixList");
  clock->advance(60000000);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(site.CountOf("getMatrixList"), asked);
  clock.reset();
}

// A host that would change what the URL means never reaches a request nor
// a folder name: the login fails at once.
TEST(DispatcherLogin, AHostThatIsNoHostFailsTheLogin) {
  LogCapture log;
  for (const char *host : {"evil.example/path", "user@127.0.0.1", "127.0.0.1 x", "host\r\nX-Injected: 1", "",
                           "http://127.0.0.1/api", "[::1", "https://::1"}) {
    SCOPED_TRACE(host);
    DLDispatcher d;
    LoginRoleParam role;
    d.dispatcher.Login(host, 80, kDLUser, kDLPassword, role, kSiteTypeUnprobed);
    ASSERT_TRUE(d.seen.WaitFor("error " + DLSignals::Hex(kStatusLoginFailed)));
    EXPECT_EQ(d.dispatcher.GetLoginState(), 0);
    EXPECT_EQ(d.Agent()->GetLastError(), kStatusLoginFailed);
    // Nor does it name a cache folder.
    EXPECT_TRUE(QDir(d.folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  }
  EXPECT_EQ(LogCapture::Count("probe of"), 0);
}

// Two sites log in and out at once while other threads read their login
// states: each ends logged out, and the thread checker finds no race.
TEST(DispatcherLogin, TwoSitesLogInAndOutAtOnce) {
  ShortClocks clocks;
  DLSecondGenSite first;
  DLSecondGenSite second;
  DLDispatcher a;
  DLDispatcher b;
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (CEventDispatcher *dispatcher : {&a.dispatcher, &b.dispatcher})
    readers.emplace_back([dispatcher, &done] {
      while (!done.load()) {
        const int state = dispatcher->GetLoginState();
        EXPECT_GE(state, 0);
        EXPECT_LE(state, 3);
        std::this_thread::sleep_for(1ms);
      }
    });
  auto cycle = [](DLDispatcher &d, DLSecondGenSite &site) {
    for (int round = 0; round < 3; ++round) {
      d.LogIn(site.port());
      // Round 1 logs out as soon as the new login has begun, most likely in
      // the middle of its steps.
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (d.dispatcher.GetLoginState() != (round == 1 ? 1 : 2) && d.dispatcher.GetLoginState() != 2 &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
      ASSERT_NE(d.dispatcher.GetLoginState(), 0);
      d.dispatcher.LogoutAll();
      ASSERT_TRUE(d.seen.WaitFor("out ", round + 1));
    }
  };
  std::thread one([&] { cycle(a, first); });
  std::thread two([&] { cycle(b, second); });
  one.join();
  two.join();
  done.store(true);
  for (auto &reader : readers) reader.join();
  EXPECT_EQ(a.dispatcher.GetLoginState(), 0);
  EXPECT_EQ(b.dispatcher.GetLoginState(), 0);
}

// A login over a logged-in site replaces its management agent: a reader on
// another thread sees the old agent's state, then the new one already
// logging in, never a site logged out in between.
TEST_F(DispatcherLoginSite, ALoginOverALoggedInSiteIsNeverSeenLoggedOut) {
  ASSERT_TRUE(d.LogInAndWait(site.port()));
  IManagementServerAgent *first =
      static_cast<CDeviceManager *>(d.dispatcher.GetDeviceManager())->GetManagementServerAgentShared().get();

  std::atomic<bool> done{false};
  std::atomic<bool> sampled{false};
  std::vector<int> states;
  std::thread reader([&] {
    auto sample = [&] {
      const int state = d.dispatcher.GetLoginState();
      if (states.empty() || states.back() != state) states.push_back(state);
      sampled.store(true);
    };
    while (!done.load()) sample();
    // One more look once the new login has finished: a starved reader may
    // not have seen its end.
    sample();
  });
  // The reader's first look is at the logged-in site, before the new login
  // is queued: a slow thread start must not miss it.
  while (!sampled.load()) std::this_thread::yield();
  d.LogIn(site.port());
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (site.CountOf("getUserList") < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(DLWaitState(d.dispatcher, 2));
  done.store(true);
  reader.join();
  EXPECT_EQ(std::count(states.begin(), states.end(), 0), 0);
  EXPECT_EQ(states.front(), 2);
  EXPECT_EQ(states.back(), 2);
  EXPECT_NE(static_cast<CDeviceManager *>(d.dispatcher.GetDeviceManager())->GetManagementServerAgentShared().get(),
            first);
}
