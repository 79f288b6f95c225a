// Recording queries and playback on a site: the session handle is its own
// playback context, the bridge drives the site's default playback
// controller and serves each camera's playback stream as a request.
#include <functional>

#include "engine/sdk/AurelinManager.h"
#include "engine/sdk/BridgeRecords.h"
#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/RoSDKSiteStreams.h"

namespace rosdk {

namespace {

// The checks every playback control makes before the bridge acts.
int32_t ControlSitePlayback(RoSDKHandle* context, const std::function<int32_t(AurelinManager*)>& command) {
  // A non-zero answer is a refusal and goes back unchanged; zero lets the call go on.
  if (const int32_t refused = CheckHandle(context, kServesSites)) return refused;
  // Controls answer RoSDK_ENOTLOGGEDIN without a bridge, where the queries, opening and closing
  // answer RoSDK_EFAIL.
  if (!BridgeOf(context)) return RoSDK_ENOTLOGGEDIN;
  // Runs before this returns, so the callers' lambdas may capture their arguments by reference.
  return command(BridgeOf(context));
}

}  // namespace

int32_t SiteQueryRecordDates(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_RecordLogListExt* logs,
                             int32_t* unanswered) {
  if (const int32_t refused = CheckHandle(handle, logs, kServesSites)) return refused;
  if (!BridgeOf(handle)) return RoSDK_EFAIL;
  return BridgeOf(handle)->QueryRecordLogs(day, logs, unanswered);
}

// Wraps one day's log list in an outer list of at most one element. The outer size tells the
// outcome: 1 after a successful query, 0 after a failed one, and -1 whenever the inner size is
// negative, whatever the result.
int32_t SiteQueryRecordFiles(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_RecordLogListListExt* logs) {
  if (const int32_t refused = CheckHandle(handle, logs, kServesSites)) return refused;
  if (!BridgeOf(handle)) return RoSDK_EFAIL;
  // Left in place on failure too: the caller's free releases it.
  logs->size = 0;
  // Value-initialised, so that the inner size can be read below even if the query wrote nothing.
  // The old pointer is overwritten, not released.
  logs->logListList = new ST_Rp_RecordLogListExt[1]();
  const int32_t result = BridgeOf(handle)->QueryRecordLogs(day, logs->logListList);
  if (result == RoSDK_OK) logs->size = 1;
  // No server could be asked: told as the list itself tells it.
  if (logs->logListList[0].size < 0) logs->size = -1;
  return result;
}

// No handle is created here, so there is no second one to give back: the context lasts as long as
// the session and ends with SiteLogout.
int32_t SiteOpenPlayback(RoSDKHandle* session, RoSDKHandle** context) {
  if (const int32_t refused = CheckHandle(session, context, kServesSites)) return refused;
  if (!BridgeOf(session)) return RoSDK_EFAIL;
  *context = session;
  // The context is already written by now, so it is set even when the bridge refuses to open.
  return BridgeOf(session)->OpenPlayback();
}

// Ends playback on the bridge only; the session handle is not ended and still serves other calls.
int32_t SiteClosePlayback(RoSDKHandle* context) {
  if (const int32_t refused = CheckHandle(context, kServesSites)) return refused;
  if (!BridgeOf(context)) return RoSDK_EFAIL;
  return BridgeOf(context)->ClosePlayback();
}

int32_t SiteAddPlaybackStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t key, int32_t pictureFormat,
                              RoSDK_FrameCallback onFrame, void* frameUser, RoSDK_AudioCallback onAudio,
                              void* audioUser, RoSDK_StatusCallback onStatus, void* statusUser) {
  if (const int32_t refused = CheckHandle(context, stream, kServesSite)) return refused;
  uint64_t ids[2] = {0, 0};
  // The last argument is the code to answer without a bridge. A key that does not resolve stops
  // here, before any request is made.
  if (const int32_t refused = SiteCameraKeyToIds(context, key, ids, RoSDK_EFAIL)) return refused;
  return SiteAddPlaybackStreamById(context, stream, ids[0], ids[1], pictureFormat, onFrame, frameUser, onAudio,
                                   audioUser, onStatus, statusUser);
}

int32_t SiteAddPlaybackStreamById(RoSDKHandle* context, RoSDKStream* stream, uint64_t serverId, uint64_t deviceId,
                                  int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                                  RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                  void* statusUser) {
  // The literal 0 fills the profile, which playback callers cannot choose. Handle and bridge are
  // not checked here but left to SiteStartStream. After a refused start the caller may still hold
  // a stream to remove.
  return SiteStartStream(context, stream, serverId, deviceId, 0, pictureFormat, kPlaybackStream, onFrame, frameUser,
                         onAudio, audioUser, onStatus, statusUser);
}

int32_t SiteRemovePlaybackStream(RoSDKHandle* context, RoSDKStream stream, bool typeFiveServed) {
  if (const int32_t refused = CheckHandle(context, stream, typeFiveServed ? kServesSites : kServesSite)) return refused;
  // A playback stream leaves as a live one does.
  return SiteStopStream(context, stream, kPlaybackStream);
}

int32_t SiteSetPlaybackAudio(RoSDKHandle* context, RoSDKStream stream) {
  if (const int32_t refused = CheckHandle(context, stream, kServesSites)) return refused;
  if (!BridgeOf(context)) return RoSDK_ENOTLOGGEDIN;
  // Must come before the cast: it confirms that the value is a playback request this bridge handed
  // out and the caller still holds. A live stream gets RoSDK_ETYPE here.
  if (const int32_t refused = SiteCheckStream(context, stream, kPlaybackStream)) return refused;
  return BridgeOf(context)->EnableAudio(static_cast<RoSDKStreamRequest*>(stream));
}

// Opening a record is the same bridge call as SitePlaybackSeek; the end time is accepted but not
// passed on.
int32_t SitePlaybackOpenRecord(RoSDKHandle* context, ST_Rp_DataTime start, ST_Rp_DataTime) {
  // The controller finds the recordings of each stream from where it stands.
  return ControlSitePlayback(context, [&](AurelinManager* b) { return b->PlaybackSeek(start); });
}

int32_t SitePlaybackSeek(RoSDKHandle* context, ST_Rp_DataTime time) {
  return ControlSitePlayback(context, [&](AurelinManager* b) { return b->PlaybackSeek(time); });
}

// Play, reverse play, pause and the frame steps take no stream, since they steer the site's one
// controller.
int32_t SitePlaybackPlay(RoSDKHandle* context) {
  return ControlSitePlayback(context, [](AurelinManager* b) { return b->PlaybackPlay(); });
}

int32_t SitePlaybackReversePlay(RoSDKHandle* context) {
  return ControlSitePlayback(context, [](AurelinManager* b) { return b->PlaybackReversePlay(); });
}

int32_t SitePlaybackPause(RoSDKHandle* context) {
  return ControlSitePlayback(context, [](AurelinManager* b) { return b->PlaybackPause(); });
}

int32_t SitePlaybackNextFrame(RoSDKHandle* context) {
  return ControlSitePlayback(context, [](AurelinManager* b) { return b->PlaybackNextFrame(); });
}

int32_t SitePlaybackPreviousFrame(RoSDKHandle* context) {
  return ControlSitePlayback(context, [](AurelinManager* b) { return b->PlaybackPreviousFrame(); });
}

// No range check is made here: the bridge gets the speed as given and its answer is returned.
int32_t SitePlaybackSetSpeed(RoSDKHandle* context, float speed) {
  return ControlSitePlayback(context, [speed](AurelinManager* b) { return b->PlaybackSetSpeed(speed); });
}

int32_t SitePlaybackGetSpeed(RoSDKHandle* context, float* speed) {
  // Tested before the handle, so a null pointer answers RoSDK_ENULL even when the handle would be
  // refused too.
  if (!speed) return RoSDK_ENULL;
  return ControlSitePlayback(context, [speed](AurelinManager* b) {
    double value = 0;
    const int32_t result = b->PlaybackGetSpeed(&value);
    // The bridge reports a double; only a successful answer is narrowed into the caller's float,
    // which otherwise keeps its old value.
    if (result == RoSDK_OK) *speed = static_cast<float>(value);
    return result;
  });
}

int32_t SitePlaybackGetTime(RoSDKHandle* context, ST_Rp_DataTime* time) {
  if (!time) return RoSDK_ENULL;
  return ControlSitePlayback(context, [time](AurelinManager* b) { return b->PlaybackGetTime(time); });
}

int32_t SitePlaybackGetCurrentFrame(RoSDKHandle* context, RoSDKStream stream, ST_Rp_Frame* frame) {
  if (const int32_t refused = CheckHandle(context, stream, kServesSites)) return refused;
  if (!frame) return RoSDK_ENULL;
  // Answers RoSDK_OK without a bridge and leaves the frame untouched, unlike the controls above;
  // the stream is not checked in that case.
  if (!BridgeOf(context)) return RoSDK_OK;
  // The newest picture of a live stream is kept as well.
  if (const int32_t refused = SiteCheckStream(context, stream, kAnyStream)) return refused;
  return BridgeOf(context)->GetCurrentFrame(static_cast<RoSDKStreamRequest*>(stream), frame);
}

}  // namespace rosdk
