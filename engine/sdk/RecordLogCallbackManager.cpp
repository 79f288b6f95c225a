#include "engine/sdk/RecordLogCallbackManager.h"

namespace rosdk {

RecordLogCallbackManager::RecordLogCallbackManager(IDeviceManager*) {}
RecordLogCallbackManager::~RecordLogCallbackManager() = default;

bool RecordLogCallbackManager::AddCallback(RoSDKCallbackEntry* entry) { return entry != nullptr; }
bool RecordLogCallbackManager::RemoveCallback(RoSDKCallbackEntry*) { return false; }
bool RecordLogCallbackManager::GetLogFinishedCountIs(int32_t count) const { return count == 0; }

}  // namespace rosdk
