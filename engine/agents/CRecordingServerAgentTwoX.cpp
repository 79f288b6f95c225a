/*
 * Turns the agent's requests into generated SOAP calls to the recording server, and the replies
 * into signals, stored state or return values. Each method builds a context from the user and
 * password, calls one stub at Endpoint() with the session id and a server id, and where a caller
 * or listener needs the outcome converts it with GetRpcResultCode. The context has to stay alive
 * until the method is done, because the failure text is read from it. Most results are emitted on
 * failure too; the calibration fetch then stays silent, and starting or stopping a recording only
 * logs.
 */
#include "engine/agents/CRecordingServerAgentTwoX.h"

#include <QByteArray>
#include <string>

#include "OrvoBoreaRecordingServiceH.h"
#include "OrvoBoreaRecordingServiceStub.h"
#include "engine/agents/RecordingReplies.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/support/FisheyeCalibration.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "sysutils/EngineLog.h"

namespace rec = OrvoBoreaRecordingService;

namespace {

// Log lines of the speed write.
const char kSetSpeedBegin[] = "Send set speed request to server.";
const char kSetSpeedEnd[] = "Send set speed request to server. Finished.";
// What a lock request reports, by the lock state it leaves behind.
const char kPtzLocked[] = "PTZ was lock";
const char kPtzUnlocked[] = "PTZ was unlock";

using Context = Devices::RpcContext;

void LogRpcFailure(const Context &context, int rc) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", GetRpcResultText(&context, rc).c_str());
}

rec::DeviceIDItem DeviceId(qulonglong server, qulonglong device) {
  rec::DeviceIDItem id;
  id.server = server;
  id.device = device;
  return id;
}

// The pairs of operations that name one device and whose answers are not
// read (start/stop recording, lock/unlock): `first` when `which`, else `second`.
template <typename FirstAnswer, typename SecondAnswer, typename FirstStub, typename SecondStub>
int CallOneOf(Context &context, const std::string &endpoint, bool which, FirstStub first, SecondStub second,
              unsigned int sessionId, ULONG64 serverId, const rec::DeviceIDItem &device) {
  // The two stubs fill different answer types, so each branch declares its own and drops it;
  // callers name those types explicitly because they cannot be deduced from the arguments.
  if (which) {
    FirstAnswer r;
    return context.Call(endpoint, first, sessionId, serverId, device, &r);
  }
  SecondAnswer r;
  return context.Call(endpoint, second, sessionId, serverId, device, &r);
}

}  // namespace

CRecordingServerAgentTwoX::CRecordingServerAgentTwoX() = default;

// The worker is stopped while this class is still intact. After this body the object is only its
// base class, and a virtual call made by a running worker would no longer reach the overrides
// here.
CRecordingServerAgentTwoX::~CRecordingServerAgentTwoX() { StopThread(); }

// Built anew for each call, so a change in what GetHttpUrl returns applies from the next request
// on.
std::string CRecordingServerAgentTwoX::Endpoint() {
  return SoapContextWrapper::RpcEndpoint(GetHttpUrl().toUtf8().toStdString());
}

void CRecordingServerAgentTwoX::GetPresentServerBasicStatus() {
  Context context(GetUser(), GetPassword());
  rec::rp__getPresentServerBasicStatusResponse r;
  const int rc =
      context.Call(Endpoint(), rec::soap_call_rp__getPresentServerBasicStatus, GetSessionId(), GetServerId(), &r);
  // Stays at its defaults when the call fails and is emitted all the same, so listeners must look
  // at the code before the status.
  stArchiveBasicStatus status;
  if (rc == SOAP_OK)
    status = RecordingReplies::AgentBasicStatus(r, *this);
  else
    LogRpcFailure(context, rc);
  emit ArchiveBasicStatusArrival(GetRpcResultCode(&context, rc), status);
}

// Runs on the caller's thread; the context is its own, so nothing is shared
// with the worker.
qulonglong CRecordingServerAgentTwoX::QueryBackupDataSize(qulonglong cameraServerId, qulonglong cameraId, qint64 start,
                                                          qint64 end, int *result) {
  Context context(GetUser(), GetPassword());
  rec::DeviceIDItem_NotAttribute camera;
  camera.server = cameraServerId;
  camera.device = cameraId;
  ULONG64 size = 0;
  const int rc = context.Call(Endpoint(), rec::soap_call_rp__queryBackupDataSize, GetSessionId(), GetServerId(), camera,
                              static_cast<LONG64>(start), static_cast<LONG64>(end), size);
  if (rc != SOAP_OK) {
    LogRpcFailure(context, rc);
    // A failed call returns 0, whatever it left in size. A real 0 looks the same, so only the code
    // in result tells them apart.
    size = 0;
  }
  if (result) *result = GetRpcResultCode(&context, rc);
  return size;
}

// Ends in exactly one signal on every path: RecordingDatesFailed for a failed call or an empty
// answer, RecordingDatesArrival otherwise. Only the last path touches the stored dates.
void CRecordingServerAgentTwoX::DoGetRecordingDates(qulonglong serverId, qulonglong sourceId,
                                                    const SRecordingDatesRequest &request, int offsetMinutes) {
  // firstDay is a Julian day number: 2451545, for example, gives 1 January 2000.
  const QDate startDate = QDate::fromJulianDay(request.firstDay);
  const std::pair<int64_t, int64_t> period = RecordingReplies::RecordingDatesPeriod(startDate, offsetMinutes);
  Context context(GetUser(), GetPassword());
  std::vector<rec::DeviceIDItem> cameras{DeviceId(serverId, sourceId)};
  rec::rp__getRecordingDatesResponse r;
  const int rc =
      context.Call(Endpoint(), rec::soap_call_rp__getRecordingDates, GetSessionId(), GetServerId(), cameras,
                   static_cast<LONG64>(period.first), static_cast<LONG64>(period.second), 0, offsetMinutes, r);
  if (rc != SOAP_OK) {
    LogRpcFailure(context, rc);
    // A caller waits for its month: tell it the fetch failed.
    emit RecordingDatesFailed(GetTargetServerId(), sourceId, startDate, GetRpcResultCode(&context, rc));
    return;
  }
  if (r.recordingDates.empty()) {
    // An empty answer is reported as failed but with kRpcResultOk, which lets a listener tell an
    // answer without dates from a call that went wrong. Nothing is stored in that case.
    emit RecordingDatesFailed(GetTargetServerId(), sourceId, startDate, kRpcResultOk);
    return;
  }
  const QString dates = QString::fromStdString(r.recordingDates);
  // Stored before the signal, so a listener that turns to the stored dates at once finds the new
  // ones.
  StoreRecordingDates(sourceId, request.firstDay, dates);
  emit RecordingDatesArrival(GetTargetServerId(), sourceId, startDate, dates);
}

// Sends rp__startRecording when start is true, else rp__stopRecording. No signal follows, so a
// failure shows up only in the log.
void CRecordingServerAgentTwoX::DoStartRecording(qulonglong cameraId, bool start) {
  Context context(GetUser(), GetPassword());
  const int rc = CallOneOf<rec::rp__startRecordingResponse, rec::rp__stopRecordingResponse>(
      context, Endpoint(), start, rec::soap_call_rp__startRecording, rec::soap_call_rp__stopRecording, GetSessionId(),
      GetServerId(), DeviceId(GetTargetServerId(), cameraId));
  if (rc != SOAP_OK) LogRpcFailure(context, rc);
}

void CRecordingServerAgentTwoX::DoControlDigitalOutput(qulonglong outputId, bool on) {
  Context context(GetUser(), GetPassword());
  rec::rp__outputRelayControlResponse r;
  const int rc = context.Call(Endpoint(), rec::soap_call_rp__outputRelayControl, GetSessionId(), GetServerId(),
                              DeviceId(GetTargetServerId(), outputId), on, &r);
  if (rc != SOAP_OK) LogRpcFailure(context, rc);
  // The on value is the state that was asked for, not one read back from the server; the flag
  // after it says whether the request succeeded.
  emit ControlDigitalOutputFinished(GetTargetServerId(), outputId, on, rc == SOAP_OK, GetRpcResultCode(&context, rc));
}

void CRecordingServerAgentTwoX::DoGetPTZSpeedParameter(qulonglong motorId, qulonglong cameraId,
                                                       uint32_t streamProfileId) {
  Context context(GetUser(), GetPassword());
  rec::rp__getPTZSpeedParameterResponse r;
  const int rc =
      context.Call(Endpoint(), rec::soap_call_rp__getPTZSpeedParameter, GetSessionId(), GetServerId(),
                   DeviceId(GetTargetServerId(), motorId), static_cast<ULONG64>(cameraId), streamProfileId, &r);
  QString parameter;
  if (rc == SOAP_OK) {
    // gSOAP keeps a reply's char strings in memory managed by its context, so the text is copied
    // into a QString while the context lives. A reply without a string leaves the parameter empty,
    // as a failed call does; only the code separates the two.
    if (r.resultXMLString) parameter = QString::fromUtf8(r.resultXMLString);
  } else {
    LogRpcFailure(context, rc);
  }
  emit GetPTZSpeedParameterFinished(GetRpcResultCode(&context, rc), GetTargetServerId(), motorId, cameraId,
                                    streamProfileId, parameter);
}

void CRecordingServerAgentTwoX::DoSetPTZSpeedParameter(qulonglong motorId, qulonglong cameraId,
                                                       uint32_t streamProfileId, const QString &parameter) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", kSetSpeedBegin);
  Context context(GetUser(), GetPassword());
  // The stub is given a writable char pointer, so the UTF-8 text sits in a named array that
  // outlives the call.
  QByteArray text = parameter.toUtf8();
  rec::rp__setPTZSpeedParameterResponse r;
  const int rc = context.Call(Endpoint(), rec::soap_call_rp__setPTZSpeedParameter, GetSessionId(), GetServerId(),
                              DeviceId(GetTargetServerId(), motorId), static_cast<ULONG64>(cameraId), streamProfileId,
                              text.data(), &r);
  if (rc == SOAP_OK)
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", kSetSpeedEnd);
  else
    LogRpcFailure(context, rc);
  emit SetPTZSpeedParameterFinished(GetRpcResultCode(&context, rc), GetTargetServerId(), motorId, cameraId,
                                    streamProfileId);
}

void CRecordingServerAgentTwoX::DoSetPTZControlLock(qulonglong motorId, bool lock) {
  Context context(GetUser(), GetPassword());
  const int rc = CallOneOf<rec::rp__lockPtzMotorResponse, rec::rp__unlockPtzMotorResponse>(
      context, Endpoint(), lock, rec::soap_call_rp__lockPtzMotor, rec::soap_call_rp__unlockPtzMotor, GetSessionId(),
      GetServerId(), DeviceId(GetTargetServerId(), motorId));
  const bool succeeded = rc == SOAP_OK;
  if (!succeeded) LogRpcFailure(context, rc);
  // A failed unlock leaves the motor locked, a failed lock leaves it free.
  const bool locked = lock == succeeded;
  // After a failed unlock, lock and succeeded are both false: locked is then true while the last
  // argument is false. That argument is true only when this very request took the lock, so it
  // cannot be read as the lock state.
  emit SetPTZControlLockFinished(GetTargetServerId(), motorId, locked,
                                 QString::fromLatin1(locked ? kPtzLocked : kPtzUnlocked), lock && succeeded);
}

// Silent on every failure: the camera simply keeps the calibration it has.
void CRecordingServerAgentTwoX::DoGetFisheyeCalibration(qulonglong cameraId) {
  Context context(GetUser(), GetPassword());
  std::string request = MakeFisheyeCalibrationRequestXml(cameraId);
  rec::rp__getFisheyeCalibrateParameterListResponse r;
  // This request names the server that serves the camera now.
  const int rc = context.Call(Endpoint(), rec::soap_call_rp__getFisheyeCalibrateParameterList, GetSessionId(),
                              static_cast<ULONG64>(GetTargetServerId()), &request[0], &r);
  if (rc != SOAP_OK || !r.resultXMLString) return;
  CalibrateParameterList list;
  std::string error;
  // Parsed into a local list, so a document that fails to parse never reaches listeners, not even
  // in part.
  if (!ParseFisheyeCalibrationXml(r.resultXMLString, list, error)) return;
  emit RoFisheyeCalibrationUpdated(GetTargetServerId(), cameraId, list);
}

// Hands its result to the caller instead of emitting it. On false the caller's list is left as it
// was; on true it is replaced as a whole.
bool CRecordingServerAgentTwoX::DoGetDeviceStatus(const std::vector<qulonglong> &deviceIds,
                                                  std::vector<SDeviceStatusInfo> &list) {
  Context context(GetUser(), GetPassword());
  rec::BITS64_IDList ids;
  ids.id.assign(deviceIds.begin(), deviceIds.end());
  rec::rp__getDeviceStatusResponse r;
  const int rc = context.Call(Endpoint(), rec::soap_call_rp__getDeviceStatus, GetSessionId(), GetServerId(),
                              static_cast<ULONG64>(GetServerId()), ids, &r);
  if (rc != SOAP_OK) {
    LogRpcFailure(context, rc);
    return false;
  }
  list = RecordingReplies::DeviceStatusFromReply(r);
  return true;
}

// False means this call did not touch the stored status, so an earlier one remains in place after
// a failure.
bool CRecordingServerAgentTwoX::DoGetStorageModuleStatus() {
  Context context(GetUser(), GetPassword());
  rec::rp__getStorageModuleStatusResponse r;
  const int rc = context.Call(Endpoint(), rec::soap_call_rp__getStorageModuleStatus, GetSessionId(), GetServerId(), &r);
  if (rc != SOAP_OK) {
    LogRpcFailure(context, rc);
    return false;
  }
  SetStorageModuleStatus(r.status);
  return true;
}
