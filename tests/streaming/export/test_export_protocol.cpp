// Export protocol request bodies and the answers each generation's reply
// walk turns into session calls.
#include <gtest/gtest.h>

#include <apr_pools.h>
#include <apr_xml.h>

#include <string>
#include <vector>

#include "engine/streaming/export/EPProtocol.h"
#include "engine/streaming/export/ExportTypes.h"
#include "sysutils/AppInstance.h"
#include "sysutils/Settings.h"

namespace {

// Checks the text of the export and stop requests, and how replies turn into calls on the
// protocol's owner. Calls is that owner: it writes down each callback as a short string, so a row
// can compare both the calls and their order with a list. Feed parses a literal reply and hands
// its root element to HandleXml, with no connection involved. An empty list in a row means that
// the reply must reach the owner in no way at all.
struct Calls : Streaming::IEPProtocolOwner {
  std::vector<std::string> calls;
  void onStatus(int32_t code) override { calls.push_back("status " + std::to_string(code)); }
  void pushSourceFrame(int32_t, const SysUtils::SourceFrame*) override { calls.push_back("part"); }
  void onEnd(int32_t code) override { calls.push_back("end " + std::to_string(code)); }
};

// A failed ASSERT leaves this function only, not the calling test, which goes on to compare the
// calls.
template <typename Protocol>
void Feed(Protocol& protocol, const std::string& xml) {
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, SysUtils::AppInstance::instance().globalPool());
  apr_xml_parser* parser = apr_xml_parser_create(pool);
  apr_xml_doc* doc = nullptr;
  ASSERT_EQ(apr_xml_parser_feed(parser, xml.data(), xml.size()), APR_SUCCESS) << xml;
  ASSERT_EQ(apr_xml_parser_done(parser, &doc), APR_SUCCESS) << xml;
  protocol.HandleXml(doc->root);
  // The parsed tree lives in this pool, so it has to stay until HandleXml has returned.
  apr_pool_destroy(pool);
}

TEST(EPProtocolBodies, SecondGenerationExportInWireOrder) {
  const std::string ns = SysUtils::settings().rpNamespace;
  // The distinct numbers show where each argument lands: 7 is the session, 1 the server, 2 and 3
  // the camera's server and device, while 100 and 200 come first here but follow the ids in the
  // body. The text is compared whole, so a changed order or line break fails.
  EXPECT_EQ(Streaming::EPProtocol::ExportBody(100, 200, 7, 1, 2, 3, 0, 1, 0, 0),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rp:export xmlns:rp=\"" + ns +
                "\">\n<sessionId>7</sessionId><type>0</type><serverId>1</serverId><cameraId><server>2</server>"
                "<device>3</device></cameraId><startTime>100</startTime><endTime>200</endTime><excludeAudio>true"
                "</excludeAudio><excludeVideo>false</excludeVideo><excludeBPFrame>false</excludeBPFrame></rp:export>");
  EXPECT_EQ(Streaming::EPProtocol::StopBody(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rp:stopExport xmlns:rp=\"" + ns + "\"></rp:stopExport>");
}

TEST(EPProtocolBodies, FirstGenerationExportInsideTheSoapBody) {
  const std::string body = Streaming::EPProtocolBorea::ExportBody(100, 200, 3, 0, 1, 0, 0);
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  EXPECT_EQ(body.find(decl + "\n<SOAP-ENV:Envelope"), 0u);
  // The inner request carries an XML declaration of its own inside the envelope, and its rp prefix
  // is written without a namespace attribute.
  EXPECT_NE(body.find("<SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body>" + decl +
                      "\n<rp:export><type>0</type><sensorId>3</sensorId><startTime>100</startTime><endTime>200"
                      "</endTime><excludeAudio>true</excludeAudio><excludeVideo>false</excludeVideo><excludeBPFrame>"
                      "false</excludeBPFrame></rp:export></SOAP-ENV:Body></SOAP-ENV:Envelope>"),
            std::string::npos);
  EXPECT_EQ(body.find("sessionId"), std::string::npos);
}

TEST(EPProtocolReplies, SecondGenerationAnswers) {
  const struct {
    const char* xml;
    std::vector<std::string> calls;
  } kRows[] = {
      {"<rp:exportResponse xmlns:rp=\"x\"><errorCode>1000</errorCode></rp:exportResponse>", {"end -1"}},
      {"<rp:exportResponse xmlns:rp=\"x\"><errorCode>1011</errorCode></rp:exportResponse>", {"status 4"}},
      {"<rp:exportResponse xmlns:rp=\"x\"><errorCode>1002</errorCode></rp:exportResponse>", {"status 1"}},
      {"<rp:exportResponse xmlns:rp=\"x\"/>", {}},  // no child: nothing
      {"<rp:somethingElse xmlns:rp=\"x\"/>", {}},   // logged only
  };
  for (const auto& row : kRows) {
    // A new owner and protocol for each row, so no call or state carries over from the previous
    // reply.
    Calls owner;
    Streaming::EPProtocol protocol(&owner, "u", "p", false);
    Feed(protocol, row.xml);
    EXPECT_EQ(owner.calls, row.calls) << row.xml;
  }
}

TEST(EPProtocolReplies, FirstGenerationFaults) {
  const std::string env =
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\"><SOAP-ENV:Body>";
  const std::string end = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  auto fault = [&](const std::string& code) {
    return env + "<SOAP-ENV:Fault><faultcode>S</faultcode><faultstring>x</faultstring><detail><code>" + code +
           "</code></detail></SOAP-ENV:Fault>" + end;
  };
  // 1011 gives status 4 in both generations, but 1002 gives 14 here and 1 in the second
  // generation. An unlisted code such as 1234 gives no call. In the row with a reason element,
  // detail is still the third child, so the name of the first child alone makes the difference.
  const struct {
    std::string xml;
    std::vector<std::string> calls;
  } kRows[] = {
      {fault("5002"), {"status 4"}},
      {fault("1011"), {"status 4"}},
      {fault("1002"), {"status 14"}},
      {fault("1044"), {"status 7"}},
      {fault("5001"), {"status 5"}},
      {fault("1234"), {}},
      // Without a faultcode first, or without a detail child: nothing.
      {env + "<SOAP-ENV:Fault><reason>x</reason><a/><detail><code>5002</code></detail></SOAP-ENV:Fault>" + end, {}},
      {env + "<SOAP-ENV:Fault><faultcode>S</faultcode><faultstring>x</faultstring></SOAP-ENV:Fault>" + end, {}},
  };
  for (const auto& row : kRows) {
    Calls owner;
    Streaming::EPProtocolBorea protocol(&owner, "u", "p", false);
    Feed(protocol, row.xml);
    EXPECT_EQ(owner.calls, row.calls) << row.xml;
  }
}

TEST(EPProtocolRequests, FirstGenerationStopClosesWithoutSending) {
  Calls owner;
  Streaming::EPProtocolBorea protocol(&owner, "u", "p", false);
  // Reports 1 although nothing was ever connected, so a caller can stop without checking the
  // connection first.
  EXPECT_EQ(protocol.requestStop(), 1);
  EXPECT_EQ(protocol.isConnected(), 0);
}

}  // namespace
