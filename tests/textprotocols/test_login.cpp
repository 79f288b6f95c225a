#include <gtest/gtest.h>

#include <atomic>

#include <apr_time.h>

#include "peers/FakeRecorder.h"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/RpSocketHelper.h"
#include "engine/textprotocols/transport/RpText.h"

namespace {

// The default name and password are the ones an unconfigured fake accepts. The port has to come
// from fake.port() after start().
RoServerInfoW MakeLoginInfo(uint16_t port, const std::wstring& user = L"admin",
                            const std::wstring& password = L"secret") {
  RoServerInfoW info;
  info.SetHost(L"127.0.0.1");
  info.SetPort(port);
  info.SetUserName(user);
  info.SetPassword(password);
  return info;
}

// Picks out the requests with this command in the order the fake lists them. The result is a copy,
// so requests made afterwards need a new call, and it may be empty: check its size before
// indexing.
std::vector<Peers::RecorderRequest> Commands(Peers::FakeRecorder& fake, const std::string& command) {
  std::vector<Peers::RecorderRequest> out;
  for (const auto& r : fake.requests())
    if (r.command == command) out.push_back(r);
  return out;
}

}  // namespace

TEST(TextLogin, RospSucceedsAndHandsConnectionToTextSession) {
  Peers::FakeRecorder fake;
  ASSERT_TRUE(fake.start());
  {
    CROSPClient client(MakeLoginInfo(fake.port()));
    ASSERT_EQ(client.UserLogin(), kRpOk);
    // Comparing the whole vector checks the count too: exactly one handshake took place and it
    // passed.
    EXPECT_EQ(fake.handshakeChecks(), std::vector<bool>{true});
    EXPECT_EQ(fake.loginChecks(), std::vector<bool>{true});
    auto logins = Commands(fake, "USERLOGIN");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].value("HasLoginHandShakingKey"), "1");
    EXPECT_EQ(logins[0].value("ClientCodepageCap"), "65001");
    EXPECT_NE(logins[0].head.find("HasTextSession:1\r\n"), std::string::npos);
    // Numbers run on within a login, so the login request carries the number right after its
    // handshake.
    EXPECT_EQ(logins[0].cseq, Commands(fake, "GETLOGINHANDSHAKINGKEY")[0].cseq + 1);

    RoServerInfoW info = client.GetServerInfo();
    EXPECT_EQ(info.GetSessionNo(), 4242u);
    EXPECT_EQ(info.GetServerKind(), kServerKindConsole);
    EXPECT_EQ(info.GetServerType(), L"Kel Vandor");
    EXPECT_EQ(info.GetVersion(), L"3.2.1");
    EXPECT_EQ(info.GetServerIdentification(), L"KV-0042");
    EXPECT_EQ(info.GetAllowChannels(), 1);  // low 16 bits of 65537
    EXPECT_EQ(info.GetFlag3(), 0);          // no IO-Control: the counting field ends at 0
    ASSERT_EQ(client.GetCameras().size(), 2u);
    EXPECT_EQ(client.GetCameras()[0].name, L"Front door");
    // The value is 0x200000000: 2 in the upper 32 bits and 0 in the lower 32.
    EXPECT_EQ(client.GetCameras()[1].ID, 2ull << 32);
    // Waited for instead of read at once, because a finished login does not prove that the fake
    // has already seen the text session.
    EXPECT_TRUE(fake.waitForTextSession(10000));
    EXPECT_TRUE(client.IsConnected());
  }
  // The client left its scope just above, and its destruction must end the text session at the
  // recorder.
  EXPECT_TRUE(fake.waitForTextSessionClosed(10000));
}

TEST(TextLogin, RoppSucceeds) {
  Peers::FakeRecorder fake;
  ASSERT_TRUE(fake.start());
  CROPPClient client(MakeLoginInfo(fake.port()));
  ASSERT_EQ(client.Login(), kRpOk);
  EXPECT_EQ(fake.loginChecks(), std::vector<bool>{true});
  EXPECT_EQ(fake.handshakeChecks(), std::vector<bool>{true});
  RoServerInfoW info = client.GetServerInfo();
  EXPECT_EQ(info.GetSessionNo(), 4242u);
  EXPECT_EQ(info.GetServerKind(), kServerKindConsole);
  EXPECT_EQ(info.GetFlag1(), -1);  // no feature flags in the reply
  EXPECT_EQ(client.GetServerDescription(), "Kelvandor3.2.1");
  EXPECT_EQ(client.GetUrl(), "ropp://127.0.0.1");
  auto logins = Commands(fake, "USERLOGIN");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].url, "ropp://127.0.0.1");
  EXPECT_EQ(logins[0].value("Support-Channel-Count"), "96");
  // One handshake and one login leave the counter at 2. A fallback to version 1.0 would have used
  // one more number.
  EXPECT_EQ(client.GetCSeq(), 2u);
}

// Runs both clients through the same refusal. The two protocols differ in one row: status 500 is a
// refused login for ROSP but a missing connection for ROPP. A forcedStatus of 0 lets the fake
// judge the name and password itself.
TEST(TextLogin, RefusalsMapToTheProtocolsCodes) {
  struct Row {
    const char* name;
    std::wstring user;
    std::wstring password;
    int forcedStatus;
    int rosp;
    int ropp;
  } rows[] = {
      {"wrong password gives 602", L"admin", L"wrong", 0, kRpBadArgument, kRpBadArgument},
      {"unknown user", L"mallory", L"secret", 0, kRpRefused, kRpRefused},
      {"status 613", L"admin", L"secret", 613, kRpRefused, kRpRefused},
      {"status 500", L"admin", L"secret", 500, kRpLoginRefused, kRpNoConnection},
      {"status 606", L"admin", L"secret", 606, kRpLoginRefused, kRpLoginRefused},
      {"status 403", L"admin", L"secret", 403, kRpLoginRefused, kRpLoginRefused},
  };
  for (const Row& row : rows) {
    Peers::FakeRecorder fake;
    fake.config().forcedLoginStatus = row.forcedStatus;
    ASSERT_TRUE(fake.start());
    {
      CROSPClient rosp(MakeLoginInfo(fake.port(), row.user, row.password));
      EXPECT_EQ(rosp.UserLogin(), row.rosp) << row.name;
      // A refused login must leave no session number behind.
      EXPECT_EQ(rosp.GetSessionNo(), 0u) << row.name;
    }
    CROPPClient ropp(MakeLoginInfo(fake.port(), row.user, row.password));
    EXPECT_EQ(ropp.Login(), row.ropp) << row.name;
    EXPECT_EQ(ropp.GetServerInfo().GetSessionNo(), 0u) << row.name;
    // With a forced status the credentials do not decide the answer, so the checks are looked at
    // just for the rows without one. Two entries are expected: the ROSP login first, then the ROPP
    // login.
    if (row.forcedStatus == 0) {
      ASSERT_EQ(fake.loginChecks().size(), 2u) << row.name;
      EXPECT_FALSE(fake.loginChecks()[0]) << row.name;
    }
  }
}

TEST(TextLogin, FallsBackToVersion10WithNextCSeq) {
  Peers::FakeRecorder fake;
  fake.config().refuseHandshake20 = true;
  ASSERT_TRUE(fake.start());
  CROSPClient rosp(MakeLoginInfo(fake.port()));
  ASSERT_EQ(rosp.UserLogin(), kRpOk);
  // Both attempts are recorded. The second differs in its protocol version and takes the next
  // CSeq, while its body is the same as the first.
  auto handshakes = Commands(fake, "GETLOGINHANDSHAKINGKEY");
  ASSERT_EQ(handshakes.size(), 2u);
  EXPECT_EQ(handshakes[0].protocol, "ROSP/2.0");
  EXPECT_EQ(handshakes[1].protocol, "ROSP/1.0");
  EXPECT_EQ(handshakes[1].cseq, handshakes[0].cseq + 1);
  EXPECT_EQ(handshakes[1].body, handshakes[0].body);
  EXPECT_EQ(fake.loginChecks(), std::vector<bool>{true});

  CROPPClient ropp(MakeLoginInfo(fake.port()));
  ASSERT_EQ(ropp.Login(), kRpOk);
  // The same fake still lists the two ROSP handshakes at 0 and 1, so the ROPP pair sits at 2 and
  // 3.
  handshakes = Commands(fake, "GETLOGINHANDSHAKINGKEY");
  ASSERT_EQ(handshakes.size(), 4u);
  EXPECT_EQ(handshakes[2].protocol, "ROPP/2.0");
  EXPECT_EQ(handshakes[3].protocol, "ROPP/1.0");
  EXPECT_EQ(handshakes[3].cseq, handshakes[2].cseq + 1);
  // back() is the ROPP login, the latest one recorded. If the first handshake has number n, the
  // retry has n + 1 and the login n + 2.
  EXPECT_EQ(Commands(fake, "USERLOGIN").back().cseq, handshakes[3].cseq + 1);
}

TEST(TextLogin, WithoutHandshakeKeyPasswordAlone) {
  Peers::FakeRecorder fake;
  // With a key of 0 the login goes ahead without one and says so in HasLoginHandShakingKey.
  fake.config().handshakeKey = 0;
  // 256 characters is the longest password that still fits; the next client tries 257.
  fake.config().password = std::string(256, 'p');
  ASSERT_TRUE(fake.start());
  CROSPClient rosp(MakeLoginInfo(fake.port(), L"admin", std::wstring(256, L'p')));
  ASSERT_EQ(rosp.UserLogin(), kRpOk);
  auto logins = Commands(fake, "USERLOGIN");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].value("HasLoginHandShakingKey"), "0");
  EXPECT_EQ(logins[0].value("Password-Length"), "256");
  EXPECT_EQ(fake.loginChecks(), std::vector<bool>{true});

  // Longer texts do not fit the password block: refused, never cut.
  CROSPClient tooLong(MakeLoginInfo(fake.port(), L"admin", std::wstring(257, L'p')));
  EXPECT_EQ(tooLong.UserLogin(), kRpBadArgument);
  // The count is still 1, so the refusal came before a second USERLOGIN was sent.
  EXPECT_EQ(Commands(fake, "USERLOGIN").size(), 1u);
}

TEST(TextLogin, UnsafeNamesAndMissingServer) {
  Peers::FakeRecorder fake;
  ASSERT_TRUE(fake.start());
  // A line break inside the name would end its header line and turn the rest into a header of its
  // own.
  CROSPClient injected(MakeLoginInfo(fake.port(), L"admin\r\nX-Evil: 1"));
  EXPECT_EQ(injected.UserLogin(), kRpBadArgument);
  CROPPClient injectedRopp(MakeLoginInfo(fake.port(), L"ad\nmin"));
  EXPECT_EQ(injectedRopp.Login(), kRpBadArgument);
  RoServerInfoW badHost = MakeLoginInfo(fake.port());
  // Spaces separate the parts of a request line, so a host containing one would shift the parts
  // after it.
  badHost.SetHost(L"host name");
  CROSPClient spaced(badHost);
  EXPECT_EQ(spaced.UserLogin(), kRpBadArgument);
  // None of the three clients got as far as a request: names and host are checked before anything
  // is sent.
  EXPECT_TRUE(fake.requests().empty());
  // Read before stop(), so that the last two clients try a port where nothing listens any more.
  const uint16_t port = fake.port();
  fake.stop();
  CROSPClient nobody(MakeLoginInfo(port));
  EXPECT_EQ(nobody.UserLogin(), kRpNoConnection);
  CROPPClient nobodyRopp(MakeLoginInfo(port));
  EXPECT_EQ(nobodyRopp.Login(), kRpNoConnection);
}

TEST(TextLogin, OversizedCountsAndHeadersGiveSeven) {
  // Each extra follows headers that would otherwise mean a valid login, so the failure can be put
  // down to the extra alone. The last row is a single header of 70 * 1024 = 71680 characters.
  struct Row {
    const char* name;
    std::string extra;
  } rows[] = {
      {"camera count", "Camera-Count: 2000000000\r\n"},
      {"negative camera count", "Camera-Count: -5\r\n"},
      {"time zone size", "Camera-Count: 0\r\nTimeZoneInfoSize: 2000000000\r\n"},
      {"endless header", "Camera-Count: 0\r\nX: " + std::string(70 * 1024, 'a') + "\r\n"},
  };
  for (const Row& row : rows) {
    Peers::FakeRecorder fake;
    ASSERT_TRUE(fake.start());
    fake.setHandler([&](const Peers::RecorderRequest& request, Peers::RecorderReply* reply) {
      // Returning false leaves other commands, such as the handshake, to the fake; returning true
      // sends the reply filled in here.
      if (request.command != "USERLOGIN") return false;
      reply->head =
          "ROSP/2.0 200 OK\r\nServer-Type: Kel Vandor\r\nUser-Valid: 1\r\nUser-Session-No: 9\r\n" + row.extra + "\r\n";
      return true;
    });
    CROSPClient client(MakeLoginInfo(fake.port()));
    EXPECT_EQ(client.UserLogin(), kRpNoConnection) << row.name;
    EXPECT_TRUE(client.GetCameras().empty()) << row.name;
  }
}

TEST(TextLogin, TimeZoneBytesAreConsumedBeforeTheSession) {
  Peers::FakeRecorder fake;
  // These 16 bytes follow the login reply and must be read off the connection before the text
  // session takes it over. Otherwise the session would look for its first message in the middle of
  // them.
  fake.config().timeZoneInfoSize = 16;
  fake.config().extraLoginHeaders = "IO-Control: 1\r\nUser-Privilege: 3\r\n";
  fake.config().rospServerType = "Harbel";
  ASSERT_TRUE(fake.start());
  CROSPClient client(MakeLoginInfo(fake.port()));
  ASSERT_EQ(client.UserLogin(), kRpOk);
  // The IO-Control header set above turns this flag to 1; the ROSP login without that header ends
  // with 0.
  EXPECT_EQ(client.GetServerInfo().GetFlag3(), 1);
  EXPECT_EQ(client.GetServerInfo().GetServerKind(), kServerKindPrivileged);
  ASSERT_TRUE(fake.waitForTextSession(10000));
  // The session reads the next pushed message cleanly, so no time-zone byte was left behind.
  // Counted on the session's thread, read here.
  std::atomic<int> events{0};
  RpEventCallback* entry = new RpEventCallback;
  // The lambda captures nothing, so the counter reaches it through the user pointer. Other event
  // IDs are ignored.
  entry->function = [](ST_Rp_Event event, void* user) {
    if (event.eventID == 6002) ++*static_cast<std::atomic<int>*>(user);
  };
  entry->user = &events;
  client.EventList().AddCallback(entry);
  fake.pushMessage("IODEVICEINFO", "DeviceCount: 0\r\n");
  // Polls up to 1000 times with a pause of 10000 microseconds, so it gives up after about 10
  // seconds.
  for (int i = 0; i < 1000 && events == 0; ++i) apr_sleep(10000);
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(client.IsConnected());
  // The counter goes before the client does: the session's closing events
  // must not reach it.
  EXPECT_TRUE(client.EventList().RemoveCallback(entry));
  // The test allocated the entry and frees it, but not before RemoveCallback has taken it out of
  // the list. Freed earlier, it would leave the list with a dangling pointer.
  delete entry;
}

TEST(TextLogin, FakeServesInventoryOnlyToTheLoggedInSession) {
  Peers::FakeRecorder fake;
  ASSERT_TRUE(fake.start());
  // Sends one raw request and returns the reply's status: -1 without a connection, 0 if no status
  // is found under ROSP/2.0. The body is written when Content-Length is above 0; otherwise the
  // caller's string stays as it was.
  auto ask = [&](uint32_t session, std::string* body) {
    CNetHelper request;
    request.Connect("127.0.0.1", fake.port(), 5000);
    if (!request.HasSocket()) return -1;
    std::string text;
    request.SendRequest(FormatString(
        &text, "GETPRIVACYMASKINFO 127.0.0.1 ROSP/2.0\r\nCSeq: 4\r\nUser-Session-No: %u\r\n\r\n", session));
    std::string reply;
    // Reading stops at the blank line, so the body is still to come and is fetched by its exact
    // length.
    request.ReadHeader(&reply, "\r\n\r\n");
    int status = 0;
    GetHeaderInt(reply.c_str(), "ROSP/2.0", &status);
    uint32_t length = 0;
    if (GetHeaderUInt(reply.c_str(), "Content-Length:", &length) && length > 0) {
      body->assign(length, '\0');
      request.ReceiveExact(&(*body)[0], static_cast<int>(length), 5000);
    }
    return status;
  };
  std::string body;
  EXPECT_EQ(ask(1, &body), 401);
  EXPECT_EQ(ask(fake.config().sessionNo, &body), 200);
  PrivacyMaskMap masks;
  ASSERT_TRUE(ParsePrivacyMaskText(body, &masks));
  // The count is asserted before masks[1] is used, so the rectangle is read from an entry that
  // came out of the parsed text.
  ASSERT_EQ(masks.count(1), 1u);
  EXPECT_EQ(masks[1].RectAt(0).width, 100);
}

TEST(TextLogin, StatusIsReadUnderEachProtocolsOwnToken) {
  Peers::FakeRecorder fake;
  ASSERT_TRUE(fake.start());
  fake.setHandler([](const Peers::RecorderRequest& request, Peers::RecorderReply* reply) {
    if (request.command != "USERLOGIN") return false;
    // Each protocol answers under the other version's token.
    const bool ropp = request.protocol.compare(0, 4, "ROPP") == 0;
    // The reply would be a success in every other respect: status 200 and User-Valid 1. A token
    // the client does not look for is enough to fail the login.
    reply->head = std::string(ropp ? "ROPP/2.0" : "ROSP/1.0") + " 200 OK\r\nUser-Valid: 1\r\n\r\n";
    return true;
  });
  CROSPClient rosp(MakeLoginInfo(fake.port()));
  EXPECT_EQ(rosp.UserLogin(), kRpNoConnection);
  CROPPClient ropp(MakeLoginInfo(fake.port()));
  EXPECT_EQ(ropp.Login(), kRpNoConnection);
}

TEST(TextLogin, RoppFeatureFlagsCodepageAndOemName) {
  Peers::FakeRecorder fake;
  // "0" gives 0, any other text 1, an empty value or an absent key -1; the OEM name is a token.
  fake.config().extraLoginHeaders =
      "AllowSmartGuard: 0\r\nAllowCounting: yes\r\nAllowPOS:\r\nServerCodePageCap: 936\r\nOEM-Name: Acme Corp\r\n";
  ASSERT_TRUE(fake.start());
  CROPPClient client(MakeLoginInfo(fake.port()));
  ASSERT_EQ(client.Login(), kRpOk);
  RoServerInfoW info = client.GetServerInfo();
  // AllowSmartGuard gives the 0 here and AllowCounting: yes the 1 in the third flag. The two flags
  // at -1 cover the empty value and the absent key.
  EXPECT_EQ(info.GetFlag1(), 0);
  EXPECT_EQ(info.GetFlag2(), -1);
  EXPECT_EQ(info.GetFlag3(), 1);
  EXPECT_EQ(info.GetFlag4(), -1);
  // The value ends at the first space, so Acme Corp is kept as Acme.
  EXPECT_EQ(info.GetOEMName(), L"Acme");
  EXPECT_EQ(client.GetServerCodepageCap(), 936u);
}
