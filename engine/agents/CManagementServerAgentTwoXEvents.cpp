/*
 * Asks the management service for the matrix, event-action, event and metadata sets, and turns
 * each answer into the records the rest of the site reads. A fetch makes its call, puts the answer
 * in the setting cache, converts it, hands it over and then announces it. Matrices, event couples
 * and supported events are built in locals and swapped into the agent's own members, while the
 * other sets go to the device manager or to the metadata server agents. Fetches that make one call
 * for the site leave what is held untouched when it fails; those that loop over metadata servers
 * either skip a failing server or stop there.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "OrvoBoreaManagementServiceStub.h"
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/agents/CMetadataServerAgent.h"
#include "engine/agents/ManagementConversions.h"
#include "engine/agents/ManagementRpcLog.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/soap/management/support/ManagementTypeIds.h"
#include "engine/devices/support/CEventActionPairItem.h"

namespace mgmt = OrvoBoreaManagementService;
using SoapBindings::ManagementTypeId;

namespace {

// The category of custom events; supported events take theirs from the
// event id.
constexpr int32_t kCustomEventCategory = -1;
// Events of category 1 that a server of this type reports belong to
// category 6.
constexpr unsigned int kServerTypeOfCategorySix = 4;
constexpr int32_t kCategoryMovedForServerType = 1;
constexpr int32_t kCategoryOfServerType = 6;

// The pop-up's monitors, matrix monitors and cameras.
std::unique_ptr<CActionParameter> PopupParameter(const mgmt::VideoPopupActionParameter &action) {
  // Matrix monitors stay grouped under their matrix, and a camera is named by server and device
  // together, so equal device ids on two servers stay distinct.
  auto parameter = std::make_unique<CVideoPopupActionParameter>();
  for (unsigned int monitor : action.monitorList.id) parameter->AddMonitor(monitor);
  for (const mgmt::VideoPopupMatrixItem &matrix : action.matrixMoniterList.item) {
    SVideoPopupMatrixItem item;
    item.matrixId = matrix.maitrixId;
    for (unsigned int monitor : matrix.monitorList.id) item.monitorList.append(monitor);
    parameter->AddMatrixMonitor(item);
  }
  for (const mgmt::DeviceIDItem &camera : action.cameraList.id) {
    SDeviceIDItem item;
    item.serverId = camera.server;
    item.deviceId = camera.device;
    parameter->AddCamera(item);
  }
  return parameter;
}

// One pair per action of each item; an item without actions still counts
// as configured, with no action and nothing to close.
std::vector<CEventActionPairItem> EventActionPairs(uint64_t serverId, const mgmt::EventActionDeviceList &devices) {
  // An item with two actions and another with none give three pairs: two with the actions' type
  // ids and one with kNoAction.
  std::vector<CEventActionPairItem> pairs;
  for (const mgmt::EventActionDeviceItem &device : devices.item) {
    for (const mgmt::EventActionItem &item : device.eventActionItemList.item) {
      const auto eventId = static_cast<int32_t>(item.eventId);
      if (item.actionList.item.empty()) {
        pairs.emplace_back(serverId, device.deviceId, eventId, CEventActionPairItem::kNoAction, nullptr, 0, 0);
        continue;
      }
      for (const mgmt::ActionParameter *action : item.actionList.item) {
        // Null actions are passed over; an item whose list holds nothing but nulls is not empty,
        // so it yields no pair at all, not even the kNoAction one.
        if (!action) continue;
        std::unique_ptr<CActionParameter> parameter;
        // Popups are the one action kind whose details are carried over; for other kinds the
        // parameter stays null and the pair holds just the action's type id.
        if (const auto *popup = dynamic_cast<const mgmt::VideoPopupActionParameter *>(action))
          parameter = PopupParameter(*popup);
        // The close type and time belong to the item, not to the action, so all pairs made from
        // one item repeat the same two values.
        pairs.emplace_back(serverId, device.deviceId, eventId, static_cast<int32_t>(action->typeId),
                           std::move(parameter), item.closeActionType, item.closeActionTime);
      }
    }
  }
  return pairs;
}

// Two entries are the same event only when all four fields agree, so one event id under two names
// or in two categories counts as two events.
bool SameEventType(const SEventTypeItem &a, const SEventTypeItem &b) {
  return a.category == b.category && a.eventId == b.eventId && a.sourceDeviceId == b.sourceDeviceId && a.name == b.name;
}

// Orders by category, then event id, then source device, then name: event 900 of category 1 comes
// before event 3 of category 6. It compares the same fields as SameEventType and must keep doing
// so, so that entries which tie here are true duplicates. Equal entries give false, as std::sort
// requires.
bool EventTypeBefore(const SEventTypeItem &a, const SEventTypeItem &b) {
  if (a.category != b.category) return a.category < b.category;
  if (a.eventId != b.eventId) return a.eventId < b.eventId;
  if (a.sourceDeviceId != b.sourceDeviceId) return a.sourceDeviceId < b.sourceDeviceId;
  return a.name < b.name;
}

// Flattens the nested display zone into four plain fields and copies the font text, so the result
// stays valid after the answer it was read from is gone.
SMetadataSourceParameter DisplayOf(const mgmt::MetadataOSDInfo &osd) {
  SMetadataSourceParameter p;
  p.font = QByteArray::fromStdString(osd.font);
  p.fontSize = static_cast<int32_t>(osd.fontSize);
  p.boldFace = osd.boldFace;
  p.textColor = static_cast<int32_t>(osd.textColor);
  p.textEdgeColor = static_cast<int32_t>(osd.textEdgeColor);
  p.backgroundColor = static_cast<int32_t>(osd.backgroundColor);
  p.displayWithAssociateCamera = osd.displayWithAssociateCamera;
  p.displayFreshMode = static_cast<int32_t>(osd.displayFreshMode);
  p.displayTimeout = static_cast<int32_t>(osd.displayTimeout);
  p.zoneTop = osd.displayZone.top;
  p.zoneLeft = osd.displayZone.left;
  p.zoneWidth = osd.displayZone.width;
  p.zoneHeight = osd.displayZone.height;
  return p;
}

// Without a manager the list is empty, so the callers' loops do not run and their loop bodies may
// rely on a manager being there.
QList<IMetadataServerAgent *> MetadataServersOf(CDeviceManager *manager) {
  return manager ? manager->GetMetadataServerAgents() : QList<IMetadataServerAgent *>();
}

}  // namespace

// Works in two calls: the first lists the site's matrices, the second fetches the contents of the
// wanted ones. The results are merged into the records already held, so asking for a few ids
// leaves the other matrices as they were.
int CManagementServerAgentTwoX::GetMatrixList(const QList<qulonglong> &ids) {
  const Devices::RpcSettings &settings = Devices::rpcSettings();
  // Built with its own timeouts, taking the long-list receive timeout, where the other fetches
  // here use RpcContext. The one context serves both calls.
  SoapContextWrapper context(GetUser().constData(), GetPassword().constData(), settings.connectTimeout,
                             settings.longListReceiveTimeout, settings.sendTimeout);
  const unsigned int sessionId = GetSessionId();
  ManagementRpcLog::Begin("getMatrixList");
  mgmt::rp__getMatrixListResponse listed;
  int rc = context.Call(Endpoint(), mgmt::soap_call_rp__getMatrixList, sessionId, listed);
  if (rc != SOAP_OK) return ManagementRpcLog::Failed(context, rc);
  KeepAnswer(ManagementTypeId::MatrixList, &listed, 0);

  // Given ids are asked for as they stand; with none given, the ids come from the listing. If the
  // listing holds 3 and 8, an empty request asks for both, while a request for 8 asks for 8 alone.
  mgmt::BITS64_IDList wanted;
  for (qulonglong id : ids) wanted.id.push_back(id);
  if (ids.isEmpty() && listed.matrixList) {
    for (const mgmt::SysConfigReadBasicSimpleItem *item : listed.matrixList->item)
      if (item) wanted.id.push_back(item->id);
  }
  mgmt::rp__getMatrixsResponse got;
  rc = context.Call(Endpoint(), mgmt::soap_call_rp__getMatrixs, sessionId, &wanted, got);
  // A failure here leaves the held matrices unchanged and announces nothing, although the new
  // listing is already in the cache.
  if (rc != SOAP_OK) return ManagementRpcLog::Failed(context, rc);

  // The merge runs on a copy, so the held list changes in a single swap at the end. Known matrices
  // keep their place and new ones go to the back.
  std::vector<SMatrixInfo> records = matrices;
  // Looks the id up afresh each time, because push_back and erase can invalidate iterators found
  // earlier; a result must be used before the next change to the records.
  const auto recordOf = [&records](uint64_t id) {
    return std::find_if(records.begin(), records.end(), [id](const SMatrixInfo &m) { return m.id == id; });
  };
  if (got.matrixList) {
    for (mgmt::Matrix *matrix : got.matrixList->item) {
      if (!matrix) continue;
      const auto found = recordOf(matrix->id);
      if (found != records.end())
        *found = ManagementConversions::ConvertMatrix(*matrix);
      else
        records.push_back(ManagementConversions::ConvertMatrix(*matrix));
      // Each matrix is kept on its own, as an answer that holds it alone,
      // so that one can be read back without the others.
      mgmt::MatrixList alone;
      // The pointer is borrowed from the fetched answer, and the answer built around it points at
      // this local list, so neither may be used after this iteration.
      alone.item.push_back(matrix);
      mgmt::rp__getMatrixsResponse single;
      single.matrixList = &alone;
      // Kept under the matrix's own id, which is the key LoadLocalMatrix looks it up by.
      KeepAnswer(ManagementTypeId::Matrixs, &single, matrix->id);
    }
  }
  // A matrix the service reports as failed is dropped from the records and its cache entry is
  // overwritten with empty text. An id that is not held is skipped, and its cache entry is left
  // alone.
  if (got.failList) {
    for (const mgmt::FailConfigItem &fail : got.failList->item) {
      const auto found = recordOf(fail.id);
      if (found == records.end()) continue;
      records.erase(found);
      KeepAnswerText(ManagementTypeId::Matrixs, std::string(), fail.id);
    }
  }
  matrices.swap(records);
  emit RemotelyGotData(IServerAgent::GotDataType_MatrixList);
  return GetRpcResultCode(&context, rc);
}

// Asks for one server after another and stops at the first failure, returning its code; servers
// handled before it keep their new pairs, and those after it are not asked. Without a manager
// there is nothing to fetch, which counts as success.
int CManagementServerAgentTwoX::GetAllEventActionItemLists() {
  CDeviceManager *const manager = GetDeviceManager();
  if (!manager) return kRpcResultOk;
  for (IServerAgent *server : manager->GetServerAgents()) {
    const int rc = GetEventActionItemList(server->GetDeviceId(), QList<qulonglong>());
    if (rc != kRpcResultOk) return rc;
  }
  return kRpcResultOk;
}

int CManagementServerAgentTwoX::GetEventActionItemList(qulonglong serverId, const QList<qulonglong> &ids) {
  Devices::RpcContext context(GetUser(), GetPassword());
  ManagementRpcLog::Begin("getEventActionItemList");
  mgmt::BITS64_IDList devices;
  for (qulonglong id : ids) devices.id.push_back(id);
  mgmt::rp__getEventActionItemListResponse r;
  const int rc =
      context.Call(Endpoint(), mgmt::soap_call_rp__getEventActionItemList, GetSessionId(), serverId, devices, r);
  if (rc != SOAP_OK) return ManagementRpcLog::Failed(context, rc);
  // The server's id is the key, so the answers of different servers do not overwrite each other.
  KeepAnswer(ManagementTypeId::EventActionItemList, &r, serverId);
  const std::vector<CEventActionPairItem> pairs = EventActionPairs(serverId, r.eventActionDeviceList);
  // The pairs are kept by the manager alone; without one they are dropped, yet the set is still
  // cached and announced.
  if (CDeviceManager *manager = GetDeviceManager()) manager->UpdateEventActionPairs(serverId, pairs);
  emit RemotelyGotData(IServerAgent::GotDataType_EventActionItemList);
  return GetRpcResultCode(&context, rc);
}

int CManagementServerAgentTwoX::GetMetadataSourceNodeAdditionalParameter() {
  Devices::RpcContext context(GetUser(), GetPassword());
  const unsigned int sessionId = GetSessionId();
  ManagementRpcLog::Begin("getMetadataSourceNodeAdditionalParameter");
  // Collects the displays of all servers first, so the manager is updated once, after the loop.
  MetadataSourceParameterMap displays;
  for (IMetadataServerAgent *server : MetadataServersOf(GetDeviceManager())) {
    const uint64_t serverId = server->GetDeviceId();
    mgmt::rp__getMetadataSourceNodeAdditionalParameterResponse r;
    const int rc = context.Call(Endpoint(), mgmt::soap_call_rp__getMetadataSourceNodeAdditionalParameter, sessionId,
                                serverId, mgmt::BITS64_IDList(), r);
    // One server's failure is logged and costs only its own entries; the remaining servers are
    // still asked, and the method returns success.
    if (rc != SOAP_OK) {
      ManagementRpcLog::Failed(context, rc);
      continue;
    }
    KeepAnswer(ManagementTypeId::MetadataSourceNodeAdditionalParameter, &r, serverId);
    // The key joins server and device id, so device 7 of server 1 and device 7 of server 2 keep
    // separate displays. A device listed twice by one server ends with its last entry.
    for (const mgmt::MetadataNodeInfo &node : r.metadataNodeInfoList.item)
      displays[std::make_pair(serverId, static_cast<uint64_t>(node.deviceId))] = DisplayOf(node.osdInfo);
  }
  if (CDeviceManager *manager = GetDeviceManager()) manager->UpdateMetadataSourceParameters(displays);
  emit RemotelyGotData(IServerAgent::GotDataType_MetadataSourceNodeAdditionalParameter);
  return kRpcResultOk;
}

int CManagementServerAgentTwoX::GetEventCouplesList() {
  Devices::RpcContext context(GetUser(), GetPassword());
  ManagementRpcLog::Begin("getEventCouplesList");
  mgmt::rp__getEventCouplesListResponse r;
  const int rc = context.Call(Endpoint(), mgmt::soap_call_rp__getEventCouplesList, GetSessionId(), r);
  if (rc != SOAP_OK) return ManagementRpcLog::Failed(context, rc);
  KeepAnswer(ManagementTypeId::EventCouplesList, &r, 0);
  // Each couple is entered in both directions, so it can be looked up from either event: events 5
  // and 9 give 5 the partner 9, and 9 the partner 5. The sets absorb couples that are repeated or
  // listed the other way round.
  QHash<unsigned int, QSet<unsigned int> > couples;
  for (const mgmt::EventCouplesItem &couple : r.eventCouplesList.item) {
    couples[couple.id_event1].insert(couple.id_event2);
    couples[couple.id_event2].insert(couple.id_event1);
  }
  // Replaces the whole table, so couples missing from the new answer disappear.
  eventCouples.swap(couples);
  emit RemotelyGotData(IServerAgent::GotDataType_EventCouplesList);
  return GetRpcResultCode(&context, rc);
}

// One answer fills three tables: the event names per server, the offered events per server, and a
// list for the whole site without duplicates.
int CManagementServerAgentTwoX::GetSupportedEventActionList() {
  Devices::RpcContext context(GetUser(), GetPassword());
  ManagementRpcLog::Begin("getSupportedEventActionList");
  mgmt::rp__getSupportedEventActionListResponse r;
  const int rc = context.Call(Endpoint(), mgmt::soap_call_rp__getSupportedEventActionList, GetSessionId(),
                              mgmt::ServerIDItemList(), r);
  if (rc != SOAP_OK) return ManagementRpcLog::Failed(context, rc);
  KeepAnswer(ManagementTypeId::SupportedEventActionList, &r, 0);
  QMap<qulonglong, QMap<unsigned int, QString> > names;
  QMap<qulonglong, QList<SEventTypeItem> > byServer;
  QList<SEventTypeItem> site;
  for (const mgmt::ServerSupportEventActionItem &server : r.serverSupportEventActionList.item) {
    const qulonglong serverId = server.serverId.id;
    for (const mgmt::SupportEventActionItem &event : server.eventActionList.item) {
      const QString name = QString::fromStdString(event.definedName);
      // The name is entered before the check for actions, so events that are not offered can still
      // be shown by name. If a server lists an event id twice, the last name stays.
      names[serverId][event.eventId] = name;
      // An event that triggers nothing is named but not offered.
      if (event.actionIdList.id.empty()) continue;
      SEventTypeItem type;
      type.eventId = event.eventId;
      type.category = GetEventCategory(static_cast<int>(event.eventId));
      // An event of category 1 becomes category 6 when its server is of type 4 and stays in
      // category 1 for other types. Reported by both kinds of server, it therefore appears twice
      // in the site list. The change must come before the duplicate check, which compares
      // categories.
      if (type.category == kCategoryMovedForServerType && server.serverId.type == kServerTypeOfCategorySix)
        type.category = kCategoryOfServerType;
      type.name = name;
      // The same source for all supported events, so equal events of different servers compare as
      // equal and merge in the site list.
      type.sourceDeviceId = 0;
      byServer[serverId].append(type);
      // An event that two servers report alike is listed under both of them, but once for the
      // site.
      const bool known =
          std::any_of(site.cbegin(), site.cend(), [&type](const SEventTypeItem &e) { return SameEventType(e, type); });
      if (!known) site.append(type);
    }
  }
  // Makes the site list independent of the order in which servers answered; the lists per server
  // keep the service's order.
  std::sort(site.begin(), site.end(), EventTypeBefore);
  // The three tables are swapped in only once all are complete, so none of them changes while the
  // answer is still being converted.
  eventNames.swap(names);
  serverEvents.swap(byServer);
  siteEvents.swap(site);
  emit RemotelyGotData(IServerAgent::GotDataType_SupportedEventActionList);
  return GetRpcResultCode(&context, rc);
}

int CManagementServerAgentTwoX::GetCustomEventList() {
  Devices::RpcContext context(GetUser(), GetPassword());
  const unsigned int sessionId = GetSessionId();
  CDeviceManager *const manager = GetDeviceManager();
  ManagementRpcLog::Begin("getCustomEventList");
  for (IMetadataServerAgent *server : MetadataServersOf(manager)) {
    const uint64_t serverId = server->GetDeviceId();
    mgmt::rp__getCustomEventListResponse r;
    const int rc =
        context.Call(Endpoint(), mgmt::soap_call_rp__getCustomEventList, sessionId, serverId, mgmt::BITS64_IDList(), r);
    // A server that fails is skipped before its update, so the manager is not handed an empty list
    // in place of that server's events.
    if (rc != SOAP_OK) {
      ManagementRpcLog::Failed(context, rc);
      continue;
    }
    KeepAnswer(ManagementTypeId::CustomEventList, &r, serverId);
    QList<SEventTypeItem> events;
    for (const mgmt::DeviceCustomEventItem &device : r.deviceCustomEventList.item) {
      for (const mgmt::CustomEventItem &custom : device.customEventList.item) {
        SEventTypeItem event;
        event.eventId = custom.eventId;
        event.category = kCustomEventCategory;
        event.name = QString::fromStdString(custom.name);
        // Records the device that defines the event, so custom events with the same id and name on
        // two devices remain distinct.
        event.sourceDeviceId = device.deviceId;
        events.append(event);
      }
    }
    // Called once per answering server, even when it has no custom events; the empty list is
    // passed on too. The manager is not null here, since without one the loop has no servers.
    manager->UpdateCustomEvents(serverId, events);
  }
  emit RemotelyGotData(IServerAgent::GotDataType_CustomEventList);
  return kRpcResultOk;
}

int CManagementServerAgentTwoX::GetMetadataSourceNodeTag() {
  Devices::RpcContext context(GetUser(), GetPassword());
  const unsigned int sessionId = GetSessionId();
  ManagementRpcLog::Begin("getMetadataSourceNodeTag");
  int result = kRpcResultOk;
  for (IMetadataServerAgent *server : MetadataServersOf(GetDeviceManager())) {
    const uint64_t serverId = server->GetDeviceId();
    mgmt::rp__getMetadataSourceNodeTagResponse r;
    const int rc = context.Call(Endpoint(), mgmt::soap_call_rp__getMetadataSourceNodeTag, sessionId, serverId,
                                mgmt::stringList(), r);
    if (rc != SOAP_OK) {
      result = ManagementRpcLog::Failed(context, rc);
      continue;
    }
    result = GetRpcResultCode(&context, rc);
    KeepAnswer(ManagementTypeId::MetadataSourceNodeTag, &r, serverId);
    // Nodes and their tags are kept as ordered lists of pairs, in the service's order; repeated
    // names are not merged.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, uint8_t> > > > nodes;
    for (const mgmt::SourceNodeTagItem &node : r.sourceNodeTagList.item) {
      std::vector<std::pair<std::string, uint8_t> > tags;
      for (const mgmt::BasicTagItem &tag : node.tagList.item) tags.emplace_back(tag.name, tag.format);
      nodes.emplace_back(node.pluginNodeId, std::move(tags));
    }
    // Only agents of this class take the tags; for another kind of metadata agent the answer is
    // cached and goes no further.
    if (auto *agent = dynamic_cast<CMetadataServerAgent *>(server)) agent->SetSourceNodeTags(nodes);
  }
  emit RemotelyGotData(IServerAgent::GotDataType_MetadataSourceNodeTag);
  return result;
}

int CManagementServerAgentTwoX::GetSupportMetadataPluginInfo() {
  Devices::RpcContext context(GetUser(), GetPassword());
  const unsigned int sessionId = GetSessionId();
  ManagementRpcLog::Begin("getSupportMetadataPluginInfo");
  for (IMetadataServerAgent *server : MetadataServersOf(GetDeviceManager())) {
    const uint64_t serverId = server->GetDeviceId();
    mgmt::rp__getSupportMetadataPluginInfoResponse r;
    const int rc = context.Call(Endpoint(), mgmt::soap_call_rp__getSupportMetadataPluginInfo, sessionId, serverId, r);
    // Unlike the other metadata fetches, this one ends at the first failing server: earlier
    // servers already have their new tables, later ones are not asked, and nothing is announced.
    if (rc != SOAP_OK) return ManagementRpcLog::Failed(context, rc);
    KeepAnswer(ManagementTypeId::SupportMetadataPluginInfo, &r, serverId);
    // Maps plugin id to display name; a plugin id that appears twice keeps the last name.
    std::map<QByteArray, QByteArray> plugins;
    for (const mgmt::SupportMetadataPluginItem &plugin : r.supportMetadataPluginList.item)
      plugins[QByteArray::fromStdString(plugin.pluginId)] = QByteArray::fromStdString(plugin.pluginData.displayName);
    if (auto *agent = dynamic_cast<CMetadataServerAgent *>(server)) agent->SetPluginTable(plugins);
  }
  emit RemotelyGotData(IServerAgent::GotDataType_SupportMetadataPluginInfo);
  return kRpcResultOk;
}
