// The multi-site helper against the loopback management fakes: the address
// book fetched at login and kept in the settings file per main server and
// user, the book compared again when the main server reconnects, writing a
// new book through a commit, the address checks of the book's servers and
// the logins they lead to, and what the dispatcher's login reports make of
// the login (logged out, kicked out, every server failed).
//
// The dispatcher is a real one whose Login, Logout and LogoutAll are only
// recorded: what the helper asks of the dispatcher is the subject here, the
// site's own login is not. Its login reports are emitted from the test, as
// the dispatcher center relays them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/AgentTestApp.h"
#include "engine/agents/CManagementServerAgent.h"
#include "engine/core/CEventDispatcher.h"
#include "engine/core/CMultisiteHelper.h"
#include "engine/devices/cache/SettingsCipher.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "peers/LoopbackServer.h"
#include "peers/management/FakeManagementServer.h"
#include "sysutils/Settings.h"

using namespace std::chrono_literals;

namespace {

using Book = std::list<IMultisiteHelper::SAddressBookRecord>;
using Fake = FakeManagementServer;
using Strings = std::vector<std::string>;

const char kHost[] = "127.0.0.1";
const char kMainUser[] = "multi";
const char kMainPassword[] = "main-pass";
constexpr uint64_t kMainUserId = 42;
constexpr uint64_t kMainServerId = 5;
const char kSiteUser[] = "site";
const char kSitePassword[] = "site-pass";

std::string Hex(int code) {
  char text[16];
  snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(code));
  return text;
}

std::string At(const std::string &host, int port) { return host + ":" + std::to_string(port); }

// Pumps the test thread's events (the helper's queued slots run there)
// until `done` holds; 10 s at most.
bool MsWaitFor(const std::function<bool()> &done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Passwords as a server keeps them: enciphered under the helper's key.
std::string MsEnciphered(const std::string &clear) {
  SettingsCipher cipher(SysUtils::settings().multisiteCipherKey);
  return cipher.EncipherBytes(QByteArray::fromStdString(clear)).toBase64().toStdString();
}
std::string MsDeciphered(const std::string &stored) {
  SettingsCipher cipher(SysUtils::settings().multisiteCipherKey);
  return cipher.DecipherBytes(QByteArray::fromBase64(QByteArray::fromStdString(stored))).toStdString();
}

IMultisiteHelper::SAddressBookRecord MsRecord(bool enable, const std::string &wan, int wanPort, const std::string &lan,
                                              int lanPort, const std::string &account = kSiteUser,
                                              const std::string &password = kSitePassword) {
  return {enable, wan, wanPort, lan, lanPort, account, password};
}

// The book as the main server holds it.
std::vector<Fake::AddressBookEntry> MsOnServer(const Book &book) {
  std::vector<Fake::AddressBookEntry> entries;
  for (const auto &r : book)
    entries.push_back({r.bEnable, r.sWanAddress, static_cast<unsigned>(r.iWanPort), r.sLanAddress,
                       static_cast<unsigned>(r.iLanPort), r.sAccount, MsEnciphered(r.sPassword)});
  return entries;
}

Fake::Site MsSite(const std::string &user, const std::string &password, uint64_t userId, const Book &book = Book()) {
  Fake::Site site;
  site.session = 31;
  site.users = {{user, password, userId}};
  site.addressBook = MsOnServer(book);
  return site;
}

Fake::Failure MsFault(int code) {
  Fake::Failure failure;
  failure.kind = Fake::Failure::Kind::kFault;
  failure.errorCode = code;
  failure.errorInfo = "refused";
  return failure;
}

// A dispatcher whose site model is real and whose logins are only noted.
class MsDispatcher : public CEventDispatcher {
 public:
  void Login(const std::string &host, int port, const std::string &user, const std::string &, LoginRoleParam,
             ServerSiteType siteType) override {
    Note("login " + At(host, port) + " " + user + " type " + std::to_string(siteType));
  }
  void Logout(QString host, int port) override { Note("logout " + At(host.toStdString(), port)); }
  void LogoutAll() override { Note("logout all"); }

  Strings Calls() {
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
  }
  CDeviceManager &Model() { return *static_cast<CDeviceManager *>(GetDeviceManager()); }

  // The site model's management agent at host:port, with the account of
  // the main server and the session of `fake`.
  CManagementServerAgent *ManagementAgentAt(const std::string &host, int port, const Fake &fake) {
    Model().CreateManagementServerAgent(kSiteGenerationSecond);
    auto *agent = dynamic_cast<CManagementServerAgent *>(Model().GetManagementServerAgent());
    if (!agent) return nullptr;
    SServerEntry entry;
    entry.kind = kEntryManagementServer;
    entry.id = kMainServerId;
    Model().UpdateServerList({entry});
    agent->SetBasicInfo(QByteArray::fromStdString(host), port, kMainServerId, kMainServerId);
    agent->SetCredentials(kMainUser, kMainPassword);
    agent->SetSessionId(fake.site().session);
    return agent;
  }
  // The same, logged in: the user's id fetched, state 2.
  CManagementServerAgent *LoggedInAt(const Fake &fake) {
    CManagementServerAgent *agent = ManagementAgentAt(kHost, fake.port(), fake);
    if (!agent || Model().GetRemoteInfoGetter()->GetRemoteInfo(27) != 1000) return nullptr;
    agent->SetLoginState(2);
    return agent;
  }

 protected:
  void Note(const std::string &call) {
    std::lock_guard<std::mutex> guard(mutex);
    calls.push_back(call);
  }

 private:
  std::mutex mutex;
  Strings calls;
};

// Stands for the dispatcher center, the one dispatcher that releases its
// sites' dispatchers on request.
class MsCenterLike : public MsDispatcher {
  Q_OBJECT

 public:
  Q_INVOKABLE void ReleaseAllDispatchers() { Note("release all"); }
};

// The helper's signals as they arrive, on whichever thread emits them.
class MsSignals {
 public:
  void Attach(CMultisiteHelper &helper) {
    const auto direct = Qt::DirectConnection;
    QObject::connect(
        &helper, &CMultisiteHelper::TriggerLogIn, &helper,
        [this](const std::string &host, int port, const std::string &user, const std::string &, LoginRoleParam,
               int order, ServerSiteType type) {
          Add("trigger " + At(host, port) + " " + user + " order " + std::to_string(order) + " type " +
              std::to_string(type));
        },
        direct);
    QObject::connect(
        &helper, &IMultisiteHelper::KickOut, &helper, [this](int code) { Add("kickout " + Hex(code)); }, direct);
    QObject::connect(
        &helper, &IMultisiteHelper::LoggedOut, &helper,
        [this](std::string host, int port) { Add("loggedout " + At(host, port)); }, direct);
    QObject::connect(
        &helper, &IMultisiteHelper::ErrorOccurred, &helper,
        [this](std::string host, int port, int error) { Add("error " + At(host, port) + " " + Hex(error)); }, direct);
    QObject::connect(
        &helper, &IMultisiteHelper::IPConfirmResult, &helper,
        [this](std::string host, int port, int error) {
          Add("checked " + At(host, port) + " " + std::to_string(error));
        },
        direct);
    QObject::connect(
        &helper, &IMultisiteHelper::SetAddressBookFinished, &helper,
        [this](int result) { Add("finished " + std::to_string(result)); }, direct);
    QObject::connect(
        &helper, &IMultisiteHelper::AllServersErrorOccurred, &helper,
        [this](std::list<IMultisiteHelper::SLoginErrorRecord> errors) {
          std::string text = "all failed";
          for (const auto &e : errors)
            text += " [" + std::to_string(e.iOrder) + " " + At(e.sAddress, e.iPort) + " " + Hex(e.iError) + "]";
          Add(text);
        },
        direct);
  }
  Strings Seen() {
    std::lock_guard<std::mutex> guard(mutex);
    return seen;
  }
  int Count(const std::string &what) {
    const Strings all = Seen();
    return static_cast<int>(std::count(all.begin(), all.end(), what));
  }
  int CountStarting(const std::string &prefix) {
    int n = 0;
    for (const auto &s : Seen()) n += s.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  bool WaitFor(const std::string &what, int n = 1) {
    return MsWaitFor([&] { return Count(what) >= n; });
  }

 private:
  void Add(const std::string &what) {
    std::lock_guard<std::mutex> guard(mutex);
    seen.push_back(what);
  }
  std::mutex mutex;
  Strings seen;
};

// A helper over a dispatcher, and the helper's signals.
struct MsRig {
  MsRig() : helper(&dispatcher, "", "") { seen.Attach(helper); }
  MsSignals seen;
  MsDispatcher dispatcher;
  CMultisiteHelper helper;
};

// Settings for the run of one test: the settings files under a folder of
// its own, short waits between address checks.
class MultisiteHelperTest : public ::testing::Test {
 protected:
  MultisiteHelperTest() : saved(SysUtils::settings()) {
    AgentTestApp();
    SysUtils::settings().multisiteSettingsRoot = root.path().toStdString();
    SysUtils::settings().multisiteConfirmDelayMicros = 20000;
    SysUtils::settings().multisiteStopPollMicros = 10000;
  }
  ~MultisiteHelperTest() override { SysUtils::settings() = saved; }

  static LoginRoleParam Role() {
    LoginRoleParam role;
    role.appRoleType = 7;
    return role;
  }
  // Logs in to `fake` as the main server and waits until the main server's
  // login has been handed to the dispatcher.
  static bool LogInTo(MsRig &rig, const Fake &fake, const std::string &password = kMainPassword, int expected = 1) {
    rig.helper.LogIn(kHost, fake.port(), kMainUser, password, Role());
    const std::string trigger = "trigger " + At(kHost, fake.port()) + " " + kMainUser + " order 0 type 1";
    return rig.seen.WaitFor(trigger, expected) &&
           MsWaitFor([&] { return rig.helper.GetServerOrder(kHost, fake.port()) == 0; });
  }
  // Everything the helper thread was asked before this call has run: a
  // book sent while nothing is logged in is the last command. A login drops
  // what was queued behind it, so the book is sent again until it is
  // answered.
  static bool Drain(MsRig &rig) {
    const int before = rig.seen.Count("finished -1");
    for (int attempt = 0; attempt < 50; ++attempt) {
      rig.helper.SetAddressBook(Book());
      if (MsWaitFor([&] { return rig.seen.Count("finished -1") > before; }, 200ms)) return true;
    }
    return false;
  }

  QTemporaryDir root;
  SysUtils::Settings saved;
};

// ---- The settings file ----

TEST_F(MultisiteHelperTest, TheSettingsFileGivesTheBookBackOnlyForTheMainPassword) {
  const Book book = {MsRecord(false, "198.51.100.7", 8081, "192.168.1.7", 80),
                     MsRecord(false, "", 0, "lan-host.example", 8443, "second", "s2-secret")};
  Fake main(MsSite(kMainUser, kMainPassword, kMainUserId, book));
  MsRig rig;
  ASSERT_TRUE(LogInTo(rig, main));

  // One file per main server and user.
  const QString file = root.path() + "/127.0.0.1_" + QString::number(main.port()) + "/multi.ini";
  EXPECT_EQ(CMultisiteHelper::SettingsFileOf(kHost, main.port(), kMainUser), file);
  ASSERT_TRUE(QFile::exists(file));
  Book stored;
  rig.helper.GetAddressBook(stored);
  EXPECT_EQ(stored, book);
  EXPECT_FALSE(rig.helper.HasEnabledServer());

  // Neither the main password nor a book password stands in the file.
  QFile raw(file);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray bytes = raw.readAll();
  for (const char *secret : {kMainPassword, kSitePassword, "s2-secret"}) EXPECT_FALSE(bytes.contains(secret)) << secret;
  EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  // The main password is kept as a salted hash. (Read as text: the settings
  // class keeps a process-wide cache under a lock the thread checker cannot
  // see, and the helper thread writes through it.)
  EXPECT_TRUE(bytes.contains("\npw=\"sha256$")) << bytes.constData();

  // Another password (the server refuses it) opens nothing. Each login
  // hands the main server to the dispatcher once: the counts say which login
  // has got that far, so the key below changes only after the last one has
  // read the book.
  ASSERT_TRUE(LogInTo(rig, main, "not-the-password", 2));
  rig.helper.GetAddressBook(stored);
  EXPECT_TRUE(stored.empty());
  EXPECT_TRUE(QFile::exists(file));

  ASSERT_TRUE(LogInTo(rig, main, kMainPassword, 3));
  rig.helper.GetAddressBook(stored);
  EXPECT_EQ(stored, book);

  // The passwords are enciphered under the key of the settings: another key
  // reads the records back without them.
  SysUtils::settings().multisiteCipherKey ^= 1;
  rig.helper.GetAddressBook(stored);
  Book withoutPasswords = book;
  for (auto &record : withoutPasswords) record.sPassword.clear();
  EXPECT_EQ(stored, withoutPasswords);
}

TEST_F(MultisiteHelperTest, TheBookIsComparedAgainWhenTheMainServerReconnects) {
  const Book first = {MsRecord(false, "198.51.100.7", 8081, "192.168.1.7", 80),
                      MsRecord(false, "198.51.100.8", 8081, "192.168.1.8", 80)};
  Book morePlusOne = first;
  morePlusOne.push_back(MsRecord(false, "198.51.100.9", 8081, "192.168.1.9", 80));
  Book otherPort = first;
  otherPort.back().iLanPort = 81;
  Book otherPassword = first;
  otherPassword.front().sPassword = "changed";
  struct Row {
    const char *name;
    Book before;
    Book after;
    bool kicksOut;
  };
  const std::vector<Row> rows = {
      {"the same book", first, first, false},
      {"one more record", first, morePlusOne, true},
      {"a changed port", first, otherPort, true},
      {"a changed password", first, otherPassword, true},
      {"empty before and after", Book(), Book(), false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Fake main(MsSite(kMainUser, kMainPassword, kMainUserId, row.before));
    MsRig rig;
    ASSERT_TRUE(LogInTo(rig, main));
    CManagementServerAgent *agent = rig.dispatcher.ManagementAgentAt(kHost, main.port(), main);
    ASSERT_NE(agent, nullptr);

    main.setAddressBook(MsOnServer(row.after));
    agent->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
    EXPECT_EQ(rig.seen.Count("kickout 0x80001001"), row.kicksOut ? 1 : 0);
    Book stored;
    rig.helper.GetAddressBook(stored);
    EXPECT_EQ(stored, row.after);

    // A disconnection, or another server's reconnection, asks nothing.
    const size_t asked = main.operations().size();
    agent->SetConnectStatus(IServerAgent::ConnectStatus_Disconnected);
    emit rig.dispatcher.Model().ServerConnectionChanged(kMainServerId + 1);
    EXPECT_EQ(main.operations().size(), asked);
  }
}

// Where a login takes its book from: the main server's answers decide
// between the server's book, the settings file's and none.
TEST_F(MultisiteHelperTest, TheMainServersAnswersDecideWhereTheBookComesFrom) {
  Fake site(MsSite(kSiteUser, kSitePassword, 9));
  enum Change { kNone, kNoProbeReply, kUnreachable, kFetchFault };
  struct Row {
    const char *name;
    Change change;
    int fault;  // kFetchFault: the fetch's error code
    int siteType;
    bool storedBookUsed;
  };
  const std::vector<Row> rows = {
      {"the server's book", kNone, 0, 1, false},
      {"no reply to the probe", kNoProbeReply, 0, 0, false},
      {"an unreachable main server", kUnreachable, 0, 1, true},
      {"the server keeps no book (1009)", kFetchFault, 1009, 1, false},
      {"the server keeps no book (1010)", kFetchFault, 1010, 1, false},
      {"a book that cannot be fetched", kFetchFault, 1001, 1, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The main server's book, from a scenario: one server, at the site fake.
    const std::string scenario = "session 31\nuser multi main-pass 42\naddressbook on \"\" 0 \"127.0.0.1\" " +
                                 std::to_string(site.port()) + " \"site\" \"" + MsEnciphered(kSitePassword) + "\"\n";
    Fake::Site mainSite;
    std::string error;
    ASSERT_TRUE(Fake::parseScenario(scenario, &mainSite, &error)) << error;
    auto main = std::make_unique<Fake>(mainSite);
    const int mainPort = main->port();
    MsRig rig;
    const std::string siteLogin = "trigger " + At(kHost, site.port()) + " site order 1 type 1";
    ASSERT_TRUE(LogInTo(rig, *main));
    ASSERT_TRUE(rig.seen.WaitFor(siteLogin));

    // From now on a fetched book would be empty.
    main->setAddressBook({});
    if (row.change == kNoProbeReply) {
      Fake::Failure drop;
      drop.kind = Fake::Failure::Kind::kDrop;
      main->failNext("getSyncOEMString", drop);
    }
    if (row.change == kFetchFault) main->failNext("getServerAddressBook", MsFault(row.fault));
    if (row.change == kUnreachable) main.reset();
    rig.helper.LogIn(kHost, mainPort, kMainUser, kMainPassword, Role());
    ASSERT_TRUE(
        rig.seen.WaitFor("trigger " + At(kHost, mainPort) + " multi order 0 type " + std::to_string(row.siteType),
                         row.siteType == 1 ? 2 : 1));
    if (row.storedBookUsed) {
      EXPECT_TRUE(rig.seen.WaitFor(siteLogin, 2));
    } else {
      ASSERT_TRUE(Drain(rig));
      MsWaitFor([] { return false; }, 200ms);
      EXPECT_EQ(rig.seen.Count(siteLogin), 1);
    }
    // Only a fetched book replaces the stored one.
    Book stored;
    rig.helper.GetAddressBook(stored);
    EXPECT_EQ(stored.size(), row.change == kNone ? 0u : 1u);
  }
}

// ---- Writing a new book ----

TEST_F(MultisiteHelperTest, ANewBookIsWrittenInOneCommitOfTheLoggedInUser) {
  const Book book = {MsRecord(true, "198.51.100.7", 8081, "192.168.1.7", 80, "cam", "cam-secret")};
  struct Row {
    const char *name;
    bool loggedIn;
    std::string failing;  // operation that meets a fault 1010
    Book book;
    int result;
    Strings operations;
  };
  const std::vector<Row> rows = {
      {"nothing logged in", false, "", book, -1, {}},
      {"a refused begin", true, "beginCommit", book, 1010, {"beginCommit"}},
      {"a refused book",
       true,
       "setConfigServerAddressBook",
       book,
       1010,
       {"beginCommit", "setConfigServerAddressBook", "endCommit"}},
      {"a refused end", true, "endCommit", book, 1010, {"beginCommit", "setConfigServerAddressBook", "endCommit"}},
      {"a host that is no host", true, "", {MsRecord(true, "evil.example/x?", 80, "", 0)}, -2, {}},
      {"written", true, "", book, 0, {"beginCommit", "setConfigServerAddressBook", "endCommit"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Fake main(MsSite(kMainUser, kMainPassword, kMainUserId));
    MsRig rig;
    ASSERT_TRUE(LogInTo(rig, main));
    if (row.loggedIn) {
      ASSERT_NE(rig.dispatcher.LoggedInAt(main), nullptr);
    }
    if (!row.failing.empty()) main.failNext(row.failing, MsFault(1010));
    const size_t before = main.operations().size();

    rig.helper.SetAddressBook(row.book);
    ASSERT_TRUE(rig.seen.WaitFor("finished " + std::to_string(row.result)));
    const Strings all = main.operations();
    EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), row.operations);
    const bool written = row.result == 0;
    EXPECT_EQ(rig.seen.Count("kickout 0x80001001"), written ? 1 : 0);
    Book stored;
    rig.helper.GetAddressBook(stored);
    EXPECT_EQ(stored, written ? row.book : Book());
    if (!written) continue;
    // The user's book, its passwords enciphered under the helper's key.
    const auto sent = main.storedAddressBooks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, kMainUserId);
    ASSERT_EQ(sent[0].second.size(), 1u);
    EXPECT_NE(sent[0].second[0].password, "cam-secret");
    EXPECT_EQ(MsDeciphered(sent[0].second[0].password), "cam-secret");
    EXPECT_EQ(sent[0].second[0].lanAddress, "192.168.1.7");
  }
}

// ---- The servers of the book ----

TEST_F(MultisiteHelperTest, EveryDisabledRecordMeansNoCheckAndNoLogin) {
  Fake site(MsSite(kSiteUser, kSitePassword, 9));
  const Book book = {MsRecord(false, kHost, site.port(), kHost, site.port()),
                     MsRecord(false, "", 0, kHost, site.port())};
  MsRig rig;
  rig.helper.LogInByAddressBook(book, Role());
  ASSERT_TRUE(Drain(rig));
  MsWaitFor([] { return false; }, 100ms);
  EXPECT_EQ(rig.seen.CountStarting("trigger"), 0);
  EXPECT_EQ(rig.seen.CountStarting("checked"), 0);
  EXPECT_TRUE(site.operations().empty());
  EXPECT_TRUE(rig.dispatcher.Calls().empty());
  Book given;
  rig.helper.GetAddressBook(given);
  EXPECT_EQ(given, book);
  EXPECT_FALSE(rig.helper.HasEnabledServer());
  EXPECT_EQ(rig.helper.GetServerOrder(kHost, site.port()), -1);
}

TEST_F(MultisiteHelperTest, TheAddressThatAnswersIsLoggedInWithItsRecordsOrder) {
  Fake site(MsSite(kSiteUser, kSitePassword, 9));
  const int open = site.port();
  const int refused = Peers::LoopbackServer::refusedPort();
  enum Known { kNone, kAtLan, kAtWan };
  struct Row {
    const char *name;
    int lanPort;
    int wanPort;
    Known known;     // where the site model already has a server
    int loginPort;   // 0: no login
    bool wanLogout;  // the WAN address is logged out first
  };
  const std::vector<Row> rows = {
      {"the LAN address answers", open, refused, kNone, open, false},
      {"only the WAN address answers", refused, open, kNone, open, false},
      {"the WAN address of a server known at its LAN address", refused, open, kAtLan, 0, false},
      {"the LAN address of a server logged in at its WAN address", open, refused, kAtWan, open, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    MsRig rig;
    if (row.known != kNone) {
      const int port = row.known == kAtLan ? row.lanPort : row.wanPort;
      ASSERT_NE(rig.dispatcher.ManagementAgentAt(kHost, port, site), nullptr);
    }
    EXPECT_EQ(rig.helper.GetServerOrder(kHost, open), -1);
    // The first record is disabled, yet counts.
    rig.helper.LogInByAddressBook(
        {MsRecord(false, "192.0.2.1", 80, "192.0.2.2", 80), MsRecord(true, kHost, row.wanPort, kHost, row.lanPort)},
        Role());
    ASSERT_TRUE(rig.seen.WaitFor("checked " + At(kHost, open) + " 1000"));
    ASSERT_TRUE(Drain(rig));
    const std::string login = "login " + At(kHost, open) + " site type 1";
    if (row.loginPort == 0) {
      MsWaitFor([] { return false; }, 50ms);
      EXPECT_EQ(rig.seen.CountStarting("trigger"), 0);
      EXPECT_EQ(rig.helper.GetServerOrder(kHost, open), -1);
      continue;
    }
    EXPECT_EQ(rig.seen.Count("trigger " + At(kHost, open) + " site order 2 type 1"), 1);
    ASSERT_TRUE(MsWaitFor([&] { return rig.helper.GetServerOrder(kHost, open) == 2; }));
    Strings expected;
    if (row.wanLogout) expected.push_back("logout " + At(kHost, row.wanPort));
    expected.push_back(login);
    EXPECT_EQ(rig.dispatcher.Calls(), expected);
  }
}

// ---- Login reports ----

TEST_F(MultisiteHelperTest, TheLastServerLoggingOutKicksOut) {
  {
    // With no server at all, any logout is the last.
    MsRig idle;
    emit idle.dispatcher.LoggedOut(kHost, 1);
    EXPECT_EQ(idle.seen.Count("kickout 0x80001002"), 1);
  }
  Fake main(MsSite(kMainUser, kMainPassword, kMainUserId));
  Fake site(MsSite(kSiteUser, kSitePassword, 9));
  main.setAddressBook(MsOnServer({MsRecord(true, "", 0, kHost, site.port())}));
  MsRig rig;
  ASSERT_TRUE(LogInTo(rig, main));
  ASSERT_TRUE(MsWaitFor([&] { return rig.helper.GetServerOrder(kHost, site.port()) == 1; }));

  emit rig.dispatcher.LoggedIn(kHost, main.port());
  emit rig.dispatcher.LoggedIn(kHost, site.port());
  emit rig.dispatcher.LoggedOut(kHost, site.port());
  EXPECT_EQ(rig.seen.Count("loggedout " + At(kHost, site.port())), 1);
  EXPECT_EQ(rig.seen.Count("kickout 0x80001002"), 0);
  emit rig.dispatcher.LoggedOut(kHost, main.port());
  EXPECT_EQ(rig.seen.Count("kickout 0x80001002"), 1);
  EXPECT_EQ(rig.seen.Count("loggedout " + At(kHost, main.port())), 0);
}

TEST_F(MultisiteHelperTest, MainServerErrorsWhileLoggedInEndTheLogin) {
  struct Row {
    const char *name;
    int error;
    bool fromMain;
    bool loggedIn;
    bool kicksOut;
    bool keepsFile;
  };
  const std::vector<Row> rows = {
      {"out of schedule", 0x10001013, true, true, true, true},
      {"system kick-out", 0x10001014, true, true, true, true},
      {"account deleted", 0x10001011, true, true, true, false},
      {"password changed", 0x10001012, true, true, true, false},
      {"account disabled", 0x10001015, true, true, true, false},
      {"server error 1009", 0x10001003, true, true, true, false},
      {"out of schedule, another server", 0x10001013, false, true, false, true},
      {"out of schedule, not yet logged in", 0x10001013, true, false, false, true},
      {"a failed login is no kick-out", 0x10001001, true, true, false, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Fake main(MsSite(kMainUser, kMainPassword, kMainUserId));
    MsRig rig;
    ASSERT_TRUE(LogInTo(rig, main));
    CManagementServerAgent *agent = rig.dispatcher.ManagementAgentAt(kHost, main.port(), main);
    ASSERT_NE(agent, nullptr);
    agent->SetLoginState(row.loggedIn ? 2 : 1);
    const int port = row.fromMain ? main.port() : main.port() + 1;

    emit rig.dispatcher.ErrorOccurred(kHost, port, row.error);
    EXPECT_EQ(rig.seen.Count("kickout " + Hex(row.error)), row.kicksOut ? 1 : 0);
    EXPECT_EQ(rig.seen.Count("error " + At(kHost, port) + " " + Hex(row.error)), row.kicksOut ? 0 : 1);
    EXPECT_EQ(QFile::exists(CMultisiteHelper::SettingsFileOf(kHost, main.port(), kMainUser)), row.keepsFile);
    if (row.kicksOut) {
      EXPECT_EQ(rig.seen.CountStarting("all failed"), 0);
    } else if (row.fromMain) {
      // The main server was the login's only server: it has failed.
      EXPECT_EQ(rig.seen.Count("all failed [0 " + At(kHost, port) + " " + Hex(row.error) + "]"), 1);
    } else {
      // Noted against a server of its own; the main server has not failed.
      EXPECT_EQ(rig.helper.GetServerOrder(kHost, port), 0);
      EXPECT_EQ(rig.seen.CountStarting("all failed"), 0);
    }
  }
}

TEST_F(MultisiteHelperTest, WhenEveryServerHasFailedTheErrorsComeInServerOrder) {
  Fake main(MsSite(kMainUser, kMainPassword, kMainUserId));
  Fake first(MsSite(kSiteUser, kSitePassword, 9));
  Fake second(MsSite(kSiteUser, kSitePassword, 9));
  const int refused = Peers::LoopbackServer::refusedPort();
  main.setAddressBook(
      MsOnServer({MsRecord(true, kHost, first.port(), kHost, refused), MsRecord(true, "", 0, kHost, second.port())}));
  // The first server's WAN address answers only after its LAN address has
  // failed once, so that failure stays on record.
  Fake::Failure silence;
  silence.kind = Fake::Failure::Kind::kSilence;
  first.failNext("managementServiceAddressConfirm", silence);
  MsRig rig;
  ASSERT_TRUE(LogInTo(rig, main));
  ASSERT_TRUE(MsWaitFor([&] { return rig.seen.CountStarting("checked " + At(kHost, refused)) > 0; }));
  first.releaseSilence();
  ASSERT_TRUE(MsWaitFor([&] {
    return rig.helper.GetServerOrder(kHost, first.port()) == 1 && rig.helper.GetServerOrder(kHost, second.port()) == 2;
  }));

  emit rig.dispatcher.ErrorOccurred(kHost, second.port(), 0x10001001);
  emit rig.dispatcher.ErrorOccurred(kHost, first.port(), 0x10001001);
  EXPECT_EQ(rig.seen.CountStarting("all failed"), 0);
  emit rig.dispatcher.ErrorOccurred(kHost, main.port(), 0x10002001);
  const std::string failedLan = "[1 " + At(kHost, refused) + " 0x1c]";
  EXPECT_EQ(rig.seen.Count("all failed [0 " + At(kHost, main.port()) + " 0x10002001] [1 " + At(kHost, first.port()) +
                           " 0x10001001] " + failedLan + " [2 " + At(kHost, second.port()) + " 0x10001001]"),
            1)
      << ::testing::PrintToString(rig.seen.Seen());
  EXPECT_EQ(rig.helper.GetServerOrder(kHost, main.port()), -1);
  const Strings calls = rig.dispatcher.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "logout all");
}

TEST_F(MultisiteHelperTest, AChangedBookOfTheMainServerKicksOut) {
  Fake main(MsSite(kMainUser, kMainPassword, kMainUserId));
  MsRig rig;
  ASSERT_TRUE(LogInTo(rig, main));
  emit rig.dispatcher.ServerAddressBookChanged(kHost, main.port() + 1);
  EXPECT_EQ(rig.seen.Count("kickout 0x80001001"), 0);
  emit rig.dispatcher.ServerAddressBookChanged(kHost, main.port());
  EXPECT_EQ(rig.seen.Count("kickout 0x80001001"), 1);
}

TEST_F(MultisiteHelperTest, ALoginStartsWithTheCenterReleasingItsDispatchers) {
  Fake main(MsSite(kMainUser, kMainPassword, kMainUserId));
  MsSignals seen;
  MsCenterLike center;
  CMultisiteHelper helper(&center, "", "");
  seen.Attach(helper);
  helper.LogIn(kHost, main.port(), kMainUser, kMainPassword, Role());
  ASSERT_TRUE(MsWaitFor([&] { return helper.GetServerOrder(kHost, main.port()) == 0; }));
  // The server is in the order before its login reaches the center.
  ASSERT_TRUE(MsWaitFor([&] { return center.Calls().size() >= 2; })) << ::testing::PrintToString(center.Calls());
  EXPECT_EQ(center.Calls(), Strings({"release all", "login " + At(kHost, main.port()) + " multi type 1"}));
}

// The thread that made the helper may run no Qt event loop (nothing pumps
// this test's events): the login reaches the dispatcher all the same.
TEST_F(MultisiteHelperTest, ALoginReachesTheCenterWhileTheOwningThreadRunsNoEvents) {
  Fake main(MsSite(kMainUser, kMainPassword, kMainUserId));
  MsCenterLike center;
  CMultisiteHelper helper(&center, "", "");
  helper.LogIn(kHost, main.port(), kMainUser, kMainPassword, Role());
  const Strings wanted = {"release all", "login " + At(kHost, main.port()) + " multi type 1"};
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (center.Calls() != wanted && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(center.Calls(), wanted);
  EXPECT_EQ(helper.GetServerOrder(kHost, main.port()), 0);
}

TEST_F(MultisiteHelperTest, CancellingALoginLogsOutEveryServerAndStopsTheChecks) {
  Fake main(MsSite(kMainUser, kMainPassword, kMainUserId));
  const int refused = Peers::LoopbackServer::refusedPort();
  main.setAddressBook(MsOnServer({MsRecord(true, "", 0, kHost, refused)}));
  MsRig rig;
  ASSERT_TRUE(LogInTo(rig, main));
  ASSERT_TRUE(MsWaitFor([&] { return rig.seen.CountStarting("checked " + At(kHost, refused)) >= 2; }));

  rig.helper.CancelLogIn();
  ASSERT_TRUE(MsWaitFor([&] {
    const Strings calls = rig.dispatcher.Calls();
    return !calls.empty() && calls.back() == "logout all";
  }));
  EXPECT_EQ(rig.helper.GetServerOrder(kHost, main.port()), -1);
  // The checks have stopped: the count holds over many check periods.
  const int checks = rig.seen.CountStarting("checked");
  MsWaitFor([] { return false; }, 200ms);
  EXPECT_EQ(rig.seen.CountStarting("checked"), checks);
}

// ---- Addresses that may not be asked ----

TEST_F(MultisiteHelperTest, HostsThatAreNoHostsAreRefusedBeforeAnyRequest) {
  struct Row {
    const char *host;
    bool accepted;
  };
  const std::vector<Row> rows = {
      {"127.0.0.1", true},
      {"nvr-01.example.com", true},
      {"::1", true},
      {"fe80::1", true},
      {"", false},
      {"http://evil.example", false},
      {"user@host", false},
      {"host name", false},
      {"host\r\nX-Injected: 1", false},
      {"-leading.example", false},
      {"a..b", false},
      {"[::1]", false},
      {"host/path", false},
      {"x", true},
  };
  for (const Row &row : rows) EXPECT_EQ(CMultisiteHelper::IsHostText(row.host), row.accepted) << row.host;
  EXPECT_FALSE(CMultisiteHelper::IsHostText(std::string(64, 'a') + ".example"));
  EXPECT_FALSE(CMultisiteHelper::IsHostText(std::string("ab\0cd", 5)));

  Fake main(MsSite(kMainUser, kMainPassword, kMainUserId));
  MsRig rig;
  rig.helper.LogIn("evil.example/api?", main.port(), kMainUser, kMainPassword, Role());
  EXPECT_EQ(rig.seen.Count("error " + At("evil.example/api?", main.port()) + " " + Hex(-2)), 1);
  rig.helper.LogIn(kHost, 70000, kMainUser, kMainPassword, Role());
  EXPECT_EQ(rig.seen.Count("error " + At(kHost, 70000) + " " + Hex(-2)), 1);
  // A record's address that may not be asked is left out and reported.
  rig.helper.LogInByAddressBook({MsRecord(true, "", 0, "bad host", main.port())}, Role());
  ASSERT_TRUE(Drain(rig));
  EXPECT_EQ(rig.seen.Count("checked " + At("bad host", main.port()) + " -2"), 1);
  EXPECT_TRUE(main.operations().empty());
  EXPECT_TRUE(rig.dispatcher.Calls().empty());
}

}  // namespace

#include "test_multisite_helper.moc"
