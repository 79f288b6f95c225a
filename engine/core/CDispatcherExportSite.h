// What the export controller asks of the site it exports from, answered from
// the dispatcher's device manager: the user's right to export a camera, the
// site's recording servers and the cameras' connection records.
#pragma once

#include "engine/streaming/export/ExportController.h"

class CDeviceManager;

class CDispatcherExportSite : public IExportSite {
 public:
  // The device manager is the dispatcher's; it outlives the export controller.
  explicit CDispatcherExportSite(CDeviceManager *deviceManager);

  bool GetGeneralItemAccess(int category, int item, uint64_t serverId, uint64_t deviceId) override;
  bool HasRecordingServerAgent(uint64_t serverId) override;
  bool FillConnectInfo(uint64_t serverId, uint64_t deviceId, SConnectInfo *info, QString *deviceName) override;
  bool GetRecordingServer(uint64_t serverId, QString *host, int *port, QString *user, QString *password,
                          int *connectStatus) override;
  uint64_t QueryBackupDataSize(uint64_t serverId, uint64_t deviceId, time64_t start, time64_t end,
                               int *resultCode) override;

 private:
  CDeviceManager *deviceManager;
};
