// The recording service of the fake management server: the operations the
// second-generation recording agent calls, answered from the scripted
// RecordingAnswers, each request recorded before the server's failure set
// for it is applied (so a failed call is recorded too).

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "peers/management/FakeManagementServer.h"
#include "server/OrvoBoreaRecordingServiceServiceHandler.h"

namespace rec = OrvoBoreaRecordingService;

// Writes a SOAP server fault whose detail carries errorData (FakeManagementFault.cpp).
int fakeManagementFault(struct soap *soap, int errorCode, const char *errorInfo);

namespace {

using Request = FakeManagementServer::RecordingRequest;

// Order matters in the braces: server first, then device. Both are plain ids, so swapping them
// could pass the compiler and only show up as wrong records.
FakeManagementServer::DeviceRef ref(const rec::DeviceIDItem &id) { return {id.server, id.device}; }

// A text of the answer, in the context (null for an empty one).
char *answerText(struct soap *soap, const std::string &text) {
  // The copy belongs to the gSOAP context and is released with it, so the response may hold the
  // pointer until it has been sent and nobody frees it by hand.
  return text.empty() ? nullptr : soap_strdup(soap, text.c_str());
}

// XML text of a patrol list as the server read it (names escaped).
std::string patrolListXml(const rec::PatrolList &list) {
  // Wraps without escaping, because the text is often markup built by an inner call and escaping
  // it would spoil that. Free text therefore has to be escaped before it is passed in; here that
  // is only the patrol name, the other leaves being numbers and booleans.
  auto element = [](const char *name, const std::string &text) {
    return std::string("<") + name + ">" + text + "</" + name + ">";
  };
  std::string xml;
  for (const rec::PatrolItem &patrol : list.item) {
    std::string name;
    // Works on one character at a time, so the ampersand of an inserted entity is never escaped
    // again. Quotes stay as they are, since names are placed in element content and not in
    // attributes. The last branch builds a string because a bare char has no common type with the
    // literals.
    for (char c : patrol.name) name += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    std::string presets;
    for (const rec::PresetItem &p : patrol.presetList.item)
      presets += element("item", element("presetNo", std::to_string(p.presetNo)) +
                                     element("presetDuration", std::to_string(p.presetDuration)));
    // The order of the child elements is fixed and the record is plain text, so a test comparing
    // it depends on this order and on the spelling of the names. A patrol without presets still
    // gets an empty presetList element.
    xml += element(
        "item", element("name", name) + element("autoContiuePatrol", patrol.autoContiuePatrol ? "true" : "false") +
                    element("patrolIdleTime", std::to_string(patrol.patrolIdleTime)) + element("presetList", presets));
  }
  // An empty list gives an empty patrolList element, not an empty string, so a request that clears
  // the patrols is still visible in the record.
  return element("patrolList", xml);
}

// Appends in the scripted order and does not clear the target, so it expects a fresh list. It
// serves a unit and its children alike, as both carry the same status list type.
void fillStatus(const FakeManagementServer::StatusItem &from, rec::DeviceStatusList &to) {
  for (const auto &s : from.status) {
    rec::DeviceStatus status;
    status.name = s.first;
    status.value = s.second;
    to.item.push_back(status);
  }
}

// Each axis has its own direction enum and its own generated enum-to-text function, so both are
// template parameters. The text returned is copied into the map at once.
template <typename Axis, typename Name>
void describeAxis(struct soap *soap, const char *axis, const Axis *value, Name name,
                  std::map<std::string, std::string> &args) {
  // An axis that was not sent leaves no key at all, which lets a test tell an unmoved axis from
  // one sent with some default value.
  if (!value) return;
  args[std::string(axis) + ".direction"] = name(soap, value->direction);
  // The speed is optional within an axis. A pan at level 3 yields pan.direction and pan.speedLevel
  // with the text 3; the same pan without a level yields pan.direction alone.
  if (value->speedLevel) args[std::string(axis) + ".speedLevel"] = std::to_string(*value->speedLevel);
}

// A template because Joystick and Continuous are separate types that share these four members by
// name, each of them a pointer that may be null.
template <typename Command>
void describeMoves(struct soap *soap, const Command &c, std::map<std::string, std::string> &args) {
  describeAxis(soap, "pan", c.pan, rec::soap_PanDirection2s, args);
  describeAxis(soap, "tilt", c.tilt, rec::soap_TiltDirection2s, args);
  describeAxis(soap, "zoom", c.zoom, rec::soap_ZoomDirection2s, args);
  describeAxis(soap, "focus", c.focus, rec::soap_FocusDirection2s, args);
}

// Keeps three states apart: a null flag adds no key, while a flag that was sent is recorded as
// true or false.
void describeFlag(const char *name, const bool *flag, std::map<std::string, std::string> &args) {
  if (flag) args[name] = *flag ? "true" : "false";
}

// The cast is unchecked. Callers must have compared soap_type() with the constant of the same
// Command first, since a mismatch is undefined behaviour. The reference points into the request
// and lasts no longer than it.
template <typename Command>
const Command &as(const rec::PTZCommand *c) {
  return *static_cast<const Command *>(c);
}

// The command of a ptzControl request as the record's arguments.
void describeCommand(struct soap *soap, const rec::PTZCommand *c, std::map<std::string, std::string> &args) {
  // A request without a command adds no arguments, and ptzControl still records it with its
  // device.
  if (!c) return;
  // These three fields sit in the base type, so they are written before the switch and appear for
  // every command kind, the default case included.
  args["currentTime"] = std::to_string(c->currentTime);
  args["cameraId"] = std::to_string(c->cameraId);
  args["streamProfileId"] = std::to_string(c->streamProfileId);
  // soap_type() is virtual in gSOAP's generated classes and reports the actual derived type that
  // was decoded, so it decides which cast is valid. Each case has to pair its constant with the
  // cast to that same type.
  switch (c->soap_type()) {
    case SOAP_TYPE_OrvoBoreaRecordingService_Joystick:
      args["command"] = "Joystick";
      describeMoves(soap, as<rec::Joystick>(c), args);
      break;
    case SOAP_TYPE_OrvoBoreaRecordingService_Continuous:
      args["command"] = "Continuous";
      describeMoves(soap, as<rec::Continuous>(c), args);
      break;
    // The braces give the local reference its own scope, as later case labels may not jump past
    // its initialisation. Stop writes bare axis names such as pan with true or false, whereas a
    // move writes pan.direction.
    case SOAP_TYPE_OrvoBoreaRecordingService_Stop: {
      const rec::Stop &stop = as<rec::Stop>(c);
      args["command"] = "Stop";
      describeFlag("pan", stop.pan, args);
      describeFlag("tilt", stop.tilt, args);
      describeFlag("zoom", stop.zoom, args);
      describeFlag("focus", stop.focus, args);
      break;
    }
    case SOAP_TYPE_OrvoBoreaRecordingService_Rectangle: {
      const rec::Rectangle &r = as<rec::Rectangle>(c);
      args["command"] = "Rectangle";
      args["currentWidth"] = std::to_string(r.currentWidth);
      args["currentHeight"] = std::to_string(r.currentHeight);
      args["x"] = std::to_string(r.x);
      args["y"] = std::to_string(r.y);
      args["width"] = std::to_string(r.width);
      args["height"] = std::to_string(r.height);
      // Only the speed is optional in a rectangle; without it the key is missing instead of zero.
      if (r.speedLevel) args["speedLevel"] = std::to_string(*r.speedLevel);
      break;
    }
    case SOAP_TYPE_OrvoBoreaRecordingService_PatrolGo:
      args["command"] = "PatrolGo";
      args["patrolIndex"] = std::to_string(as<rec::PatrolGo>(c).patrolIndex);
      break;
    case SOAP_TYPE_OrvoBoreaRecordingService_PresetGo:
      args["command"] = "PresetGo";
      args["presetNo"] = std::to_string(as<rec::PresetGo>(c).presetNo);
      break;
    case SOAP_TYPE_OrvoBoreaRecordingService_PresetSet:
      args["command"] = "PresetSet";
      args["presetNo"] = std::to_string(as<rec::PresetSet>(c).presetNo);
      args["presetName"] = as<rec::PresetSet>(c).presetName;
      break;
    case SOAP_TYPE_OrvoBoreaRecordingService_PresetClear:
      args["command"] = "PresetClear";
      args["presetNo"] = std::to_string(as<rec::PresetClear>(c).presetNo);
      break;
    // This case and the four after it record just the command name on top of the common arguments.
    case SOAP_TYPE_OrvoBoreaRecordingService_AutoFocus:
      args["command"] = "AutoFocus";
      break;
    case SOAP_TYPE_OrvoBoreaRecordingService_Home:
      args["command"] = "Home";
      break;
    case SOAP_TYPE_OrvoBoreaRecordingService_PatrolStop:
      args["command"] = "PatrolStop";
      break;
    case SOAP_TYPE_OrvoBoreaRecordingService_AutoPan:
      args["command"] = "AutoPan";
      break;
    case SOAP_TYPE_OrvoBoreaRecordingService_AutoPanStop:
      args["command"] = "AutoPanStop";
      break;
    // A command type without a case above is recorded under the base name and not refused, so a
    // new command shows up in tests as PTZCommand until it gets its own case.
    default:
      args["command"] = "PTZCommand";
      break;
  }
}

// Keeps the fake's preset list in step with a preset command it accepted.
void applyPresetCommand(const rec::PTZCommand *c, std::vector<std::pair<int, std::string>> &presets) {
  if (!c) return;
  // Only the two commands that alter presets pass the test below; others, such as PresetGo, leave
  // the list untouched.
  const long type = c->soap_type();
  if (type != SOAP_TYPE_OrvoBoreaRecordingService_PresetSet && type != SOAP_TYPE_OrvoBoreaRecordingService_PresetClear)
    return;
  // The second branch can assume PresetClear because the early return has ruled out every type but
  // these two.
  const int number = type == SOAP_TYPE_OrvoBoreaRecordingService_PresetSet ? as<rec::PresetSet>(c).presetNo
                                                                           : as<rec::PresetClear>(c).presetNo;
  // Removes the number for a set as well as for a clear, so setting an existing preset replaces it
  // and leaves no duplicate. The new entry goes to the end: with presets 1, 2, 3, setting 2 gives
  // 1, 3, 2. erase returns the next valid position, so the loop steps forward itself only when it
  // keeps an element. Clearing an unknown number changes nothing.
  for (auto it = presets.begin(); it != presets.end();) it = it->first == number ? presets.erase(it) : it + 1;
  if (type == SOAP_TYPE_OrvoBoreaRecordingService_PresetSet)
    presets.emplace_back(number, as<rec::PresetSet>(c).presetName);
}

}  // namespace

// Each operation follows one path: build a Request with start, withDevice or speed, add its
// arguments, pass it to admit, and fill the response only if admit returned 0. Most answers come
// from recordingAnswers() and ignore the ids and ranges asked for, which are there to be recorded.
// setPtzPatrol and ptzControl also write back into the scripted answers, so later reads see the
// change. Arguments must be complete before admit, since that is where the request is stored.
class FakeManagementServer::RecordingHandler : public rec::ServiceHandler {
 public:
  explicit RecordingHandler(FakeManagementServer *owner) : owner_(owner) {}

  int getPresentServerBasicStatus(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                                  struct rec::rp__getPresentServerBasicStatusResponse *r) override {
    if (const int rc = admit(soap, start("getPresentServerBasicStatus", sessionId, serverId))) return rc;
    // One copy serves the whole response, so its fields come from a single set of answers even if
    // a test changes the script meanwhile.
    const RecordingAnswers a = owner_->recordingAnswers();
    r->bitrateUnit = a.bitrateUnit;
    r->validBitMask = a.validBitMask;
    r->ulBitrate1 = a.ulBitrate1;
    r->dlBitrate1 = a.dlBitrate1;
    r->ulBitrate2 = a.ulBitrate2;
    r->dlBitrate2 = a.dlBitrate2;
    r->cpuTemperature = a.cpuTemperature;
    r->systemTemperature = a.systemTemperature;
    r->cpuFanSpeed = a.cpuFanSpeed;
    r->systemFanSpeed = a.systemFanSpeed;
    r->cpuLoading = a.cpuLoading;
    // Each pair is the volume index followed by its capacity, in scripted order.
    for (const auto &v : a.volumes) {
      rec::VolumeCapacityItem item;
      item.index = v.first;
      item.capacity = v.second;
      r->volumeCapacityList.item.push_back(item);
    }
    r->storageModuleStatus = a.storageModuleStatus;
    return SOAP_OK;
  }

  int queryBackupDataSize(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                          struct rec::DeviceIDItem_NotAttribute cameraId, LONG64 startTime, LONG64 endTime,
                          ULONG64 &size) override {
    Request q = start("queryBackupDataSize", sessionId, serverId);
    // Built by hand because DeviceIDItem_NotAttribute is a different type from the DeviceIDItem
    // that ref takes. The order is again server, then device.
    q.devices.push_back({cameraId.server, cameraId.device});
    q.args["startTime"] = std::to_string(startTime);
    q.args["endTime"] = std::to_string(endTime);
    if (const int rc = admit(soap, std::move(q))) return rc;
    // The size does not depend on the camera or the time range; those only end up in the record.
    size = owner_->recordingAnswers().backupSize;
    return SOAP_OK;
  }

  int getRecordingDates(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                        std::vector<struct rec::DeviceIDItem> cameraIdList, LONG64 startDate, LONG64 endDate,
                        int areaCode, int dst, struct rec::rp__getRecordingDatesResponse &r) override {
    Request q = start("getRecordingDates", sessionId, serverId);
    // Keeps the cameras in the order they were sent, repeats included, so a test can check the
    // list exactly.
    for (const rec::DeviceIDItem &id : cameraIdList) q.devices.push_back(ref(id));
    q.args["startDate"] = std::to_string(startDate);
    q.args["endDate"] = std::to_string(endDate);
    q.args["areaCode"] = std::to_string(areaCode);
    q.args["dst"] = std::to_string(dst);
    if (const int rc = admit(soap, std::move(q))) return rc;
    r.recordingDates = owner_->recordingAnswers().recordingDates;
    return SOAP_OK;
  }

  int startRecording(struct soap *soap, unsigned int sessionId, ULONG64 serverId, struct rec::DeviceIDItem cameraId,
                     struct rec::rp__startRecordingResponse *) override {
    // Recording state is not tracked: the call is recorded and answered by admit alone, so a
    // second start for the same camera is treated like the first.
    return admit(soap, withDevice("startRecording", sessionId, serverId, cameraId));
  }

  int stopRecording(struct soap *soap, unsigned int sessionId, ULONG64 serverId, struct rec::DeviceIDItem cameraId,
                    struct rec::rp__stopRecordingResponse *) override {
    return admit(soap, withDevice("stopRecording", sessionId, serverId, cameraId));
  }

  int outputRelayControl(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                         struct rec::DeviceIDItem outputRelayId, bool turnOn,
                         struct rec::rp__outputRelayControlResponse *) override {
    Request q = withDevice("outputRelayControl", sessionId, serverId, outputRelayId);
    q.args["turnOn"] = turnOn ? "true" : "false";
    return admit(soap, std::move(q));
  }

  int getPTZSpeedParameter(struct soap *soap, unsigned int sessionId, ULONG64 serverId, struct rec::DeviceIDItem ptzId,
                           ULONG64 cameraId, unsigned int streamProfileId,
                           struct rec::rp__getPTZSpeedParameterResponse *r) override {
    // The motor is recorded as the device, while the camera and stream profile go into the
    // arguments. The scripted text is returned whichever of them is asked for.
    if (const int rc =
            admit(soap, speed("getPTZSpeedParameter", sessionId, serverId, ptzId, cameraId, streamProfileId)))
      return rc;
    r->resultXMLString = answerText(soap, owner_->recordingAnswers().speedParameter);
    return SOAP_OK;
  }

  int setPTZSpeedParameter(struct soap *soap, unsigned int sessionId, ULONG64 serverId, struct rec::DeviceIDItem ptzId,
                           ULONG64 cameraId, unsigned int streamProfileId, char *inputXMLString,
                           struct rec::rp__setPTZSpeedParameterResponse *) override {
    Request q = speed("setPTZSpeedParameter", sessionId, serverId, ptzId, cameraId, streamProfileId);
    // A std::string must not be built from a null pointer, so an absent text is recorded as an
    // empty one, and the record cannot tell the two apart.
    q.args["inputXMLString"] = inputXMLString ? inputXMLString : "";
    return admit(soap, std::move(q));
  }

  int lockPtzMotor(struct soap *soap, unsigned int sessionId, ULONG64 serverId, struct rec::DeviceIDItem ptzMotorId,
                   struct rec::rp__lockPtzMotorResponse *) override {
    // No lock is kept for the motor; the request is only recorded, and ptzControl does not look
    // for one.
    return admit(soap, withDevice("lockPtzMotor", sessionId, serverId, ptzMotorId));
  }

  int unlockPtzMotor(struct soap *soap, unsigned int sessionId, ULONG64 serverId, struct rec::DeviceIDItem ptzMotorId,
                     struct rec::rp__unlockPtzMotorResponse *) override {
    return admit(soap, withDevice("unlockPtzMotor", sessionId, serverId, ptzMotorId));
  }

  int getFisheyeCalibrateParameterList(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                                       char *inputXMLString,
                                       struct rec::rp__getFisheyeCalibrateParameterListResponse *r) override {
    Request q = start("getFisheyeCalibrateParameterList", sessionId, serverId);
    q.args["inputXMLString"] = inputXMLString ? inputXMLString : "";
    if (const int rc = admit(soap, std::move(q))) return rc;
    r->resultXMLString = answerText(soap, owner_->recordingAnswers().fisheyeXml);
    return SOAP_OK;
  }

  int getPtzPatrolParameterLimit(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                                 struct rec::DeviceIDItem ptzMotorId,
                                 struct rec::rp__getPtzPatrolParameterLimitResponse &r) override {
    if (const int rc = admit(soap, withDevice("getPtzPatrolParameterLimit", sessionId, serverId, ptzMotorId)))
      return rc;
    // The nine limits are told apart by position alone, and all have the same type, so a
    // reordering would compile unnoticed. For both durations the order is maximum, minimum,
    // default: places 3 to 5 for a preset, 6 to 8 for the idle time.
    const std::array<unsigned int, 9> l = owner_->recordingAnswers().patrolLimits;
    r.limit.maxPatrolNameLength = l[0];
    r.limit.maxPatrolAmount = l[1];
    r.limit.maxPresetAmountPerPatrol = l[2];
    r.limit.maxPresetDuration = l[3];
    r.limit.minPresetDuration = l[4];
    r.limit.defaultPresetDuration = l[5];
    r.limit.maxPatrolIdleTime = l[6];
    r.limit.minPatrolIdleTime = l[7];
    r.limit.defaultPatrolIdleTime = l[8];
    return SOAP_OK;
  }

  int getPtzPatrolStatus(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                         struct rec::DeviceIDItem ptzMotorId, struct rec::rp__getPtzPatrolStatusResponse &r) override {
    if (const int rc = admit(soap, withDevice("getPtzPatrolStatus", sessionId, serverId, ptzMotorId))) return rc;
    // These two values change only through the script. A PatrolGo or PatrolStop sent to ptzControl
    // is recorded but does not move them.
    const RecordingAnswers a = owner_->recordingAnswers();
    r.presentStatus.doingPatrol = a.doingPatrol;
    r.presentStatus.appliedPatrolIndex = a.appliedPatrolIndex;
    return SOAP_OK;
  }

  int getPtzPatrol(struct soap *soap, unsigned int sessionId, ULONG64 serverId, struct rec::DeviceIDItem ptzMotorId,
                   struct rec::rp__getPtzPatrolResponse &r) override {
    if (const int rc = admit(soap, withDevice("getPtzPatrol", sessionId, serverId, ptzMotorId))) return rc;
    // The reverse of the conversion in setPtzPatrol, so patrols stored there come back with the
    // same order and values. In each step the first number is the preset and the second its
    // duration.
    for (const Patrol &p : owner_->recordingAnswers().patrols) {
      rec::PatrolItem item;
      item.name = p.name;
      item.autoContiuePatrol = p.autoContinue;
      item.patrolIdleTime = p.idleTime;
      for (const auto &step : p.presets) {
        rec::PresetItem preset;
        preset.presetNo = step.first;
        preset.presetDuration = step.second;
        item.presetList.item.push_back(preset);
      }
      r.patrolList.item.push_back(item);
    }
    return SOAP_OK;
  }

  int setPtzPatrol(struct soap *soap, unsigned int sessionId, ULONG64 serverId, struct rec::DeviceIDItem ptzMotorId,
                   struct rec::PatrolList patrolList, struct rec::rp__setPtzPatrolResponse &) override {
    Request q = withDevice("setPtzPatrol", sessionId, serverId, ptzMotorId);
    // Turned into text before admit, so a refused call still shows which patrols it tried to
    // store.
    q.args["patrolList"] = patrolListXml(patrolList);
    if (const int rc = admit(soap, std::move(q))) return rc;
    // The new list is built before the lock is taken and then moved in as a whole, which keeps the
    // locked part short. It replaces the old list instead of merging, so an empty request removes
    // all patrols. There is one list for the whole fake, whatever motor was named.
    std::vector<Patrol> patrols;
    for (const rec::PatrolItem &item : patrolList.item) {
      Patrol p{item.name, item.autoContiuePatrol, item.patrolIdleTime, {}};
      for (const rec::PresetItem &preset : item.presetList.item)
        p.presets.push_back({preset.presetNo, preset.presetDuration});
      patrols.push_back(std::move(p));
    }
    // Taken only now because admit locks the same mutex for itself, and a std::mutex must not be
    // locked twice by one thread.
    std::lock_guard<std::mutex> l(owner_->lock_);
    owner_->recordingAnswers_.patrols = std::move(patrols);
    return SOAP_OK;
  }

  int getDeviceStatus(struct soap *soap, unsigned int sessionId, ULONG64 serverId, ULONG64 deviceServerId,
                      struct rec::BITS64_IDList unitDeviceIdList, struct rec::rp__getDeviceStatusResponse *r) override {
    Request q = start("getDeviceStatus", sessionId, serverId);
    q.args["deviceServerId"] = std::to_string(deviceServerId);
    std::string ids;
    // Joins the ids with commas and no trailing one: 3 and 7 become 3,7, and an empty list gives
    // an empty text.
    for (ULONG64 id : unitDeviceIdList.id) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    q.args["unitDeviceIdList"] = ids;
    if (const int rc = admit(soap, std::move(q))) return rc;
    // All scripted units are sent, including ones the request did not list; a test that wants a
    // narrower answer has to script it.
    for (const StatusItem &unit : owner_->recordingAnswers().deviceStatus) {
      rec::UnitDeviceItem item;
      item.id = unit.id;
      fillStatus(unit, item.statusList);
      // Goes one level deep. Children have the same StatusItem type as units, but children of a
      // child are not sent.
      for (const StatusItem &c : unit.children) {
        rec::DeviceStatusInfo child;
        child.id = c.id;
        fillStatus(c, child.statusList);
        item.childDeviceList.item.push_back(child);
      }
      r->unitDeviceList.item.push_back(item);
    }
    return SOAP_OK;
  }

  int getPtzPreset(struct soap *soap, unsigned int sessionId, ULONG64 serverId, struct rec::DeviceIDItem ptzMotorId,
                   struct rec::rp__getPtzPresetResponse *r) override {
    if (const int rc = admit(soap, withDevice("getPtzPreset", sessionId, serverId, ptzMotorId))) return rc;
    const RecordingAnswers a = owner_->recordingAnswers();
    r->setPresetByIndex = a.setPresetByIndex;
    // This is the list that ptzControl edits, so presets set or cleared there show up here. The
    // digital presets below stay as scripted.
    for (const auto &p : a.physicalPresets) {
      rec::PhysicalPresetItem item;
      item.presetNo = p.first;
      item.presetName = p.second;
      r->physicalPresets.physicalPreset.push_back(item);
    }
    for (const auto &p : a.digitalPresets) {
      rec::DigitalPresetItem item;
      item.presetNo = p.first;
      item.presetName = p.second;
      // The script holds only a number and a name for a digital preset, so the position and zoom
      // are always answered as 0.
      item.xDisplacement = item.yDisplacement = item.zoomFactor = 0;
      r->digitalPresets.digitallPreset.push_back(item);
    }
    return SOAP_OK;
  }

  int ptzControl(struct soap *soap, unsigned int sessionId, ULONG64 serverId, struct rec::DeviceIDItem ptzMotorId,
                 rec::PTZCommand *ptzCommand, struct rec::rp__ptzControlResponse *) override {
    Request q = withDevice("ptzControl", sessionId, serverId, ptzMotorId);
    // Has to run before admit, which takes the request away by move. The command itself stays
    // valid afterwards, as it belongs to the call's context.
    describeCommand(soap, ptzCommand, q.args);
    if (const int rc = admit(soap, std::move(q))) return rc;
    // Reached only by commands that were admitted, so a scripted failure or a wrong session leaves
    // the presets as they were. The lock starts after admit for the same reason as in
    // setPtzPatrol.
    std::lock_guard<std::mutex> l(owner_->lock_);
    applyPresetCommand(ptzCommand, owner_->recordingAnswers_.physicalPresets);
    return SOAP_OK;
  }

  int getStorageModuleStatus(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                             struct rec::rp__getStorageModuleStatusResponse *r) override {
    if (const int rc = admit(soap, start("getStorageModuleStatus", sessionId, serverId))) return rc;
    // These values are scripted apart from the storageModuleStatus in getPresentServerBasicStatus;
    // setting one does not alter the other.
    const RecordingAnswers a = owner_->recordingAnswers();
    r->status = a.storageStatus;
    r->progress = a.storageProgress;
    r->description = a.storageDescription;
    r->totalStep = a.storageTotalStep;
    r->presentStep = a.storagePresentStep;
    return SOAP_OK;
  }

  // A check that this address reaches the server: the credentials, the
  // failure set for it and the site's session decide; the answer is empty.
  int AddressConfirm(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                     struct rec::rp__AddressConfirmResponse *) override {
    return admit(soap, start("AddressConfirm", sessionId, serverId));
  }

 private:
  // The operation text is more than a label: admit hands it to the server to look up the failure
  // set for that call, so it has to match the name tests use.
  static Request start(const char *operation, unsigned int sessionId, ULONG64 serverId) {
    Request q;
    q.operation = operation;
    q.sessionId = sessionId;
    q.serverId = serverId;
    return q;
  }
  static Request withDevice(const char *operation, unsigned int sessionId, ULONG64 serverId,
                            const rec::DeviceIDItem &id) {
    Request q = start(operation, sessionId, serverId);
    q.devices.push_back(ref(id));
    return q;
  }
  // Shared by the get and the set of the speed parameter, so both record the camera and profile
  // under the same keys.
  static Request speed(const char *operation, unsigned int sessionId, ULONG64 serverId, const rec::DeviceIDItem &ptzId,
                       ULONG64 cameraId, unsigned int streamProfileId) {
    Request q = withDevice(operation, sessionId, serverId, ptzId);
    q.args["cameraId"] = std::to_string(cameraId);
    q.args["streamProfileId"] = std::to_string(streamProfileId);
    return q;
  }
  // Records the request, then meets the server's checks: credentials, the
  // failure set for the operation, the site's session.
  int admit(struct soap *soap, Request request) {
    // Both values are copied out first, because the request is moved into the log before they are
    // needed.
    const unsigned int sessionId = request.sessionId;
    const std::string operation = request.operation;
    {
      // The braces release the lock as soon as the request is stored, so it is not held during the
      // checks or while a fault is written.
      std::lock_guard<std::mutex> l(owner_->lock_);
      owner_->recordingRequests_.push_back(std::move(request));
    }
    // Runs before the session test, so a failure set for the operation is what the caller sees
    // even when its session id is wrong too.
    if (const int rc = owner_->admit(soap, operation.c_str())) return rc;
    if (sessionId != owner_->site_.session) return fakeManagementFault(soap, 1004, "session id wrong");
    return SOAP_OK;
  }

  // Not owned; the server must outlive every handler made for it.
  FakeManagementServer *owner_;
};

// Lives here because RecordingHandler is complete only in this file. The shared_ptr remembers how
// to destroy the object, so other code can hold and release it knowing just the forward
// declaration.
std::shared_ptr<FakeManagementServer::RecordingHandler> FakeManagementServer::makeRecordingHandler(
    FakeManagementServer *owner) {
  return std::make_shared<RecordingHandler>(owner);
}

// The context's user pointer is how gSOAP carries application data to the service functions, so it
// is set before dispatch, replacing any earlier value. It does not keep the handler alive; the
// caller has to hold it until this returns. The result is gSOAP's status for the one request
// served.
int FakeManagementServer::serveRecordingRequest(struct soap *soap, RecordingHandler *handler) {
  soap->user = handler;
  return rec::soap_serve_request(soap);
}
