#include <gtest/gtest.h>

#include <apr_errno.h>

#include <chrono>
#include <functional>
#include <string>

#include "engine/textprotocols/transport/RpSocketHelper.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "peers/ScriptedPeer.h"

using namespace std::chrono_literals;

namespace {

// Runs `step` and gives the status of the transport error it threw, or 0 when
// it threw none. Any other exception fails the test on its way out.
int TransportStatusOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const RpTransportError& e) {
    return e.status();
  }
  return 0;
}

}  // namespace

// Every way a connection fails reaches the caller as the one transport error,
// carrying the failing step's status.
TEST(TextSocketHelper, FailuresCarryTheirStatus) {
  const TextProtocols::Settings saved = TextProtocols::settings();
  TextProtocols::settings().maxHeaderBytes = 64;
  struct Row {
    const char* name;
    Peers::Script script;
    std::function<void(CNetHelper&)> step;
    int status;
  } rows[] = {
      {"peer closes mid-read", Peers::Script().send("ROSP/2.0 200").close(),
       [](CNetHelper& net) {
         char buffer[32];
         net.ReceiveExact(buffer, sizeof buffer, 2000);
       },
       static_cast<int>(APR_EOF)},
      {"peer stays silent", Peers::Script().pause(500ms),
       [](CNetHelper& net) {
         std::string reply;
         net.ReadHeader(&reply, "\r\n\r\n", 100);
       },
       kRpWaitTimedOut},
      {"header beyond the limit", Peers::Script().send(std::string(100, 'x')),
       [](CNetHelper& net) {
         std::string reply;
         net.ReadHeader(&reply, "\r\n\r\n", 2000);
       },
       kRpReplyOverLimit},
      {"whole header", Peers::Script().send("ROSP/2.0 200\r\n\r\n"),
       [](CNetHelper& net) {
         std::string reply;
         net.ReadHeader(&reply, "\r\n\r\n", 2000);
         EXPECT_EQ(reply, "ROSP/2.0 200\r\n\r\n");
       },
       0},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    Peers::ScriptedPeer peer;
    peer.addScript(row.script);
    CNetHelper net;
    net.Connect("127.0.0.1", peer.port(), 2000);
    ASSERT_TRUE(net.HasSocket());
    EXPECT_EQ(TransportStatusOf([&] { row.step(net); }), row.status);
  }
  TextProtocols::settings() = saved;

  // A refused connect leaves no socket; every later step then fails.
  CNetHelper refused;
  refused.Connect("127.0.0.1", Peers::ScriptedPeer::refusedPort(), 2000);
  EXPECT_FALSE(refused.HasSocket());
  EXPECT_NE(refused.LastStatus(), APR_SUCCESS);
  EXPECT_EQ(TransportStatusOf([&] { refused.SendText("PING\r\n"); }), static_cast<int>(APR_ENOSOCKET));
  EXPECT_EQ(TransportStatusOf([&] {
              char c = 0;
              refused.ReceiveExact(&c, 1, 50);
            }),
            kRpWaitTimedOut);
}
