// The site's e-map tree, its panoramas and the event-action pairs of its
// servers and devices.
//
// A refresh keeps the set it replaces for one more refresh, so that e-maps
// and panoramas handed out before it stay usable until the refresh after.
// Local creations and deletions act on the current set at once.
#include "engine/devices/manager/CDeviceManager.h"

#include <QSet>

#include <algorithm>
#include <deque>

namespace {

typedef std::unique_lock<std::shared_mutex> WriteLock;
typedef std::shared_lock<std::shared_mutex> ReadLock;

}  // namespace

void CDeviceManager::SetEMapTreeList(const QList<SEMapIndicatorInfo> &records) {
  std::unordered_map<qulonglong, std::unique_ptr<CEMapWrapper> > doomed;
  {
    WriteLock lock(modelLock);
    doomed.swap(previousEMaps);
    previousEMaps.swap(eMapsById);
    eMaps.clear();
    for (const SEMapIndicatorInfo &record : records)
      if (CEMapWrapper *map = AddEMapTree(record)) eMaps.append(map);
    for (const auto &entry : eMapsById) lastLocalId = std::max<uint64_t>(lastLocalId, entry.first);
  }
  doomed.clear();
}

// Registers the record and, depth first, every sub-map under it. A record
// whose id is registered already (a tree that holds one map twice) adds
// nothing, so that every id has exactly one owner. Null for such a record.
CEMapWrapper *CDeviceManager::AddEMapTree(const SEMapIndicatorInfo &record) {
  if (eMapsById.count(record.id)) return nullptr;
  CEMapWrapper *map = (eMapsById[record.id] = std::make_unique<CEMapWrapper>(record)).get();
  for (const SEMapIndicatorInfo &indicator : record.subIndicatorList)
    if (indicator.kind == kEMapIndicator) AddEMapTree(indicator);
  return map;
}

void CDeviceManager::SetPanoramaList(const QList<CPanoramaWrapper *> &list) {
  std::vector<std::unique_ptr<CPanoramaWrapper> > doomed;
  {
    WriteLock lock(modelLock);
    doomed.swap(previousPanoramas);
    previousPanoramas.swap(panoramas);
    panoramasById.clear();
    for (const CPanoramaWrapper *given : list) {
      if (!given) continue;
      panoramas.push_back(std::make_unique<CPanoramaWrapper>(*given));
      CPanoramaWrapper *panorama = panoramas.back().get();
      panoramasById.insert(panorama->GetId(), panorama);
      lastLocalId = std::max<uint64_t>(lastLocalId, panorama->GetId());
    }
  }
  doomed.clear();
}

QList<IEMapDataWrapper *> CDeviceManager::GetEMapList() {
  ReadLock lock(modelLock);
  QList<IEMapDataWrapper *> list;
  list.reserve(eMaps.size());
  for (CEMapWrapper *map : eMaps) list.append(map);
  return list;
}

QList<IPanoramaWrapper *> CDeviceManager::GetPanoramaList() {
  ReadLock lock(modelLock);
  QList<IPanoramaWrapper *> list;
  list.reserve(panoramas.size());
  for (const std::unique_ptr<CPanoramaWrapper> &panorama : panoramas) list.append(panorama.get());
  return list;
}

IEMapDataWrapper *CDeviceManager::FindEMap(qulonglong eMapId) {
  ReadLock lock(modelLock);
  return EMapLocked(eMapId);
}

CEMapWrapper *CDeviceManager::EMapLocked(uint64_t eMapId) const {
  const auto it = eMapsById.find(eMapId);
  return it == eMapsById.end() ? nullptr : it->second.get();
}

IPanoramaWrapper *CDeviceManager::FindPanorama(qulonglong panoramaId) {
  ReadLock lock(modelLock);
  return panoramasById.value(panoramaId, nullptr);
}

IEMapDataWrapper *CDeviceManager::FindParentEMap(qulonglong eMapId) {
  ReadLock lock(modelLock);
  return FindParentEMapLocked(eMapId);
}

// Breadth first from the top-level maps. Each map is looked at once, so maps
// linked into a ring (sent or edited that way) end the walk.
CEMapWrapper *CDeviceManager::FindParentEMapLocked(uint64_t eMapId) const {
  for (CEMapWrapper *map : eMaps)
    if (map->GetId() == eMapId) return nullptr;
  std::deque<CEMapWrapper *> queue(eMaps.cbegin(), eMaps.cend());
  QSet<CEMapWrapper *> seen(eMaps.cbegin(), eMaps.cend());
  while (!queue.empty()) {
    CEMapWrapper *map = queue.front();
    queue.pop_front();
    const int32_t count = map->GetIndicatorCount();
    for (int32_t number = 0; number < count; ++number) {
      int32_t kind = 0;
      uint64_t unused = 0, subMapId = 0;
      if (!map->GetIndicatorKind(number, &kind) || kind != kEMapIndicator) continue;
      if (!map->GetIndicatorAssociateId(number, &unused, &subMapId)) continue;
      if (subMapId == eMapId) return map;
      CEMapWrapper *subMap = EMapLocked(subMapId);
      if (subMap && !seen.contains(subMap)) {
        seen.insert(subMap);
        queue.push_back(subMap);
      }
    }
  }
  return nullptr;
}

IEMapDataWrapper *CDeviceManager::CreateEMap(qulonglong parentId) {
  WriteLock lock(modelLock);
  const auto parentEntry = parentId != 0 ? eMapsById.find(parentId) : eMapsById.end();
  if (parentEntry != eMapsById.end()) {
    CEMapWrapper *parent = parentEntry->second.get();
    if (!parent) return nullptr;
    const int32_t number = parent->AddIndicator(kEMapIndicator);
    uint64_t unused = 0, linkId = 0;
    if (!parent->GetIndicatorAssociateId(number, &unused, &linkId)) return nullptr;
    // The new link itself, found by its number: a search by its (zero) id
    // would find an earlier link when the server sent a sub-map with id 0.
    SEMapIndicatorInfo &link = parent->GetRecord()->subIndicatorList[static_cast<size_t>(number)];
    link.id = ++lastLocalId;
    return (eMapsById[link.id] = std::make_unique<CEMapWrapper>(link)).get();
  }
  SEMapIndicatorInfo record;
  record.kind = kEMapIndicator;
  InitEMapDefaults(&record);
  record.id = ++lastLocalId;
  CEMapWrapper *map = (eMapsById[record.id] = std::make_unique<CEMapWrapper>(record)).get();
  eMaps.append(map);
  return map;
}

void CDeviceManager::DeleteEMap(qulonglong eMapId) {
  WriteLock lock(modelLock);
  QSet<uint64_t> deleting;
  DeleteEMapLocked(eMapId, deleting);
}

// `deleting` holds the maps whose deletion is under way, so that a ring of
// links ends instead of recursing for ever.
void CDeviceManager::DeleteEMapLocked(uint64_t eMapId, QSet<uint64_t> &deleting) {
  CEMapWrapper *map = EMapLocked(eMapId);
  if (!map || deleting.contains(eMapId)) return;
  deleting.insert(eMapId);
  // The ids first: deleting a sub-map unlinks it from this very map.
  std::vector<uint64_t> subMapIds;
  for (const SEMapIndicatorInfo &indicator : map->GetRecord()->subIndicatorList)
    if (indicator.kind == kEMapIndicator) subMapIds.push_back(indicator.id);
  for (uint64_t subMapId : subMapIds) DeleteEMapLocked(subMapId, deleting);
  if (CEMapWrapper *parent = FindParentEMapLocked(eMapId)) parent->RemoveSubMapById(eMapId);
  eMaps.removeOne(map);
  eMapsById.erase(eMapId);
}

IPanoramaWrapper *CDeviceManager::CreatePanorama() {
  WriteLock lock(modelLock);
  panoramas.push_back(std::make_unique<CPanoramaWrapper>());
  CPanoramaWrapper *panorama = panoramas.back().get();
  panorama->SetId(++lastLocalId);
  panoramasById.insert(panorama->GetId(), panorama);
  return panorama;
}

void CDeviceManager::DeletePanorama(qulonglong panoramaId) {
  WriteLock lock(modelLock);
  CPanoramaWrapper *panorama = panoramasById.value(panoramaId, nullptr);
  if (!panorama) return;
  panoramasById.remove(panoramaId);
  panoramas.erase(std::find_if(panoramas.begin(), panoramas.end(),
                               [&](const std::unique_ptr<CPanoramaWrapper> &p) { return p.get() == panorama; }));
}

int CDeviceManager::CountPanoramasNamed(const QString &name) {
  ReadLock lock(modelLock);
  return static_cast<int>(
      std::count_if(panoramas.cbegin(), panoramas.cend(),
                    [&](const std::unique_ptr<CPanoramaWrapper> &panorama) { return panorama->GetName() == name; }));
}

// The agent that carries the pairs of (server, device): a device's own, or
// for device id 0 the server's.
CDeviceAgent *CDeviceManager::EventActionOwnerLocked(uint64_t serverId, uint64_t deviceId) const {
  if (deviceId != 0) return deviceAgents.value(AgentKey(serverId, deviceId), nullptr);
  if (managementAgent && managementAgent->GetDeviceId() == serverId) return managementAgent.get();
  if (IRecordingServerAgent *agent = recordingAgents.value(serverId, nullptr)) return DeviceAgentOf(agent);
  if (IMetadataServerAgent *agent = metadataServerAgents.value(serverId, nullptr)) return DeviceAgentOf(agent);
  return nullptr;
}

void CDeviceManager::UpdateEventActionPairs(uint64_t serverId, const std::vector<CEventActionPairItem> &items) {
  WriteLock lock(modelLock);
  if (managementAgent && managementAgent->GetDeviceId() == serverId) {
    managementAgent->GetEventActionList().clear();
  } else {
    for (auto it = deviceAgents.cbegin(); it != deviceAgents.cend(); ++it)
      if (it.key().first == serverId) it.value()->GetEventActionList().clear();
  }
  for (const CEventActionPairItem &item : items)
    if (CDeviceAgent *owner = EventActionOwnerLocked(serverId, item.sourceDeviceId))
      owner->GetEventActionList().append(item);
}

QList<CEventActionPairItem> *CDeviceManager::GetEventActionPairs(uint64_t serverId, uint64_t deviceId) {
  ReadLock lock(modelLock);
  CDeviceAgent *owner = EventActionOwnerLocked(serverId, deviceId);
  return owner ? &owner->GetEventActionList() : nullptr;
}
