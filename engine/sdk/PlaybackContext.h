// What a site keeps while its playback is open: the device manager and the
// export controller of the site's management server.
#pragma once

class CExportController;
class IDeviceManager;

namespace rosdk {

class PlaybackContext {
 public:
  PlaybackContext(IDeviceManager* deviceManager, CExportController* exportController);
  // Releases the export controller's current export.
  ~PlaybackContext();
  PlaybackContext(const PlaybackContext&) = delete;
  PlaybackContext& operator=(const PlaybackContext&) = delete;

 private:
  IDeviceManager* m_deviceManager;
  CExportController* m_exportController;
};

}  // namespace rosdk
