#include "engine/core/CIPConfirmManager.h"

// ---- Skeleton: address confirmation ----

CIPConfirmManager::CIPConfirmManager() = default;
CIPConfirmManager::~CIPConfirmManager() = default;
int CIPConfirmManager::AddIPConfirm(IServerAgent *, int, const QByteArray &, const QByteArray &, uint32_t, QThread *,
                                    IPConfirmCallback, int) {
  return 0;
}
int CIPConfirmManager::AddIPConfirm(int, const QByteArray &, const QByteArray &, const AddressList &,
                                    const AddressList &, QThread *, IPConfirmCallback) {
  return 0;
}
bool CIPConfirmManager::IsConfirmListEmpty() { return true; }
bool CIPConfirmManager::IsFinishedListEmpty() { return true; }
void CIPConfirmManager::StopAllConfirm() {}
void CIPConfirmManager::CleanUpFinishedThreads() {}
void CIPConfirmManager::ClearConfirmGroups() {}
void CIPConfirmManager::GetFailedAddresses(QList<QPair<QString, int> > &) {}
bool CIPConfirmManager::HasPendingGroup() { return false; }
int CIPConfirmManager::GetConfirmedGroupCount() { return 0; }
