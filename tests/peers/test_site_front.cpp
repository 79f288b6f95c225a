// The site front: service calls and event-session requests on one port
// reach their own fakes, the bytes pass unchanged both ways, and a backend
// that closes closes the client's connection too.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "peers/EventPeer.h"
#include "peers/SiteFrontPeer.h"
#include "peers/management/FakeManagementServer.h"
#include "peers/management/FakeSiteGenerator.h"

namespace mgmt = OrvoBoreaManagementService;
using namespace std::chrono_literals;

namespace {

// Reads until `text` has arrived or the peer closed; what arrived.
std::string readFrontUntil(int fd, const std::string &text, std::chrono::milliseconds limit) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

class SiteFront : public ::testing::Test {
 protected:
  SiteFront() : site(FakeSite::bothGenerationsSite()), management(site), front(management.port()) {
    front.route("/api/event", events.port());
  }

  FakeManagementServer::Site site;
  FakeManagementServer management;
  Peers::EventPeer events;
  Peers::SiteFrontPeer front;
};

TEST_F(SiteFront, ServiceCallsAndEventSessionsShareOnePort) {
  SoapContextWrapper context("admin", "admin", 10, 10, 10);
  mgmt::rp__beginCommitResponse begin;
  const std::string url = "http://127.0.0.1:" + std::to_string(front.port()) + "/api/RPC";
  ASSERT_EQ(context.Call(url, mgmt::soap_call_rp__beginCommit, site.session, begin), SOAP_OK);
  EXPECT_EQ(management.operations().back(), "beginCommit");

  // An event-session request goes to the event server, and what it pushes
  // comes back through the front unchanged.
  events.setLoginAnswer("<result>true</result><sessionId>7</sessionId>");
  const int fd = Peers::connectLoopback(front.port());
  ASSERT_GE(fd, 0);
  const std::string request = "POST /api/event_session HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
  ASSERT_TRUE(Peers::LoopbackConnection::sendAll(fd, request.data(), request.size()));
  ASSERT_TRUE(events.waitForCount("/api/event_session", "", 1, 5s));
  ASSERT_TRUE(events.pushDocument(0, Peers::EventPeer::Kickout("password changed")));
  EXPECT_NE(readFrontUntil(fd, "password changed", 5s).find("password changed"), std::string::npos);

  // The event server going away closes the client's side as well.
  events.dropAll();
  readFrontUntil(fd, "never sent", 5s);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char byte;
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
  ::close(fd);

  EXPECT_EQ(front.paths(), (std::vector<std::string>{"/api/RPC", "/api/event_session"}));
}

TEST_F(SiteFront, ABackendThatIsDownClosesTheConnection) {
  Peers::SiteFrontPeer nowhere(Peers::LoopbackServer::refusedPort());
  const int fd = Peers::connectLoopback(nowhere.port());
  ASSERT_GE(fd, 0);
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(Peers::LoopbackConnection::sendAll(fd, request.data(), request.size()));
  EXPECT_EQ(readFrontUntil(fd, "HTTP", 5s), "");
  ::close(fd);
}

}  // namespace
