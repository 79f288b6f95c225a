/*
 * Does the arithmetic of playback with fixed tables and value structs, keeping no state between
 * calls. A chosen time becomes a window in around(), bounds() picks the start and end that apply,
 * and checkPlaybackTimeline() tests a player time against them. Speeds and durations travel as
 * table indexes.
 */
#include "Classes/Screens/Camera/PlaybackTimeline.h"

namespace sb {

namespace {

// The three speed tables share one order, slowest first. Index 2 is 1X, the fallback for an index
// out of range.
const char *const kSpeedLabels[kPlaybackSpeedCount] = {"playback speed 1/4X", "playback speed 1/2X",
                                                       "playback speed 1X", "playback speed 2X", "playback speed 4X"};
const char *const kSpeedTexts[kPlaybackSpeedCount] = {"0.25", "0.5", "1.0", "2.0", "4.0"};
const char *const kSpeedPictures[kPlaybackSpeedCount] = {"quarter", "half", "1x", "2x", "4x"};

// Same order as the two text tables below; a change has to be made in all three.
const int kIntervalSeconds[kPlaybackIntervalCount] = {30, 60, 120, 300, 600};
const char *const kIntervalRows[kPlaybackIntervalCount] = {"30 Seconds", "1 Min", "2 Mins", "5 Mins", "10 Mins"};
const char *const kIntervalList[kPlaybackIntervalCount] = {"30 Seconds", "1 Minute", "2 Minutes", "5 Minutes",
                                                           "10 Minutes"};

bool validSpeed(int index) { return index >= 0 && index < kPlaybackSpeedCount; }
int validInterval(int index) { return index >= 0 && index < kPlaybackIntervalCount ? index : 0; }

}  // namespace

PlaybackWindow PlaybackWindow::around(const QDateTime &chosen, int seconds) {
  PlaybackWindow window;
  window.rec1_starttime = window.rec2_starttime = toDataTime(chosen);
  window.rec1_endtime = window.rec2_endtime = toDataTime(chosen.addSecs(seconds));
  // For 12:00:00 and 120 seconds, both files run from 12:00:00 to 12:02:00 and the backward start
  // is 11:58:00.
  window.endrevtime = toDataTime(chosen.addSecs(-seconds));
  return window;
}

bool reopensRecording(int32_t serverType) { return serverType == 1 || serverType == 2 || serverType == 4; }

PlaybackBounds PlaybackWindow::bounds(int32_t serverType, int32_t recordFile) const {
  PlaybackBounds result;
  // The second file counts for type 1 alone, so a choice left over from such a server has no
  // effect on other types.
  const bool second = serverType == 1 && recordFile == 1;
  if (second)
    result.start = rec2_starttime;
  else if (reopensRecording(serverType))
    result.start = rec1_starttime;
  else
    result.start = endrevtime;
  result.end = second ? rec2_endtime : rec1_endtime;
  result.secondPrecision = !reopensRecording(serverType);
  return result;
}

bool checkPlaybackTimeline(const PlaybackBounds &bounds, const rosdk::ST_Rp_DataTime &c) {
  const rosdk::ST_Rp_DataTime &s = bounds.start;
  const rosdk::ST_Rp_DataTime &e = bounds.end;
  // A start of 11:58:30 rejects 11:58:30 itself and the earlier seconds of that minute; 11:58:31
  // passes.
  if (bounds.secondPrecision && s.second != 0) {
    if (c.hour == s.hour && c.minute == s.minute && c.second <= s.second) return false;
  } else if (s.minute == 0) {
    // A start in minute 0 has no earlier minute in its own hour, so the whole hour before is
    // outside: hour 11 for 12:00, and hour 23 for 00:00 through the modulo.
    if (c.hour == (s.hour + 23) % 24) return false;
  } else if (c.hour == s.hour && c.minute < s.minute) {
    return false;
  }
  return !(c.hour == e.hour && c.minute == e.minute && c.second > e.second);
}

rosdk::ST_Rp_DataTime toDataTime(const QDateTime &date) {
  const QDateTime local = date.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  rosdk::ST_Rp_DataTime out{};
  out.year = static_cast<uint16_t>(d.year());
  out.month = static_cast<uint16_t>(d.month());
  out.day = static_cast<uint16_t>(d.day());
  out.hour = static_cast<uint16_t>(t.hour());
  out.minute = static_cast<uint16_t>(t.minute());
  out.second = static_cast<uint16_t>(t.second());
  out.millisecond = 0;
  return out;
}

QString playbackTimeText(const rosdk::ST_Rp_DataTime &time) {
  return QString::asprintf("%d/%02d/%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour, time.minute,
                           time.second);
}

float playbackSpeedValue(int index) {
  return validSpeed(index) ? QString::fromLatin1(kSpeedTexts[index]).toFloat() : 1.0f;
}

QString playbackSpeedLabel(int index) { return QString::fromLatin1(kSpeedLabels[validSpeed(index) ? index : 2]); }

QString playbackSpeedImage(int index, bool tablet) {
  return QStringLiteral("speed_%1_%2_nor.png")
      .arg(QString::fromLatin1(kSpeedPictures[validSpeed(index) ? index : 2]),
           tablet ? QStringLiteral("48x48") : QStringLiteral("32x32"));
}

float playbackSpeedSliderPosition(int index) { return validSpeed(index) ? index * 0.25f : 0.5f; }

int playbackSpeedIndex(float speed) {
  // Exact comparison works here because the five speeds are powers of two, which a float holds
  // exactly.
  for (int i = 0; i < kPlaybackSpeedCount; ++i)
    if (playbackSpeedValue(i) == speed) return i;
  return 2;
}

int playbackSpeedIndexForSlider(float value) {
  const double step = 0.5 / (kPlaybackSpeedCount - 1);
  // With a step of 0.125 this is value * 4 + 0.5 cut to an integer: 0.3 gives 1.7 and so 1, 0.375
  // gives 2.
  const int index = static_cast<int>((static_cast<double>(value) / step + 1) * 0.5);
  return index < 0 ? 0 : (index >= kPlaybackSpeedCount ? kPlaybackSpeedCount - 1 : index);
}

int playbackIntervalSeconds(int index) { return kIntervalSeconds[validInterval(index)]; }
QString playbackIntervalRowText(int index) { return QString::fromLatin1(kIntervalRows[validInterval(index)]); }
QString playbackIntervalListText(int index) { return QString::fromLatin1(kIntervalList[validInterval(index)]); }

QDateTime floorToMinute(const QDateTime &date) {
  const qint64 secs = date.toSecsSinceEpoch();
  // Integer division cuts toward zero, so negative times are first shifted by 59: -1 becomes -60,
  // not 0.
  const qint64 floored = (secs >= 0 ? secs / 60 : (secs - 59) / 60) * 60;
  return QDateTime::fromSecsSinceEpoch(floored, date.timeSpec() == Qt::UTC ? Qt::UTC : Qt::LocalTime);
}

}  // namespace sb
