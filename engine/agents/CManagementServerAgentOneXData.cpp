/*
 * Fetches a first-generation server's data sets and answers questions about rights and events from
 * what arrived. GetRemoteInfo picks the fetch by request code; most fetches go through
 * CallProtocol, whose lambda converts or copies the answer while protocolLock is held, since the
 * answer is released right after. A successful result then replaces the held one or goes to a
 * manager object, and the RemotelyGotData signal follows. HasAccessRight needs a successful
 * FetchUserPrivilege first, and HasEventActionPair reads the supported events and the device
 * manager's pairs. accessLock guards the rights, heldListsLock the E-Map and panorama lists.
 */
#include <algorithm>
#include <set>
#include <utility>

#include "engine/agents/CManagementServerAgentOneX.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/support/CEventActionPairItem.h"
#include "engine/soap/firstgen/IBorea1XRPCProtocol.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "src/DataWrapper/ViewTypeManager.h"
#include "sysutils/EngineLog.h"

namespace {

using namespace Borea1X;

// Success on the scale that CallProtocol returns. Inside its lambdas the protocol's own scale
// applies, where success is kBoreaOk.
constexpr int kResultOk = 1000;

// Request codes: the data-set kind plus one.
enum ERequestCode : int {
  kCodeCameraAssociations = 4,
  kCodeCurrentRole = 7,
  kCodePrivateViewTree = 8,
  kCodeSharedViewTree = 9,
  kCodeLayoutList = 12,
  kCodeEMapTree = 13,
  kCodePanoramas = 14,
  kCodeEMapImageIds = 15,
  // This code and kCodeEMapImageIds have no case in GetRemoteInfo below, so the base class handles
  // them.
  kCodeEMapIconImageIds = 16,
  kCodeEventCouples = 17,
  kCodeEventActionPairs = 18,
  kCodeSupportedEvents = 19,
  kCodeManagementVolume = 22,
};

// The privilege strings the server keeps per type, read in this order.
constexpr int kPrivilegeTypes[] = {0, 1};

// A first-generation server has no access-right table of its own: these
// item codes stand at the positions of the role's general bit string that
// the server's two privilege strings fill.
const std::vector<SAccessRightTableEntry> &FixedAccessTable() {
  // Never destroyed: the library's threads may still read it while the
  // program exits.
  static const std::vector<SAccessRightTableEntry> &table = *new std::vector<SAccessRightTableEntry>([] {
    // An item's index in bitCodes is its position in the role's bit string: for type 1, item 101
    // is read at position 3 and item 105 at position 5. Type 13 needs two entries because items
    // 206 and 207 share position 8, and one entry can hold only one code per position.
    std::vector<SAccessRightTableEntry> t(3);
    t[0].type = 1;
    t[0].bitCodes = {0, 0, 0, 101, 0, 105};
    t[1].type = 13;
    t[1].bitCodes = {201, 203, 0, 0, 0, 0, 210, 202, 206};
    t[2].type = 13;
    t[2].bitCodes = {0, 0, 0, 0, 0, 0, 0, 0, 207};
    return t;
  }());
  return table;
}

// Events that open and close each other on a first-generation site.
constexpr std::pair<unsigned int, unsigned int> kFixedEventCouples[] = {
    {3200, 3201}, {3201, 3200}, {3400, 3401}, {3401, 3400}, {3502, 3503}, {3503, 3502},
};

// Site events a first-generation server reports but the site never offers:
// the closing halves of couples and events the client has no use for.
bool IsHiddenSiteEvent(int eventId) {
  // These are site event ids, as SiteEventId returns them, and not the protocol ids that
  // EventCategory takes.
  switch (eventId) {
    case 3101:
    case 3104:
    case 3801:
    case 3201:
    case 3203:
    case 3205:
    case 3208:
    case 3211:
      return true;
    default:
      return false;
  }
}

// The category of a site event, taken from its first-generation id.
int32_t EventCategory(int protocolEventId) {
  // The tests run from the narrowest to the widest, and 0 is what remains. So 3400 gives 2, 3202
  // and 3600 give 1, 3099 gives -1, and 3201 or 3500 gives 0.
  if (protocolEventId == 3400 || protocolEventId == 3401) return 2;
  if ((protocolEventId >= 3202 && protocolEventId <= 3399) || protocolEventId == 3600) return 1;
  if (protocolEventId < 3100) return -1;
  return 0;
}

// Archivers of a device tree, depth first; an archiver's own children are
// not searched for further archivers.
void CollectTreeArchivers(const BOREA_Entity *entity, std::vector<const BOREA_Group *> &out, int depth) {
  // Depths 0 to 63 are searched, which bounds the recursion on a tree that loops. The pointers put
  // into out belong to the tree and are valid only as long as it is.
  if (!entity || depth >= 64) return;
  const auto *group = dynamic_cast<const BOREA_Group *>(entity);
  if (entity->entityType == kEntityArchiver) {
    if (group) out.push_back(group);
    return;
  }
  if (!group) return;
  for (const auto &child : group->childEntityList) CollectTreeArchivers(child.get(), out, depth + 1);
}

}  // namespace

// Runs operation on the protocol object under protocolLock and translates the protocol error it
// reports. The answer is released before the lock is let go, so operation must not keep pointers
// into it. It must not call CallProtocol either, because std::mutex cannot be locked twice by one
// thread. Without a protocol object, operation is not run and the error is kBoreaMissingInput. A
// null beginLine only skips the first log line.
int CManagementServerAgentOneX::CallProtocol(
    const char *beginLine, const std::function<void(Borea1X::IBorea1XRPCProtocol &, int *)> &operation) {
  int error = kBoreaOk;
  {
    std::lock_guard<std::mutex> guard(protocolLock);
    if (beginLine) SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", beginLine);
    if (!protocol) {
      error = kBoreaMissingInput;
    } else {
      operation(*protocol, &error);
      // What the operation kept was copied out of the answer.
      protocol->releaseLastResult();
    }
  }
  if (error != kBoreaOk) SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", Borea1XResultText(error).c_str());
  return Borea1XResultToCode(error);
}

int CManagementServerAgentOneX::GetRemoteInfo(int requestCode) {
  switch (requestCode) {
    case kCodeCameraAssociations:
      return FetchCameraAssociations();
    case kCodeCurrentRole:
      return FetchUserPrivilege();
    case kCodePrivateViewTree:
      return FetchViewTree(true);
    case kCodeSharedViewTree:
      return FetchViewTree(false);
    case kCodeLayoutList:
      return FetchLayoutList();
    case kCodeEMapTree:
      return FetchEMapTreeList();
    case kCodePanoramas:
      return FetchPanoramaList();
    case kCodeEventCouples:
      // The couples are constants, so this request makes no server call and cannot fail.
      SetFixedEventCouples();
      return kResultOk;
    case kCodeEventActionPairs:
      return FetchAllEventActionPairs();
    case kCodeSupportedEvents:
      return FetchSupportedEventList();
    case kCodeManagementVolume:
      // A first-generation server has no management volume to miss.
      managementVolumeMissing = false;
      return kResultOk;
    default:
      return CManagementServerAgent::GetRemoteInfo(requestCode);
  }
}

int CManagementServerAgentOneX::FetchCameraAssociations() {
  std::vector<SServerCameraAssociations> list;
  // Cameras are looked for at one fixed place, archiver, then unit, then sensor; children of
  // another type or class are skipped. Associated devices become pairs of recording server id and
  // local id. The tree is used only inside the callback, so list takes copies. An archiver without
  // cameras still gets an entry, with no associations.
  const int code = FetchDeviceTree("IBorea1XRPCProtocol::getBoreaDeviceTreeList begin (for get associated device)",
                                   [&](const BOREA_DeviceTreeData &tree) {
                                     std::vector<const BOREA_Group *> archivers;
                                     for (const auto &top : tree.trees) CollectTreeArchivers(top.get(), archivers, 0);
                                     const auto pairOf = [this](const BOREA_EntityId &id) {
                                       return std::make_pair(ServerIdOfEntity(id.centralId, kRecordingServerKind),
                                                             uint64_t(id.localId));
                                     };
                                     const auto pairsOf = [&](const std::vector<BOREA_EntityId> &ids) {
                                       std::vector<std::pair<uint64_t, uint64_t> > pairs;
                                       pairs.reserve(ids.size());
                                       for (const BOREA_EntityId &id : ids) pairs.push_back(pairOf(id));
                                       return pairs;
                                     };
                                     for (const BOREA_Group *archiver : archivers) {
                                       SServerCameraAssociations server;
                                       server.serverId = ServerIdOfEntity(archiver->id.centralId, kRecordingServerKind);
                                       for (const auto &child : archiver->childEntityList) {
                                         const auto *unit = dynamic_cast<const BOREA_Group *>(child.get());
                                         if (!unit || unit->entityType != kEntityUnit) continue;
                                         for (const auto &grandChild : unit->childEntityList) {
                                           const auto *sensor = dynamic_cast<const BOREA_Sensor *>(grandChild.get());
                                           if (!sensor || sensor->entityType != kEntitySensor) continue;
                                           SCameraAssociation association;
                                           association.cameraId = sensor->id.localId;
                                           association.digitalInputs = pairsOf(sensor->associateList.digitalInput);
                                           association.outputRelays = pairsOf(sensor->associateList.outputRelay);
                                           association.microphones = pairsOf(sensor->associateList.microphone);
                                           association.speakers = pairsOf(sensor->associateList.speaker);
                                           association.ptzMotors = pairsOf(sensor->associateList.ptzMotor);
                                           server.associations.push_back(std::move(association));
                                         }
                                       }
                                       list.push_back(std::move(server));
                                     }
                                   });
  if (code != kResultOk) return code;
  deviceManager->UpdateCameraAssociations(list);
  emit RemotelyGotData(GotDataType_CameraAssociateList);
  return kResultOk;
}

// Joins the server's privilege strings into one bit string, in the order of kPrivilegeTypes,
// because the positions in FixedAccessTable count from the start of the joined string. For
// example, "0001" for type 0 and "01" for type 1 join to "000101", which has a '1' at positions 3
// and 5, those of items 101 and 105.
int CManagementServerAgentOneX::FetchUserPrivilege() {
  std::string bits;
  for (int type : kPrivilegeTypes) {
    const int code = CallProtocol("IBorea1XRPCProtocol::getUserPrivilege begin", [&](IBorea1XRPCProtocol &p, int *e) {
      const BOREA_String *answer = p.getUserPrivilege(type, e);
      if (*e == kBoreaOk && answer) bits += answer->text;
    });
    if (code != kResultOk) {
      // Without the user's privileges nothing may be shown as granted; the
      // server still enforces its own rights.
      std::lock_guard<std::mutex> guard(accessLock);
      accessRestricted = false;
      return code;
    }
  }
  {
    // The flag, the bits and the table change under one lock, so HasAccessRight cannot pair new
    // bits with an old table. Despite its name, accessRestricted set to true means that privileges
    // are held and can be consulted.
    std::lock_guard<std::mutex> guard(accessLock);
    accessRestricted = true;
    roleInfo.SetGeneralItemAccessBitStream(bits);
    accessRightTable = FixedAccessTable();
  }
  // Sent after the guard's scope has ended: a directly connected slot that asks HasAccessRight
  // would otherwise block on accessLock.
  emit RemotelyGotData(GotDataType_CurrentRole);
  return kResultOk;
}

int CManagementServerAgentOneX::FetchViewTree(bool privateTree) {
  CViewFolderWrapper *tree = nullptr;
  const int code = CallProtocol("IBorea1XRPCProtocol::getViewTree begin", [&](IBorea1XRPCProtocol &p, int *error) {
    const BOREA_ViewFolder *answer = p.getViewTree(privateTree ? 1 : 0, error);
    // Converted here because the answer is gone once CallProtocol returns. ConvertViewFolder gives
    // a wrapper even for a null answer, so tree is set whenever the call succeeds.
    if (*error == kBoreaOk) tree = ConvertViewFolder(answer);
  });
  if (code != kResultOk) return code;
  tree->SetName(privateTree ? QStringLiteral("Private Views") : QStringLiteral("Public Views"));
  for (int32_t i = 0; i < tree->GetViewCount(); ++i) tree->GetView(i)->SortVisibleCells();
  // A reference to the member itself, so that the delete and the assignment act on the chosen
  // tree. Pointers into the previous tree become invalid here; a failed call has returned before
  // this and leaves that tree in place.
  CViewFolderWrapper *&held = privateTree ? privateViewTree : sharedViewTree;
  delete held;
  held = tree;
  emit RemotelyGotData(privateTree ? GotDataType_PrivateViewTree : GotDataType_SharedViewTree);
  return kResultOk;
}

int CManagementServerAgentOneX::FetchLayoutList() {
  std::vector<SViewTypeInfo> layouts;
  // Tells a missing answer from an empty one: without an answer the current layouts stay, while an
  // answer with no views replaces them with an empty list. The signal is sent in both cases.
  bool listed = false;
  const int code = CallProtocol("IBorea1XRPCProtocol::getLayoutList begin", [&](IBorea1XRPCProtocol &p, int *error) {
    const BOREA_ViewFolder *answer = p.getLayoutList(error);
    if (*error != kBoreaOk || !answer) return;
    listed = true;
    for (const BOREA_View &view : answer->viewList) {
      // Only the grid of a server-defined layout is used.
      auto *layout = new CLayoutWrapper();
      layout->SetName(QString::fromStdString(view.name));
      for (const auto &item : view.viewItemList)
        if (item) layout->AddCell(kLayoutCellPlain, item->row, item->col, item->rowSpan, item->colSpan);
      layout->SortCells();
      layouts.push_back({layout, 0, layout->GetName()});
    }
  });
  if (code != kResultOk) return code;
  if (listed) viewTypeManager->SetServerLayoutList(layouts);
  emit RemotelyGotData(GotDataType_ViewLayoutList);
  return kResultOk;
}

int CManagementServerAgentOneX::FetchEMapTreeList() {
  QList<SEMapIndicatorInfo> maps;
  const int code = CallProtocol("IBorea1XRPCProtocol::getEMapTreeList begin", [&](IBorea1XRPCProtocol &p, int *error) {
    const BOREA_EMapTreeData *answer = p.getEMapTreeList(error);
    if (*error != kBoreaOk || !answer) return;
    for (const auto &item : answer->itemList) {
      // The cast also turns a null item into a null pointer, so one test covers both cases.
      const auto *indicator = dynamic_cast<const BOREA_Indicator *>(item.get());
      if (!indicator) continue;
      SEMapIndicatorInfo record;
      ConvertEMapIndicator(*indicator, record);
      maps.append(record);
    }
  });
  if (code != kResultOk) return code;
  {
    // The worker's saves replace the list too; the device manager is handed
    // whichever list is held last.
    std::lock_guard<std::mutex> guard(heldListsLock);
    eMapList = maps;
    deviceManager->SetEMapTreeList(eMapList);
  }
  emit RemotelyGotData(GotDataType_EMapTreeList);
  // The images the tree names; their results are theirs alone.
  GetRemoteInfo(kCodeEMapImageIds);
  GetRemoteInfo(kCodeEMapIconImageIds);
  return kResultOk;
}

int CManagementServerAgentOneX::FetchPanoramaList() {
  QList<CPanoramaWrapper *> panoramas;
  const int code = CallProtocol("IBorea1XRPCProtocol::getPanoramaList begin", [&](IBorea1XRPCProtocol &p, int *error) {
    // A successful answer that is null or not a group leaves panoramas empty, and the held list is
    // then replaced by an empty one.
    const auto *unit = dynamic_cast<const BOREA_Group *>(p.getPanoramaList(error));
    if (*error != kBoreaOk || !unit) return;
    // The index counts all children, not just panoramas: if the second of three children is
    // something else, the other two get positions 0 and 2.
    for (size_t i = 0; i < unit->childEntityList.size(); ++i) {
      const auto *panorama = dynamic_cast<const BOREA_Panorama *>(unit->childEntityList[i].get());
      if (panorama) panoramas.append(ConvertPanorama(*panorama, static_cast<int>(i)));
    }
  });
  // The wrappers are raw pointers owned by the local list, so this early return has to free them.
  if (code != kResultOk) {
    qDeleteAll(panoramas);
    return code;
  }
  {
    // The worker's saves replace the list too; the device manager copies the
    // wrappers while they cannot go.
    std::lock_guard<std::mutex> guard(heldListsLock);
    // After the swap the local list holds the old wrappers. They are deleted only once the device
    // manager has been given the new list, and outside the lock.
    panoramas.swap(panoramaList);
    deviceManager->SetPanoramaList(panoramaList);
  }
  qDeleteAll(panoramas);
  emit RemotelyGotData(GotDataType_PanoramaList);
  return kResultOk;
}

void CManagementServerAgentOneX::SetFixedEventCouples() {
  eventCouples.clear();
  // The table names both directions, so either half finds its partner: 3200 maps to {3201} and
  // 3201 to {3200}.
  for (const auto &couple : kFixedEventCouples) eventCouples[couple.first] = QSet<unsigned int>{couple.second};
}

int CManagementServerAgentOneX::FetchAllEventActionPairs() {
  for (IServerAgent *agent : deviceManager->GetServerAgents()) {
    // The first failure ends the loop; servers handled before it keep what was fetched, and later
    // ones are not asked.
    const int code = FetchEventActionPairs(agent->GetServerId(), QList<qulonglong>());
    if (code != kResultOk) return code;
  }
  return kResultOk;
}

int CManagementServerAgentOneX::FetchSupportedEventList() {
  std::vector<int> protocolIds;
  bool listed = false;
  const int code =
      CallProtocol("IBorea1XRPCProtocol::getAllSupportedEventList begin", [&](IBorea1XRPCProtocol &p, int *error) {
        const BOREA_EventIdData *answer = p.getAllSupportedEventList(error);
        if (*error != kBoreaOk || !answer) return;
        listed = true;
        protocolIds = answer->ids;
      });
  if (code != kResultOk) return code;
  // Cleared only after a successful call, so a failure keeps the earlier events. A successful call
  // without an answer leaves all three empty.
  eventNames.clear();
  serverEvents.clear();
  siteEvents.clear();
  if (listed) {
    // Every server of a first-generation site offers the same events.
    std::vector<SEventTypeItem> perServer;
    for (int protocolId : protocolIds) {
      const int eventId = SiteEventId(protocolId);
      // Hiding goes by the translated site id, while the category below comes from the protocol
      // id.
      if (IsHiddenSiteEvent(eventId)) continue;
      SEventTypeItem item;
      item.eventId = static_cast<uint32_t>(eventId);
      item.category = EventCategory(protocolId);
      perServer.push_back(item);
    }
    const QList<IServerAgent *> servers = deviceManager->GetServerAgents();
    for (IServerAgent *agent : servers) {
      const qulonglong serverId = agent->GetServerId();
      QMap<unsigned int, QString> &names = eventNames[serverId];
      QList<SEventTypeItem> &events = serverEvents[serverId];
      for (const SEventTypeItem &item : perServer) {
        names[item.eventId] = QLatin1String("");
        events.append(item);
      }
    }
    if (!servers.isEmpty()) {
      // Two protocol ids may translate to the same site id. Such an event is listed once per
      // distinct category here, whereas the per-server lists above keep the repeats. With no
      // servers siteEvents stays empty.
      std::set<std::pair<uint32_t, int32_t> > seen;
      for (const SEventTypeItem &item : perServer)
        if (seen.insert({item.eventId, item.category}).second) siteEvents.append(item);
    }
  }
  emit RemotelyGotData(GotDataType_SupportedEventActionList);
  return kResultOk;
}

// Answers in three ways. The closing events 3401 and 3503 are refused outright. The opening events
// 3400 and 3502 share one answer, so asking for 3400 gives true when only 3502 is configured.
// Other events depend on siteEvents alone, whatever server or device is passed.
bool CManagementServerAgentOneX::HasEventActionPair(int eventId, qulonglong serverId, qulonglong deviceId) {
  switch (eventId) {
    case 3401:
    case 3503:
      return false;
    case 3400:
    case 3502: {
      // Whether the device (or the server) has the opening event configured.
      const QList<CEventActionPairItem> *pairs = deviceManager->GetEventActionPairs(serverId, deviceId);
      if (!pairs) return false;
      return std::any_of(pairs->begin(), pairs->end(),
                         [](const CEventActionPairItem &pair) { return pair.eventId == 3400 || pair.eventId == 3502; });
    }
    default:
      break;
  }
  if (IsHiddenSiteEvent(eventId)) return false;
  return std::any_of(siteEvents.begin(), siteEvents.end(),
                     [eventId](const SEventTypeItem &item) { return item.eventId == static_cast<uint32_t>(eventId); });
}

// Looks up the item's position in the table, then reads that bit of the role. The server and
// device arguments are ignored, so a right holds for the whole site. Once privileges are held, an
// item that the table does not list, or for which the role yields no bit, counts as granted;
// otherwise only '1' grants it.
bool CManagementServerAgentOneX::HasAccessRight(int type, int key, qulonglong, qulonglong) {
  std::lock_guard<std::mutex> guard(accessLock);
  // Until the user's privileges have arrived nothing is granted.
  if (!accessRestricted) return false;
  if (accessRightTable.empty()) return true;
  int position = -1;
  // The loop runs to the end on purpose, so the last match wins. For type 13 and key 207, the
  // second entry has no match and the third gives position 8.
  for (const SAccessRightTableEntry &entry : accessRightTable) {
    if (entry.type != type) continue;
    const auto found = std::find(entry.bitCodes.begin(), entry.bitCodes.end(), static_cast<uint32_t>(key));
    // A later entry that holds the item overrides an earlier one.
    if (found != entry.bitCodes.end()) position = static_cast<int>(found - entry.bitCodes.begin());
  }
  if (position < 0) return true;
  char bit = 0;
  if (!roleInfo.GetGeneralItemAccess(bit, position)) return true;
  return bit == '1';
}

// The zeros only fill the parameters that HasAccessRight ignores, so the answer is the same as for
// a particular device.
bool CManagementServerAgentOneX::HasAccessRightOnAnyDevice(int type, int key) {
  return HasAccessRight(type, key, 0, 0);
}
