// Hands the device manager's recording logs to registered log callbacks and
// counts the finished log fetches, so that a caller can wait for them.
#pragma once

#include <QObject>
#include <cstdint>

#include "engine/sdk/BridgeRecords.h"

class IDeviceManager;

namespace rosdk {

// Called as (kind, count, records, user context): kind 0 delivers records,
// 1 reports success, 2 failure.
using RecordLogCallback = void (*)(int32_t kind, int32_t count, const ST_Rp_RecordLogExt* records, void* user);

class RecordLogCallbackManager : public QObject {
  Q_OBJECT

 public:
  explicit RecordLogCallbackManager(IDeviceManager* deviceManager);
  ~RecordLogCallbackManager() override;

  // Lists the entry and restarts the finished count; false for null.
  bool AddCallback(RoSDKCallbackEntry* entry);
  bool RemoveCallback(RoSDKCallbackEntry* entry);
  bool GetLogFinishedCountIs(int32_t count) const;
};

}  // namespace rosdk
