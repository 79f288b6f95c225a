#include "engine/sdk/PlaybackContext.h"

namespace rosdk {

PlaybackContext::PlaybackContext(IDeviceManager* deviceManager, CExportController* exportController)
    : m_deviceManager(deviceManager), m_exportController(exportController) {}

PlaybackContext::~PlaybackContext() = default;

}  // namespace rosdk
