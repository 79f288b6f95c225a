// Envelope, header and fault of the management service: what a request looks
// like on the wire and how every kind of answer becomes the caller's code.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "SoapTestSupport.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "engine/soap/envelope/SoapSettings.h"
#include "peers/CannedSoapPeer.h"
#include "sysutils/Settings.h"

using namespace SoapTest;
using SoapBindings::SoapRpcResult;

namespace {

// A minimal good answer: one volume id and an empty volume list. Tests that need a successful call
// wrap it in an envelope, so it must stay complete enough to be read as SOAP_OK.
const std::string kResponse =
    "<rp:getManagementVolumeResponse><currentSelectVolumeId>3</currentSelectVolumeId>"
    "<allVolumeList/></rp:getManagementVolumeResponse>";

// Builds a SOAP 1.1 fault with unprefixed children. The code is inserted as given, prefix
// included, because the prefix decides the outcome: SOAP-ENV:Server gives 2 while a bare Server
// gives 12. The detail must be a whole detail element, since nothing is wrapped or escaped here.
std::string fault11(const std::string &code, const std::string &detail = "", const std::string &text = "boom") {
  return "<SOAP-ENV:Fault><faultcode>" + code + "</faultcode><faultstring>" + text + "</faultstring>" + detail +
         "</SOAP-ENV:Fault>";
}

// The SOAP 1.2 counterpart, where the code sits in Code/Value and the text in Reason/Text. The
// text is the second argument and the detail the third, the reverse of fault11; all are strings,
// so a swap would still compile.
std::string fault12(const std::string &code, const std::string &text, const std::string &detail = "") {
  return "<env:Fault><env:Code><env:Value>" + code + "</env:Value></env:Code><env:Reason><env:Text xml:lang=\"en\">" +
         text + "</env:Text></env:Reason>" + detail + "</env:Fault>";
}

// Keeps the runtime's own return value next to the code the caller finally sees, because the two
// may differ: a fault with errorData 1004 gives rc 2 and result 1004. The texts are owned strings,
// so they outlive the context they were read from.
struct Outcome {
  int rc;
  int result;
  std::string faultString;
  std::string detailText;
};

// Makes one getManagementVolume call for session 17 on a fresh context. The raw argument is the
// complete HTTP answer, status line and header included, which lets the tests pass cut or
// malformed ones.
Outcome call(CannedSoapPeer &peer, const std::string &raw) {
  peer.setResponse(raw);
  Context ctx;
  mgmt::rp__getManagementVolumeResponse resp;
  int rc = mgmt::soap_call_rp__getManagementVolume(ctx, peer.url().c_str(), nullptr, 17, resp);
  // SoapRpcResult reads the fault out of the context, so all three values must be taken here,
  // before ctx is destroyed at the end of the function.
  return {rc, SoapRpcResult::code(ctx, rc), SoapRpcResult::faultString(ctx), SoapRpcResult::faultDetailText(ctx)};
}

}  // namespace

TEST(SoapEnvelope, RequestHasFiveNamespacesNoHeaderAndPlainBody) {
  CannedSoapPeer peer;
  Outcome o = call(peer, CannedSoapPeer::ok(CannedSoapPeer::envelope11(kResponse)));
  ASSERT_EQ(o.rc, SOAP_OK);
  EXPECT_EQ(o.result, SoapBindings::kRpcSuccess);
  // Fatal, because the next line indexes the first recorded request.
  ASSERT_EQ(peer.requestCount(), 1u);
  const auto req = peer.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/RPC");
  EXPECT_FALSE(req.hasHeader("SOAPAction"));  // null action: no header at all
  // Searching backwards from position 0 can match only at position 0, so this is a "starts with"
  // test: nothing may come before the XML declaration.
  EXPECT_EQ(req.body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  const std::string env = startTag(req.body, "SOAP-ENV:Envelope");
  std::size_t decls = 0;
  // Counts prefixed declarations in the envelope's start tag only. Each search resumes one
  // character after the last hit, so every declaration counts once; a default xmlns= without a
  // colon would not count.
  for (std::size_t p = env.find("xmlns:"); p != std::string::npos; p = env.find("xmlns:", p + 1)) ++decls;
  EXPECT_EQ(decls, 5u) << env;
  // The quotes belong to the search text. Without them the XMLSchema URI would also be found
  // inside the longer XMLSchema-instance URI, and a missing declaration would go unnoticed.
  for (const char *uri :
       {"\"http://schemas.xmlsoap.org/soap/envelope/\"", "\"http://schemas.xmlsoap.org/soap/encoding/\"",
        "\"http://www.w3.org/2001/XMLSchema-instance\"", "\"http://www.w3.org/2001/XMLSchema\"",
        "\"urn:example:borea-rp\""})
    EXPECT_NE(env.find(uri), std::string::npos) << uri;
  EXPECT_EQ(req.body.find("SOAP-ENV:Header"), std::string::npos);
  // Comparing the whole start tag also shows that the Body carries no attributes.
  EXPECT_EQ(startTag(req.body, "SOAP-ENV:Body"), "<SOAP-ENV:Body>");
  // childNames gives names without their prefix, while the element to look into is named with it,
  // as the next check shows with rp:getManagementVolume.
  EXPECT_EQ(childNames(req.body, "SOAP-ENV:Body"), std::vector<std::string>{"getManagementVolume"});
  EXPECT_EQ(childNames(req.body, "rp:getManagementVolume"), std::vector<std::string>{"sessionId"});
  EXPECT_NE(req.body.find("<sessionId>17</sessionId>"), std::string::npos);
  EXPECT_EQ(req.body.substr(req.body.size() - 2), "\r\n");
}

TEST(SoapEnvelope, RpNamespaceComesFromTheSetting) {
  // The settings object is shared by the whole test program, so the old value is kept and put
  // back.
  const std::string saved = SysUtils::settings().rpNamespace;
  SysUtils::settings().rpNamespace = "urn:test:other-rp";
  CannedSoapPeer peer;
  Outcome o = call(peer, CannedSoapPeer::ok(CannedSoapPeer::envelope11(kResponse)));
  // Restored before the first check: a failing ASSERT leaves the test at once and would otherwise
  // hand the changed namespace to later tests.
  SysUtils::settings().rpNamespace = saved;
  EXPECT_EQ(o.rc, SOAP_OK);
  ASSERT_EQ(peer.requestCount(), 1u);
  EXPECT_NE(peer.requests()[0].body.find("xmlns:rp=\"urn:test:other-rp\""), std::string::npos);
}

// One row per kind of answer: the runtime's code and the caller's result.
struct FaultCase {
  // Also becomes the last part of the gtest test name, so it must be unique among the rows and
  // made of letters and digits.
  const char *name;
  std::string raw;
  // What the generated call returns, before errorData is considered.
  int rc;
  // What SoapRpcResult::code makes of it: 1000 for success, the errorCode of a SOAP 1.1 fault's
  // errorData if there is one, else the same number as rc.
  int result;
  const char *faultString;  // null: not checked
};

// Keeps test names stable (gtest would print the row's bytes).
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

// Holds no state of its own; each row gets its own peer and context in the test body.
class SoapFaultMapping : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SoapFaultMapping, GivesTheCallerTheRightCode) {
  const FaultCase &c = GetParam();
  CannedSoapPeer peer;
  Outcome o = call(peer, c.raw);
  EXPECT_EQ(o.rc, c.rc);
  EXPECT_EQ(o.result, c.result);
  // Null means the row makes no claim about the text. The guard also keeps a null pointer out of
  // the comparison with a std::string.
  if (c.faultString) {
    EXPECT_EQ(o.faultString, c.faultString);
  }
}

// A detail whose errorCode must win over the fault code. It is combined with both a Server and a
// Client fault to show that neither code changes the result 1004.
const std::string kErrorData1004 =
    "<detail><errorData><errorCode>1004</errorCode><errorInfo>session id wrong</errorInfo></errorData></detail>";

// A fault code is resolved through its namespace, not its spelling. In the envelope's namespace
// Client or Sender gives 1, Server or Receiver 2, MustUnderstand 8 and VersionMismatch 39; another
// local name, another namespace or no code gives 12. Thus s:Server with s bound to the envelope
// URI is 2, but x:Server with x bound to urn:other is 12. An errorData without errorCode gives
// result 0, which is not the success value 1000, and the detail of a SOAP 1.2 fault does not
// change the result.
INSTANTIATE_TEST_SUITE_P(
    SoapVersions, SoapFaultMapping,
    ::testing::Values(
        FaultCase{"Success", CannedSoapPeer::ok(CannedSoapPeer::envelope11(kResponse)), 0, 1000, nullptr},
        FaultCase{"ServerFault",
                  CannedSoapPeer::status(500, "Internal Server Error",
                                         CannedSoapPeer::envelope11(fault11("SOAP-ENV:Server"))),
                  2, 2, "boom"},
        FaultCase{"ClientFaultNoDetail",
                  CannedSoapPeer::status(500, "Internal Server Error",
                                         CannedSoapPeer::envelope11(fault11("SOAP-ENV:Client"))),
                  1, 1, nullptr},
        FaultCase{"MustUnderstandFault",
                  CannedSoapPeer::status(500, "Error", CannedSoapPeer::envelope11(fault11("SOAP-ENV:MustUnderstand"))),
                  8, 8, nullptr},
        FaultCase{"VersionMismatchFault",
                  CannedSoapPeer::status(500, "Error", CannedSoapPeer::envelope11(fault11("SOAP-ENV:VersionMismatch"))),
                  39, 39, nullptr},
        FaultCase{"EnvelopeCodeUnderAnotherPrefix",
                  CannedSoapPeer::status(
                      500, "Error",
                      CannedSoapPeer::envelope11(
                          "<SOAP-ENV:Fault><faultcode xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">s:Server"
                          "</faultcode></SOAP-ENV:Fault>")),
                  2, 2, nullptr},
        FaultCase{"OtherLocalName",
                  CannedSoapPeer::status(500, "Error", CannedSoapPeer::envelope11(fault11("SOAP-ENV:Overload"))), 12,
                  12, nullptr},
        FaultCase{"CodeOutsideTheEnvelopeNamespace",
                  CannedSoapPeer::status(
                      500, "Error",
                      CannedSoapPeer::envelope11("<SOAP-ENV:Fault><faultcode xmlns:x=\"urn:other\">x:Server</faultcode>"
                                                 "<faultstring>elsewhere</faultstring></SOAP-ENV:Fault>")),
                  12, 12, nullptr},
        FaultCase{"UnprefixedCodeInNoNamespace",
                  CannedSoapPeer::status(500, "Error", CannedSoapPeer::envelope11(fault11("Server"))), 12, 12, nullptr},
        FaultCase{"UnprefixedCodeUnderTheEnvelopeDefaultNamespace",
                  CannedSoapPeer::status(
                      500, "Error",
                      CannedSoapPeer::envelope11(
                          "<SOAP-ENV:Fault><faultcode xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\">Client"
                          "</faultcode></SOAP-ENV:Fault>")),
                  1, 1, nullptr},
        FaultCase{"FaultWithoutCode",
                  CannedSoapPeer::status(500, "Error",
                                         CannedSoapPeer::envelope11(
                                             "<SOAP-ENV:Fault><faultstring>no code</faultstring></SOAP-ENV:Fault>")),
                  12, 12, "no code"},
        FaultCase{"Soap12CodeOutsideTheEnvelopeNamespace",
                  CannedSoapPeer::status(500, "Error", CannedSoapPeer::envelope12(fault12("Receiver", "r"))), 12, 12,
                  nullptr},
        FaultCase{"ErrorData1004DecidesWhateverTheCode",
                  CannedSoapPeer::status(500, "Error",
                                         CannedSoapPeer::envelope11(fault11("SOAP-ENV:Server", kErrorData1004))),
                  2, 1004, nullptr},
        FaultCase{"ErrorDataOnAFaultAnsweredWith200",
                  CannedSoapPeer::ok(CannedSoapPeer::envelope11(fault11("SOAP-ENV:Client", kErrorData1004))), 1, 1004,
                  nullptr},
        FaultCase{"ErrorDataWithOnlyInfoGivesZero",
                  CannedSoapPeer::status(500, "Error",
                                         CannedSoapPeer::envelope11(fault11(
                                             "SOAP-ENV:Server",
                                             "<detail><errorData><errorInfo>x</errorInfo></errorData></detail>"))),
                  2, 0, nullptr},
        FaultCase{
            "Soap12Receiver",
            CannedSoapPeer::status(500, "Error", CannedSoapPeer::envelope12(fault12("env:Receiver", "reason text"))), 2,
            2, "reason text"},
        FaultCase{
            "Soap12Sender",
            CannedSoapPeer::status(500, "Error", CannedSoapPeer::envelope12(fault12("env:Sender", "bad request"))), 1,
            1, "bad request"},
        FaultCase{"Soap12DetailIsNotConsulted",
                  CannedSoapPeer::status(
                      500, "Error",
                      CannedSoapPeer::envelope12(fault12(
                          "env:Receiver", "r",
                          "<env:Detail><errorData><errorCode>1004</errorCode><errorInfo/></errorData></env:Detail>"))),
                  2, 2, nullptr},
        FaultCase{"Soap12SuccessIsAccepted", CannedSoapPeer::ok(CannedSoapPeer::envelope12(kResponse)), 0, 1000,
                  nullptr},
        FaultCase{"MustUnderstandHeaderEntryFails",
                  CannedSoapPeer::ok(CannedSoapPeer::envelope11(
                      kResponse, "<x:Session xmlns:x=\"urn:x\" SOAP-ENV:mustUnderstand=\"1\">1</x:Session>")),
                  8, 8, nullptr},
        FaultCase{
            "OrdinaryHeaderEntryIsSkipped",
            CannedSoapPeer::ok(CannedSoapPeer::envelope11(kResponse, "<x:Session xmlns:x=\"urn:x\">1</x:Session>")), 0,
            1000, nullptr},
        // Prefixes are ignored on input, so the response element is recognised
        // by its local name whatever namespace it is in (pinned).
        FaultCase{
            "ResponseInAnotherNamespaceIsAccepted",
            CannedSoapPeer::ok(CannedSoapPeer::envelope11(
                "<x:getManagementVolumeResponse xmlns:x=\"urn:other\"><currentSelectVolumeId>1</currentSelectVolumeId>"
                "<allVolumeList/></x:getManagementVolumeResponse>")),
            0, 1000, nullptr},
        FaultCase{"ResponseUnderDefaultNamespace",
                  CannedSoapPeer::ok(CannedSoapPeer::envelope11(
                      "<getManagementVolumeResponse xmlns=\"urn:example:borea-rp\"><currentSelectVolumeId>1"
                      "</currentSelectVolumeId><allVolumeList/></getManagementVolumeResponse>")),
                  0, 1000, nullptr},
        FaultCase{"Unauthorised", CannedSoapPeer::status(401, "Unauthorized", "no"), 401, 401, nullptr},
        FaultCase{"EmptyBody", CannedSoapPeer::ok(CannedSoapPeer::envelope11("")), SOAP_NO_TAG, SOAP_NO_TAG, nullptr},
        FaultCase{"OtherElementInBody", CannedSoapPeer::ok(CannedSoapPeer::envelope11("<rp:getServerListResponse/>")),
                  SOAP_TAG_MISMATCH, SOAP_TAG_MISMATCH, nullptr}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// errorData is decoded wherever it stands in the detail, not only as its
// first child (more tolerant than reading only the first element). Pinned.
TEST(SoapEnvelope, ErrorDataAfterAnotherDetailElementIsStillFound) {
  // The errorData stands second here, behind a note element the binding has no record for.
  CannedSoapPeer peer;
  Outcome o = call(peer, CannedSoapPeer::status(
                             500, "Error",
                             CannedSoapPeer::envelope11(fault11("SOAP-ENV:Server",
                                                                "<detail><note>first</note><errorData><errorCode>1004"
                                                                "</errorCode><errorInfo/></errorData></detail>"))));
  // The return value still follows the fault code, Server; only the mapped result takes the 1004
  // from the detail.
  EXPECT_EQ(o.rc, 2);
  EXPECT_EQ(o.result, 1004);
  // The detail text keeps the unknown element too, so a log of it shows what the server really
  // sent.
  EXPECT_NE(o.detailText.find("note"), std::string::npos);
}

TEST(SoapEnvelope, UnreachablePeerGivesTheConnectionError) {
  // Declared outside the block because the address must outlive the peer. Once the peer is
  // destroyed nothing should answer there, which gives a well-formed address that cannot be
  // connected to.
  std::string url;
  {
    CannedSoapPeer gone;
    url = gone.url();
  }
  Context ctx;
  // Bounds the connection attempt, so that a host that stays quiet instead of refusing cannot hang
  // the test.
  ctx->connect_timeout = 5;
  mgmt::rp__getManagementVolumeResponse resp;
  int rc = mgmt::soap_call_rp__getManagementVolume(ctx, url.c_str(), nullptr, 1, resp);
  EXPECT_EQ(rc, SoapBindings::kSoapConnectFailed);
  // With no answer there is no fault to consult, so the mapping must hand the connection error
  // through unchanged.
  EXPECT_EQ(SoapRpcResult::code(ctx, rc), SoapBindings::kSoapConnectFailed);
}

// A context used for several calls carries nothing of one answer into the
// next call: no stale errorData decides the result of a call that failed
// before it read an answer, and an answer's header is not sent back.
TEST(SoapEnvelope, EachCallOnAContextStandsAlone) {
  // The same trick as in the test above: an address taken from a peer that no longer exists.
  std::string unreachable;
  {
    CannedSoapPeer gone;
    unreachable = gone.url();
  }
  CannedSoapPeer peer;
  // Answers are handed out in queue order to the calls that reach this peer: a fault with
  // errorData, a success with a header entry, then a plain success. The unreachable call between
  // the first two takes none of them.
  peer.queueResponse(
      CannedSoapPeer::status(500, "Error", CannedSoapPeer::envelope11(fault11("SOAP-ENV:Server", kErrorData1004))));
  peer.queueResponse(
      CannedSoapPeer::ok(CannedSoapPeer::envelope11(kResponse, "<x:Session xmlns:x=\"urn:x\">1</x:Session>")));
  peer.queueResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11(kResponse)));
  Context ctx;
  ctx->connect_timeout = 5;
  mgmt::rp__getManagementVolumeResponse resp;
  int rc = mgmt::soap_call_rp__getManagementVolume(ctx, peer.url().c_str(), nullptr, 1, resp);
  // Fatal, since the rest proves nothing unless the context has really held an errorData of 1004.
  ASSERT_EQ(SoapRpcResult::code(ctx, rc), SoapBindings::kRpcSessionIdWrong);
  rc = mgmt::soap_call_rp__getManagementVolume(ctx, unreachable.c_str(), nullptr, 1, resp);
  EXPECT_EQ(rc, SoapBindings::kSoapConnectFailed);
  EXPECT_EQ(SoapRpcResult::code(ctx, rc), SoapBindings::kSoapConnectFailed);
  // Null out-pointers are allowed when only the presence of errorData matters. It must be gone
  // even though the second call failed before any answer could overwrite it.
  EXPECT_FALSE(SoapRpcResult::errorData(ctx, nullptr, nullptr));

  // This answer brings the header entry; the call after it is the one that would send the entry
  // back if the context kept it.
  ASSERT_EQ(mgmt::soap_call_rp__getManagementVolume(ctx, peer.url().c_str(), nullptr, 1, resp), SOAP_OK);
  ASSERT_EQ(mgmt::soap_call_rp__getManagementVolume(ctx, peer.url().c_str(), nullptr, 1, resp), SOAP_OK);
  // Three, not four: the call to the unreachable address never got here.
  ASSERT_EQ(peer.requestCount(), 3u);
  for (const auto &req : peer.requests()) EXPECT_EQ(req.body.find("Header"), std::string::npos) << req.body;
}

TEST(SoapEnvelope, HostileAnswersGiveErrorsNotCrashes) {
  // Opens 5000 elements and closes none, far beyond the nesting limit of 64 set further down, so
  // reading must stop at the limit and not follow the input down.
  const std::string deep = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "<a>";
    return s;
  }();
  const std::string html = "<html><body><h1>It works</h1></body></html>";
  // Well-formed and complete; its only fault is size. The name has 200 characters, twice the
  // string limit of 100 set below, and the message as a whole exceeds the 256 bytes set for the
  // last check.
  std::string huge = "<rp:getManagementVolumeResponse><currentSelectVolumeId>1</currentSelectVolumeId><allVolumeList>";
  huge += "<item Id=\"1\"><name>" + std::string(200, 'v') + "</name></item>";
  huge += "</allVolumeList></rp:getManagementVolumeResponse>";
  // These limits are shared by the whole program. Up to the restoring lines the test uses only
  // EXPECT, because an ASSERT would return early and leave the small limits to later tests.
  const auto savedLevel = SoapBindings::settings().maxNestingLevel;
  const auto savedSize = SoapBindings::settings().maxMessageSize;
  const auto savedString = SoapBindings::settings().maxStringLength;
  struct Row {
    const char *name;
    std::string raw;
  } rows[] = {
      {"too deep", CannedSoapPeer::ok(CannedSoapPeer::envelope11(deep))},
      {"html page", CannedSoapPeer::ok(html, "text/html")},
      {"truncated", CannedSoapPeer::ok(CannedSoapPeer::envelope11(kResponse).substr(0, 300))},
      {"not xml", CannedSoapPeer::ok("\x01\x02\x03 garbage <<<<>>>")},
      {"long string", CannedSoapPeer::ok(CannedSoapPeer::envelope11(huge))},
      // A list item with an id whose reading fails inside an unknown element:
      // its slot is registered but never appended (found by the fuzzer).
      {"id on an unread list item",
       CannedSoapPeer::ok("<Envelope><:Body><getDeviceListResponse><m type=\"VideoDevice\"id=\"\"><childList>"
                          "<item id/i</t></></>")},
  };
  SoapBindings::settings().maxNestingLevel = 64;
  SoapBindings::settings().maxStringLength = 100;
  // A new peer and context per row, so that a connection or a state broken by one bad answer
  // cannot make the next row fail.
  for (const Row &row : rows) {
    CannedSoapPeer peer;
    Outcome o = call(peer, row.raw);
    // Only failure is required, not a particular code, because the rows break at different stages
    // of reading.
    EXPECT_NE(o.rc, SOAP_OK) << row.name;
  }
  // A message over the size limit is refused as well.
  SoapBindings::settings().maxStringLength = savedString;
  // The string limit has just been put back and the message nests only a few levels deep, so a
  // refusal now can come only from the message size.
  SoapBindings::settings().maxMessageSize = 256;
  {
    CannedSoapPeer peer;
    Outcome o = call(peer, CannedSoapPeer::ok(CannedSoapPeer::envelope11(huge)));
    EXPECT_NE(o.rc, SOAP_OK);
  }
  SoapBindings::settings().maxNestingLevel = savedLevel;
  SoapBindings::settings().maxMessageSize = savedSize;
}

// An answer that stops before it is complete is a transport failure (the
// runtime's -1), whatever status line came first: the caller must not take a
// dropped connection for an answer of the server.
TEST(SoapEnvelope, AnswersCutOffBeforeTheBodyAreTransportFailures) {
  // A complete, valid answer. Each cut below is a prefix of it, or of the 500 fault, so the
  // missing end is the only thing wrong.
  const std::string whole = CannedSoapPeer::ok(CannedSoapPeer::envelope11(kResponse));
  const std::size_t headerEnd = whole.find("\r\n\r\n");
  const std::size_t envelopeTag = whole.find("<SOAP-ENV:Envelope");
  const std::string fault =
      CannedSoapPeer::status(500, "Internal Server Error", CannedSoapPeer::envelope11(fault11("SOAP-ENV:Server")));
  // Both positions are used in sums below. An npos would wrap around, so that npos + 4 becomes 3,
  // and the row would quietly test another cut than its name says.
  ASSERT_NE(headerEnd, std::string::npos);
  ASSERT_NE(envelopeTag, std::string::npos);
  // The offsets place each cut. Content-Type has 12 letters, so 16 ends just behind the name,
  // inside that field. In the 500 row 40 bytes are counted from the blank line, whose four bytes
  // leave 36 of the body.
  struct Row {
    const char *name;
    std::string raw;
  } rows[] = {
      {"inside the status line", whole.substr(0, 10)},
      {"after the status line", whole.substr(0, whole.find("\r\n") + 2)},
      {"inside a header field", whole.substr(0, whole.find("Content-Type") + 16)},
      {"after the header", whole.substr(0, headerEnd + 4)},
      {"inside the envelope's start tag", whole.substr(0, envelopeTag + 30)},
      {"after the envelope's start tag", whole.substr(0, whole.find('>', envelopeTag) + 1)},
      {"inside the body", whole.substr(0, whole.find("<currentSelectVolumeId>"))},
      {"500 cut inside the envelope", fault.substr(0, fault.find("\r\n\r\n") + 40)},
  };
  for (const Row &row : rows) {
    CannedSoapPeer peer;
    Outcome o = call(peer, row.raw);
    EXPECT_EQ(o.rc, SOAP_EOF) << row.name;
    // The mapped result must be the same -1. In the 500 row this shows that the status line
    // already received does not turn a broken connection into a server fault.
    EXPECT_EQ(o.result, SOAP_EOF) << row.name;
  }
}
