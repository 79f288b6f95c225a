// A dispatcher's export controller, reached through the center as the
// engine bridge reaches it, exports a camera of the logged-in site: the
// camera and its recording server come from the site the dispatcher holds.
// The site's recording servers point at a playback peer holding a recording
// made by ffmpeg.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "streaming/export/ExportTestSupport.h"
#include "support/AgentTestApp.h"
#include "engine/core/CEventDispatcherCenter.h"
#include "engine/devices/manager/IDeviceManager.h"
#include "engine/streaming/export/ExportController.h"
#include "peers/PlaybackPeer.h"
#include "peers/SiteFrontPeer.h"
#include "peers/StreamingPeer.h"
#include "peers/management/FakeSiteGenerator.h"
#include "peers/management/FrontedSite.h"
#include "streaming/event/EventRecorder.h"

namespace DispatcherExportTest {

using namespace std::chrono_literals;
using namespace FakeSite::Both;
using ExportTest::kInterval;
using ExportTest::kTimeBase;

// The recorder the site's recording servers point at: exports go to the
// playback peer, anything else to a streaming peer that answers it. Made
// before the site that points at it.
struct RecorderFirst {
  RecorderFirst() : front(other.port()) {
    recordings.setRecording(ExportTest::track(160, 120, 50, kTimeBase));
    front.route("/api/export", recordings.port());
  }
  Peers::StreamingPeer other;
  Peers::PlaybackPeer recordings;
  Peers::SiteFrontPeer front;
};

template <typename Holds>
bool Eventually(Holds holds) {
  for (const auto deadline = std::chrono::steady_clock::now() + 60s; !holds(); std::this_thread::sleep_for(2ms))
    if (std::chrono::steady_clock::now() > deadline) return false;
  return true;
}

class DispatcherExport : private ApplicationFirst, private RecorderFirst, public ::testing::Test {
 protected:
  DispatcherExport() : site(SiteRig::StreamedSite(front.port())) {
    center.SetNameTexts(0, folder.path(), QStringLiteral("EMap"));
    center.SetNameTexts(1, folder.path(), QStringLiteral("Setting"));
  }
  ~DispatcherExport() override { center.LogoutAll(); }

  // Logged in, with the camera and its recording server in the site model.
  bool LogIn() {
    LoginRoleParam role;
    role.appRoleType = 7;
    center.Login("127.0.0.1", site.port(), "admin", "admin", role, kSiteTypeSecondGeneration);
    return Eventually([&] {
      IDeviceManager *model = center.GetDeviceManager();
      return center.GetLoginState() == 2 && model && model->FindRecordingServerAgentById(kRecorder1) &&
             model->FindDeviceAgent(kRecorder1, kEntranceCamera);
    });
  }

  // Runs the export of `requests` until it reports its end.
  // The controller reports on its own threads: taken there under a lock of
  // the test's own, which the test waits on.
  bool Export(CExportController *controller, const QList<SExportCtx> &requests) {
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    const QMetaObject::Connection connections[] = {
        QObject::connect(controller, &IExportController::MessageNotify,
                         [&](int code, QString text) {
                           std::lock_guard<std::mutex> l(lock);
                           messages.emplace_back(code, text);
                         }),
        QObject::connect(controller, &IExportController::FinisheNotify,
                         [&] {
                           std::lock_guard<std::mutex> l(lock);
                           finished = true;
                           changed.notify_all();
                         }),
    };
    controller->StartExport(requests);
    {
      std::unique_lock<std::mutex> l(lock);
      changed.wait_for(l, std::chrono::seconds(60), [&] { return finished; });  // bound on failure only
    }
    for (const QMetaObject::Connection &c : connections) QObject::disconnect(c);
    std::lock_guard<std::mutex> l(lock);
    return finished;
  }

  ShortClocks clocks;
  SiteRig::FrontedSite site;
  QTemporaryDir folder;
  CEventDispatcherCenter center;
  std::vector<std::pair<int, QString>> messages;

  using RecorderFirst::recordings;
};

TEST_F(DispatcherExport, ACameraOfTheSiteIsExportedFromItsRecordingServer) {
  ASSERT_TRUE(LogIn());
  CExportController *controller = center.GetExportController(kManagement);
  ASSERT_NE(controller, nullptr);

  SExportCtx request;
  request.startTime = kTimeBase;
  request.endTime = kTimeBase + 20 * kInterval;
  request.serverId = kRecorder1;
  request.deviceId = kEntranceCamera;
  request.fileTitle = "entrance";
  request.filePath = folder.path() + "/entrance";
  request.format = 4;
  ASSERT_TRUE(Export(controller, {request}));

  const QList<SExportCtx> items = controller->Items();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].result, 0);
  EXPECT_TRUE(messages.empty());
  const auto asked = recordings.requests("export");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].startTime, kTimeBase);
  EXPECT_EQ(asked[0].endTime, kTimeBase + 20 * kInterval);
  EXPECT_NE(asked[0].body.find("<cameraId><server>" + std::to_string(kRecorder1) + "</server><device>" +
                               std::to_string(kEntranceCamera) + "</device>"),
            std::string::npos)
      << asked[0].body;
  EXPECT_EQ(ExportTest::probe((folder.path() + "/entrance.MOV").toStdString()).frames, 20);
}

}  // namespace DispatcherExportTest
