// The live and playback functions on site handles (types 3 and 5) whose
// bridge is gone: each answers by the handle alone, and none touches the
// stream argument or hands out a context.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/sdk/rosdk.hpp"

namespace rosdk {
namespace site_stream_checks {

// The three callbacks do nothing, but they are real functions, so a start or add call that refuses
// is not refusing because a callback is missing. Their parameter lists must match the SDK's
// callback types, or the rows that pass them no longer compile.
void OnFrame(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, void*) {}
void OnAudio(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, int32_t, void*) {}
void OnStatus(int32_t, void*) {}

// Everything a row's call may read from or write to. Each field starts at a value the checks can
// recognise afterwards, so a write made before an error return shows up. The loop makes a new one
// for each row and handle type, so nothing carries over between cases.
struct Arguments {
  RoSDKHandle* context = nullptr;
  RoSDKStream stream = nullptr;
  // Its address is passed where a function expects an existing stream, which gives a non-null
  // pointer that no start call returned. A function that wrote through it would normally change
  // the 0.
  uint32_t value = 0;
  ST_Rp_DataTime day{2024, 5, 6, 0, 0, 0, 0};
  ST_Rp_RecordLogListExt dates{};
  ST_Rp_RecordLogListListExt files{};
  // PlaybackSetSpeed reads this and PlaybackGetSpeed receives its address. 2.5 is exact in binary
  // floating point, so the later equality check needs no tolerance.
  float speed = 2.5f;
  int32_t state = 0;
  ST_Rp_Frame frame{};
  int32_t range = -1;
  int32_t matrix = -1;
};

// One SDK function with its expected result for each handle type. The common call signature lets
// functions with different parameters share one loop.
struct Row {
  const char* name;
  std::function<int32_t(RoSDKHandle*, Arguments&)> call;
  int32_t site;     // type 3
  int32_t siteExt;  // type 5
};

TEST(SiteStreamChecks, AHandleWithoutBridgeAnswersByItsType) {
  using A = Arguments;
  // To cover another function, add a row with the type 3 result first and the type 5 result
  // second. If it writes through a new kind of argument, add a field to Arguments and a check at
  // the end of the loop.
  const std::vector<Row> rows = {
      {"OpenLiveView", [](RoSDKHandle* h, A& a) { return RoSDK_OpenLiveView(h, &a.context); }, RoSDK_OK, RoSDK_OK},
      {"CloseLiveView", [](RoSDKHandle* h, A&) { return RoSDK_CloseLiveView(h); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"StartLiveStream",
       [](RoSDKHandle* h, A& a) {
         // The form taking one number, here 7, is where the types part: type 3 answers
         // ENOTLOGGEDIN, type 5 answers ETYPE.
         return RoSDK_StartLiveStream(h, &a.stream, 7, RoSDK_PROFILE_ORIGINAL, RoSDK_PICTURE_I420, OnFrame, nullptr,
                                      OnAudio, nullptr, OnStatus, nullptr);
       },
       RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"StartLiveStreamById",
       [](RoSDKHandle* h, A& a) {
         // With two ids in place of the single number, both types get as far as ENOTLOGGEDIN.
         return RoSDK_StartLiveStreamById(h, &a.stream, 1, 2, RoSDK_PROFILE_LOW, RoSDK_PICTURE_RGB24, OnFrame, nullptr,
                                          OnAudio, nullptr, OnStatus, nullptr);
       },
       RoSDK_ENOTLOGGEDIN, RoSDK_ENOTLOGGEDIN},
      {"StopLiveStream", [](RoSDKHandle* h, A& a) { return RoSDK_StopLiveStream(h, &a.value); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"StopLiveStream2", [](RoSDKHandle* h, A& a) { return RoSDK_StopLiveStream2(h, &a.value); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"EnableLiveAudio", [](RoSDKHandle* h, A& a) { return RoSDK_EnableLiveAudio(h, &a.value); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"DisableLiveAudio", [](RoSDKHandle* h, A&) { return RoSDK_DisableLiveAudio(h); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"GetStreamColour", [](RoSDKHandle* h, A& a) { return RoSDK_GetStreamColour(h, &a.value, &a.range, &a.matrix); },
       RoSDK_ENOTLOGGEDIN, RoSDK_ENOTLOGGEDIN},
      {"QueryRecordDates", [](RoSDKHandle* h, A& a) { return RoSDK_QueryRecordDates(h, a.day, &a.dates); }, RoSDK_EFAIL,
       RoSDK_EFAIL},
      {"QueryRecordFiles", [](RoSDKHandle* h, A& a) { return RoSDK_QueryRecordFiles(h, a.day, &a.files); }, RoSDK_EFAIL,
       RoSDK_EFAIL},
      {"OpenPlayback", [](RoSDKHandle* h, A& a) { return RoSDK_OpenPlayback(h, &a.context); }, RoSDK_EFAIL,
       RoSDK_EFAIL},
      {"ClosePlayback", [](RoSDKHandle* h, A&) { return RoSDK_ClosePlayback(h); }, RoSDK_EFAIL, RoSDK_EFAIL},
      {"AddPlaybackStream",
       [](RoSDKHandle* h, A& a) {
         // Type 3 answers EFAIL here, not the ENOTLOGGEDIN of the matching live call; type 5 still
         // answers ETYPE.
         return RoSDK_AddPlaybackStream(h, &a.stream, 7, RoSDK_PICTURE_I420, OnFrame, nullptr, OnAudio, nullptr,
                                        OnStatus, nullptr);
       },
       RoSDK_EFAIL, RoSDK_ETYPE},
      {"AddPlaybackStreamEx",
       [](RoSDKHandle* h, A& a) {
         return RoSDK_AddPlaybackStreamEx(h, &a.stream, 7, RoSDK_PICTURE_I420, 1, OnFrame, nullptr, OnAudio, nullptr,
                                          OnStatus, nullptr);
       },
       RoSDK_EFAIL, RoSDK_ETYPE},
      {"AddPlaybackStreamById",
       [](RoSDKHandle* h, A& a) {
         // The two-id form answers ENOTLOGGEDIN for both types, unlike the single-number form's
         // EFAIL and ETYPE.
         return RoSDK_AddPlaybackStreamById(h, &a.stream, 1, 2, RoSDK_PICTURE_I420, OnFrame, nullptr, OnAudio, nullptr,
                                            OnStatus, nullptr);
       },
       RoSDK_ENOTLOGGEDIN, RoSDK_ENOTLOGGEDIN},
      {"AddPlaybackStreamByIdEx",
       [](RoSDKHandle* h, A& a) {
         return RoSDK_AddPlaybackStreamByIdEx(h, &a.stream, 1, 2, RoSDK_PICTURE_I420, 1, OnFrame, nullptr, OnAudio,
                                              nullptr, OnStatus, nullptr);
       },
       RoSDK_ENOTLOGGEDIN, RoSDK_ENOTLOGGEDIN},
      {"RemovePlaybackStream", [](RoSDKHandle* h, A& a) { return RoSDK_RemovePlaybackStream(h, &a.value); },
       RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"RemovePlaybackStream2", [](RoSDKHandle* h, A& a) { return RoSDK_RemovePlaybackStream2(h, &a.value); },
       RoSDK_ENOTLOGGEDIN, RoSDK_ENOTLOGGEDIN},
      {"SetPlaybackAudio", [](RoSDKHandle* h, A& a) { return RoSDK_SetPlaybackAudio(h, &a.value); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"PlaybackOpenRecord", [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackOpenRecord(h, a.day, a.day); },
       RoSDK_ENOTLOGGEDIN, RoSDK_ENOTLOGGEDIN},
      {"PlaybackSeek", [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackSeek(h, a.day); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"PlaybackPlay", [](RoSDKHandle* h, A&) { return RoSDK_PlaybackPlay(h); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"PlaybackReversePlay", [](RoSDKHandle* h, A&) { return RoSDK_PlaybackReversePlay(h); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"PlaybackPause", [](RoSDKHandle* h, A&) { return RoSDK_PlaybackPause(h); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"PlaybackNextFrame", [](RoSDKHandle* h, A&) { return RoSDK_PlaybackNextFrame(h); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"PlaybackPreviousFrame", [](RoSDKHandle* h, A&) { return RoSDK_PlaybackPreviousFrame(h); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"PlaybackSetSpeed", [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackSetSpeed(h, a.speed); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"PlaybackGetSpeed", [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackGetSpeed(h, &a.speed); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"PlaybackGetTime", [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackGetTime(h, &a.day); }, RoSDK_ENOTLOGGEDIN,
       RoSDK_ENOTLOGGEDIN},
      {"PlaybackGetState", [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackGetState(h, &a.state); }, RoSDK_ETYPE,
       RoSDK_ETYPE},
      // Nothing to copy from: the record stays as it was.
      {"PlaybackGetCurrentFrame",
       [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackGetCurrentFrame(h, &a.value, &a.frame); }, RoSDK_OK, RoSDK_OK},
  };
  // The EXPECT checks do not end the test, so one wrong row does not hide the rows after it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const uint8_t type : {uint8_t{RoSDK_TYPE_SITE}, uint8_t{RoSDK_TYPE_SITE_EXT}}) {
      // Without the cast the type would be streamed as a character, and 3 or 5 would print as an
      // unreadable control code.
      SCOPED_TRACE(static_cast<int>(type));
      // The null second member is the absent bridge. The handle lives for this pass only, so the
      // context OpenLiveView stores must be compared before the pass ends.
      RoSDKHandle handle{type, nullptr};
      Arguments a;
      EXPECT_EQ(row.call(&handle, a), type == RoSDK_TYPE_SITE ? row.site : row.siteExt);
      // Null is refused whatever the row, even by OpenLiveView and PlaybackGetCurrentFrame, which
      // return OK for a real handle. It reuses the same arguments, so the checks below cover both
      // calls: OpenLiveView's context must still be the handle after the null call.
      EXPECT_EQ(row.call(nullptr, a), RoSDK_ENULL);
      // A live-view context of a site is its session handle; nothing else
      // is handed out without a bridge.
      EXPECT_EQ(a.context, std::string(row.name) == "OpenLiveView" ? &handle : nullptr);
      EXPECT_EQ(a.stream, nullptr);
      EXPECT_EQ(a.value, 0u);
      // Both queries fail with EFAIL and must leave their lists without an allocated array.
      EXPECT_EQ(a.dates.items, nullptr);
      EXPECT_EQ(a.files.logListList, nullptr);
      EXPECT_EQ(a.speed, 2.5f);
      // PlaybackGetCurrentFrame returns OK here with no picture, so a caller must look at the data
      // pointer and not only at the result.
      EXPECT_EQ(a.frame.data, nullptr);
      // Only GetStreamColour receives these two. They start at -1 so that even a written 0 would
      // be noticed.
      EXPECT_EQ(a.range, -1);
      EXPECT_EQ(a.matrix, -1);
    }
  }
}

}  // namespace site_stream_checks
}  // namespace rosdk
