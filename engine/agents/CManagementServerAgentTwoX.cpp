#include "engine/agents/CManagementServerAgentTwoX.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "OrvoBoreaManagementServiceH.h"
#include "OrvoBoreaManagementServiceStub.h"
#include "engine/agents/ManagementConversions.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/emap/CEMapImageAgentTwoX.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "engine/devices/support/Time64.h"
#include "engine/devices/support/ViewTree.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "src/DataWrapper/ViewTypeManager.h"
#include "sysutils/EngineLog.h"

namespace mgmt = OrvoBoreaManagementService;
using DataSet = SoapBindings::ManagementTypeId;

namespace {

// How long a call may wait for its answer: most answers are small, the
// site-wide lists and trees can be large, and the management volume is
// measured on the server while the call waits.
enum class EReceive { kShort, kLongList, kVolume };

// One call of the management service as every fetch makes it: a context of
// its own with the account and time-outs, the agent's session, the begin
// line, and on failure the result's text. The context (and what the answer
// holds) lives as long as this object.
class CManagementCall {
 public:
  CManagementCall(CManagementServerAgentTwoX &agent, std::string endpoint, EReceive receive)
      : context(agent.GetUser().constData(), agent.GetPassword().constData(), Devices::rpcSettings().connectTimeout,
                ReceiveTimeout(receive), Devices::rpcSettings().sendTimeout),
        endpoint(std::move(endpoint)),
        sessionId(agent.GetSessionId()) {}

  // Calls `stub` with the session followed by `args`. The result code: 1000,
  // or the fault's errorCode or the runtime's error.
  template <typename Stub, typename... Args>
  int Run(const char *operation, Stub stub, Args &&...args) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "soap_call_rp__%s begin", operation);
    const int rc = context.Call(endpoint, stub, sessionId, std::forward<Args>(args)...);
    if (rc != 0) SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", GetRpcResultText(&context, rc).c_str());
    return GetRpcResultCode(&context, rc);
  }

  // Keeps the bytes of the next answer, for AnswerDocument().
  void KeepAnswer() { context.KeepReceivedText(); }
  // The XML of the answer kept; empty when there is none in plain form.
  std::string AnswerDocument() const {
    std::string document;
    if (!context.ReceivedDocument(&document)) document.clear();
    return document;
  }

 private:
  static int ReceiveTimeout(EReceive receive) {
    const Devices::RpcSettings &settings = Devices::rpcSettings();
    switch (receive) {
      case EReceive::kLongList:
        return settings.longListReceiveTimeout;
      case EReceive::kVolume:
        return settings.managementVolumeReceiveTimeout;
      case EReceive::kShort:
        break;
    }
    return settings.receiveTimeout;
  }

  SoapContextWrapper context;
  const std::string endpoint;
  const unsigned int sessionId;
};

// The kind of a server or device record is the schema class the server
// sent; a class of no row (IVS servers, metadata nodes among them) is 0.
struct SEntityKindRow {
  DataSet type;
  EEntryKind kind;
};
const SEntityKindRow kEntityKinds[] = {
    {DataSet::RecordingServer, kEntryRecordingServer},
    {DataSet::MetadataServer, kEntryMetadataServer},
    {DataSet::ManageServer, kEntryManagementServer},
    {DataSet::VideoDevice, kEntryVideoDevice},
    {DataSet::IODevice, kEntryIODevice},
    {DataSet::Camera, kEntryCamera},
    {DataSet::DigitalInput, kEntryDigitalInput},
    {DataSet::OutputRelay, kEntryOutputRelay},
    {DataSet::PTZMotor, kEntryPTZMotor},
    {DataSet::Speaker, kEntrySpeaker},
    {DataSet::Microphone, kEntryMicrophone},
    {DataSet::MetadataSourceDevice, kEntryMetadataSourceDevice},
};

// The device classes whose common fields a device record takes.
const DataSet kDeviceClasses[] = {
    DataSet::VideoDevice, DataSet::IODevice, DataSet::Camera,   DataSet::DigitalInput, DataSet::OutputRelay,
    DataSet::Microphone,  DataSet::Speaker,  DataSet::PTZMotor, DataSet::MetadataNode, DataSet::MetadataSourceDevice,
};

// The generated type numbers of the rows above, looked up once: a site's
// lists ask for a record's kind tens of thousands of times.
struct SClassTypes {
  long kinds[std::size(kEntityKinds)];
  long devices[std::size(kDeviceClasses)];
};

const SClassTypes &ClassTypes() {
  static const SClassTypes types = [] {
    SClassTypes t{};
    for (size_t i = 0; i < std::size(kEntityKinds); ++i)
      t.kinds[i] = SoapBindings::managementSoapType(kEntityKinds[i].type);
    for (size_t i = 0; i < std::size(kDeviceClasses); ++i)
      t.devices[i] = SoapBindings::managementSoapType(kDeviceClasses[i]);
    return t;
  }();
  return types;
}

int32_t EntityKind(const mgmt::Entity &entity) {
  const long type = entity.soap_type();
  const SClassTypes &types = ClassTypes();
  for (size_t i = 0; i < std::size(kEntityKinds); ++i)
    if (types.kinds[i] == type) return kEntityKinds[i].kind;
  return kEntryOther;
}

bool IsDeviceClass(const mgmt::Entity &entity) {
  const SClassTypes &types = ClassTypes();
  return std::find(std::begin(types.devices), std::end(types.devices), entity.soap_type()) != std::end(types.devices);
}

QByteArray Bytes(const std::string &text) { return QByteArray(text.data(), static_cast<int>(text.size())); }

std::vector<SInterfaceEntry> Interfaces(const mgmt::InterfaceList &list) {
  std::vector<SInterfaceEntry> out;
  out.reserve(list.item.size());
  for (const mgmt::InterfaceItem &item : list.item) {
    SInterfaceEntry face;
    face.ipLan = Bytes(item.ip_LAN);
    face.portLan = static_cast<int32_t>(item.port_LAN);
    face.ipWan = Bytes(item.ip_WAN);
    face.portWan = static_cast<int32_t>(item.port_WAN);
    face.mac = Bytes(item.mac);
    out.push_back(face);
  }
  return out;
}

SServerEntry ConvertServerEntity(const mgmt::ServerEntity &entity) {
  SServerEntry record;
  record.kind = EntityKind(entity);
  record.id = entity.id;
  record.name = Bytes(entity.name);
  record.enable = entity.enable;
  record.info = Bytes(entity.info);
  record.uiOrder = static_cast<int32_t>(entity.uiOrder);
  record.interfaceList = Interfaces(entity.interfaceList);
  record.timeZone.areaCode = entity.timeZone.areaCode;
  record.timeZone.dst = entity.timeZone.dst;
  record.totalVolumeSize = entity.totalVolumeSize;
  record.serveMode = static_cast<int32_t>(entity.serveMode);
  record.serverVersion = Bytes(entity.serverVersion);
  record.hasRedundantPower = entity.hasRedundantPower ? 1 : 0;
  record.configCompatibility = static_cast<int32_t>(entity.configCompatibility);
  record.osPlatform = static_cast<int32_t>(entity.osPlatform);
  record.hwPlatform = static_cast<int32_t>(entity.hwPlatform);
  record.hwPlatformAdditionInfo1 = static_cast<int32_t>(entity.hwPlatform_addtion_info_1);
  return record;
}

// A walk over a server-supplied device tree. The tree is recursed on the
// caller's stack and may hold a cycle (multi-reference XML), so it stops at
// the conversions' depth limit and takes each entity once.
struct SDeviceWalk {
  // A unit's tree is a handful of entities: those are looked up in a short
  // list, and only a larger walk (a whole answer's) pays for a hash set.
  static constexpr size_t kListed = 16;
  const void *listed[kListed] = {};
  size_t listedCount = 0;
  std::unordered_set<const void *> seen;
  bool cut = false;

  bool Enter(const void *node, int depth) {
    if (depth >= ManagementConversions::kMaxTreeDepth) {
      cut = true;
      return false;
    }
    if (std::find(listed, listed + listedCount, node) != listed + listedCount) return false;
    if (listedCount < kListed) {
      listed[listedCount++] = node;
      return true;
    }
    return seen.insert(node).second;
  }
  void LogCut() const {
    if (cut)
      SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                               "Device tree deeper than %d levels: the deeper part is left out",
                               ManagementConversions::kMaxTreeDepth);
  }
};

void ConvertCameraProfiles(const mgmt::Camera &camera, SDeviceEntry &record) {
  if (!camera.outputProfileList) return;
  int32_t position = 0;
  for (const mgmt::OutputProfile &profile : camera.outputProfileList->item) {
    StreamProfileInfo info;
    info.streamIndex = profile.streamIndex;
    info.position = position++;
    info.bitRate = Bytes(profile.bitrate);
    info.frameRate = Bytes(profile.frameRate);
    info.resolution = Bytes(profile.resolution);
    info.codec = Bytes(profile.codec);
    info.quality = Bytes(profile.quality);
    info.name = Bytes(profile.customProfileName.empty() ? profile.profileName : profile.customProfileName);
    record.streamProfiles.push_back(info);
  }
}

void ConvertPtzMotor(const mgmt::PTZMotor &motor, SDeviceEntry &record) {
  record.cameraId = motor.cameraId;
  // A motor that states no capability is taken to have none.
  if (const mgmt::PTZCapability *c = motor.capability) {
    const bool flags[] = {c->supportPan,    c->supportTilt,       c->supportZoom,         c->supportFocus,
                          c->supportPreset, c->supportAutoPan,    c->supportAreaZoom,     c->supportHome,
                          c->supportMove,   c->supportContinuous, c->supportDynamicSpeed, c->supportAutoFocus};
    for (size_t i = 0; i < sizeof flags / sizeof flags[0]; ++i) record.ptzCapabilities[i] = flags[i] ? 1 : 0;
  }
  record.ptzCapabilities[kPtzCapFlag1] = 1;
  record.ptzCapabilities[kPtzCapFlag2] = 1;
}

template <typename Child>
void ConvertChildren(const std::vector<Child *> &children, SDeviceEntry &record, int depth, SDeviceWalk &walk);

// `record` is a new one.
void ConvertDeviceEntityAt(const mgmt::Entity &entity, SDeviceEntry &record, int depth, SDeviceWalk &walk) {
  record.enable = false;
  if (!IsDeviceClass(entity)) return;
  record.kind = EntityKind(entity);
  record.id = entity.id;
  record.name = Bytes(entity.name);
  record.enable = entity.enable;
  record.info = Bytes(entity.info);
  record.uiOrder = static_cast<int32_t>(entity.uiOrder);

  if (const auto *group = dynamic_cast<const mgmt::GroupIPEntity *>(&entity)) {
    record.interfaceList = Interfaces(group->interfaceList);
    record.brand = Bytes(group->brand);
    record.model = Bytes(group->model);
    record.loginName = Bytes(group->loginName);
    record.password = Bytes(group->password);
    ConvertChildren(group->childList.item, record, depth, walk);
  } else if (const auto *camera = dynamic_cast<const mgmt::Camera *>(&entity)) {
    ConvertCameraProfiles(*camera, record);
  } else if (const auto *motor = dynamic_cast<const mgmt::PTZMotor *>(&entity)) {
    ConvertPtzMotor(*motor, record);
  } else if (const auto *node = dynamic_cast<const mgmt::MetadataNode *>(&entity)) {
    record.pluginId = Bytes(node->pluginNodeId);
    record.isMetadataSource = node->childList != nullptr;
    if (node->childList) ConvertChildren(node->childList->item, record, depth, walk);
  } else if (const auto *source = dynamic_cast<const mgmt::MetadataSourceDevice *>(&entity)) {
    record.pluginId = Bytes(source->pluginId);
    record.isMetadataSource = source->childList != nullptr;
    if (source->childList) ConvertChildren(source->childList->item, record, depth, walk);
  }
}

template <typename Child>
void ConvertChildren(const std::vector<Child *> &children, SDeviceEntry &record, int depth, SDeviceWalk &walk) {
  record.childList.reserve(children.size());
  for (const Child *child : children) {
    if (!child || !walk.Enter(child, depth + 1)) continue;
    record.childList.emplace_back();
    ConvertDeviceEntityAt(*child, record.childList.back(), depth + 1, walk);
  }
}

// Device accounts go to the device agents only: the cached answer, which is
// never read back, keeps none. Only groups of `entities` (at `depth`) and
// of their children hold accounts and children, so only they are walked
// (and counted by the walk).
void StripDeviceAccounts(const std::vector<mgmt::Entity *> &entities, int depth, SDeviceWalk &walk) {
  for (mgmt::Entity *entity : entities) {
    auto *group = dynamic_cast<mgmt::GroupIPEntity *>(entity);
    if (!group || !walk.Enter(group, depth)) continue;
    group->loginName.clear();
    group->password.clear();
    StripDeviceAccounts(group->childList.item, depth + 1, walk);
  }
}

void AppendPairs(const mgmt::DeviceIDList &list, std::vector<std::pair<uint64_t, uint64_t> > &out) {
  out.reserve(out.size() + list.id.size());
  for (const mgmt::DeviceIDItem &item : list.id) out.emplace_back(item.server, item.device);
}

SCameraAssociation ConvertAssociation(const mgmt::AssociateList &list) {
  SCameraAssociation association;
  association.cameraId = list.cameraId;
  AppendPairs(list.digitalInput, association.digitalInputs);
  AppendPairs(list.outputRelay, association.outputRelays);
  AppendPairs(list.microphone, association.microphones);
  AppendPairs(list.speaker, association.speakers);
  AppendPairs(list.ptzMotor, association.ptzMotors);
  AppendPairs(list.metadataNode, association.metadataNodes);
  return association;
}

// One fetch of a data set: the call, and on success `use` of the answer
// (while the call's context still holds it), then the announcement of
// `kind`. A failed call leaves everything as it was. A `use` that caches
// the answer takes its XML document as received as well.
template <typename Response, typename Stub, typename Use, typename... Args>
int FetchDataSet(CManagementServerAgentTwoX &agent, std::string endpoint, EReceive receive, const char *operation,
                 IServerAgent::ERemotelyGotDataType kind, Stub stub, Use use, Args &&...args) {
  constexpr bool kCaches = std::is_invocable_v<Use &, Response &, const std::string &>;
  CManagementCall call(agent, std::move(endpoint), receive);
  if (kCaches) call.KeepAnswer();
  Response r;
  const int rc = call.Run(operation, stub, std::forward<Args>(args)..., r);
  if (rc != kRpcResultOk) return rc;
  if constexpr (kCaches)
    use(r, call.AnswerDocument());
  else
    use(r);
  emit agent.RemotelyGotData(kind);
  return kRpcResultOk;
}

std::vector<uint64_t> UnitIdsOf(CDeviceManager &manager, uint64_t serverId) {
  std::vector<uint64_t> ids;
  for (IDeviceUnitAgent *unit : manager.GetDeviceUnitAgents(serverId)) ids.push_back(unit->GetDeviceId());
  return ids;
}

// The fetches of the request-code table: what each code asks for, and
// whether its answer is 1000 whatever the fetch gave (the per-server fetches
// that leave a failing server out).
struct SFetchRow {
  int requestCode;
  int (CManagementServerAgentTwoX::*fetch)();
  bool alwaysSucceeds;
};
const SFetchRow kFetches[] = {
    {3, &CManagementServerAgentTwoX::GetMetadataSourceNodeAdditionalParameter, true},
    {4, &CManagementServerAgentTwoX::GetCameraAssociateList, false},
    {6, &CManagementServerAgentTwoX::GetAccessRightBitStreamTable, false},
    {7, &CManagementServerAgentTwoX::GetCurrentRole, false},
    {8, &CManagementServerAgentTwoX::FetchPrivateViewTree, false},
    {9, &CManagementServerAgentTwoX::FetchSharedViewTree, false},
    {10, &CManagementServerAgentTwoX::FetchPrivateViewProfileTree, false},
    {11, &CManagementServerAgentTwoX::FetchSharedViewProfileTree, false},
    {12, &CManagementServerAgentTwoX::GetViewLayoutList, false},
    {13, &CManagementServerAgentTwoX::GetEMapTreeList, false},
    {14, &CManagementServerAgentTwoX::GetPanoramaList, false},
    {17, &CManagementServerAgentTwoX::GetEventCouplesList, false},
    {18, &CManagementServerAgentTwoX::GetAllEventActionItemLists, false},
    {19, &CManagementServerAgentTwoX::GetSupportedEventActionList, false},
    {20, &CManagementServerAgentTwoX::GetCustomEventList, true},
    {21, &CManagementServerAgentTwoX::GetMetadataSourceNodeTag, false},
    {22, &CManagementServerAgentTwoX::GetManagementVolume, false},
    {23, &CManagementServerAgentTwoX::GetFailoverLog, false},
    {25, &CManagementServerAgentTwoX::GetSupportMetadataPluginInfo, false},
    {27, &CManagementServerAgentTwoX::GetUserList, false},
};

}  // namespace

CManagementServerAgentTwoX::CManagementServerAgentTwoX(CDeviceManager *deviceManager)
    : CManagementServerAgent(deviceManager) {
  SetProtocolGeneration(1);
  SetEMapAgent(new CEMapImageAgentTwoX(GetSettingCache()));
}

// The worker must not run an override of this class once its members go.
CManagementServerAgentTwoX::~CManagementServerAgentTwoX() {
  StopThread();
  ReleaseViewProfileFolderTree(privateProfileTree);
  privateProfileTree = nullptr;
  ReleaseViewProfileFolderTree(sharedProfileTree);
  sharedProfileTree = nullptr;
}

std::string CManagementServerAgentTwoX::Endpoint() {
  return SoapContextWrapper::RpcEndpoint(GetHttpUrl().toUtf8().toStdString());
}

int CManagementServerAgentTwoX::GetRemoteInfoList(int requestCode, const QList<qulonglong> &ids, qulonglong serverId) {
  switch (requestCode) {
    case 1:
      return GetServerList(ids);
    case 2:
      return GetServerDevices(serverId, ids);
    case 5:
      return GetMatrixList(ids);
    case 18:
      return GetEventActionItemList(serverId, ids);
    default:
      return 1000;
  }
}

int CManagementServerAgentTwoX::GetRemoteInfo(int requestCode) {
  for (const SFetchRow &row : kFetches) {
    if (row.requestCode != requestCode) continue;
    const int rc = (this->*row.fetch)();
    return row.alwaysSucceeds ? kRpcResultOk : rc;
  }
  return CManagementServerAgent::GetRemoteInfo(requestCode);
}

// ---- Site lists ----

int CManagementServerAgentTwoX::GetServerList(const QList<qulonglong> &ids) {
  mgmt::ServerIDItemList request;
  for (qulonglong id : ids) {
    mgmt::ServerIDItem item{};
    item.id = id;
    request.item.push_back(item);
  }
  return FetchDataSet<mgmt::rp__getServerListResponse>(
      *this, Endpoint(), EReceive::kLongList, "getServerList", GotDataType_ServerList,
      mgmt::soap_call_rp__getServerList,
      [this, &ids](mgmt::rp__getServerListResponse &r, const std::string &document) {
        KeepAnswerDocument(DataSet::ServerList, &r, document, 0);
        std::vector<SServerEntry> records;
        records.reserve(r.serverList.item.size());
        for (const mgmt::ServerEntity *entity : r.serverList.item)
          if (entity) records.push_back(ConvertServerEntity(*entity));
        CDeviceManager *manager = GetDeviceManager();
        if (!manager) return;
        std::vector<uint64_t> candidates;
        if (ids.isEmpty()) {
          for (IServerAgent *agent : manager->GetServerAgents())
            if (agent->GetServerId() != 0) candidates.push_back(agent->GetServerId());
        } else {
          candidates.assign(ids.begin(), ids.end());
        }
        manager->RemoveAbsentServers(candidates, records);
        manager->UpdateServerList(records);
      },
      request);
}

int CManagementServerAgentTwoX::GetServerDevices(qulonglong serverId, const QList<qulonglong> &ids) {
  CDeviceManager *manager = GetDeviceManager();
  // A server that stands by for failover serves no devices of its own.
  IRecordingServerAgent *recording = manager ? manager->FindRecordingServerAgentById(serverId) : nullptr;
  if (recording && recording->GetServeMode() == kServeModeFailover) {
    for (uint64_t id : UnitIdsOf(*manager, serverId)) manager->RemoveDevice(serverId, id);
    return kRpcResultOk;
  }
  const int rc = GetDeviceList(serverId, ids);
  if (rc != kRpcResultOk) return rc;
  if (manager) manager->MoveDevicesOfFailoverTarget(serverId);
  return kRpcResultOk;
}

int CManagementServerAgentTwoX::GetDeviceList(qulonglong serverId, const QList<qulonglong> &ids) {
  // The management server itself has no devices.
  if (serverId == GetServerId()) return kRpcResultOk;
  mgmt::BITS64_IDList request;
  request.id.assign(ids.begin(), ids.end());
  return FetchDataSet<mgmt::rp__getDeviceListResponse>(
      *this, Endpoint(), EReceive::kLongList, "getDeviceList", GotDataType_DeviceList,
      mgmt::soap_call_rp__getDeviceList,
      [this, serverId, &ids](mgmt::rp__getDeviceListResponse &r, const std::string &document) {
        std::vector<SDeviceEntry> records;
        records.reserve(r.deviceList.item.size());
        for (const mgmt::Entity *entity : r.deviceList.item) {
          if (!entity) continue;
          records.emplace_back();
          ConvertDeviceEntity(*entity, records.back());
        }
        // The cache empties the same members in the text it keeps.
        SDeviceWalk stripWalk;
        StripDeviceAccounts(r.deviceList.item, 0, stripWalk);
        KeepAnswerDocument(DataSet::DeviceList, &r, document, serverId);

        CDeviceManager *manager = GetDeviceManager();
        if (!manager) return;
        if (!ids.isEmpty())
          manager->RemoveAbsentDevices(serverId, std::vector<uint64_t>(ids.begin(), ids.end()), records);
        else if (records.empty())
          manager->RemoveAbsentDevices(serverId, UnitIdsOf(*manager, serverId), records);
        manager->UpdateDeviceList(serverId, records);
      },
      serverId, request);
}

void CManagementServerAgentTwoX::ConvertDeviceEntity(const OrvoBoreaManagementService::Entity &entity,
                                                     SDeviceEntry &record) {
  record = SDeviceEntry();
  SDeviceWalk walk;
  walk.Enter(&entity, 0);
  ConvertDeviceEntityAt(entity, record, 0, walk);
  walk.LogCut();
}

// ---- Fetches by data-set kind ----

int CManagementServerAgentTwoX::GetCameraAssociateList() {
  return FetchDataSet<mgmt::rp__getCameraAssociateListResponse>(
      *this, Endpoint(), EReceive::kLongList, "getCameraAssociateList", GotDataType_CameraAssociateList,
      mgmt::soap_call_rp__getCameraAssociateList,
      [this](mgmt::rp__getCameraAssociateListResponse &r, const std::string &document) {
        KeepAnswerDocument(DataSet::CameraAssociateList, &r, document, 0);
        std::vector<SServerCameraAssociations> list;
        for (const mgmt::CameraAssociateServerItem *server : r.cameraAssociateList.item) {
          if (!server) continue;
          SServerCameraAssociations entry;
          entry.serverId = server->serverId;
          for (const mgmt::AssociateList *camera : server->cameraList.item)
            if (camera) entry.associations.push_back(ConvertAssociation(*camera));
          list.push_back(std::move(entry));
        }
        if (CDeviceManager *manager = GetDeviceManager()) manager->UpdateCameraAssociations(list);
      });
}

int CManagementServerAgentTwoX::FetchViewTree(int type) {
  const bool isPrivate = type == ManagementTrees::kPrivateTree;
  return FetchDataSet<mgmt::rp__getViewTreeResponse>(
      *this, Endpoint(), EReceive::kLongList, "getViewTree",
      isPrivate ? GotDataType_PrivateViewTree : GotDataType_SharedViewTree, mgmt::soap_call_rp__getViewTree,
      [this, type, isPrivate](mgmt::rp__getViewTreeResponse &r) {
        KeepAnswer(DataSet::ViewTree, &r, static_cast<uint64_t>(type));
        CViewFolderWrapper *&held = isPrivate ? privateViewTree : sharedViewTree;
        delete held;
        // A tree without its root folder is an empty tree.
        held = r.viewFolder ? ManagementConversions::ConvertViewFolder(*r.viewFolder) : new CViewFolderWrapper;
        held->SetName(
            QString::fromUtf8(isPrivate ? ManagementTrees::kPrivateViewsName : ManagementTrees::kPublicViewsName));
        SortRootViews(held);
      },
      type);
}

int CManagementServerAgentTwoX::FetchViewProfileTree(int type) {
  const bool isPrivate = type == ManagementTrees::kPrivateTree;
  return FetchDataSet<mgmt::rp__getViewProfileTreeResponse>(
      *this, Endpoint(), EReceive::kLongList, "getViewProfileTree",
      isPrivate ? GotDataType_PrivateViewProfileTree : GotDataType_SharedViewProfileTree,
      mgmt::soap_call_rp__getViewProfileTree,
      [this, type, isPrivate](mgmt::rp__getViewProfileTreeResponse &r) {
        KeepAnswer(DataSet::ViewProfileTree, &r, static_cast<uint64_t>(type));
        mgmt::ViewProfileFolder *&held = isPrivate ? privateProfileTree : sharedProfileTree;
        ReleaseViewProfileFolderTree(held);
        held = r.viewProfileFolder ? CopyViewProfileFolderTree(r.viewProfileFolder) : new mgmt::ViewProfileFolder();
        held->name = isPrivate ? ManagementTrees::kPrivateProfilesName : ManagementTrees::kPublicProfilesName;
      },
      type);
}

int CManagementServerAgentTwoX::FetchPrivateViewTree() { return FetchViewTree(ManagementTrees::kPrivateTree); }
int CManagementServerAgentTwoX::FetchSharedViewTree() { return FetchViewTree(ManagementTrees::kSharedTree); }
int CManagementServerAgentTwoX::FetchPrivateViewProfileTree() {
  return FetchViewProfileTree(ManagementTrees::kPrivateTree);
}
int CManagementServerAgentTwoX::FetchSharedViewProfileTree() {
  return FetchViewProfileTree(ManagementTrees::kSharedTree);
}

int CManagementServerAgentTwoX::GetViewLayoutList() {
  return FetchDataSet<mgmt::rp__getViewLayoutListResponse>(
      *this, Endpoint(), EReceive::kShort, "getViewLayoutList", GotDataType_ViewLayoutList,
      mgmt::soap_call_rp__getViewLayoutList, [this](mgmt::rp__getViewLayoutListResponse &r) {
        KeepAnswer(DataSet::ViewLayoutList, &r, 0);
        std::vector<SViewTypeInfo> layouts;
        if (r.viewLayoutList) ManagementConversions::ConvertViewLayoutList(*r.viewLayoutList, layouts);
        // The view-type manager takes the layouts over.
        GetViewTypeManager()->SetServerLayoutList(layouts);
      });
}

// An answer without its list keeps the E-Maps (or panoramas) held, and
// still hands them on.
int CManagementServerAgentTwoX::GetEMapTreeList() {
  return FetchDataSet<mgmt::rp__getEMapTreeListResponse>(
      *this, Endpoint(), EReceive::kShort, "getEMapTreeList", GotDataType_EMapTreeList,
      mgmt::soap_call_rp__getEMapTreeList, [this](mgmt::rp__getEMapTreeListResponse &r) {
        QList<SEMapIndicatorInfo> records;
        if (r.eMapTreeList) {
          KeepAnswer(DataSet::EMapTreeList, &r, 0);
          for (const mgmt::EMapIndicator *indicator : r.eMapTreeList->item) {
            if (!indicator) continue;
            SEMapIndicatorInfo record;
            ManagementConversions::ConvertEMapIndicator(*indicator, record);
            records.append(record);
          }
        }
        // The worker's saves replace the list too; the device manager is
        // handed whichever list is held last.
        std::lock_guard<std::mutex> guard(heldListsLock);
        if (r.eMapTreeList) eMapList.swap(records);
        if (CDeviceManager *manager = GetDeviceManager()) manager->SetEMapTreeList(eMapList);
      });
}

int CManagementServerAgentTwoX::GetPanoramaList() {
  return FetchDataSet<mgmt::rp__getPanoramaListResponse>(
      *this, Endpoint(), EReceive::kShort, "getPanoramaList", GotDataType_PanoramaList,
      mgmt::soap_call_rp__getPanoramaList, [this](mgmt::rp__getPanoramaListResponse &r) {
        QList<CPanoramaWrapper *> panoramas;
        if (r.panoramaList) {
          KeepAnswer(DataSet::PanoramaList, &r, 0);
          for (const mgmt::Panorama *panorama : r.panoramaList->item)
            if (CPanoramaWrapper *wrapper = panorama ? ManagementConversions::ConvertPanorama(*panorama) : nullptr)
              panoramas.append(wrapper);
        }
        {
          // The worker's saves replace the list too; the device manager
          // copies the wrappers while they cannot go.
          std::lock_guard<std::mutex> guard(heldListsLock);
          if (r.panoramaList) panoramaList.swap(panoramas);
          if (CDeviceManager *manager = GetDeviceManager()) manager->SetPanoramaList(panoramaList);
        }
        // The list replaced, or nothing when the answer had none.
        qDeleteAll(panoramas);
      });
}

int CManagementServerAgentTwoX::GetManagementVolume() {
  return FetchDataSet<mgmt::rp__getManagementVolumeResponse>(
      *this, Endpoint(), EReceive::kVolume, "getManagementVolume", GotDataType_ManagementVolume,
      mgmt::soap_call_rp__getManagementVolume,
      [this](mgmt::rp__getManagementVolumeResponse &r) { managementVolumeMissing = r.allVolumeList.item.empty(); });
}

int CManagementServerAgentTwoX::GetFailoverLog() {
  // Every server, from the beginning to a day ahead, so that periods still
  // running are included. The service counts these times in Time64 units,
  // as it counts every other.
  const mgmt::BITS64_IDList everyServer;
  const LONG64 endTime = QDateTimeToTime64(QDateTime::currentDateTimeUtc().addDays(1));
  return FetchDataSet<mgmt::rp__getFailoverLogResponse>(
      *this, Endpoint(), EReceive::kShort, "getFailoverLog", GotDataType_FailoverLog,
      mgmt::soap_call_rp__getFailoverLog,
      [this](mgmt::rp__getFailoverLogResponse &r) {
        if (FailoverLogCallback callback = GetFailoverLogCallback())
          callback(&r.failoverLogList, GetFailoverLogContext());
      },
      everyServer, static_cast<LONG64>(0), endTime);
}
