#include "engine/core/CIPConfirmThread.h"

#include <memory>
#include <string>

#include "OrvoBoreaManagementServiceH.h"
#include "OrvoBoreaRecordingServiceH.h"
#include "engine/core/CoreRecords.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "engine/soap/firstgen/IBorea1XRPCProtocol.h"
#include "sysutils/Clock.h"
#include "sysutils/EngineLog.h"

namespace mgmt = OrvoBoreaManagementService;
namespace rec = OrvoBoreaRecordingService;

namespace {

// A server that does not know the operation still proved it is there.
constexpr int kNoMethodResult = 13;
// Result codes that prove the address reaches a server of the site.
constexpr int kAnsweredBusy = 1002;
constexpr int kSessionIdWrong = 1004;

std::string hostText(const QByteArray &host) { return std::string(host.constData(), host.size()); }

}  // namespace

CIPConfirmThread::CIPConfirmThread() = default;

CIPConfirmThread::~CIPConfirmThread() {
  Stop();
  while (!wait(500)) {
  }
  // QThread's own wait orders nothing that the thread sanitizer can see;
  // the flag below, under a standard mutex, makes the end of run() visibly
  // come before the members are freed.
  if (isFinished()) {
    std::unique_lock<std::mutex> lock(napMutex);
    napWake.wait(lock, [this] { return runEnded; });
  }
}

int CIPConfirmThread::SetConfirmInfo(int delay, CIPConfirmThread *pPartnerThread, const QByteArray &user,
                                     const QByteArray &password, quint64 serverId, uint32_t session,
                                     const AddressList &list, void *context, IPConfirmCallback cb,
                                     quint64 siteTypeAndListKind) {
  if (delay < 0 || user.isEmpty() || !cb || !pPartnerThread || pPartnerThread == this) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                             "SetConfirmInfo Failed id : %llu iDelayTime : %d sessionId : %u sUserName : %s"
                             " callback != NULL : %d pPartnerThread != NULL : %d pPartnerThread != this : %d\n",
                             static_cast<unsigned long long>(serverId), delay, session, user.constData(), cb != nullptr,
                             pPartnerThread != nullptr, pPartnerThread != this);
    return bInfoSet ? 1 : 0;
  }
  iDelayTime = delay;
  sUserName = user;
  sPassword = password;
  id = serverId;
  sessionId = session;
  addresses = list;
  pContext = context;
  callback = cb;
  eSiteType = static_cast<int>(static_cast<uint32_t>(siteTypeAndListKind >> 32));
  iListKind = static_cast<int>(static_cast<uint32_t>(siteTypeAndListKind & 0xffffffffu));
  bInfoSet = true;
  return 1;
}

void CIPConfirmThread::Stop() {
  bStop.store(true);
  // Taking the nap's mutex orders this wake after a nap that has just
  // checked the flag, so the wake is not lost.
  { std::lock_guard<std::mutex> lock(napMutex); }
  napWake.notify_all();
}

void CIPConfirmThread::Nap() {
  std::unique_lock<std::mutex> lock(napMutex);
  SysUtils::Clock::waitFor(lock, napWake, int64_t{iDelayTime} * 1000, [this] { return bStop.load(); });
}

void CIPConfirmThread::run() {
  Walk();
  // Notified under the lock: the destructor may free the condition as soon
  // as it can take the lock again.
  std::lock_guard<std::mutex> lock(napMutex);
  runEnded = true;
  napWake.notify_all();
}

void CIPConfirmThread::Walk() {
  if (!bInfoSet) return;
  SIPConfirmReport report;
  report.id = id;
  report.pThread = this;
  report.pContext = pContext;
  report.eSiteType = eSiteType;
  if (addresses.isEmpty()) {
    bStop.store(true);
    callback(&report);
    return;
  }
  if (bStop.load()) {
    callback(&report);
    return;
  }
  for (;;) {
    for (const QPair<QByteArray, int> &entry : addresses) {
      Nap();
      // A stopped thread's checks could no longer change anything; its
      // final report keeps naming the address it checked last.
      if (bStop.load()) break;
      report.ip = QString::fromUtf8(entry.first);
      report.port = entry.second;
      if (entry.first.isEmpty() || entry.second == 0) continue;
      SCheck check = eSiteType == 1 ? ConfirmTwoX(entry.first, entry.second) : ConfirmOneX(entry.first, entry.second);
      if (check.iResult == kNoMethodResult) check.iResult = kRpcResultOk;
      report.iResult = check.iResult;
      report.eSiteType = check.eSiteType;
      const std::string host = hostText(entry.first);
      if (check.callResult == 0 || check.iResult == kRpcResultOk || check.iResult == kAnsweredBusy) {
        bStop.store(true);
        report.bConfirmed = true;
        SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Address confirmed IP : %s Port : %d\n", host.c_str(),
                                 entry.second);
        break;
      }
      if (check.iResult == kSessionIdWrong)
        SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                                 "ORVO_ERROR_SESSION_ID_WRONG IP : %s Port : %d Session : %u\n", host.c_str(),
                                 entry.second, sessionId);
      else
        SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s IP : %s Port : %d\n", check.text.c_str(), host.c_str(),
                                 entry.second);
      if (!bStop.load()) {
        report.bConfirmed = false;
        callback(&report);
      }
      // The second list only backs the first up: once stopped it gives up
      // its pass at once.
      if (iListKind == kSecondList && bStop.load()) break;
    }
    if (bStop.load()) {
      callback(&report);
      return;
    }
  }
}

SIPInfo ConfirmedAddressOf(const SIPConfirmReport &report) {
  SIPInfo info;
  info.host = report.ip.toUtf8();
  info.port = report.port;
  info.serverId = report.id;
  // The reporting thread lives through its own callback.
  info.iListKind = report.pThread ? report.pThread->GetListKind() : 0;
  info.eSiteType = report.eSiteType;
  return info;
}

CIPConfirmThread::SCheck CIPConfirmThread::ConfirmTwoX(const QByteArray &host, int port) const {
  SCheck check;
  check.eSiteType = eSiteType;
  Devices::RpcContext context(sUserName, sPassword);
  const std::string endpoint =
      SoapContextWrapper::RpcEndpoint(MakeHttpUrl(QString::fromUtf8(host), port).toUtf8().toStdString());
  if (id != 0 || sessionId != 0) {
    rec::rp__AddressConfirmResponse response;
    check.callResult = context.Call(endpoint, rec::soap_call_rp__AddressConfirm, sessionId, id, &response);
  } else {
    mgmt::rp__managementServiceAddressConfirmResponse response;
    check.callResult = context.Call(endpoint, mgmt::soap_call_rp__managementServiceAddressConfirm, response);
    // A server of the first generation closes the connection on this call
    // without a word: it is there, of the other generation.
    if (check.callResult == SOAP_EOF) {
      check.callResult = 0;
      check.eSiteType = 0;
    }
  }
  check.iResult = GetRpcResultCode(&context, check.callResult);
  check.text = GetRpcResultText(&context, check.callResult);
  return check;
}

CIPConfirmThread::SCheck CIPConfirmThread::ConfirmOneX(const QByteArray &host, int port) const {
  SCheck check;
  check.eSiteType = eSiteType;
  std::unique_ptr<Borea1X::IBorea1XRPCProtocol, void (*)(Borea1X::IBorea1XRPCProtocol *)> protocol(
      createBorea1XRPCProtocol(), releaseBorea1XRPCProtocol);
  int code = Borea1X::kBoreaMissingInput;
  if (protocol) {
    const Devices::RpcSettings &settings = Devices::rpcSettings();
    protocol->setConnectTimeout(settings.connectTimeout);
    protocol->setSendTimeout(settings.sendTimeout);
    protocol->setRecvTimeout(settings.receiveTimeout);
    protocol->setUserName(sUserName.constData());
    protocol->setPassword(sPassword.constData());
    const QByteArray url = MakeHttpUrl(QString::fromUtf8(host), port).toUtf8();
    protocol->setServerUrl(url.constData());
    protocol->AddressConfirm(&code);
  } else {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "createBorea1XRPCProtocol gave no protocol object\n");
  }
  // Without a protocol object nothing was checked: that is a failure.
  check.callResult = code;
  check.iResult = Borea1XResultToCode(code);
  check.text = Borea1XResultText(code);
  return check;
}
