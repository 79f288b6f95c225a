// Request bodies of both playback protocols, and how their XML replies map
// to the session's reply operations.
#include <gtest/gtest.h>

#include <apr_pools.h>
#include <apr_xml.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/streaming/playback/PBProtocol.h"
#include "engine/streaming/playback/PlaybackTypes.h"
#include "peers/LoopbackServer.h"
#include "peers/StreamingPeer.h"
#include "sysutils/AppInstance.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/XmlReader.h"

using Streaming::PBProtocol;
using Streaming::PBProtocolBorea;

namespace {

// The expected bodies are compared as whole strings, so the line break that ends this declaration
// is part of what the protocols must send.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Starts with a space so that it can follow an element name directly. The expected request bodies
// and the replies built by Rp() both use it.
const std::string kRp = " xmlns:rp=\"urn:example:borea-rp\"";
// Stops right after the Envelope's opening tag, because what follows differs by request: connect
// and seek put an empty Header before the Body, disconnect and next go straight to the Body.
const std::string kSoapOpen =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:rp=\"urn:example:borea-rp\">";

// The second argument of ConnectBody, SeekBody, NextBody and PrevBody picks the wording. With 2 a
// connect names a cameraId and the others ask for frames; with 3 it names a sourceNodeId and they
// ask for transactions. DisconnectBody takes no such argument. Each id has its own number (41, 5,
// 6, 77, 7), so two swapped arguments show up as a mismatch.
TEST(PBProtocolBodies, SecondGeneration) {
  struct Row {
    std::string got;
    std::string want;
  };
  // Connect and disconnect have a line break after the root's opening tag, seek, next and prev
  // have none. The seek with 18446744073709551615 and -5 pins the number formats: the server id is
  // written unsigned, the time signed. With 3, seek leaves out fileSeqNo and instant, and next
  // leaves out its three flags even though all are passed as true.
  const Row rows[] = {
      {PBProtocol::ConnectBody(41, 2, 5, 6, 77),
       kDecl + "<rp:playbackConnect" + kRp +
           ">\n<sessionId>41</sessionId><serverId>5</serverId><cameraId><server>6"
           "</server><device>77</device></cameraId></rp:playbackConnect>"},
      {PBProtocol::ConnectBody(41, 3, 5, 6, 77),
       kDecl + "<rp:playbackConnect" + kRp +
           ">\n<sessionId>41</sessionId><serverId>5</serverId><sourceNodeId>"
           "<server>6</server><device>77</device></sourceNodeId></rp:playbackConnect>"},
      {PBProtocol::ConnectBody(41, 4, 5, 6, 77), ""},
      {PBProtocol::DisconnectBody(41, 5, 7), kDecl + "<rp:playbackDisconnect" + kRp +
                                                 ">\n<sessionId>41</sessionId><serverId>5</serverId>"
                                                 "<playbackSessionId>7</playbackSessionId></rp:playbackDisconnect>"},
      {PBProtocol::SeekBody(41, 2, 18446744073709551615ull, 7, 0, -5, true),
       kDecl + "<rp:seekFrame" + kRp +
           "><sessionId>41</sessionId><serverId>18446744073709551615</serverId>"
           "<playbackSessionId>7</playbackSessionId><fileSeqNo>0</fileSeqNo><time>-5</time><instant>true"
           "</instant></rp:seekFrame>"},
      {PBProtocol::SeekBody(41, 3, 5, 7, 0, 99, false),
       kDecl + "<rp:seekTransaction" + kRp +
           "><sessionId>41</sessionId><serverId>5</serverId><playbackSessionId>7"
           "</playbackSessionId><time>99</time></rp:seekTransaction>"},
      {PBProtocol::NextBody(41, 2, 5, 7, true, false, false),
       kDecl + "<rp:nextFrame" + kRp +
           "><sessionId>41</sessionId><serverId>5</serverId><playbackSessionId>7"
           "</playbackSessionId><skipBPFrame>true</skipBPFrame><excludeAudio>false</excludeAudio><excludeVideo>"
           "false</excludeVideo></rp:nextFrame>"},
      {PBProtocol::NextBody(41, 3, 5, 7, true, true, true),
       kDecl + "<rp:nextTransaction" + kRp +
           "><sessionId>41</sessionId><serverId>5</serverId><playbackSessionId>7"
           "</playbackSessionId></rp:nextTransaction>"},
      {PBProtocol::PrevBody(41, 3, 5, 7), kDecl + "<rp:prevTransaction" + kRp +
                                              "><sessionId>41</sessionId><serverId>5</serverId><playbackSessionId>7"
                                              "</playbackSessionId></rp:prevTransaction>"},
      {PBProtocol::PrevBody(41, 2, 5, 7), ""},
  };
  // EXPECT lets the remaining rows run after a mismatch, so one run shows every body that differs.
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(PBProtocolBodies, FirstGeneration) {
  // The id is written as a signed 64-bit number here: 18446744073709551615 is 2^64 - 1, whose bits
  // read as signed give -1. The second generation's seek writes the same value unsigned.
  EXPECT_EQ(PBProtocolBorea::ConnectBody(18446744073709551615ull),
            kDecl + kSoapOpen +
                "<SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body><rp:connect><sensorId>-1</sensorId>"
                "</rp:connect></SOAP-ENV:Body></SOAP-ENV:Envelope>");
  EXPECT_EQ(PBProtocolBorea::DisconnectBody(7),
            kDecl + kSoapOpen +
                "<SOAP-ENV:Body><rp:disconnect><sessionId>7</sessionId></rp:disconnect></SOAP-ENV:Body>"
                "</SOAP-ENV:Envelope>");
  // The first generation calls its seek gotoFrame, and unlike the transaction seek of the second
  // it keeps fileSeqNo and instant.
  EXPECT_EQ(PBProtocolBorea::SeekBody(7, 2, 123, false),
            kDecl + kSoapOpen +
                "<SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body><rp:gotoFrame><sessionId>7"
                "</sessionId><fileSeqNo>2</fileSeqNo><time>123</time><instant>false</instant>"
                "</rp:gotoFrame></SOAP-ENV:Body></SOAP-ENV:Envelope>");
  // Only the middle flag is true, so a body that mixed up skipBPFrame, excludeAudio and
  // excludeVideo would not match.
  EXPECT_EQ(PBProtocolBorea::NextBody(7, false, true, false),
            kDecl + kSoapOpen +
                "<SOAP-ENV:Body><rp:nextFrame><sessionId>7</sessionId><skipBPFrame>false"
                "</skipBPFrame><excludeAudio>true</excludeAudio><excludeVideo>false</excludeVideo>"
                "</rp:nextFrame></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

// Records the replies a protocol hands to its session.
class ProtocolOwner : public Streaming::IPBProtocolOwner {
 public:
  // One entry per call, in the order of the calls, with the arguments as text. The tables compare
  // the whole vector, so an extra, missing or reordered call fails a row just as a wrong argument
  // does.
  std::vector<std::string> calls;
  void responseConnect(int error, uint32_t id) override {
    calls.push_back("connect " + std::to_string(error) + " " + std::to_string(id));
  }
  void responseDisconnect(int error) override { calls.push_back("disconnect " + std::to_string(error)); }
  // Notes the flag alone; the part itself is neither read nor kept.
  void responseSourceFrameGot(int flag, const SysUtils::SourceFrame*) override {
    calls.push_back("part " + std::to_string(flag));
  }
  void responseDone(int notPicture) override { calls.push_back("done " + std::to_string(notPicture)); }
  void ReportStatus(int code) override { calls.push_back("status " + std::to_string(code)); }
};

// Parses a document and hands its root to the protocol's reply walk.
void Feed(Streaming::PBProtocolBase& protocol, const std::string& xml) {
  apr_pool_t* pool = nullptr;
  // The parser and the document live in this child of the application's global pool and go away
  // together when it is destroyed.
  apr_pool_create(&pool, SysUtils::AppInstance::instance().globalPool());
  apr_xml_parser* parser = apr_xml_parser_create(pool);
  apr_xml_doc* doc = nullptr;
  // A failed ASSERT leaves Feed only; the calling test goes on to its own checks.
  ASSERT_EQ(apr_xml_parser_feed(parser, xml.data(), xml.size()), APR_SUCCESS) << xml;
  // Only this call completes the document, so text that stops before its root is closed fails here
  // at the latest.
  ASSERT_EQ(apr_xml_parser_done(parser, &doc), APR_SUCCESS) << xml;
  // The walk has to make its calls to the owner before it returns, since the tests read them right
  // after Feed. It must not keep pointers into the document either: the next line frees it.
  protocol.HandleReply(doc->root);
  apr_pool_destroy(pool);
}

std::string Rp(const std::string& name, const std::string& children) {
  // The prefix is declared on the element itself because APR's XML parser reports an error for a
  // prefix nobody declared.
  return "<rp:" + name + kRp + ">" + children + "</rp:" + name + ">";
}

TEST(PBProtocolReplies, SecondGenerationTable) {
  struct Row {
    std::string xml;
    std::vector<std::string> calls;
  };
  // A connect reply needs a playbackSessionId, in either order with the error code; 1000 becomes 0
  // and 1002 is passed on as it is. A disconnect turns its failure 1005 into -1. For seek, next
  // and prev, the listed codes become statuses (1011 gives 4, 1002 gives 14), 1000 becomes a done,
  // and the unlisted 1099 causes no call. The errorCode name matches in capitals too, but after
  // another child it is not heard. A reply is found directly under a Body root, not one level
  // deeper.
  const std::vector<Row> rows = {
      {Rp("playbackConnectResponse", "<errorCode>1000</errorCode><playbackSessionId>7</playbackSessionId>"),
       {"connect 0 7"}},
      {Rp("playbackConnectResponse", "<playbackSessionId>7</playbackSessionId><errorCode>1002</errorCode>"),
       {"connect 1002 7"}},
      {Rp("playbackConnectResponse", "<errorCode>1000</errorCode>"), {}},
      {Rp("playbackDisconnectResponse", "<errorCode>1000</errorCode>"), {"disconnect 0"}},
      {Rp("playbackDisconnectResponse", "<errorCode>1005</errorCode>"), {"disconnect -1"}},
      {Rp("playbackDisconnectResponse", "<other>1</other>"), {}},
      {Rp("seekFrameResponse", "<errorCode>1011</errorCode>"), {"status 4"}},
      {Rp("nextFrameResponse", "<ERRORCODE>1002</ERRORCODE>"), {"status 14"}},
      {Rp("nextTransactionResponse", "<errorCode>1004</errorCode>"), {"status 5"}},
      {Rp("prevTransactionResponse", "<errorCode>1044</errorCode>"), {"status 7"}},
      {Rp("seekTransactionResponse", "<errorCode>1000</errorCode>"), {"done -1"}},
      {Rp("seekFrameResponse", "<errorCode>1099</errorCode>"), {}},
      {Rp("seekFrameResponse", "<time>1</time><errorCode>1011</errorCode>"), {}},
      {"<Envelope><Body>" + Rp("seekFrameResponse", "<errorCode>1011</errorCode>") + "</Body></Envelope>", {}},
      {"<Body>" + Rp("seekFrameResponse", "<errorCode>1011</errorCode>") + "</Body>", {"status 4"}},
      {Rp("somethingElse", ""), {}},
  };
  for (const Row& r : rows) {
    ProtocolOwner owner;
    // A new owner and protocol for each row keep one reply's calls and state out of the next. The
    // protocol is never opened: handling a reply needs no connection.
    PBProtocol protocol(&owner, "u", "p", false);
    Feed(protocol, r.xml);
    EXPECT_EQ(owner.calls, r.calls) << r.xml;
  }
}

std::string Soap(const std::string& body) {
  // The rp prefix is bound to another URI here than in the requests, and the replies must still be
  // recognised, so the walk cannot insist on the request's namespace.
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:rp=\"urn:x\">"
         "<SOAP-ENV:Body>" +
         body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string Fault(const std::string& number) {
  // The faultcode and faultstring are the same for every number, so the status a row expects can
  // only come from detail/code.
  return Soap("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>x</faultstring><detail><code>" +
              number + "</code></detail></SOAP-ENV:Fault>");
}

TEST(PBProtocolReplies, FirstGenerationTable) {
  struct Row {
    std::string xml;
    std::vector<std::string> calls;
  };
  // Errors arrive as faults here, and their codes map differently from the second generation's:
  // 5002 gives 4 just as 1011 does, 5001 gives 5, and 1004, which gives 5 there, causes no call. A
  // disconnect is judged by its true or false result. A connect reply without a sessionId and a
  // fault without a detail are passed over.
  const std::vector<Row> rows = {
      {Soap("<rp:connectResponse><sessionId>9</sessionId></rp:connectResponse>"), {"connect 0 9"}},
      {Soap("<rp:connectResponse><other>9</other></rp:connectResponse>"), {}},
      {Soap("<rp:disconnectResponse><result>true</result></rp:disconnectResponse>"), {"disconnect 0"}},
      {Soap("<rp:disconnectResponse><result>false</result></rp:disconnectResponse>"), {"disconnect -1"}},
      {Fault("1002"), {"status 14"}},
      {Fault("1011"), {"status 4"}},
      {Fault("5002"), {"status 4"}},
      {Fault("1044"), {"status 7"}},
      {Fault("5001"), {"status 5"}},
      {Fault("1004"), {}},
      {Soap("<SOAP-ENV:Fault><faultcode>x</faultcode></SOAP-ENV:Fault>"), {}},
  };
  for (const Row& r : rows) {
    ProtocolOwner owner;
    PBProtocolBorea protocol(&owner, "u", "p", false);
    Feed(protocol, r.xml);
    EXPECT_EQ(owner.calls, r.calls) << r.xml;
  }
  ProtocolOwner owner;
  PBProtocolBorea protocol(&owner, "u", "p", false);
  // The flag starts at -1 and an empty nextFrameResponse sets it to 0. The owner gets no call from
  // that reply, so the flag is the only trace it leaves.
  EXPECT_EQ(protocol.NotPictureFlag(), -1);
  Feed(protocol, Soap("<rp:nextFrameResponse/>"));
  EXPECT_EQ(protocol.NotPictureFlag(), 0);
  EXPECT_TRUE(owner.calls.empty());
  // The kind asked for is 3, the one for which the second generation builds a prevTransaction.
  EXPECT_FALSE(protocol.Prev(1, 3, 1, 1, 1));
}

// Which request a seekFrameResponse or nextFrameResponse of 1000 closes,
// when it comes right after a picture's end: the requests go out on a real
// connection (to a loopback server that only reads them), the answers are
// read from bytes handed to the protocol's readers in a set order, so that
// an answer can be made to come after the request that follows it was sent.
// The session hears each request's end once: a server that closes its
// pictures' answers again has that second close kept from it, and the close
// of a later request answered with no picture reaches it.
class CloseOwner : public Streaming::IPBProtocolOwner {
 public:
  void responseConnect(int, uint32_t) override {}
  void responseDisconnect(int) override {}
  void responseSourceFrameGot(int, const SysUtils::SourceFrame*) override {}
  void responseDone(int notPicture) override {
    std::lock_guard<std::mutex> lock(m);
    // Counts only the ends reported with 0; a done with another value, such as the -1 in the reply
    // table above, is left out.
    if (notPicture == 0) ++closes;
  }
  void ReportStatus(int) override {}
  int closesSeen() {
    std::lock_guard<std::mutex> lock(m);
    return closes;
  }
  // Guards closes, so that the test can read the count while a call from another thread adds to
  // it.
  std::mutex m;
  int closes = 0;
};

TEST(PBProtocolAnswers, A1000AfterAPictureClosesTheRequestItAnswers) {
  struct Row {
    const char* name;
    // S/N: a seek or next goes out; P: a picture part comes; s/n: a
    // seekFrameResponse or nextFrameResponse of 1000 comes.
    const char* script;
    int closes;  // request ends the session hears
  };
  // Each row expects one end per request, however many signals come. In SPsNPnNPn three requests
  // get three pictures and three closes, and three ends are heard, not six. In SPNsPnNPn the s
  // comes after the N, but a seekFrameResponse cannot answer a next, so it is the seek's second
  // close. In SPNsPNnn the first n closes the second picture again and the second n answers the
  // last request.
  const std::vector<Row> rows = {
      // Pictures closed once; a bare 1000 answers the next request.
      {"bare close of the next", "SPNPNn", 3},
      // Pictures closed twice, the close coming before the next request...
      {"closed twice", "SPsNPnNPn", 3},
      // ... or after it: told apart by its kind, and then known for the server.
      {"closed twice, seek's close late", "SPNsPnNPn", 3},
      {"closed twice, then a bare close", "SPsNPnNn", 3},
      {"closed twice, late, then a bare close", "SPNsPNnn", 3},
      // Nothing asked: a 1000 after a picture is that picture's.
      {"unasked", "SPs", 1},
  };
  std::mutex linksLock;
  // Holding the links here keeps the connections alive for the whole test. The list and its lock
  // are declared before the server, so they are still there when the server is destroyed.
  std::vector<std::shared_ptr<Peers::LoopbackConnection>> links;
  Peers::LoopbackServer server;
  ASSERT_TRUE(server.start([&](const std::shared_ptr<Peers::LoopbackConnection>& link) -> Peers::LoopbackServer::Work {
    std::lock_guard<std::mutex> lock(linksLock);
    links.push_back(link);
    return [&server, link] {
      // Reads and throws away whatever the protocol sends and never answers. The short wait lets
      // the loop notice soon that the server is stopping; a negative result from receive ends it
      // as well.
      std::string in;
      while (!server.stopping() && link->receive(in, std::chrono::milliseconds(20)) >= 0) in.clear();
    };
  }));
  const std::string ns = " xmlns:rp=\"urn:example:borea-rp\"";
  const std::string boundary = Peers::StreamingPeer::kBoundary;
  // Builds one multipart part with the boundary in front and none behind, so its end shows only
  // when the next boundary comes. Pictures are timed: they carry a Time and are marked as key
  // frames, while the XML answers carry neither.
  auto part = [&](const std::string& type, const std::string& body, bool timed) {
    std::string bytes =
        "\r\n--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size());
    if (timed) bytes += "\r\nTime: 1000\r\nIsKeyFrame: true";
    return bytes + "\r\n\r\n" + body;
  };
  auto answer = [&](const char* element) {
    return part("text/xml", kDecl + "<rp:" + element + ns + "><errorCode>1000</errorCode></rp:" + element + ">", false);
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CloseOwner owner;
    // What a protocol learns about a server's way of closing must not reach the next row, so each
    // row has its own protocol and connection.
    PBProtocol protocol(&owner, "u", "p", false);
    protocol.Open("127.0.0.1", server.port());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The connection may not be up yet when Open returns, and the script's first request needs it,
    // so the test polls for up to ten seconds.
    while (!protocol.IsConnected() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(protocol.IsConnected());
    // The protocol's own connection brings nothing: the answers come here.
    SysUtils::RoStreamReader reader(&protocol);
    // XML parts are reported to the same protocol as the pictures, so it meets both in the order
    // in which they are fed.
    reader.addSubReader(new SysUtils::XmlReader(&protocol));
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=" + boundary +
                             "\r\nConnection: Keep-Alive\r\n\r\n";
    // The reply's head goes in first: it names the boundary by which the reader tells the parts
    // apart.
    reader.feed(head.data(), head.size());
    for (const char* c = r.script; *c; ++c) {
      // Stays empty for S and N, which send a request and feed the reader nothing.
      std::string bytes;
      switch (*c) {
        case 'S':
          // The request has to go out for real, since the protocol weighs a later 1000 against the
          // requests it has sent.
          ASSERT_TRUE(protocol.Seek(1, Streaming::kStreamKindCamera, 1, 1, 7, 0, 1000, true));
          break;
        case 'N':
          ASSERT_TRUE(protocol.Next(1, Streaming::kStreamKindCamera, 1, 1, 7, false, false, false));
          break;
        case 'P':
          // Sixteen filler bytes are enough: this owner ignores a part's content, and nothing here
          // decodes it.
          bytes = part("video/x-h264", std::string(16, '\x01'), true);
          break;
        case 's':
          bytes = answer("seekFrameResponse");
          break;
        case 'n':
          bytes = answer("nextFrameResponse");
          break;
      }
      if (!bytes.empty()) reader.feed(bytes.data(), bytes.size());
    }
    // A part is told once the next one begins: one more boundary ends the last.
    const std::string tail = "\r\n--" + boundary + "\r\n";
    // Without this the last step of a script would not be told: in SPNPNn the final n, and with it
    // the third end, would be missing from the count.
    reader.feed(tail.data(), tail.size());
    EXPECT_EQ(owner.closesSeen(), r.closes);
  }
  // Makes stopping() true, which ends the reading loops while the links they use still exist.
  server.stop();
}

}  // namespace
