// The recording log of one source as the local playback store reports it:
// ranges recorded by the source's own server and ranges that other servers
// (failover servers) recorded, merged into one list in which the other
// servers' recordings win where both cover the same time.
#pragma once

#include <QList>
#include <QtGlobal>

#include "engine/devices/logs/LogItems.h"

// One range of the local store: the server that recorded it, its start and
// length in Time64 units.
struct LocalLogRange {
  qulonglong serverId = 0;
  qint64 start = 0;
  qint64 length = 0;
};

// Ranges no longer than this (5 s in Time64 units) are left out.
constexpr qint64 kLocalLogMinimumLength = 50000000;

// `own` and `other` each sorted by start. Pieces of own ranges that other
// ranges do not cover are kept; every range of either list is given only when
// longer than `minimumLength`.
QList<RecordingLogItem> MergeLocalLogRanges(QList<LocalLogRange> own, QList<LocalLogRange> other,
                                            qint64 minimumLength = kLocalLogMinimumLength);
