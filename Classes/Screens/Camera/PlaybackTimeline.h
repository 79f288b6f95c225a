// The rules of the single-camera playback that need no screen: the window
// around a chosen time, the check that keeps the player inside it, the five
// speeds with the slider's rounding, and the set-up's durations and its
// whole-minute pick.
//
//   sb::PlaybackWindow window = sb::PlaybackWindow::around(chosen, 120);
//   if (!sb::checkPlaybackTimeline(window.bounds(serverType, recordFile), now)) reopen();
//
// The check compares hours, minutes and seconds only: days are not compared,
// nor minutes outside the start's hour or the end's minute.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

#include "engine/sdk/rosdk.h"

namespace sb {

// The start and end that a player time is checked against, and whether the
// start is checked to the second (servers other than types 1, 2 and 4).
struct PlaybackBounds {
  rosdk::ST_Rp_DataTime start{};
  rosdk::ST_Rp_DataTime end{};
  bool secondPrecision = false;
};

// The windows of one playback: record file 1 (rec1), record file 2 (rec2)
// and the start of the backward window.
struct PlaybackWindow {
  rosdk::ST_Rp_DataTime rec1_starttime{};
  rosdk::ST_Rp_DataTime rec1_endtime{};
  rosdk::ST_Rp_DataTime rec2_starttime{};
  rosdk::ST_Rp_DataTime rec2_endtime{};
  rosdk::ST_Rp_DataTime endrevtime{};

  // Both record files from `chosen` to `chosen` + `seconds`, the backward
  // window from `chosen` - `seconds`.
  static PlaybackWindow around(const QDateTime &chosen, int seconds);
  // The start and end that hold for a server type and record file.
  PlaybackBounds bounds(int32_t serverType, int32_t recordFile) const;
};

// Whether servers of this type reopen the recording (1, 2, 4) rather than
// seek back to the window's start.
bool reopensRecording(int32_t serverType);

// False when `c` lies just before the window's start or just after its end.
bool checkPlaybackTimeline(const PlaybackBounds &bounds, const rosdk::ST_Rp_DataTime &c);

// A date as the bridge takes it: local time, milliseconds 0.
rosdk::ST_Rp_DataTime toDataTime(const QDateTime &date);

// "%d/%02d/%02d %02d:%02d:%02d" of a player time.
QString playbackTimeText(const rosdk::ST_Rp_DataTime &time);

// ---- Speeds
constexpr int kPlaybackSpeedCount = 5;
// The speed handed to the bridge (0.25 ... 4).
float playbackSpeedValue(int index);
// The label key, e.g. "playback speed 1X".
QString playbackSpeedLabel(int index);
// The toolbar picture ("speed_1x_32x32_nor.png", the 48x48 one on a tablet).
QString playbackSpeedImage(int index, bool tablet);
// The slider position of a speed (0, 0.25, ... 1).
float playbackSpeedSliderPosition(int index);
// The index of a speed value, 2 (1X) when it is none of the five.
int playbackSpeedIndex(float speed);
// The index a slider value selects: the nearest, halves going up.
int playbackSpeedIndexForSlider(float value);

// ---- The set-up's durations
constexpr int kPlaybackIntervalCount = 5;
// Seconds of a duration index; an index outside 0 to 4 counts as 30 seconds.
int playbackIntervalSeconds(int index);
// "30 Seconds", "1 Min", ... as the set-up's row shows it.
QString playbackIntervalRowText(int index);
// "30 Seconds", "1 Minute", ... as the duration list shows it.
QString playbackIntervalListText(int index);
// A date rounded down to a whole minute.
QDateTime floorToMinute(const QDateTime &date);

// What the set-up holds between openings: the picked moment, the duration
// index and the record file (0 or 1).
struct PlaybackChoice {
  QDateTime pickupdate = QDateTime::currentDateTime();
  int32_t kPlaybackTimeInterval = 0;
  int32_t kPlaybackRecordfile = 0;

  // The picked moment rounded down to a whole minute.
  QDateTime getPickDate() const { return floorToMinute(pickupdate); }
  // Seconds of the chosen duration.
  int getPickTimeInterval() const { return playbackIntervalSeconds(kPlaybackTimeInterval); }
};

}  // namespace sb
