/*
 * Registers the server agents' meta types whenever a device manager is constructed.
 */
#include "engine/devices/manager/IDeviceManager.h"

IDeviceManager::IDeviceManager() { RegisterServerAgentMetaTypes(); }

IDeviceManager::~IDeviceManager() = default;
