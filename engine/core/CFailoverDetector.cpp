#include "engine/core/CFailoverDetector.h"

// ---- Skeleton: failover detection ----

int32_t PreconnectDefaultStrategy::Decide(const FailoverQuery &, const FailoverPeriod &) { return 0; }
CFailoverDetector::CFailoverDetector() = default;
CFailoverDetector::~CFailoverDetector() { wait(); }
void CFailoverDetector::AddHandler(IFailoverHandler *) {}
void CFailoverDetector::RemoveHandler(IFailoverHandler *) {}
void CFailoverDetector::Pause() {}
void CFailoverDetector::Resume() {}
void CFailoverDetector::ReplaceLogs(const QList<QPair<uint64_t, QList<FailoverPeriod> > > &) {}
bool CFailoverDetector::OnFailoverEvent(uint64_t, uint64_t, int32_t, time64_t) { return false; }
void CFailoverDetector::MergeVideoLog(uint64_t, uint64_t, const QDate &, const QList<RecordingLogItem> &) {}
QList<FailoverPeriod> CFailoverDetector::GetFailoverLogs(uint64_t, time64_t, time64_t) { return {}; }
void CFailoverDetector::SplitRangeByFailover(QList<FailoverSegment> &, uint64_t, uint64_t, time64_t, time64_t) {}
void CFailoverDetector::run() {}
