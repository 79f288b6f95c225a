// Recording queries and remote-file playback of the recorders (type 2)
// through the flat interface, against the loopback fake recorder serving
// ffmpeg-made recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/sdk/rosdk.hpp"
#include "engine/textprotocols/DateTime.h"
#include "engine/textprotocols/player/H264Player.h"
#include "peers/FakeRecorder.h"
#include "support/ClockSteps.h"
#include "support/RoppMedia.h"
#include "sysutils/ManualClock.h"

// Inside the interface's namespace its records are found before the
// clients' records of the same names; the file's own namespace keeps its
// helpers apart from the other files' in the unity build.
namespace rosdk {
namespace recorder_playback {
namespace {

using Peers::FakeRecorder;

const uint32_t kFrameMs = 100;
const int kRecordedFrames = 60;  // six seconds from 08:00:00
const int kWaitMs = 20000;

ST_Rp_DataTime At(int hour, int minute = 0, int second = 0, int millisecond = 0, int day = 10) {
  return ST_Rp_DataTime{2026,
                        3,
                        static_cast<uint16_t>(day),
                        static_cast<uint16_t>(hour),
                        static_cast<uint16_t>(minute),
                        static_cast<uint16_t>(second),
                        static_cast<uint16_t>(millisecond)};
}

int64_t Ticks(int hour, int minute = 0, int day = 10) { return CDateTime(2026, 3, day, hour, minute, 0, 0).GetTicks(); }

// Milliseconds from 08:00:00 of the recorded day.
int64_t OffsetOf(const ST_Rp_DataTime& t) {
  return ((static_cast<int64_t>(t.hour) - 8) * 3600 + t.minute * 60 + t.second) * 1000 + t.millisecond;
}

std::string Text(const ST_Rp_DataTime& t) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buffer;
}

// --- What the callbacks saw ---

struct Picture {
  int64_t offset;
  int32_t length;
  int32_t width;
  int32_t height;
  int reference;  // the equal picture of ffmpeg's decode, -1 for none (or not looked for)
};

struct Observer {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Picture> pictures;
  std::vector<int32_t> statuses;
  int audioPackets = 0;
  std::vector<int64_t> audioOffsets;
  // When set, each I420 picture is looked up among these.
  const std::vector<std::vector<uint8_t>>* reference = nullptr;
  int32_t sampleRate = 0;
  int32_t bitsPerSample = 0;
  int32_t channels = 0;

  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> locker(lock);
    return changed.wait_for(locker, std::chrono::milliseconds(kWaitMs), done);
  }
  size_t count() {
    std::lock_guard<std::mutex> locker(lock);
    return pictures.size();
  }
  bool hasStatus(int32_t code) {
    for (int32_t s : statuses)
      if (s == code) return true;
    return false;
  }
  // A picture at `offset` (or, with `orLater`, past it) from `from` on.
  bool waitPicture(int64_t offset, size_t from, bool orLater = false) {
    return waitFor([&] {
      for (size_t i = from; i < pictures.size(); ++i)
        if (pictures[i].offset == offset || (orLater && pictures[i].offset > offset)) return true;
      return false;
    });
  }
  std::string describe() {
    std::lock_guard<std::mutex> locker(lock);
    std::string text = "pictures:";
    for (const Picture& p : pictures) text += " " + std::to_string(p.offset);
    text += ", statuses:";
    for (int32_t s : statuses) text += " " + std::to_string(s);
    return text;
  }
};

void OnFrame(ST_Rp_DataTime time, const uint8_t* data, int32_t length, int32_t width, int32_t height, void* user) {
  auto* observer = static_cast<Observer*>(user);
  std::lock_guard<std::mutex> locker(observer->lock);
  int reference = -1;
  if (observer->reference && data && static_cast<size_t>(length) == RoppMedia::kPictureBytes) {
    for (size_t i = 0; i < observer->reference->size() && reference < 0; ++i)
      if (memcmp((*observer->reference)[i].data(), data, RoppMedia::kPictureBytes) == 0)
        reference = static_cast<int>(i);
  }
  observer->pictures.push_back(Picture{OffsetOf(time), length, width, height, reference});
  observer->changed.notify_all();
}

void OnAudio(ST_Rp_DataTime time, const uint8_t*, int32_t, int32_t sampleRate, int32_t bitsPerSample, int32_t channels,
             void* user) {
  auto* observer = static_cast<Observer*>(user);
  std::lock_guard<std::mutex> locker(observer->lock);
  ++observer->audioPackets;
  observer->audioOffsets.push_back(OffsetOf(time));
  observer->sampleRate = sampleRate;
  observer->bitsPerSample = bitsPerSample;
  observer->channels = channels;
  observer->changed.notify_all();
}

void OnStatus(int32_t code, void* user) {
  auto* observer = static_cast<Observer*>(user);
  std::lock_guard<std::mutex> locker(observer->lock);
  observer->statuses.push_back(code);
  observer->changed.notify_all();
}

// --- A logged-in type-2 session on the fake recorder ---

struct Session {
  FakeRecorder fake;
  RoSDKHandle* handle = nullptr;

  explicit Session(const FakeRecorder::Config& config = FakeRecorder::Config()) : fake(config) {}
  ~Session() {
    if (handle) RoSDK_Logout(handle);
  }
  bool start() {
    return fake.start() &&
           RoSDK_Login(&handle, RoSDK_TYPE_ROPP, L"admin", L"secret", L"127.0.0.1", fake.port()) == RoSDK_OK;
  }
};

FakeRecorder::RoppRecording Recording() {
  static const auto units = RoppMedia::AccessUnits(kRecordedFrames);
  return RoppMedia::Recording(units, RoppMedia::Mulaw(6), kFrameMs);
}

int32_t StateOf(RoSDKHandle* context) {
  int32_t state = -1;
  return RoSDK_PlaybackGetState(context, &state) == RoSDK_OK ? state : -1;
}

template <typename Pred>
bool Eventually(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  // The player's state and clock change without a signal to wait on.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The cameras "Front door" and "Yard" on channels 1 and 2 of a four-channel
// recorder: a day log of 2026-03-10 and the record logs of that day.
FakeRecorder::Config RecordedDay() {
  FakeRecorder::Config config;
  FakeRecorder::RoppDay day;
  day.dayTicks = Ticks(0);
  day.channels.resize(4, std::vector<std::vector<FakeRecorder::RoppDayEntry>>(1));
  // An entry's kind starts a range, kind 0 carries it on.
  day.channels[1][0] = {{Ticks(8), 1}, {Ticks(9), 0}};
  day.channels[2][0] = {{Ticks(10), 4}, {Ticks(11, 30), 0}};
  config.dayLogsBody = FakeRecorder::buildDayLogs({day}, 4, 1);
  std::vector<std::vector<std::vector<FakeRecorder::RoppRecord>>> records(
      4, std::vector<std::vector<FakeRecorder::RoppRecord>>(1));
  records[1][0] = {{Ticks(8), Ticks(9)}};
  records[2][0] = {{Ticks(10), Ticks(11, 30)}, {Ticks(12), Ticks(13)}};
  config.recLogBody = FakeRecorder::buildRecordLogs(records, 4, 1);
  return config;
}

struct Range {
  int32_t camera;
  std::string start;
  std::string end;
};

template <typename Item>
std::vector<Range> Ranges(const Item* items, int32_t size) {
  std::vector<Range> out;
  for (int32_t i = 0; i < size; ++i)
    out.push_back(Range{static_cast<int32_t>(items[i].ID.centralID), Text(items[i].startTime), Text(items[i].endTime)});
  return out;
}

void ExpectRanges(const std::vector<Range>& got, const std::vector<Range>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].camera, expected[i].camera);
    EXPECT_EQ(got[i].start, expected[i].start);
    EXPECT_EQ(got[i].end, expected[i].end);
  }
}

TEST(RecorderPlayback, RecordDaysAndLogsOfADayWithAndWithoutRecordings) {
  Session session(RecordedDay());
  ASSERT_TRUE(session.start());
  const struct {
    const char* name;
    int day;
    std::vector<Range> days;   // the day log's ranges
    std::vector<Range> files;  // the record logs
    // The fake recorder serves its record logs whatever the date.
    bool askFiles;
  } rows[] = {
      {"a recorded day",
       10,
       {{0, "2026-03-10 08:00:00", "2026-03-10 09:00:00"}, {1, "2026-03-10 10:00:00", "2026-03-10 11:30:00"}},
       {{0, "2026-03-10 08:00:00", "2026-03-10 09:00:00"},
        {1, "2026-03-10 10:00:00", "2026-03-10 11:30:00"},
        {1, "2026-03-10 12:00:00", "2026-03-10 13:00:00"}},
       true},
      {"a day without recordings", 12, {}, {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ST_Rp_DataTime day = At(0, 0, 0, 0, row.day);

    ST_Rp_ScheduleLogList days{};
    ASSERT_EQ(RoSDK_QueryRecordDays(session.handle, day, &days), RoSDK_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectRanges(Ranges(days.items, days.size), row.days));
    if (row.days.empty()) {
      EXPECT_EQ(days.items, nullptr);
    } else {
      EXPECT_EQ(days.items[0].type, 1);
      EXPECT_EQ(days.items[1].type, 4);
    }
    EXPECT_EQ(RoSDK_FreeRecordDays(session.handle, &days), RoSDK_OK);
    EXPECT_EQ(days.items, nullptr);

    ST_Rp_ScheduleLogListList dayLists{};
    ASSERT_EQ(RoSDK_QueryRecordLogs(session.handle, day, &dayLists), RoSDK_OK);
    std::vector<Range> all;
    for (int32_t i = 0; i < dayLists.size; ++i) {
      const std::vector<Range> inner = Ranges(dayLists.logListList[i].items, dayLists.logListList[i].size);
      all.insert(all.end(), inner.begin(), inner.end());
    }
    ExpectRanges(all, row.days);
    EXPECT_EQ(RoSDK_FreeRecordLogs(session.handle, &dayLists), RoSDK_OK);
    EXPECT_EQ(dayLists.logListList, nullptr);
    if (!row.askFiles) continue;

    ST_Rp_RecordLogListExt dates{};
    ASSERT_EQ(RoSDK_QueryRecordDates(session.handle, day, &dates), RoSDK_OK);
    ExpectRanges(Ranges(dates.items, dates.size), row.files);
    EXPECT_EQ(RoSDK_FreeRecordDates(session.handle, &dates), RoSDK_OK);

    ST_Rp_RecordLogListListExt files{};
    ASSERT_EQ(RoSDK_QueryRecordFiles(session.handle, day, &files), RoSDK_OK);
    ASSERT_GE(files.size, 1);
    ExpectRanges(Ranges(files.logListList[0].items, files.logListList[0].size), row.files);
    EXPECT_EQ(RoSDK_FreeRecordFiles(session.handle, &files), RoSDK_OK);
    EXPECT_EQ(files.size, 0);
  }
}

TEST(RecorderPlayback, QueryFailuresComeBackAsTheClientsCode) {
  const struct {
    const char* name;
    int status;
    int32_t expected;
  } rows[] = {
      {"a refusal", 613, RoSDK_EREFUSED},
      {"an answer without its body", 200, RoSDK_ENETWORK},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeRecorder::Config config;
    config.dayLogsStatus = row.status;
    Session session(config);
    ASSERT_TRUE(session.start());
    ST_Rp_ScheduleLogList days{};
    EXPECT_EQ(RoSDK_QueryRecordDays(session.handle, At(0), &days), row.expected);
    EXPECT_EQ(days.size, 0);
    EXPECT_EQ(days.items, nullptr);
    ST_Rp_ScheduleLogListList dayLists{};
    EXPECT_EQ(RoSDK_QueryRecordLogs(session.handle, At(0), &dayLists), row.expected);
    EXPECT_EQ(dayLists.size, 0);
    ST_Rp_RecordLogListExt dates{};
    EXPECT_EQ(RoSDK_QueryRecordDates(session.handle, At(0), &dates), row.expected);
    EXPECT_EQ(dates.size, 0);
    ST_Rp_RecordLogListListExt files{};
    EXPECT_EQ(RoSDK_QueryRecordFiles(session.handle, At(0), &files), row.expected);
    RoSDK_FreeRecordLogs(session.handle, &dayLists);
    RoSDK_FreeRecordDates(session.handle, &dates);
    RoSDK_FreeRecordFiles(session.handle, &files);
  }
}

// Handles that hold no client or player, and handles of the other
// recorders' type: nothing is sent and nothing is dereferenced.
TEST(RecorderPlayback, HandlesWithoutTheirObjectAndOfOtherTypes) {
  Observer observer;
  ST_Rp_ScheduleLogList days{};
  ST_Rp_ScheduleLogListList dayLists{};
  ST_Rp_RecordLogListExt dates{};
  ST_Rp_RecordLogListListExt files{};
  RoSDKHandle* context = nullptr;
  RoSDKStream stream = nullptr;
  PlayerChannelRequest channel;
  float speed = 7;
  int32_t state = 7;
  ST_Rp_DataTime time = At(9);
  ST_Rp_Frame frame{};
  const std::vector<std::pair<const char*, std::function<int32_t(RoSDKHandle*)>>> functions = {
      {"QueryRecordDays", [&](RoSDKHandle* h) { return RoSDK_QueryRecordDays(h, At(0), &days); }},
      {"QueryRecordLogs", [&](RoSDKHandle* h) { return RoSDK_QueryRecordLogs(h, At(0), &dayLists); }},
      {"QueryRecordDates", [&](RoSDKHandle* h) { return RoSDK_QueryRecordDates(h, At(0), &dates); }},
      {"QueryRecordFiles", [&](RoSDKHandle* h) { return RoSDK_QueryRecordFiles(h, At(0), &files); }},
      {"OpenPlayback", [&](RoSDKHandle* h) { return RoSDK_OpenPlayback(h, &context); }},
      {"AddPlaybackStream",
       [&](RoSDKHandle* h) {
         return RoSDK_AddPlaybackStream(h, &stream, 1, RoSDK_PICTURE_I420, OnFrame, &observer, OnAudio, &observer,
                                        OnStatus, &observer);
       }},
      {"AddPlaybackStreamByIdEx",
       [&](RoSDKHandle* h) {
         return RoSDK_AddPlaybackStreamByIdEx(h, &stream, 1, 0, RoSDK_PICTURE_I420, 1, OnFrame, &observer, OnAudio,
                                              &observer, OnStatus, &observer);
       }},
      {"RemovePlaybackStream", [&](RoSDKHandle* h) { return RoSDK_RemovePlaybackStream(h, &channel); }},
      {"RemovePlaybackStream2", [&](RoSDKHandle* h) { return RoSDK_RemovePlaybackStream2(h, &channel); }},
      {"PlaybackOpenRecord", [&](RoSDKHandle* h) { return RoSDK_PlaybackOpenRecord(h, At(8), At(9)); }},
      {"PlaybackSeek", [&](RoSDKHandle* h) { return RoSDK_PlaybackSeek(h, At(8)); }},
      {"PlaybackPlay", [&](RoSDKHandle* h) { return RoSDK_PlaybackPlay(h); }},
      {"PlaybackReversePlay", [&](RoSDKHandle* h) { return RoSDK_PlaybackReversePlay(h); }},
      {"PlaybackPause", [&](RoSDKHandle* h) { return RoSDK_PlaybackPause(h); }},
      {"PlaybackNextFrame", [&](RoSDKHandle* h) { return RoSDK_PlaybackNextFrame(h); }},
      {"PlaybackPreviousFrame", [&](RoSDKHandle* h) { return RoSDK_PlaybackPreviousFrame(h); }},
      {"PlaybackSetSpeed", [&](RoSDKHandle* h) { return RoSDK_PlaybackSetSpeed(h, 2); }},
      {"PlaybackGetSpeed", [&](RoSDKHandle* h) { return RoSDK_PlaybackGetSpeed(h, &speed); }},
      {"PlaybackGetTime", [&](RoSDKHandle* h) { return RoSDK_PlaybackGetTime(h, &time); }},
      {"PlaybackGetState", [&](RoSDKHandle* h) { return RoSDK_PlaybackGetState(h, &state); }},
      {"PlaybackGetCurrentFrame", [&](RoSDKHandle* h) { return RoSDK_PlaybackGetCurrentFrame(h, &channel, &frame); }},
  };
  // Without its object a type-2 handle fails the queries, the context
  // opening and the stream additions with 4; a context without its player
  // does nothing and answers 0.
  const std::vector<std::string> failing = {"QueryRecordDays",        "QueryRecordLogs", "QueryRecordDates",
                                            "QueryRecordFiles",       "OpenPlayback",    "AddPlaybackStream",
                                            "AddPlaybackStreamByIdEx"};
  for (const auto& function : functions) {
    SCOPED_TRACE(function.first);
    RoSDKHandle rosp{RoSDK_TYPE_ROSP, nullptr};
    EXPECT_EQ(function.second(&rosp), RoSDK_ETYPE);
    RoSDKHandle empty{RoSDK_TYPE_ROPP, nullptr};
    const bool fails = std::find(failing.begin(), failing.end(), function.first) != failing.end();
    EXPECT_EQ(function.second(&empty), fails ? RoSDK_EFAIL : RoSDK_OK);
  }
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(speed, 7);
  EXPECT_EQ(state, 7);
  EXPECT_EQ(time.hour, 9);
  EXPECT_EQ(frame.data, nullptr);
  EXPECT_EQ(days.items, nullptr);

  // A null record or out pointer is refused with 8 before the object is looked at.
  RoSDKHandle empty{RoSDK_TYPE_ROPP, nullptr};
  EXPECT_EQ(RoSDK_QueryRecordDays(&empty, At(0), nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_QueryRecordFiles(&empty, At(0), nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_OpenPlayback(&empty, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_AddPlaybackStream(&empty, nullptr, 1, RoSDK_PICTURE_I420, OnFrame, nullptr, OnAudio, nullptr,
                                    OnStatus, nullptr),
            RoSDK_ENULL);
  EXPECT_EQ(RoSDK_RemovePlaybackStream(&empty, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_PlaybackGetSpeed(&empty, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_PlaybackGetTime(&empty, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_PlaybackGetState(&empty, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_PlaybackGetCurrentFrame(&empty, nullptr, &frame), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_PlaybackGetCurrentFrame(&empty, &channel, nullptr), RoSDK_ENULL);
  // The recorders' player has no sound switch.
  EXPECT_EQ(RoSDK_SetPlaybackAudio(&empty, &channel), RoSDK_ETYPE);

  // A context without its player is still released, and the caller's own
  // handle stays the caller's.
  RoSDKHandle made{RoSDK_TYPE_ROPP, nullptr};
  EXPECT_EQ(RoSDK_ClosePlayback(&made), RoSDK_OK);
  EXPECT_EQ(made.type, RoSDK_TYPE_ROPP);
}

// Opens a context on the session, adds camera 1's stream and opens the
// recorded six seconds; the first picture is then shown, paused. The
// recorder may drop the connection after some frame sets.
struct Playback {
  Session session;
  Observer observer;
  RoSDKHandle* context = nullptr;
  RoSDKStream stream = nullptr;

  explicit Playback(int failAfterFrames = -1) {
    FakeRecorder::RoppRecording recording = Recording();
    recording.failAfterFrames = failAfterFrames;
    session.fake.setRecording(1, recording);
  }
  ~Playback() {
    if (context) RoSDK_ClosePlayback(context);
  }

  void open(int32_t format, bool byId) {
    ASSERT_TRUE(session.start());
    ASSERT_EQ(RoSDK_OpenPlayback(session.handle, &context), RoSDK_OK);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->type, RoSDK_TYPE_ROPP);
    const int32_t added = byId ? RoSDK_AddPlaybackStreamById(context, &stream, 1, 0, format, OnFrame, &observer,
                                                             OnAudio, &observer, OnStatus, &observer)
                               : RoSDK_AddPlaybackStream(context, &stream, 1, format, OnFrame, &observer, OnAudio,
                                                         &observer, OnStatus, &observer);
    ASSERT_EQ(added, RoSDK_OK);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(RoSDK_PlaybackOpenRecord(context, At(8), At(8, 0, kRecordedFrames * kFrameMs / 1000)), RoSDK_OK);
    ASSERT_TRUE(observer.waitFor([&] { return observer.hasStatus(kPlayerOpened); })) << observer.describe();
    ASSERT_TRUE(observer.waitPicture(0, 0)) << observer.describe();
  }
};

// A player's stream tells the colour of its pictures (the recorded test
// source declares none: limited-range BT.601); a stream the player did not
// hand out is refused, and a null output too.
TEST(RecorderPlayback, AStreamTellsThePicturesColour) {
  Playback playback;
  ASSERT_NO_FATAL_FAILURE(playback.open(RoSDK_PICTURE_I420, false));
  int32_t range = -1, matrix = -1;
  EXPECT_EQ(RoSDK_GetStreamColour(playback.context, playback.stream, &range, &matrix), RoSDK_OK);
  EXPECT_EQ(range, RoSDK_COLOUR_RANGE_LIMITED);
  EXPECT_EQ(matrix, RoSDK_COLOUR_MATRIX_BT601);
  uint32_t stranger = 0;
  range = matrix = -1;
  EXPECT_EQ(RoSDK_GetStreamColour(playback.context, &stranger, &range, &matrix), RoSDK_EFAIL);
  EXPECT_EQ(RoSDK_GetStreamColour(playback.context, playback.stream, nullptr, &matrix), RoSDK_ENULL);
  EXPECT_EQ(range, -1);
  EXPECT_EQ(RoSDK_GetStreamColour(playback.context, nullptr, &range, &matrix), RoSDK_ENULL);
}

TEST(RecorderPlayback, PlaysSeeksStepsAndChangesSpeedInEachPictureFormat) {
  const struct {
    const char* name;
    int32_t format;
    bool byId;
    size_t bytes;
  } rows[] = {
      {"I420 by camera key", RoSDK_PICTURE_I420, false, RoppMedia::kWidth * RoppMedia::kHeight * 3 / 2},
      {"RGB24 by id pair", RoSDK_PICTURE_RGB24, true, RoppMedia::kWidth * RoppMedia::kHeight * 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Heard by a second stream; outlives the player.
    Observer quiet;
    Playback playback;
    ASSERT_NO_FATAL_FAILURE(playback.open(row.format, row.byId));
    RoSDKHandle* context = playback.context;
    Observer& observer = playback.observer;
    EXPECT_EQ(StateOf(context), kPlayerPaused);

    // Forward play brings later pictures, each of the format's size, and
    // the recording's sound.
    size_t mark = observer.count();
    ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
    ASSERT_TRUE(observer.waitPicture(300, mark, true)) << observer.describe();
    EXPECT_EQ(StateOf(context), kPlayerPlaying);
    ASSERT_TRUE(observer.waitFor([&] { return observer.audioPackets > 0; }));
    {
      std::lock_guard<std::mutex> locker(observer.lock);
      EXPECT_EQ(observer.sampleRate, 8000);
      EXPECT_EQ(observer.bitsPerSample, 16);
      EXPECT_EQ(observer.channels, 1);
      for (const Picture& p : observer.pictures) {
        EXPECT_EQ(static_cast<size_t>(p.length), row.bytes) << "picture at " << p.offset;
        EXPECT_EQ(p.width, RoppMedia::kWidth);
        EXPECT_EQ(p.height, RoppMedia::kHeight);
      }
    }
    ASSERT_EQ(RoSDK_PlaybackPause(context), RoSDK_OK);
    ASSERT_TRUE(Eventually([&] { return StateOf(context) == kPlayerPaused; }));

    // Speeds are taken by the player's thread.
    for (float speed : {0.5f, 4.0f, 1.0f}) {
      ASSERT_EQ(RoSDK_PlaybackSetSpeed(context, speed), RoSDK_OK);
      EXPECT_TRUE(Eventually([&] {
        float now = 0;
        return RoSDK_PlaybackGetSpeed(context, &now) == RoSDK_OK && now == speed;
      })) << speed;
    }

    // A seek shows the picture of its time and moves the clock there.
    mark = observer.count();
    ASSERT_EQ(RoSDK_PlaybackSeek(context, At(8, 0, 4)), RoSDK_OK);
    ASSERT_TRUE(observer.waitPicture(4000, mark)) << observer.describe();
    ST_Rp_DataTime now{};
    ASSERT_EQ(RoSDK_PlaybackGetTime(context, &now), RoSDK_OK);
    EXPECT_EQ(Text(now), "2026-03-10 08:00:04");
    EXPECT_EQ(OffsetOf(now), 4000);

    // One step forward moves the clock on, still paused.
    ASSERT_EQ(RoSDK_PlaybackNextFrame(context), RoSDK_OK);
    EXPECT_TRUE(Eventually([&] {
      ST_Rp_DataTime t{};
      return RoSDK_PlaybackGetTime(context, &t) == RoSDK_OK && OffsetOf(t) > 4000;
    }));
    EXPECT_EQ(StateOf(context), kPlayerPaused);

    // The current picture, twice into one record: each call hands over a
    // new buffer of the same picture, which the caller releases.
    ST_Rp_Frame frame{};
    ASSERT_EQ(RoSDK_PlaybackGetCurrentFrame(context, playback.stream, &frame), RoSDK_OK);
    ASSERT_NE(frame.data, nullptr);
    EXPECT_EQ(static_cast<size_t>(frame.length), row.bytes);
    EXPECT_EQ(frame.width, RoppMedia::kWidth);
    EXPECT_EQ(frame.height, RoppMedia::kHeight);
    EXPECT_EQ(Text(frame.time), "2026-03-10 08:00:04");
    uint8_t* first = frame.data;
    ASSERT_EQ(RoSDK_PlaybackGetCurrentFrame(context, playback.stream, &frame), RoSDK_OK);
    ASSERT_NE(frame.data, first);
    EXPECT_EQ(memcmp(frame.data, first, row.bytes), 0);
    delete[] first;
    RoSDK_FreeFrameData(&frame);
    EXPECT_EQ(frame.data, nullptr);

    // Backward play shows pictures before the position, then a pause holds.
    mark = observer.count();
    ASSERT_EQ(RoSDK_PlaybackReversePlay(context), RoSDK_OK);
    ASSERT_TRUE(observer.waitFor([&] {
      for (size_t i = mark; i < observer.pictures.size(); ++i)
        if (observer.pictures[i].offset < 4000) return true;
      return false;
    })) << observer.describe();
    ASSERT_EQ(RoSDK_PlaybackPause(context), RoSDK_OK);
    ASSERT_TRUE(Eventually([&] { return StateOf(context) == kPlayerPaused; }));

    // Removed while playing, the channel has no picture to give, even
    // while the player goes on reading the open recording.
    ST_Rp_DataTime before{};
    ASSERT_EQ(RoSDK_PlaybackGetTime(context, &before), RoSDK_OK);
    ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
    ASSERT_EQ(RoSDK_RemovePlaybackStream(context, playback.stream), RoSDK_OK);
    EXPECT_TRUE(Eventually([&] {
      ST_Rp_DataTime t{};
      return RoSDK_PlaybackGetTime(context, &t) == RoSDK_OK && OffsetOf(t) >= OffsetOf(before) + 5 * kFrameMs;
    }));
    // The removed stream is no longer the context's: nothing is read through it.
    EXPECT_EQ(RoSDK_PlaybackGetCurrentFrame(context, playback.stream, &frame), RoSDK_EFAIL);
    EXPECT_EQ(frame.data, nullptr);
    // A channel that has shown no picture has none to give.
    RoSDKStream silent = nullptr;
    ASSERT_EQ(
        RoSDK_AddPlaybackStream(context, &silent, 2, row.format, OnFrame, &quiet, OnAudio, &quiet, OnStatus, &quiet),
        RoSDK_OK);
    EXPECT_EQ(RoSDK_PlaybackGetCurrentFrame(context, silent, &frame), RoSDK_ENOFRAME);
    EXPECT_EQ(frame.data, nullptr);
    RoSDK_FreeFrameData(&frame);
    EXPECT_EQ(RoSDK_ClosePlayback(context), RoSDK_OK);
    playback.context = nullptr;
  }
}

TEST(RecorderPlayback, AKeyThePlayerCannotServeAddsNoStream) {
  Playback playback;
  ASSERT_NO_FATAL_FAILURE(playback.open(RoSDK_PICTURE_I420, false));
  Observer other;
  const struct {
    const char* name;
    uint64_t id0;
    uint64_t id1;
  } rows[] = {
      {"past the player's channels", CH264Player::kChannels, 0},
      {"a camera with a local id", 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RoSDKStream stream = nullptr;
    EXPECT_EQ(RoSDK_AddPlaybackStreamById(playback.context, &stream, row.id0, row.id1, RoSDK_PICTURE_I420, OnFrame,
                                          &other, OnAudio, &other, OnStatus, &other),
              RoSDK_EFAIL);
    EXPECT_EQ(stream, nullptr);
  }
}

// Recorders put the camera number in either field of their camera list, or
// in none: the key of the camera the record logs name plays the channel
// those logs came from.
TEST(RecorderPlayback, TheKeyOfTheCameraTheRecordLogsNamePlaysItsChannel) {
  const struct {
    const char* name;
    std::vector<int> channels;  // the login reply's channel numbers
    std::vector<int> ids;       // and camera ids
    int recorded;               // the channel of the second camera ("Yard")
  } rows[] = {
      {"the camera number in the local id", {1, 2}, {1, 2}, 2},
      {"channels apart from the camera ids", {3, 5}, {11, 12}, 5},
      {"no camera ids", {1, 2}, {0, 0}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int kChannelCount = 8;
    FakeRecorder::Config config;
    config.roppChannelNumbers = row.channels;
    config.roppCameraIds = row.ids;
    config.dayLogsBody = FakeRecorder::buildDayLogs({}, kChannelCount, 1);
    config.dayLogsChannelCount = kChannelCount;
    std::vector<std::vector<std::vector<FakeRecorder::RoppRecord>>> records(
        kChannelCount, std::vector<std::vector<FakeRecorder::RoppRecord>>(1));
    records[static_cast<size_t>(row.recorded)][0] = {{Ticks(8), Ticks(9)}};
    config.recLogBody = FakeRecorder::buildRecordLogs(records, kChannelCount, 1);
    config.recLogChannelCount = kChannelCount;
    Session session(config);
    session.fake.setRecording(static_cast<uint32_t>(row.recorded), Recording());
    ASSERT_TRUE(session.start());

    ST_Rp_RecordLogListExt logs{};
    ASSERT_EQ(RoSDK_QueryRecordDates(session.handle, At(0), &logs), RoSDK_OK);
    ASSERT_EQ(logs.size, 1);
    const uint64_t key = (logs.items[0].ID.centralID & 0xFFFFFFFFu) | (logs.items[0].ID.localID << 32);
    EXPECT_EQ(logs.items[0].ID.centralID, 1u) << "the second camera of the list";
    RoSDK_FreeRecordDates(session.handle, &logs);

    RoSDKHandle* context = nullptr;
    ASSERT_EQ(RoSDK_OpenPlayback(session.handle, &context), RoSDK_OK);
    Observer observer;
    RoSDKStream stream = nullptr;
    EXPECT_EQ(RoSDK_AddPlaybackStream(context, &stream, key, RoSDK_PICTURE_I420, OnFrame, &observer, OnAudio, &observer,
                                      OnStatus, &observer),
              RoSDK_OK);
    if (stream) {
      ASSERT_EQ(RoSDK_PlaybackOpenRecord(context, At(8), At(8, 0, 6)), RoSDK_OK);
      EXPECT_TRUE(observer.waitPicture(0, 0)) << observer.describe();
      EXPECT_TRUE(observer.waitFor([&] { return observer.hasStatus(kPlayerOpened); })) << observer.describe();
    }
    EXPECT_EQ(RoSDK_ClosePlayback(context), RoSDK_OK);
    std::vector<std::string> indexes;
    for (const auto& request : session.fake.requests())
      if (request.command == "SETUPFILEINFO") indexes.push_back(request.value("Camera-Index"));
    EXPECT_EQ(indexes, std::vector<std::string>{std::to_string(row.recorded)});
  }
}

TEST(RecorderPlayback, APlayerWhoseRemoteSessionEndedAnswers9) {
  Playback playback(15);
  ASSERT_NO_FATAL_FAILURE(playback.open(RoSDK_PICTURE_I420, false));
  RoSDKHandle* context = playback.context;
  ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
  ASSERT_TRUE(playback.observer.waitFor([&] { return playback.observer.hasStatus(kPlayerReadFailed); }))
      << playback.observer.describe();
  ASSERT_TRUE(Eventually([&] { return RoSDK_PlaybackPause(context) == RoSDK_ENOTLOGGEDIN; }));

  float speed = 0;
  int32_t state = 0;
  ST_Rp_DataTime time{};
  ST_Rp_Frame frame{};
  RoSDKStream stream = nullptr;
  Observer other;
  const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
      {"OpenRecord", [&] { return RoSDK_PlaybackOpenRecord(context, At(8), At(8, 0, 6)); }},
      {"Seek", [&] { return RoSDK_PlaybackSeek(context, At(8, 0, 1)); }},
      {"Play", [&] { return RoSDK_PlaybackPlay(context); }},
      {"ReversePlay", [&] { return RoSDK_PlaybackReversePlay(context); }},
      {"NextFrame", [&] { return RoSDK_PlaybackNextFrame(context); }},
      {"PreviousFrame", [&] { return RoSDK_PlaybackPreviousFrame(context); }},
      {"SetSpeed", [&] { return RoSDK_PlaybackSetSpeed(context, 2); }},
      {"GetSpeed", [&] { return RoSDK_PlaybackGetSpeed(context, &speed); }},
      {"GetTime", [&] { return RoSDK_PlaybackGetTime(context, &time); }},
      {"GetState", [&] { return RoSDK_PlaybackGetState(context, &state); }},
      {"GetCurrentFrame", [&] { return RoSDK_PlaybackGetCurrentFrame(context, playback.stream, &frame); }},
      {"AddPlaybackStream",
       [&] {
         return RoSDK_AddPlaybackStream(context, &stream, 2, RoSDK_PICTURE_I420, OnFrame, &other, OnAudio, &other,
                                        OnStatus, &other);
       }},
      {"RemovePlaybackStream2", [&] { return RoSDK_RemovePlaybackStream2(context, playback.stream); }},
  };
  for (const auto& call : calls) EXPECT_EQ(call.second(), RoSDK_ENOTLOGGEDIN) << call.first;
  EXPECT_EQ(speed, 0);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(time.year, 0);
  EXPECT_EQ(frame.data, nullptr);
  EXPECT_EQ(stream, nullptr);
  // The stream the player still holds goes with it.
  EXPECT_EQ(RoSDK_ClosePlayback(context), RoSDK_OK);
  playback.context = nullptr;
}

TEST(RecorderPlayback, ARemovedStreamHearsNothingMore) {
  Playback playback(15);
  ASSERT_NO_FATAL_FAILURE(playback.open(RoSDK_PICTURE_I420, false));
  RoSDKHandle* context = playback.context;
  ASSERT_EQ(RoSDK_RemovePlaybackStream(context, playback.stream), RoSDK_OK);
  const size_t shown = playback.observer.count();
  // The recording is still open: playing it on runs into the lost
  // connection, which the player reports on the channel.
  ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
  ASSERT_TRUE(Eventually([&] {
    int32_t state = 0;
    return RoSDK_PlaybackGetState(context, &state) == RoSDK_ENOTLOGGEDIN;
  }));
  std::lock_guard<std::mutex> locker(playback.observer.lock);
  EXPECT_FALSE(playback.observer.hasStatus(kPlayerReadFailed));
  EXPECT_EQ(playback.observer.pictures.size(), shown);
}

// Backward play on the player's clock, stepped by hand: from 5.5 s back to
// the start it shows each key picture (one a second) once, newest first,
// none before the clock reaches it, and asks the recorder for no picture it
// does not show. Forward play after it hears the sound of its own position
// on, not the sound of the pictures read going back.
TEST(RecorderPlayback, BackwardPlayShowsEachKeyPictureOnceAndLeavesNoSoundBehind) {
  static const auto reference = RoppMedia::ReferencePictures(kRecordedFrames);
  ASSERT_EQ(reference.size(), static_cast<size_t>(kRecordedFrames));
  Playback playback;
  Observer& observer = playback.observer;
  observer.reference = &reference;
  // Installed before the player starts and gone before it is closed: the
  // player's cycles wait on it.
  auto clock = std::make_unique<SysUtils::ManualClock>();
  Session& session = playback.session;
  ASSERT_TRUE(session.start());
  ASSERT_EQ(RoSDK_OpenPlayback(session.handle, &playback.context), RoSDK_OK);
  RoSDKHandle* context = playback.context;
  ASSERT_EQ(RoSDK_AddPlaybackStream(context, &playback.stream, 1, RoSDK_PICTURE_I420, OnFrame, &observer, OnAudio,
                                    &observer, OnStatus, &observer),
            RoSDK_OK);
  ASSERT_EQ(RoSDK_PlaybackOpenRecord(context, At(8), At(8, 0, kRecordedFrames * kFrameMs / 1000)), RoSDK_OK);

  auto position = [&] {
    ST_Rp_DataTime t{};
    return RoSDK_PlaybackGetTime(context, &t) == RoSDK_OK ? OffsetOf(t) : -1;
  };
  auto shown = [&](int64_t offset, size_t from) {
    std::lock_guard<std::mutex> locker(observer.lock);
    for (size_t i = from; i < observer.pictures.size(); ++i)
      if (observer.pictures[i].offset == offset) return true;
    return false;
  };
  // One player cycle per step; each step leaves the player's work a moment
  // (cut short by any picture or sound) before the next.
  auto stepUntil = [&](int64_t stepMs, int maxSteps, const std::function<bool()>& done) {
    TestSupport::ClockSteps steps(*clock, stepMs * 1000);
    return steps.runUntil(
        [&](std::chrono::milliseconds) {
          std::unique_lock<std::mutex> locker(observer.lock);
          observer.changed.wait_for(locker, std::chrono::milliseconds(1));
          return true;
        },
        done, maxSteps);
  };
  auto requestsSince = [&](size_t mark, const std::string& command) {
    const std::vector<Peers::RecorderRequest> all = session.fake.requests();
    int count = 0;
    for (size_t i = mark; i < all.size(); ++i) count += all[i].command == command ? 1 : 0;
    return count;
  };

  ASSERT_TRUE(stepUntil(1, 5000, [&] { return shown(0, 0); })) << observer.describe();
  ASSERT_EQ(RoSDK_PlaybackSeek(context, At(8, 0, 5, 500)), RoSDK_OK);
  ASSERT_TRUE(stepUntil(1, 5000, [&] { return shown(5500, 0); })) << observer.describe();
  // Reading ahead of the paused position ends once its queue is full.
  size_t requestMark = 0;
  ASSERT_TRUE(stepUntil(1, 5000, [&] {
    const size_t now = session.fake.requests().size();
    const bool settled = now == requestMark;
    requestMark = now;
    return settled;
  }));

  const size_t pictureMark = observer.count();
  ASSERT_EQ(RoSDK_PlaybackReversePlay(context), RoSDK_OK);
  int early = 0;
  // The key picture due at position p: the newest one below it.
  auto dueAt = [](int64_t p) -> int64_t { return p > 0 ? (p - 1) / 1000 * 1000 : 0; };
  // At position p a key picture older than the one due is not due yet (the
  // pictures are read before the position, which only falls).
  auto checkPace = [&] {
    int64_t oldest = INT64_MAX;
    {
      std::lock_guard<std::mutex> locker(observer.lock);
      for (size_t i = pictureMark; i < observer.pictures.size(); ++i)
        oldest = std::min(oldest, observer.pictures[i].offset);
    }
    if (oldest != INT64_MAX && oldest < dueAt(position())) ++early;
  };
  // While the key picture due at the position is not on screen yet, a step
  // leaves the player a longer while (cut short by any picture): starting
  // backward play rebuilds its decoder, and reading and decoding go on in
  // real time; on a loaded machine quick steps would run the clock past a
  // picture still on its way, which the player then rightly skips as no
  // longer due.
  auto dueShown = [&] { return shown(dueAt(position()), pictureMark); };
  {
    TestSupport::ClockSteps steps(*clock, 10 * 1000);
    ASSERT_TRUE(steps.runUntil(
        [&](std::chrono::milliseconds) {
          const std::chrono::milliseconds pause(dueShown() ? 1 : 20);
          std::unique_lock<std::mutex> locker(observer.lock);
          const size_t seen = observer.pictures.size();
          observer.changed.wait_for(locker, pause, [&] { return observer.pictures.size() != seen; });
          return true;
        },
        [&] {
          checkPace();
          return position() == 0 && shown(0, pictureMark);
        },
        2000))
        << observer.describe();
  }
  // Backward play's requests begin with its first seek: a read the paused
  // read-ahead still had under way when the mark was taken comes before it.
  size_t backwardMark = requestMark;
  {
    const std::vector<Peers::RecorderRequest> all = session.fake.requests();
    while (backwardMark < all.size() && all[backwardMark].command != "SEEK") ++backwardMark;
  }
  // At the start it stays playing backwards and asks for nothing more.
  const int seeks = requestsSince(backwardMark, "SEEK");
  const int reads = requestsSince(backwardMark, "NEXTFRAME");
  stepUntil(10, 50, [] { return false; });
  EXPECT_EQ(requestsSince(backwardMark, "SEEK"), seeks);
  EXPECT_EQ(requestsSince(backwardMark, "NEXTFRAME"), reads);
  EXPECT_EQ(early, 0);

  std::vector<int64_t> backward;
  {
    std::lock_guard<std::mutex> locker(observer.lock);
    for (size_t i = pictureMark; i < observer.pictures.size(); ++i) {
      const Picture& p = observer.pictures[i];
      backward.push_back(p.offset);
      EXPECT_EQ(p.reference, p.offset / static_cast<int64_t>(kFrameMs)) << "picture at " << p.offset;
    }
  }
  EXPECT_EQ(backward, (std::vector<int64_t>{5000, 4000, 3000, 2000, 1000, 0}));
  // Each shown picture took one seek and one read.
  EXPECT_EQ(seeks, static_cast<int>(backward.size()));
  EXPECT_EQ(reads, static_cast<int>(backward.size()));

  size_t audioMark = 0;
  {
    std::lock_guard<std::mutex> locker(observer.lock);
    audioMark = observer.audioOffsets.size();
  }
  ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
  ASSERT_TRUE(stepUntil(10, 2000, [&] { return position() >= 5600; })) << observer.describe();
  stepUntil(10, 5, [] { return false; });
  const int64_t reached = position();
  std::vector<int64_t> sound;
  {
    std::lock_guard<std::mutex> locker(observer.lock);
    sound.assign(observer.audioOffsets.begin() + static_cast<long>(audioMark), observer.audioOffsets.end());
  }
  ASSERT_FALSE(sound.empty());
  // The sound from the start (the set the catch-up lands on is read without
  // it), each span once, in order, none ahead of the clock.
  EXPECT_LE(sound.front(), static_cast<int64_t>(kFrameMs));
  std::vector<int64_t> spans;
  for (int64_t t = sound.front(); spans.size() < sound.size(); t += kFrameMs) spans.push_back(t);
  EXPECT_EQ(sound, spans);
  EXPECT_LE(sound.back(), reached);
  EXPECT_GE(sound.back(), 5000);

  clock.reset();
}

}  // namespace
}  // namespace recorder_playback
}  // namespace rosdk
