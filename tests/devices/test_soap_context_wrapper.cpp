// The per-request SOAP context and the result codes and log lines of both
// server generations, against the fake management server, the fake
// first-generation server and a canned peer that records what was sent.

#include <gtest/gtest.h>

#include <stdsoap2.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/envelope/SoapSettings.h"
#include "engine/soap/firstgen/CBorea1XRPCProtocol.h"
#include "peers/CannedSoapPeer.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/ScriptedPeer.h"
#include "peers/TlsFrontPeer.h"
#include "peers/management/FakeManagementServer.h"

namespace mgmt = OrvoBoreaManagementService;
using Failure = FakeManagementServer::Failure;

namespace {

// Checks what callers of the two server generations see of a call: its result code, its log line
// and what went over the wire. serverList makes one call through a SoapContextWrapper and then has
// GetRpcResultCode and GetRpcResultText turn the raw result and the context into an Outcome; the
// first generation maps the bare number that its protocol object reports. Further tests look at
// the context itself, across repeated calls, Reset, captured answers and TLS. Tests that change
// process-wide settings save them first and put them back at the end.
constexpr unsigned int kWrapperSession = 77;
constexpr int kWrapperTimeout = 10;

// The session number must equal kWrapperSession, and the user line must match the "admin" and
// "secret" that the tests log in with.
const char kWrapperScenario[] = R"(session 77
user admin secret 1
server 1 manage "Main"
server 2 recording "Recorder"
device 2 10 video "Box A"
camera 10 11 "Front door"
)";

FakeManagementServer::Site wrapperScenarioSite() {
  FakeManagementServer::Site site;
  std::string error;
  // A scenario that does not parse fails the test with the parser's message, but the site is still
  // returned and the test goes on.
  EXPECT_TRUE(FakeManagementServer::parseScenario(kWrapperScenario, &site, &error)) << error;
  return site;
}

// A fault for failNext, with the code and text that the caller should find again in the result
// code and log line.
Failure fault(int code, const char *info) {
  Failure f;
  f.kind = Failure::Kind::kFault;
  f.errorCode = code;
  f.errorInfo = info;
  return f;
}

// One getServerList through a wrapper; the code and the log line.
struct Outcome {
  // Starts at a value other than SOAP_OK, so an Outcome that was not filled in does not look like
  // a success.
  int result = -1;
  int code = 0;
  std::string text;
};

Outcome serverList(SoapContextWrapper &w, const std::string &endpoint) {
  Outcome o;
  mgmt::rp__getServerListResponse r;
  // Call takes the generated stub and passes the remaining arguments on to it. The response is
  // dropped on return, as only the outcome is of interest.
  o.result = w.Call(endpoint, mgmt::soap_call_rp__getServerList, kWrapperSession, mgmt::ServerIDItemList(), r);
  // Code and text are read while the context still holds this call's fault, so before another call
  // or a Reset.
  o.code = GetRpcResultCode(&w, o.result);
  o.text = GetRpcResultText(&w, o.result);
  return o;
}

// An address on this machine where the connection is refused, so the failure comes at once and not
// after a time-out.
std::string refusedEndpoint() {
  return "http://127.0.0.1:" + std::to_string(Peers::ScriptedPeer::refusedPort()) + "/api/RPC";
}

}  // namespace

TEST(RpcResults, CodesAndTextsOfEveryOutcomeAgainstTheManagementServer) {
  FakeManagementServer fake(wrapperScenarioSite());
  struct Row {
    const char *what;
    std::function<void()> arrange;
    const char *password;
    bool refused;
    int code;
    std::string text;
  } rows[] = {
      {"success", [] {}, "secret", false, kRpcResultOk, "RPC OK"},
      {"fault with errorData", [&] { fake.failNext("getServerList", fault(1004, "session id wrong")); }, "secret",
       false, 1004, "RPC Failed, error code:1004, error info:session id wrong"},
      {"errorInfo stays on one line", [&] { fake.failNext("getServerList", fault(1009, "busy\nnow")); }, "secret",
       false, 1009, "RPC Failed, error code:1009, error info:busy now"},
      {"wrong password", [] {}, "wrong", false, 401, "RPC Failed, retCode:401"},
      {"connection refused", [] {}, "secret", true, SOAP_TCP_ERROR, "RPC Failed, retCode:28"},
  };
  for (const Row &r : rows) {
    // Must come right before the call, since failNext arms a failure for the next getServerList.
    // The call uses it up, and the following row starts without one.
    r.arrange();
    // A new wrapper for each row keeps a fault of one row out of the next.
    SoapContextWrapper w("admin", r.password, kWrapperTimeout, kWrapperTimeout, kWrapperTimeout);
    const Outcome o = serverList(w, r.refused ? refusedEndpoint() : SoapContextWrapper::RpcEndpoint(fake.baseUrl()));
    // A fault's own errorCode wins over the raw result, as with 1004. Without errorData the raw
    // number stays: 401 for the wrong password, 28 for the refused connection.
    EXPECT_EQ(o.code, r.code) << r.what;
    EXPECT_EQ(o.text, r.text) << r.what;
    // The raw result and the mapped code must agree on success, although they use different
    // numbers for it.
    EXPECT_EQ(o.result == SOAP_OK, r.code == kRpcResultOk) << r.what;
  }
}

TEST(RpcResults, WithoutAContextTheTextSaysSo) {
  // Even result 0 gives this text, so the context is checked before the result.
  for (int result : {0, 28, 1004}) EXPECT_EQ(GetRpcResultText(nullptr, result), "Wrong argument. soapCtx is NULL");
  SoapContextWrapper w;
  // No call was made, so the context holds no fault: 0 becomes the success code and another result
  // passes through unchanged.
  EXPECT_EQ(GetRpcResultCode(&w, 0), kRpcResultOk);
  EXPECT_EQ(GetRpcResultCode(&w, SOAP_EOF), SOAP_EOF);
}

TEST(RpcResults, FirstGenerationMappingAndTexts) {
  struct Row {
    int result;
    int code;
    const char *text;
  } rows[] = {
      {0, 1000, "RPC OK"},
      {10001, 1001, "RPC Failed, retCode:10001"},
      {10002, 2, "RPC Failed, retCode:10002"},
      {10003, 1027, "RPC Failed, retCode:10003"},
      {10004, 1036, "RPC Failed, retCode:10004"},
      {10005, 10005, "RPC Failed, retCode:10005"},
      {5, 5, "RPC Failed, retCode:5"},
      {401, 401, "RPC Failed, retCode:401"},
      {-1, -1, "RPC Failed, retCode:-1"},
  };
  for (const Row &r : rows) {
    // Zero and 10001 to 10004 are translated, other numbers pass through. The text keeps the
    // untranslated number: 10003 gives code 1027 but the line says retCode:10003.
    EXPECT_EQ(Borea1XResultToCode(r.result), r.code) << r.result;
    EXPECT_EQ(Borea1XResultText(r.result), r.text) << r.result;
  }
}

TEST(RpcResults, FirstGenerationOutcomesAgainstItsServer) {
  FakeFirstGenServer server;
  struct Row {
    const char *what;
    std::string reply;  // empty: the fake's own answer
    const char *password;
    bool refused;
    int code;
    const char *text;
  } rows[] = {
      {"success", "", "secret", false, 1000, "RPC OK"},
      {"fault with errorData",
       CannedSoapPeer::status(500, "Internal Server Error",
                              FakeFirstGenServer::fault11("SOAP-ENV:Server", "failed",
                                                          "<errorData><errorCode>5</errorCode>"
                                                          "<errorInfo>no such sensor</errorInfo></errorData>")),
       "secret", false, 5, "RPC Failed, retCode:5"},
      {"server fault without detail",
       CannedSoapPeer::status(500, "Internal Server Error", FakeFirstGenServer::fault11("SOAP-ENV:Server", "failed")),
       "secret", false, 2, "RPC Failed, retCode:10002"},
      {"wrong password", "", "wrong", false, 401, "RPC Failed, retCode:401"},
      {"connection refused", "", "secret", true, 1027, "RPC Failed, retCode:10003"},
  };
  for (const Row &r : rows) {
    // A row's reply is a whole HTTP answer with its status, while setResponse takes just the
    // content of a normal one.
    if (!r.reply.empty())
      server.setReply("startRecording", r.reply);
    else
      server.setResponse("startRecording", "<result>true</result>");
    Borea1X::CBorea1XRPCProtocol p;
    p.setConnectTimeout(kWrapperTimeout);
    p.setRecvTimeout(kWrapperTimeout);
    p.setSendTimeout(kWrapperTimeout);
    // The address built for the refused case is a temporary string, whose characters last only
    // until the end of this statement.
    p.setServerUrl(r.refused ? ("127.0.0.1:" + std::to_string(Peers::ScriptedPeer::refusedPort())).c_str()
                             : server.baseUrl().c_str());
    p.setUserName("admin");
    p.setPassword(r.password);
    // The call reports through this variable. As -1 maps to itself and no row expects it, a call
    // that left it untouched would fail the row.
    int result = -1;
    p.startRecording(1, &result);
    // A fault with errorData gives its own code, 5. One without gives 10002, which maps to 2.
    EXPECT_EQ(Borea1XResultToCode(result), r.code) << r.what;
    EXPECT_EQ(Borea1XResultText(result), r.text) << r.what;
  }
}

TEST(SoapContextWrapper, EveryCallOfASequenceCarriesTheCredentials) {
  FakeManagementServer fake(wrapperScenarioSite());
  SoapContextWrapper w("admin", "secret", kWrapperTimeout, kWrapperTimeout, kWrapperTimeout);
  const std::string endpoint = SoapContextWrapper::RpcEndpoint(fake.baseUrl());
  // The runtime forgets the credentials once a call has sent them.
  EXPECT_EQ(serverList(w, endpoint).code, kRpcResultOk);
  // Fails if the wrapper sets the account only once, at construction, and not again for each call.
  EXPECT_EQ(serverList(w, endpoint).code, kRpcResultOk);
  w.Reset();
  EXPECT_EQ(serverList(w, endpoint).code, kRpcResultOk);
  // Three calls must leave exactly three entries in the server's list.
  EXPECT_EQ(fake.operations(), (std::vector<std::string>{"getServerList", "getServerList", "getServerList"}));
}

TEST(SoapContextWrapper, ResetKeepsAccountAndTimeOutsAndDropsTheAttachment) {
  CannedSoapPeer peer;
  // The same answer serves both calls, so what differs between the two requests comes from the
  // wrapper.
  peer.setResponse(CannedSoapPeer::ok(
      CannedSoapPeer::envelope11("<rp:beginCommitResponse><commitId>5</commitId></rp:beginCommitResponse>")));
  // Non-ASCII account texts go out as their UTF-8 bytes.
  const std::string user = "us\xc3\xa9r";
  const std::string password = "p\xc3\xa4ss w\xc3\xb6rd";
  // Three different numbers, so that a mix-up of connect, receive and send time-outs would show.
  SoapContextWrapper w(user.c_str(), password.c_str(), 3, 4, 5);
  auto checkContext = [&](const char *when) {
    // The context is fetched anew at each check and not kept across Reset.
    struct soap *s = w.GetSoap();
    EXPECT_EQ(s->connect_timeout, 3) << when;
    EXPECT_EQ(s->recv_timeout, 4) << when;
    EXPECT_EQ(s->send_timeout, 5) << when;
    // With this flag gSOAP takes char strings as UTF-8. It is set separately for reading and
    // writing, so both modes are checked.
    EXPECT_TRUE(s->imode & SOAP_C_UTFSTRING) << when;
    EXPECT_TRUE(s->omode & SOAP_C_UTFSTRING) << when;
  };
  checkContext("after construction");

  // Static, so the bytes outlive the calls: gSOAP itself holds an attachment by pointer until it
  // is sent. The length given below leaves out the closing zero.
  static char image[] = "\x89PNG fake image bytes";
  ASSERT_EQ(w.AttachToNextCall("MIME_boundary", "<beginCommit>", image, sizeof image - 1, "image/png", "<image>"),
            SOAP_OK);
  mgmt::rp__beginCommitResponse r;
  const int first = w.Call(peer.url(), mgmt::soap_call_rp__beginCommit, kWrapperSession, r);
  EXPECT_EQ(GetRpcResultCode(&w, first), kRpcResultOk);
  EXPECT_EQ(r.commitId, 5u);

  w.Reset();
  checkContext("after Reset");
  mgmt::rp__beginCommitResponse again;
  // The same operation again with nothing attached, so leftovers of the first call would show up
  // in this request.
  const int second = w.Call(peer.url(), mgmt::soap_call_rp__beginCommit, kWrapperSession, again);
  EXPECT_EQ(GetRpcResultCode(&w, second), kRpcResultOk);

  const std::vector<CannedSoapPeer::Request> sent = peer.requests();
  // Must hold before the requests are indexed below.
  ASSERT_EQ(sent.size(), 2u);
  // Basic authentication is the Base64 form of "user:password", built here from the raw UTF-8
  // bytes without a detour through another encoding.
  const std::string basic = "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
  for (const CannedSoapPeer::Request &q : sent) EXPECT_EQ(q.header("Authorization"), basic);
  // The first request must be multipart and contain the image, the second neither. Checking only
  // the second would also pass if attachments were not sent at all.
  EXPECT_NE(sent[0].header("Content-Type").find("multipart/related"), std::string::npos);
  EXPECT_NE(sent[0].body.find("fake image bytes"), std::string::npos);
  EXPECT_EQ(sent[1].header("Content-Type").find("multipart"), std::string::npos);
  EXPECT_EQ(sent[1].body.find("fake image bytes"), std::string::npos);
}

// The default context only reads and writes stored text: it makes no call,
// so it carries no account and no time-outs, whatever the agents' settings.
TEST(SoapContextWrapper, DefaultContextHasNoAccountAndNoTimeOuts) {
  const Devices::RpcSettings saved = Devices::rpcSettings();
  // Values other than zero, so that a default context picking up these settings would be noticed.
  Devices::rpcSettings().connectTimeout = 7;
  Devices::rpcSettings().receiveTimeout = 8;
  Devices::rpcSettings().sendTimeout = 9;
  {
    SoapContextWrapper w;
    // Zero means no time-out in gSOAP.
    EXPECT_EQ(w.GetSoap()->connect_timeout, 0);
    EXPECT_EQ(w.GetSoap()->recv_timeout, 0);
    EXPECT_EQ(w.GetSoap()->send_timeout, 0);
    // The account must be an empty string: a null pointer would fail this comparison.
    EXPECT_STREQ(w.GetSoap()->userid, "");
    EXPECT_STREQ(w.GetSoap()->passwd, "");
  }
  Devices::rpcSettings() = saved;
  // These look at a newly made object and pin the built-in defaults, whatever the process-wide
  // settings hold.
  EXPECT_EQ(Devices::RpcSettings().receiveTimeout, 15);
  EXPECT_EQ(Devices::RpcSettings().longListReceiveTimeout, 45);
  EXPECT_EQ(Devices::RpcSettings().managementVolumeReceiveTimeout, 100);
}

// A captured answer read through the receiving half of a stub gives the
// same outcome as one read from a connection: its content, or its fault's
// errorData as the result code, or a reading error for a cut-off answer.
TEST(SoapContextWrapper, CapturedAnswersReadThroughAStubGiveTheirOutcome) {
  const std::string answer =
      CannedSoapPeer::envelope11("<rp:beginCommitResponse><commitId>5</commitId></rp:beginCommitResponse>");
  struct Row {
    const char *what;
    std::string text;
    bool ok;
    int errorCode;  // of the fault's errorData; 0: none
    std::string errorInfo;
  } rows[] = {
      {"answer", answer, true, 0, ""},
      {"fault with errorData",
       CannedSoapPeer::envelope11("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>no</faultstring>"
                                  "<detail><errorData><errorCode>1004</errorCode><errorInfo>session id wrong"
                                  "</errorInfo></errorData></detail></SOAP-ENV:Fault>"),
       false, 1004, "session id wrong"},
      {"cut off", answer.substr(0, answer.size() / 2), false, 0, ""},
      {"empty", "", false, 0, ""},
  };
  for (const Row &r : rows) {
    // Each answer gets its own context, so the fault of one row cannot be reported for the next.
    SoapContextWrapper w;
    mgmt::rp__beginCommitResponse response;
    // Takes the receiving stub in place of the calling one, so the text is parsed with no
    // connection and no request.
    const int rc = w.ReadAnswer(r.text, mgmt::soap_recv_rp__beginCommit, response);
    EXPECT_EQ(rc == SOAP_OK, r.ok) << r.what;
    int errorCode = 0;
    std::string errorInfo;
    // ErrorData is true only for the row whose fault carries errorData. For a cut-off or empty
    // answer it is false, with the code still 0 and the text empty.
    EXPECT_EQ(w.ErrorData(&errorCode, &errorInfo), r.errorCode != 0) << r.what;
    EXPECT_EQ(errorCode, r.errorCode) << r.what;
    EXPECT_EQ(errorInfo, r.errorInfo) << r.what;
    // The response has defined content only after a successful read.
    if (r.ok) {
      EXPECT_EQ(response.commitId, 5u) << r.what;
    }
    // Three cases: success gives kRpcResultOk, a fault with errorData its code 1004, and a reading
    // error the raw result itself.
    EXPECT_EQ(GetRpcResultCode(&w, rc), r.ok ? kRpcResultOk : r.errorCode ? r.errorCode : rc) << r.what;
  }
}

TEST(SoapContextWrapper, HttpsCallsCheckTheServerCertificateEveryTime) {
  const SoapBindings::Settings saved = SoapBindings::settings();
  // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
  // characters.
  char folderTemplate[] = "/tmp/sentrova-wrapper-tls-XXXXXX";
  ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;
  FakeManagementServer fake(wrapperScenarioSite());
  Peers::TlsFrontPeer front(fake.port(), {"127.0.0.1"});
  // If the front does not start, the test returns here, before the settings are changed, so there
  // is nothing to put back.
  ASSERT_TRUE(front.start(folder));
  const std::string endpoint = "https://127.0.0.1:" + std::to_string(front.port()) + "/api/RPC";

  // Not trusted: nothing of the request reaches the server.
  {
    SoapContextWrapper w("admin", "secret", kWrapperTimeout, kWrapperTimeout, kWrapperTimeout);
    EXPECT_NE(serverList(w, endpoint).code, kRpcResultOk);
    EXPECT_EQ(front.bytesFromClients(), 0u);
  }
  // Trusted: every call of a sequence, also after a Reset, goes through TLS.
  SoapBindings::settings().tlsCaFile = front.certificateFile();
  {
    SoapContextWrapper w("admin", "secret", kWrapperTimeout, kWrapperTimeout, kWrapperTimeout);
    EXPECT_EQ(serverList(w, endpoint).code, kRpcResultOk);
    // Certificate checking must survive a Reset just as the account does.
    w.Reset();
    EXPECT_EQ(serverList(w, endpoint).code, kRpcResultOk);
  }
  // Only the two trusted calls reached the server behind the front.
  EXPECT_EQ(fake.operations().size(), 2u);
  // One completed handshake for each trusted call; the refused attempt does not count.
  EXPECT_EQ(front.handshakes(), 2);
  front.stop();
  SoapBindings::settings() = saved;
  // rmdir removes only an empty folder, so the certificate has to go first.
  std::remove((folder + "/front-cert.pem").c_str());
  ::rmdir(folder.c_str());
}
