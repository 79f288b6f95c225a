/*
 * Cuts the time of one start-sorted range list out of another and gives both as one list of log
 * items. One index walks each list; a turn gives out, skips or shortens a current range, and a
 * shortened range is compared again on the next turn. What is left in either list once the other
 * ends is given out as it stands.
 */
#include "engine/devices/logs/LocalLogMerge.h"

namespace {

void Emit(QList<RecordingLogItem> &out, qulonglong server, qint64 start, qint64 length, qint64 minimumLength) {
  if (length <= minimumLength) return;
  RecordingLogItem item;
  item.logServerId = server;
  item.startTime = start;
  item.duration = length;
  out.append(item);
}

}  // namespace

QList<RecordingLogItem> MergeLocalLogRanges(QList<LocalLogRange> own, QList<LocalLogRange> other,
                                            qint64 minimumLength) {
  QList<RecordingLogItem> out;
  int i = 0;
  int j = 0;
  while (i < own.size() && j < other.size()) {
    LocalLogRange &a = own[i];
    const LocalLogRange &b = other.at(j);
    const qint64 aEnd = a.start + a.length;
    const qint64 bEnd = b.start + b.length;
    if (aEnd <= b.start) {
      Emit(out, a.serverId, a.start, a.length, minimumLength);
      ++i;
    } else if (bEnd <= a.start) {
      Emit(out, b.serverId, b.start, b.length, minimumLength);
      ++j;
    } else if (b.start <= a.start) {
      // b covers the start of a: what of a is left begins where b ends.
      if (aEnd > bEnd) {
        a.start = bEnd;
        a.length = aEnd - bEnd;
      } else {
        ++i;
      }
    } else if (aEnd > bEnd) {
      // b lies inside a: the part before b is given, the rest waits.
      Emit(out, a.serverId, a.start, b.start - a.start, minimumLength);
      a.start = bEnd;
      a.length = aEnd - bEnd;
    } else {
      // b runs past the end of a. With a [0, 100) and b [60, 150), a becomes [0, 60) and the next
      // turn gives it out.
      a.length = b.start - a.start;
    }
  }
  for (; j < other.size(); ++j) Emit(out, other[j].serverId, other[j].start, other[j].length, minimumLength);
  for (; i < own.size(); ++i) Emit(out, own[i].serverId, own[i].start, own[i].length, minimumLength);
  return out;
}
