/*
 * Runs the HTTPS client against loopback servers and checks which error or reply each situation
 * gives. A relay puts a TLS front before a scripted plain peer, so a request passes the client's
 * certificate check, then the front, then the peer that records what it received. The counters at
 * both stages let a test show how far a refused request got. The trust tests vary the
 * certificate's names and the authority file given to the client, while the others cover unusable
 * URLs, silence, an oversized body and a refused connection.
 */
#include "Classes/Platform/HttpClient.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/AgentTestApp.h"
#include "peers/ScriptedPeer.h"
#include "peers/TlsFrontPeer.h"
#include "sysutils/ManualClock.h"

namespace {

using namespace std::chrono_literals;

// The same number is the request's limit and the step of the manual clock in the silent-server
// test, so both have to count in the same unit.
constexpr int64_t kTimeout = 10 * 1000000;

// Path and query together; the trust test expects them unchanged in the request line the peer
// receives.
constexpr char kQuery[] = "/update_push_blacklist.php?ver=1.0&update=add&token=c0ffee&serverid=7";

// A relay on the loopback: TLS in front of a scripted plain peer.
struct Relay {
  // The front is built from the port of `back`, which works because members are constructed in
  // declaration order and `back` is declared before `front`.
  explicit Relay(std::vector<std::string> names, const std::string &body = "UPDATE SUCCESS")
      : front(back.port(), std::move(names)) {
    // The peer answers only after the blank line that ends the request headers, so a completed
    // reply means the whole request head came through.
    back.setDefaultScript(Peers::Script()
                              .awaitReceived("\r\n\r\n")
                              .send(Peers::Wire::httpReply(200, "OK", {{"Content-Type", "text/plain"}}, body))
                              .close());
    // The front gets the temporary folder to work in, so an invalid folder already counts as not
    // started; tests must check `started` before using the relay.
    started = dir.isValid() && front.start(dir.path().toStdString());
  }
  // The URL leads to the front's port, never straight to the plain peer.
  QUrl url(const std::string &host = "127.0.0.1") const {
    return QUrl(QString::fromStdString("https://" + host + ":" + std::to_string(front.port()) + kQuery));
  }
  QTemporaryDir dir;
  Peers::ScriptedPeer back;
  Peers::TlsFrontPeer front;
  bool started = false;
};

// `certificateNames` are what the relay's certificate is issued for, while `authority` picks the
// bundle the client checks it against: the relay's own, that of an unrelated relay, or none named.
struct TrustCase {
  const char *name;
  std::vector<std::string> certificateNames;
  enum Authority { Own, Other, System } authority;
  sb::HttpClient::Error expected;
};

class HttpClientTrust : public ::testing::TestWithParam<TrustCase> {};

TEST_P(HttpClientTrust, AnswersOnlyThroughACertificateTrustedForTheHost) {
  AgentTestApp();
  const TrustCase &c = GetParam();
  Relay relay(c.certificateNames);
  ASSERT_TRUE(relay.started);
  // A second relay whose certificate file serves as a valid bundle that does not vouch for the
  // first one; no request is sent to it.
  Relay stranger({"127.0.0.1"});
  ASSERT_TRUE(stranger.started);

  // For `System` neither condition below holds, so the bundle stays unset and the default options
  // apply.
  sb::HttpClient::Options options;
  if (c.authority == TrustCase::Own) options.caBundleFile = QString::fromStdString(relay.front.certificateFile());
  if (c.authority == TrustCase::Other) options.caBundleFile = QString::fromStdString(stranger.front.certificateFile());
  const sb::HttpClient::Reply reply = sb::HttpClient(options).get(relay.url(), kTimeout);

  EXPECT_EQ(reply.error, c.expected) << sb::HttpClient::errorText(reply.error);
  if (c.expected == sb::HttpClient::Error::None) {
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray("UPDATE SUCCESS"));
    ASSERT_TRUE(relay.back.waitForReceived(0, "\r\n\r\n", 5s));
    // `rfind` with position 0 can match only at the very start, so this tests that the request
    // begins with the expected line.
    EXPECT_EQ(relay.back.received(0).rfind(std::string("GET ") + kQuery + " HTTP/1.1\r\n", 0), 0u)
        << relay.back.received(0);
  } else {
    EXPECT_TRUE(reply.body.isEmpty());
    // Checking the error alone would not show when the client stopped; zero completed handshakes
    // and zero peer connections show that no request went out.
    EXPECT_EQ(relay.front.handshakes(), 0) << "the client went on with a certificate it should have refused";
    EXPECT_EQ(relay.back.connections(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, HttpClientTrust,
    ::testing::Values(
        TrustCase{"trusted_for_the_address", {"127.0.0.1"}, TrustCase::Own, sb::HttpClient::Error::None},
        TrustCase{"issued_by_another_authority", {"127.0.0.1"}, TrustCase::Other, sb::HttpClient::Error::Certificate},
        TrustCase{"unknown_to_the_system", {"127.0.0.1"}, TrustCase::System, sb::HttpClient::Error::Certificate},
        TrustCase{"trusted_but_for_another_name",
                  {"relay.sentrova.test"},
                  TrustCase::Own,
                  sb::HttpClient::Error::Certificate}),
    [](const ::testing::TestParamInfo<TrustCase> &info) { return std::string(info.param.name); });

TEST(HttpClient, RefusesWhatItCannotCheckWithoutSendingAnything) {
  AgentTestApp();
  Relay relay({"127.0.0.1"});
  ASSERT_TRUE(relay.started);
  QTemporaryDir dir;
  const QString own = QString::fromStdString(relay.front.certificateFile());
  // Aimed at the plain peer's real port, so a client that did send the request unencrypted would
  // be counted there.
  const QString plainUrl = QString("http://127.0.0.1:%1%2").arg(relay.back.port()).arg(kQuery);
  struct Case {
    const char *name;
    QString bundle;
    QUrl url;
    sb::HttpClient::Error expected;
  };
  // An https URL without a host is reported as `NotHttps` too, the same as a plain http one.
  const Case cases[] = {
      {"plain_http", own, QUrl(plainUrl), sb::HttpClient::Error::NotHttps},
      {"no_host", own, QUrl("https:///update_push_blacklist.php"), sb::HttpClient::Error::NotHttps},
      {"missing_bundle", dir.filePath("none.pem"), relay.url(), sb::HttpClient::Error::NoAuthority},
  };
  for (const Case &c : cases) {
    sb::HttpClient::Options options;
    options.caBundleFile = c.bundle;
    EXPECT_EQ(sb::HttpClient(options).get(c.url, kTimeout).error, c.expected) << c.name;
  }
  EXPECT_EQ(relay.back.connections(), 0);
  // Failed handshakes are added in, so even a TLS attempt that was broken off would show.
  EXPECT_EQ(relay.front.handshakes() + relay.front.failedHandshakes(), 0);
}

TEST(HttpClient, ASilentServerTimesOutOnTheEngineClock) {
  AgentTestApp();
  // Accepts and never says a word, not even the TLS handshake.
  Peers::ScriptedPeer silent;
  SysUtils::ManualClock clock;
  // `get()` blocks this thread, so a second one moves the clock, and only once the connection
  // exists; otherwise the time could pass before the request has begun. The 20 s bounds the wait
  // for that connection.
  std::thread stepper([&] {
    if (silent.waitForConnections(1, 20s)) clock.advance(kTimeout);
  });
  const sb::HttpClient::Reply reply =
      sb::HttpClient().get(QUrl(QString("https://127.0.0.1:%1/").arg(silent.port())), kTimeout);
  stepper.join();
  EXPECT_EQ(reply.error, sb::HttpClient::Error::Timeout) << sb::HttpClient::errorText(reply.error);
  EXPECT_STREQ(sb::HttpClient::errorText(reply.error), "timed out");
}

// The body of 4096 bytes is four times the limit of 1024, and the reply must then hold no part of
// it instead of the first 1024 bytes.
TEST(HttpClient, ABodyBeyondTheLimitFailsTheRequest) {
  AgentTestApp();
  Relay relay({"127.0.0.1"}, std::string(4096, 'x'));
  ASSERT_TRUE(relay.started);
  sb::HttpClient::Options options;
  options.caBundleFile = QString::fromStdString(relay.front.certificateFile());
  options.maxBodyBytes = 1024;
  const sb::HttpClient::Reply reply = sb::HttpClient(options).get(relay.url(), kTimeout);
  EXPECT_EQ(reply.error, sb::HttpClient::Error::TooLarge);
  EXPECT_TRUE(reply.body.isEmpty());
}

// No server listens on this port, and the failure must come back as `Connection`, distinct from a
// timeout or a certificate error.
TEST(HttpClient, RefusedConnectionsAnswerClearly) {
  AgentTestApp();
  const QUrl url(QString("https://127.0.0.1:%1/").arg(Peers::ScriptedPeer::refusedPort()));
  EXPECT_EQ(sb::HttpClient().get(url, kTimeout).error, sb::HttpClient::Error::Connection);
}

}  // namespace
