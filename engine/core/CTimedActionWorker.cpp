#include "engine/core/CTimedActionWorker.h"

// ---- Skeleton: timed event actions ----

CTimedActionWorker::CTimedActionWorker(IEventDispatcher &dispatcher, IDeviceManager &deviceManager)
    : dispatcher(dispatcher), deviceManager(deviceManager) {}
CTimedActionWorker::~CTimedActionWorker() { wait(); }
void CTimedActionWorker::AddAction(const CEventActionPairItem &, const SEventInfo &) {}
void CTimedActionWorker::Clear() {}
void CTimedActionWorker::SetRole(qulonglong, qulonglong) {}
void CTimedActionWorker::run() {}
