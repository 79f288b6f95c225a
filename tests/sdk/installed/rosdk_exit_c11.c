/* A C11 program that ends while the library's threads are still ending its
   sessions: run once ("once"), it logs in to the fake recorder and to the
   fake site beside it, starts a live stream on each, logs out of each
   session from inside that stream's first frame callback and returns from
   main as soon as both logouts have returned, with the sessions' ends still
   running on the library's threads through the program's exit. Run without
   arguments it runs itself that way twenty times, each in a process of its
   own, and fails unless every run ended with status 0 (a crash or a
   sanitizer's report during the exit gives another). The ports are in
   SENTROVA_FAKE_RECORDER_PORT and SENTROVA_FAKE_SITE_PORT, the site's
   camera in SENTROVA_FAKE_SITE_CAMERA. */
#define _POSIX_C_SOURCE 200809L

#include <rosdk.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kRuns = 20, kWaitSeconds = 60 };

/* One session ended from its stream's first frame. */
typedef struct Ending {
  const char* name;
  RoSDKHandle* session;
  int loggedOut;
  int32_t result;
} Ending;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;

static void onFrame(ST_Rp_DataTime time, const uint8_t* data, int32_t length, int32_t width, int32_t height,
                    void* user) {
  Ending* ending = (Ending*)user;
  (void)time;
  (void)data;
  (void)length;
  (void)width;
  (void)height;
  pthread_mutex_lock(&lock);
  const int first = !ending->loggedOut;
  ending->loggedOut = 1;
  pthread_mutex_unlock(&lock);
  if (!first) return;
  /* Returns at once: the session ends on a thread of the library's. */
  const int32_t result = RoSDK_Logout(ending->session);
  pthread_mutex_lock(&lock);
  ending->result = result;
  ending->loggedOut = 2;
  pthread_mutex_unlock(&lock);
  pthread_cond_broadcast(&changed);
}

/* Waits until the ending's logout has returned; 0 when it did not in time. */
static int waitForLogout(const Ending* ending) {
  struct timespec deadline;
  timespec_get(&deadline, TIME_UTC);
  deadline.tv_sec += kWaitSeconds;
  pthread_mutex_lock(&lock);
  while (ending->loggedOut != 2) {
    if (pthread_cond_timedwait(&changed, &lock, &deadline) != 0) break;
  }
  const int done = ending->loggedOut == 2 && ending->result == RoSDK_OK;
  pthread_mutex_unlock(&lock);
  if (!done) fprintf(stderr, "%s: no logout from the frame callback in time\n", ending->name);
  return done;
}

/* The site's camera can be started once its profiles have come with the
   site's background login. */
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

static int runOnce(void) {
  const char* recorderPort = getenv("SENTROVA_FAKE_RECORDER_PORT");
  const char* sitePort = getenv("SENTROVA_FAKE_SITE_PORT");
  const char* camera = getenv("SENTROVA_FAKE_SITE_CAMERA");
  unsigned long long server = 0;
  unsigned long long device = 0;
  if (!recorderPort || !sitePort || !camera || sscanf(camera, "%llu %llu", &server, &device) != 2) {
    fprintf(stderr, "run beside the fake recorder and site\n");
    return 1;
  }
  static Ending recorder = {"recorder", NULL, 0, -1};
  static Ending site = {"site", NULL, 0, -1};
  RoSDKHandle* context = NULL;
  RoSDKStream stream = NULL;

  if (RoSDK_Login(&site.session, RoSDK_TYPE_SITE, L"admin", L"admin", L"127.0.0.1", atoi(sitePort)) != RoSDK_OK ||
      !waitForProfiles(site.session, server, device)) {
    fprintf(stderr, "site login\n");
    return 1;
  }
  if (RoSDK_Login(&recorder.session, RoSDK_TYPE_ROSP, L"admin", L"secret", L"127.0.0.1", atoi(recorderPort)) !=
          RoSDK_OK ||
      RoSDK_OpenLiveView(recorder.session, &context) != RoSDK_OK) {
    fprintf(stderr, "recorder login\n");
    return 1;
  }
  /* The recorder's first camera; the site's named one. */
  ST_Rp_DeviceList_Ext devices;
  memset(&devices, 0, sizeof devices);
  if (RoSDK_GetDeviceList(recorder.session, &devices) != RoSDK_OK || devices.PhysicalGroup.size != 1 ||
      devices.PhysicalGroup.items[0].Devices.size == 0) {
    fprintf(stderr, "recorder's cameras\n");
    return 1;
  }
  const ST_Rp_ID_Ext first = devices.PhysicalGroup.items[0].Devices.items[0].ID;
  RoSDK_FreeCameraList(recorder.session, &devices);
  if (RoSDK_StartLiveStreamById(context, &stream, first.centralID, first.localID, RoSDK_PROFILE_ORIGINAL,
                                RoSDK_PICTURE_I420, onFrame, &recorder, NULL, NULL, NULL, NULL) != RoSDK_OK ||
      RoSDK_StartLiveStreamById(site.session, &stream, server, device, RoSDK_PROFILE_ORIGINAL, RoSDK_PICTURE_I420,
                                onFrame, &site, NULL, NULL, NULL, NULL) != RoSDK_OK) {
    fprintf(stderr, "live starts\n");
    return 1;
  }
  /* Ends with both sessions still ending on the library's threads. */
  return waitForLogout(&recorder) && waitForLogout(&site) ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "once") == 0) return runOnce();
  int failed = 0;
  for (int run = 0; run < kRuns; ++run) {
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      static char once[] = "once";
      char* arguments[] = {argv[0], once, NULL};
      execv(argv[0], arguments);
      perror(argv[0]);
      _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return 1;
    if (WIFSIGNALED(status)) {
      fprintf(stderr, "run %d ended by signal %d\n", run, WTERMSIG(status));
      ++failed;
    } else if (WEXITSTATUS(status) != 0) {
      fprintf(stderr, "run %d ended with status %d\n", run, WEXITSTATUS(status));
      ++failed;
    }
  }
  if (failed == 0) printf("%d programs ended while their sessions were ending, each with status 0\n", kRuns);
  return failed == 0 ? 0 : 1;
}
