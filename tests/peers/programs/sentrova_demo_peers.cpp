// Runs the client beside loopback peers that serve generated video: a fake
// recorder whose two cameras stream ffmpeg's test picture (and have six
// seconds of it recorded at 08:00 on 2026-03-10), and a fake
// second-generation site whose recording servers stream a larger test
// picture (the cameras of its first recording server have six seconds of it
// recorded at the same moment). The site list in DATA_FOLDER gets a "Demo
// recorder" and a "Demo site" entry naming them (earlier demo entries are
// replaced, other sites kept), and its event list one event of the
// recorder's second camera; then CLIENT runs as a child, and the peers stop
// when it ends. The exit status is the client's own. Without CLIENT the
// peers run until SIGINT or SIGTERM.
//   sentrova_demo_peers DATA_FOLDER [CLIENT [ARGUMENTS...]]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QDir>

#include "Classes/Records/Eventinfo.h"
#include "Classes/Store/EventListFile.h"
#include "engine/sdk/SiteConversions.h"
#include "peers/ClientSiteStore.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "peers/management/RecordedSite.h"
#include "streaming/live/LiveTestMedia.h"

namespace {

const char kRecorderName[] = "Demo recorder";
const char kSiteName[] = "Demo site";
// The identification the fake recorder gives at login.
const char kRecorderServerID[] = "KV-0042";
// When the demo site's recording begins, as its recorder's does.
constexpr rosdk::ST_Rp_DataTime kSiteRecorded{2026, 3, 10, 8, 0, 0, 0};

// Two cameras, each with a full profile and a small one for grid tiles (the
// recorder serves the same test picture on both).
const char kDemoProfiles[] =
    "Device-Count: 2\r\n"
    "Device-ID_0: 1\r\nProfile-Count_0: 2\r\nProfile-Name_0_0: Normal\r\nVideo-Format_0_0: H264\r\n"
    "Frame-Rate_0_0: 10\r\nResolution_0_0: 176x144\r\nBit-Rate_0_0: 512\r\nProfile-Name_0_1: Low\r\n"
    "Video-Format_0_1: H264\r\nFrame-Rate_0_1: 5\r\nResolution_0_1: 88x72\r\nBit-Rate_0_1: 128\r\n"
    "Device-ID_1: 2\r\nProfile-Count_1: 2\r\nProfile-Name_1_0: Normal\r\nVideo-Format_1_0: H264\r\n"
    "Frame-Rate_1_0: 10\r\nResolution_1_0: 176x144\r\nBit-Rate_1_0: 512\r\nProfile-Name_1_1: Low\r\n"
    "Video-Format_1_1: H264\r\nFrame-Rate_1_1: 5\r\nResolution_1_1: 88x72\r\nBit-Rate_1_1: 128\r\n";

std::atomic<pid_t> g_child{0};
std::atomic<bool> g_stop{false};

void onSignal(int sig) {
  g_stop = true;
  const pid_t child = g_child.load();
  if (child > 0) kill(child, sig);
}

std::shared_ptr<sb::ServerInfo> demoRecord(const char *name, uint16_t port, const char *password) {
  auto record = std::make_shared<sb::ServerInfo>();
  record->serverName = QString::fromUtf8(name);
  record->serverIP = QStringLiteral("127.0.0.1");
  record->serverPort = QString::number(port);
  record->userName = QStringLiteral("admin");
  record->userPassword = QString::fromUtf8(password);
  // No push registration: the peers are gone at the next start.
  record->serverPushNotificationEnable = 0;
  return record;
}

// The demo entries replace earlier ones (their ports change every run).
bool writeSiteList(const QString &data, uint16_t recorderPort, uint16_t sitePort) {
  Peers::ClientSiteStore stored(data);
  if (!stored.folderMade) return false;
  auto &sites = stored.store.displayedObjects();
  sites.erase(std::remove_if(sites.begin(), sites.end(),
                             [](const std::shared_ptr<sb::ServerInfo> &site) {
                               return site->serverName == QLatin1String(kRecorderName) ||
                                      site->serverName == QLatin1String(kSiteName);
                             }),
              sites.end());
  auto recorder = demoRecord(kRecorderName, recorderPort, "secret");
  // The recorder plays its recordings back on the same port.
  recorder->serverPlaybackPort = QString::number(recorderPort);
  sites.insert(sites.begin(), {recorder, demoRecord(kSiteName, sitePort, "admin")});
  return stored.store.saveDisplayedMyServer();
}

// One stored event of the demo recorder's second camera, inside its
// recording, for the event list and its playback (earlier demo events are
// replaced, other events kept).
bool writeEventList(const QString &data) {
  sb::EventListFile file(QDir(data).filePath(QStringLiteral("Documents")));
  std::vector<std::shared_ptr<sb::Eventinfo>> events = file.load();
  events.erase(std::remove_if(events.begin(), events.end(),
                              [](const std::shared_ptr<sb::Eventinfo> &event) {
                                return event->serverID == QLatin1String(kRecorderServerID);
                              }),
               events.end());
  auto event = std::make_shared<sb::Eventinfo>();
  event->eventType = QStringLiteral("CameraEvent1");
  event->serverID = QString::fromLatin1(kRecorderServerID);
  event->username = QStringLiteral("admin");
  event->cameraID = QStringLiteral("2");
  event->eventDate = QDateTime(QDate(2026, 3, 10), QTime(8, 0, 2));
  event->eventMsg = QStringLiteral("Motion detected");
  events.insert(events.begin(), event);
  return file.save(events);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s DATA_FOLDER [CLIENT [ARGUMENTS...]]\n", argv[0]);
    return 2;
  }
  const QString data = QString::fromLocal8Bit(argv[1]);

  const Peers::FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(100, true);
  const std::string siteVideo =
      LiveTestMedia::toString(TestMedia::readFile(LiveTestMedia::h264Path(352, 288, 150, 25)));
  if (channel.frames.empty() || siteVideo.empty()) {
    fprintf(stderr, "ffmpeg made no media\n");
    return 3;
  }
  Peers::FakeRecorder recorder;
  recorder.config().profilesText = kDemoProfiles;
  recorder.setLiveChannel(1, channel);
  recorder.setLiveChannel(2, channel);
  // The cameras have recordings to play back (08:00 on 2026-03-10).
  if (!Peers::RecordTestSource(recorder)) {
    fprintf(stderr, "ffmpeg made no media\n");
    return 3;
  }
  if (!recorder.start()) {
    fprintf(stderr, "the fake recorder did not start\n");
    return 3;
  }
  SiteRig::RecordedSite site(siteVideo, 25.0, rosdk::LocalDataTimeToTime64(kSiteRecorded));

  if (!writeSiteList(data, recorder.port(), site.port()) || !writeEventList(data)) {
    fprintf(stderr, "could not write the site list into %s\n", argv[1]);
    recorder.stop();
    return 3;
  }
  printf("demo recorder on 127.0.0.1:%u, demo site on 127.0.0.1:%u\n", recorder.port(), site.port());
  fflush(stdout);

  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  int result = 0;
  if (argc < 3) {
    while (!g_stop) pause();
  } else {
    const pid_t child = fork();
    if (child < 0) {
      recorder.stop();
      return 3;
    }
    if (child == 0) {
      execv(argv[2], argv + 2);
      perror(argv[2]);
      _exit(127);
    }
    g_child = child;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) {
        status = 0;
        break;
      }
    }
    g_child = 0;
    if (WIFSIGNALED(status)) {
      fprintf(stderr, "%s ended by signal %d\n", argv[2], WTERMSIG(status));
      result = 1;
    } else {
      result = WEXITSTATUS(status);
    }
  }
  recorder.stop();
  return result;
}
