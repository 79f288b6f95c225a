// The first-generation protocol object against a fake first-generation
// server on loopback: what every operation sends (path, request element,
// children in order, xsi:type), what it makes of the answers, the result
// codes of faults and transport failures, and E-Map images as MIME parts.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "CorporateServerSoapH.h"
#include "SoapTestSupport.h"
#include "engine/soap/firstgen/Borea1XSettings.h"
#include "engine/soap/firstgen/CBorea1XRPCProtocol.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/ScriptedPeer.h"
#include "peers/TlsFrontPeer.h"
#include "engine/soap/envelope/SoapSettings.h"

#include <cstdio>
#include <stdlib.h>
#include <unistd.h>

using namespace Borea1X;
using Strings = std::vector<std::string>;
namespace CS = CorporateServerSoap;

namespace {

// Positive values count as seconds and negative ones as microseconds, the gSOAP convention that
// the silent-server tests rely on. Ten seconds is long for a loopback exchange, so it bounds a
// hang without cutting short a normal call.
constexpr int kTimeout = 10;

// Shared base of the protocol tests: a fresh fake server and a fresh protocol object per test, so
// recorded requests, settings and the last result never carry over from one test to the next.
class FirstGen : public ::testing::Test {
 protected:
  // Points the object at the fake server with the credentials it accepts;
  // WrongPasswordGives401AndCredentialsGoAsBasic shows that another password is answered with 401.
  // Tests that need other settings overwrite them afterwards, since the object takes changes
  // between calls.
  void SetUp() override {
    proto.setConnectTimeout(kTimeout);
    proto.setRecvTimeout(kTimeout);
    proto.setSendTimeout(kTimeout);
    proto.setServerUrl(server.baseUrl().c_str());
    proto.setUserName("admin");
    proto.setPassword("secret");
    // Answers operations for which a test sets no response of its own. The request tests depend on
    // it: they expect code 0 without preparing an answer for the operation they call.
    server.setDefaultReply(SoapTest::firstGenReply);
  }
  std::string lastBody() const { return server.lastRequest().body; }
  std::string lastElementXml() const {
    const std::string body = lastBody();
    std::size_t b = body.find("<rp:");
    return b == std::string::npos ? std::string() : body.substr(b);
  }

  // Declared before the protocol object, because members are destroyed in reverse order: the
  // client goes first, while the server it talks to still exists.
  FakeFirstGenServer server;
  CBorea1XRPCProtocol proto;
  // A start value that the tests expect from no call, so an operation that forgets to write its
  // result code fails the first comparison instead of passing by chance.
  int code = -12345;
};

// ---------------------------------------------------------------------------
// Settings

TEST(FirstGenSettings, ServerUrlKeepsHttpAndHttpsAndPrefixesTheRest) {
  struct Row {
    const char *given;
    const char *stored;
  } rows[] = {
      {"192.0.2.1:8080", "http://192.0.2.1:8080"},
      {"http://host", "http://host"},
      {"HTTP://Host:81", "HTTP://Host:81"},
      {"https://host", "https://host"},
      {"HtTpS://host", "HtTpS://host"},
      {"host/http://x", "http://host/http://x"},
      {"ftp://host", "http://ftp://host"},
      {"", "http://"},
  };
  for (const Row &r : rows) {
    // A new object for each row, so that a setter which stored nothing shows up as null and not as
    // the value of the row before.
    CBorea1XRPCProtocol p;
    EXPECT_TRUE(p.setServerUrl(r.given));
    EXPECT_STREQ(p.getServerUrl(), r.stored) << r.given;
  }
}

// Null means "leave as it is" for the three texts: the setters still return true, and the getters
// give null only until a first value is stored. There is thus no way shown here to clear a text by
// passing null.
TEST(FirstGenSettings, NullTextsKeepTheStoredValues) {
  CBorea1XRPCProtocol p;
  EXPECT_EQ(p.getServerUrl(), nullptr);
  EXPECT_EQ(p.getUserName(), nullptr);
  EXPECT_EQ(p.getPassword(), nullptr);
  p.setServerUrl("h");
  p.setUserName("u");
  p.setPassword("p");
  EXPECT_TRUE(p.setServerUrl(nullptr));
  EXPECT_TRUE(p.setUserName(nullptr));
  EXPECT_TRUE(p.setPassword(nullptr));
  EXPECT_STREQ(p.getServerUrl(), "http://h");
  EXPECT_STREQ(p.getUserName(), "u");
  EXPECT_STREQ(p.getPassword(), "p");
  EXPECT_TRUE(p.setConnectTimeout(3));
  // Timeouts are stored as given, without a range check. A negative value has to survive because
  // it selects microseconds.
  EXPECT_TRUE(p.setRecvTimeout(-5));
  EXPECT_TRUE(p.setSendTimeout(7));
  EXPECT_EQ(p.getConnectTimeout(), 3);
  EXPECT_EQ(p.getRecvTimeout(), -5);
  EXPECT_EQ(p.getSendTimeout(), 7);
}

// Objects made by the factory go back through the matching release function, which must also
// accept null. The new object starts without an address, just like one constructed directly.
TEST(FirstGenSettings, FactoryFunctionsMakeAndReleaseTheObject) {
  IBorea1XRPCProtocol *p = createBorea1XRPCProtocol();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->getServerUrl(), nullptr);
  releaseBorea1XRPCProtocol(p);
  releaseBorea1XRPCProtocol(nullptr);
}

// The extension becomes part of a "Content-Type: image/..." line of the multipart upload, so this
// check decides which texts may stand there. Letters, plus, minus and dot pass, which covers names
// such as svg+xml and x-icon.
TEST(FirstGenSettings, ImageExtensionsThatMayGoIntoAHeader) {
  for (const char *ok : {"png", "jpg", "tiff", "svg+xml", "x-icon", "a.b"})
    EXPECT_TRUE(CBorea1XRPCProtocol::isSafeImageExtension(ok)) << ok;
  // Each text here would change the header or is unusable: a line break starts a new header line,
  // a semicolon adds a parameter, and a quote, space or slash breaks the token. The empty text is
  // refused too, and so is the run from a to q, which is refused for its length of 17 letters.
  for (const char *bad : {"", "png\r\nX-Evil: 1", "png; charset=x", "png\"", "a b", "abcdefghijklmnopq", "p/ng"})
    EXPECT_FALSE(CBorea1XRPCProtocol::isSafeImageExtension(bad)) << bad;
}

// ---------------------------------------------------------------------------
// What every operation sends

struct SendCase {
  // Element name without its prefix. It also yields the expected path and the name of the test
  // instance, so it must be unique in the table and hold only characters that googletest allows in
  // a name.
  const char *element;
  // Takes the interface and not the concrete class, so the calls go through the virtual functions
  // a client of the library uses. The second argument receives the result code.
  std::function<void(IBorea1XRPCProtocol &, int *)> call;
  // Direct children of the request element in the order sent. A repeated element is listed as
  // often as it occurs, so the comparison also checks the count.
  Strings children;
  Strings contains;  // further texts the request element must hold
};

// Googletest finds this overload through the argument's namespace and prints the element name for
// a failing case; without it the parameter would appear as a dump of raw bytes.
void PrintTo(const SendCase &c, std::ostream *os) { *os << c.element; }

// Joins the server and client of FirstGen with a table row as parameter, so every row runs against
// its own pair.
class FirstGenRequests : public FirstGen, public ::testing::WithParamInterface<SendCase> {};

// Returns a reference to a function-local static, which keeps the address valid for the table's
// lambdas that run long after the table was built. EventQueryPages sends the same filter.
const CS::QueryEventFilter &sampleFilter() {
  static CS::QueryEventFilter f = [] {
    // The braces set the members not assigned below to zero, so the request holds no indeterminate
    // values.
    CS::QueryEventFilter q{};
    q.filterMaskBit = 3;
    q.startTime.year = 2026;
    q.sourceType = 1;
    q.sourceEntityId.centralId = 1;
    q.sourceEntityId.localId = 11;
    q.eventID = 8;
    // With the start index on the next line this asks for 100 records from number 101 on, the page
    // that EventQueryPages serves.
    q.queryAmount = 100;
    q.queryStartIndex = 101;
    return q;
  }();
  return f;
}

// Builds one patrol with two presets. The caller keeps the shared pointer only as a temporary,
// which lives to the end of the full expression and so until setPtzPatrol has returned.
std::shared_ptr<BOREA_PtzPatrolData> samplePatrols() {
  auto d = std::make_shared<BOREA_PtzPatrolData>();
  auto p = std::make_unique<BOREA_PatrolItem>();
  p->name = std::string("round");
  // On the wire this member is the element autoContiuePatrol. The expected request and the canned
  // answers of this file use that same spelling, and a change on one side alone would break the
  // exchange.
  p->autoContinuePatrol = true;
  p->patrolIdleTime = 30;
  // Gives preset 1 a duration of 5 and preset 2 a duration of 10. As number and duration differ,
  // swapped fields or a wrong order would not match the expected text.
  for (int i = 1; i <= 2; ++i) {
    auto s = std::make_unique<BOREA_PresetInPatrolItem>();
    s->presetNo = i;
    s->presetDuration = 5 * i;
    p->presets.push_back(std::move(s));
  }
  d->patrols.push_back(std::move(p));
  return d;
}

// The table behind FirstGenRequests: one row per operation, with a call, the expected children and
// optional text fragments. Operations whose input takes more building, such as the E-Map, panorama
// and image setters, have tests of their own further down. The table is static because its lambdas
// and strings are handed to googletest by copy from one place.
const std::vector<SendCase> &sendCases() {
  static const std::vector<SendCase> cases = {
      {"AddressConfirm", [](IBorea1XRPCProtocol &p, int *c) { p.AddressConfirm(c); }, {}, {}},
      {"getUserPrivilege", [](IBorea1XRPCProtocol &p, int *c) { p.getUserPrivilege(1, c); }, {"type"}, {"<type>1<"}},
      {"digitalOutputControl",
       [](IBorea1XRPCProtocol &p, int *c) { p.digitalOutputControl(7, true, c); },
       {"deviceId", "turnOn"},
       {"<deviceId>7<", "<turnOn>true<"}},
      {"startRecording",
       [](IBorea1XRPCProtocol &p, int *c) { p.startRecording(9, c); },
       {"sensorId"},
       {"<sensorId>9<"}},
      {"stopRecording", [](IBorea1XRPCProtocol &p, int *c) { p.stopRecording(9, c); }, {"sensorId"}, {}},
      {"getPtzPreset",
       [](IBorea1XRPCProtocol &p, int *c) { p.getPtzPreset(4, c); },
       {"ptzMotorId"},
       {"<ptzMotorId>4<"}},
      {"getPtzPatrol", [](IBorea1XRPCProtocol &p, int *c) { p.getPtzPatrol(4, c); }, {"ptzMotorId"}, {}},
      {"setPtzPatrol",
       [](IBorea1XRPCProtocol &p, int *c) { p.setPtzPatrol(4, samplePatrols().get(), c); },
       {"ptzMotorId", "patrolList"},
       {"<item><name>round</name><autoContiuePatrol>true</autoContiuePatrol><patrolIdleTime>30</patrolIdleTime>"
        "<presetList><item><presetNo>1</presetNo><presetDuration>5</presetDuration></item><item><presetNo>2</presetNo>"
        "<presetDuration>10</presetDuration></item></presetList></item>"}},
      {"getPtzPatrolStatus", [](IBorea1XRPCProtocol &p, int *c) { p.getPtzPatrolStatus(4, c); }, {"ptzMotorId"}, {}},
      {"getPtzPatrolParameterLimit",
       [](IBorea1XRPCProtocol &p, int *c) { p.getPtzPatrolParameterLimit(4, c); },
       {"ptzMotorId"},
       {}},
      {"getPresentArchiverBasicStatus",
       [](IBorea1XRPCProtocol &p, int *c) { p.getPresentArchiverBasicStatus(c); },
       {},
       {}},
      {"queryBackupDataSize",
       [](IBorea1XRPCProtocol &p, int *c) { p.queryBackupDataSize(3, -5, 6000000000LL, c); },
       {"sensorId", "startTime", "endTime"},
       {"<startTime>-5<", "<endTime>6000000000<"}},
      {"syncVersion",
       [](IBorea1XRPCProtocol &p, int *c) {
         // The count includes the null entry, but no element is sent for it: four entries go in
         // and three versionSupported elements come out, in the given order.
         const char *v[] = {"1.0.0.0", nullptr, "1.0.0.4", "1.0.0.5"};
         p.syncVersion(4, v, c);
       },
       {"versionSupported", "versionSupported", "versionSupported"},
       {"<versionSupported>1.0.0.0</versionSupported><versionSupported>1.0.0.4</versionSupported>"
        "<versionSupported>1.0.0.5</versionSupported>"}},
      {"getRecordingDates",
       [](IBorea1XRPCProtocol &p, int *c) {
         // The ids go out as a repeated sensorIdList element directly under the request, one per
         // id, with no wrapper around them. Two ids therefore give two children of the same name.
         const int ids[] = {5, 6};
         p.getRecordingDates(2, ids, 100, 200, 0, 1, c);
       },
       {"sensorIdList", "sensorIdList", "startDate", "endDate", "areaCode", "dst"},
       {"<sensorIdList>5</sensorIdList><sensorIdList>6</sensorIdList>"}},
      {"getLog",
       [](IBorea1XRPCProtocol &p, int *c) { p.getLog(3, 10, 20, true, false, true, c); },
       {"sensorId", "startTime", "endTime", "includeRecordingLog", "includeSystemLog", "includeEventLog"},
       {"<includeSystemLog>false<"}},
      {"getMultiSourceLog",
       [](IBorea1XRPCProtocol &p, int *c) {
         // Same repeated form as in getRecordingDates: the device ids come first, one
         // sourceDeviceIdList element each, ahead of the time range and the three switches.
         const int ids[] = {8, 9};
         p.getMultiSourceLog(2, ids, 10, 20, false, true, false, c);
       },
       {"sourceDeviceIdList", "sourceDeviceIdList", "startTime", "endTime", "includeRecordingLog", "includeSystemLog",
        "includeEventLog"},
       {}},
      {"getEMapTreeList", [](IBorea1XRPCProtocol &p, int *c) { p.getEMapTreeList(c); }, {}, {}},
      {"getEMapImageIDList", [](IBorea1XRPCProtocol &p, int *c) { p.getEMapImageIDList(c); }, {}, {}},
      {"getEMapIconImageIDList", [](IBorea1XRPCProtocol &p, int *c) { p.getEMapIconImageIDList(c); }, {}, {}},
      {"getEMapImage", [](IBorea1XRPCProtocol &p, int *c) { p.getEMapImage(12, c); }, {"id"}, {"<id>12<"}},
      {"getEMapIconImage", [](IBorea1XRPCProtocol &p, int *c) { p.getEMapIconImage(13, c); }, {"id"}, {}},
      {"getAllSupportedEventList", [](IBorea1XRPCProtocol &p, int *c) { p.getAllSupportedEventList(c); }, {}, {}},
      {"getEventActionPairSetting",
       [](IBorea1XRPCProtocol &p, int *c) {
         // Zeros are sent like any other id: four entries give four actionId elements. Here the
         // list has a wrapper element, actionIdList, so the request itself has a single child.
         const int ids[] = {1, 2, 0, 0};
         p.getEventActionPairSetting(4, ids, c);
       },
       {"actionIdList"},
       {"<actionIdList><actionId>1</actionId><actionId>2</actionId><actionId>0</actionId><actionId>0</actionId>"
        "</actionIdList>"}},
      {"getUserDisplayEventList", [](IBorea1XRPCProtocol &p, int *c) { p.getUserDisplayEventList(c); }, {}, {}},
      {"setUserDisplayEventList",
       [](IBorea1XRPCProtocol &p, int *c) {
         // A local object is enough, since the request is written before the call returns.
         BOREA_EventIdData events;
         events.ids = {4, 5};
         p.setUserDisplayEventList(&events, c);
       },
       {"eventIdList"},
       {"<eventIdList><eventId>4</eventId><eventId>5</eventId></eventIdList>"}},
      {"queryEvent",
       [](IBorea1XRPCProtocol &p, int *c) { p.queryEvent(&sampleFilter(), c); },
       {"queryEventFilter"},
       {"<queryEventFilter><filterMaskBit>3</filterMaskBit><startTime><timeZone>", "<queryStartIndex>101<",
        "<sourceEntityId><centralId>1</centralId><localId>11</localId></sourceEntityId><eventID>8</eventID>"}},
      {"getLayoutList", [](IBorea1XRPCProtocol &p, int *c) { p.getLayoutList(c); }, {}, {}},
      {"getViewTree", [](IBorea1XRPCProtocol &p, int *c) { p.getViewTree(1, c); }, {"type"}, {"<type>1<"}},
      {"getPanoramaList", [](IBorea1XRPCProtocol &p, int *c) { p.getPanoramaList(c); }, {}, {}},
      {"getBoreaDeviceTreeList",
       [](IBorea1XRPCProtocol &p, int *c) { p.getBoreaDeviceTreeList(0, "0", c); },
       {"type", "boreaId"},
       {"<type>0</type><boreaId>0</boreaId>"}},
  };
  return cases;
}

// Checks the whole request for one row: code, number of requests, HTTP line and headers, then the
// element and its children. The answer comes from the default reply set in SetUp.
TEST_P(FirstGenRequests, SendsTheRequestElementOnItsPath) {
  const SendCase &c = GetParam();
  c.call(proto, &code);
  EXPECT_EQ(code, 0);
  // Also shows that a call makes exactly one request. The test stops here on a mismatch, since the
  // checks below read the last request.
  ASSERT_EQ(server.requests().size(), 1u);
  const CannedSoapPeer::Request r = server.lastRequest();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, FakeFirstGenServer::pathOf(c.element));
  // The header value is a pair of quote characters, a quoted empty action, and not a missing or
  // empty header.
  EXPECT_EQ(r.header("SOAPAction"), "\"\"");
  EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(r.header("User-Agent"), "gSOAP/2.7");
  EXPECT_EQ(FakeFirstGenServer::requestElement(r.body), c.element);
  // requestElement gives the name without its prefix, so the prefix rp needs this check of its
  // own.
  EXPECT_NE(r.body.find("<rp:" + std::string(c.element)), std::string::npos);
  // The envelope goes out without a SOAP header. The credentials travel in the HTTP Authorization
  // header instead.
  EXPECT_EQ(r.body.find("SOAP-ENV:Header"), std::string::npos);
  // Compares complete lists, so an additional, missing or reordered child fails as well as a
  // misnamed one.
  EXPECT_EQ(SoapTest::childNames(r.body, "rp:" + std::string(c.element)), c.children);
  for (const std::string &text : c.contains) EXPECT_NE(r.body.find(text), std::string::npos) << text << "\n" << r.body;
}

// Uses the element name as instance name, so that a failing operation can be read from the test
// list and run alone with a filter.
INSTANTIATE_TEST_SUITE_P(AllOperations, FirstGenRequests, ::testing::ValuesIn(sendCases()),
                         [](const ::testing::TestParamInfo<SendCase> &i) { return std::string(i.param.element); });

// ---------------------------------------------------------------------------
// PTZ commands

struct PtzCase {
  // Becomes the instance name, so it has to be unique and made of letters, digits or underscores.
  const char *name;
  // Held by value as the base command. A BOREA_PresetSet put here keeps only its BOREA_PTZCommand
  // part, which is all that the expected elements are written from.
  BOREA_PTZCommand command;
  const char *xsiType;  // null: no ptzCommand element
  // Children of the ptzCommand element, not of the request element.
  Strings children;
};

void PrintTo(const PtzCase &c, std::ostream *os) { *os << c.name; }

// Builds a command per kind together with the elements expected for it. The variable c is replaced
// by a new command before each further case; otherwise axes or numbers of the previous kind would
// still be set.
std::vector<PtzCase> ptzCases() {
  std::vector<PtzCase> cases;
  BOREA_PTZCommand c;
  c.kind = BOREA_PTZCommand::kContinuous;
  // An axis holds a presence flag, a direction code and a speed. The other axes keep their flag
  // unset, so this movement command carries a pan element and nothing else.
  c.pan = {true, 1, 40};
  cases.push_back({"ContinuousPanOnly", c, "Continuous", {"pan"}});
  c = BOREA_PTZCommand();
  c.kind = BOREA_PTZCommand::kJoystick;
  // Three axes are flagged and given different speeds. Focus is left unflagged and is therefore
  // not among the expected children.
  c.pan = {true, 1, 5};
  c.tilt = {true, 0, 6};
  c.zoom = {true, 1, 7};
  cases.push_back({"Joystick", c, "Joystick", {"pan", "tilt", "zoom"}});
  c = BOREA_PTZCommand();
  c.kind = BOREA_PTZCommand::kStop;
  // Unlike a movement, a stop names all four axes whichever flags are set: one flag is true here,
  // and pan, tilt, zoom and focus are all expected.
  c.stopPan = true;
  cases.push_back({"StopSendsAllFour", c, "Stop", {"pan", "tilt", "zoom", "focus"}});
  c = BOREA_PTZCommand();
  c.kind = BOREA_PTZCommand::kRectangle;
  // Only two members are given values, yet all seven are expected. The rectangle kind has no
  // presence flags, so members left at their default go out too.
  c.x = 10;
  c.speedLevel = 50;
  cases.push_back(
      {"Rectangle", c, "Rectangle", {"currentWidth", "currentHeight", "x", "y", "width", "height", "speedLevel"}});
  c = BOREA_PTZCommand();
  // The index is left at its default and still has to be sent.
  c.kind = BOREA_PTZCommand::kPatrolGo;
  cases.push_back({"PatrolGo", c, "PatrolGo", {"patrolIndex"}});
  // Kinds that consist of their type alone: the ptzCommand element is present with its xsi:type
  // but has no children.
  for (auto k :
       {std::make_pair(BOREA_PTZCommand::kAutoFocus, "AutoFocus"), std::make_pair(BOREA_PTZCommand::kHome, "Home"),
        std::make_pair(BOREA_PTZCommand::kPatrolStop, "PatrolStop")}) {
    c = BOREA_PTZCommand();
    c.kind = k.first;
    cases.push_back({k.second, c, k.second, {}});
  }
  // Four kinds that share one shape and differ in the xsi:type: the preset number is their single
  // child.
  for (auto k : {std::make_pair(BOREA_PTZCommand::kPresetGo, "PresetGo"),
                 std::make_pair(BOREA_PTZCommand::kPresetClear, "PresetClear"),
                 std::make_pair(BOREA_PTZCommand::kDigitalPresetGo, "DigitalPresetGo"),
                 std::make_pair(BOREA_PTZCommand::kDigitalPresetClear, "DigitalPresetClear")}) {
    c = BOREA_PTZCommand();
    c.kind = k.first;
    c.presetNo = 3;
    cases.push_back({k.second, c, k.second, {"presetNo"}});
  }
  // No kind is assigned here although the type PresetSet is expected, so constructing a
  // BOREA_PresetSet must already set it. The ampersand in the name has to be escaped for the child
  // list to be readable.
  BOREA_PresetSet set;
  set.presetNo = 2;
  set.presetName = "gate & door";
  cases.push_back({"PresetSet", set, "PresetSet", {"presetNo", "presetName"}});
  c = BOREA_PTZCommand();
  // As with the rectangle, the members go out without having been set, the preset name included.
  c.kind = BOREA_PTZCommand::kDigitalPresetSet;
  cases.push_back({"DigitalPresetSet",
                   c,
                   "DigitalPresetSet",
                   {"presetNo", "presetName", "xDisplacement", "yDisplacement", "zoomFactor"}});
  c = BOREA_PTZCommand();
  // A kind the protocol object does not know. The call is not refused: the request is sent with
  // the motor id and without a command element.
  c.kind = 15;
  cases.push_back({"UnknownKindSendsNoCommand", c, nullptr, {}});
  return cases;
}

class FirstGenPtz : public FirstGen, public ::testing::WithParamInterface<PtzCase> {};

// Sends each kind and looks at two levels: the children of the request, then those of the command
// element with its declared type.
TEST_P(FirstGenPtz, SendsTheCommandClassWithItsMembers) {
  const PtzCase &c = GetParam();
  server.setResponse("ptzControl", "<result>true</result>");
  EXPECT_TRUE(proto.ptzControl(6, &c.command, &code));
  EXPECT_EQ(code, 0);
  const std::string body = lastBody();
  // Unknown kind: only the motor id may appear, and there is no command element whose type or
  // children could be compared.
  if (!c.xsiType) {
    EXPECT_EQ(SoapTest::childNames(body, "rp:ptzControl"), Strings{"ptzMotorId"});
    return;
  }
  EXPECT_EQ(SoapTest::childNames(body, "rp:ptzControl"), (Strings{"ptzMotorId", "ptzCommand"}));
  // The closing and opening quotes are part of the search text, so the type must match in full and
  // without a namespace prefix.
  EXPECT_NE(SoapTest::startTag(body, "ptzCommand").find("xsi:type=\"" + std::string(c.xsiType) + "\""),
            std::string::npos)
      << body;
  EXPECT_EQ(SoapTest::childNames(body, "ptzCommand"), c.children);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FirstGenPtz, ::testing::ValuesIn(ptzCases()),
                         [](const ::testing::TestParamInfo<PtzCase> &i) { return std::string(i.param.name); });

// The direction code is translated per axis: 1 on tilt is sent as Down and 0 on focus as
// FocusNear. Axes follow a fixed order, tilt before focus, and the two unflagged ones leave no
// element between them.
TEST_F(FirstGen, PtzAxisCarriesDirectionAndSpeedAndEscapedNames) {
  BOREA_PTZCommand c;
  c.kind = BOREA_PTZCommand::kContinuous;
  c.tilt = {true, 1, 40};
  c.focus = {true, 0, 2};
  server.setResponse("ptzControl", "<result>false</result>");
  // The answer false is a completed call: the return value is false while the code is 0. Callers
  // need both to tell a refusal by the server from a failed call.
  EXPECT_FALSE(proto.ptzControl(6, &c, &code));
  EXPECT_EQ(code, 0);
  EXPECT_NE(lastBody().find("<tilt><direction>Down</direction><speedLevel>40</speedLevel></tilt>"
                            "<focus><direction>FocusNear</direction><speedLevel>2</speedLevel></focus>"),
            std::string::npos)
      << lastBody();
  BOREA_PresetSet set;
  // Markup characters in a name must be escaped, or the request would not be well-formed XML:
  // "a<b&c" goes out as a&lt;b&amp;c.
  set.presetName = "a<b&c";
  server.setResponse("ptzControl", "<result>true</result>");
  EXPECT_TRUE(proto.ptzControl(6, &set, &code));
  EXPECT_NE(lastBody().find("<presetName>a&lt;b&amp;c</presetName>"), std::string::npos);
}

// A missing command is refused locally with kBoreaMissingInput, in contrast to an unknown kind,
// which is sent without its command element.
TEST_F(FirstGen, PtzControlWithoutCommandSendsNothing) {
  EXPECT_FALSE(proto.ptzControl(6, nullptr, &code));
  EXPECT_EQ(code, kBoreaMissingInput);
  EXPECT_TRUE(server.requests().empty());
}

// ---------------------------------------------------------------------------
// Answers read into results

TEST_F(FirstGen, TextResultsAreNullForEmptyText) {
  // A text result is an object owned by the protocol object, and null stands for an empty text. As
  // null is also the result of a failure, the code has to be read to tell the two apart: it is 0
  // for the empty text.
  server.setResponse("AddressConfirm", "<verificationCode>abc-123</verificationCode>");
  BOREA_String *s = proto.AddressConfirm(&code);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->text, "abc-123");
  EXPECT_EQ(code, 0);
  server.setResponse("AddressConfirm", "<verificationCode></verificationCode>");
  EXPECT_EQ(proto.AddressConfirm(&code), nullptr);
  EXPECT_EQ(code, 0);
  // Here the element is missing altogether, and the call still succeeds with null. A missing text
  // is thus treated more leniently than a missing boolean result, which BooleanAndNumberResults
  // expects to fail.
  server.setResponse("syncVersion", "");
  // With a count of 0 the array is not needed, so null is allowed and the request element has no
  // children.
  EXPECT_EQ(proto.syncVersion(0, nullptr, &code), nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(SoapTest::childNames(lastBody(), "rp:syncVersion"), Strings{});
  server.setResponse("syncVersion", "<versionChosen>1.0.0.5</versionChosen>");
  const char *v[] = {"1.0.0.5"};
  ASSERT_NE(proto.syncVersion(1, v, &code), nullptr);
  server.setResponse("getUserPrivilege", "<privilegeBitStream>0101</privilegeBitStream>");
  ASSERT_NE(proto.getUserPrivilege(0, &code), nullptr);
  server.setResponse("getRecordingDates", "<recordingDates>20260101,20260102</recordingDates>");
  // Zero ids again go with a null array: no sensorIdList is sent, while the date range, area code
  // and dst remain in their order.
  BOREA_String *dates = proto.getRecordingDates(0, nullptr, 1, 2, 0, 0, &code);
  ASSERT_NE(dates, nullptr);
  EXPECT_EQ(dates->text, "20260101,20260102");
  EXPECT_EQ(SoapTest::childNames(lastBody(), "rp:getRecordingDates"),
            (Strings{"startDate", "endDate", "areaCode", "dst"}));
}

TEST_F(FirstGen, BooleanAndNumberResults) {
  server.setResponse("startRecording", "<result>true</result>");
  EXPECT_TRUE(proto.startRecording(1, &code));
  server.setResponse("stopRecording", "");  // a reply without its result is a failure
  EXPECT_FALSE(proto.stopRecording(1, &code));
  EXPECT_EQ(code, SOAP_OCCURS);
  // The largest unsigned 64-bit value, 2 to the power of 64 minus 1. Reading it through a signed
  // or a floating-point type would change it.
  server.setResponse("queryBackupDataSize", "<size>18446744073709551615</size>");
  EXPECT_EQ(proto.queryBackupDataSize(1, 0, 1, &code), 18446744073709551615ULL);
  // A size of 0 is a valid answer with code 0. FirstGenFailures gets the same 0 from failed calls,
  // so the code alone separates them.
  server.setResponse("queryBackupDataSize", "<size>0</size>");
  EXPECT_EQ(proto.queryBackupDataSize(1, 0, 1, &code), 0u);
  EXPECT_EQ(code, 0);
}

TEST_F(FirstGen, PresetsPatrolsAndLimits) {
  // Preset lists arrive in two containers, and an item of the second is named digitallPreset on
  // the wire. The second physical preset has an empty name on purpose.
  server.setResponse("getPtzPreset",
                     "<physicalPresets><physicalPreset><presetNo>1</presetNo><presetName>Gate</presetName>"
                     "</physicalPreset><physicalPreset><presetNo>2</presetNo><presetName></presetName>"
                     "</physicalPreset></physicalPresets><digitalPresets><digitallPreset><presetNo>7</presetNo>"
                     "<presetName>D</presetName><xDisplacement>0.5</xDisplacement><yDisplacement>-1</yDisplacement>"
                     "<zoomFactor>2</zoomFactor></digitallPreset></digitalPresets>");
  // The pointer refers to a result held by the protocol object and is replaced by the next
  // operation, so everything is checked before the next call.
  BOREA_PtzPresetData *presets = proto.getPtzPreset(4, &code);
  ASSERT_NE(presets, nullptr);
  ASSERT_EQ(presets->physicalPresets.size(), 2u);
  EXPECT_EQ(*presets->physicalPresets[0]->presetName, "Gate");
  // An empty name element reads as "no name", not as an empty string. Code that dereferences the
  // optional must test it first.
  EXPECT_FALSE(presets->physicalPresets[1]->presetName.has_value());
  ASSERT_EQ(presets->digitalPresets.size(), 1u);
  EXPECT_EQ(presets->digitalPresets[0]->presetNo, 7);
  EXPECT_DOUBLE_EQ(presets->digitalPresets[0]->yDisplacement, -1);

  // Empty containers still give a result object with two empty lists. This differs from the event
  // and E-Map lists, for which an empty container gives null.
  server.setResponse("getPtzPreset", "<physicalPresets/><digitalPresets/>");
  presets = proto.getPtzPreset(4, &code);
  ASSERT_NE(presets, nullptr);
  EXPECT_TRUE(presets->physicalPresets.empty());
  EXPECT_TRUE(presets->digitalPresets.empty());

  // The second patrol has an empty name, no presets, and neither a continue flag nor an idle time.
  // Leaving those elements out must not fail the answer.
  server.setResponse("getPtzPatrol",
                     "<patrolList><item><name>P1</name><autoContiuePatrol>true</autoContiuePatrol>"
                     "<patrolIdleTime>9</patrolIdleTime><presetList><item><presetNo>3</presetNo>"
                     "<presetDuration>4</presetDuration></item></presetList></item>"
                     "<item><name></name><presetList/></item></patrolList>");
  BOREA_PtzPatrolData *patrols = proto.getPtzPatrol(4, &code);
  ASSERT_NE(patrols, nullptr);
  ASSERT_EQ(patrols->patrols.size(), 2u);
  EXPECT_TRUE(patrols->patrols[0]->autoContinuePatrol);
  EXPECT_EQ(patrols->patrols[0]->patrolIdleTime, 9u);
  ASSERT_EQ(patrols->patrols[0]->presets.size(), 1u);
  EXPECT_EQ(patrols->patrols[0]->presets[0]->presetDuration, 4u);
  EXPECT_FALSE(patrols->patrols[1]->name.has_value());
  EXPECT_TRUE(patrols->patrols[1]->presets.empty());

  // A patrol status arrives inside a presentStatus element, whose two members are read into one
  // flat result.
  server.setResponse("getPtzPatrolStatus",
                     "<presentStatus><doingPatrol>true</doingPatrol><appliedPatrolIndex>2</appliedPatrolIndex>"
                     "</presentStatus>");
  BOREA_PTZPatrolStatus *status = proto.getPtzPatrolStatus(4, &code);
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->doingPatrol);
  EXPECT_EQ(status->appliedPatrolIndex, 2u);

  // The nine limits carry the values 1 to 9 in wire order, so a member filled from its neighbour's
  // element shows up as a wrong number.
  server.setResponse("getPtzPatrolParameterLimit",
                     "<limit><maxPatrolNameLength>1</maxPatrolNameLength><maxPatrolAmount>2</maxPatrolAmount>"
                     "<maxPresetAmountPerPatrol>3</maxPresetAmountPerPatrol><maxPresetDuration>4</maxPresetDuration>"
                     "<minPresetDuration>5</minPresetDuration><defaultPresetDuration>6</defaultPresetDuration>"
                     "<maxPatrolIdleTime>7</maxPatrolIdleTime><minPatrolIdleTime>8</minPatrolIdleTime>"
                     "<defaultPatrolIdleTime>9</defaultPatrolIdleTime></limit>");
  BOREA_PTZPatrolParameterLimit *limit = proto.getPtzPatrolParameterLimit(4, &code);
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->maxPatrolNameLength, 1u);
  EXPECT_EQ(limit->minPresetDuration, 5u);
  EXPECT_EQ(limit->defaultPatrolIdleTime, 9u);
}

// Null and an empty patrol list both return false with code 0 and send nothing. This is neither
// the kBoreaMissingInput that other setters give for null nor a failure of the server, so a caller
// that looks at the code alone takes it for a completed call.
TEST_F(FirstGen, SetPtzPatrolWithoutPatrolsSendsNothing) {
  BOREA_PtzPatrolData empty;
  EXPECT_FALSE(proto.setPtzPatrol(4, &empty, &code));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(proto.setPtzPatrol(4, nullptr, &code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(server.requests().empty());
  // A patrol without a name goes out with an empty one.
  BOREA_PtzPatrolData unnamed;
  // One patrol is enough to make the list sendable, even when nothing in it is set. The true
  // result comes from the default reply.
  unnamed.patrols.push_back(std::make_unique<BOREA_PatrolItem>());
  EXPECT_TRUE(proto.setPtzPatrol(4, &unnamed, &code));
  EXPECT_NE(lastBody().find("<item><name/>"), std::string::npos) << lastBody();
}

TEST_F(FirstGen, ArchiverStatus) {
  // The temperature and fan elements stand in another order here than in the reply of
  // AReplyCutAnywhereIsATransportFailure, and both are read. The members are found by name and not
  // by position.
  server.setResponse("getPresentArchiverBasicStatus",
                     "<name>NVR</name><bitrateUnit>2</bitrateUnit><validBitMask>255</validBitMask>"
                     "<recordingMode>1</recordingMode><ulBitrate1>10</ulBitrate1><dlBitrate1>0</dlBitrate1>"
                     "<ulBitrate2>0</ulBitrate2><dlBitrate2>40</dlBitrate2><systemTemperature>0</systemTemperature>"
                     "<systemFanSpeed>0</systemFanSpeed>"
                     "<cpuTemperature>51.5</cpuTemperature><cpuFanSpeed>3000</cpuFanSpeed><cpuLoading>0.25</cpuLoading>"
                     "<volumeCapacityList><item><index>1</index><capacity>500</capacity></item>"
                     "<item><index>2</index><capacity>4000000000</capacity></item></volumeCapacityList>");
  BOREA_ServerBasicStatus *s = proto.getPresentArchiverBasicStatus(&code);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(*s->name, "NVR");
  EXPECT_EQ(s->bitrateUnit, 2);
  EXPECT_EQ(s->recordingMode, 1);
  EXPECT_EQ(s->dlBitrate2, 40u);
  EXPECT_FLOAT_EQ(s->cpuTemperature, 51.5f);
  EXPECT_EQ(s->cpuFanSpeed, 3000);
  ASSERT_EQ(s->volumes.size(), 2u);
  EXPECT_EQ(s->volumes[1].index, 2);
  // 4000000000 is above 2147483647, the largest signed 32-bit number, so the capacity has to be
  // read as unsigned.
  EXPECT_EQ(s->volumes[1].capacity, 4000000000u);
  // Empty but whole: an empty name is no name.
  server.setReply(
      "getPresentArchiverBasicStatus",
      CannedSoapPeer::ok(FakeFirstGenServer::soap11(SoapTest::firstGenReply("getPresentArchiverBasicStatusResponse"))));
  s = proto.getPresentArchiverBasicStatus(&code);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->name.has_value());
  EXPECT_TRUE(s->volumes.empty());
}

// An answer may hold several log elements, one per sensor, each with three lists. The second one
// here has no lists at all and still has to appear with its sensor id.
TEST_F(FirstGen, Logs) {
  server.setResponse("getLog",
                     "<log><sensorId>3</sensorId><recordingLog><item><startTime>100</startTime><duration>60</duration>"
                     "<fileSeqNo>7</fileSeqNo></item></recordingLog><systemLog/><eventLog><item><type>2</type>"
                     "<time>150</time></item><item><type>3</type><time>160</time></item></eventLog></log>"
                     "<log><sensorId>4</sensorId></log>");
  BOREA_LogData *logs = proto.getLog(3, 0, 1000, true, true, true, &code);
  ASSERT_NE(logs, nullptr);
  ASSERT_EQ(logs->logs.size(), 2u);
  // A reference into the last result, valid until getMultiSourceLog is called further down.
  const BOREA_Log &l = *logs->logs[0];
  EXPECT_EQ(l.sensorId, 3);
  ASSERT_EQ(l.recordingLog.size(), 1u);
  EXPECT_EQ(l.recordingLog[0].fileSeqNo, 7);
  // An empty systemLog element gives an empty list, just as a missing one does not fail the second
  // log.
  EXPECT_TRUE(l.systemLog.empty());
  ASSERT_EQ(l.eventLog.size(), 2u);
  EXPECT_EQ(l.eventLog[1].time, 160);
  EXPECT_EQ(logs->logs[1]->sensorId, 4);
  // An answer without any log element is a success with a null result. The request was also made
  // with no device ids, so sourceDeviceIdList is missing from it.
  server.setResponse("getMultiSourceLog", "");
  EXPECT_EQ(proto.getMultiSourceLog(0, nullptr, 0, 1, true, true, true, &code), nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(SoapTest::childNames(lastBody(), "rp:getMultiSourceLog"),
            (Strings{"startTime", "endTime", "includeRecordingLog", "includeSystemLog", "includeEventLog"}));
}

// Covers the event lists, the polymorphic parameter of an event action pair, and the calls that
// are refused for lack of input.
TEST_F(FirstGen, EventListsAndPairs) {
  server.setResponse("getAllSupportedEventList",
                     "<eventIdList><eventId>5</eventId><eventId>1</eventId><eventId>9</eventId></eventIdList>");
  BOREA_EventIdData *ids = proto.getAllSupportedEventList(&code);
  ASSERT_NE(ids, nullptr);
  // Ids keep the order of the answer, 5, 1, 9; they are neither sorted nor made unique by the
  // reader.
  EXPECT_EQ(ids->ids, (std::vector<int>{5, 1, 9}));
  // For this list an empty container means null with code 0, not an object without ids.
  server.setResponse("getUserDisplayEventList", "<eventIdList/>");
  EXPECT_EQ(proto.getUserDisplayEventList(&code), nullptr);
  EXPECT_EQ(code, 0);

  // Three items differ in their parameter: a message with text, a message with empty text, and a
  // parameter element without xsi:type. The id 4294967307 is 2 to the power of 32 plus 11, so it
  // would come out as 11 if read into 32 bits.
  server.setResponse(
      "getEventActionPairSetting",
      "<item><sourceEntityId>4294967307</sourceEntityId><eventId>3</eventId><actionId>1</actionId>"
      "<objectEntityId>12</objectEntityId><additionalParameter xsi:type=\"rp:ShowMessageOnGridAdditionalParameter\">"
      "<message>Door open</message></additionalParameter></item>"
      "<item><eventId>4</eventId><additionalParameter xsi:type=\"rp:ShowMessageOnGridAdditionalParameter\">"
      "<message></message></additionalParameter></item>"
      "<item><eventId>5</eventId><additionalParameter/></item>");
  const int actions[] = {1, 2, 0, 0};
  BOREA_EventActionPairSetting *pairs = proto.getEventActionPairSetting(4, actions, &code);
  ASSERT_NE(pairs, nullptr);
  ASSERT_EQ(pairs->items.size(), 3u);
  EXPECT_EQ(pairs->items[0]->sourceEntityId, 4294967307ULL);
  // The parameter is held through its base class, and the xsi:type of the element decides which
  // class was created. The dynamic cast gives null if that choice was wrong.
  auto *message =
      dynamic_cast<BOREA_ShowMessageOnGridAdditionalParameter *>(pairs->items[0]->additionalParameter.get());
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->message, "Door open");
  message = dynamic_cast<BOREA_ShowMessageOnGridAdditionalParameter *>(pairs->items[1]->additionalParameter.get());
  ASSERT_NE(message, nullptr);
  // An empty message stays an empty string, because the parameter object itself already says that
  // there is a message.
  EXPECT_EQ(message->message, "");
  // Without a declared type no parameter object is made, but the item remains, so the three items
  // keep their positions.
  EXPECT_EQ(pairs->items[2]->additionalParameter, nullptr);

  // Forgets the requests made so far, so that the check after the refused calls counts nothing but
  // those calls.
  server.peer().clearRequests();
  // A count of 0 is refused even with a valid array, and so is a null array with a count of 4.
  // Unlike the sensor ids of getRecordingDates, the action ids are required input.
  EXPECT_EQ(proto.getEventActionPairSetting(0, actions, &code), nullptr);
  EXPECT_EQ(code, kBoreaMissingInput);
  EXPECT_EQ(proto.getEventActionPairSetting(4, nullptr, &code), nullptr);
  EXPECT_EQ(code, kBoreaMissingInput);
  EXPECT_FALSE(proto.setUserDisplayEventList(nullptr, &code));
  EXPECT_EQ(code, kBoreaMissingInput);
  EXPECT_EQ(proto.queryEvent(nullptr, &code), nullptr);
  EXPECT_EQ(code, kBoreaMissingInput);
  // The boreaId text is required: null is refused before anything is sent.
  EXPECT_EQ(proto.getBoreaDeviceTreeList(0, nullptr, &code), nullptr);
  EXPECT_EQ(code, kBoreaMissingInput);
  EXPECT_TRUE(server.requests().empty());

  // An empty list is valid input and different from null: the eventIdList element goes out without
  // ids, and the server's answer decides the result.
  BOREA_EventIdData none;
  EXPECT_TRUE(proto.setUserDisplayEventList(&none, &code));
  EXPECT_EQ(SoapTest::childNames(lastBody(), "eventIdList"), Strings{});
}

TEST_F(FirstGen, EventQueryPages) {
  // Builds a full page of 100 records that differ in the millisecond alone, 0 to 99. Record 99
  // must therefore show 99, which proves both the count and the order.
  std::string page = "<recordStartIndex>101</recordStartIndex><eventInfoList>";
  for (int i = 0; i < 100; ++i)
    page +=
        "<item><occurTime><timeZone><areaCode>8</areaCode><dst>1</dst></timeZone><year>2026</year><month>12"
        "</month><day>13</day><hour>1</hour><minute>2</minute><second>3</second><milliSecond>" +
        std::to_string(i) +
        "</milliSecond></occurTime><sourceEntityId><centralId>1</centralId><localId>11</localId>"
        "</sourceEntityId><eventId>8</eventId><auxiliaryCode>x</auxiliaryCode><description></description>"
        "<sourceName>Lobby</sourceName></item>";
  page += "</eventInfoList>";
  server.setResponse("queryEvent", page);
  BOREA_EventData *events = proto.queryEvent(&sampleFilter(), &code);
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->recordStartIndex, 101);
  ASSERT_EQ(events->events.size(), 100u);
  const BOREA_EventInfo &e = *events->events[99];
  // The time zone is a nested element on the wire, while the result holds its area code directly
  // in the time.
  EXPECT_EQ(e.occurTime.areaCode, 8);
  EXPECT_EQ(e.occurTime.milliSecond, 99);
  EXPECT_EQ(e.sourceEntityId.localId, 11u);
  // The empty description is kept as an empty string, since this member is plain text and not an
  // optional like the names in the device tree.
  EXPECT_EQ(e.description, "");
  EXPECT_EQ(e.sourceName, "Lobby");
  // An empty page is a result with nothing in it and index 0.
  server.setResponse("queryEvent", "<recordStartIndex>201</recordStartIndex><eventInfoList/>");
  // An empty page gives an object and not null, so a caller that pages through events can use the
  // size of the list to see the end. The index 201 that the server sent is not passed on.
  events = proto.queryEvent(&sampleFilter(), &code);
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(events->recordStartIndex, 0);
  EXPECT_TRUE(events->events.empty());
}

TEST_F(FirstGen, DeviceTreeOfEveryGroupType) {
  // The tree is supplied by the fake server: six groups, one of them of a type for which no result
  // class exists.
  server.setResponse("getBoreaDeviceTreeList", FakeFirstGenServer::deviceTreeChildren());
  BOREA_DeviceTreeData *tree = proto.getBoreaDeviceTreeList(0, "0", &code);
  EXPECT_EQ(code, 0);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->trees.size(), 6u);
  // Holds five types for six groups. The loop compares the first five, and the sixth is checked
  // separately because it is null.
  const std::vector<int> types = {kEntityArchiver, kEntityIOUnit, kEntityDirectory, kEntityGateway,
                                  kEntityPanoramaUnit};
  for (std::size_t i = 0; i < types.size(); ++i) {
    // An unknown type gives a null entry, so a pointer must be tested before its type is read.
    ASSERT_NE(tree->trees[i], nullptr) << i;
    EXPECT_EQ(tree->trees[i]->entityType, types[i]) << i;
  }
  EXPECT_EQ(tree->trees[5], nullptr);  // the carousel unit has no result class

  // The entity type names the class behind the base pointer, and a static cast is right only for
  // the class that matches it. This is the way callers go from an entity to its members, so the
  // type code and the created class must agree.
  auto *archiver = static_cast<BOREA_Archiver *>(tree->trees[0].get());
  EXPECT_EQ(*archiver->name, "Archiver A");
  EXPECT_EQ(*archiver->ipAddress, "192.0.2.2");
  EXPECT_EQ(archiver->portForWAN, 9090);
  EXPECT_EQ(archiver->timeZone.areaCode, 8);
  EXPECT_EQ(archiver->deviceAdjustmentCode, 0);
  ASSERT_EQ(archiver->childEntityList.size(), 1u);
  ASSERT_EQ(archiver->childEntityList[0]->entityType, kEntityUnit);

  auto *unit = static_cast<BOREA_Unit *>(archiver->childEntityList[0].get());
  EXPECT_EQ(*unit->name, "Front unit");  // the first of two names
  EXPECT_EQ(*unit->description, "door");
  EXPECT_EQ(unit->id.localId, 10u);
  EXPECT_EQ(unit->numberOfSensor, 1);
  EXPECT_EQ(*unit->userName, "operator");
  EXPECT_EQ(*unit->password, "devpass");
  EXPECT_TRUE(unit->isOnline);
  EXPECT_EQ(*unit->verificationCode, "vc-1");
  // The children of a unit in the order in which they are listed; the checks below rely on it when
  // they take the sensor as 0, the input as 1 and the motor as 3.
  const std::vector<int> childTypes = {kEntitySensor,     kEntityDigitalInput, kEntityOutputRelay, kEntityPTZMotor,
                                       kEntityMicrophone, kEntitySpeaker,      kEntitySerialPort};
  ASSERT_EQ(unit->childEntityList.size(), childTypes.size());
  for (std::size_t i = 0; i < childTypes.size(); ++i)
    EXPECT_EQ(unit->childEntityList[i]->entityType, childTypes[i]) << i;

  auto *sensor = static_cast<BOREA_Sensor *>(unit->childEntityList[0].get());
  // A description without text reads as absent. The codec of the second profile below follows the
  // same rule.
  EXPECT_FALSE(sensor->description.has_value());
  EXPECT_EQ(sensor->numberOfStream, 2);
  ASSERT_EQ(sensor->outputProfileList.size(), 2u);
  EXPECT_EQ(*sensor->outputProfileList[0].resolution, "1920x1080");
  EXPECT_EQ(*sensor->outputProfileList[1].profileName, "sub");
  EXPECT_EQ(sensor->outputProfileList[1].streamIndex, 1);
  EXPECT_FALSE(sensor->outputProfileList[1].codec.has_value());
  // The associations of a sensor are kept in separate lists by kind; one input and two motors are
  // expected, and a kind without entries is an empty list.
  ASSERT_EQ(sensor->associateList.digitalInput.size(), 1u);
  EXPECT_EQ(sensor->associateList.ptzMotor.size(), 2u);
  EXPECT_TRUE(sensor->associateList.speaker.empty());
  EXPECT_TRUE(sensor->isRecording);
  EXPECT_TRUE(sensor->hasMotion);
  // 1700000000123 does not fit into 32 bits, so the time has to be read as a 64-bit number.
  EXPECT_EQ(sensor->queryStatusTime, 1700000000123LL);

  EXPECT_TRUE(static_cast<BOREA_DigitalInput *>(unit->childEntityList[1].get())->isOn);
  auto *motor = static_cast<BOREA_PTZMotor *>(unit->childEntityList[3].get());
  EXPECT_TRUE(motor->supportAreaZoom);
  EXPECT_FALSE(motor->supportFocus);

  auto *io = static_cast<BOREA_IOUnit *>(tree->trees[1].get());
  EXPECT_FALSE(io->name.has_value());
  EXPECT_EQ(io->numberOfOutput, 2);

  auto *panoramas = static_cast<BOREA_PanoramaUnit *>(tree->trees[4].get());
  ASSERT_EQ(panoramas->childEntityList.size(), 1u);
  // Panoramas hang below the panorama unit as child entities, and their image sources are a list
  // of plain values inside each panorama.
  auto *panorama = static_cast<BOREA_Panorama *>(panoramas->childEntityList[0].get());
  EXPECT_EQ(panorama->entityType, kEntityPanorama);
  ASSERT_EQ(panorama->panoramaSourceList.size(), 1u);
  const BOREA_PanoramaSource &src = panorama->panoramaSourceList[0];
  EXPECT_EQ(src.sensorEntityId.localId, 11u);
  EXPECT_TRUE(src.isAutoOutputProfile);
  EXPECT_FLOAT_EQ(src.transMatrix[2], 3);
  EXPECT_FLOAT_EQ(src.transMatrix[3], 0);  // a short array leaves the rest 0
  EXPECT_DOUBLE_EQ(src.scale, 2.25);

  // An empty but present tree is a successful call with a null result.
  // RepliesMissingTheirRequiredMembersFail shows the contrast: without the element the call fails.
  server.setResponse("getBoreaDeviceTreeList", "<deviceTreeList/>");
  EXPECT_EQ(proto.getBoreaDeviceTreeList(0, "0", &code), nullptr);
  EXPECT_EQ(code, 0);
}

TEST_F(FirstGen, EMapListsAndTrees) {
  // Ids, sizes and image types use different numbers, and the second id is 3 and not 2, so an
  // index mistaken for an id would be noticed.
  server.setResponse("getEMapImageIDList",
                     "<eMapImageIDList><item><id>1</id><size>100</size><imageType>2</imageType></item>"
                     "<item><id>3</id><size>5</size><imageType>1</imageType></item></eMapImageIDList>");
  BOREA_EMapImageIDData *images = proto.getEMapImageIDList(&code);
  ASSERT_NE(images, nullptr);
  ASSERT_EQ(images->itemList.size(), 2u);
  EXPECT_EQ(images->itemList[1].id, 3);
  // Icon items have an additional iconType between size and imageType, and are read into a type of
  // their own.
  server.setResponse("getEMapIconImageIDList",
                     "<eMapIconImageIDList><item><id>4</id><size>6</size><iconType>7</iconType>"
                     "<imageType>8</imageType></item></eMapIconImageIDList>");
  BOREA_EMapIconImageIDData *icons = proto.getEMapIconImageIDList(&code);
  ASSERT_NE(icons, nullptr);
  EXPECT_EQ(icons->itemList[0].iconType, 7);
  // An empty image list follows the rule of the event lists: null with code 0.
  server.setResponse("getEMapImageIDList", "<eMapImageIDList/>");
  EXPECT_EQ(proto.getEMapImageIDList(&code), nullptr);
  EXPECT_EQ(code, 0);

  // One E-Map with six nested items. Declared types are written both with the prefix rp and
  // without one, and both forms must select the class. The last item declares no type.
  server.setResponse(
      "getEMapTreeList",
      "<eMapTreeList><item xsi:type=\"EMapIndicator\"><id><centralId>1</centralId><localId>60</localId></id>"
      "<name>Floor 1</name><description/><scaledWidth>800</scaledWidth><flip>true</flip><imageId>5</imageId>"
      "<subIconScale>3</subIconScale><subIndicatorList>"
      "<item xsi:type=\"rp:SensorIndicator\"><name>cam</name><associateSensorId><centralId>1</centralId>"
      "<localId>11</localId></associateSensorId><fovRange>20</fovRange><showFOV>true</showFOV></item>"
      "<item xsi:type=\"rp:ServerIndicator\"><name>srv</name></item>"
      "<item xsi:type=\"rp:IOIndicator\"><associateIOId><centralId>1</centralId><localId>12</localId>"
      "</associateIOId></item><item xsi:type=\"rp:POSIndicator\"/>"
      "<item xsi:type=\"EMapIndicator\"><imageId>6</imageId></item>"
      "<item><name>plain indicator</name></item>"
      "</subIndicatorList></item></eMapTreeList>");
  BOREA_EMapTreeData *tree = proto.getEMapTreeList(&code);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->itemList.size(), 1u);
  // Sound because the item was declared as an EMapIndicator; the next line checks the type code
  // that callers go by.
  auto *map = static_cast<BOREA_EMapIndicator *>(tree->itemList[0].get());
  EXPECT_EQ(map->entityType, kEntityEMapIndicator);
  EXPECT_EQ(map->scaledWidth, 800);
  EXPECT_TRUE(map->flip);
  EXPECT_EQ(map->imageId, 5);
  ASSERT_EQ(map->subIndicatorList.size(), 6u);
  // Five types for six items, as in the device tree: the untyped item keeps its place as a null
  // entry and is checked after the loop.
  const std::vector<int> subTypes = {kEntitySensorIndicator, kEntityServerIndicator, kEntityIOIndicator,
                                     kEntityPOSIndicator, kEntityEMapIndicator};
  for (std::size_t i = 0; i < subTypes.size(); ++i) EXPECT_EQ(map->subIndicatorList[i]->entityType, subTypes[i]);
  EXPECT_EQ(map->subIndicatorList[5], nullptr);  // a plain Indicator has no result class
  auto *cam = static_cast<BOREA_SensorIndicator *>(map->subIndicatorList[0].get());
  EXPECT_EQ(cam->fovRange, 20);
  EXPECT_TRUE(cam->showFOV);
  EXPECT_EQ(static_cast<BOREA_IOIndicator *>(map->subIndicatorList[2].get())->associateIOId.localId, 12u);

  // A tree without items gives null and code 0, so null does not by itself mean that the call
  // failed.
  server.setResponse("getEMapTreeList", "<eMapTreeList/>");
  EXPECT_EQ(proto.getEMapTreeList(&code), nullptr);
  EXPECT_EQ(code, 0);
}

// A tree may be sent if it consists of E-Maps. One top-level entry of another type makes the whole
// call fail, and nothing is sent, not even the valid entries.
TEST_F(FirstGen, SetEMapTreeListSendsOnlyEMaps) {
  BOREA_EMapTreeData tree;
  auto map = std::make_unique<BOREA_EMapIndicator>();
  // The type code is set by hand, since the setter's checks and the written xsi:type have to match
  // the class that is really stored.
  map->entityType = kEntityEMapIndicator;
  map->imageId = 9;
  map->name = std::string("Floor");
  // The tree owns its items, so the map is moved in and the local pointer is empty afterwards.
  tree.itemList.push_back(std::move(map));
  EXPECT_TRUE(proto.setEMapTreeList(&tree, &code));
  EXPECT_EQ(code, 0);
  const std::string body = lastBody();
  EXPECT_EQ(SoapTest::childNames(body, "rp:setEMapTreeList"), Strings{"eMapTreeList"});
  EXPECT_NE(SoapTest::startTag(body, "item").find("xsi:type=\"EMapIndicator\""), std::string::npos) << body;

  // Added after a valid map, which shows that the check covers the later entries and takes place
  // before the request is sent.
  auto panorama = std::make_unique<BOREA_PanoramaUnit>();
  panorama->entityType = kEntityPanoramaUnit;
  tree.itemList.push_back(std::move(panorama));
  // The successful call above was recorded too; clearing it lets the later check prove that the
  // refused calls sent nothing.
  server.peer().clearRequests();
  EXPECT_FALSE(proto.setEMapTreeList(&tree, &code));
  EXPECT_EQ(code, kBoreaMissingInput);
  EXPECT_FALSE(proto.setEMapTreeList(nullptr, &code));
  EXPECT_EQ(code, kBoreaMissingInput);
  EXPECT_TRUE(server.requests().empty());

  // An empty tree is not missing input: it goes out as an empty eMapTreeList. Null is refused,
  // unlike this case.
  BOREA_EMapTreeData empty;
  EXPECT_TRUE(proto.setEMapTreeList(&empty, &code));
  EXPECT_EQ(SoapTest::childNames(lastBody(), "eMapTreeList"), Strings{});
}

// Writes a panorama unit, then feeds the written XML back as an answer. Writer and reader must
// therefore agree on names, order and types for the values that are compared.
TEST_F(FirstGen, PanoramaListBothWays) {
  BOREA_PanoramaUnit unit;
  unit.entityType = kEntityPanoramaUnit;
  // Makes three panoramas with local ids 41, 42 and 43, and uses the loop index as rotation and
  // profile. The third must come back with id 43, rotation 2 and profile 2.
  for (int i = 0; i < 3; ++i) {
    auto p = std::make_unique<BOREA_Panorama>();
    p->entityType = kEntityPanorama;
    p->id.localId = 41 + i;
    p->eyeRotateH = i;
    BOREA_PanoramaSource s;
    s.profileId = i;
    // A single value far into the matrix: it returns at index 8 only if the elements before it are
    // written and counted as well.
    s.homoMatrix[8] = 1.5f;
    p->panoramaSourceList.push_back(s);
    unit.childEntityList.push_back(std::move(p));
  }
  EXPECT_TRUE(proto.setPanoramaList(&unit, &code));
  // A copy of the request text, needed because the next call replaces the last request.
  const std::string sent = lastBody();
  EXPECT_NE(SoapTest::startTag(sent, "panoramaUnit").find("xsi:type=\"PanoramaUnit\""), std::string::npos);
  // Served back as the answer, the request reads into the same tree.
  std::string children = sent.substr(sent.find("<panoramaUnit"));
  // Cuts the text after the end tag of the unit, so that the fragment holds one complete element
  // and nothing of the surrounding request.
  children = children.substr(0, children.find("</panoramaUnit>") + std::strlen("</panoramaUnit>"));
  server.setResponse("getPanoramaList", children);
  // The result is typed as the base entity, so its type code is checked before the cast that
  // follows.
  BOREA_Entity *back = proto.getPanoramaList(&code);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->entityType, kEntityPanoramaUnit);
  auto *u = static_cast<BOREA_PanoramaUnit *>(back);
  ASSERT_EQ(u->childEntityList.size(), 3u);
  auto *third = static_cast<BOREA_Panorama *>(u->childEntityList[2].get());
  EXPECT_EQ(third->id.localId, 43u);
  EXPECT_DOUBLE_EQ(third->eyeRotateH, 2);
  ASSERT_EQ(third->panoramaSourceList.size(), 1u);
  EXPECT_EQ(third->panoramaSourceList[0].profileId, 2);
  EXPECT_FLOAT_EQ(third->panoramaSourceList[0].homoMatrix[8], 1.5f);

  // A unit of another type code goes out without a panorama unit.
  BOREA_Sensor sensor;
  // A sensor is a valid entity but not a panorama unit. Unlike setEMapTreeList with a wrong entry,
  // the call is not refused: the request goes out empty and succeeds.
  sensor.entityType = kEntitySensor;
  EXPECT_TRUE(proto.setPanoramaList(&sensor, &code));
  EXPECT_EQ(SoapTest::childNames(lastBody(), "rp:setPanoramaList"), Strings{});
}

TEST_F(FirstGen, ViewTreeTypePassesThrough) {
  // Both type values are sent unchanged, and the answer is read in the same way for either of
  // them.
  for (int type : {0, 1}) {
    server.setResponse("getViewTree", "<viewFolder><index>1</index><name></name></viewFolder>");
    BOREA_ViewFolder *f = proto.getViewTree(type, &code);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->name.has_value());
    EXPECT_NE(lastBody().find("<type>" + std::to_string(type) + "</type>"), std::string::npos);
  }
  // No folder in the answer is a success without a result, not a reading error.
  server.setResponse("getLayoutList", "");
  EXPECT_EQ(proto.getLayoutList(&code), nullptr);
  EXPECT_EQ(code, 0);
  // Null is refused with kBoreaMissingInput. No request is needed to find that out.
  EXPECT_FALSE(proto.setViewTree(0, nullptr, &code));
  EXPECT_EQ(code, kBoreaMissingInput);
}

// Float arrays in an answer, read by the array rules: positions move the
// index, the declared item type is checked, and a bad array fails the answer.
class FirstGenFloatArrays : public FirstGen, public ::testing::WithParamInterface<SoapTest::FloatArrayCase> {};

TEST_P(FirstGenFloatArrays, FollowTheArrayReadingRules) {
  // Places the array of one case inside the smallest view tree that has a float array. The
  // attributes follow the element name directly, so a case that has any must bring its own leading
  // space.
  const SoapTest::FloatArrayCase &c = GetParam();
  server.setResponse("getViewTree", std::string("<viewFolder><viewList><item><viewItemList>"
                                                "<item xsi:type=\"SingleStreamViewItem\"><positionZoomView") +
                                        c.attributes + ">" + c.items +
                                        "</positionZoomView></item></viewItemList></item></viewList></viewFolder>");
  const BOREA_ViewFolder *root = proto.getViewTree(0, &code);
  // A bad array fails the whole answer: the tree that was already read around it is not returned,
  // and the code names the reading error.
  if (c.error != SOAP_OK) {
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(code, c.error);
    return;
  }
  ASSERT_NE(root, nullptr) << code;
  ASSERT_EQ(root->viewList.size(), 1u);
  ASSERT_EQ(root->viewList[0].viewItemList.size(), 1u);
  // The position array belongs to the single-stream item, so the xsi:type in the answer must have
  // created that class.
  const auto *item = dynamic_cast<const BOREA_SingleStreamViewItem *>(root->viewList[0].viewItemList[0].get());
  ASSERT_NE(item, nullptr);
  // Compares all four places, including those the case leaves unwritten, so that positions and
  // default values are both covered.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(item->positionZoomView[i], c.values[i]) << i;
}

// The cases come from the shared test support, which keeps the rules for arrays in one table.
INSTANTIATE_TEST_SUITE_P(ArrayRules, FirstGenFloatArrays, ::testing::ValuesIn(SoapTest::floatArrayCases()),
                         [](const ::testing::TestParamInfo<SoapTest::FloatArrayCase> &i) {
                           return std::string(i.param.name);
                         });

// ---------------------------------------------------------------------------
// Result codes

struct FailureCase {
  const char *name;
  // Sent byte for byte, status line included, which allows answers that are not HTTP successes or
  // not SOAP. An empty text stands for a connection closed without an answer.
  std::string reply;  // the whole HTTP answer
  // The code that all three operations of the test must report, whatever their return type.
  int code;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class FirstGenFailures : public FirstGen, public ::testing::WithParamInterface<FailureCase> {};

// Serves the same broken answer to an operation that returns an object, one that returns a boolean
// and one that returns a number. The failure values are null, false and 0, and the code must be
// the same for all three.
TEST_P(FirstGenFailures, MapToTheOperationCode) {
  const FailureCase &c = GetParam();
  server.setReply("getAllSupportedEventList", c.reply);
  server.setReply("startRecording", c.reply);
  server.setReply("queryBackupDataSize", c.reply);
  EXPECT_EQ(proto.getAllSupportedEventList(&code), nullptr);
  EXPECT_EQ(code, c.code);
  code = -1;
  EXPECT_FALSE(proto.startRecording(1, &code));
  EXPECT_EQ(code, c.code);
  // The operations that read a single value follow the same rules.
  code = -1;
  EXPECT_EQ(proto.queryBackupDataSize(1, 0, 1, &code), 0u);
  EXPECT_EQ(code, c.code);
  // Three calls, three requests: a failed call is not repeated, not even after the connection was
  // closed without an answer.
  EXPECT_EQ(server.requests().size(), 3u);
}

// A fault detail with error code 5. Where it is present, that 5 becomes the result code, whether
// the fault blames the server or the client.
const std::string kErrorData5 = "<errorData><errorCode>5</errorCode><errorInfo>no such sensor</errorInfo></errorData>";

// The order of the rules: an error code other than 0 in the detail is taken as it is. Otherwise
// the fault class decides: Server or Receiver gives kBoreaServerFault, and Client or Sender
// without detail gives 1. An answer that is no SOAP message gives its HTTP status, even when that
// is 200. An error code of 0 must not pass as success.
INSTANTIATE_TEST_SUITE_P(
    Replies, FirstGenFailures,
    ::testing::Values(
        FailureCase{"ServerFaultWithErrorData",
                    CannedSoapPeer::status(500, "Internal Server Error",
                                           FakeFirstGenServer::fault11("SOAP-ENV:Server", "failed", kErrorData5)),
                    5},
        FailureCase{"ClientFaultWithErrorData",
                    CannedSoapPeer::status(500, "Internal Server Error",
                                           FakeFirstGenServer::fault11("SOAP-ENV:Client", "failed", kErrorData5)),
                    5},
        FailureCase{"ErrorCodeZeroIsNoSuccess",
                    CannedSoapPeer::status(
                        500, "Internal Server Error",
                        FakeFirstGenServer::fault11("SOAP-ENV:Server", "failed",
                                                    "<errorData><errorCode>0</errorCode><errorInfo/></errorData>")),
                    kBoreaServerFault},
        FailureCase{"ServerFaultWithoutDetail",
                    CannedSoapPeer::status(500, "Internal Server Error",
                                           FakeFirstGenServer::fault11("SOAP-ENV:Server", "failed")),
                    kBoreaServerFault},
        FailureCase{"ClientFaultWithoutDetail",
                    CannedSoapPeer::status(500, "Internal Server Error",
                                           FakeFirstGenServer::fault11("SOAP-ENV:Client", "failed")),
                    1},
        FailureCase{
            "Soap12ReceiverFault",
            CannedSoapPeer::status(500, "Internal Server Error", FakeFirstGenServer::fault12("env:Receiver", "failed"),
                                   "application/soap+xml; charset=utf-8"),
            kBoreaServerFault},
        FailureCase{
            "Soap12SenderFault",
            CannedSoapPeer::status(500, "Internal Server Error", FakeFirstGenServer::fault12("env:Sender", "failed"),
                                   "application/soap+xml; charset=utf-8"),
            1},
        FailureCase{"Http404", CannedSoapPeer::status(404, "Not Found", "gone", "text/plain"), 404},
        // A redirect is not followed, so the credentials never go to another host.
        FailureCase{"RedirectIsNotFollowed",
                    "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://192.0.2.1/api/x\r\nContent-Length: 0\r\n\r\n",
                    307},
        // A reply that is no SOAP message fails with its HTTP status.
        FailureCase{"HtmlPage", CannedSoapPeer::ok("<html><body>hi</body></html>", "text/html"), 200},
        FailureCase{"HtmlErrorPage",
                    CannedSoapPeer::status(500, "Internal Server Error", "<html><b>failure</b></html>\n", "text/html"),
                    500},
        // A SOAP message whose body holds something else is a reading error.
        FailureCase{"OtherElementInTheBody", CannedSoapPeer::ok(FakeFirstGenServer::soap11("<rp:somethingElse/>")),
                    SOAP_TAG_MISMATCH},
        FailureCase{"ClosedWithoutAnswer", std::string(), -1}),
    [](const ::testing::TestParamInfo<FailureCase> &i) { return std::string(i.param.name); });

// A reply that ends early, wherever it ends, is the transport's failure:
// never a reading error that looks like a bad answer of the server, also
// when only the line end after the envelope's end tag is missing.
TEST_F(FirstGen, AReplyCutAnywhereIsATransportFailure) {
  // The complete HTTP answer as bytes, so the cuts fall into the status line, the headers, the
  // tags and the values alike.
  const std::string whole = CannedSoapPeer::ok(FakeFirstGenServer::soap11(
      "<rp:getPresentArchiverBasicStatusResponse><name>NVR</name><bitrateUnit>2</bitrateUnit>"
      "<validBitMask>255</validBitMask><recordingMode>1</recordingMode><ulBitrate1>10</ulBitrate1>"
      "<dlBitrate1>20</dlBitrate1><ulBitrate2>30</ulBitrate2><dlBitrate2>40</dlBitrate2>"
      "<cpuTemperature>51.5</cpuTemperature><systemTemperature>40.25</systemTemperature>"
      "<cpuFanSpeed>3000</cpuFanSpeed><systemFanSpeed>2000</systemFanSpeed><cpuLoading>0.25</cpuLoading>"
      "<volumeCapacityList><item><index>1</index><capacity>500</capacity></item>"
      "<item><index>2</index><capacity>4000000000</capacity></item></volumeCapacityList>"
      "</rp:getPresentArchiverBasicStatusResponse>"));
  // First shows that the uncut answer is read. Otherwise every shortened one could fail for a
  // reason that has nothing to do with the cut.
  server.setReply("getPresentArchiverBasicStatus", whole);
  ASSERT_NE(proto.getPresentArchiverBasicStatus(&code), nullptr);
  ASSERT_EQ(code, 0);
  std::string wrong;
  // Runs from 0 bytes kept, a connection closed at once, to all but the last byte. The complete
  // answer is left out because it succeeds.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    server.setReply("getPresentArchiverBasicStatus", whole.substr(0, n));
    // Set to the success value before each call, so a call that wrote no code would be noticed.
    code = 0;
    const bool read = proto.getPresentArchiverBasicStatus(&code) != nullptr;
    // Collects the bad positions instead of checking each one, so that one failure message shows
    // the whole pattern. An entry such as "120:404" would mean that 120 kept bytes gave code 404.
    if (read || code != SOAP_EOF) wrong += " " + std::to_string(n) + ":" + std::to_string(code);
  }
  EXPECT_EQ(wrong, "") << "cut positions (bytes kept:code) of " << whole.size();
}

// A reply without the members its reply element requires is a failure, not
// an empty answer: an empty device tree would remove every device.
TEST_F(FirstGen, RepliesMissingTheirRequiredMembersFail) {
  // Three ways to lack the required deviceTreeList: nothing at all, a name that is one letter off,
  // and an unknown element alone.
  const std::vector<std::string> lacking = {
      "",
      "<deviceTreeLists><item/></deviceTreeLists>",
      "<futureField>1</futureField>",
  };
  for (const std::string &children : lacking) {
    server.setResponse("getBoreaDeviceTreeList", children);
    code = 0;
    EXPECT_EQ(proto.getBoreaDeviceTreeList(0, "0", &code), nullptr) << children;
    // An unknown element is skipped and not reported, so what remains is the missing required one,
    // and the code is the same in all three cases.
    EXPECT_EQ(code, SOAP_OCCURS) << children;
  }
  // Present but empty is a whole answer; an unknown element beside it is
  // skipped and a prefix bound to another namespace still reads.
  server.setReply("getBoreaDeviceTreeList",
                  CannedSoapPeer::ok(FakeFirstGenServer::soap11(
                      "<x:getDeviceTreeListResponse xmlns:x=\"urn:other\"><futureField>1</futureField>"
                      "<deviceTreeList/></x:getDeviceTreeListResponse>")));
  // Only the code is checked: an empty tree gives a null result also on success, so the pointer
  // would say nothing.
  code = -1;
  proto.getBoreaDeviceTreeList(0, "0", &code);
  EXPECT_EQ(code, 0);
  server.setResponse("stopRecording", "<result>true</result>");
  EXPECT_TRUE(proto.stopRecording(1, &code));
  // The element is results and not result. It is skipped as unknown, and the required result is
  // then missing.
  server.setResponse("stopRecording", "<results>true</results>");
  EXPECT_FALSE(proto.stopRecording(1, &code));
  EXPECT_EQ(code, SOAP_OCCURS);
}

// The request is a SOAP 1.1 message, but the answer may come in the other version. The reader
// accepts the 1.2 envelope and its media type.
TEST_F(FirstGen, Soap12AnswerIsRead) {
  server.setReply("startRecording",
                  CannedSoapPeer::ok(CannedSoapPeer::envelope12("<rp:startRecordingResponse><result>true</result>"
                                                                "</rp:startRecordingResponse>"),
                                     "application/soap+xml; charset=utf-8"));
  EXPECT_TRUE(proto.startRecording(1, &code));
  EXPECT_EQ(code, 0);
}

// A 401 ends the call and is reported as the code. The password is changed on the same object
// afterwards, and the next call has to use the new one.
TEST_F(FirstGen, WrongPasswordGives401AndCredentialsGoAsBasic) {
  proto.setPassword("wrong");
  EXPECT_EQ(proto.getAllSupportedEventList(&code), nullptr);
  EXPECT_EQ(code, 401);
  // Searching backwards from position 0 can match at the start only, so this checks the beginning
  // of the header value.
  EXPECT_EQ(server.lastRequest().header("Authorization").rfind("Basic ", 0), 0u);
  proto.setPassword("secret");
  server.setResponse("getAllSupportedEventList", "<eventIdList><eventId>1</eventId></eventIdList>");
  EXPECT_NE(proto.getAllSupportedEventList(&code), nullptr);
  EXPECT_EQ(code, 0);
}

TEST_F(FirstGen, TrailingSlashGivesTwoSlashesWhichTheServerRefuses) {
  // The path is appended to the address as it stands. An address ending in a slash gives
  // //api/startRecording, and the server's 404 becomes the result code.
  proto.setServerUrl((server.baseUrl() + "/").c_str());
  EXPECT_FALSE(proto.startRecording(1, &code));
  EXPECT_EQ(code, 404);
  EXPECT_EQ(server.lastRequest().path, "//api/startRecording");
}

// No connection at all has a code of its own, kBoreaUnreachable, distinct from the SOAP_EOF of a
// connection that was made and then gave no complete answer.
TEST(FirstGenTransport, RefusedPortIsUnreachable) {
  CBorea1XRPCProtocol p;
  p.setConnectTimeout(kTimeout);
  p.setServerUrl(("127.0.0.1:" + std::to_string(Peers::ScriptedPeer::refusedPort())).c_str());
  int code = 0;
  EXPECT_EQ(p.AddressConfirm(&code), nullptr);
  EXPECT_EQ(code, kBoreaUnreachable);
}

TEST(FirstGenTransport, SilentServerEndsWithTheReceiveTimeOut) {
  Peers::ScriptedPeer peer;
  // The peer reads up to the end of the envelope and then sends nothing. The request is therefore
  // complete, and what ends the call is the receive timeout, not the send timeout.
  peer.setDefaultScript(Peers::Script().awaitReceived("</SOAP-ENV:Envelope>"));
  CBorea1XRPCProtocol p;
  p.setConnectTimeout(kTimeout);
  p.setSendTimeout(kTimeout);
  p.setRecvTimeout(-100000);  // 100 ms
  p.setServerUrl(("127.0.0.1:" + std::to_string(peer.port())).c_str());
  int code = 0;
  EXPECT_FALSE(p.startRecording(1, &code));
  // A timeout while waiting gives the same code as an answer that was cut off, so callers cannot
  // tell the two apart by the code.
  EXPECT_EQ(code, SOAP_EOF);
}

// https: the server's certificate is checked against the trust anchors of
// the settings and its names against the host of the address; a server that
// fails either check gets no request (and so no credentials).
class FirstGenTls : public ::testing::Test {
 protected:
  // The TLS settings are shared by the whole process. They are saved here and put back in
  // TearDown, so that a trust anchor of one test does not reach the next.
  void SetUp() override {
    saved_ = SoapBindings::settings();
    // Must be a writable array, because mkdtemp replaces the six X characters with the name of the
    // folder it creates.
    char pattern[] = "/tmp/sentrova-tls-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    SoapBindings::settings() = saved_;
    // rmdir removes only empty folders, so the certificate file has to go first.
    std::remove((folder_ + "/front-cert.pem").c_str());
    ::rmdir(folder_.c_str());
  }
  // Calls AddressConfirm through a TLS front whose certificate names `names`.
  int callThroughFront(const std::vector<std::string> &names, bool trust, Peers::TlsFrontPeer **frontOut = nullptr) {
    front_.reset(new Peers::TlsFrontPeer(server_.port(), names));
    EXPECT_TRUE(front_->start(folder_));
    // The front's own certificate serves as trust anchor. This has to happen after the start and
    // before the call that reads the settings.
    if (trust) SoapBindings::settings().tlsCaFile = front_->certificateFile();
    CBorea1XRPCProtocol p;
    p.setConnectTimeout(kTimeout);
    p.setRecvTimeout(kTimeout);
    p.setSendTimeout(kTimeout);
    p.setServerUrl(("https://127.0.0.1:" + std::to_string(front_->port())).c_str());
    p.setUserName("admin");
    p.setPassword("secret");
    server_.setResponse("AddressConfirm", "<verificationCode>over-tls</verificationCode>");
    int code = -1;
    BOREA_String *s = p.AddressConfirm(&code);
    // Copies the text, because the result belongs to the local protocol object and is gone when
    // this function returns.
    text_ = s ? s->text : std::string();
    if (frontOut) *frontOut = front_.get();
    return code;
  }

  // Copy of the shared settings as they were before the test.
  SoapBindings::Settings saved_;
  std::string folder_;
  // Declared before the front that forwards to its port, so that the front is destroyed first.
  FakeFirstGenServer server_;
  std::unique_ptr<Peers::TlsFrontPeer> front_;
  // Text of the last call, empty when the call gave no result; the tests read it after the
  // protocol object is gone.
  std::string text_;
};

// The good case for comparison: trusted certificate and matching name lead to one handshake, one
// request and the decrypted answer.
TEST_F(FirstGenTls, TrustedCertificateForTheHostCarriesTheCall) {
  EXPECT_EQ(callThroughFront({"127.0.0.1"}, true), kBoreaOk);
  EXPECT_EQ(text_, "over-tls");
  EXPECT_EQ(front_->handshakes(), 1);
  ASSERT_EQ(server_.requests().size(), 1u);
  // The Basic scheme carries the Base64 form of user name, colon and password, here those set in
  // callThroughFront. It is sent with the first request and does not wait for a challenge.
  EXPECT_EQ(server_.lastRequest().header("Authorization"), "Basic YWRtaW46c2VjcmV0");
}

TEST_F(FirstGenTls, UntrustedOrMisnamedCertificateGetsNoRequest) {
  // Each row breaks one of the two checks and leaves the other intact, so each check must stop the
  // call by itself.
  struct Row {
    const char *what;
    std::vector<std::string> names;
    bool trust;
  } rows[] = {
      {"not trusted", {"127.0.0.1"}, false},
      {"trusted, another host's name", {"other.example"}, true},
  };
  for (const Row &r : rows) {
    // Takes away the trust anchor that a previous row may have set; without this the result of a
    // row could depend on the order of the table.
    SoapBindings::settings() = saved_;
    const int code = callThroughFront(r.names, r.trust);
    EXPECT_NE(code, kBoreaOk) << r.what;
    EXPECT_TRUE(text_.empty()) << r.what;
    // Stronger than the missing request: not one byte of application data passed the front, so no
    // header with credentials did either.
    EXPECT_EQ(front_->bytesFromClients(), 0u) << r.what;
    EXPECT_TRUE(server_.requests().empty()) << r.what;
    front_->stop();
  }
}

// If the file with the trust anchors cannot be read, the call must fail. Going on without a check
// of the certificate would connect to any server.
TEST_F(FirstGenTls, UnreadableTrustAnchorsRefuseTheCall) {
  SoapBindings::settings().tlsCaFile = folder_ + "/missing.pem";
  Peers::TlsFrontPeer front(server_.port(), {"127.0.0.1"});
  ASSERT_TRUE(front.start(folder_));
  CBorea1XRPCProtocol p;
  p.setConnectTimeout(kTimeout);
  p.setServerUrl(("https://127.0.0.1:" + std::to_string(front.port())).c_str());
  int code = kBoreaOk;
  EXPECT_EQ(p.AddressConfirm(&code), nullptr);
  EXPECT_NE(code, kBoreaOk);
  front.stop();
  // Neither a completed nor a failed handshake was counted, so the call ended before TLS began.
  // The front is stopped first, which lets its counts settle.
  EXPECT_EQ(front.handshakes() + front.failedHandshakes(), 0);
}

// A new object has no address, and a call without one is refused as missing input. It does not
// count as an unreachable server.
TEST(FirstGenTransport, NoServerUrlIsMissingInput) {
  CBorea1XRPCProtocol p;
  int code = 0;
  EXPECT_EQ(p.AddressConfirm(&code), nullptr);
  EXPECT_EQ(code, kBoreaMissingInput);
}

// Shows the lifetime rule for results: the object owns the last one, and the next operation frees
// it, even an operation refused for missing input. After the refused call the pointer named first
// must not be used any more.
TEST_F(FirstGen, LastResultLivesUntilTheNextOperation) {
  server.setResponse("getAllSupportedEventList", "<eventIdList><eventId>1</eventId></eventIdList>");
  BOREA_EventIdData *first = proto.getAllSupportedEventList(&code);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ids.size(), 1u);  // still readable: nothing ran since
  // A refused call releases it too (the sanitizer run checks the object is
  // gone rather than leaked or freed twice).
  EXPECT_EQ(proto.queryEvent(nullptr, &code), nullptr);
  BOREA_EventIdData *second = proto.getAllSupportedEventList(&code);
  ASSERT_NE(second, nullptr);
  // Releases the result early, and the second call finds nothing left to release. The pointer
  // named second is invalid from here on.
  proto.releaseLastResult();
  proto.releaseLastResult();
}

// Each getter's result handed straight back to its setter: the object is
// still whole while the setter writes its request (the sanitizer run sees a
// read of freed memory), and what went out is what came in.
struct PassBackCase {
  // Name of the test instance, so it has to be unique in the table.
  const char *name;
  const char *getElement;
  // Used when the case has no attachments; an image case leaves it empty and is served as a
  // multipart answer instead.
  std::string answer;                                       // the getter's response children, or
  std::vector<FakeFirstGenServer::Attachment> attachments;  // its attachments
  // Calls the getter and hands its result on without copying it. It returns false if either step
  // fails, so a getter without a result does not reach the setter.
  std::function<bool(IBorea1XRPCProtocol &, int *)> getThenSet;
  const char *setElement;
  Strings sent;  // texts the setter's request must hold
};

// Prints the case name in a failure message in place of the raw bytes of a struct full of strings.
void PrintTo(const PassBackCase &c, std::ostream *os) { *os << c.name; }

class FirstGenPassBack : public FirstGen, public ::testing::WithParamInterface<PassBackCase> {};

// The setters that return a number report success through the code only.
bool sentImage(int, const int *code) { return *code == kBoreaOk; }

// The pointer that each getter returns belongs to the protocol object, which frees it at the next
// operation, and here that operation needs it as input. The setter must therefore write its
// request before it lets go of the old result.
std::vector<PassBackCase> passBackCases() {
  return {
      {"PtzPatrol",
       "getPtzPatrol",
       "<patrolList><item><name>Round</name><autoContiuePatrol>true</autoContiuePatrol>"
       "<patrolIdleTime>9</patrolIdleTime><presetList><item><presetNo>3</presetNo><presetDuration>4</presetDuration>"
       "</item><item><presetNo>5</presetNo><presetDuration>6</presetDuration></item></presetList></item></patrolList>",
       {},
       [](IBorea1XRPCProtocol &p, int *c) {
         const BOREA_PtzPatrolData *patrols = p.getPtzPatrol(4, c);
         return patrols && p.setPtzPatrol(4, patrols, c);
       },
       "setPtzPatrol",
       {"<name>Round</name>", "<patrolIdleTime>9</patrolIdleTime>", "<presetNo>5</presetNo>",
        "<presetDuration>6</presetDuration>"}},
      {"UserDisplayEvents",
       "getUserDisplayEventList",
       "<eventIdList><eventId>5</eventId><eventId>1</eventId></eventIdList>",
       {},
       [](IBorea1XRPCProtocol &p, int *c) {
         // An empty list would give null here, so the answer needs at least one event for the
         // setter to be reached.
         const BOREA_EventIdData *events = p.getUserDisplayEventList(c);
         return events && p.setUserDisplayEventList(events, c);
       },
       "setUserDisplayEventList",
       {"<eventId>5</eventId><eventId>1</eventId>"}},
      {"ViewTree",
       "getViewTree",
       "<viewFolder><index>1</index><name>Lobby views</name></viewFolder>",
       {},
       [](IBorea1XRPCProtocol &p, int *c) {
         const BOREA_ViewFolder *root = p.getViewTree(1, c);
         return root && p.setViewTree(1, root, c);
       },
       "setViewTree",
       {"<name>Lobby views</name>"}},
      {"PanoramaList",
       "getPanoramaList",
       "<panoramaUnit xsi:type=\"PanoramaUnit\"><id><centralId>1</centralId><localId>77</localId></id>"
       "<name>Pano unit</name></panoramaUnit>",
       {},
       [](IBorea1XRPCProtocol &p, int *c) {
         const BOREA_Entity *unit = p.getPanoramaList(c);
         return unit && p.setPanoramaList(unit, c);
       },
       "setPanoramaList",
       {"<localId>77</localId>", "<name>Pano unit</name>"}},
      {"EMapTree",
       "getEMapTreeList",
       "<eMapTreeList><item xsi:type=\"EMapIndicator\"><name>Floor 1</name><imageId>5</imageId></item>"
       "</eMapTreeList>",
       {},
       [](IBorea1XRPCProtocol &p, int *c) {
         const BOREA_EMapTreeData *tree = p.getEMapTreeList(c);
         return tree && p.setEMapTreeList(tree, c);
       },
       "setEMapTreeList",
       {"<name>Floor 1</name>", "<imageId>5</imageId>"}},
      {"EMapImage",
       "getEMapImage",
       "",
       {{"<getEMapImage attachment>", "image/png", "PNG image bytes"}},
       [](IBorea1XRPCProtocol &p, int *c) {
         // The upload runs while the arguments are evaluated, so the code that sentImage reads
         // through the pointer is already that of the setter. The returned image id plays no part.
         const BOREA_ImageData *image = p.getEMapImage(2, c);
         return image && sentImage(p.setEMapImage(2, image, c), c);
       },
       "setEMapImage",
       {"Content-Type: image/png", "PNG image bytes"}},
      {"EMapIconImage",
       "getEMapIconImage",
       "",
       {{"<getEMapIconImage attachment>", "image/gif", "GIF icon bytes"}},
       [](IBorea1XRPCProtocol &p, int *c) {
         // The first number is the icon type and the second the id, as the upload test shows with
         // the children iconType and id.
         const BOREA_ImageData *icon = p.getEMapIconImage(3, c);
         return icon && sentImage(p.setEMapIconImage(1, 3, icon, c), c);
       },
       "setEMapIconImage",
       {"Content-Type: image/gif", "GIF icon bytes"}},
  };
}

// Serves the getter's answer as elements or as attachments. The setter is answered by the default
// reply, so its success depends on the request alone.
TEST_P(FirstGenPassBack, LastResultIsWholeWhileTheNextCallSendsIt) {
  const PassBackCase &c = GetParam();
  if (c.attachments.empty())
    server.setResponse(c.getElement, c.answer);
  else
    server.setMultipartResponse(c.getElement, c.attachments);
  EXPECT_TRUE(c.getThenSet(proto, &code));
  EXPECT_EQ(code, kBoreaOk);
  // One request from the getter and one from the setter; the last one recorded is thus the
  // setter's.
  ASSERT_EQ(server.requests().size(), 2u);
  const std::string body = lastBody();
  EXPECT_EQ(FakeFirstGenServer::requestElement(body), c.setElement);
  for (const std::string &text : c.sent) EXPECT_NE(body.find(text), std::string::npos) << text << "\n" << body;
}

INSTANTIATE_TEST_SUITE_P(GetThenSet, FirstGenPassBack, ::testing::ValuesIn(passBackCases()),
                         [](const ::testing::TestParamInfo<PassBackCase> &i) { return std::string(i.param.name); });

// One object runs into a 100 ms timeout and is then pointed at a working server with a longer one.
// The second call must use the new values, and the failed connection must leave nothing behind
// that disturbs it.
TEST_F(FirstGen, TimeOutsAreReadAtEachCall) {
  Peers::ScriptedPeer silent;
  silent.setDefaultScript(Peers::Script().awaitReceived("</SOAP-ENV:Envelope>"));
  proto.setServerUrl(("127.0.0.1:" + std::to_string(silent.port())).c_str());
  proto.setRecvTimeout(-100000);
  EXPECT_FALSE(proto.startRecording(1, &code));
  EXPECT_EQ(code, SOAP_EOF);
  proto.setServerUrl(server.baseUrl().c_str());
  proto.setRecvTimeout(kTimeout);
  server.setResponse("startRecording", "<result>true</result>");
  EXPECT_TRUE(proto.startRecording(1, &code));
  EXPECT_EQ(code, 0);
}

// ---------------------------------------------------------------------------
// E-Map images

using Attachment = FakeFirstGenServer::Attachment;

TEST_F(FirstGen, DownloadTakesTheFirstExactAttachment) {
  // The length is given because the data holds a zero byte, at which a plain conversion from the
  // literal would stop. The ten bytes also include line ends, which must pass through unchanged.
  const std::string png("\x89PNG\r\n\x1a\n\0\1", 10);
  server.setMultipartResponse("getEMapImage", {{"<getEMapImage attachment>", "image/png", png}});
  BOREA_ImageData *image = proto.getEMapImage(3, &code);
  EXPECT_EQ(code, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->data.size(), 10u);
  EXPECT_EQ(std::string(image->data.begin(), image->data.end()), png);
  // The extension is derived from the media type of the part. For image/png it is the subtype
  // itself, while image/jpeg below becomes jpg.
  EXPECT_EQ(*image->extension, "png");

  // The first part carries the content id of the other image operation and is skipped. Two parts
  // then match, and the earlier one wins: the bytes are "first", not "second".
  server.setMultipartResponse("getEMapIconImage", {{"<getEMapImage attachment>", "image/gif", "GIF"},
                                                   {"<getEMapIconImage attachment>", "image/jpeg", "first"},
                                                   {"<getEMapIconImage attachment>", "image/tiff", "second"}});
  image = proto.getEMapIconImage(4, &code);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::string(image->data.begin(), image->data.end()), "first");
  EXPECT_EQ(*image->extension, "jpg");
}

TEST_F(FirstGen, DownloadVariantsThatGiveNoImage) {
  // The content id and the media type must match exactly. An added parameter, capital letters, the
  // id of the other operation, an unsupported type and an answer without attachments all give no
  // image, yet the call itself succeeds.
  const std::vector<std::vector<Attachment>> variants = {
      {{"<getEMapImage attachment>", "image/png; name=x", "1234567890"}},
      {{"<getEMapImage attachment>", "IMAGE/PNG", "1234567890"}},
      {{"<getEMapIconImage attachment>", "image/png", "1234567890"}},
      {{"<getEMapImage attachment>", "image/svg+xml", "<svg/>"}},
      {},
  };
  for (const auto &v : variants) {
    server.setMultipartResponse("getEMapImage", v);
    EXPECT_EQ(proto.getEMapImage(3, &code), nullptr);
    EXPECT_EQ(code, 0);
  }
  // An answer that is not multipart at all.
  server.setResponse("getEMapImage", "");
  // The same holds for a plain SOAP answer: a missing image is null with code 0, not an error.
  EXPECT_EQ(proto.getEMapImage(3, &code), nullptr);
  EXPECT_EQ(code, 0);
}

TEST_F(FirstGen, DownloadOverTheSizeLimitGivesNoImage) {
  // The limit is shared by the whole process and not restored by the fixture, so the test puts it
  // back itself.
  const std::uint64_t saved = settings().maxImageSize;
  settings().maxImageSize = 8;
  // Ten bytes against a limit of eight. The oversized image is dropped, and the code stays 0, so a
  // caller sees the same as for an answer without an image.
  server.setMultipartResponse("getEMapImage", {{"<getEMapImage attachment>", "image/png", "1234567890"}});
  EXPECT_EQ(proto.getEMapImage(3, &code), nullptr);
  EXPECT_EQ(code, 0);
  settings().maxImageSize = saved;
}

TEST_F(FirstGen, UploadIsMultipartWithTheImageAttached) {
  BOREA_ImageData image;
  // Nine bytes with a zero, a line end and two values above 127. Handling the image as text or as
  // a zero-terminated string would change or shorten them.
  const std::string bytes("JFIF\0\r\n\xff\xd8", 9);
  image.data.assign(bytes.begin(), bytes.end());
  image.extension = std::string("jpg");
  server.setResponse("setEMapImage", "<returnId>77</returnId>");
  // The id that the server assigned, taken from returnId, is the return value.
  EXPECT_EQ(proto.setEMapImage(5, &image, &code), 77);
  EXPECT_EQ(code, 0);
  const CannedSoapPeer::Request r = server.lastRequest();
  const std::string type = r.header("Content-Type");
  EXPECT_EQ(type.rfind("multipart/related", 0), 0u) << type;
  EXPECT_NE(type.find("boundary=\"MIME_boundary\""), std::string::npos) << type;
  EXPECT_NE(type.find("start=\"<setEMapImage>\""), std::string::npos) << type;
  EXPECT_EQ(r.body.rfind("--MIME_boundary\r\n", 0), 0u);
  EXPECT_NE(r.body.find("Content-ID: <setEMapImage>"), std::string::npos);
  // The media type is "image/" followed by the extension as given, so jpg is sent as image/jpg and
  // not mapped to jpeg. The bytes follow the blank line directly and run up to the line end before
  // the closing boundary.
  EXPECT_NE(r.body.find("Content-Type: image/jpg\r\nContent-Transfer-Encoding: binary\r\n"
                        "Content-ID: <setEMapImage attachment>\r\n\r\n" +
                        bytes + "\r\n--MIME_boundary--"),
            std::string::npos)
      << r.body;
  // The length must count the multipart frame and the binary bytes, or the server would read too
  // little or wait for more.
  EXPECT_EQ(std::stoul(r.header("Content-Length")), r.body.size());

  server.setResponse("setEMapIconImage", "");
  // For the icon a missing returnId is a success with 0. Refused uploads also return 0, so the
  // code has to be checked.
  EXPECT_EQ(proto.setEMapIconImage(2, 6, &image, &code), 0);  // no returnId: 0
  EXPECT_EQ(code, 0);
  const std::string body = server.lastRequest().body;
  EXPECT_NE(body.find("Content-ID: <setEMapIconImage attachment>"), std::string::npos);
  EXPECT_EQ(SoapTest::childNames(body, "rp:setEMapIconImage"), (Strings{"iconType", "id"}));
}

TEST_F(FirstGen, UploadOfBytesHoldingTheBoundaryUsesAnotherOne) {
  // "MIME_boundary" inside the image would end the part early; the runtime
  // picks a boundary the bytes do not contain.
  BOREA_ImageData image;
  // Contains the complete closing delimiter of the usual boundary, the worst case for a receiver
  // that splits the message at it.
  const std::string bytes = "\r\n--MIME_boundary--\r\n";
  image.data.assign(bytes.begin(), bytes.end());
  image.extension = std::string("png");
  server.setResponse("setEMapImage", "<returnId>3</returnId>");
  EXPECT_EQ(proto.setEMapImage(5, &image, &code), 3);
  const CannedSoapPeer::Request r = server.lastRequest();
  const std::string type = r.header("Content-Type");
  std::size_t b = type.find("boundary=\"");
  ASSERT_NE(b, std::string::npos);
  // Takes the text between the quotes: the search text boundary=" is ten characters long, so the
  // value starts at b + 10 and ends before the next quote.
  const std::string boundary = type.substr(b + 10, type.find('"', b + 10) - b - 10);
  EXPECT_NE(boundary, "MIME_boundary");
  EXPECT_EQ(bytes.find(boundary), std::string::npos);
  // The image must stand in the body unchanged and end at the new boundary; avoiding the clash by
  // altering the data would be wrong.
  EXPECT_NE(r.body.find("\r\n\r\n" + bytes + "\r\n--" + boundary + "--"), std::string::npos);
}

// Each row has one defect, and every one is found before a connection is used: the return value is
// 0 and the code kBoreaMissingInput.
TEST_F(FirstGen, UploadRefusesUnusableImagesBeforeSending) {
  const std::uint64_t saved = settings().maxImageSize;
  // Four bytes are the limit, so "1234" just fits and "12345" is one too many. The rows with a bad
  // extension therefore fail for the extension and not for the size.
  settings().maxImageSize = 4;
  struct Row {
    const char *name;
    std::string bytes;
    // Optional, because an image without an extension is a case of its own, different from one
    // with an unusable text.
    std::optional<std::string> extension;
  } rows[] = {
      {"empty", "", std::string("png")},
      {"no extension", "1234", std::nullopt},
      {"header injection", "1234", std::string("png\r\nX-Evil: 1")},
      {"parameter", "1234", std::string("png; x=y")},
      {"too big", "12345", std::string("png")},
  };
  for (const Row &row : rows) {
    BOREA_ImageData image;
    image.data.assign(row.bytes.begin(), row.bytes.end());
    image.extension = row.extension;
    EXPECT_EQ(proto.setEMapImage(1, &image, &code), 0) << row.name;
    EXPECT_EQ(code, kBoreaMissingInput) << row.name;
  }
  // The icon upload refuses a missing image in the same way as the map upload.
  EXPECT_EQ(proto.setEMapIconImage(1, 1, nullptr, &code), 0);
  EXPECT_EQ(code, kBoreaMissingInput);
  // Checked after the loop, so it covers all rows and the null image together.
  EXPECT_TRUE(server.requests().empty());
  // Restores the shared limit; otherwise image tests that run later in the same process would be
  // held to four bytes.
  settings().maxImageSize = saved;
}

}  // namespace
