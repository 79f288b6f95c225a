#include "engine/core/CProtocolHandler.h"

// ---- Skeleton: login steps ----

CProtocolHandler::CProtocolHandler(IDeviceManager &deviceManager) : deviceManager(deviceManager) {}
CProtocolHandler::~CProtocolHandler() = default;
int32_t CProtocolHandler::Run() { return 1000; }
int32_t CProtocolHandler::RunStep(const SProtocolStep &) { return 1000; }
int32_t CProtocolHandler::RunSingleStep(int32_t, qulonglong) { return 1000; }
void CProtocolHandler::Stop() {}
bool CProtocolHandler::IsStopped() const { return false; }
bool CProtocolHandler::HasProgress() const { return false; }
int32_t CProtocolHandler::CurrentStep() const { return 0; }
CPostLogInProtocolHandler::CPostLogInProtocolHandler(IDeviceManager &deviceManager)
    : CProtocolHandler(deviceManager) {}
CBgLogInProtocolHandler::CBgLogInProtocolHandler(IDeviceManager &deviceManager) : CProtocolHandler(deviceManager) {}
CEventProtocolHandler::CEventProtocolHandler(IDeviceManager &deviceManager, const SEventInfo &event)
    : CProtocolHandler(deviceManager), event(event) {}
