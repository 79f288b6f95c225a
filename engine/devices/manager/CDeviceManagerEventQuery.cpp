// Event queries of one server's devices, split across the servers that hold
// their events (the server itself, and failover servers for the periods they
// stood in).
#include "engine/devices/manager/CDeviceManager.h"

void CDeviceManager::StartEventQuery(const SEventQuery &, QMap<IServerAgent *, int> &) {}

void CDeviceManager::StopEventQuery(qulonglong, qulonglong, qulonglong) {}

void CDeviceManager::ConnectQueryEventSignals(qulonglong, qulonglong, qulonglong, QObject *,
                                              const QMap<QString, const char *> &)
{
}

void CDeviceManager::DisconnectQueryEventSignals(QObject *) {}
