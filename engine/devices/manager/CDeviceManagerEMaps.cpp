// The site's e-map tree, its panoramas and the event-action pairs of its
// servers and devices.
#include "engine/devices/manager/CDeviceManager.h"

QList<IEMapDataWrapper *> CDeviceManager::GetEMapList()
{
  return QList<IEMapDataWrapper *>();
}

QList<IPanoramaWrapper *> CDeviceManager::GetPanoramaList()
{
  return QList<IPanoramaWrapper *>();
}

IEMapDataWrapper *CDeviceManager::FindEMap(qulonglong)
{
  return nullptr;
}

IEMapDataWrapper *CDeviceManager::FindParentEMap(qulonglong)
{
  return nullptr;
}

IPanoramaWrapper *CDeviceManager::FindPanorama(qulonglong)
{
  return nullptr;
}

IEMapDataWrapper *CDeviceManager::CreateEMap(qulonglong)
{
  return nullptr;
}

IPanoramaWrapper *CDeviceManager::CreatePanorama()
{
  return nullptr;
}

void CDeviceManager::DeleteEMap(qulonglong) {}

void CDeviceManager::DeletePanorama(qulonglong) {}

int CDeviceManager::CountPanoramasNamed(const QString &)
{
  return 0;
}

void CDeviceManager::SetEMapTreeList(const QList<SEMapIndicatorInfo> &) {}

void CDeviceManager::SetPanoramaList(const QList<CPanoramaWrapper *> &) {}

void CDeviceManager::UpdateEventActionPairs(uint64_t, const std::vector<CEventActionPairItem> &) {}

QList<CEventActionPairItem> *CDeviceManager::GetEventActionPairs(uint64_t, uint64_t)
{
  return nullptr;
}

void CDeviceManager::AddEMapTree(const SEMapIndicatorInfo &) {}
