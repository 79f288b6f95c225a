#include <map>
#include <utility>
#include <vector>

#include "engine/devices/manager/CDeviceManager.h"

typedef std::shared_lock<std::shared_mutex> ReadLock;

bool CDeviceManager::HasEventActionPair(uint64_t serverId, uint64_t deviceId, int32_t eventId) {
  ReadLock lock(modelLock);
  CDeviceAgent *owner = EventActionOwnerLocked(serverId, deviceId);
  if (!owner) return false;
  for (const CEventActionPairItem &pair : owner->GetEventActionList())
    if (pair.eventId == eventId) return true;
  return false;
}

void CDeviceManager::UpdateCustomEvents(uint64_t serverId, const QList<SEventTypeItem> &events) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  std::map<uint64_t, std::map<uint32_t, QByteArray> > byNode;
  for (const SEventTypeItem &event : events) byNode[event.sourceDeviceId][event.eventId] = event.name.toUtf8();
  std::vector<std::pair<uint64_t, CMetadataAgent *> > nodes;
  {
    ReadLock lock(modelLock);
    for (auto it = metadataAgents.cbegin(); it != metadataAgents.cend(); ++it)
      if (it.key().first == serverId) nodes.emplace_back(it.key().second, it.value());
  }
  // Removed agents stay alive until the purge, which the update lock keeps
  // away, so the nodes are told outside the model's lock.
  // Never destroyed: the library's threads may still read it while the
  // program exits.
  static const std::map<uint32_t, QByteArray> &kNone = *new std::map<uint32_t, QByteArray>;
  for (const auto &node : nodes) {
    const auto names = byNode.find(node.first);
    node.second->SetCustomEventNames(names == byNode.end() ? kNone : names->second);
  }
}
