/*
 * Turns the requests of a first-generation recording server into blocking calls on one shared
 * protocol object. CallServer takes the lock, configures the object, runs the caller's lambda and
 * frees the answer, so each lambda must copy what it needs into locals before it returns. The Do
 * methods then translate the error code and, where they report at all, emit their signal after the
 * lock is released. Requests without a server call skip this path and give fixed results.
 */
#include "engine/agents/CRecordingServerAgentOneX.h"

#include <QDateTime>

#include "engine/agents/FirstGenBasicStatus.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "engine/devices/support/Time64.h"
#include "engine/soap/firstgen/IBorea1XRPCProtocol.h"
#include "sysutils/EngineLog.h"

namespace {

// The first-generation protocol numbers every device with 32 bits.
unsigned int IdLowWord(qulonglong id) { return static_cast<unsigned int>(id & 0xffffffffULL); }

void LogRecordingFailure(int error) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", Borea1XResultText(error).c_str());
}

// The server takes the period in its own zone: the month's bounds at
// midnight there, moved back by the zone's offset. The calendar fields are
// kept as UTC so that the client's own zone never enters.
QDateTime ServerMidnight(const QDate &day, int offsetMinutes) {
  // With an offset of 540 minutes, 1 May 00:00 becomes 30 April 15:00 UTC. With -300 it becomes 1
  // May 05:00 UTC.
  return QDateTime(day, QTime(0, 0), Qt::UTC).addSecs(-60LL * offsetMinutes);
}

// Prints the UTC fields without zero padding, so 1 May 2024 at offset 540 reads "2024 / 4 / 30 15
// : 0 : 0", the day before the month asked for.
void LogBoundary(QByteArray &line, const QDateTime &at) {
  const QDate d = at.date();
  const QTime t = at.time();
  line += QByteArray::number(d.year()) + " / " + QByteArray::number(d.month()) + " / " + QByteArray::number(d.day()) +
          " " + QByteArray::number(t.hour()) + " : " + QByteArray::number(t.minute()) + " : " +
          QByteArray::number(t.second());
}

}  // namespace

CRecordingServerAgentOneX::CRecordingServerAgentOneX() : protocol(createBorea1XRPCProtocol()) {}

CRecordingServerAgentOneX::~CRecordingServerAgentOneX() {
  // The worker may be inside the protocol object until it has ended.
  StopThread();
  // Stopping the worker does not stop a QueryBackupDataSize on its caller's thread. The lock makes
  // the release wait until such a call has left the protocol object.
  std::lock_guard<std::mutex> guard(protocolLock);
  releaseBorea1XRPCProtocol(protocol);
  protocol = nullptr;
}

Borea1X::IBorea1XRPCProtocol *CRecordingServerAgentOneX::PrepareProtocol() {
  // Read again for every call, so changed time-outs apply from the next call on.
  const Devices::RpcSettings &settings = Devices::rpcSettings();
  protocol->setConnectTimeout(settings.connectTimeout);
  protocol->setRecvTimeout(settings.receiveTimeout);
  protocol->setSendTimeout(settings.sendTimeout);
  // The protocol object adds each operation's own path.
  const AgentAddressPtr address = GetAgentAddress();
  protocol->setServerUrl(GetHttpUrl().toUtf8().constData());
  protocol->setUserName(address->user.constData());
  protocol->setPassword(address->password.constData());
  return protocol;
}

// The operation reports only through the int it is given: one that leaves it untouched counts as a
// success. It runs with protocolLock held, and that mutex is not recursive, so it must not call
// CallServer again.
int CRecordingServerAgentOneX::CallServer(const std::function<void(Borea1X::IBorea1XRPCProtocol &, int *)> &operation) {
  int error = Borea1X::kBoreaOk;
  {
    std::lock_guard<std::mutex> guard(protocolLock);
    // The operation does not run and nothing is logged here. The caller's locals keep their
    // initial values.
    if (!protocol) return Borea1X::kBoreaMissingInput;
    Borea1X::IBorea1XRPCProtocol *p = PrepareProtocol();
    operation(*p, &error);
    // The answer was copied out; its object need not wait for the next call.
    p->releaseLastResult();
  }
  // Logged once the lock is free, so console output does not hold up another thread's call.
  if (error != Borea1X::kBoreaOk) LogRecordingFailure(error);
  return error;
}

void CRecordingServerAgentOneX::GetPresentServerBasicStatus() {
  stArchiveBasicStatus status;
  const int error = CallServer([&](Borea1X::IBorea1XRPCProtocol &p, int *code) {
    const Borea1X::BOREA_ServerBasicStatus *answer = p.getPresentArchiverBasicStatus(code);
    // The signal goes out whatever happens here: after a failure, or an OK without an answer, it
    // carries the default status.
    if (*code == Borea1X::kBoreaOk && answer) status = AgentBasicStatusFromBoreaReply(*answer, *this);
  });
  emit ArchiveBasicStatusArrival(Borea1XResultToCode(error), status);
}

// Blocks the calling thread, first for any call the worker has in progress and then for its own. A
// return of 0 can mean an empty period or a failure; only the optional result tells them apart.
qulonglong CRecordingServerAgentOneX::QueryBackupDataSize(qulonglong, qulonglong cameraId, qint64 start, qint64 end,
                                                          int *result) {
  std::uint64_t size = 0;
  const int error = CallServer([&](Borea1X::IBorea1XRPCProtocol &p, int *code) {
    // Only the low word is sent: camera 0x0000000200000007 is asked for as 7.
    size = p.queryBackupDataSize(IdLowWord(cameraId), start, end, code);
  });
  if (result) *result = Borea1XResultToCode(error);
  return error == Borea1X::kBoreaOk ? size : 0;
}

void CRecordingServerAgentOneX::DoGetRecordingDates(qulonglong, qulonglong sourceId,
                                                    const SRecordingDatesRequest &request, int offsetMinutes) {
  const QDate startDate = QDate::fromJulianDay(request.firstDay);
  const QDateTime from = ServerMidnight(startDate, offsetMinutes);
  // The end comes from the start date, not from request.nextMonthFirstDay. 1 December 2024 gives 1
  // January 2025, and both bounds move by the same offset, so the period keeps the month's length.
  const QDateTime to = ServerMidnight(startDate.addMonths(1), offsetMinutes);
  const unsigned int sensorId = IdLowWord(sourceId);

  QByteArray line = "IBorea1XRPCProtocol::getRecordingDates begin / sensorID : " + QByteArray::number(sensorId) + " / ";
  LogBoundary(line, from);
  line += " ~ ";
  LogBoundary(line, to);
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", line.constData());

  QString dates;
  const int error = CallServer([&](Borea1X::IBorea1XRPCProtocol &p, int *code) {
    const int sensors[] = {static_cast<int>(sensorId)};
    // The leading 1 is the length of sensors and must change with it.
    const Borea1X::BOREA_String *answer =
        p.getRecordingDates(1, sensors, QDateTimeToTime64(from), QDateTimeToTime64(to), 0, offsetMinutes, code);
    if (*code == Borea1X::kBoreaOk && answer) dates = QString::fromStdString(answer->text);
  });
  if (error != Borea1X::kBoreaOk) {
    emit RecordingDatesFailed(GetTargetServerId(), sourceId, startDate, Borea1XResultToCode(error));
    return;
  }
  SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                           "IBorea1XRPCProtocol::getRecordingDates end / sensorID : %u / RecordingDates : %s", sensorId,
                           dates.toUtf8().constData());
  // A month without dates gets no answer of its own: the caller still
  // learns that none will come, and the next request asks again.
  if (dates.isEmpty()) {
    // The OK code is what distinguishes an empty month from a failed call, which uses the same
    // signal.
    emit RecordingDatesFailed(GetTargetServerId(), sourceId, startDate, kRpcResultOk);
    return;
  }
  // Stored before the signal, so the cache already holds the month when a receiver reacts to it.
  StoreRecordingDates(sourceId, request.firstDay, dates);
  emit RecordingDatesArrival(GetTargetServerId(), sourceId, startDate, dates);
}

// No signal reports the outcome; a failure shows only in the line that CallServer logs.
void CRecordingServerAgentOneX::DoStartRecording(qulonglong cameraId, bool start) {
  CallServer([&](Borea1X::IBorea1XRPCProtocol &p, int *code) {
    if (start)
      p.startRecording(IdLowWord(cameraId), code);
    else
      p.stopRecording(IdLowWord(cameraId), code);
  });
}

void CRecordingServerAgentOneX::DoControlDigitalOutput(qulonglong outputId, bool on) {
  const int error = CallServer(
      [&](Borea1X::IBorea1XRPCProtocol &p, int *code) { p.digitalOutputControl(IdLowWord(outputId), on, code); });
  // On failure, the on value is still the requested state, not the one the output is in.
  emit ControlDigitalOutputFinished(GetTargetServerId(), outputId, on, error == Borea1X::kBoreaOk,
                                    Borea1XResultToCode(error));
}

void CRecordingServerAgentOneX::DoGetPTZSpeedParameter(qulonglong motorId, qulonglong cameraId,
                                                       uint32_t streamProfileId) {
  emit GetPTZSpeedParameterFinished(kRpcResultOk, GetTargetServerId(), motorId, cameraId, streamProfileId, QString());
}

void CRecordingServerAgentOneX::DoSetPTZSpeedParameter(qulonglong motorId, qulonglong cameraId,
                                                       uint32_t streamProfileId, const QString &) {
  emit SetPTZSpeedParameterFinished(kRpcResultOk, GetTargetServerId(), motorId, cameraId, streamProfileId);
}

void CRecordingServerAgentOneX::DoSetPTZControlLock(qulonglong motorId, bool) {
  emit SetPTZControlLockFinished(GetTargetServerId(), motorId, false, QString(), false);
}

// The base declares this pure virtual, so a body is needed; nothing is sent or emitted.
void CRecordingServerAgentOneX::DoGetFisheyeCalibration(qulonglong) {}

bool CRecordingServerAgentOneX::DoGetDeviceStatus(const std::vector<qulonglong> &,
                                                  std::vector<SDeviceStatusInfo> &list) {
  // Removes entries the caller may have left in the list, so success here means an empty list.
  list.clear();
  return true;
}

bool CRecordingServerAgentOneX::DoGetStorageModuleStatus() {
  SetStorageModuleStatus(0);
  return true;
}
