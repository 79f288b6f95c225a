/*
 * Reads a first-generation site's entity tree and event-action pairs through one shared protocol
 * object and turns them into the device manager's server, device and pair lists. GetRemoteInfoList
 * picks a fetch by request code; a fetch copies what it needs out of the answer under
 * protocolLock, and only after a successful call updates the device manager and emits
 * RemotelyGotData. The server list has to be fetched before a device list, because FetchServerList
 * fills the entity maps by which FetchDeviceList recognises an archiver. Server ids are hashes of
 * a MAC address and a kind, so one machine can appear both as management and as recording server.
 */
#include "engine/agents/CManagementServerAgentOneX.h"

#include <algorithm>
#include <array>

#include "engine/devices/agents/DeviceStatusInfo.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/emap/CEMapImageAgentOneX.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "engine/devices/support/CEventActionPairItem.h"
#include "engine/devices/support/Fnv1a64.h"
#include "engine/soap/firstgen/IBorea1XRPCProtocol.h"
#include "sysutils/EngineLog.h"

namespace {

using Borea1X::BOREA_Entity;

// The management server appears in the tree as an archiver with this text
// in place of an address.
const char kMasterManagementAddress[] = "#####MasterManagementServer#####";

const char kLogServerListBegin[] = "IBorea1XRPCProtocol::getBoreaDeviceTreeList begin (for get server)";
const char kLogDeviceListBegin[] = "IBorea1XRPCProtocol::getBoreaDeviceTreeList begin (for get device)";
const char kLogPairsBegin[] = "IBorea1XRPCProtocol::getEventActionPairSetting begin";
// Passed as the format itself, so it must keep exactly one %d.
const char kLogTreeTooDeep[] = "Entity tree deeper than %d levels: the entities below are left out";

// The whole tree is asked for with this type and id.
constexpr int kWholeTreeType = 0;
const char kWholeTreeId[] = "0";

// A hostile answer could nest entities until the worker's stack runs out.
constexpr int kMaxEntityDepth = 64;

// Ids the server offers event-action pairs for that the site shows under
// another id already (or not at all).
constexpr std::array<int, 10> kHiddenPairEvents = {3101, 3104, 3401, 3503, 3801, 3201, 3203, 3205, 3208, 3211};

// The event-action request asks for this many action ids.
constexpr unsigned int kPairActionCount = 4;

// Pairs from a first-generation server close with their own time.
constexpr uint8_t kPairCloseActionType = 2;

// The first-generation event ids in runs, each run against the site ids
// that its ids stand for, in order.
struct SEventIdRun {
  // Protocol id of entry 0; entry i stands for first + i. In the run at 3003, id 3003 becomes 3004
  // and 3004 becomes 3006.
  int first;
  // A 0 holds the place of an id that has no site id, so the ones behind it keep their offset: in
  // the 3500 run, 3500 and 3501 give 0 while 3502 gives 3502.
  std::vector<int> siteIds;
};

// Runs must not overlap, since the constructor writes them into one map and a later run would
// overwrite an earlier one. The run at 3202 has 12 entries and so ends at 3213, right before the
// run at 3214. An entry inserted in the middle of a run shifts the meaning of all ids behind it.
const std::vector<SEventIdRun> &EventIdRuns() {
  // Never destroyed: the library's threads may still read it while the
  // program exits.
  static const std::vector<SEventIdRun> &runs = *new std::vector<SEventIdRun>{
      {3003, {3004, 3006}},
      {3100, {3001, 3002, 3003, 3100, 3101, 3102, 3103, 3104, 3105, 3106, 3107, 3108, 3006, 3005}},
      {3202, {3200, 3201, 3202, 3203, 3202, 3203, 3202, 3203, 3202, 3203, 3202, 3203}},
      {3214, {3103, 3104, 3105, 3204, 3205, 3206, 3207, 3208, 3209, 3210, 3211}},
      {3400, {3400, 3401, 0, 0}},
      {3500, {0, 0, 3502, 3503}},
      {3600, {3600, 3601}},
      {3700, {3700, 3701}},
      {3800, {3800, 3801, 3802, 3803}},
      {6000, {4000, 4000, 4000, 6054, 6053, 0, 6055, 6056, 6057, 6002, 6004, 6003, 6013, 6024, 6023, 0, 6001}},
  };
  return runs;
}

struct SActionIdRow {
  int protocolId;
  int siteType;
};
// A fifth row needs kPairActionCount raised too, because the pair request sends only the lowest
// ids up to that count.
constexpr std::array<SActionIdRow, 4> kActionIds = {{{20000, 0}, {20001, 0}, {20002, 1}, {20003, 1}}};

// Where the server-id key holds the MAC address (twice) and the kind's tag.
constexpr size_t kKeySize = 64;
// The two MAC copies lie back to back in bytes 17 to 22 and 23 to 28, and a six-letter tag fills
// 41 to 46. The hash covers these positions, so moving one changes the server ids made from the
// key.
constexpr size_t kKeyMacFirst = 17;
constexpr size_t kKeyMacSecond = 23;
constexpr size_t kKeyTag = 41;
constexpr size_t kMacSize = 6;

// An absent text becomes a null byte array, which counts as empty.
QByteArray Utf8Bytes(const Borea1X::BoreaText &text) { return text ? QByteArray::fromStdString(*text) : QByteArray(); }

// The value 0 to 15 of a hex digit in either case, or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text goes through "%s" so that a percent sign in it is not taken for a format.
void LogManagementFailure(int error) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", Borea1XResultText(error).c_str());
}

// Both the type number and the class must say archiver; an entity whose number and class disagree
// gives null, as a null entity does.
const Borea1X::BOREA_Archiver *AsArchiver(const BOREA_Entity *entity) {
  if (!entity || entity->entityType != Borea1X::kEntityArchiver) return nullptr;
  return dynamic_cast<const Borea1X::BOREA_Archiver *>(entity);
}

const Borea1X::BOREA_Group *AsGroup(const BOREA_Entity *entity) {
  return dynamic_cast<const Borea1X::BOREA_Group *>(entity);
}

// Depth first in child order; an archiver's own children are not looked
// into. Entities below the depth limit are left out.
void CollectArchivers(const BOREA_Entity *entity, std::vector<const Borea1X::BOREA_Archiver *> &list, int depth) {
  // The collected pointers are borrowed from the tree, so they are valid only while the protocol's
  // answer is.
  if (!entity) return;
  if (const Borea1X::BOREA_Archiver *archiver = AsArchiver(entity)) {
    list.push_back(archiver);
    return;
  }
  const Borea1X::BOREA_Group *group = AsGroup(entity);
  if (!group || group->childEntityList.empty()) return;
  // Top entities have depth 0, so the deepest level visited is 63. A non-empty group at that level
  // is logged and its children are skipped, while its siblings are still visited.
  if (depth + 1 >= kMaxEntityDepth) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, kLogTreeTooDeep, kMaxEntityDepth);
    return;
  }
  for (const std::unique_ptr<BOREA_Entity> &child : group->childEntityList)
    CollectArchivers(child.get(), list, depth + 1);
}

std::vector<const Borea1X::BOREA_Archiver *> ArchiversOf(const Borea1X::BOREA_DeviceTreeData &tree) {
  std::vector<const Borea1X::BOREA_Archiver *> archivers;
  for (const std::unique_ptr<BOREA_Entity> &top : tree.trees) CollectArchivers(top.get(), archivers, 0);
  return archivers;
}

// The record of a directory or archiver, as a server of `kind`.
SServerEntry ServerRecord(const Borea1X::BOREA_PhysicalGroup &entity, int kind, int position) {
  SServerEntry record;
  // A missing or unreadable MAC parses to six zero bytes, for which MakeServerId gives id 0.
  record.kind = kind;
  if (kind == kEntryRecordingServer) record.serveMode = 1;
  const std::vector<uint8_t> mac = CManagementServerAgentOneX::ParseMacAddress(entity.macAddress.value_or(""));
  record.id = CManagementServerAgentOneX::MakeServerId(kind, mac);
  record.name = Utf8Bytes(entity.name);
  record.enable = true;
  record.info = Utf8Bytes(entity.description);
  record.uiOrder = position;
  record.timeZone.areaCode = entity.timeZone.areaCode;
  record.timeZone.dst = entity.timeZone.dst;
  record.serverVersion = Utf8Bytes(entity.appVersion);
  SInterfaceEntry face;
  face.ipLan = Utf8Bytes(entity.ipAddressForLAN);
  face.portLan = entity.portForLAN;
  face.ipWan = Utf8Bytes(entity.ipAddressForWAN);
  face.portWan = entity.portForWAN;
  face.mac = Utf8Bytes(entity.macAddress);
  record.interfaceList.push_back(face);
  return record;
}

// An empty filter means no restriction, not that nothing passes.
bool Passes(const QList<qulonglong> &filter, qulonglong id) { return filter.isEmpty() || filter.contains(id); }

}  // namespace

CManagementServerAgentOneX::CManagementServerAgentOneX(CDeviceManager *deviceManager)
    : CManagementServerAgent(deviceManager) {
  SetProtocolGeneration(0);
  SetEMapAgent(new CEMapImageAgentOneX(GetSettingCache()));
  // Flattens the runs into single lookups, one key for each entry, including the entries whose
  // site id is 0.
  for (const SEventIdRun &run : EventIdRuns())
    for (size_t i = 0; i < run.siteIds.size(); ++i) eventIdMap[run.first + static_cast<int>(i)] = run.siteIds[i];
  for (const SActionIdRow &row : kActionIds) actionIdMap[row.protocolId] = row.siteType;
  protocol = createBorea1XRPCProtocol();
  // The factory's result may be null; the object is then left unset, and the methods that use it
  // test for that under protocolLock.
  if (protocol) {
    const Devices::RpcSettings &settings = Devices::rpcSettings();
    protocol->setConnectTimeout(settings.connectTimeout);
    protocol->setSendTimeout(settings.sendTimeout);
    protocol->setRecvTimeout(settings.receiveTimeout);
  }
}

CManagementServerAgentOneX::~CManagementServerAgentOneX() {
  // The worker must not run an override of this class once its members go,
  // and may be inside the protocol object until it has ended.
  StopThread();
  {
    std::lock_guard<std::mutex> guard(protocolLock);
    releaseBorea1XRPCProtocol(protocol);
    protocol = nullptr;
  }
  std::lock_guard<std::mutex> guard(entityMapLock);
  serverEntityMap.clear();
  entityServerMap.clear();
  eventIdMap.clear();
  actionIdMap.clear();
}

void CManagementServerAgentOneX::SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId,
                                              uint64_t targetServerId) {
  CManagementServerAgent::SetBasicInfo(host, port, originalServerId, targetServerId);
  // Reads back what the base class stored instead of using the arguments, so the protocol object
  // follows the same address as the rest of the agent.
  QString storedHost;
  int32_t storedPort = 0;
  GetHostAndPort(&storedHost, &storedPort);
  PointProtocolAt(storedHost, storedPort);
}

void CManagementServerAgentOneX::SetCredentials(const QByteArray &user, const QByteArray &password) {
  CManagementServerAgent::SetCredentials(user, password);
  // The references below point into this object, so it has to stay in scope until both setters
  // have run.
  const AgentAddressPtr stored = GetAgentAddress();
  const QByteArray &storedUser = stored->user;
  const QByteArray &storedPassword = stored->password;
  std::lock_guard<std::mutex> guard(protocolLock);
  if (!protocol) return;
  protocol->setUserName(storedUser.constData());
  protocol->setPassword(storedPassword.constData());
}

void CManagementServerAgentOneX::PointProtocolAt(const QString &host, int32_t port) {
  // The local byte array owns the characters that constData hands to the setter.
  const QByteArray url = MakeHttpUrl(host, port).toUtf8();
  std::lock_guard<std::mutex> guard(protocolLock);
  if (protocol) protocol->setServerUrl(url.constData());
}

int CManagementServerAgentOneX::GetRemoteInfoList(int requestCode, const QList<qulonglong> &ids, qulonglong serverId) {
  // Codes outside these three do nothing and still report success. The server list takes no
  // serverId, because it covers the whole site.
  switch (requestCode) {
    case 1:
      return FetchServerList(ids);
    case 2:
      return FetchDeviceList(serverId, ids);
    case 18:
      return FetchEventActionPairs(serverId, ids);
    default:
      return kRpcResultOk;
  }
}

int CManagementServerAgentOneX::FetchDeviceTree(const char *logLine, const TreeReader &read) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", logLine);
  int error = Borea1X::kBoreaOk;
  {
    // The lock is held while `read` runs, since the tree belongs to the protocol object until
    // releaseLastResult. `read` must therefore not call anything that takes protocolLock again. It
    // may take entityMapLock, as RegisterServerEntity does, so code that holds entityMapLock must
    // not go on to take protocolLock.
    std::lock_guard<std::mutex> guard(protocolLock);
    if (!protocol) return Borea1XResultToCode(Borea1X::kBoreaMissingInput);
    const Borea1X::BOREA_DeviceTreeData *tree = protocol->getBoreaDeviceTreeList(kWholeTreeType, kWholeTreeId, &error);
    if (error == Borea1X::kBoreaOk && tree) read(*tree);
    // What was read has been copied out.
    protocol->releaseLastResult();
  }
  if (error != Borea1X::kBoreaOk) LogManagementFailure(error);
  return Borea1XResultToCode(error);
}

int CManagementServerAgentOneX::FetchServerList(const QList<qulonglong> &filter) {
  std::vector<SServerEntry> kept;
  QString ownHostText;
  int32_t ownPort = 0;
  // Fetched before the tree so that the callback, which runs under protocolLock, has the address
  // at hand.
  GetHostAndPort(&ownHostText, &ownPort);
  const QByteArray ownHost = ownHostText.toUtf8();
  auto keep = [&](SServerEntry &&record, uint32_t centralId) {
    // Id and kind are read first because the record may be moved away on the next step.
    // Registration happens even for a record that the filter drops, so later lookups by entity
    // know all the servers seen.
    const uint64_t id = record.id;
    const int kind = record.kind;
    if (Passes(filter, id)) kept.push_back(std::move(record));
    RegisterServerEntity(id, centralId, kind);
  };
  // Puts this agent's own address in place of the LAN address; the WAN fields stay as the server
  // gave them.
  auto ownAddressInto = [&](SServerEntry &record) {
    if (record.interfaceList.empty()) return;
    record.interfaceList.front().ipLan = ownHost;
    record.interfaceList.front().portLan = ownPort;
  };

  const int code = FetchDeviceTree(kLogServerListBegin, [&](const Borea1X::BOREA_DeviceTreeData &tree) {
    // A directory yields a management server only when it is the sole top entity. With several top
    // entities, only the archivers below them give records.
    if (tree.trees.size() == 1 && tree.trees.front() && tree.trees.front()->entityType == Borea1X::kEntityDirectory) {
      if (auto *directory = dynamic_cast<const Borea1X::BOREA_Directory *>(tree.trees.front().get()))
        keep(ServerRecord(*directory, kEntryManagementServer, 0), directory->id.centralId);
    }
    const std::vector<const Borea1X::BOREA_Archiver *> archivers = ArchiversOf(tree);
    // The index runs over the archivers in tree order and becomes the recording server's uiOrder.
    for (size_t i = 0; i < archivers.size(); ++i) {
      const Borea1X::BOREA_Archiver &archiver = *archivers[i];
      const bool isManagement = archiver.ipAddress && *archiver.ipAddress == kMasterManagementAddress;
      // This archiver stands for two servers at once. It gives a management record first and a
      // recording record after it, both with the same centralId and MAC but with different kinds,
      // and so with different ids. Neither can use the address from the tree, so both get the
      // agent's own.
      if (isManagement) {
        SServerEntry record = ServerRecord(archiver, kEntryManagementServer, 0);
        ownAddressInto(record);
        keep(std::move(record), archiver.id.centralId);
      }
      SServerEntry record = ServerRecord(archiver, kEntryRecordingServer, static_cast<int>(i));
      if (isManagement) ownAddressInto(record);
      keep(std::move(record), archiver.id.centralId);
    }
  });
  // A failed call must stop here: `kept` would be empty, and the steps below would take that for a
  // site without servers.
  if (code != kRpcResultOk) return code;

  std::vector<uint64_t> known;
  // Agents whose id is still 0 are left out, as 0 means that no id was made.
  for (IServerAgent *agent : deviceManager->GetServerAgents())
    if (agent->GetServerId() != 0) known.push_back(agent->GetServerId());
  deviceManager->RemoveAbsentServers(known, kept);
  deviceManager->UpdateServerList(kept);
  emit RemotelyGotData(GotDataType_ServerList);
  return kRpcResultOk;
}

int CManagementServerAgentOneX::FetchDeviceList(qulonglong serverId, const QList<qulonglong> &filter) {
  std::vector<SDeviceEntry> devices;
  std::vector<SDeviceStatusInfo> statuses;
  const int code = FetchDeviceTree(kLogDeviceListBegin, [&](const Borea1X::BOREA_DeviceTreeData &tree) {
    for (const Borea1X::BOREA_Archiver *archiver : ArchiversOf(tree)) {
      // The match goes through the map that FetchServerList fills. For an archiver not registered
      // there the lookup gives 0, so it does not match a real server id.
      if (ServerIdOfEntity(archiver->id.centralId, kEntryRecordingServer) != serverId) continue;
      int position = 0;
      for (const std::unique_ptr<BOREA_Entity> &child : archiver->childEntityList) {
        // Counted before the null and filter tests, so a device keeps its index among the
        // archiver's children even when only some are asked for: a filter that passes only the
        // third child still gives position 2.
        const int j = position++;
        if (!child) continue;
        if (!Passes(filter, child->id.localId)) continue;
        // Each child that passes adds one entry to both lists, so device and status stand at the
        // same index.
        devices.emplace_back();
        ConvertDeviceEntity(*child, j, devices.back());
        statuses.emplace_back();
        ConvertDeviceCapabilities(*child, statuses.back());
      }
      break;
    }
  });
  if (code != kRpcResultOk) return code;

  // With a filter, only the ids asked for count as known; otherwise a request for one device would
  // compare all the server's units against a list of one.
  std::vector<uint64_t> known;
  if (filter.isEmpty()) {
    for (IDeviceUnitAgent *unit : deviceManager->GetDeviceUnitAgents(serverId)) known.push_back(unit->GetDeviceId());
  } else {
    known.assign(filter.begin(), filter.end());
  }
  deviceManager->RemoveAbsentDevices(serverId, known, devices);
  deviceManager->UpdateDeviceList(serverId, devices);
  CDeviceManager::OnDeviceStatus(serverId, statuses, 0, deviceManager);
  emit RemotelyGotData(GotDataType_DeviceList);
  return kRpcResultOk;
}

int CManagementServerAgentOneX::FetchEventActionPairs(qulonglong serverId, const QList<qulonglong> &filter) {
  IServerAgent *server = deviceManager->FindServerAgentById(serverId);
  // Without a connected server there is no one to ask. The call reports success and leaves the
  // present pairs as they are.
  if (!server || server->GetConnectStatus() == IServerAgent::ConnectStatus_Disconnected) return kRpcResultOk;
  const QByteArray serverUrl = dynamic_cast<CDeviceAgent *>(server)->GetHttpUrl().toUtf8();
  // Kept for pointing the protocol object back at the management server after the call.
  const QByteArray ownUrl = GetHttpUrl().toUtf8();

  std::vector<int> actionIds;
  // The map is ordered by key, so the ids go out ascending, 20000 to 20003 with the present table.
  for (const auto &row : actionIdMap) {
    if (actionIds.size() == kPairActionCount) break;
    actionIds.push_back(row.first);
  }

  std::vector<CEventActionPairItem> items;
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", kLogPairsBegin);
  int error = Borea1X::kBoreaOk;
  {
    // The address points at the recording server for this one call; the
    // lock keeps every other user of the object off it meanwhile.
    std::lock_guard<std::mutex> guard(protocolLock);
    if (!protocol) return Borea1XResultToCode(Borea1X::kBoreaMissingInput);
    // From here to the restoring call below there must be no early return, or later calls would go
    // to the recording server.
    protocol->setServerUrl(serverUrl.constData());
    const Borea1X::BOREA_EventActionPairSetting *answer =
        protocol->getEventActionPairSetting(static_cast<unsigned int>(actionIds.size()), actionIds.data(), &error);
    if (error == Borea1X::kBoreaOk && answer) {
      for (const std::unique_ptr<Borea1X::BOREA_EventActionPairSettingItem> &pair : answer->items) {
        if (!pair) continue;
        // The first generation numbers devices with 32 bits.
        const uint64_t deviceId = static_cast<uint32_t>(pair->sourceEntityId);
        if (!Passes(filter, deviceId)) continue;
        // The hidden list holds protocol ids, so the test has to come before SiteEventId
        // translates the id.
        if (std::find(kHiddenPairEvents.begin(), kHiddenPairEvents.end(), pair->eventId) != kHiddenPairEvents.end())
          continue;
        items.emplace_back(serverId, deviceId, SiteEventId(pair->eventId), SiteActionType(pair->actionId), nullptr,
                           kPairCloseActionType, 0);
      }
    }
    // The items hold copies by now, so the answer can go. Release and address reset run after a
    // failure as well.
    protocol->releaseLastResult();
    protocol->setServerUrl(ownUrl.constData());
  }
  // Returning before the update keeps the pairs from an earlier fetch when this one fails.
  if (error != Borea1X::kBoreaOk) {
    LogManagementFailure(error);
    return Borea1XResultToCode(error);
  }
  deviceManager->UpdateEventActionPairs(serverId, items);
  emit RemotelyGotData(GotDataType_EventActionItemList);
  return kRpcResultOk;
}

// Builds a key with the MAC twice and a tag for the kind, cuts it behind the last non-zero byte,
// fills the remaining zeros with a running count and hashes it. The same MAC and kind give the
// same id on every run, so ids need not be stored by the server.
uint64_t CManagementServerAgentOneX::MakeServerId(int kind, const std::vector<uint8_t> &mac) {
  // The all-zero case also guards the backward search below, which for a key without any non-zero
  // byte would run past the front.
  if (mac.size() != kMacSize || std::all_of(mac.begin(), mac.end(), [](uint8_t b) { return b == 0; })) return 0;
  const char *tag;
  switch (kind) {
    case kEntryRecordingServer:
      // With an empty tag the key ends inside the second MAC copy, at byte 28 or earlier.
      tag = "";
      break;
    case kEntryMetadataServer:
      tag = "Mtdata";
      break;
    case kEntryManagementServer:
      tag = "Manage";
      break;
    default:
      return 0;
  }
  std::array<uint8_t, kKeySize> key{};
  std::copy(mac.begin(), mac.end(), key.begin() + kKeyMacFirst);
  std::copy(mac.begin(), mac.end(), key.begin() + kKeyMacSecond);
  // The tag's closing null is not copied; that byte is zero already.
  for (size_t i = 0; tag[i]; ++i) key[kKeyTag + i] = static_cast<uint8_t>(tag[i]);
  // The MAC is not all zero, so there is a last non-zero byte.
  size_t last = kKeySize - 1;
  while (key[last] == 0) --last;
  // Zero bytes inside the MAC are replaced too. For a recording server with MAC 001122334455,
  // bytes 0 to 16 become 1 to 17, byte 17 becomes 18 and byte 23 becomes 19, and 29 bytes are
  // hashed. As a management server, bytes 29 to 40 go on with 20 to 31 and 47 bytes are hashed.
  // The count stays below the key size, so it cannot wrap to 0.
  uint8_t counter = 1;
  for (size_t i = 0; i <= last; ++i)
    if (key[i] == 0) key[i] = counter++;
  return Fnv1a64(key.data(), static_cast<int32_t>(last + 1));
}

// Reads pairs of hex digits at offsets 0, 2, 4 and so on, without skipping separators, so the text
// is expected in the form 001122334455. The result always has six bytes: missing ones stay 0 and
// text after the twelfth character is ignored.
std::vector<uint8_t> CManagementServerAgentOneX::ParseMacAddress(const std::string &text) {
  std::vector<uint8_t> mac(kMacSize, 0);
  for (size_t byte = 0; byte < kMacSize && 2 * byte < text.size(); ++byte) {
    const size_t at = 2 * byte;
    // An odd length leaves one digit for the last byte, so a final "a" gives 10.
    const size_t length = std::min<size_t>(2, text.size() - at);
    int value = 0;
    for (size_t i = 0; i < length; ++i) {
      const int digit = HexDigit(text[at + i]);
      // One bad character clears its whole byte, not just its digit; the other bytes are still
      // read.
      if (digit < 0) {
        value = 0;
        break;
      }
      value = value * 16 + digit;
    }
    mac[byte] = static_cast<uint8_t>(value & 0xff);
  }
  return mac;
}

void CManagementServerAgentOneX::RegisterServerEntity(uint64_t serverId, uint32_t centralId, int kind) {
  std::lock_guard<std::mutex> guard(entityMapLock);
  // The first entity seen for a server id keeps it: a changed centralId
  // does not move the id.
  if (!serverEntityMap.emplace(serverId, centralId).second) return;
  // The kind belongs to the key because one archiver can be registered as management and as
  // recording server under the same centralId.
  entityServerMap[std::make_pair(centralId, kind)] = serverId;
}

// Takes no lock, so the table must not change once other threads can call this. A result of 0 can
// also come from a table entry that is 0.
int CManagementServerAgentOneX::SiteEventId(int protocolEventId) const {
  auto it = eventIdMap.find(protocolEventId);
  return it == eventIdMap.end() ? 0 : it->second;
}
// Type 0 is also the type of 20000 and 20001, so the result does not tell an unknown id from
// those.
int CManagementServerAgentOneX::SiteActionType(int protocolActionId) const {
  auto it = actionIdMap.find(protocolActionId);
  return it == actionIdMap.end() ? 0 : it->second;
}
// The value is copied out under the lock, so the caller holds nothing that a later registration
// could change.
uint32_t CManagementServerAgentOneX::CentralIdOfServer(uint64_t serverId) const {
  std::lock_guard<std::mutex> guard(entityMapLock);
  auto it = serverEntityMap.find(serverId);
  return it == serverEntityMap.end() ? 0 : it->second;
}
// Pass the kind the server was registered with; the same centralId under another kind is a
// different entry or none.
uint64_t CManagementServerAgentOneX::ServerIdOfEntity(uint32_t centralId, int kind) const {
  std::lock_guard<std::mutex> guard(entityMapLock);
  auto it = entityServerMap.find(std::make_pair(centralId, kind));
  return it == entityServerMap.end() ? 0 : it->second;
}
