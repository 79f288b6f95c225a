#include <mutex>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/agents/ManagementConversions.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/support/ViewTree.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "src/DataWrapper/ViewTypeManager.h"

namespace mgmt = OrvoBoreaManagementService;
using SoapBindings::ManagementTypeId;

namespace {

// Keys of the cache entries: the shared and private trees of one type (the
// data sets the site holds once are under ManagementTrees::kSiteKey).
constexpr uint64_t kSharedKey = 0;
constexpr uint64_t kPrivateKey = 1;

}  // namespace

// The worker's saves write the same cache: every read takes its lock.
void *CManagementServerAgentTwoX::LoadCachedEntry(SoapContextWrapper &context, SoapBindings::ManagementTypeId type,
                                                  long soapType, uint64_t key) {
  void *loaded = nullptr;
  std::lock_guard<std::mutex> guard(SettingCacheLock());
  CLocalServerSettingCache *cache = GetSettingCache();
  if (!cache || !cache->LoadSetting(context, type, soapType, &loaded, key)) return nullptr;
  return loaded;
}

void *CManagementServerAgentTwoX::LoadCachedEntry(SoapContextWrapper &context, SoapBindings::ManagementTypeId type,
                                                  uint64_t key) {
  return LoadCachedEntry(context, type, SoapBindings::managementSoapType(type), key);
}

void CManagementServerAgentTwoX::LoadLocalData() {
  {
    std::lock_guard<std::mutex> guard(SettingCacheLock());
    CLocalServerSettingCache *cache = GetSettingCache();
    if (!cache || !cache->HasCacheFile()) return;
  }
  // The order is the one the site's screens were built to expect the
  // announcements in; a missing set only drops its own announcement.
  LoadLocalSharedViewTree();
  LoadLocalPrivateViewTree();
  LoadLocalSharedProfileTree();
  LoadLocalPrivateProfileTree();
  LoadLocalEMapTreeList();
  LoadLocalPanoramaList();
  LoadLocalMatrixList();
  LoadLocalViewLayoutList();
  // The image agent reads the same cache under a lock of its own; holding
  // this agent's lock as well keeps its reads apart from the worker's saves.
  std::lock_guard<std::mutex> guard(SettingCacheLock());
  LoadLocalEMapImageIDList();
  LoadLocalEMapIconImageIDList();
}

bool CManagementServerAgentTwoX::LoadLocalSharedViewTree() { return LoadLocalViewTree(false); }

bool CManagementServerAgentTwoX::LoadLocalPrivateViewTree() { return LoadLocalViewTree(true); }

bool CManagementServerAgentTwoX::LoadLocalViewTree(bool isPrivate) {
  SoapContextWrapper context;
  auto *answer = static_cast<mgmt::rp__getViewTreeResponse *>(
      LoadCachedEntry(context, ManagementTypeId::ViewTree, isPrivate ? kPrivateKey : kSharedKey));
  // An answer without a tree would leave the site without one: the tree held
  // now is the better guess.
  if (!answer || !answer->viewFolder) return false;
  CViewFolderWrapper *tree = ManagementConversions::ConvertViewFolder(*answer->viewFolder);
  if (!tree) return false;
  // The server's own name of the root is not what the site shows.
  tree->SetName(isPrivate ? ManagementTrees::kPrivateViewsName : ManagementTrees::kPublicViewsName);
  SortRootViews(tree);
  CViewFolderWrapper *&held = isPrivate ? privateViewTree : sharedViewTree;
  delete held;
  held = tree;
  emit LocallyGotData(isPrivate ? GotDataType_PrivateViewTree : GotDataType_SharedViewTree);
  return true;
}

bool CManagementServerAgentTwoX::LoadLocalSharedProfileTree() { return LoadLocalProfileTree(false); }

bool CManagementServerAgentTwoX::LoadLocalPrivateProfileTree() { return LoadLocalProfileTree(true); }

bool CManagementServerAgentTwoX::LoadLocalProfileTree(bool isPrivate) {
  SoapContextWrapper context;
  auto *answer = static_cast<mgmt::rp__getViewProfileTreeResponse *>(
      LoadCachedEntry(context, ManagementTypeId::ViewProfileTree, isPrivate ? kPrivateKey : kSharedKey));
  if (!answer || !answer->viewProfileFolder) return false;
  // The tree outlives the context that read it.
  mgmt::ViewProfileFolder *tree = CopyViewProfileFolderTree(answer->viewProfileFolder);
  if (!tree) return false;
  tree->name = isPrivate ? ManagementTrees::kPrivateProfilesName : ManagementTrees::kPublicProfilesName;
  mgmt::ViewProfileFolder *&held = isPrivate ? privateProfileTree : sharedProfileTree;
  ReleaseViewProfileFolderTree(held);
  held = tree;
  emit LocallyGotData(isPrivate ? GotDataType_PrivateViewProfileTree : GotDataType_SharedViewProfileTree);
  return true;
}

bool CManagementServerAgentTwoX::LoadLocalEMapTreeList() {
  SoapContextWrapper context;
  auto *answer = static_cast<mgmt::rp__getEMapTreeListResponse *>(
      LoadCachedEntry(context, ManagementTypeId::EMapTreeList, ManagementTrees::kSiteKey));
  if (!answer) return false;
  // An answer without a list keeps the E-Maps held, and the site model is
  // still given them, as after a fetch.
  if (answer->eMapTreeList) {
    QList<SEMapIndicatorInfo> records;
    for (const mgmt::EMapIndicator *indicator : answer->eMapTreeList->item) {
      if (!indicator) continue;
      SEMapIndicatorInfo record;
      ManagementConversions::ConvertEMapIndicator(*indicator, record);
      records.append(record);
    }
    std::lock_guard<std::mutex> guard(heldListsLock);
    eMapList.swap(records);
  }
  ApplyEMapTreeList();
  emit LocallyGotData(GotDataType_EMapTreeList);
  return true;
}

bool CManagementServerAgentTwoX::LoadLocalPanoramaList() {
  SoapContextWrapper context;
  auto *answer = static_cast<mgmt::rp__getPanoramaListResponse *>(
      LoadCachedEntry(context, ManagementTypeId::PanoramaList, ManagementTrees::kSiteKey));
  if (!answer) return false;
  QList<CPanoramaWrapper *> panoramas;
  if (answer->panoramaList)
    for (const mgmt::Panorama *panorama : answer->panoramaList->item)
      if (panorama) panoramas.append(ManagementConversions::ConvertPanorama(*panorama));
  {
    std::lock_guard<std::mutex> guard(heldListsLock);
    panoramaList.swap(panoramas);
  }
  qDeleteAll(panoramas);
  ApplyPanoramaList();
  emit LocallyGotData(GotDataType_PanoramaList);
  return true;
}

bool CManagementServerAgentTwoX::LoadLocalMatrixList() {
  SoapContextWrapper context;
  auto *answer = static_cast<mgmt::rp__getMatrixListResponse *>(
      LoadCachedEntry(context, ManagementTypeId::MatrixList, ManagementTrees::kSiteKey));
  if (!answer) return false;
  std::vector<uint64_t> ids;
  if (answer->matrixList)
    for (const mgmt::SysConfigReadBasicSimpleItem *item : answer->matrixList->item)
      if (item) ids.push_back(item->id);
  // Records keep their places: a matrix whose own entry is missing keeps
  // what the agent knew of it.
  matrices.resize(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) LoadLocalMatrix(context, ids[i], matrices[i]);
  emit LocallyGotData(GotDataType_MatrixList);
  return true;
}

// The matrix fetch keeps each matrix as an answer that holds it alone; a
// bare Matrix element under the same name is read as well.
bool CManagementServerAgentTwoX::LoadLocalMatrix(SoapContextWrapper &context, uint64_t id, SMatrixInfo &record) {
  if (auto *answer =
          static_cast<mgmt::rp__getMatrixsResponse *>(LoadCachedEntry(context, ManagementTypeId::Matrixs, id))) {
    if (!answer->matrixList) return false;
    for (const mgmt::Matrix *matrix : answer->matrixList->item) {
      if (matrix && matrix->id == id) {
        record = ManagementConversions::ConvertMatrix(*matrix);
        return true;
      }
    }
    return false;
  }
  void *loaded = LoadCachedEntry(context, ManagementTypeId::Matrixs, SOAP_TYPE_OrvoBoreaManagementService_Matrix, id);
  if (!loaded) return false;
  record = ManagementConversions::ConvertMatrix(*static_cast<const mgmt::Matrix *>(loaded));
  return true;
}

bool CManagementServerAgentTwoX::LoadLocalViewLayoutList() {
  SoapContextWrapper context;
  auto *answer = static_cast<mgmt::rp__getViewLayoutListResponse *>(
      LoadCachedEntry(context, ManagementTypeId::ViewLayoutList, ManagementTrees::kSiteKey));
  if (!answer) return false;
  std::vector<SViewTypeInfo> entries;
  if (answer->viewLayoutList) ManagementConversions::ConvertViewLayoutList(*answer->viewLayoutList, entries);
  // The view-type manager takes the layouts and numbers them from 100.
  GetViewTypeManager()->SetServerLayoutList(entries);
  emit LocallyGotData(GotDataType_ViewLayoutList);
  return true;
}
