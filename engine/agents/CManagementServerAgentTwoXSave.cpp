#include <memory>
#include <mutex>

#include "OrvoBoreaManagementServiceH.h"
#include "OrvoBoreaManagementServiceStub.h"
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/agents/ManagementConversions.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/support/ViewTree.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "sysutils/EngineLog.h"

namespace mgmt = OrvoBoreaManagementService;
using SoapBindings::ManagementTypeId;

namespace {

struct SCommitResult {
  bool succeeded = false;
  int code = kRpcResultOk;
};

void LogSaveFailure(const SoapContextWrapper &context, int rc) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", GetRpcResultText(&context, rc).c_str());
}

// Runs `set` (one call of a set operation with the commit id given; it
// returns the stub's result) between beginCommit and endCommit. Nothing is
// sent when beginCommit fails; once it succeeded, endCommit is sent whatever
// the set operation gave, so no commit stays open on the server. The change
// counts only when the server accepted both the set operation and the end of
// its commit: a server that refuses endCommit may not have applied it, and
// the caller must not cache what the server may not hold.
template <typename Set>
SCommitResult InCommit(SoapContextWrapper &context, const std::string &endpoint, unsigned int sessionId, Set set) {
  mgmt::rp__beginCommitResponse begun;
  const int beginRc = context.Call(endpoint, mgmt::soap_call_rp__beginCommit, sessionId, begun);
  if (beginRc != SOAP_OK) {
    LogSaveFailure(context, beginRc);
    return {false, GetRpcResultCode(&context, beginRc)};
  }
  const unsigned int commitId = begun.commitId;
  context.Reset();
  const int setRc = set(commitId);
  const int setCode = GetRpcResultCode(&context, setRc);
  if (setRc != SOAP_OK) LogSaveFailure(context, setRc);
  context.Reset();
  mgmt::rp__endCommitResponse ended;
  const int endRc = context.Call(endpoint, mgmt::soap_call_rp__endCommit, sessionId, commitId, ended);
  const int endCode = GetRpcResultCode(&context, endRc);
  if (endRc != SOAP_OK) LogSaveFailure(context, endRc);
  if (setRc != SOAP_OK) return {false, setCode};
  if (endRc != SOAP_OK) return {false, endCode};
  return {true, kRpcResultOk};
}

struct SViewFolderRelease {
  void operator()(mgmt::ViewFolder *folder) const { ReleaseViewFolderTree(folder); }
};

// The indicators a save built, freed however the save ends.
struct SEMapTreeListHolder {
  mgmt::EMapTreeList list;
  ~SEMapTreeListHolder() {
    for (mgmt::EMapIndicator *map : list.item) ManagementConversions::ReleaseSoapEMapIndicator(map);
  }
};

struct SPanoramaListHolder {
  mgmt::PanoramaList list;
  ~SPanoramaListHolder() {
    for (mgmt::Panorama *panorama : list.item) {
      for (mgmt::PanoramaSource *source : panorama->panoramaSourceList.item) delete source;
      delete panorama;
    }
  }
};

}  // namespace

void CManagementServerAgentTwoX::SavePrivateViews(CViewFolderWrapper *root) { SaveViews(root, true); }

void CManagementServerAgentTwoX::SaveSharedViews(CViewFolderWrapper *root) { SaveViews(root, false); }

void CManagementServerAgentTwoX::SaveViews(CViewFolderWrapper *root, bool isPrivate) {
  SCommitResult result{false, SOAP_NULL};
  // Without a tree there is nothing to send; an empty one would wipe the
  // server's.
  if (root) {
    const int type = isPrivate ? ManagementTrees::kPrivateTree : ManagementTrees::kSharedTree;
    const unsigned int sessionId = GetSessionId();
    const std::string endpoint = Endpoint();
    Devices::RpcContext context(GetUser(), GetPassword());
    std::unique_ptr<mgmt::ViewFolder, SViewFolderRelease> folder;
    result = InCommit(context, endpoint, sessionId, [&](unsigned int commitId) {
      folder.reset(new mgmt::ViewFolder());
      ManagementConversions::ConvertViewFolderToSoap(*root, *folder);
      mgmt::rp__setViewTreeResponse r;
      return context.Call(endpoint, mgmt::soap_call_rp__setViewTree, sessionId, commitId, type, folder.get(), r);
    });
    if (result.succeeded) {
      // Kept as the fetch's answer would hold it, so the next cached start
      // shows what was saved.
      mgmt::rp__getViewTreeResponse cached;
      cached.viewFolder = folder.get();
      std::lock_guard<std::mutex> guard(SettingCacheLock());
      GetSettingCache()->SaveSetting(ManagementTypeId::ViewTree, &cached, static_cast<uint64_t>(type));
    }
  }
  if (isPrivate)
    emit SavePrivateViewsFinished(result.succeeded, result.code);
  else
    emit SaveSharedViewsFinished(result.succeeded, result.code);
}

bool CManagementServerAgentTwoX::SaveEMaps(QList<CEMapWrapper *> &list) {
  SCommitResult result;
  {
    const unsigned int sessionId = GetSessionId();
    const std::string endpoint = Endpoint();
    Devices::RpcContext context(GetUser(), GetPassword());
    SEMapTreeListHolder maps;
    result = InCommit(context, endpoint, sessionId, [&](unsigned int commitId) {
      for (CEMapWrapper *wrapper : list) {
        const SEMapIndicatorInfo *record = wrapper ? wrapper->GetRecord() : nullptr;
        if (!record) continue;
        // A record of another kind than an E-Map gives no indicator.
        if (mgmt::EMapIndicator *map = ManagementConversions::ConvertEMapIndicatorToSoap(*record))
          maps.list.item.push_back(map);
      }
      mgmt::rp__setEMapTreeListResponse r;
      return context.Call(endpoint, mgmt::soap_call_rp__setEMapTreeList, sessionId, commitId, &maps.list, r);
    });
    if (result.succeeded) {
      mgmt::rp__getEMapTreeListResponse cached;
      cached.eMapTreeList = &maps.list;
      std::lock_guard<std::mutex> guard(SettingCacheLock());
      GetSettingCache()->SaveSetting(ManagementTypeId::EMapTreeList, &cached, ManagementTrees::kSiteKey);
    }
  }
  emit SaveEMapsFinished(result.succeeded, result.code);
  return result.succeeded;
}

bool CManagementServerAgentTwoX::SavePanoramas(QList<CPanoramaWrapper *> &list) {
  SCommitResult result;
  {
    const unsigned int sessionId = GetSessionId();
    const std::string endpoint = Endpoint();
    Devices::RpcContext context(GetUser(), GetPassword());
    SPanoramaListHolder panoramas;
    result = InCommit(context, endpoint, sessionId, [&](unsigned int commitId) {
      for (const CPanoramaWrapper *wrapper : list) {
        if (!wrapper) continue;
        auto *panorama = new mgmt::Panorama();
        panoramas.list.item.push_back(panorama);
        ManagementConversions::ConvertPanoramaToSoap(*wrapper, *panorama);
      }
      mgmt::rp__setPanoramaListResponse r;
      return context.Call(endpoint, mgmt::soap_call_rp__setPanoramaList, sessionId, commitId, &panoramas.list, r);
    });
    if (result.succeeded) {
      mgmt::rp__getPanoramaListResponse cached;
      cached.panoramaList = &panoramas.list;
      std::lock_guard<std::mutex> guard(SettingCacheLock());
      GetSettingCache()->SaveSetting(ManagementTypeId::PanoramaList, &cached, ManagementTrees::kSiteKey);
    }
  }
  emit SavePanoramasFinished(result.succeeded, result.code);
  return result.succeeded;
}
