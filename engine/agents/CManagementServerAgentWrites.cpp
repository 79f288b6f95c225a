// The user's changes to a site's views, view profiles, E-Maps and
// panoramas, and the matrix-priority and migration requests: each is queued
// on the agent's worker and answered with a signal. Every queued save
// carries a copy of its own, so a later change of the same tree never pulls
// the data from under a save still waiting, and the server gets the trees
// in the order they were set.
#include <QMetaType>

#include "OrvoBoreaManagementServiceH.h"
#include "OrvoBoreaManagementServiceStub.h"
#include "engine/agents/CManagementServerAgent.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/servers/ServerEntries.h"
#include "engine/devices/support/ViewTree.h"
#include "src/DataWrapper/EMapWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "sysutils/EngineLog.h"
#include "engine/agents/ManagementConversions.h"

namespace mgmt = OrvoBoreaManagementService;

// Lets a QVariant carry the panorama list through the request queue. The macro has to stand
// outside any namespace and ahead of the first fromValue or value call on this type.
Q_DECLARE_METATYPE(QList<CPanoramaWrapper *>)

namespace {

// The management agent's request codes.
enum EManagementRequest : int {
  // The code is all that tells what a request's untyped payload is. A new code that owns memory
  // needs a case in both ProcessRequest and DropRequest, or its payload goes to the base class,
  // which does not know the type.
  kRequestSavePrivateViews = 6,
  kRequestSaveSharedViews = 7,
  kRequestSavePrivateProfiles = 8,
  kRequestSaveSharedProfiles = 9,
  kRequestSaveEMaps = 10,
  kRequestSavePanoramas = 11,
  kRequestCompareMatrixPriority = 12,
  kRequestMigrateServer = 13,
};

// A matrix-priority answer that refuses the first session.
constexpr int kPriorityRefused = -1;

using EMapCopies = QList<CEMapWrapper *>;
using PanoramaCopies = QList<CPanoramaWrapper *>;

// Registered with the first list queued, so that queued connections could
// carry the lists should anyone connect that way.
void RegisterEMapCopies() {
  // The static runs the registration once, on the first call, even when two threads queue their
  // first lists at the same moment.
  static const int id = qRegisterMetaType<EMapCopies>("QList<CEMapWrapper*>");
  (void)id;
}

void RegisterPanoramaCopies() {
  static const int id = qRegisterMetaType<PanoramaCopies>("QList<CPanoramaWrapper*>");
  (void)id;
}

void LogRpcFailure(const SoapContextWrapper &context, int rc) {
  // The text goes through "%s" so that a percent sign in a server's message is not read as a
  // format. Callers log before they reset the context, because the text is drawn from it.
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", GetRpcResultText(&context, rc).c_str());
}

}  // namespace

// ---- Queuing operations (any thread) ----

void CManagementServerAgent::SetPrivateViewTree(IViewFolderWrapper *root) {
  QueueViewTree(root, privateViewTree, kRequestSavePrivateViews);
}

void CManagementServerAgent::SetSharedViewTree(IViewFolderWrapper *root) {
  QueueViewTree(root, sharedViewTree, kRequestSaveSharedViews);
}

// Makes two separate copies of the tree: one replaces the held tree, the other belongs to the
// request and is freed by ProcessRequest or DropRequest.
void CManagementServerAgent::QueueViewTree(IViewFolderWrapper *root, CViewFolderWrapper *&held, int code) {
  // Only this family's folders can be copied whole.
  const auto *source = dynamic_cast<const CViewFolderWrapper *>(root);
  // A null root or a folder of another class ends here: the held tree stays, nothing is queued and
  // so no finished signal follows.
  if (!source) return;
  delete held;
  held = new CViewFolderWrapper(*source);
  PushRequest(code, QVariant(0), QVariant(0), new CViewFolderWrapper(*source));
}

void CManagementServerAgent::SetPrivateViewProfileTree(mgmt::ViewProfileFolder *root) {
  QueueProfileTree(root, privateProfileTree, kRequestSavePrivateProfiles);
}

void CManagementServerAgent::SetSharedViewProfileTree(mgmt::ViewProfileFolder *root) {
  QueueProfileTree(root, sharedProfileTree, kRequestSaveSharedProfiles);
}

// The counterpart of QueueViewTree for the service's own folder type, which has to be copied and
// released as a whole tree with the matching helpers instead of new and delete. A null root leaves
// the held tree alone and queues nothing.
void CManagementServerAgent::QueueProfileTree(mgmt::ViewProfileFolder *root, mgmt::ViewProfileFolder *&held, int code) {
  if (!root) return;
  ReleaseViewProfileFolderTree(held);
  held = CopyViewProfileFolderTree(root);
  PushRequest(code, QVariant(0), QVariant(0), CopyViewProfileFolderTree(root));
}

// Tells the device manager about the given ids, the maps in the new list and the maps held so far.
// With ids {5}, a list of 7 and 8 and held maps 8 and 9, it announces 5, 7, 8 and 9, once each; 9
// is there because its absence from the new list is a change too. The held list itself changes
// only after the server accepts the save.
void CManagementServerAgent::UpdateEMapTreeList(QList<IEMapDataWrapper *> &list, std::set<qulonglong> &ids) {
  std::set<qulonglong> touched(ids);
  EMapCopies copies;
  for (IEMapDataWrapper *eMap : list) {
    if (!eMap) continue;
    const SEMapIndicatorInfo *record = eMap->GetRecord();
    // The copy is built from the record, so an entry without one is left out of the save.
    if (!record) continue;
    auto *copy = new CEMapWrapper(*record);
    copies.append(copy);
    touched.insert(copy->GetId());
  }
  {
    // The lock covers only the reading of the held ids. The notifications come after its release,
    // so a receiver that calls back into the agent cannot block on this non-recursive mutex.
    std::lock_guard<std::mutex> guard(heldListsLock);
    for (const SEMapIndicatorInfo &record : eMapList) touched.insert(record.id);
  }
  // Announced now, before the server has seen the change, so that the
  // screens show what the user just made.
  if (deviceManager)
    for (qulonglong id : touched) deviceManager->NotifyDeviceUpdated(id);
  RegisterEMapCopies();
  // The QVariant holds bare pointers, and copying it does not copy the wrappers. They are deleted
  // once, by ProcessSaveEMaps or by DropRequest.
  PushRequest(kRequestSaveEMaps, QVariant::fromValue(copies), QVariant(0));
}

// Works as UpdateEMapTreeList does, but copies the whole wrapper instead of its record, because a
// successful save keeps these copies as the new held list.
void CManagementServerAgent::UpdatePanoramaList(QList<IPanoramaWrapper *> &list, std::set<qulonglong> &ids) {
  std::set<qulonglong> touched(ids);
  PanoramaCopies copies;
  for (IPanoramaWrapper *panorama : list) {
    const auto *source = dynamic_cast<const CPanoramaWrapper *>(panorama);
    // The cast also yields null for a null entry, so this one test skips both empty entries and
    // wrappers of another class.
    if (!source) continue;
    auto *copy = new CPanoramaWrapper(*source);
    copies.append(copy);
    touched.insert(copy->GetId());
  }
  {
    std::lock_guard<std::mutex> guard(heldListsLock);
    for (const CPanoramaWrapper *held : panoramaList) touched.insert(held->GetId());
  }
  if (deviceManager)
    for (qulonglong id : touched) deviceManager->NotifyDeviceUpdated(id);
  RegisterPanoramaCopies();
  PushRequest(kRequestSavePanoramas, QVariant::fromValue(copies), QVariant(0));
}

void CManagementServerAgent::CompareUserMatrixPriority(unsigned int secondSessionId) {
  PushRequest(kRequestCompareMatrixPriority, QVariant(secondSessionId), QVariant(0));
}

void CManagementServerAgent::MigrateServer(const std::vector<mgmt::MigrateItem> &items) {
  // The request owns this copy, so the caller's vector may go as soon as the call returns.
  PushRequest(kRequestMigrateServer, QVariant(0), QVariant(0), new std::vector<mgmt::MigrateItem>(items));
}

// ---- The worker ----

void CManagementServerAgent::ProcessRequest(const SServerAgentRequest &request) {
  // Each case casts the payload to exactly the type that was pushed under its code, and sees to
  // its release once the work is done.
  switch (request.type) {
    case kRequestSavePrivateViews:
    case kRequestSaveSharedViews: {
      auto *tree = static_cast<CViewFolderWrapper *>(request.extra);
      if (request.type == kRequestSavePrivateViews)
        SavePrivateViews(tree);
      else
        SaveSharedViews(tree);
      // The save only borrows the tree, so nothing in it may be kept past the call.
      delete tree;
      break;
    }
    case kRequestSavePrivateProfiles:
    case kRequestSaveSharedProfiles: {
      auto *tree = static_cast<mgmt::ViewProfileFolder *>(request.extra);
      if (request.type == kRequestSavePrivateProfiles)
        SavePrivateProfiles(tree);
      else
        SaveSharedProfiles(tree);
      ReleaseViewProfileFolderTree(tree);
      break;
    }
    case kRequestSaveEMaps:
      ProcessSaveEMaps(request);
      break;
    case kRequestSavePanoramas:
      ProcessSavePanoramas(request);
      break;
    case kRequestCompareMatrixPriority: {
      bool read = false;
      // A value that cannot be read as an unsigned number is compared as session 0.
      const unsigned int secondSessionId = request.first.toUInt(&read);
      ProcessCompareUserMatrixPriority(read ? secondSessionId : 0);
      break;
    }
    case kRequestMigrateServer:
      ProcessMigrateServer(static_cast<std::vector<mgmt::MigrateItem> *>(request.extra));
      break;
    default:
      CServerAgent::ProcessRequest(request);
      break;
  }
}

// Frees what a request owns when it is discarded without being run. It has to match ProcessRequest
// case by case, and it sends no signal for these requests.
void CManagementServerAgent::DropRequest(const SServerAgentRequest &request) {
  switch (request.type) {
    case kRequestSavePrivateViews:
    case kRequestSaveSharedViews:
      delete static_cast<CViewFolderWrapper *>(request.extra);
      break;
    case kRequestSavePrivateProfiles:
    case kRequestSaveSharedProfiles:
      ReleaseViewProfileFolderTree(static_cast<mgmt::ViewProfileFolder *>(request.extra));
      break;
    case kRequestSaveEMaps:
      // value returns another list with the same pointers, so deleting through it frees the
      // wrappers the request was carrying.
      qDeleteAll(request.first.value<EMapCopies>());
      break;
    case kRequestSavePanoramas:
      qDeleteAll(request.first.value<PanoramaCopies>());
      break;
    // The session id lies in the QVariant itself, so there is nothing to free.
    case kRequestCompareMatrixPriority:
      break;
    case kRequestMigrateServer:
      delete static_cast<std::vector<mgmt::MigrateItem> *>(request.extra);
      break;
    default:
      CServerAgent::DropRequest(request);
      break;
  }
}

// Replaces the held records only when the save succeeds; after a failure the previous list stays
// in place. The wrappers are deleted either way.
void CManagementServerAgent::ProcessSaveEMaps(const SServerAgentRequest &request) {
  EMapCopies copies = request.first.value<EMapCopies>();
  if (SaveEMaps(copies)) {
    QList<SEMapIndicatorInfo> records;
    for (CEMapWrapper *copy : copies) records.append(*copy->GetRecord());
    // Handed on under the lock, as the fetches do, so that the device
    // manager ends with the list held last.
    std::lock_guard<std::mutex> guard(heldListsLock);
    eMapList = records;
    if (deviceManager) deviceManager->SetEMapTreeList(records);
  }
  // The records are copied out; the wrappers were only the request's.
  qDeleteAll(copies);
}

// On success the request's wrappers become the held list and must not be deleted here; on failure
// they still belong to the request and are freed. This differs from the E-Maps, where only records
// are kept.
void CManagementServerAgent::ProcessSavePanoramas(const SServerAgentRequest &request) {
  PanoramaCopies copies = request.first.value<PanoramaCopies>();
  if (!SavePanoramas(copies)) {
    qDeleteAll(copies);
    return;
  }
  PanoramaCopies dropped;
  {
    std::lock_guard<std::mutex> guard(heldListsLock);
    // The old wrappers are moved aside under the lock and deleted after it. With A and B held and
    // C saved, panoramaList becomes C, and A and B are deleted once no reader holding the lock can
    // reach them.
    dropped.swap(panoramaList);
    panoramaList = copies;
    // The device manager copies the wrappers while they cannot go.
    if (deviceManager) deviceManager->SetPanoramaList(panoramaList);
  }
  qDeleteAll(dropped);
}

std::string CManagementServerAgent::ManagementEndpoint() {
  return SoapContextWrapper::RpcEndpoint(GetHttpUrl().toUtf8().toStdString());
}

void CManagementServerAgent::SavePrivateProfiles(mgmt::ViewProfileFolder *root) {
  const int code = SaveProfileTree(root, ManagementTrees::kPrivateTree);
  emit SavePrivateProfilesFinished(code == kRpcResultOk, code);
}

void CManagementServerAgent::SaveSharedProfiles(mgmt::ViewProfileFolder *root) {
  const int code = SaveProfileTree(root, ManagementTrees::kSharedTree);
  emit SaveSharedProfilesFinished(code == kRpcResultOk, code);
}

// Sends the tree inside a commit: begin, set, end. It returns kRpcResultOk only when all three
// calls succeed, and otherwise the code of the first that failed. The tree remains the caller's.
int CManagementServerAgent::SaveProfileTree(mgmt::ViewProfileFolder *root, int type) {
  Devices::RpcContext context(GetUser(), GetPassword());
  // Endpoint and session are read once, so that all calls of one commit use the same address and
  // session even if either changes meanwhile.
  const std::string endpoint = ManagementEndpoint();
  const unsigned int sessionId = GetSessionId();

  mgmt::rp__beginCommitResponse begun;
  int rc = context.Call(endpoint, mgmt::soap_call_rp__beginCommit, sessionId, begun);
  if (rc != SOAP_OK) {
    LogRpcFailure(context, rc);
    // Without a begun commit there is no id to set a tree under or to end, so the save stops here.
    return GetRpcResultCode(&context, rc);
  }
  const unsigned int commitId = begun.commitId;

  context.Reset();
  mgmt::rp__setViewProfileTreeResponse set;
  rc = context.Call(endpoint, mgmt::soap_call_rp__setViewProfileTree, sessionId, commitId, type, root, set);
  if (rc != SOAP_OK) LogRpcFailure(context, rc);
  // Kept aside now, because the context is reset and used again for the end call.
  const int setCode = GetRpcResultCode(&context, rc);

  // A begun commit is always ended, whatever became of the tree.
  context.Reset();
  mgmt::rp__endCommitResponse ended;
  rc = context.Call(endpoint, mgmt::soap_call_rp__endCommit, sessionId, commitId, ended);
  if (rc != SOAP_OK) LogRpcFailure(context, rc);
  const int endCode = GetRpcResultCode(&context, rc);

  // The failed set outranks a failed end: codes 5 and 7 return 5, while a good set with an end
  // code of 7 returns 7.
  if (setCode != kRpcResultOk) return setCode;
  // Without a closed commit the server may not have kept the tree: the
  // cache must not claim it did.
  if (endCode != kRpcResultOk) return endCode;

  mgmt::rp__getViewProfileTreeResponse saved;
  // The response only borrows the tree while the cache writes it; ProcessRequest releases it
  // afterwards.
  saved.viewProfileFolder = root;
  std::lock_guard<std::mutex> guard(settingCacheLock);
  // The type goes along so that the private and shared trees are stored apart.
  settingCache->SaveSetting(CServerSettingCache::DataSetType::ViewProfileTree, &saved, static_cast<uint64_t>(type));
  return kRpcResultOk;
}

void CManagementServerAgent::ProcessCompareUserMatrixPriority(unsigned int secondSessionId) {
  const unsigned int sessionId = GetSessionId();
  // Nobody to compare with before a login.
  if (sessionId == 0) {
    // Reported as a success with code 0, without a call to the server.
    emit CompareUserMatrixPriorityFinished(true, 0);
    return;
  }
  Devices::RpcContext context(GetUser(), GetPassword());
  mgmt::rp__compareUserMatrixPriorityResponse r;
  r.result = 0;
  const int rc =
      context.Call(ManagementEndpoint(), mgmt::soap_call_rp__compareUserMatrixPriority, sessionId, secondSessionId, r);
  const int code = GetRpcResultCode(&context, rc);
  // The flag needs both a completed call and an answer other than kPriorityRefused, while the code
  // describes the call alone. An answer of -1 therefore gives false together with the code of a
  // call that went through; an answer of 0 gives true.
  emit CompareUserMatrixPriorityFinished(rc == SOAP_OK && r.result != kPriorityRefused, code);
}

void CManagementServerAgent::ProcessMigrateServer(std::vector<mgmt::MigrateItem> *items) {
  // Takes over the request's vector, so it is freed however the function ends.
  std::unique_ptr<std::vector<mgmt::MigrateItem> > owned(items);
  Devices::RpcContext context(GetUser(), GetPassword());
  mgmt::MigrateItemList list;
  // A null payload still makes the call, with an empty list.
  if (owned) list.item = *owned;
  mgmt::rp__migrateServerResponse r;
  const int rc = context.Call(ManagementEndpoint(), mgmt::soap_call_rp__migrateServer, GetSessionId(), list, r);
  const bool success = rc == SOAP_OK;
  if (!success) LogRpcFailure(context, rc);
  const int code = GetRpcResultCode(&context, rc);

  // Stays empty when the call fails, so an empty list means that no item failed only if success is
  // true. A completed call can still bring entries here, and receivers have to look at both.
  QList<FailServer> failed;
  if (success) {
    // Sources first, then targets, each in the answer's order.
    for (const mgmt::FailConfigItem6List *side : {&r.failSourceList, &r.failTargetList})
      for (const mgmt::FailConfigItem6 &item : side->item) {
        FailServer entry;
        entry.type = item.serverId.type;
        entry.id = item.serverId.id;
        entry.errorCode = item.errorCode;
        failed.append(entry);
      }
  }
  emit MigrateServerFinished(success, code, failed);
}
