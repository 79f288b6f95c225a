/*
 * Holds borrowed pointers and deletes neither object; destruction releases the controller's video
 * export, so a non-null controller must still exist then.
 */
#include "engine/sdk/PlaybackContext.h"

#include "engine/streaming/export/ExportController.h"

namespace rosdk {

PlaybackContext::PlaybackContext(IDeviceManager* deviceManager, CExportController* exportController)
    : m_deviceManager(deviceManager), m_exportController(exportController) {}

PlaybackContext::~PlaybackContext() {
  if (m_exportController) m_exportController->ReleaseVideoExport();
  m_exportController = nullptr;
  m_deviceManager = nullptr;
}

}  // namespace rosdk
