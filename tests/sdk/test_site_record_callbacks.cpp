// The record-log and record-date callback managers on the device manager of
// a site logged in through the dispatcher center, as the site bridge makes
// them: what the recording servers answer, and what they cannot, reaches the
// registered callbacks. Recording server 1 is connected and answers its
// video log from a playback peer; recording server 2 is never reached.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/AgentTestApp.h"
#include "engine/core/CEventDispatcherCenter.h"
#include "engine/devices/manager/IDeviceManager.h"
#include "engine/devices/servers/IServerAgent.h"
#include "engine/devices/support/Time64.h"
#include "engine/sdk/BridgeRecords.h"
#include "engine/sdk/RecordDateCallbackManager.h"
#include "engine/sdk/RecordLogCallbackManager.h"
#include "peers/EventPeer.h"
#include "peers/PlaybackPeer.h"
#include "peers/SiteFrontPeer.h"
#include "peers/management/FakeManagementServer.h"
#include "peers/management/FakeSiteGenerator.h"
#include "peers/management/FrontedSite.h"
#include "streaming/event/EventRecorder.h"

namespace rosdk {
namespace site_record_callbacks {

using namespace FakeSite::Both;
using namespace std::chrono_literals;

const QDate kDay(2021, 3, 4);
const int64_t kDayStart = QDateTimeToTime64(QDateTime(kDay, QTime(0, 0), Qt::UTC));
constexpr int64_t kHour = 36000000000LL;

// What the callbacks were told, in order, as text; they run on the engine's
// threads.
class Reports {
 public:
  static void Log(int32_t kind, int32_t count, const ST_Rp_RecordLogExt *records, void *self) {
    std::string line = "log " + std::to_string(kind);
    if (count < 0) line += " " + std::to_string(count);
    for (int32_t i = 0; i < count; ++i)
      line += " " + std::to_string(records[i].ID.centralID) + "/" + std::to_string(records[i].ID.localID);
    static_cast<Reports *>(self)->Add(line);
  }
  static void Dates(int32_t count, const ST_Rp_DataTime *, void *self) {
    static_cast<Reports *>(self)->Add("dates " + std::to_string(count));
  }
  bool WaitFor(const std::string &line) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  void Add(const std::string &line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// The recording servers' address: their recording service (which confirms
// the address), their event sessions and the video log of a playback peer
// behind one port. Made before the site that points at it.
struct RecorderFirst {
  RecorderFirst() : service(ServiceSite()), front(service.port()) {
    events.setLoginAnswer("<result>true</result><sessionId>1</sessionId>");
    front.route("/api/event", events.port());
    front.route("/api/keepAlive", events.port());
    front.route("/api/playback", recordings.port());
    recordings.setVideoLogAnswer("<log><cameraId><server>" + std::to_string(kRecorder1) + "</server><device>" +
                                 std::to_string(kEntranceCamera) + "</device></cameraId><data><item><startTime>" +
                                 std::to_string(kDayStart + kHour) +
                                 "</startTime><duration>600000000</duration><fileSeqNo>1</fileSeqNo></item></data>"
                                 "</log><errorCode>1000</errorCode>");
  }
  static FakeManagementServer::Site ServiceSite() {
    FakeManagementServer::Site site;
    site.users.push_back({"admin", "admin", 1});
    return site;
  }
  // Recording server 1 is listed as running, so its address is confirmed
  // and its event session opened; recording server 2 is left unreached.
  FakeManagementServer::Site PointedSite() const {
    FakeManagementServer::Site site = SiteRig::ReachableBothSite();
    for (FakeManagementServer::Server &server : site.servers)
      if (server.id == kRecorder1) {
        server.interfaces.front().ipLan = "127.0.0.1";
        server.interfaces.front().portLan = front.port();
      }
    site.connectionStatus.push_back({kRecorder1, 1, 0, 0, 0});
    return site;
  }
  FakeManagementServer service;
  Peers::EventPeer events;
  Peers::PlaybackPeer recordings;
  Peers::SiteFrontPeer front;
};

template <typename Holds>
bool Eventually(Holds holds) {
  for (const auto deadline = std::chrono::steady_clock::now() + 60s; !holds(); std::this_thread::sleep_for(2ms))
    if (std::chrono::steady_clock::now() > deadline) return false;
  return true;
}

class SiteRecordCallbacks : private ApplicationFirst, private RecorderFirst, public ::testing::Test {
 protected:
  SiteRecordCallbacks() : site(PointedSite()) {
    center.SetNameTexts(0, folder.path(), QStringLiteral("EMap"));
    center.SetNameTexts(1, folder.path(), QStringLiteral("Setting"));
  }
  ~SiteRecordCallbacks() override { center.LogoutAll(); }

  void SetUp() override {
    LoginRoleParam role;
    role.appRoleType = 7;
    center.Login("127.0.0.1", site.port(), "admin", "admin", role, kSiteTypeSecondGeneration);
    ASSERT_TRUE(Eventually([&] {
      model = center.GetDeviceManager();
      return center.GetLoginState() == 2 && model && model->FindDeviceAgent(kRecorder1, kEntranceCamera) &&
             model->FindDeviceAgent(kRecorder2, kYardCamera);
    }));
  }

  ShortClocks clocks;
  SiteRig::FrontedSite site;
  QTemporaryDir folder;
  CEventDispatcherCenter center;
  IDeviceManager *model = nullptr;
  Reports reports;
};

// A fetch a caller asked for reports its logs, then its success.
TEST_F(SiteRecordCallbacks, AFetchReportsItsLogsAndItsSuccess) {
  ASSERT_TRUE(Eventually([&] {
    IServerAgent *server = model->FindRecordingServerAgentById(kRecorder1);
    return server && server->GetConnectStatus() == IServerAgent::ConnectStatus_Connected;
  }));
  RecordLogCallbackManager logs(model);
  ASSERT_TRUE(logs.AddCallback(RoSDKCallbackEntry::Make(&Reports::Log, &reports)));
  const QDateTime start = QDateTime(kDay, QTime(0, 0), Qt::UTC);
  model->GetLogs({{kRecorder1, kEntranceCamera}}, start, start.addDays(1));
  const std::string logged = "log 0 " + std::to_string(kRecorder1) + "/" + std::to_string(kEntranceCamera);
  ASSERT_TRUE(reports.WaitFor("log 1")) << ::testing::PrintToString(reports.Lines());
  EXPECT_TRUE(logs.GetLogFinishedCountIs(1));
  const std::vector<std::string> lines = reports.Lines();
  const auto first = std::find(lines.begin(), lines.end(), logged);
  EXPECT_NE(first, lines.end()) << ::testing::PrintToString(lines);
  EXPECT_LT(first - lines.begin(), std::find(lines.begin(), lines.end(), "log 1") - lines.begin());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "log 2"), 0);
}

// Recording server 2 is not connected: its month of dates is never asked,
// and the date callbacks hear that none will come rather than waiting.
TEST_F(SiteRecordCallbacks, DatesOfAnUnreachedServerFailTheirCaller) {
  RecordDateCallbackManager dates(model);
  ASSERT_TRUE(dates.AddCallback(RoSDKCallbackEntry::Make(&Reports::Dates, &reports)));
  model->GetRecordingDates({{kRecorder2, kYardCamera}}, kDay, 0);
  EXPECT_TRUE(reports.WaitFor("dates -1")) << ::testing::PrintToString(reports.Lines());
}

// The same for recording logs: the server's agent drops the fetch unasked,
// and the log callbacks hear it failed before it is counted finished.
TEST_F(SiteRecordCallbacks, LogsOfAnUnreachedServerFailTheirCaller) {
  RecordLogCallbackManager logs(model);
  ASSERT_TRUE(logs.AddCallback(RoSDKCallbackEntry::Make(&Reports::Log, &reports)));
  const QDateTime start = QDateTime(kDay, QTime(0, 0), Qt::UTC);
  model->GetLogs({{kRecorder2, kYardCamera}}, start, start.addDays(1));
  EXPECT_TRUE(reports.WaitFor("log 2 -1")) << ::testing::PrintToString(reports.Lines());
  EXPECT_TRUE(Eventually([&] { return logs.GetLogFinishedCountIs(1); }));
}

}  // namespace site_record_callbacks
}  // namespace rosdk
