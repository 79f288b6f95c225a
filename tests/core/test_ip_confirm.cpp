// Address confirmation against real peers on loopback: the fake management
// server (second generation), the fake first-generation server, and a bound
// socket that never listens for an address whose connections are refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/agents/CMetadataServerAgent.h"
#include "engine/core/CIPConfirmManager.h"
#include "engine/core/CIPConfirmThread.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/management/FakeManagementServer.h"
#include "support/AgentTestApp.h"

namespace {

using Failure = FakeManagementServer::Failure;

// A loopback port that is bound but never listens: connections to it are
// refused at once.
class IpcRefusingPort {
 public:
  IpcRefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~IpcRefusingPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The owner: a thread object (never started) that gathers the reports its
// callback receives.
class IpcOwner : public QThread {
 public:
  static void callback(SIPConfirmReport *report) { static_cast<IpcOwner *>(report->pContext)->add(*report); }

  void add(const SIPConfirmReport &r) {
    std::lock_guard<std::mutex> l(m_);
    reports_.push_back(r);
    cv_.notify_all();
  }
  std::vector<SIPConfirmReport> reports() {
    std::lock_guard<std::mutex> l(m_);
    return reports_;
  }
  // Waits (10 s at most) until the reports satisfy `pred`.
  bool waitUntil(const std::function<bool(const std::vector<SIPConfirmReport> &)> &pred) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return pred(reports_); });
  }

 protected:
  void run() override {}

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<SIPConfirmReport> reports_;
};

int ipcCount(const std::vector<SIPConfirmReport> &reports, const std::function<bool(const SIPConfirmReport &)> &f) {
  int n = 0;
  for (const SIPConfirmReport &r : reports) n += f(r) ? 1 : 0;
  return n;
}

// Stops and deletes every thread the way an owner does before it ends.
bool ipcDrain(CIPConfirmManager &manager) {
  for (int i = 0; i < 1000 && !manager.IsConfirmListEmpty(); ++i) {
    manager.StopAllConfirm();
    QThread::msleep(10);
  }
  for (int i = 0; i < 1000 && !manager.IsFinishedListEmpty(); ++i) {
    manager.CleanUpFinishedThreads();
    QThread::msleep(10);
  }
  return manager.IsConfirmListEmpty() && manager.IsFinishedListEmpty();
}

// Waits for the first report about `port`, then stops and deletes every
// thread; the report has port 0 when none came.
SIPConfirmReport ipcFirstAbout(IpcOwner &owner, CIPConfirmManager &manager, int port) {
  const auto about = [port](const SIPConfirmReport &r) { return r.port == port; };
  owner.waitUntil([&](const std::vector<SIPConfirmReport> &rs) { return ipcCount(rs, about) > 0; });
  EXPECT_TRUE(ipcDrain(manager));
  for (const SIPConfirmReport &r : owner.reports())
    if (about(r)) return r;
  return SIPConfirmReport();
}

// An agent whose first list holds `lanPort` and whose second `wanPort`,
// both on loopback.
void ipcSetLists(CMetadataServerAgent &agent, int lanPort, int wanPort) {
  SAddressEntry lan, wan;
  lan.address = "127.0.0.1";
  lan.port = lanPort;
  wan.address = "127.0.0.1";
  wan.port = wanPort;
  agent.SetAddressLists({lan}, {wan});
}

FakeManagementServer::Site ipcSite() {
  FakeManagementServer::Site site;
  site.session = 0x5e55;
  site.users.push_back({"admin", "secret", 1});
  return site;
}

AddressList ipcList(std::initializer_list<int> ports) {
  AddressList list;
  for (int p : ports) list.append(qMakePair(QByteArray("127.0.0.1"), p));
  return list;
}

QString ipcKey(int port) { return QString("http://127.0.0.1:%1").arg(port); }

class IpConfirm : public ::testing::Test {
 protected:
  void SetUp() override {
    AgentTestApp();
    Devices::rpcSettings().connectTimeout = 5;
    Devices::rpcSettings().receiveTimeout = 5;
    Devices::rpcSettings().sendTimeout = 5;
  }
  void TearDown() override { Devices::rpcSettings() = Devices::RpcSettings(); }
};

TEST_F(IpConfirm, ClosedLanAndAnsweringWanGiveOneConfirmedReportAndStopTheLanThread) {
  FakeManagementServer fake(ipcSite());
  IpcRefusingPort closed;
  IpcOwner owner;
  CIPConfirmManager manager;
  // The WAN address answers only once the LAN thread has met its closed
  // port: a WAN answer that came first would stop the LAN thread before its
  // first check, and nothing would be known of the LAN address.
  Failure refuse;
  refuse.kind = Failure::Kind::kFault;
  refuse.errorCode = 1500;
  fake.failAlways("managementServiceAddressConfirm", refuse);
  ASSERT_EQ(manager.AddIPConfirm(20, "admin", "secret", ipcList({closed.port()}), ipcList({fake.port()}), &owner,
                                 &IpcOwner::callback),
            1);
  ASSERT_TRUE(owner.waitUntil([&](const std::vector<SIPConfirmReport> &rs) {
    return ipcCount(rs, [&](const SIPConfirmReport &r) { return !r.bConfirmed && r.port == closed.port(); }) > 0;
  }));
  fake.clearFailures();
  // Both threads leave the active map once the WAN address answered.
  for (int i = 0; i < 1000 && !manager.IsConfirmListEmpty(); ++i) QThread::msleep(10);
  ASSERT_TRUE(manager.IsConfirmListEmpty());
  EXPECT_TRUE(ipcDrain(manager));

  const std::vector<SIPConfirmReport> reports = owner.reports();
  ASSERT_EQ(ipcCount(reports, [](const SIPConfirmReport &r) { return r.bConfirmed; }), 1);
  for (const SIPConfirmReport &r : reports) {
    EXPECT_EQ(r.pContext, &owner);
    EXPECT_EQ(r.id, 0u);
    if (r.bConfirmed) {
      EXPECT_EQ(r.port, fake.port());
      EXPECT_EQ(r.iResult, 1000);
      EXPECT_EQ(r.eSiteType, 1);
    } else if (r.port == closed.port()) {
      EXPECT_NE(r.iResult, 1000);
    }
  }
  // The LAN thread's last word is its final report, after it was stopped.
  EXPECT_GE(ipcCount(reports, [&](const SIPConfirmReport &r) { return !r.bConfirmed && r.port == closed.port(); }), 1);
  EXPECT_EQ(manager.GetConfirmedGroupCount(), 1);
  EXPECT_FALSE(manager.HasPendingGroup());
  QList<QPair<QString, int> > failed;
  manager.GetFailedAddresses(failed);
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed[0].first, ipcKey(closed.port()));
  EXPECT_NE(failed[0].second, 1000);
  const std::vector<std::string> ops = fake.operations();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "managementServiceAddressConfirm"), ops.end());
}

// One address answering in a given way; the first report about it tells.
struct IpcReplyCase {
  const char *name;
  Failure failure;
  bool confirmed;
  int code;      // expected iResult, or 0 for "anything but success"
  int siteType;  // expected reported site type when confirmed
};

Failure ipcFault(int code) {
  Failure f;
  f.kind = Failure::Kind::kFault;
  f.errorCode = code;
  f.errorInfo = "scripted";
  return f;
}

Failure ipcOf(Failure::Kind kind, const std::string &raw = std::string()) {
  Failure f;
  f.kind = kind;
  f.raw = raw;
  return f;
}

std::string ipcHttp(const std::string &body) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>" +
      body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(xml.size()) +
         "\r\nConnection: close\r\n\r\n" + xml;
}

TEST_F(IpConfirm, SecondGenerationRepliesDecideTheOutcome) {
  const IpcReplyCase cases[] = {
      {"another element",
       ipcOf(Failure::Kind::kRaw, ipcHttp("<rp:getServerListResponse "
                                          "xmlns:rp=\"urn:example:borea-rp\"/>")),
       false, 0, 1},
      {"session wrong", ipcFault(1004), false, 1004, 1},
      {"other fault", ipcFault(1500), false, 1500, 1},
      {"server busy", ipcFault(1002), true, 1002, 1},
      {"refused credentials", ipcOf(Failure::Kind::kHttp401), false, 0, 1},
      {"no reply at all", ipcOf(Failure::Kind::kDrop), true, 1000, 0},
  };
  for (const IpcReplyCase &c : cases) {
    SCOPED_TRACE(c.name);
    FakeManagementServer fake(ipcSite());
    fake.failAlways("managementServiceAddressConfirm", c.failure);
    IpcOwner owner;
    CIPConfirmManager manager;
    ASSERT_EQ(
        manager.AddIPConfirm(5, "admin", "secret", ipcList({fake.port()}), AddressList(), &owner, &IpcOwner::callback),
        1);
    const SIPConfirmReport first = ipcFirstAbout(owner, manager, fake.port());
    ASSERT_EQ(first.port, fake.port());
    EXPECT_EQ(first.bConfirmed, c.confirmed);
    if (c.code) {
      EXPECT_EQ(first.iResult, c.code);
    } else {
      EXPECT_NE(first.iResult, 1000);
    }
    if (c.confirmed) {
      EXPECT_EQ(first.eSiteType, c.siteType);
    }
    EXPECT_EQ(manager.GetConfirmedGroupCount(), c.confirmed ? 1 : 0);
  }
}

TEST_F(IpConfirm, BothListsFailingFailTheGroupWithEachCode) {
  FakeManagementServer fake(ipcSite());
  fake.failAlways("managementServiceAddressConfirm", ipcFault(1500));
  IpcRefusingPort closed;
  IpcOwner owner;
  CIPConfirmManager manager;
  ASSERT_EQ(manager.AddIPConfirm(5, "admin", "secret", ipcList({closed.port()}), ipcList({fake.port()}), &owner,
                                 &IpcOwner::callback),
            1);
  const auto failedAbout = [](int port) {
    return [port](const SIPConfirmReport &r) { return !r.bConfirmed && r.port == port; };
  };
  ASSERT_TRUE(owner.waitUntil([&](const std::vector<SIPConfirmReport> &rs) {
    return ipcCount(rs, failedAbout(closed.port())) > 0 && ipcCount(rs, failedAbout(fake.port())) > 0;
  }));
  EXPECT_FALSE(manager.HasPendingGroup());
  EXPECT_EQ(manager.GetConfirmedGroupCount(), 0);
  QList<QPair<QString, int> > failed;
  manager.GetFailedAddresses(failed);
  ASSERT_EQ(failed.size(), 2);
  // Keys in key order within the group.
  const int fakeIndex = ipcKey(fake.port()) < ipcKey(closed.port()) ? 0 : 1;
  EXPECT_EQ(failed[fakeIndex].first, ipcKey(fake.port()));
  EXPECT_EQ(failed[fakeIndex].second, 1500);
  EXPECT_EQ(failed[1 - fakeIndex].first, ipcKey(closed.port()));
  EXPECT_NE(failed[1 - fakeIndex].second, 1000);
  EXPECT_EQ(ipcCount(owner.reports(), [](const SIPConfirmReport &r) { return r.bConfirmed; }), 0);
  EXPECT_TRUE(ipcDrain(manager));
  manager.ClearConfirmGroups();
  failed.clear();
  manager.GetFailedAddresses(failed);
  EXPECT_TRUE(failed.isEmpty());
}

// Two requests checking one address each keep a group of their own, told by
// their own threads' reports; a request with nothing to check has failed
// from the start. An owner can then tell when each server it asked about
// has failed every address once.
TEST_F(IpConfirm, EachRequestsGroupIsToldByItsOwnThreads) {
  IpcRefusingPort closed;
  IpcOwner owner;
  CIPConfirmManager manager;
  ASSERT_EQ(manager.AddIPConfirm(0, "admin", "secret", AddressList(), AddressList(), &owner, &IpcOwner::callback), 1);
  EXPECT_FALSE(manager.HasPendingGroup()) << "nothing to check";
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(manager.AddIPConfirm(0, "admin", "secret", ipcList({closed.port()}), AddressList(), &owner,
                                   &IpcOwner::callback),
              1);
  // Each pair's first thread fails the closed address at least once.
  std::set<CIPConfirmThread *> failing;
  ASSERT_TRUE(owner.waitUntil([&](const std::vector<SIPConfirmReport> &rs) {
    failing.clear();
    for (const SIPConfirmReport &r : rs)
      if (!r.bConfirmed && r.port == closed.port()) failing.insert(r.pThread);
    return failing.size() == 2;
  }));
  for (CIPConfirmThread *thread : failing) EXPECT_EQ(manager.GroupStateOf(thread), 2);
  EXPECT_FALSE(manager.HasPendingGroup());
  EXPECT_EQ(manager.GroupStateOf(nullptr), -1);
  EXPECT_TRUE(ipcDrain(manager));
}

TEST_F(IpConfirm, StopAllConfirmEndsThreadsWaitingBeforeTheirChecks) {
  IpcRefusingPort closed;
  IpcOwner owner;
  CIPConfirmManager manager;
  // A delay far longer than the test may take: only a stop ends the waits.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(manager.AddIPConfirm(600000, "admin", "secret", ipcList({closed.port()}), ipcList({closed.port()}),
                                   &owner, &IpcOwner::callback),
              1);
  EXPECT_FALSE(manager.IsConfirmListEmpty());
  EXPECT_TRUE(manager.HasPendingGroup());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ipcDrain(manager));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // Each thread's only report is its final one: nothing was checked.
  const std::vector<SIPConfirmReport> reports = owner.reports();
  EXPECT_EQ(reports.size(), 6u);
  for (const SIPConfirmReport &r : reports) {
    EXPECT_FALSE(r.bConfirmed);
    EXPECT_TRUE(r.ip.isEmpty());
    EXPECT_EQ(r.iResult, 1000);
  }
}

TEST_F(IpConfirm, DestroyingTheManagerEndsRunningThreads) {
  IpcRefusingPort closed;
  IpcOwner owner;
  {
    CIPConfirmManager manager;
    ASSERT_EQ(manager.AddIPConfirm(600000, "admin", "secret", ipcList({closed.port()}), ipcList({closed.port()}),
                                   &owner, &IpcOwner::callback),
              1);
  }
  // Reports made during the destruction are no longer forwarded.
  EXPECT_TRUE(owner.reports().empty());
}

TEST_F(IpConfirm, EmptyListsReportOnceAndEnd) {
  IpcOwner owner;
  CIPConfirmManager manager;
  ASSERT_EQ(manager.AddIPConfirm(0, "admin", "secret", AddressList(), AddressList(), &owner, &IpcOwner::callback), 1);
  ASSERT_TRUE(owner.waitUntil([](const std::vector<SIPConfirmReport> &rs) { return rs.size() == 2; }));
  EXPECT_TRUE(ipcDrain(manager));
  for (const SIPConfirmReport &r : owner.reports()) {
    EXPECT_FALSE(r.bConfirmed);
    EXPECT_TRUE(r.ip.isEmpty());
    EXPECT_EQ(r.port, 0);
    EXPECT_EQ(r.iResult, 1000);
  }
  EXPECT_EQ(owner.reports().size(), 2u);
}

TEST_F(IpConfirm, RefusedSettingsStartNothing) {
  IpcOwner owner;
  CIPConfirmManager manager;
  struct {
    const char *name;
    int delay;
    QByteArray user;
    IPConfirmCallback callback;
  } const cases[] = {
      {"negative delay", -1, "admin", &IpcOwner::callback},
      {"no user name", 0, "", &IpcOwner::callback},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(manager.AddIPConfirm(c.delay, c.user, "secret", ipcList({1}), ipcList({2}), &owner, c.callback), 0);
    EXPECT_TRUE(manager.IsConfirmListEmpty());
    EXPECT_FALSE(manager.HasPendingGroup());
  }
  EXPECT_EQ(manager.AddIPConfirm(nullptr, 0, "admin", "secret", 0, &owner, &IpcOwner::callback, 1), 0);

  CIPConfirmThread thread, partner;
  EXPECT_EQ(thread.SetConfirmInfo(0, &thread, "admin", "secret", 0, 0, AddressList(), nullptr, &IpcOwner::callback,
                                  1ULL << 32 | 1),
            0);
  EXPECT_EQ(thread.SetConfirmInfo(0, nullptr, "admin", "secret", 0, 0, AddressList(), nullptr, &IpcOwner::callback,
                                  1ULL << 32 | 1),
            0);
  EXPECT_EQ(thread.SetConfirmInfo(0, &partner, "admin", "secret", 0, 0, AddressList(), nullptr, &IpcOwner::callback,
                                  1ULL << 32 | 2),
            1);
  EXPECT_EQ(thread.GetListKind(), 2);
  // A later refusal keeps what was accepted.
  EXPECT_EQ(thread.SetConfirmInfo(-5, &partner, "admin", "secret", 0, 0, AddressList(), nullptr, &IpcOwner::callback,
                                  1ULL << 32 | 1),
            1);
  EXPECT_EQ(thread.GetListKind(), 2);
}

// The agent form: a server id and session go to the recording service's
// check, which the server answers only for its own session.
TEST_F(IpConfirm, AgentFormChecksWithTheServerIdAndSession) {
  FakeManagementServer fake(ipcSite());
  IpcRefusingPort closed;
  const struct {
    const char *name;
    uint32_t session;
    bool confirmed;
    int code;
  } cases[] = {{"own session", 0x5e55, true, 1000}, {"other session", 0x1234, false, 1004}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRecordingRequests();
    IpcOwner owner;
    CMetadataServerAgent agent;
    agent.SetBasicInfo("127.0.0.1", fake.port(), 0x100000009ULL, 0x100000009ULL);
    ipcSetLists(agent, fake.port(), closed.port());
    CIPConfirmManager manager;
    ASSERT_EQ(manager.AddIPConfirm(&agent, 5, "admin", "secret", c.session, &owner, &IpcOwner::callback, 1), 1);
    const SIPConfirmReport first = ipcFirstAbout(owner, manager, fake.port());
    ASSERT_EQ(first.port, fake.port());
    EXPECT_EQ(first.bConfirmed, c.confirmed);
    EXPECT_EQ(first.iResult, c.code);
    EXPECT_EQ(first.id, agent.GetServerId());
    const std::vector<FakeManagementServer::RecordingRequest> requests = fake.recordingRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].operation, "AddressConfirm");
    EXPECT_EQ(requests[0].sessionId, c.session);
    EXPECT_EQ(requests[0].serverId, agent.GetServerId());
  }
}

// Site types other than 1 check through the linked first-generation
// protocol object.
TEST_F(IpConfirm, FirstGenerationAddressesCheckThroughTheLinkedProtocol) {
  const struct {
    const char *name;
    int fault;             // 0: the server answers with `children`
    const char *children;  // of the response element
    bool confirmed;
  } cases[] = {
      {"answers", 0, "<verificationCode>ok</verificationCode>", true},
      // A reply without its required element is no answer.
      {"answer without its field", 0, "", false},
      {"fault", 10002, "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FakeFirstGenServer server("admin", "secret");
    if (c.fault)
      server.setErrorFault("AddressConfirm", c.fault);
    else
      server.setResponse("AddressConfirm", c.children);
    IpcRefusingPort closed;
    IpcOwner owner;
    CMetadataServerAgent agent;
    ipcSetLists(agent, server.port(), closed.port());
    CIPConfirmManager manager;
    ASSERT_EQ(manager.AddIPConfirm(&agent, 5, "admin", "secret", 0, &owner, &IpcOwner::callback, 0), 1);
    const SIPConfirmReport first = ipcFirstAbout(owner, manager, server.port());
    ASSERT_EQ(first.port, server.port());
    EXPECT_EQ(first.bConfirmed, c.confirmed);
    EXPECT_EQ(first.eSiteType, 0);
    if (!c.confirmed) {
      EXPECT_NE(first.iResult, 1000);
    }
    const std::vector<CannedSoapPeer::Request> requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(FakeFirstGenServer::requestElement(requests[0].body), "AddressConfirm");
  }
}

}  // namespace
