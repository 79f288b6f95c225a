#include "OrvoBoreaManagementServiceH.h"
#include "OrvoBoreaManagementServiceStub.h"
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/agents/ManagementRpcLog.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/soap/management/support/ManagementTypeIds.h"

namespace mgmt = OrvoBoreaManagementService;
using SoapBindings::ManagementTypeId;

namespace {

// The access types whose questions are answered other than from the role's
// per-server and default device entries.
enum EAccessType : int {
  kAccessGeneral = 1,  // the role's general bit string
  kAccessServer = 6,   // a server the role lists is refused
  kAccessCamera = 13,
  kAccessDigitalInput = 14,
  kAccessDigitalOutput = 15,
  kAccessPtzMotor = 16,
  kAccessMetadataNode = 19,
};

// The category of events that count as configured whether or not a pair
// names them: the custom events of metadata sources.
constexpr int kAlwaysPairedCategory = 9;

SRoleInfo RoleOf(const mgmt::Role &role) {
  SRoleInfo info;
  info.SetId(role.id);
  info.SetInfo(role.info);
  info.SetName(role.name);
  info.SetDefaultDataType(role.defaultDataType);
  info.SetAutoConnectMatrixServer(role.isAutoConnectMatrixServer);
  info.SetDefaultViewProfileId(role.defaultViewProfileId);
  info.SetPriorities(role.priorityPTZ, role.priorityTalk, role.priorityView, role.priorityMatrix);
  info.SetApplyPlaybackTimeLimit(role.applyPlaybackTimeLimit);
  info.SetPlaybackTimeLimit(role.playbackTimeLimit);
  info.SetGeneralItemAccessBitStream(role.generalItemAccessBitStream);
  for (const mgmt::ItemForDefaultBitStream *item : role.defaultDeviceAccessBitStreamList.item) {
    if (!item) continue;
    SRoleDefaultAccess entry;
    entry.type = item->Type;
    entry.bits = item->bits;
    info.AddDefaultDeviceAccess(entry);
  }
  if (!role.serverList) return info;
  for (const mgmt::ServerItemForBitStream *item : role.serverList->item) {
    if (!item) continue;
    SRoleServerAccess entry;
    entry.type = item->Type;
    entry.serverId = item->Id;
    entry.bits = item->bits;
    if (item->deviceList) {
      for (const mgmt::ItemForBitStream *device : item->deviceList->item) {
        if (!device) continue;
        SRoleDeviceAccess access;
        access.deviceId = device->Id;
        access.bits = device->bits;
        entry.devices.push_back(access);
      }
    }
    info.AddServerAccess(entry);
  }
  return info;
}

// The (server id, device id) of every child of `unit` that a question of
// `type` is about; none for the types that have no children.
std::vector<std::pair<uint64_t, uint64_t> > ChildrenOfType(IDeviceUnitAgent *unit, int type) {
  std::vector<std::pair<uint64_t, uint64_t> > out;
  const auto add = [&out](IDeviceAgent *agent) { out.emplace_back(agent->GetServerId(), agent->GetDeviceId()); };
  switch (type) {
    case kAccessCamera:
      for (ICameraAgent *camera : unit->GetCameraAgents()) add(camera);
      break;
    case kAccessDigitalInput:
    case kAccessDigitalOutput:
      for (IDIOAgent *io : unit->GetDIOAgents())
        if (io->IsInput() == (type == kAccessDigitalInput)) add(io);
      break;
    case kAccessPtzMotor:
      for (IPTZAgent *motor : unit->GetPTZAgents()) add(motor);
      break;
    case kAccessMetadataNode:
      for (IMetadataAgent *node : unit->GetMetadataAgents()) add(node);
      break;
    default:
      break;
  }
  return out;
}

}  // namespace

int CManagementServerAgentTwoX::GetCurrentRole() {
  Devices::RpcContext context(GetUser(), GetPassword());
  ManagementRpcLog::Begin("getCurrentRole");
  mgmt::rp__getCurrentRoleResponse r;
  const int rc = context.Call(Endpoint(), mgmt::soap_call_rp__getCurrentRole, GetSessionId(), r);
  if (rc != SOAP_OK) {
    // Rights that can no longer be confirmed are not granted on the strength
    // of an older answer.
    std::lock_guard<std::mutex> guard(rightsLock);
    accessRestricted = false;
    return ManagementRpcLog::Failed(context, rc);
  }
  KeepAnswer(ManagementTypeId::CurrentRole, &r, 0);
  {
    std::lock_guard<std::mutex> guard(rightsLock);
    // An answer without a role leaves nothing to grant from: the flag goes
    // down and every question is refused, while the old record stays for
    // the readers of its other fields.
    if (r.roleInfo) roleInfo = RoleOf(*r.roleInfo);
    accessRestricted = r.roleInfo != nullptr;
  }
  emit RemotelyGotData(IServerAgent::GotDataType_CurrentRole);
  return GetRpcResultCode(&context, rc);
}

int CManagementServerAgentTwoX::GetAccessRightBitStreamTable() {
  Devices::RpcContext context(GetUser(), GetPassword());
  ManagementRpcLog::Begin("getAccessRightBitStreamTable");
  mgmt::rp__getAccessRightBitStreamTableResponse r;
  const int rc = context.Call(Endpoint(), mgmt::soap_call_rp__getAccessRightBitStreamTable, GetSessionId(), r);
  if (rc != SOAP_OK) return ManagementRpcLog::Failed(context, rc);
  KeepAnswer(ManagementTypeId::AccessRightBitStreamTable, &r, 0);
  std::vector<SAccessRightTableEntry> table;
  table.reserve(r.table.size());
  for (const mgmt::Table *row : r.table) {
    if (!row) continue;
    SAccessRightTableEntry entry;
    entry.type = row->type;
    entry.bitCodes = row->bitCodes.bit;
    entry.defaultBits = row->defaultBits;
    table.push_back(std::move(entry));
  }
  {
    std::lock_guard<std::mutex> guard(rightsLock);
    accessRightTable.swap(table);
  }
  emit RemotelyGotData(IServerAgent::GotDataType_AccessRightBitStreamTable);
  return GetRpcResultCode(&context, rc);
}

int CManagementServerAgentTwoX::GetUserList() {
  currentUserId = 0;
  Devices::RpcContext context(GetUser(), GetPassword());
  ManagementRpcLog::Begin("getUserList");
  mgmt::rp__getUserListResponse r;
  const int rc = context.Call(Endpoint(), mgmt::soap_call_rp__getUserList, GetSessionId(), r);
  if (rc != SOAP_OK) return ManagementRpcLog::Failed(context, rc);
  if (r.userList) {
    KeepAnswer(ManagementTypeId::UserList, &r, 0);
    const std::string userName = GetUser().toStdString();
    // Names are compared byte for byte; of several equal names the last wins.
    qulonglong id = 0;
    for (const mgmt::SysConfigReadSwitchableSimpleItem *user : r.userList->item)
      if (user && user->name == userName) id = user->id;
    currentUserId = id;
  }
  return GetRpcResultCode(&context, rc);
}

int CManagementServerAgentTwoX::AccessPosition(int type, int key) const {
  for (const SAccessRightTableEntry &entry : accessRightTable) {
    if (entry.type != type) continue;
    for (size_t i = 0; i < entry.bitCodes.size(); ++i)
      if (entry.bitCodes[i] == static_cast<uint32_t>(key)) return static_cast<int>(i);
    return -1;
  }
  return -1;
}

// Nothing is granted without a role in hand: before the first one arrives,
// after a failed or empty fetch and after a reset (which lowers the flag).
// The server enforces its own rights; the client must not offer what it
// cannot show to be allowed.
bool CManagementServerAgentTwoX::HasAccessRight(int type, int key, qulonglong serverId, qulonglong deviceId) {
  std::lock_guard<std::mutex> guard(rightsLock);
  if (!accessRestricted) return false;
  if (type == kAccessServer) return !roleInfo.HasServerEntry(serverId);
  const int position = AccessPosition(type, key);
  char bit = 0;
  if (type == kAccessGeneral) return roleInfo.GetGeneralItemAccess(bit, position) && bit == kAccessGranted;
  return roleInfo.GetDeviceAccess(bit, position, static_cast<uint16_t>(type), serverId, deviceId) &&
         bit == kAccessGranted;
}

bool CManagementServerAgentTwoX::HasAccessRightOnAnyDevice(int type, int key) {
  CDeviceManager *const manager = GetDeviceManager();
  if (!manager) return false;
  bool granted = false;
  for (IServerAgent *server : manager->GetServerAgents()) {
    for (IDeviceUnitAgent *unit : manager->GetDeviceUnitAgents(server->GetDeviceId())) {
      if (type == kAccessGeneral) {
        granted = HasAccessRight(kAccessGeneral, key, 0, 0);
        continue;
      }
      for (const auto &child : ChildrenOfType(unit, type)) {
        if (HasAccessRight(type, key, child.first, child.second)) {
          granted = true;
          break;
        }
      }
    }
  }
  return granted;
}

bool CManagementServerAgentTwoX::HasEventActionPair(int eventId, qulonglong serverId, qulonglong deviceId) {
  if (GetEventCategory(eventId) == kAlwaysPairedCategory) return true;
  CDeviceManager *const manager = GetDeviceManager();
  return manager && manager->HasEventActionPair(serverId, deviceId, eventId);
}

void CManagementServerAgentTwoX::ClearFetchedData() {
  // The reset lowers the flag and empties the table while questions may be
  // asked: both happen under the rights' lock.
  std::lock_guard<std::mutex> guard(rightsLock);
  CManagementServerAgent::ClearFetchedData();
  accessRestricted = false;
}

void CManagementServerAgentTwoX::KeepAnswer(ManagementTypeId type, const void *answer, uint64_t key) {
  std::lock_guard<std::mutex> guard(SettingCacheLock());
  GetSettingCache()->SaveSetting(type, answer, key);
}

void CManagementServerAgentTwoX::KeepAnswerText(ManagementTypeId type, const std::string &text, uint64_t key) {
  std::lock_guard<std::mutex> guard(SettingCacheLock());
  GetSettingCache()->SaveSettingText(type, text, key);
}

void CManagementServerAgentTwoX::KeepAnswerDocument(ManagementTypeId type, const void *answer,
                                                    const std::string &document, uint64_t key) {
  std::lock_guard<std::mutex> guard(SettingCacheLock());
  GetSettingCache()->SaveAnswer(type, answer, document, key);
}
