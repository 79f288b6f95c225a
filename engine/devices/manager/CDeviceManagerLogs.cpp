// The device manager's log operations: recording and event logs of sources
// over a time range, the answers of the recording servers, recording dates
// and the PTZ lock result.
#include "engine/devices/manager/CDeviceManager.h"

void CDeviceManager::GetLogs(const QList<QPair<qulonglong, qulonglong> > &, const QDateTime &, const QDateTime &) {}

void CDeviceManager::GetEventLogs(const QList<QPair<qulonglong, qulonglong> > &, const QDateTime &,
                                  const QDateTime &)
{
}

void CDeviceManager::SetLogCacheEnabled(bool) {}

void CDeviceManager::SetLogUpdateTimerActive(bool) {}

void CDeviceManager::SetLogCacheSources(const QList<QPair<qulonglong, qulonglong> > &) {}

void CDeviceManager::GetRecordingDates(const QList<QPair<qulonglong, qulonglong> > &, const QDate &, int) {}

void CDeviceManager::ClearRecordingDatesCache() {}

void CDeviceManager::RequestRecordingLogs(const QList<QPair<qulonglong, qulonglong> > &, const QDateTime &,
                                          const QDateTime &)
{
}

void CDeviceManager::RequestEventLogs(const QList<QPair<qulonglong, qulonglong> > &, const QDateTime &,
                                      const QDateTime &)
{
}

void CDeviceManager::OnRecordingLogArrival(qulonglong, qulonglong, QDate, QList<RecordingLogItem> &) {}

void CDeviceManager::OnEventLogArrival(qulonglong, qulonglong, QDate, QList<EventLogItem> &) {}

void CDeviceManager::OnGetLogFinished(qulonglong, LogType, long long int, long long int) {}

void CDeviceManager::OnGetLogs(QList<QPair<qulonglong, qulonglong> >, QDateTime, QDateTime, QDateTime) {}

void CDeviceManager::OnGetRecordingLogSucceeded(qulonglong, qulonglong, QList<qulonglong>, time64_t, time64_t) {}

void CDeviceManager::OnGetEventLogSucceeded(qulonglong, qulonglong, QList<qulonglong>, time64_t, time64_t) {}

void CDeviceManager::OnSetPTZControlLockFinished(qulonglong, qulonglong, bool, QString, bool) {}
