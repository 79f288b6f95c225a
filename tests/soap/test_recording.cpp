// The recording-service and server-status bindings against a canned loopback
// peer: every call stub's request element as sent (exact text, children in
// wire order), answers read into the caller's records, the callers' codes of
// faults, HTTP errors, refused connections and time-outs, and the PTZ
// request-to-command mapping.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "OrvoBoreaRecordingServiceH.h"
#include "ServerStatusServiceH.h"
#include "SoapTestSupport.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "engine/soap/recording/PtzCommands.h"
#include "peers/CannedSoapPeer.h"

using namespace SoapTest;
namespace rec = OrvoBoreaRecordingService;
namespace sts = ServerStatusService;
using SoapBindings::PtzCommand;
using SoapBindings::PtzRequest;

namespace {

// The request element as sent, from its start tag to its end tag.
std::string requestElement(const std::string &body, const std::string &op) {
  // The search matches a prefix of the tag name, so op must be the operation whose request was
  // sent: "<rp:getPtzPatrol" would also be found in a getPtzPatrolStatus request. If the start tag
  // is missing, at is npos, the later searches find nothing, and the function returns an empty
  // string.
  const std::size_t at = body.find("<rp:" + op);
  const std::string end = "</rp:" + op + ">";
  const std::size_t stop = body.find(end, at);
  // Without a closing tag the element was written in its short form, so the cut runs up to and
  // including the first "/>" after the start tag.
  if (at == std::string::npos || stop == std::string::npos) {
    const std::size_t empty = body.find("/>", at);
    return at == std::string::npos ? std::string() : body.substr(at, empty + 2 - at);
  }
  return body.substr(at, stop + end.size() - at);
}

// One row of the parameterised test: a call through a generated stub, paired with the text that
// call must put on the wire.
struct RecCase {
  // Serves twice: as the suffix of the gtest name, so it must be unique among the rows and hold
  // just letters, digits or underscores, and, after opOf has stripped its markers, as the
  // operation's element name.
  const char *op;
  // Builds its arguments, makes the call and returns the stub's own return code. The answer record
  // is local to the lambda, so what was read into it is not checked here; RecordingAnswers does
  // that for a selection of calls.
  std::function<int(struct soap *, const char *url)> call;
  std::string element;  // the request element exactly as it must be sent
};

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// RecCase. Without it a failing row would be printed as a dump of the object's bytes.
void PrintTo(const RecCase &c, std::ostream *os) { *os << c.op; }

// The id shared by most rows. Its 7 and 9 are repeated by hand in MOTOR and in the other expected
// elements, so a change here must be made there too.
rec::DeviceIDItem motor() {
  rec::DeviceIDItem m;
  m.server = 7;
  m.device = 9;
  return m;
}

// Both literals are passed as inputXMLString and expected in the request character for character:
// the angle brackets are not escaped, and the second one keeps even its XML declaration in the
// middle of the message.
char kSpeedXml[] = "<speed><pan>3</pan></speed>";
char kFisheyeXml[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><deviceIdList><id>12</id></deviceIdList>";

// These macros rely on the joining of adjacent string literals, so their argument must itself be a
// literal and not a variable.
#define OPEN(op) "<rp:" op ">"
#define CLOSE(op) "</rp:" op ">"
// Session 1 and server 5 are the numbers the rows pass right after the null action argument; the
// two must be changed together.
#define BASE "<sessionId>1</sessionId><serverId>5</serverId>"
// The id travels as attributes, and the element, though empty, is expected with separate start and
// end tags rather than as "/>".
#define MOTOR "<ptzMotorId server=\"7\" device=\"9\"></ptzMotorId>"

// The expected texts are written out by hand and not produced by the serialiser, so a change in
// child order, escaping or the form of an empty element shows up as a failure. A new row needs an
// operation for which recordingReply has an answer.
std::vector<RecCase> recCases() {
  return {
      {"getPtzPreset",
       [](struct soap *s, const char *u) {
         rec::rp__getPtzPresetResponse r;
         return rec::soap_call_rp__getPtzPreset(s, u, nullptr, 1, 5, motor(), &r);
       },
       OPEN("getPtzPreset") BASE MOTOR CLOSE("getPtzPreset")},
      {"getPtzPatrolParameterLimit",
       [](struct soap *s, const char *u) {
         rec::rp__getPtzPatrolParameterLimitResponse r;
         return rec::soap_call_rp__getPtzPatrolParameterLimit(s, u, nullptr, 1, 5, motor(), r);
       },
       OPEN("getPtzPatrolParameterLimit") BASE MOTOR CLOSE("getPtzPatrolParameterLimit")},
      {"getPtzPatrolStatus",
       [](struct soap *s, const char *u) {
         rec::rp__getPtzPatrolStatusResponse r;
         return rec::soap_call_rp__getPtzPatrolStatus(s, u, nullptr, 1, 5, motor(), r);
       },
       OPEN("getPtzPatrolStatus") BASE MOTOR CLOSE("getPtzPatrolStatus")},
      {"getPtzPatrol",
       [](struct soap *s, const char *u) {
         rec::rp__getPtzPatrolResponse r;
         return rec::soap_call_rp__getPtzPatrol(s, u, nullptr, 1, 5, motor(), r);
       },
       OPEN("getPtzPatrol") BASE MOTOR CLOSE("getPtzPatrol")},
      {"setPtzPatrol",
       [](struct soap *s, const char *u) {
         rec::PatrolList patrols;
         // The first patrol is filled in and the second keeps its defaults, which pins both forms.
         // The "&" in the name must arrive as "&amp;", the untouched name is written as "<name/>",
         // the untouched flag and idle time as false and 0, and the empty preset list as a start
         // and end tag.
         patrols.item.resize(2);
         patrols.item[0].name = "gate & yard";
         patrols.item[0].autoContiuePatrol = true;
         patrols.item[0].patrolIdleTime = 30;
         patrols.item[0].presetList.item.resize(1);
         patrols.item[0].presetList.item[0].presetNo = 2;
         patrols.item[0].presetList.item[0].presetDuration = 10;
         rec::rp__setPtzPatrolResponse r;
         const int rc = rec::soap_call_rp__setPtzPatrol(s, u, nullptr, 1, 5, motor(), patrols, r);
         EXPECT_EQ(patrols.item.size(), 2u);  // the caller's list is not changed
         return rc;
       },
       OPEN("setPtzPatrol") BASE MOTOR
       "<patrolList><item><name>gate &amp; yard</name><autoContiuePatrol>true</autoContiuePatrol>"
       "<patrolIdleTime>30</patrolIdleTime><presetList><item><presetNo>2</presetNo><presetDuration>10</"
       "presetDuration></item>"
       "</presetList></item><item><name/><autoContiuePatrol>false</autoContiuePatrol><patrolIdleTime>0</patrolIdleTime>"
       "<presetList></presetList></item></patrolList>" CLOSE("setPtzPatrol")},
      {"ptzControl",
       [](struct soap *s, const char *u) {
         // The command is handed over by pointer and must be written with xsi:type="PresetGo",
         // which tells the receiver which kind of command the ptzCommand element holds. The zero
         // streamProfileId is written out and not left out.
         rec::PresetGo go;
         go.currentTime = 1234;
         go.cameraId = 3;
         go.streamProfileId = 0;
         go.presetNo = 4;
         rec::rp__ptzControlResponse r;
         return rec::soap_call_rp__ptzControl(s, u, nullptr, 1, 5, motor(), &go, &r);
       },
       OPEN("ptzControl") BASE MOTOR
       "<ptzCommand xsi:type=\"PresetGo\"><currentTime>1234</currentTime><cameraId>3</cameraId>"
       "<streamProfileId>0</streamProfileId><presetNo>4</presetNo></ptzCommand>" CLOSE("ptzControl")},
      {"ptzControlWithoutCommand",
       [](struct soap *s, const char *u) {
         // A null command leaves the ptzCommand element out altogether, and the call still
         // succeeds. The row's name carries a suffix because ptzControl is already taken as a test
         // name; opOf removes it.
         rec::rp__ptzControlResponse r;
         return rec::soap_call_rp__ptzControl(s, u, nullptr, 1, 5, motor(), nullptr, &r);
       },
       OPEN("ptzControl") BASE MOTOR CLOSE("ptzControl")},
      {"lockPtzMotor",
       [](struct soap *s, const char *u) {
         rec::rp__lockPtzMotorResponse r;
         return rec::soap_call_rp__lockPtzMotor(s, u, nullptr, 1, 5, motor(), &r);
       },
       OPEN("lockPtzMotor") BASE MOTOR CLOSE("lockPtzMotor")},
      {"unlockPtzMotor",
       [](struct soap *s, const char *u) {
         rec::rp__unlockPtzMotorResponse r;
         return rec::soap_call_rp__unlockPtzMotor(s, u, nullptr, 1, 5, motor(), &r);
       },
       OPEN("unlockPtzMotor") BASE MOTOR CLOSE("unlockPtzMotor")},
      {"getPTZSpeedParameter",
       [](struct soap *s, const char *u) {
         rec::rp__getPTZSpeedParameterResponse r;
         // The same motor id goes out here under the name ptzId and not ptzMotorId, which is why
         // this row and the next spell it out instead of using MOTOR. The 3 and 2 become cameraId
         // and streamProfileId, in that order.
         return rec::soap_call_rp__getPTZSpeedParameter(s, u, nullptr, 1, 5, motor(), 3, 2, &r);
       },
       OPEN("getPTZSpeedParameter") BASE
       "<ptzId server=\"7\" device=\"9\"></ptzId><cameraId>3</cameraId><streamProfileId>2</streamProfileId>" CLOSE(
           "getPTZSpeedParameter")},
      {"setPTZSpeedParameter",
       [](struct soap *s, const char *u) {
         rec::rp__setPTZSpeedParameterResponse r;
         return rec::soap_call_rp__setPTZSpeedParameter(s, u, nullptr, 1, 5, motor(), 3, 2, kSpeedXml, &r);
       },
       OPEN("setPTZSpeedParameter") BASE
       "<ptzId server=\"7\" device=\"9\"></ptzId><cameraId>3</cameraId><streamProfileId>2</streamProfileId>"
       "<inputXMLString><speed><pan>3</pan></speed></inputXMLString>" CLOSE("setPTZSpeedParameter")},
      {"AddressConfirm",
       [](struct soap *s, const char *u) {
         rec::rp__AddressConfirmResponse r;
         return rec::soap_call_rp__AddressConfirm(s, u, nullptr, 1, 5, &r);
       },
       OPEN("AddressConfirm") BASE CLOSE("AddressConfirm")},
      {"getDeviceStatus",
       [](struct soap *s, const char *u) {
         rec::BITS64_IDList ids;
         // The second id is 2^32, the first value that no longer fits in 32 bits; cut to 32 bits
         // it would be sent as 0.
         ids.id = {11, 4294967296ULL};
         rec::rp__getDeviceStatusResponse r;
         // The 5 is passed twice on purpose: once as serverId, which BASE covers, and once as
         // deviceServerId.
         return rec::soap_call_rp__getDeviceStatus(s, u, nullptr, 1, 5, 5, ids, &r);
       },
       OPEN("getDeviceStatus") BASE
       "<deviceServerId>5</deviceServerId><unitDeviceIdList><id>11</id><id>4294967296</id></unitDeviceIdList>" CLOSE(
           "getDeviceStatus")},
      {"getRecordingDates",
       [](struct soap *s, const char *u) {
         // The vector has no wrapper on the wire: each entry becomes its own cameraIdList element,
         // side by side. The second device is set to 10 so that a repeated or swapped entry would
         // be noticed.
         std::vector<rec::DeviceIDItem> cams(2, motor());
         cams[1].device = 10;
         rec::rp__getRecordingDatesResponse r;
         // The last two arguments are areaCode and dst; the -60 checks that dst keeps its sign.
         return rec::soap_call_rp__getRecordingDates(s, u, nullptr, 1, 5, cams, 1700000000, 1700086400, 0, -60, r);
       },
       OPEN("getRecordingDates") BASE
       "<cameraIdList server=\"7\" device=\"9\"></cameraIdList><cameraIdList server=\"7\" device=\"10\"></cameraIdList>"
       "<startDate>1700000000</startDate><endDate>1700086400</endDate><areaCode>0</areaCode><dst>-60</dst>" CLOSE(
           "getRecordingDates")},
      {"queryBackupDataSize",
       [](struct soap *s, const char *u) {
         // This id type holds the same pair as motor() but writes server and device as child
         // elements instead of attributes, so the two types are not interchangeable on the wire.
         rec::DeviceIDItem_NotAttribute cam;
         cam.server = 7;
         cam.device = 9;
         ULONG64 size = 99;
         return rec::soap_call_rp__queryBackupDataSize(s, u, nullptr, 1, 5, cam, -5, 10, size);
       },
       OPEN("queryBackupDataSize") BASE
       "<cameraId><server>7</server><device>9</device></cameraId><startTime>-5</startTime><endTime>10</endTime>" CLOSE(
           "queryBackupDataSize")},
      {"getStorageModuleStatus",
       [](struct soap *s, const char *u) {
         rec::rp__getStorageModuleStatusResponse r;
         return rec::soap_call_rp__getStorageModuleStatus(s, u, nullptr, 1, 5, &r);
       },
       OPEN("getStorageModuleStatus") BASE CLOSE("getStorageModuleStatus")},
      {"startRecording",
       [](struct soap *s, const char *u) {
         rec::rp__startRecordingResponse r;
         return rec::soap_call_rp__startRecording(s, u, nullptr, 1, 5, motor(), &r);
       },
       OPEN("startRecording") BASE "<cameraId server=\"7\" device=\"9\"></cameraId>" CLOSE("startRecording")},
      {"stopRecording",
       [](struct soap *s, const char *u) {
         rec::rp__stopRecordingResponse r;
         return rec::soap_call_rp__stopRecording(s, u, nullptr, 1, 5, motor(), &r);
       },
       OPEN("stopRecording") BASE "<cameraId server=\"7\" device=\"9\"></cameraId>" CLOSE("stopRecording")},
      {"outputRelayControl",
       [](struct soap *s, const char *u) {
         rec::rp__outputRelayControlResponse r;
         return rec::soap_call_rp__outputRelayControl(s, u, nullptr, 1, 5, motor(), true, &r);
       },
       OPEN("outputRelayControl") BASE
       "<outputRelayId server=\"7\" device=\"9\"></outputRelayId><turnOn>true</turnOn>" CLOSE("outputRelayControl")},
      {"getPresentServerBasicStatus",
       [](struct soap *s, const char *u) {
         rec::rp__getPresentServerBasicStatusResponse r;
         return rec::soap_call_rp__getPresentServerBasicStatus(s, u, nullptr, 1, 5, &r);
       },
       OPEN("getPresentServerBasicStatus") BASE CLOSE("getPresentServerBasicStatus")},
      {"getFisheyeCalibrateParameterList",
       [](struct soap *s, const char *u) {
         rec::rp__getFisheyeCalibrateParameterListResponse r;
         return rec::soap_call_rp__getFisheyeCalibrateParameterList(s, u, nullptr, 1, 5, kFisheyeXml, &r);
       },
       OPEN("getFisheyeCalibrateParameterList") BASE
       "<inputXMLString><?xml version=\"1.0\" "
       "encoding=\"UTF-8\"?><deviceIdList><id>12</id></deviceIdList></inputXMLString>" CLOSE(
           "getFisheyeCalibrateParameterList")},
      {"statusGetPresentServerBasicStatus",
       [](struct soap *s, const char *u) {
         // The status binding has its own stub for an operation the recording binding also offers,
         // and both must send the same element. The "status" prefix keeps the two test names
         // apart.
         sts::rp__getPresentServerBasicStatusResponse r;
         return sts::soap_call_rp__getPresentServerBasicStatus(s, u, nullptr, 1, 5, &r);
       },
       OPEN("getPresentServerBasicStatus") BASE CLOSE("getPresentServerBasicStatus")},
  };
}

// Turns a row's name back into the element name. For example, "statusGetPresentServerBasicStatus"
// loses its first six characters and becomes "getPresentServerBasicStatus", and
// "ptzControlWithoutCommand" becomes "ptzControl".
std::string opOf(const RecCase &c) {
  std::string op(c.op);
  if (op.compare(0, 6, "status") == 0) {
    op = op.substr(6);
    // Plain ASCII arithmetic: 'G' is 71, and 71 - 65 + 97 gives 103, which is 'g'. It holds just
    // for a capital letter, so a row name that begins with "status" must go on with one.
    op[0] = static_cast<char>(op[0] - 'A' + 'a');
  }
  // The strict size comparison means that a name consisting of nothing but the suffix is left as
  // it is, so the result cannot become empty here.
  const std::string suffix = "WithoutCommand";
  if (op.size() > suffix.size() && op.compare(op.size() - suffix.size(), suffix.size(), suffix) == 0)
    op = op.substr(0, op.size() - suffix.size());
  return op;
}

// Holds no state; it just binds the parameter type, and each test body creates its own peer and
// context.
class RecordingStubs : public ::testing::TestWithParam<RecCase> {};

}  // namespace

// Runs one row against its own peer: the answer is put in place first, the stub is called, and
// then the recorded request is taken apart from the outside in, from the HTTP line through the
// envelope to the operation's element.
TEST_P(RecordingStubs, SendsTheRequestElementExactly) {
  const RecCase &c = GetParam();
  const std::string op = opOf(c);
  CannedSoapPeer peer;
  // The answer is chosen by the stripped operation name, so both rows for
  // getPresentServerBasicStatus receive the same reply.
  peer.setResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11(recordingReply(op))));
  Context ctx;
  const int rc = c.call(ctx, peer.url().c_str());
  EXPECT_EQ(rc, SOAP_OK);
  EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), SoapBindings::kRpcSuccess);
  // Fatal on purpose, because the next line reads the first recorded request and would index an
  // empty list if nothing had arrived.
  ASSERT_EQ(peer.requestCount(), 1u);
  const auto req = peer.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/RPC");
  // The rows pass a null action to the stubs, and this pins that no header is then sent, not even
  // an empty one.
  EXPECT_FALSE(req.hasHeader("SOAPAction"));
  // The envelope must hold a Body and nothing else, so a Header element, even an empty one, would
  // fail here.
  EXPECT_EQ(childNames(req.body, "SOAP-ENV:Envelope"), std::vector<std::string>{"Body"});
  EXPECT_EQ(childNames(req.body, "SOAP-ENV:Body"), std::vector<std::string>{op});
  // An exact string comparison: child order, attribute order and white space all count.
  EXPECT_EQ(requestElement(req.body, op), c.element);
}

// Without the name generator gtest would number the rows; with it a failure names the operation,
// and a single one can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(RecordingOperations, RecordingStubs, ::testing::ValuesIn(recCases()),
                         [](const ::testing::TestParamInfo<RecCase> &info) { return std::string(info.param.op); });

// Answers are handed out in the order they are queued, whatever the request asks for. The calls
// further down must therefore stay in the same order as the queued answers, and a new case needs
// an entry in both places at the same position.
TEST(RecordingAnswers, AreReadIntoTheCallersRecords) {
  CannedSoapPeer peer;
  // Presets: entries only under their own names; another name is skipped.
  peer.queueResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11(
      "<rp:getPtzPresetResponse><setPresetByIndex>true</setPresetByIndex><physicalPresets>"
      "<physicalPreset><presetNo>1</presetNo><presetName>door</presetName></physicalPreset><digitalPreset/>"
      "<physicalPreset><presetNo>2</presetNo></physicalPreset></physicalPresets><digitalPresets><digitalPreset>"
      "<presetNo>9</presetNo></digitalPreset><digitallPreset><presetNo>3</presetNo><zoomFactor>1.5</zoomFactor>"
      "</digitallPreset></digitalPresets></rp:getPtzPresetResponse>")));
  // Patrols in two runs around an unknown element.
  peer.queueResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11(
      "<rp:getPtzPatrolResponse><patrolList><item><name>a</name><autoContiuePatrol>1</autoContiuePatrol></item>"
      "<other><item/></other><item><name>b</name><presetList><item><presetNo>4</presetNo><presetDuration>6"
      "</presetDuration></item></presetList></item></patrolList></rp:getPtzPatrolResponse>")));
  // A device tree three levels deep.
  peer.queueResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11(
      "<rp:getDeviceStatusResponse><failList/><unitDeviceList><item><id>1</id><statusList><item><name>link</"
      "name><value>up"
      "</value></item></statusList><childDeviceList><item><id>2</id><childDeviceList><item><id>3</id>"
      "<statusList><item><name>rec</name><value>on</value></item></statusList></item></childDeviceList></item>"
      "</childDeviceList></item></unitDeviceList></rp:getDeviceStatusResponse>")));
  // A size above 2^32.
  peer.queueResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11(
      "<rp:queryBackupDataSizeResponse><size>6000000000</size></rp:queryBackupDataSizeResponse>")));
  // Literal XML comes back unparsed.
  peer.queueResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11(
      "<rp:getPTZSpeedParameterResponse><resultXMLString><speed a=\"1\"><pan>3</pan></speed></resultXMLString>"
      "</rp:getPTZSpeedParameterResponse>")));
  // The status service's copy, children out of order and one twice.
  peer.queueResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11(
      "<rp:getPresentServerBasicStatusResponse><cpuLoading>12.5</cpuLoading><bitrateUnit>200</bitrateUnit>"
      "<volumeCapacityList><item><index>1</index><capacity>500</capacity></item><item><index>2</index>"
      "<capacity>70</capacity></item></volumeCapacityList><bitrateUnit>3</bitrateUnit><cpuFanSpeed>65535"
      "</cpuFanSpeed><storageModuleStatus>0</storageModuleStatus><systemFanSpeed>0</systemFanSpeed>"
      "<cpuTemperature>0</cpuTemperature><systemTemperature>0</systemTemperature><validBitMask>0</validBitMask>"
      "<ulBitrate1>0</ulBitrate1><dlBitrate1>0</dlBitrate1><ulBitrate2>0</ulBitrate2><dlBitrate2>0</dlBitrate2>"
      "</rp:getPresentServerBasicStatusResponse>")));
  // One context serves all six calls, so this also shows that a call leaves it fit for the next
  // one, even when the next stub belongs to another binding.
  Context ctx;
  const std::string url = peer.url();

  // The physical list holds three children, of which the stray digitalPreset is passed over,
  // leaving two. In the digital list the accepted name is digitallPreset with a double l, so the
  // entry numbered 9 is dropped and the one numbered 3 is kept.
  rec::rp__getPtzPresetResponse presets;
  ASSERT_EQ(rec::soap_call_rp__getPtzPreset(ctx, url.c_str(), nullptr, 1, 5, motor(), &presets), SOAP_OK);
  EXPECT_TRUE(presets.setPresetByIndex);
  ASSERT_EQ(presets.physicalPresets.physicalPreset.size(), 2u);
  EXPECT_EQ(presets.physicalPresets.physicalPreset[0].presetName, "door");
  EXPECT_EQ(presets.physicalPresets.physicalPreset[1].presetNo, 2);
  ASSERT_EQ(presets.digitalPresets.digitallPreset.size(), 1u);
  EXPECT_EQ(presets.digitalPresets.digitallPreset[0].presetNo, 3);
  EXPECT_DOUBLE_EQ(presets.digitalPresets.digitallPreset[0].zoomFactor, 1.5);

  // Two patrols are expected and not three: the item nested inside the unknown element is skipped
  // along with it, and reading goes on with the item after it. The first patrol's flag is sent as
  // "1", which must read as true.
  rec::rp__getPtzPatrolResponse patrols;
  ASSERT_EQ(rec::soap_call_rp__getPtzPatrol(ctx, url.c_str(), nullptr, 1, 5, motor(), patrols), SOAP_OK);
  ASSERT_EQ(patrols.patrolList.item.size(), 2u);
  EXPECT_TRUE(patrols.patrolList.item[0].autoContiuePatrol);
  EXPECT_EQ(patrols.patrolList.item[1].name, "b");
  ASSERT_EQ(patrols.patrolList.item[1].presetList.item.size(), 1u);
  EXPECT_EQ(patrols.patrolList.item[1].presetList.item[0].presetDuration, 6u);

  rec::rp__getDeviceStatusResponse status;
  // The id list sent is empty; that makes no difference here, since the peer's answer is fixed.
  ASSERT_EQ(rec::soap_call_rp__getDeviceStatus(ctx, url.c_str(), nullptr, 1, 5, 5, rec::BITS64_IDList(), &status),
            SOAP_OK);
  // Each size is asserted before the entry is indexed, so a level that was not read ends the test
  // instead of reading past the end of a vector.
  ASSERT_EQ(status.unitDeviceList.item.size(), 1u);
  const rec::UnitDeviceItem &unit = status.unitDeviceList.item[0];
  ASSERT_EQ(unit.statusList.item.size(), 1u);
  EXPECT_EQ(unit.statusList.item[0].value, "up");
  ASSERT_EQ(unit.childDeviceList.item.size(), 1u);
  ASSERT_EQ(unit.childDeviceList.item[0].childDeviceList.item.size(), 1u);
  // The outermost entries are UnitDeviceItem, while the third level is read as DeviceStatusInfo, a
  // type that can hold further children of its own. Both references point into status, which must
  // stay unchanged while they are in use.
  const rec::DeviceStatusInfo &leaf = unit.childDeviceList.item[0].childDeviceList.item[0];
  EXPECT_EQ(leaf.id, 3u);
  ASSERT_EQ(leaf.statusList.item.size(), 1u);
  EXPECT_EQ(leaf.statusList.item[0].name, "rec");

  rec::DeviceIDItem_NotAttribute cam;
  // Starts at 1 so that a call which never writes the result cannot pass. Cut to 32 bits, the
  // 6000000000 in the answer would come out as 1705032704.
  ULONG64 size = 1;
  ASSERT_EQ(rec::soap_call_rp__queryBackupDataSize(ctx, url.c_str(), nullptr, 1, 5, cam, 0, 1, size), SOAP_OK);
  EXPECT_EQ(size, 6000000000ULL);

  // The result is a character pointer and not a std::string. In gSOAP the text belongs to the
  // context, so it has to be used while ctx is still alive.
  rec::rp__getPTZSpeedParameterResponse speed;
  ASSERT_EQ(rec::soap_call_rp__getPTZSpeedParameter(ctx, url.c_str(), nullptr, 1, 5, motor(), 3, 2, &speed), SOAP_OK);
  ASSERT_NE(speed.resultXMLString, nullptr);
  EXPECT_STREQ(speed.resultXMLString, "<speed a=\"1\"><pan>3</pan></speed>");

  // The children arrive out of order and must still reach their own members. The fan speed of
  // 65535 is the largest unsigned 16-bit value; read as a signed 16-bit number it would turn into
  // -1.
  sts::rp__getPresentServerBasicStatusResponse basic;
  ASSERT_EQ(sts::soap_call_rp__getPresentServerBasicStatus(ctx, url.c_str(), nullptr, 1, 5, &basic), SOAP_OK);
  EXPECT_EQ(basic.bitrateUnit, 200);  // the first of two kept
  EXPECT_FLOAT_EQ(basic.cpuLoading, 12.5f);
  EXPECT_EQ(basic.cpuFanSpeed, 65535);
  ASSERT_EQ(basic.volumeCapacityList.item.size(), 2u);
  EXPECT_EQ(basic.volumeCapacityList.item[1].capacity, 70u);
  EXPECT_EQ(basic.storageModuleStatus, 0);
}

// A port nobody listens on: bound, then closed again.
static std::uint16_t closedPort() {
  // The address is zeroed, so the port is 0 and bind picks a free one. The socket never listens,
  // and after the close a connection to that port is refused at once instead of running into a
  // time-out.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  // An in-out argument: it must hold the size of the buffer before getsockname is called, which
  // then reports the port that bind picked.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  ::close(fd);
  // The port is stored in network byte order and has to be turned round before it is printed into
  // a URL.
  return ntohs(a.sin_port);
}

// The callers' codes: the errorData code of a fault, else the call's own.
TEST(RecordingAnswers, FaultsHttpErrorsRefusalsAndTimeOutsGiveTheCallersCodes) {
  // The detail carries an errorData element, and its number, 1004, must win over both the HTTP
  // status 500 and the fault's own Server code.
  const std::string fault = CannedSoapPeer::status(
      500, "Internal Server Error",
      CannedSoapPeer::envelope11("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>x</faultstring>"
                                 "<detail><errorData><errorCode>1004</errorCode><errorInfo>session</errorInfo>"
                                 "</errorData></detail></SOAP-ENV:Fault>"));
  // The same status and envelope without a detail: there is no number to take, so the code the
  // runtime gives a Client fault is what the caller sees.
  const std::string plainFault = CannedSoapPeer::status(
      500, "Internal Server Error",
      CannedSoapPeer::envelope11("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>x</faultstring>"
                                 "</SOAP-ENV:Fault>"));
  // Pairs a complete HTTP answer with the code that SoapRpcResult::code must give for it, which
  // may be an errorData number, a runtime code or an HTTP status.
  struct Row {
    std::string answer;
    int expected;
  };
  const std::vector<Row> rows = {
      {fault, 1004},
      {plainFault, SOAP_CLI_FAULT},
      {CannedSoapPeer::status(401, "Unauthorized", "no"), 401},
      // A 500 whose body is no SOAP message: the runtime reads it and finds
      // neither the answer nor a fault; the call with a single result as
      // well as the others.
      {CannedSoapPeer::status(500, "Internal Server Error", "<html>oops</html>", "text/html"), SOAP_TAG_MISMATCH},
      {CannedSoapPeer::ok("<html>oops</html>", "text/html"), SOAP_TAG_MISMATCH},
  };
  for (const Row &row : rows) {
    // A fresh peer for each row; its answer is set once and serves all three calls below.
    CannedSoapPeer peer;
    peer.setResponse(row.answer);
    {
      // Each call gets its own context, because code() looks at the context as well as the return
      // code, and the fault left by one call must not colour the next.
      Context ctx;
      rec::rp__getStorageModuleStatusResponse r;
      const int rc = rec::soap_call_rp__getStorageModuleStatus(ctx, peer.url().c_str(), nullptr, 1, 5, &r);
      EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), row.expected) << row.answer;
    }
    {
      Context ctx;
      // Starts at 77 so that the check below can tell a size that was reset to 0 by the failed
      // call from one that was left alone.
      ULONG64 size = 77;
      const int rc = rec::soap_call_rp__queryBackupDataSize(ctx, peer.url().c_str(), nullptr, 1, 5,
                                                            rec::DeviceIDItem_NotAttribute(), 0, 1, size);
      EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), row.expected) << row.answer;
      EXPECT_EQ(size, 0u);  // nothing but a whole answer sets the size
    }
    {
      Context ctx;
      // The third call goes through the status binding, so both bindings must lead to the same
      // code for the same answer.
      sts::rp__getPresentServerBasicStatusResponse r;
      const int rc = sts::soap_call_rp__getPresentServerBasicStatus(ctx, peer.url().c_str(), nullptr, 1, 5, &r);
      EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), row.expected) << row.answer;
    }
  }

  // No peer runs for these two calls; the port has just been given back by closedPort, so the
  // connection itself fails and no HTTP exchange takes place.
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/api/RPC";
  {
    Context ctx;
    rec::rp__AddressConfirmResponse r;
    const int rc = rec::soap_call_rp__AddressConfirm(ctx, refused.c_str(), nullptr, 1, 5, &r);
    EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), SoapBindings::kSoapConnectFailed);
  }
  {
    Context ctx;
    sts::rp__getPresentServerBasicStatusResponse r;
    const int rc = sts::soap_call_rp__getPresentServerBasicStatus(ctx, refused.c_str(), nullptr, 1, 5, &r);
    EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), SoapBindings::kSoapConnectFailed);
  }

  // A peer that never answers: the receive time-out ends the call with -1.
  // Declared before the peer, so that they outlive its thread.
  std::mutex m;
  // The responder holds the connection open by waiting on this until release is set, so the client
  // sees silence and not a closed connection.
  std::condition_variable cv;
  bool release = false;
  CannedSoapPeer silent;
  silent.setResponder([&](const CannedSoapPeer::Request &) {
    std::unique_lock<std::mutex> l(m);
    // The predicate covers a spurious wake-up as well as the case where release is set before the
    // wait begins.
    cv.wait(l, [&] { return release; });
    return std::string();
  });
  {
    Context ctx;
    // In gSOAP a positive value counts in seconds, so the call gives up after about one second.
    ctx->recv_timeout = 1;
    rec::rp__getStorageModuleStatusResponse r;
    const int rc = rec::soap_call_rp__getStorageModuleStatus(ctx, silent.url().c_str(), nullptr, 1, 5, &r);
    // A non-fatal check on purpose: an ASSERT would leave the test here and skip the release
    // below, with the responder still blocked when the peer is destroyed.
    EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), SOAP_EOF);
  }
  {
    std::lock_guard<std::mutex> l(m);
    // Set under the same mutex the waiting side holds while it tests the flag, so the change
    // cannot fall between that test and the start of the wait and be missed.
    release = true;
  }
  cv.notify_all();
}

// --- PTZ requests to commands -------------------------------------------

namespace {

// Sends the command through the real stub to a peer of its own and returns the ptzCommand element
// as it arrived. If there was not exactly one request, or the element is missing, it returns an
// empty string, which makes the caller's comparison fail.
std::string sentCommand(const PtzCommand &cmd) {
  CannedSoapPeer peer;
  peer.setResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11("<rp:ptzControlResponse/>")));
  Context ctx;
  rec::rp__ptzControlResponse r;
  // EXPECT and not ASSERT, since the fatal form can be used just in functions that return void.
  EXPECT_EQ(rec::soap_call_rp__ptzControl(ctx, peer.url().c_str(), nullptr, 1, 5, motor(), cmd.get(), &r), SOAP_OK);
  if (peer.requestCount() != 1) return std::string();
  const std::string body = peer.requests()[0].body;
  const std::size_t at = body.find("<ptzCommand");
  const std::size_t end = body.find("</ptzCommand>");
  // The 13 is the length of "</ptzCommand>", so the closing tag is part of the result.
  return at == std::string::npos || end == std::string::npos ? std::string() : body.substr(at, end + 13 - at);
}

// The common starting point of the PTZ tests. The 77 and 3 are repeated in HEAD, which also
// expects streamProfileId to keep its default of 0; all other fields keep the defaults of
// PtzRequest.
PtzRequest request(PtzRequest::Kind kind) {
  PtzRequest r;
  r.kind = kind;
  r.currentTime = 77;
  r.cameraId = 3;
  return r;
}

// Covers the start tag and the three children that all commands share. The element is left open,
// so each expected text has to add its own children and the closing tag.
#define HEAD(type)               \
  "<ptzCommand xsi:type=\"" type \
  "\"><currentTime>77</currentTime><cameraId>3</cameraId><streamProfileId>0</streamProfileId>"

}  // namespace

// Each row goes through build() and then over the wire, so the mapping and the serialisation are
// checked together. The rows hold copies of the request, which is why one request can be altered
// and pushed again without touching the earlier rows.
TEST(PtzCommands, EachRequestBecomesItsCommandOnTheWire) {
  using K = PtzRequest::Kind;
  struct Row {
    const char *name;
    PtzRequest req;
    // The speed handed to build() next to the request. It shows up in the moves and the rectangle;
    // the joystick rows pass 50 too, but their levels come from the axes.
    int speed;
    std::string wire;
  };
  std::vector<Row> rows;
  {
    PtzRequest r = request(K::kJoystick);  // all axes 0: Left, Down, ZoomOut at speed 0
    rows.push_back(
        {"joystick zero", r, 50,
         HEAD("Joystick") "<pan><direction>Left</direction><speedLevel>0</speedLevel></pan><tilt><direction>Down"
                          "</direction><speedLevel>0</speedLevel></tilt><zoom><direction>ZoomOut</"
                          "direction><speedLevel>0"
                          "</speedLevel></zoom></ptzCommand>"});
    // The sign picks the direction and the size becomes the level: 30 gives Right at 30, and -20
    // gives ZoomOut at 20. The 40.9 is cut to 40 and not rounded to 41.
    r.joystickX = 30;
    r.joystickY = 40.9;
    r.joystickZ = -20;
    rows.push_back(
        {"joystick", r, 50,
         HEAD("Joystick") "<pan><direction>Right</direction><speedLevel>30</speedLevel></pan><tilt><direction>Up"
                          "</direction><speedLevel>40</speedLevel></tilt><zoom><direction>ZoomOut</"
                          "direction><speedLevel>20"
                          "</speedLevel></zoom></ptzCommand>"});
  }
  {
    PtzRequest r = request(K::kMove);
    // Axes left at 0 are omitted from a move, unlike the joystick command, which writes all three
    // of its axes even at 0.
    r.tilt = 1;
    rows.push_back(
        {"move tilt up", r, 50,
         HEAD("Continuous") "<tilt><direction>Up</direction><speedLevel>50</speedLevel></tilt></ptzCommand>"});
    // The tilt is cleared because the request is reused; otherwise the element would appear again.
    // For the other axes just the sign counts: the -3 and the 2 are sent at the row's speed of 20.
    r.tilt = 0;
    r.pan = -1;
    r.zoom = -3;
    r.focus = 2;
    rows.push_back(
        {"move three axes", r, 20,
         HEAD("Continuous") "<pan><direction>Left</direction><speedLevel>20</speedLevel></pan><zoom><direction>"
                            "ZoomOut</direction><speedLevel>20</speedLevel></zoom><focus><direction>FocusNear</"
                            "direction>"
                            "<speedLevel>20</speedLevel></focus></ptzCommand>"});
  }
  {
    PtzRequest r = request(K::kStopMove);
    // For a stop the axis is merely marked as true; neither a direction nor a speed is sent.
    r.pan = 1;
    rows.push_back({"stop pan", r, 50, HEAD("Stop") "<pan>true</pan></ptzCommand>"});
  }
  {
    PtzRequest r = request(K::kRectangle);
    // Both corners belong to the rectangle, so its size is the difference plus one: 109 - 10 + 1
    // gives a width of 100, and 69 - 20 + 1 a height of 50.
    r.frameWidth = 640;
    r.frameHeight = 480;
    r.left = 10;
    r.top = 20;
    r.right = 109;
    r.bottom = 69;
    rows.push_back(
        {"rectangle", r, 50,
         HEAD("Rectangle") "<currentWidth>640</currentWidth><currentHeight>480</currentHeight><x>10</x><y>20</y>"
                           "<width>100</width><height>50</height><speedLevel>50</speedLevel></ptzCommand>"});
  }
  {
    PtzRequest r = request(K::kPresetGo);
    r.presetNo = 4;
    rows.push_back({"preset go", r, 50, HEAD("PresetGo") "<presetNo>4</presetNo></ptzCommand>"});
    r.kind = K::kPresetClear;
    rows.push_back({"preset clear", r, 50, HEAD("PresetClear") "<presetNo>4</presetNo></ptzCommand>"});
    r.kind = K::kPresetSet;
    // The name mixes two cases: the angle brackets must be escaped, while the letter outside ASCII
    // passes through unchanged.
    r.presetName = "Tür <1>";
    rows.push_back({"preset set", r, 50,
                    HEAD("PresetSet") "<presetNo>4</presetNo><presetName>Tür &lt;1&gt;</presetName></ptzCommand>"});
  }
  {
    PtzRequest r = request(K::kPatrolGo);
    r.patrolIndex = 2;
    rows.push_back({"patrol go", r, 50, HEAD("PatrolGo") "<patrolIndex>2</patrolIndex></ptzCommand>"});
  }
  // This row and the next four have no values of their own, so nothing but the shared children may
  // appear between the tags.
  rows.push_back({"patrol stop", request(K::kPatrolStop), 50, HEAD("PatrolStop") "</ptzCommand>"});
  rows.push_back({"auto pan", request(K::kAutoPan), 50, HEAD("AutoPan") "</ptzCommand>"});
  rows.push_back({"auto pan stop", request(K::kAutoPanStop), 50, HEAD("AutoPanStop") "</ptzCommand>"});
  rows.push_back({"auto focus", request(K::kAutoFocus), 50, HEAD("AutoFocus") "</ptzCommand>"});
  rows.push_back({"home", request(K::kHome), 50, HEAD("Home") "</ptzCommand>"});

  for (const Row &row : rows) {
    PtzCommand cmd;
    ASSERT_EQ(cmd.build(row.req, row.speed), 0) << row.name;
    ASSERT_NE(cmd.get(), nullptr) << row.name;
    EXPECT_EQ(sentCommand(cmd), row.wire) << row.name;
  }
}

// Each row breaks one rule of its kind of request, and build() must refuse it and leave no command
// behind.
TEST(PtzCommands, OutOfRangeRequestsAreRefusedBeforeSending) {
  using K = PtzRequest::Kind;
  std::vector<std::pair<const char *, PtzRequest>> rows;
  // Starts from a request whose shared fields are filled in and lets the row alter what it is
  // about.
  auto add = [&](const char *name, K kind, const std::function<void(PtzRequest &)> &set) {
    PtzRequest r = request(kind);
    set(r);
    rows.emplace_back(name, r);
  };
  // A valid rectangle from 10 to 20 in a frame of 100 by 100. It has to be applied before the
  // row's own change, or it would overwrite the value under test.
  const auto rect = [](PtzRequest &r) {
    r.frameWidth = 100;
    r.frameHeight = 100;
    r.left = 10;
    r.top = 10;
    r.right = 20;
    r.bottom = 20;
  };
  // A fraction is cut off when the level is written, so 100.5 checks that the limit is tested
  // before that happens.
  add("joystick above 100", K::kJoystick, [](PtzRequest &r) { r.joystickX = 100.5; });
  add("joystick below -100", K::kJoystick, [](PtzRequest &r) { r.joystickZ = -101; });
  // A NaN compares false with any bound, so a check that merely asks whether the value is below
  // -100 or above 100 would let it through.
  add("joystick not a number", K::kJoystick, [](PtzRequest &r) { r.joystickY = std::nan(""); });
  add("rectangle without frame", K::kRectangle, [&](PtzRequest &r) {
    rect(r);
    r.frameWidth = 0;
  });
  add("rectangle corners swapped", K::kRectangle, [&](PtzRequest &r) {
    rect(r);
    // With left at 10, the width would work out as 5 - 10 + 1, which is -4.
    r.right = 5;
  });
  add("rectangle outside frame", K::kRectangle, [&](PtzRequest &r) {
    rect(r);
    r.bottom = 100;
  });
  add("rectangle negative corner", K::kRectangle, [&](PtzRequest &r) {
    rect(r);
    r.left = -1;
  });
  add("preset negative", K::kPresetGo, [](PtzRequest &r) { r.presetNo = -1; });
  add("preset too large", K::kPresetClear, [](PtzRequest &r) { r.presetNo = 256; });
  add("preset name too long", K::kPresetSet, [](PtzRequest &r) { r.presetName.assign(65, 'p'); });
  add("patrol negative", K::kPatrolGo, [](PtzRequest &r) { r.patrolIndex = -2; });
  add("patrol too large", K::kPatrolGo, [](PtzRequest &r) { r.patrolIndex = 1000; });
  for (const auto &row : rows) {
    PtzCommand cmd;
    EXPECT_EQ(cmd.build(row.second, 50), SoapBindings::kPtzRequestRefused) << row.first;
    // Callers must look at the code that build() returns: a null command is still accepted by the
    // ptzControl stub, which then sends a request with no ptzCommand in it.
    EXPECT_EQ(cmd.get(), nullptr) << row.first;
  }
  // A kept speed must stay below 100; moves with another speed are refused.
  EXPECT_TRUE(PtzCommand::acceptsSpeed(0));
  EXPECT_TRUE(PtzCommand::acceptsSpeed(99));
  EXPECT_FALSE(PtzCommand::acceptsSpeed(100));
  EXPECT_FALSE(PtzCommand::acceptsSpeed(-1));
  // The same request is built twice, first with speed 100 and then with 10, so the speed alone
  // decides, and a refusal does not spoil the object for later use.
  PtzRequest move = request(K::kMove);
  move.pan = 1;
  PtzCommand cmd;
  EXPECT_EQ(cmd.build(move, 100), SoapBindings::kPtzRequestRefused);
  // A rebuilt command keeps nothing of the one before.
  EXPECT_EQ(cmd.build(move, 10), 0);
  EXPECT_EQ(cmd.build(request(K::kHome), 10), 0);
  // The cast looks at the real type behind the base pointer and gives null if the earlier move
  // command were still there.
  EXPECT_NE(dynamic_cast<rec::Home *>(cmd.get()), nullptr);
}

// The three schema bindings and the first-generation one live in one program:
// the same element name reads into each binding's own type.
TEST(SoapBindingsTogether, EachBindingReadsItsOwnCopyOfASharedElement) {
  // ulBitrate1 is the one member that is not 0, so finding 9 in it shows that the content was read
  // and not just an empty record created.
  const std::string xml =
      "<rp:getPresentServerBasicStatusResponse xmlns:rp=\"urn:x\"><bitrateUnit>0</bitrateUnit>"
      "<validBitMask>0</validBitMask><ulBitrate1>9</ulBitrate1><dlBitrate1>0</dlBitrate1><ulBitrate2>0</ulBitrate2>"
      "<dlBitrate2>0</dlBitrate2><cpuTemperature>0</cpuTemperature><systemTemperature>0</systemTemperature>"
      "<cpuFanSpeed>0</cpuFanSpeed><systemFanSpeed>0</systemFanSpeed><cpuLoading>0</cpuLoading>"
      "<volumeCapacityList/><storageModuleStatus>0</storageModuleStatus></rp:getPresentServerBasicStatusResponse>";
  // One context for each binding, so the three objects are held apart and stay valid until the end
  // of the test.
  Context a, b, c;
  // Both are overwritten by each read, so type has to be checked before the next one. The casts
  // from void* are correct just when it matches the binding's own constant.
  int type = 0, error = 0;
  void *m = readAny(a, xml, &type, &error);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(type, SOAP_TYPE_OrvoBoreaManagementService_rp__getPresentServerBasicStatusResponse);
  EXPECT_EQ(static_cast<mgmt::rp__getPresentServerBasicStatusResponse *>(m)->ulBitrate1, 9u);
  // The lambda picks the binding: it calls the getelement dispatcher of that namespace, which
  // recognises the element by name and reports its own number through type.
  void *r = readXml<void>(
      b, xml, [&type](struct soap *s) { return rec::soap_getelement(s, nullptr, &type); }, &error);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(type, SOAP_TYPE_OrvoBoreaRecordingService_rp__getPresentServerBasicStatusResponse);
  EXPECT_EQ(static_cast<rec::rp__getPresentServerBasicStatusResponse *>(r)->ulBitrate1, 9u);
  void *s = readXml<void>(
      c, xml, [&type](struct soap *x) { return sts::soap_getelement(x, nullptr, &type); }, &error);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(type, SOAP_TYPE_ServerStatusService_rp__getPresentServerBasicStatusResponse);
  EXPECT_EQ(static_cast<sts::rp__getPresentServerBasicStatusResponse *>(s)->ulBitrate1, 9u);
}

// Local to this file, also where the test sources are compiled as one unit.
#undef OPEN
#undef CLOSE
#undef BASE
#undef MOTOR
#undef HEAD
