/* A C11 caller of the flat interface: compiled against the installed headers
   with pedantic errors on, linked to the installed library, and run beside a
   fake recorder whose port is in SENTROVA_FAKE_RECORDER_PORT and a fake site
   whose port is in SENTROVA_FAKE_SITE_PORT. Of the recorder it logs in,
   receives ten live frames of the first camera, and gives back everything it
   was handed. Of the site, as a C program does, without any event loop: it
   asks for a day's recordings from a thread of its own, and sees its live
   stream broken off and its playback stream refused by the servers through
   the streams' status callbacks. Exit status 0 when every call answers as
   expected. POSIX threads guard what the streams' threads hand over: the
   thread sanitizer does not see the C library's own C11 locks. */
#define _POSIX_C_SOURCE 200809L

#include <rosdk.h>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* The record layouts a C caller and the library must agree on. */
_Static_assert(sizeof(ST_Rp_ID) == 8, "ST_Rp_ID");
_Static_assert(sizeof(ST_Rp_ID_Ext) == 16, "ST_Rp_ID_Ext");
_Static_assert(sizeof(ST_Rp_DataTime) == 14, "ST_Rp_DataTime");
_Static_assert(offsetof(RoSDKHandle, object) == sizeof(void*), "RoSDKHandle");
_Static_assert(offsetof(ST_Rp_Device_Ext, DODevices) == 16 + 2 * sizeof(void*) + 4 * sizeof(ST_Rp_SubDevice_Ext_List),
               "ST_Rp_Device_Ext");
_Static_assert(offsetof(ST_Rp_ServerInfo, sessionNo) == 4 * sizeof(void*), "ST_Rp_ServerInfo");
_Static_assert(offsetof(ST_Rp_Event_Ext, eventID) == 32, "ST_Rp_Event_Ext");

static int failures;

/* What the stream's callbacks saw; they run on the stream's own thread. */
static struct {
  pthread_mutex_t lock;
  pthread_cond_t changed;
  int frames;
  int badLengths;
  int connected;
} live;

enum { kFramesWanted = 10, kWaitSeconds = 30 };

static void expect(const char* what, int32_t actual, int32_t expected) {
  if (actual != expected) {
    fprintf(stderr, "%s: %d, expected %d\n", what, (int)actual, (int)expected);
    ++failures;
  }
}

static void onFrame(ST_Rp_DataTime time, const uint8_t* data, int32_t length, int32_t width, int32_t height,
                    void* user) {
  (void)time;
  (void)user;
  pthread_mutex_lock(&live.lock);
  ++live.frames;
  if (!data || width <= 0 || height <= 0 || length != width * height * 3 / 2) ++live.badLengths;
  pthread_mutex_unlock(&live.lock);
  pthread_cond_broadcast(&live.changed);
}

static void onAudio(ST_Rp_DataTime time, const uint8_t* data, int32_t length, int32_t rate, int32_t bits,
                    int32_t channels, void* user) {
  (void)time;
  (void)data;
  (void)length;
  (void)rate;
  (void)bits;
  (void)channels;
  (void)user;
}

static void onStatus(int32_t code, void* user) {
  (void)user;
  pthread_mutex_lock(&live.lock);
  if (code == 1001) live.connected = 1;
  pthread_mutex_unlock(&live.lock);
}

/* Waits until the stream has delivered the frames wanted; 0 when it did not in time. */
static int waitForFrames(void) {
  struct timespec deadline;
  timespec_get(&deadline, TIME_UTC);
  deadline.tv_sec += kWaitSeconds;
  pthread_mutex_lock(&live.lock);
  while (live.frames < kFramesWanted) {
    if (pthread_cond_timedwait(&live.changed, &live.lock, &deadline) != 0) break;
  }
  const int enough = live.frames >= kFramesWanted;
  pthread_mutex_unlock(&live.lock);
  return enough;
}

/* What the site's streams and the recording query reported. */
static struct {
  pthread_mutex_t lock;
  pthread_cond_t changed;
  int liveLost;
  int playbackLost;
  int otherStatus;
  int queryDone;
  int32_t queryResult;
} site;

static void onSiteFrame(ST_Rp_DataTime time, const uint8_t* data, int32_t length, int32_t width, int32_t height,
                        void* user) {
  (void)time;
  (void)data;
  (void)length;
  (void)width;
  (void)height;
  (void)user;
}

static void onSiteStatus(int32_t code, void* user) {
  (void)user;
  pthread_mutex_lock(&site.lock);
  if (code == RoSDK_STREAM_LIVE_LOST)
    site.liveLost = 1;
  else if (code == RoSDK_STREAM_PLAYBACK_LOST)
    site.playbackLost = 1;
  else if (code != RoSDK_STREAM_RECORD_OPEN)
    site.otherStatus = code;
  pthread_mutex_unlock(&site.lock);
  pthread_cond_broadcast(&site.changed);
}

static void* queryRecordings(void* session) {
  ST_Rp_RecordLogListExt dates;
  const ST_Rp_DataTime day = {2024, 5, 6, 0, 0, 0, 0};
  memset(&dates, 0, sizeof dates);
  const int32_t result = RoSDK_QueryRecordDates((RoSDKHandle*)session, day, &dates);
  RoSDK_FreeRecordDates((RoSDKHandle*)session, &dates);
  pthread_mutex_lock(&site.lock);
  site.queryResult = result;
  site.queryDone = 1;
  pthread_mutex_unlock(&site.lock);
  pthread_cond_broadcast(&site.changed);
  return NULL;
}

/* Waits until *flag is set under the site's lock; 0 when it was not in time. */
static int waitForSite(const int* flag) {
  struct timespec deadline;
  timespec_get(&deadline, TIME_UTC);
  deadline.tv_sec += kWaitSeconds;
  pthread_mutex_lock(&site.lock);
  while (!*flag) {
    if (pthread_cond_timedwait(&site.changed, &site.lock, &deadline) != 0) break;
  }
  const int set = *flag;
  pthread_mutex_unlock(&site.lock);
  return set;
}

/* The camera's profiles come with the site's background login, after the
   login has returned. */
static int waitForProfiles(RoSDKHandle* session, uint64_t server, uint64_t device) {
  const struct timespec pause = {0, 20 * 1000 * 1000};
  for (int tries = 0; tries < kWaitSeconds * 50; ++tries) {
    ST_Rp_StreamProfile_CS_List profiles;
    memset(&profiles, 0, sizeof profiles);
    const int32_t result = RoSDK_GetCameraProfilesById(session, server, device, &profiles);
    const uint64_t count = profiles.size;
    RoSDK_FreeCameraProfiles(session, &profiles);
    if (result == RoSDK_OK && count > 0) return 1;
    nanosleep(&pause, NULL);
  }
  return 0;
}

/* The site's recording servers take queries once the fake site says that
   their event session is up. */
static int waitForRecordingServers(void) {
  const char* fdText = getenv("SENTROVA_FAKE_SITE_READY_FD");
  if (!fdText) return 0;
  struct pollfd ready = {atoi(fdText), POLLIN, 0};
  char up = 0;
  return poll(&ready, 1, kWaitSeconds * 1000) == 1 && read(ready.fd, &up, 1) == 1;
}

/* Logs in to the fake site; asks for a day's recordings from a thread of its
   own, starts a live stream that the servers break off and a playback stream
   that they refuse, and waits for what each reports. */
static void watchTheSite(const char* portText, const char* camera) {
  const int port = atoi(portText);
  unsigned long long server = 0;
  unsigned long long device = 0;
  RoSDKHandle* session = NULL;
  RoSDKHandle* playback = NULL;
  RoSDKStream live = NULL;
  RoSDKStream recorded = NULL;
  pthread_t query;
  if (sscanf(camera, "%llu %llu", &server, &device) != 2) {
    expect("the site's camera named", 0, 1);
    return;
  }

  expect("site login", RoSDK_Login(&session, RoSDK_TYPE_SITE, L"admin", L"admin", L"127.0.0.1", port), RoSDK_OK);
  if (!session) return;
  expect("the camera's profiles listed", waitForProfiles(session, server, device), 1);
  expect("the recording servers connected", waitForRecordingServers(), 1);

  expect("query thread", pthread_create(&query, NULL, queryRecordings, session), 0);
  if (!waitForSite(&site.queryDone)) {
    /* The query is stuck for good: nothing else can be asked of the site. */
    fprintf(stderr, "the recording query from a thread of its own did not return\n");
    fflush(stderr);
    _Exit(1);
  }
  pthread_join(query, NULL);
  expect("recording query", site.queryResult, RoSDK_OK);

  expect("site live start",
         RoSDK_StartLiveStreamById(session, &live, server, device, RoSDK_PROFILE_ORIGINAL, RoSDK_PICTURE_I420,
                                   onSiteFrame, NULL, onAudio, NULL, onSiteStatus, NULL),
         RoSDK_OK);
  expect("the broken live stream reported", waitForSite(&site.liveLost), 1);
  expect("site live stop", RoSDK_StopLiveStream(session, live), RoSDK_OK);

  expect("open playback", RoSDK_OpenPlayback(session, &playback), RoSDK_OK);
  if (playback) {
    const ST_Rp_DataTime start = {2024, 5, 6, 10, 0, 0, 0};
    const ST_Rp_DataTime end = {2024, 5, 6, 10, 0, 2, 0};
    expect("add playback stream",
           RoSDK_AddPlaybackStreamById(playback, &recorded, server, device, RoSDK_PICTURE_I420, onSiteFrame, NULL,
                                       onAudio, NULL, onSiteStatus, NULL),
           RoSDK_OK);
    expect("open record", RoSDK_PlaybackOpenRecord(playback, start, end), RoSDK_OK);
    expect("play", RoSDK_PlaybackPlay(playback), RoSDK_OK);
    expect("the refused playback stream reported", waitForSite(&site.playbackLost), 1);
    expect("remove playback stream", RoSDK_RemovePlaybackStream(playback, recorded), RoSDK_OK);
    expect("close playback", RoSDK_ClosePlayback(playback), RoSDK_OK);
  }
  pthread_mutex_lock(&site.lock);
  expect("no other status", site.otherStatus, 0);
  pthread_mutex_unlock(&site.lock);
  expect("site logout", RoSDK_Logout(session), RoSDK_OK);
}

/* Logs in to the fake recorder, shows its first camera until ten frames
   arrived, then stops, closes, frees and logs out. */
static void watchTheFirstCamera(const char* portText) {
  const int port = atoi(portText);
  RoSDKHandle* session = NULL;
  RoSDKHandle* context = NULL;
  RoSDKStream stream = NULL;
  ST_Rp_DeviceList_Ext devices;
  ST_Rp_ServerInfo info;
  ST_Rp_ServerInfo* infoPointer = &info;
  memset(&devices, 0, sizeof devices);
  memset(&info, 0, sizeof info);

  expect("login", RoSDK_Login(&session, RoSDK_TYPE_ROSP, L"admin", L"secret", L"127.0.0.1", port), RoSDK_OK);
  if (!session) return;
  expect("device list", RoSDK_GetDeviceList(session, &devices), RoSDK_OK);
  expect("one group", (int32_t)devices.PhysicalGroup.size, 1);
  if (devices.PhysicalGroup.size == 1 && devices.PhysicalGroup.items[0].Devices.size > 0) {
    const ST_Rp_ID_Ext camera = devices.PhysicalGroup.items[0].Devices.items[0].ID;
    expect("open live view", RoSDK_OpenLiveView(session, &context), RoSDK_OK);
    expect("start",
           RoSDK_StartLiveStreamById(context, &stream, camera.centralID, camera.localID, RoSDK_PROFILE_ORIGINAL,
                                     RoSDK_PICTURE_I420, onFrame, NULL, onAudio, NULL, onStatus, NULL),
           RoSDK_OK);
    expect("ten frames in time", waitForFrames(), 1);
    {
      /* The recorder's pictures declare no colour of their own. */
      int32_t range = -1;
      int32_t matrix = -1;
      expect("colour", RoSDK_GetStreamColour(context, stream, &range, &matrix), RoSDK_OK);
      expect("limited range", range, RoSDK_COLOUR_RANGE_LIMITED);
      expect("BT.601", matrix, RoSDK_COLOUR_MATRIX_BT601);
    }
    expect("stop", RoSDK_StopLiveStream(context, stream), RoSDK_OK);
    expect("close live view", RoSDK_CloseLiveView(context), RoSDK_OK);
    pthread_mutex_lock(&live.lock);
    expect("frames of the I420 length", live.badLengths, 0);
    expect("connected", live.connected, 1);
    pthread_mutex_unlock(&live.lock);
  } else {
    expect("a camera listed", 0, 1);
  }
  expect("free list", RoSDK_FreeCameraList(session, &devices), RoSDK_OK);
  expect("list cleared", devices.PhysicalGroup.items == NULL, 1);
  expect("server info", RoSDK_GetServerInfo(session, &infoPointer), RoSDK_OK);
  expect("session number", info.sessionNo, 4242);
  expect("free server info", RoSDK_FreeServerInfo(session, &infoPointer), RoSDK_OK);
  expect("logout", RoSDK_Logout(session), RoSDK_OK);
}

int main(void) {
  RoSDKHandle refused = {RoSDK_TYPE_REFUSED, NULL};
  RoSDKHandle recorder = {RoSDK_TYPE_ROSP, NULL};
  RoSDKHandle* session = &refused;
  ST_Rp_DeviceList_Ext devices;
  ST_Rp_ServerInfo info;
  ST_Rp_ServerInfo* infoPointer = &info;
  ST_Rp_Frame frame;
  memset(&devices, 0, sizeof devices);
  memset(&info, 0, sizeof info);
  memset(&frame, 0, sizeof frame);

  expect("free list, null handle", RoSDK_FreeCameraList(NULL, &devices), RoSDK_ENULL);
  expect("free list, type 4", RoSDK_FreeCameraList(&refused, &devices), RoSDK_ETYPE);
  expect("free list, type 1", RoSDK_FreeCameraList(&recorder, &devices), RoSDK_OK);
  expect("free info, type 1", RoSDK_FreeServerInfo(&recorder, &infoPointer), RoSDK_OK);
  expect("logout, type 4", RoSDK_Logout(&refused), RoSDK_ETYPE);
  expect("authentication, type 2", RoSDK_LoginOnly(&session, RoSDK_TYPE_ROPP, L"admin", L"secret", L"127.0.0.1", 1),
         RoSDK_ETYPE);
  expect("authentication leaves null", session == NULL, 1);
  RoSDKHandle* cancelled = NULL;
  expect("cancel, null variable", RoSDK_CancelLogin(NULL, 1), RoSDK_ENULL);
  expect("cancel", RoSDK_CancelLogin(&cancelled, 1), RoSDK_OK);
  expect("login into a cancelled variable",
         RoSDK_LoginOnly(&cancelled, RoSDK_TYPE_ROSP, L"admin", L"secret", L"127.0.0.1", 1), RoSDK_EFAIL);
  expect("a cancelled login leaves null", cancelled == NULL, 1);
  expect("cancel lifted", RoSDK_CancelLogin(&cancelled, 0), RoSDK_OK);
  expect("play, null context", RoSDK_PlaybackPlay(NULL), RoSDK_ENULL);
  RoSDK_FreeFrameData(&frame);

  const char* port = getenv("SENTROVA_FAKE_RECORDER_PORT");
  if (!port) {
    fprintf(stderr, "no fake recorder: run beside one (SENTROVA_FAKE_RECORDER_PORT)\n");
    return 1;
  }
  const char* sitePort = getenv("SENTROVA_FAKE_SITE_PORT");
  const char* siteCamera = getenv("SENTROVA_FAKE_SITE_CAMERA");
  if (!sitePort || !siteCamera) {
    fprintf(stderr, "no fake site: run beside one (SENTROVA_FAKE_SITE_PORT, SENTROVA_FAKE_SITE_CAMERA)\n");
    return 1;
  }
  if (pthread_mutex_init(&live.lock, NULL) != 0 || pthread_cond_init(&live.changed, NULL) != 0) return 1;
  if (pthread_mutex_init(&site.lock, NULL) != 0 || pthread_cond_init(&site.changed, NULL) != 0) return 1;
  watchTheFirstCamera(port);
  watchTheSite(sitePort, siteCamera);
  pthread_cond_destroy(&site.changed);
  pthread_mutex_destroy(&site.lock);
  pthread_cond_destroy(&live.changed);
  pthread_mutex_destroy(&live.lock);

  if (failures == 0) puts("flat interface answers a C11 caller, shows it live frames and reports its site's streams");
  return failures == 0 ? 0 : 1;
}
