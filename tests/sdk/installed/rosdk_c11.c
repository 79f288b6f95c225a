/* A C11 caller of the flat interface: compiled against the installed headers
   with pedantic errors on, linked to the installed library, and run beside a
   fake recorder whose port is in SENTROVA_FAKE_RECORDER_PORT. It logs in,
   receives ten live frames of the recorder's first camera, and gives back
   everything it was handed. Exit status 0 when every call answers as
   expected. POSIX threads guard what the stream's thread hands over: the
   thread sanitizer does not see the C library's own C11 locks. */
#define _POSIX_C_SOURCE 200809L

#include <rosdk.h>

#include <pthread.h>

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
  expect("play, null context", RoSDK_PlaybackPlay(NULL), RoSDK_ENULL);
  RoSDK_FreeFrameData(&frame);

  const char* port = getenv("SENTROVA_FAKE_RECORDER_PORT");
  if (!port) {
    fprintf(stderr, "no fake recorder: run beside one (SENTROVA_FAKE_RECORDER_PORT)\n");
    return 1;
  }
  if (pthread_mutex_init(&live.lock, NULL) != 0 || pthread_cond_init(&live.changed, NULL) != 0) return 1;
  watchTheFirstCamera(port);
  pthread_cond_destroy(&live.changed);
  pthread_mutex_destroy(&live.lock);

  if (failures == 0) puts("flat interface answers a C11 caller and shows it live frames");
  return failures == 0 ? 0 : 1;
}
