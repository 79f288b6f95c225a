// The playback rules without a screen: windows, the timeline check, the
// speed slider's rounding and the set-up's durations and minute floor.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "Classes/Screens/Camera/PlaybackTimeline.h"

namespace {

rosdk::ST_Rp_DataTime hms(int h, int m, int s) {
  rosdk::ST_Rp_DataTime t{};
  t.year = 2026;
  t.month = 12;
  t.day = 15;
  t.hour = static_cast<uint16_t>(h);
  t.minute = static_cast<uint16_t>(m);
  t.second = static_cast<uint16_t>(s);
  return t;
}

QDateTime localAt(int h, int m, int s = 0) { return QDateTime(QDate(2026, 12, 15), QTime(h, m, s), Qt::LocalTime); }

TEST(PlaybackWindow, TwoMinutesAroundTenGiveBothFilesAndTheBackwardStart) {
  const sb::PlaybackWindow w = sb::PlaybackWindow::around(localAt(10, 0), 120);
  EXPECT_EQ(sb::playbackTimeText(w.rec1_starttime), "2026/12/15 10:00:00");
  EXPECT_EQ(sb::playbackTimeText(w.rec1_endtime), "2026/12/15 10:02:00");
  EXPECT_EQ(sb::playbackTimeText(w.rec2_starttime), "2026/12/15 10:00:00");
  EXPECT_EQ(sb::playbackTimeText(w.rec2_endtime), "2026/12/15 10:02:00");
  EXPECT_EQ(sb::playbackTimeText(w.endrevtime), "2026/12/15 09:58:00");
  EXPECT_EQ(w.rec1_endtime.millisecond, 0);
}

struct TimelineCase {
  const char *what;
  int32_t serverType;
  int32_t recordFile;
  rosdk::ST_Rp_DataTime start;  // the window's start (rec1 and rec2 alike, and the backward start)
  rosdk::ST_Rp_DataTime end;
  rosdk::ST_Rp_DataTime player;
  bool inside;
};

class PlaybackTimelineCheck : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(PlaybackTimelineCheck, AnswersAsTheWindowSays) {
  const TimelineCase &c = GetParam();
  sb::PlaybackWindow w;
  w.rec1_starttime = w.endrevtime = c.start;
  w.rec1_endtime = c.end;
  // Record file 2 has a window of its own that only type 1 with file 2 uses.
  w.rec2_starttime = c.recordFile == 1 ? c.start : hms(3, 3, 3);
  w.rec2_endtime = c.recordFile == 1 ? c.end : hms(3, 3, 3);
  if (c.recordFile == 1) w.rec1_starttime = w.rec1_endtime = hms(4, 4, 4);
  EXPECT_EQ(sb::checkPlaybackTimeline(w.bounds(c.serverType, c.recordFile), c.player), c.inside) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaybackTimelineCheck,
    ::testing::Values(
        // Types 1, 2 and 4 start on the hour: the whole hour before is outside.
        TimelineCase{"t2 09:00:00", 2, 0, hms(10, 0, 0), hms(10, 2, 0), hms(9, 0, 0), false},
        TimelineCase{"t2 09:59:59", 2, 0, hms(10, 0, 0), hms(10, 2, 0), hms(9, 59, 59), false},
        TimelineCase{"t2 10:00:00", 2, 0, hms(10, 0, 0), hms(10, 2, 0), hms(10, 0, 0), true},
        TimelineCase{"t1 08:59:59", 1, 0, hms(10, 0, 0), hms(10, 2, 0), hms(8, 59, 59), true},
        TimelineCase{"t4 09:30:00", 4, 0, hms(10, 0, 0), hms(10, 2, 0), hms(9, 30, 0), false},
        TimelineCase{"t2 midnight, 23:59", 2, 0, hms(0, 0, 0), hms(0, 2, 0), hms(23, 59, 0), false},
        // Inside an hour: minutes before the start's minute are outside.
        TimelineCase{"t2 10:16:59", 2, 0, hms(10, 17, 0), hms(10, 19, 0), hms(10, 16, 59), false},
        TimelineCase{"t2 10:17:00", 2, 0, hms(10, 17, 0), hms(10, 19, 0), hms(10, 17, 0), true},
        TimelineCase{"t2 09:10, other hour", 2, 0, hms(10, 17, 0), hms(10, 19, 0), hms(9, 10, 0), true},
        // Minute precision ignores the start's seconds on these types.
        TimelineCase{"t2 seconds ignored", 2, 0, hms(10, 17, 30), hms(10, 19, 0), hms(10, 17, 10), true},
        // Other types start at the backward start, to the second when it has seconds.
        TimelineCase{"t3 09:57:59", 3, 0, hms(9, 58, 0), hms(10, 2, 0), hms(9, 57, 59), false},
        TimelineCase{"t3 09:58:00", 3, 0, hms(9, 58, 0), hms(10, 2, 0), hms(9, 58, 0), true},
        TimelineCase{"t3 09:58:30 itself", 3, 0, hms(9, 58, 30), hms(10, 2, 0), hms(9, 58, 30), false},
        TimelineCase{"t3 09:58:31", 3, 0, hms(9, 58, 30), hms(10, 2, 0), hms(9, 58, 31), true},
        TimelineCase{"t5 09:57:00 with seconds", 5, 0, hms(9, 58, 30), hms(10, 2, 0), hms(9, 57, 0), true},
        // The end: only seconds past it within its minute are outside.
        TimelineCase{"t2 10:02:00", 2, 0, hms(10, 0, 0), hms(10, 2, 0), hms(10, 2, 0), true},
        TimelineCase{"t2 10:02:01", 2, 0, hms(10, 0, 0), hms(10, 2, 0), hms(10, 2, 1), false},
        TimelineCase{"t2 10:03:00, next minute", 2, 0, hms(10, 0, 0), hms(10, 2, 0), hms(10, 3, 0), true},
        // Type 1 with record file 2 checks record file 2's window.
        TimelineCase{"t1 rf2 10:02:05", 1, 1, hms(10, 0, 0), hms(10, 2, 0), hms(10, 2, 5), false},
        TimelineCase{"t1 rf2 10:01:00", 1, 1, hms(10, 0, 0), hms(10, 2, 0), hms(10, 1, 0), true},
        // Record file 2 means nothing on other types: record file 1's window holds.
        TimelineCase{"t2 rf2 uses rec1", 2, 1, hms(10, 0, 0), hms(10, 2, 0), hms(4, 4, 5), false}));

struct SliderCase {
  float value;
  int index;
};

TEST(PlaybackSpeed, SliderRoundsToTheNearestSpeedHalvesUp) {
  const SliderCase cases[] = {{0.0f, 0},   {0.12f, 0},  {0.125f, 1}, {0.25f, 1}, {0.6f, 2},
                              {0.625f, 3}, {0.874f, 3}, {0.875f, 4}, {1.0f, 4}};
  for (const SliderCase &c : cases) EXPECT_EQ(sb::playbackSpeedIndexForSlider(c.value), c.index) << c.value;
}

TEST(PlaybackSpeed, TableOfValuesPicturesAndPositions) {
  const float values[] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
  for (int i = 0; i < sb::kPlaybackSpeedCount; ++i) {
    EXPECT_EQ(sb::playbackSpeedValue(i), values[i]);
    EXPECT_EQ(sb::playbackSpeedIndex(values[i]), i);
    EXPECT_EQ(sb::playbackSpeedIndexForSlider(sb::playbackSpeedSliderPosition(i)), i);
  }
  EXPECT_EQ(sb::playbackSpeedImage(0, false), "speed_quarter_32x32_nor.png");
  EXPECT_EQ(sb::playbackSpeedImage(4, true), "speed_4x_48x48_nor.png");
  EXPECT_EQ(sb::playbackSpeedLabel(1), "playback speed 1/2X");
}

TEST(PlaybackSetupRules, DurationsAndOutOfRangeIndexes) {
  const int seconds[] = {30, 60, 120, 300, 600};
  for (int i = 0; i < sb::kPlaybackIntervalCount; ++i) EXPECT_EQ(sb::playbackIntervalSeconds(i), seconds[i]);
  EXPECT_EQ(sb::playbackIntervalRowText(4), "10 Mins");
  EXPECT_EQ(sb::playbackIntervalListText(4), "10 Minutes");
  for (int bad : {-1, 5, 99}) {
    EXPECT_EQ(sb::playbackIntervalSeconds(bad), 30);
    EXPECT_EQ(sb::playbackIntervalRowText(bad), "30 Seconds");
  }
}

TEST(PlaybackSetupRules, PickIsFlooredToTheMinute) {
  EXPECT_EQ(sb::floorToMinute(localAt(10, 17, 42)), localAt(10, 17, 0));
  EXPECT_EQ(sb::floorToMinute(localAt(23, 59, 59).addMSecs(999)), localAt(23, 59, 0));
  EXPECT_EQ(sb::floorToMinute(localAt(10, 17, 0)), localAt(10, 17, 0));
  const QDateTime early = QDateTime::fromSecsSinceEpoch(-61, Qt::UTC);  // 23:58:59 the day before 1970
  EXPECT_EQ(sb::floorToMinute(early).toSecsSinceEpoch(), -120);
}

}  // namespace
