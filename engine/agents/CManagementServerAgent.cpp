/*
 * Keeps what the client knows of one management server: login state, versions, access rights,
 * matrices, view trees, E-Maps, panoramas and event tables. Lookups answer from these held sets,
 * the Apply methods push lists to the device manager, and Reset empties the fetched data, also at
 * destruction. Session, address and account changes are passed on to the E-Map picture agent,
 * which may be absent. Separate mutexes guard the access check with the failover callback, the
 * setting cache, the login state, the versions, and the E-Map and panorama lists.
 */
#include "engine/agents/CManagementServerAgent.h"

#include <QMetaType>

#include "engine/devices/agents/CMetadataAgent.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/emap/CEMapImageAgent.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/support/CEventActionPairItem.h"
#include "engine/devices/support/ViewTree.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "src/DataWrapper/ViewTypeManager.h"

namespace {

// The management protocol version this client was built against.
const char kRequiredVersion[] = "2.1.4.0";

// Request codes of the E-Map picture id lists (their data-set kind + 1).
constexpr int kRequestEMapImageIds = IServerAgent::GotDataType_EMapImageIDList + 1;
constexpr int kRequestEMapIconIds = IServerAgent::GotDataType_EMapIconImageIDList + 1;
// What the id-list requests answer when the generation made no picture agent.
constexpr int kNoEMapAgentResult = 1;

// The category of metadata events, whose names a metadata node may hold.
constexpr int kMetadataEventCategory = 9;

constexpr int kMatrixAccessType = 6;
constexpr int kMatrixAccessKey = 800;

// Event categories by the hundreds above 3000: one row per hundred that
// has a category; every other hundred has none.
struct SEventCategoryRow {
  // The event id less 3000, divided by 100 without remainder.
  unsigned int hundred;
  int category;
};
// Searched from the top until a row matches, so the rows need no order but a hundred may appear
// only once.
constexpr SEventCategoryRow kEventCategories[] = {
    {0, 0},  {1, 0},  {3, 0},  {2, 1},  {6, 1},
    {10, 1}, {11, 1}, {4, 2},  {5, 3},  {7, 4},
    {8, 5},  {9, 6},  {30, 7}, {40, 8}, {50, kMetadataEventCategory},
};

// Qt needs these types registered before a queued signal can carry them. The static local runs the
// lambda once, even when several agents are constructed at the same time on different threads.
void RegisterMetaTypesOnce() {
  static const bool registered = [] {
    qRegisterMetaType<IServerAgent::EConnectStatus>("IServerAgent::EConnectStatus");
    qRegisterMetaType<SDeviceIDItem>("SDeviceIDItem");
    return true;
  }();
  (void)registered;
}

}  // namespace

// eMapImageAgent is still null after this constructor and is set later through SetEMapAgent, which
// is why the methods here test it before use.
CManagementServerAgent::CManagementServerAgent(CDeviceManager *deviceManager)
    : deviceManager(deviceManager),
      viewTypeManager(new CViewTypeManager),
      settingCache(new CLocalServerSettingCache),
      requiredVersion(kRequiredVersion) {
  RegisterMetaTypesOnce();
}

// The generation's destructor has stopped the worker already; stopping again
// is harmless and keeps a half-destroyed agent from running a request.
CManagementServerAgent::~CManagementServerAgent() {
  // The order matters: the worker has to be stopped before Reset frees what it may use, and Reset
  // still needs settingCache and viewTypeManager, which are deleted after it.
  StopThread();
  Reset();
  delete eMapImageAgent;
  eMapImageAgent = nullptr;
  delete settingCache;
  delete viewTypeManager;
}

// Goes through the virtual SetBasicInfo, so the E-Map picture agent learns the new address too.
void CManagementServerAgent::SetServerInfo(const QByteArray &host, int32_t port, uint64_t id, uint64_t targetId) {
  SetBasicInfo(host, port, id, targetId);
}

bool CManagementServerAgent::CheckAccessRight(int32_t itemType, int32_t rightKey, uint64_t serverId,
                                              uint64_t deviceId) {
  // The check is copied under the lock and called after its release, so it may itself call methods
  // that take managementLock, and a slow check does not block them. An installed check replaces
  // HasAccessRight completely; its refusal is final.
  AccessCheck check;
  {
    std::lock_guard<std::mutex> guard(managementLock);
    check = accessCheck;
  }
  if (check) return check(itemType, rightKey, serverId, deviceId);
  return HasAccessRight(itemType, rightKey, serverId, deviceId);
}

bool CManagementServerAgent::CheckAnyAccessRight(int32_t itemType, int32_t rightKey) {
  // Works as CheckAccessRight does, but hands the installed check 0 for both ids, since no
  // particular server or device is meant.
  AccessCheck check;
  {
    std::lock_guard<std::mutex> guard(managementLock);
    check = accessCheck;
  }
  if (check) return check(itemType, rightKey, 0, 0);
  return HasAccessRightOnAnyDevice(itemType, rightKey);
}

// An empty check is valid and puts the agent's own access-right lookup back in force; Reset relies
// on this.
void CManagementServerAgent::SetAccessCheck(AccessCheck check) {
  std::lock_guard<std::mutex> guard(managementLock);
  accessCheck = std::move(check);
}

void CManagementServerAgent::SetFailoverLogCallback(FailoverLogCallback callback, void *context) {
  std::lock_guard<std::mutex> guard(managementLock);
  failoverLogCallback = callback;
  failoverLogContext = context;
}

FailoverLogCallback CManagementServerAgent::GetFailoverLogCallback() {
  std::lock_guard<std::mutex> guard(managementLock);
  return failoverLogCallback;
}

void *CManagementServerAgent::GetFailoverLogContext() {
  std::lock_guard<std::mutex> guard(managementLock);
  return failoverLogContext;
}

// ---- Held data sets ----

bool CManagementServerAgent::IsSettingChanged() {
  std::lock_guard<std::mutex> guard(settingCacheLock);
  return settingCache->IsChanged();
}

void CManagementServerAgent::ClearSettingChanged() {
  std::lock_guard<std::mutex> guard(settingCacheLock);
  settingCache->ClearChanged();
}

void CManagementServerAgent::HoldCacheWrites() {
  std::lock_guard<std::mutex> guard(settingCacheLock);
  settingCache->HoldWrites();
}

void CManagementServerAgent::ReleaseCacheWrites() {
  std::lock_guard<std::mutex> guard(settingCacheLock);
  settingCache->ReleaseWrites();
}

void CManagementServerAgent::SetSettingCacheFile(const QString &folder, const QString &name) {
  // The cache makes the folder (with its parents) owner-only itself.
  std::lock_guard<std::mutex> guard(settingCacheLock);
  settingCache->SetCacheFile(folder, name);
}

int CManagementServerAgent::GetLoginState() {
  std::lock_guard<std::mutex> guard(loginLock);
  return loginState;
}

// Sets the state without looking at the old one; ChangeLoginState and SwapLoginState are the
// guarded ways.
void CManagementServerAgent::SetLoginState(int state) {
  std::lock_guard<std::mutex> guard(loginLock);
  loginState = state;
}

// Tests and changes the state under one lock, so of two threads asking for the same transition
// just one gets true. For a target other than logging in, logging out and logged out, true comes
// back with the state unchanged, so true alone does not mean the target was stored.
bool CManagementServerAgent::ChangeLoginState(int target) {
  // The logged-in state is the dispatcher's to set outright, once the
  // post-login steps are through; no guarded transition leads to it.
  if (target != kLoginStateLoggingIn && target != kLoginStateLoggingOut && target != kLoginStateLoggedOut) return true;
  std::lock_guard<std::mutex> guard(loginLock);
  bool allowed = false;
  switch (target) {
    // A login may also start while a logout is still running; only a login under way or completed
    // refuses it.
    case kLoginStateLoggingIn:
      allowed = loginState != kLoginStateLoggingIn && loginState != kLoginStateLoggedIn;
      break;
    // Allowed during a login as well, so a logout can interrupt it; the login's later
    // SwapLoginState from logging in then fails.
    case kLoginStateLoggingOut:
      allowed = loginState != kLoginStateLoggedOut && loginState != kLoginStateLoggingOut;
      break;
    // Only logged out gets here, given the test at the top. It must follow logging out: if a new
    // login has taken over meanwhile, the late end of the old logout is refused and cannot
    // overwrite it.
    default:
      allowed = loginState == kLoginStateLoggingOut;
      break;
  }
  if (allowed) loginState = target;
  return allowed;
}

bool CManagementServerAgent::SwapLoginState(int expected, int target) {
  std::lock_guard<std::mutex> guard(loginLock);
  if (loginState != expected) return false;
  loginState = target;
  return true;
}

void CManagementServerAgent::SetServerVersion(const CVersion &version) {
  std::lock_guard<std::mutex> guard(versionLock);
  serverVersion = version;
  // Asked of the argument, not of the member just assigned, which could call itself valid when it
  // is not.
  serverVersionValid = version.IsValid();
}

// Fills both strings or neither: on false the caller's values stay as they were.
bool CManagementServerAgent::GetVersionInfo(QString &server, QString &required) {
  std::lock_guard<std::mutex> guard(versionLock);
  if (!serverVersionValid || !requiredVersion.IsValid()) return false;
  server = QString::fromStdString(serverVersion.ToString());
  required = QString::fromStdString(requiredVersion.ToString());
  return true;
}

qulonglong CManagementServerAgent::GetDefaultViewProfileId() { return roleInfo.GetDefaultViewProfileId(); }
bool CManagementServerAgent::IsAutoConnectMatrixServer() { return roleInfo.IsAutoConnectMatrixServer(); }
SRoleInfo CManagementServerAgent::GetRoleInfo() { return roleInfo; }

QList<SEventTypeItem> CManagementServerAgent::GetSupportedEventList() { return siteEvents; }

// An unknown server gives an empty list, and value() adds no entry for it.
QList<SEventTypeItem> CManagementServerAgent::GetServerSupportedEventList(qulonglong serverId) {
  return serverEvents.value(serverId);
}

// Tells an event that has an entry, even an empty one, from an event without any; GetEventCouples
// returns an empty set for both.
bool CManagementServerAgent::HasEventCouples(unsigned int eventId) { return eventCouples.contains(eventId); }
QSet<unsigned int> CManagementServerAgent::GetEventCouples(unsigned int eventId) { return eventCouples.value(eventId); }

// Filters on each call, so the result follows the access-right table as it is now. The matrix id
// takes the place of the server id, with 0 as the device. HasAccessRight is asked directly, so an
// installed access check has no say here.
std::vector<SMatrixInfo> CManagementServerAgent::GetAccessibleMatrixList() {
  std::vector<SMatrixInfo> accessible;
  for (const SMatrixInfo &matrix : matrices)
    if (HasAccessRight(kMatrixAccessType, kMatrixAccessKey, matrix.id, 0)) accessible.push_back(matrix);
  return accessible;
}

// Looks through all held matrices, including those the user has no right to.
bool CManagementServerAgent::IsMatrixExisting(qulonglong id) {
  for (const SMatrixInfo &matrix : matrices)
    if (matrix.id == id) return true;
  return false;
}

void CManagementServerAgent::ApplyEMapTreeList() {
  QList<SEMapIndicatorInfo> records;
  {
    std::lock_guard<std::mutex> guard(heldListsLock);
    // A copy suffices because the records are values, so the device manager can be called without
    // the lock while the worker changes the held list.
    records = eMapList;
  }
  if (deviceManager) deviceManager->SetEMapTreeList(records);
}

void CManagementServerAgent::ApplyPanoramaList() {
  // The device manager copies the wrappers; they must stay alive meanwhile.
  std::lock_guard<std::mutex> guard(heldListsLock);
  // Runs with heldListsLock held, and that mutex is not recursive: SetPanoramaList must not lead
  // back to ApplyPanoramaList or ClearPanoramaList on the same thread.
  if (deviceManager) deviceManager->SetPanoramaList(panoramaList);
}

void CManagementServerAgent::ClearEMapTreeList() {
  std::lock_guard<std::mutex> guard(heldListsLock);
  eMapList.clear();
}

void CManagementServerAgent::ClearPanoramaList() {
  // The list is emptied under the lock and the wrappers are deleted after it. The swap waits for a
  // running ApplyPanoramaList, so wrappers still being copied are not deleted, and later readers
  // find an empty list instead of dangling pointers.
  QList<CPanoramaWrapper *> dropped;
  {
    std::lock_guard<std::mutex> guard(heldListsLock);
    dropped.swap(panoramaList);
  }
  qDeleteAll(dropped);
}

// ---- Events ----

int CManagementServerAgent::GetEventCategory(int eventId) {
  // Unsigned on purpose: ids below 3000 wrap to a hundred far outside the
  // table instead of landing on a negative one.
  const unsigned int hundred = (static_cast<unsigned int>(eventId) - 3000u) / 100u;
  // Id 3650 gives hundred 6 and category 1, and 8050 gives hundred 50, the metadata category. Id
  // 2999 wraps to 4294967295, whose hundred 42949672 matches no row, so the answer is -1.
  for (const SEventCategoryRow &row : kEventCategories)
    if (row.hundred == hundred) return row.category;
  return -1;
}

// Finds the name in one of two places: event 8050 with a device id is asked of that device's
// metadata agent, while with device id 0 it is looked up in the server's name table. The table
// lookup returns 0 when found and -1 otherwise; the name is cleared first, so no old text survives
// a miss.
int CManagementServerAgent::GetEventName(QString &name, int eventId, qulonglong serverId, qulonglong deviceId) {
  name.clear();
  if (deviceId != 0 && GetEventCategory(eventId) == kMetadataEventCategory) {
    // A metadata node names its own custom events.
    IDeviceAgent *agent = deviceManager ? deviceManager->FindDeviceAgent(serverId, deviceId) : nullptr;
    // The cast turns null into null, so the one test below covers a missing device manager, an
    // unknown device and a device of another kind.
    auto *node = dynamic_cast<CMetadataAgent *>(agent);
    if (!node) return -1;
    return node->GetCustomEventName(static_cast<uint32_t>(eventId), &name);
  }
  if (serverId == 0) return -1;
  // constFind tells a missing entry from an empty name and adds nothing to the map, as operator[]
  // would.
  const auto server = eventNames.constFind(serverId);
  if (server == eventNames.constEnd()) return -1;
  const auto entry = server->constFind(static_cast<unsigned int>(eventId));
  if (entry == server->constEnd()) return -1;
  name = *entry;
  return 0;
}

// ---- Session, address and account ----

void CManagementServerAgent::SetSessionId(uint32_t sessionId) {
  // Ends the call when nothing changes. The agent's own id is set before the others get theirs, so
  // if the device manager's round reaches this agent again, it stops here instead of looping.
  if (GetSessionId() == sessionId) return;
  CDeviceAgent::SetSessionId(sessionId);
  if (deviceManager) deviceManager->SetSessionIdToAllAgents(sessionId);
  if (eMapImageAgent) eMapImageAgent->SetSessionId(sessionId);
}

void CManagementServerAgent::SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId,
                                          uint64_t targetServerId) {
  CDeviceAgent::SetBasicInfo(host, port, originalServerId, targetServerId);
  // The picture agent is addressed by URL, so host and port are joined for it here.
  if (eMapImageAgent) eMapImageAgent->SetServerAddress(MakeHttpUrl(QString::fromUtf8(host), port));
}

void CManagementServerAgent::SetCredentials(const QByteArray &user, const QByteArray &password) {
  SetAccount(user, password);
  if (eMapImageAgent) {
    eMapImageAgent->SetUser(user);
    eMapImageAgent->SetPassword(password);
  }
}

// ---- Data sets by request code ----

int CManagementServerAgent::GetRemoteInfo(int requestCode) {
  // Both id lists take the same path, and this flag picks the image or the icon side. Other codes
  // return 1000 at once, without a fetch or a signal.
  const bool images = requestCode == kRequestEMapImageIds;
  if (!images && requestCode != kRequestEMapIconIds) return 1000;
  int result = kNoEMapAgentResult;
  if (eMapImageAgent) {
    result = images ? eMapImageAgent->FetchImageIDList(true) : eMapImageAgent->FetchIconImageIDList(true);
    // The pictures are downloaded only after their id list arrived. The result stays that of the
    // list fetch; a failed download does not show in it.
    if (result == 1000) {
      if (images)
        eMapImageAgent->DownloadAllImages();
      else
        eMapImageAgent->DownloadAllIcons();
    }
  }
  // Announced whatever the outcome: the dispatcher moves on either way.
  emit RemotelyGotData(images ? GotDataType_EMapImageIDList : GotDataType_EMapIconImageIDList);
  return result;
}

void CManagementServerAgent::LoadLocalEMapImageIDList() {
  if (eMapImageAgent) eMapImageAgent->LoadImageIDList(true);
}

void CManagementServerAgent::LoadLocalEMapIconImageIDList() {
  if (eMapImageAgent) eMapImageAgent->LoadIconImageIDList(true);
}

// ---- Site upkeep ----

void CManagementServerAgent::SortRootViews(CViewFolderWrapper *folder) {
  // Handles the views directly in this folder and does not go down into subfolders.
  if (!folder) return;
  // Hidden cells stay behind the visible ones: only the leading visible
  // cells are put in grid order.
  for (int32_t i = 0; i < folder->GetViewCount(); ++i)
    if (ILayoutWrapper *view = folder->GetView(i)) view->SortVisibleCells();
}

// Removes the device units whose plugin their own metadata server does not have. Without a device
// manager there is nothing to go through.
void CManagementServerAgent::RemoveUnsupportedMetadataDevices() {
  if (!deviceManager) return;
  for (IMetadataServerAgent *server : deviceManager->GetMetadataServerAgents()) {
    const qulonglong serverId = server->GetServerId();
    for (IDeviceUnitAgent *unit : deviceManager->GetDeviceUnitAgents(serverId)) {
      // The unit may go with the removal: read what is needed first.
      const qulonglong unitId = unit->GetDeviceId();
      if (!server->HasPlugin(unit->GetPluginId())) deviceManager->RemoveDevice(serverId, unitId);
    }
  }
}

// Empties the agent for another login. The login state, last error, versions and failover callback
// stay. It can run repeatedly, as the destructor calls it again after any earlier
// ClearFetchedData.
void CManagementServerAgent::Reset() {
  // The server ids stay: the device manager finds the agent by them.
  CDeviceAgent::SetSessionId(0);
  SetDeviceId(0);
  // The base method is named outright to bypass this class's override, so the E-Map picture agent
  // keeps its address; the session id above likewise is not spread to the other agents.
  CDeviceAgent::SetBasicInfo(QByteArray(), 0, GetServerId(), GetTargetServerId());
  SetName(QByteArray());
  SetAccount(QByteArray(), QByteArray());
  SetAccessCheck(AccessCheck());

  viewTypeManager->ClearServerLayoutList();
  {
    std::lock_guard<std::mutex> guard(settingCacheLock);
    settingCache->Clear();
    // Comes after Clear, so that emptying the cache cannot leave it reported as changed.
    settingCache->ClearChanged();
  }

  managementVolumeMissing = true;
  matrices.clear();
  accessRightTable.clear();
  accessRestricted = false;

  // Set to null after the delete, so a second Reset has nothing to free. Pointers handed out
  // earlier by the tree getters are invalid from here on.
  delete privateViewTree;
  privateViewTree = nullptr;
  delete sharedViewTree;
  sharedViewTree = nullptr;
  // Profile trees are released through this function and not by a plain delete. It has to accept
  // null, since a tree may not have been filled.
  ReleaseViewProfileFolderTree(privateProfileTree);
  privateProfileTree = nullptr;
  ReleaseViewProfileFolderTree(sharedProfileTree);
  sharedProfileTree = nullptr;

  // Both calls lock heldListsLock themselves, so Reset must not hold it here.
  ClearEMapTreeList();
  ClearPanoramaList();
  eventNames.clear();
  serverEvents.clear();
  siteEvents.clear();
  eventCouples.clear();
}
