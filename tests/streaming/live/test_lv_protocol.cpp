// The live protocols of both generations against loopback peers: request
// bytes, resending after reconnection, the status sequences of the
// connection's states, and the server error documents.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LiveTestMedia.h"
#include "engine/streaming/live/LVProtocol.h"
#include "engine/streaming/live/LiveSettings.h"
#include "peers/ScriptedPeer.h"
#include "peers/StreamingPeer.h"
#include "support/ClockSteps.h"
#include "sysutils/ManualClock.h"
#include "sysutils/Settings.h"

using namespace Streaming;
using namespace std::chrono_literals;

namespace {

// Runs the live protocol classes against peers on loopback and checks what they report through the
// owner interface. A test usually gives a peer its track or script, then calls RequestLive and
// Connect on a protocol, in either order, and waits for the outcome. Statuses and parts land in an
// OwnerRecorder, whose one mutex and condition variable let the test thread wait for what other
// threads record. Recorders and peers are declared before the protocol that uses them, so they are
// destroyed after it.
struct OwnerRecorder : ILVProtocolOwner {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> status;
  std::vector<SysUtils::SourceFrame> parts;

  // Notifies for each part, so a thread in waitParts checks its count again every time one
  // arrives.
  void ReceiveSourceFrame(const SysUtils::SourceFrame& part) override {
    std::lock_guard<std::mutex> l(m);
    parts.push_back(part);
    cv.notify_all();
  }
  size_t partCount() {
    std::lock_guard<std::mutex> l(m);
    return parts.size();
  }
  // Runs on the reporting thread before a status is recorded.
  std::function<void(int)> onStatus;

  // The hook runs before the mutex is taken. One that blocks stops only the reporting thread: the
  // test can still call statuses(), which does not yet show the code being reported.
  void ReportStatus(int code) override {
    if (onStatus) onStatus(code);
    std::lock_guard<std::mutex> l(m);
    status.push_back(code);
    cv.notify_all();
  }
  // Matches only the beginning of the record, because a protocol that reconnects keeps adding
  // statuses. Connecting, connected, lost satisfies a prefix of connecting, connected. A wrong
  // status inside the prefix can never be put right, so the call then runs to its limit and
  // returns false. The size test comes first to keep std::equal from reading past the end of a
  // shorter record.
  bool waitStatus(const std::vector<int>& prefix, std::chrono::milliseconds limit = 15s) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, limit, [&] {
      return status.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), status.begin());
    });
  }
  // Parts are never removed, so n counts from the recorder's creation and not from this call. To
  // wait for new parts, add to an earlier partCount().
  bool waitParts(size_t n, std::chrono::milliseconds limit = 15s) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, limit, [&] { return parts.size() >= n; });
  }
  std::vector<int> statuses() {
    std::lock_guard<std::mutex> l(m);
    return status;
  }
};

std::string statusText(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += std::to_string(x) + " ";
  return s;
}

class LiveProtocolTest : public ::testing::Test {
 protected:
  // Keeps a copy of all process-wide settings, so a test may change any field. The 0.1 s back-off
  // lets the reconnection tests see a second attempt quickly. The live settings go back to their
  // defaults here, before each test, and not in TearDown.
  void SetUp() override {
    saved_ = SysUtils::settings();
    SysUtils::settings().reconnectBackoffMicros = 100000;
    SysUtils::settings().connectTimeoutMicros = 2000000;
    liveSettings() = LiveSettings();
  }
  void TearDown() override { SysUtils::settings() = saved_; }
  SysUtils::Settings saved_;
  // The fixture is built anew for each test, so the record starts empty. Tests that loop over
  // cases use a local recorder instead, to keep the statuses of one case out of the next.
  OwnerRecorder owner_;
};

// Small pictures are enough, since these tests look at the count, type, times and key-frame marks
// of parts and never decode them.
std::vector<Peers::StreamPart> smallTrack() {
  return Peers::StreamingPeer::H264Track(LiveTestMedia::h264(176, 144, 25, 25), 25.0);
}

}  // namespace

TEST_F(LiveProtocolTest, PostsTheLiveRequestWithCredentialsAndDeliversParts) {
  Peers::StreamingPeer peer;
  peer.setTrack(smallTrack(), 1000000, true);
  peer.setCredentials("admin", "secret");
  LVProtocol protocol(&owner_, "admin", "secret");
  protocol.Connect("127.0.0.1", peer.port());
  protocol.RequestLive(77, kStreamKindCamera, 11, 12, 13, 1);
  ASSERT_TRUE(owner_.waitStatus({kLiveConnecting, kLiveConnected})) << statusText(owner_.statuses());
  ASSERT_TRUE(owner_.waitParts(5));
  ASSERT_TRUE(peer.waitForRequests(1, 5s));
  const auto req = peer.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/api/live");
  EXPECT_NE(req.head.find("Authorization: " + Peers::StreamingPeer::BasicAuthorization("admin", "secret")),
            std::string::npos);
  EXPECT_NE(req.head.find("Content-Type: text/xml"), std::string::npos);
  // The argument order differs between the two calls: RequestLive takes the stream kind second,
  // while the braces here have it last.
  EXPECT_EQ(req.body, LVProtocol::FormatLiveBody({77, 11, 12, 13, 1, kStreamKindCamera}));
  // Held to the end of the test because more parts may still arrive and move the vector's
  // elements. The recorder's own methods must not be called from here on, as they lock the same
  // mutex. Being declared after the protocol, the lock is released before the protocol's
  // destructor runs.
  std::lock_guard<std::mutex> l(owner_.m);
  EXPECT_EQ(owner_.parts[0].mimeType, "video/x-h264");
  EXPECT_TRUE(owner_.parts[0].keyFrame);
  EXPECT_FALSE(owner_.parts[1].keyFrame);
  EXPECT_GT(owner_.parts[1].time, owner_.parts[0].time);
  EXPECT_GT(owner_.parts[0].size, 0);
}

TEST_F(LiveProtocolTest, PeerCloseReportsOneLossThenReconnectsAndResends) {
  Peers::StreamingPeer peer;
  peer.setTrack(smallTrack(), 1000000, true);
  // Connection numbers count from 0, so only the first connection is cut, after five parts; the
  // one that replaces it streams on.
  peer.dropAfterParts(0, 5);
  LVProtocol protocol(&owner_, "u", "p");
  // Made before there is a connection: the request is kept as pending and goes out once the
  // connection is up.
  protocol.RequestLive(1, kStreamKindCamera, 2, 3, 4, 0);
  protocol.Connect("127.0.0.1", peer.port());
  // The sequence has room for exactly one loss between the two connections, so a second report of
  // the same close would break the match.
  ASSERT_TRUE(owner_.waitStatus({kLiveConnecting, kLiveConnected, kLiveLost, kLiveConnecting, kLiveConnected}))
      << statusText(owner_.statuses());
  ASSERT_TRUE(peer.waitForRequests(2, 5s));
  const auto reqs = peer.requests();
  EXPECT_EQ(reqs[0].connection, 0);
  EXPECT_EQ(reqs.back().connection, 1);
  EXPECT_EQ(reqs.back().body, LVProtocol::FormatLiveBody({1, 2, 3, 4, 0, kStreamKindCamera}));
  // The reconnection has already been seen, so parts counted beyond this point show the new
  // connection delivering. With 7 parts so far, the next line waits for 12.
  const size_t before = owner_.partCount();
  EXPECT_TRUE(owner_.waitParts(before + 5));  // the stream resumed
}

TEST_F(LiveProtocolTest, ASecondRequestReplacesThePendingOne) {
  Peers::StreamingPeer peer;
  peer.setTrack(smallTrack(), 1000000, true);
  LVProtocol protocol(&owner_, "u", "p");
  protocol.RequestLive(1, kStreamKindCamera, 2, 3, 4, 1);
  // Same first argument as the request before, but another kind, device and profile. The body
  // check below tells from these which of the two was sent.
  protocol.RequestLive(1, kStreamKindMetadata, 2, 3, 5, 2);
  EXPECT_EQ(protocol.PendingCount(), 1);
  protocol.Connect("127.0.0.1", peer.port());
  ASSERT_TRUE(peer.waitForRequests(1, 10s));
  // waitForRequests returns at the first request; the pause gives a wrongly kept second one time
  // to show up before the count is checked.
  std::this_thread::sleep_for(100ms);
  const auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, LVProtocol::FormatLiveBody({1, 2, 3, 5, 2, kStreamKindMetadata}));
}

// The socket comes up before its connected state is handled, and the live
// request is made in between: it goes out once, with the resend (a server
// starts its stream over for every request it gets). A later request goes
// out at once.
TEST_F(LiveProtocolTest, ARequestMadeWhileTheConnectionComesUpGoesOutOnce) {
  struct Generation {
    const char* name;
    int protocolGeneration;
    std::string markerText;  // what tells the later request apart
  };
  // The second generation carries the device in the request body and the first in the query of its
  // target, which is why the search below joins both. The first request uses device 4, so neither
  // marker can match it.
  const Generation generations[] = {{"second", kGenerationSecond, "<device>5</device>"},
                                    {"first", kGenerationFirst, "sensor=5&"}};
  for (const Generation& g : generations) {
    SCOPED_TRACE(g.name);
    Peers::StreamingPeer peer;
    peer.setTrack(smallTrack(), 1000000, true);
    OwnerRecorder owner;
    // Holds the reactor in the connecting report, after its connect call,
    // until the test lets it go.
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool connecting = false;
    bool go = false;
    // Set before Connect, because the reporting thread reads the hook without a lock. Once go is
    // true it stays so, and a later connecting report passes straight through.
    owner.onStatus = [&](int code) {
      if (code != kLiveConnecting) return;
      std::unique_lock<std::mutex> l(gateLock);
      connecting = true;
      gateChanged.notify_all();
      // The time limit keeps a test that fails early from leaving the reporting thread blocked for
      // good.
      gateChanged.wait_for(l, 15s, [&] { return go; });
    };
    // Declared after the gate variables and the recorder, so it is destroyed first, also when an
    // assertion leaves the loop body early, while what the hook refers to still exists.
    std::unique_ptr<LVProtocolBase> protocol;
    if (g.protocolGeneration == kGenerationSecond)
      protocol.reset(new LVProtocol(&owner, "u", "p"));
    else
      protocol.reset(new LVProtocolBorea(&owner, "u", "p"));
    protocol->Connect("127.0.0.1", peer.port());
    {
      std::unique_lock<std::mutex> l(gateLock);
      ASSERT_TRUE(gateChanged.wait_for(l, 10s, [&] { return connecting; }));
    }
    ASSERT_TRUE(peer.waitForConnections(1, 10s));  // the socket is up
    protocol->RequestLive(1, kStreamKindCamera, 2, 3, 4, 1);
    {
      std::lock_guard<std::mutex> l(gateLock);
      go = true;
      gateChanged.notify_all();
    }
    // Parts come on the thread that handled the connected state, after it.
    ASSERT_TRUE(owner.waitParts(1));
    protocol->RequestLive(1, kStreamKindCamera, 2, 3, 5, 1);
    // Gives the position of the first request that carries the marker, or -1 while there is none.
    auto markerIndex = [&]() -> int {
      const auto reqs = peer.requests();
      for (size_t i = 0; i < reqs.size(); ++i)
        if ((reqs[i].body + reqs[i].target).find(g.markerText) != std::string::npos) return static_cast<int>(i);
      return -1;
    };
    // Each round waits for one request more than were seen last time, then looks for the marker
    // again. With only the first request in, seen becomes 1 and the next round waits for the
    // second. The loop ends with the marker found or after 10 s without a new request.
    int seen = 0;
    while (markerIndex() < 0 && peer.waitForRequests(seen + 1, 10s)) seen = static_cast<int>(peer.requests().size());
    // Index 1 means exactly one request came before the later one. Had the first gone out both at
    // once and with the resend, the marker would be at 2.
    ASSERT_EQ(markerIndex(), 1) << peer.requests().size() << " requests";
    // Still the first connection, so the later request was written to the open socket and did not
    // need a reconnection.
    EXPECT_EQ(peer.requests()[1].connection, 0);
  }
}

TEST_F(LiveProtocolTest, SilentPeerIsTreatedAsLostAfterTheIdleTimeOut) {
  // Half a second, set before the protocol is created, so that the silence is noticed well within
  // the wait below.
  SysUtils::settings().idleTimeoutMicros = 500000;
  Peers::StreamingPeer peer;
  peer.setTrack(smallTrack(), 1000000, true);
  // The first connection goes quiet after three parts, so the loss expected below has to come from
  // the idle limit.
  peer.stallAfterParts(0, 3);
  LVProtocol protocol(&owner_, "u", "p");
  protocol.RequestLive(1, kStreamKindCamera, 2, 3, 4, 0);
  protocol.Connect("127.0.0.1", peer.port());
  ASSERT_TRUE(owner_.waitStatus({kLiveConnecting, kLiveConnected, kLiveLost, kLiveConnecting, kLiveConnected}))
      << statusText(owner_.statuses());
  EXPECT_TRUE(peer.waitForRequests(2, 5s));
}

TEST_F(LiveProtocolTest, RefusedConnectionReportsConnectingAndLostEachAttempt) {
  LVProtocol protocol(&owner_, "u", "p");
  protocol.RequestLive(1, kStreamKindCamera, 2, 3, 4, 0);
  protocol.Connect("127.0.0.1", Peers::ScriptedPeer::refusedPort());
  // Two full rounds show that a refusal does not end the attempts, and that no connected status is
  // reported in between.
  ASSERT_TRUE(owner_.waitStatus({kLiveConnecting, kLiveLost, kLiveConnecting, kLiveLost}))
      << statusText(owner_.statuses());
}

// A server that keeps refusing the stream, watched over half a minute of
// the settable clock at the production back-off and silence window: the
// request goes out again only with a new connection, so no faster than the
// back-off, and each refused connection is reported once.
TEST_F(LiveProtocolTest, RefusalsAreAskedAgainAtTheBackOffOnly) {
  struct Case {
    const char* name;
    int status;
    int errorCode;
    bool close;
  } cases[] = {
      {"wrong password, then closed", 401, 0, true},
      {"refused with an error document, then closed", 401, 1002, true},
      {"refused with an error document, left open", 200, 1002, false},
  };
  // Replaces the fixture's shortened back-off and time-outs with the defaults; TearDown still
  // restores what was saved before.
  SysUtils::settings() = SysUtils::Settings();
  // In microseconds: 300 steps of 0.1 s make the 30 s of settable time.
  constexpr int64_t kStep = 100000;
  constexpr int kSteps = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created before the protocol and reset only after the inner block has destroyed it, so the
    // settable clock is in place for the protocol's whole life.
    auto clock = std::make_unique<SysUtils::ManualClock>();
    Peers::StreamingPeer peer;
    peer.setTrack(smallTrack(), 1000000, true);
    peer.refuse(c.status, c.errorCode, c.close);
    OwnerRecorder owner;
    {
      LVProtocol protocol(&owner, "u", "p");
      protocol.RequestLive(1, kStreamKindCamera, 2, 3, 4, 0);
      protocol.Connect("127.0.0.1", peer.port());
      ASSERT_TRUE(peer.waitForRequests(1, 10s));
      TestSupport::ClockSteps(*clock, kStep).run(kSteps, 2ms);
      const int requests = static_cast<int>(peer.requests().size());
      const auto statuses = owner.statuses();
      const int lost = static_cast<int>(std::count(statuses.begin(), statuses.end(), kLiveLost));
      // One request for each whole back-off that fits in the 30 s, plus two for the first request
      // and one at the edge. With a back-off of 5 s this would be 6 + 2 = 8.
      const int attempts = static_cast<int>(kSteps * kStep / SysUtils::settings().reconnectBackoffMicros) + 2;
      EXPECT_LE(requests, attempts);
      // Without a lower limit, a protocol that gave up after the first refusal would meet all the
      // upper ones.
      EXPECT_GE(requests, 2);  // still asking
      EXPECT_LE(lost, requests);
      // Four is the most one refused connection can account for: connecting, connected, an error
      // code and lost.
      EXPECT_LE(statuses.size(), 4u * requests) << statusText(statuses);
      protocol.Disconnect();
    }
    clock.reset();
  }
}

TEST_F(LiveProtocolTest, ConnectTimeOutReportsTenThenTwo) {
  // A listener that never accepts, with its backlog filled, leaves the next
  // connect hanging in SYN-SENT.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, so bind picks a free one; getsockname then reads it
  // back for the connects below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so connect returns at once even when the handshake cannot finish, and the loop
    // does not hang on the full backlog.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(100ms);
  // Cut from the fixture's 2 s so that the time-out, the loss and the next attempt all fit in the
  // 10 s wait.
  SysUtils::settings().connectTimeoutMicros = 300000;
  {
    LVProtocol protocol(&owner_, "u", "p");
    protocol.RequestLive(1, kStreamKindCamera, 2, 3, 4, 0);
    protocol.Connect("127.0.0.1", ntohs(addr.sin_port));
    const bool timedOut = owner_.waitStatus({kLiveConnecting, kLiveConnectTimeout, kLiveLost, kLiveConnecting}, 10s);
    const std::vector<int> got = owner_.statuses();
    // Kernels that accept despite the full backlog (1), or reset the attempt
    // at once (2), never leave the connect pending: nothing to time out.
    if (!timedOut && got.size() > 1 && (got[1] == kLiveConnected || got[1] == kLiveLost)) {
      // GTEST_SKIP returns from the test, so the descriptors have to be closed before it and not
      // by the lines at the end.
      for (int fd : fillers) ::close(fd);
      ::close(listener);
      GTEST_SKIP() << "the kernel did not hold the connect pending: " << statusText(got);
    }
    // An EXPECT and not an ASSERT, so that a failure still reaches the closing of the sockets
    // below.
    EXPECT_TRUE(timedOut) << statusText(owner_.statuses());
  }
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST_F(LiveProtocolTest, ErrorResponsesMapToStatusCodesInDocumentOrder) {
  struct Case {
    const char* name;
    std::string inner;
    // Only the codes that follow connecting and connected, which are put in front of them further
    // down.
    std::vector<int> expected;
  } cases[] = {
      {"two codes", "<errorCode>1043</errorCode><errorCode>1001</errorCode>", {kLiveError1043, kLiveError1001}},
      {"1002", "<errorCode>1002</errorCode>", {kLiveError1002}},
      {"success code", "<errorCode>1000</errorCode>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnerRecorder owner;
    Peers::ScriptedPeer peer;
    const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rp:errorResponse xmlns:rp=\"urn:x\">" +
                             c.inner + "</rp:errorResponse>";
    // The reply waits for the closing tag of the request, so it cannot overtake the body. The
    // pause keeps the document and the close apart.
    peer.addScript(Peers::Script()
                       .awaitReceived("</rp:live>")
                       .send(Peers::Wire::httpReply(200, "OK", {{"Content-Type", "text/xml"}}, body))
                       .pause(200ms)
                       .close());
    LVProtocol protocol(&owner, "u", "p");
    protocol.RequestLive(1, kStreamKindCamera, 2, 3, 4, 0);
    protocol.Connect("127.0.0.1", peer.port());
    ASSERT_TRUE(peer.waitForClosed(0, 10s));
    std::vector<int> expected = {kLiveConnecting, kLiveConnected};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    owner.waitStatus(expected);  // what arrived, or not, is checked below
    // After an errorResponse the flag is clear: the close that follows reports
    // no loss; the connection then reconnects (0, 1) by itself.
    const std::vector<int> got = owner.statuses();
    // Has to stop the test when too few statuses came: the next line builds a range of
    // expected.size() elements and would run past the end.
    ASSERT_GE(got.size(), expected.size()) << statusText(got);
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + expected.size()), expected) << statusText(got);
    EXPECT_EQ(std::count(got.begin(), got.end(), kLiveLost), 0) << statusText(got);
  }
}

TEST_F(LiveProtocolTest, OtherDocumentsAreIgnored) {
  Peers::ScriptedPeer peer;
  const std::string body = "<?xml version=\"1.0\"?><rp:liveResponse xmlns:rp=\"urn:x\"><x>1</x></rp:liveResponse>";
  // An error document after it shows when the first one has been dealt with.
  const std::string marker =
      "<?xml version=\"1.0\"?><rp:errorResponse xmlns:rp=\"urn:x\">"
      "<errorCode>1002</errorCode></rp:errorResponse>";
  // Both replies answer the one request on the same connection. Had the first document produced a
  // status, it would stand third, where the marker's code is expected, and the prefix would not
  // match.
  peer.addScript(Peers::Script()
                     .awaitReceived("</rp:live>")
                     .send(Peers::Wire::httpReply(200, "OK", {{"Content-Type", "text/xml"}}, body))
                     .send(Peers::Wire::httpReply(200, "OK", {{"Content-Type", "text/xml"}}, marker)));
  LVProtocol protocol(&owner_, "u", "p");
  protocol.RequestLive(1, kStreamKindCamera, 2, 3, 4, 0);
  protocol.Connect("127.0.0.1", peer.port());
  // Nothing between the connection and the marker's code.
  EXPECT_TRUE(owner_.waitStatus({kLiveConnecting, kLiveConnected, kLiveError1002})) << statusText(owner_.statuses());
}

TEST_F(LiveProtocolTest, DestructionSaysGoodbyeWithADisconnectBody) {
  Peers::StreamingPeer peer;
  peer.setTrack(smallTrack(), 1000000, true);
  {
    LVProtocol protocol(&owner_, "u", "p");
    protocol.RequestLive(1, kStreamKindCamera, 2, 3, 4, 0);
    protocol.Connect("127.0.0.1", peer.port());
    // Makes sure the stream is running before the protocol goes out of scope, so there is a live
    // connection to say goodbye on.
    ASSERT_TRUE(owner_.waitParts(2));
  }
  // The first request is the live one; the second can only be made by the destructor, which has
  // already run here.
  ASSERT_TRUE(peer.waitForRequests(2, 5s));
  const auto reqs = peer.requests();
  EXPECT_EQ(reqs.back().body, LVProtocol::FormatDisconnectBody());
}

TEST_F(LiveProtocolTest, FirstGenerationSendsTheQueryAndSkipsUnknownProfiles) {
  Peers::StreamingPeer peer;
  peer.setTrack(smallTrack(), 1000000, true);
  LVProtocolBorea protocol(&owner_, "u", "p");
  // The low 32 bits of this device number are 5, and the query checked below carries just that 5.
  // The first argument and the two server numbers do not appear in it, and profile 1 becomes the
  // name Low.
  protocol.RequestLive(99, kStreamKindCamera, 1, 2, 0x1234500000005ull, 1);
  protocol.Connect("127.0.0.1", peer.port());
  ASSERT_TRUE(owner_.waitParts(3));
  const auto req = peer.requests()[0];
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.target, "/api/live?sensor=5&profile=Low");
  // Parts have already arrived, and they come after the connected status, so both elements exist.
  EXPECT_EQ(owner_.statuses()[0], kLiveConnecting);
  EXPECT_EQ(owner_.statuses()[1], kLiveConnected);

  // A recorder of its own, because the first protocol is still running and reporting to owner_.
  OwnerRecorder other;
  Peers::StreamingPeer quiet;
  LVProtocolBorea unknown(&other, "u", "p");
  // Profile 5 has no name in the query. The request is then neither sent nor thrown away: the
  // checks below find no request at the peer and one still pending.
  unknown.RequestLive(1, kStreamKindCamera, 1, 2, 5, 5);
  unknown.Connect("127.0.0.1", quiet.port());
  ASSERT_TRUE(other.waitStatus({kLiveConnecting, kLiveConnected}));
  // Nothing marks a request that is not made, so the peer is given some time after the connected
  // status before it is checked.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(quiet.requests().empty());
  EXPECT_EQ(unknown.PendingCount(), 1);
}

TEST_F(LiveProtocolTest, FirstGenerationFaultsMapToStatusCodes) {
  struct Case {
    const char* name;
    const char* detail;
    // Empty where the fault must be ignored: a number without a status of its own, a fault without
    // a detail, and one whose first element is not the faultcode.
    std::vector<int> expected;
  } cases[] = {
      {"1002",
       "<faultcode>SOAP-ENV:Server</faultcode><faultstring>x</faultstring><detail><code>1002</code></detail>",
       {kLiveError1002}},
      {"1043",
       "<faultcode>c</faultcode><faultstring>x</faultstring><detail><code>1043</code></detail>",
       {kLiveError1043}},
      {"other number", "<faultcode>c</faultcode><faultstring>x</faultstring><detail><code>1004</code></detail>", {}},
      {"short fault", "<faultcode>c</faultcode><faultstring>x</faultstring>", {}},
      {"no faultcode first",
       "<faultstring>x</faultstring><faultcode>c</faultcode><detail><code>1002</code></detail>",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnerRecorder owner;
    Peers::ScriptedPeer peer;
    const std::string body = std::string(
                                 "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/"
                                 "soap-envelope\"><SOAP-ENV:Body><SOAP-ENV:Fault>") +
                             c.detail + "</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // A request of this generation is a GET, so the blank line that ends the headers ends the
    // request too.
    peer.addScript(
        Peers::Script()
            .awaitReceived("\r\n\r\n")
            .send(Peers::Wire::httpReply(500, "Internal Server Error", {{"Content-Type", "text/xml"}}, body)));
    LVProtocolBorea protocol(&owner, "u", "p");
    protocol.RequestLive(1, kStreamKindCamera, 2, 3, 4, 0);
    protocol.Connect("127.0.0.1", peer.port());
    // Profile 0 goes out under the name Original. Seeing it shows the request arrived; the pause
    // after it leaves time for the reply to be handled.
    ASSERT_TRUE(peer.waitForReceived(0, "profile=Original", 10s));
    std::this_thread::sleep_for(300ms);
    std::vector<int> expected = {kLiveConnecting, kLiveConnected};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    // Compares the whole record and not just its beginning, so a code reported for an ignored
    // fault, or a loss, fails the case.
    EXPECT_EQ(owner.statuses(), expected) << statusText(owner.statuses());
  }
}

TEST_F(LiveProtocolTest, OtherGenerationsTalkToNobody) {
  LVProtocolRTSP protocol(&owner_);
  // Returns 0 and reports nothing, so the port number does not matter. The calls after it are
  // accepted in the same way, without a status.
  EXPECT_EQ(protocol.Connect("127.0.0.1", 1), 0);
  protocol.RequestLive(1, 2, 3, 4, 5, 6);
  protocol.Disconnect();
  EXPECT_TRUE(owner_.statuses().empty());  // no thread of its own reports later
}
