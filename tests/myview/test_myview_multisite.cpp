// The editors against the fronted second-generation site on a loopback
// port, stored as a Borea server: the editor's server screen tries the
// multi-site login first and lists the recording servers, whose sensors the
// camera list offers one row each; the live view's selection never tries
// the multi-site login for that type and opens the camera list at once.
#include <gtest/gtest.h>

#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Classes/Screens/MyView/MyViewInfoController.h"
#include "Classes/Screens/MyView/MyViewModifyController.h"
#include "Classes/Screens/MyView/MyViewServerController.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "peers/management/FakeSiteGenerator.h"
#include "sdk/SiteSession.h"
#include "tests/app/e2e/StalledRecorderRig.h"
#include "tests/myview/MyViewRig.h"

namespace {

using myviewtest::MyViewRig;
using sb::MyViewCameraController;
using sb::MyViewServerController;

struct FrontedRig {
  QTemporaryDir folder;
  SiteTest::BridgeSettingsScope settings{folder};
  SiteRig::FrontedSite site{SiteRig::ReachableBothSite()};
  MyViewRig rig;

  void start() {
    auto record = sb::test::frontedSiteOf(site.port(), sb::ControlHelper::kServerBorea);
    record->serverName = QStringLiteral("Campus");
    rig.start({record});
  }

  // The editor's server screen with the site logged in, its recording
  // servers listed and its devices in; `row` is kRecorder1's row.
  MyViewServerController *openRecordingServers(sb::NavigationController *layer, int *row) {
    auto *names = sb::MyViewInfoController::pushForAdding(layer, rig.list);
    QTest::keyClicks(names->nameField(), "Campus view");
    names->tableView()->selectRow({1, 0});
    auto *servers = rig.top<MyViewServerController>();
    if (!servers) return nullptr;
    clickHeader(servers, 2);
    if (!sb::test::pumpUntil([&] { return !servers->isConnecting() && !servers->overlay()->isHolding(); }, 60000))
      return nullptr;
    const auto login = servers->ctrlHlprArray()[2];
    if (!login || !waitForDevices(*login)) return nullptr;
    const std::shared_ptr<const sb::DeviceLists> lists = login->lists();
    for (*row = 0; *row < static_cast<int>(lists->m_vecServerList.size()); ++*row)
      if (lists->m_vecServerList[static_cast<size_t>(*row)].ID.centralID == FakeSite::Both::kRecorder1) return servers;
    return nullptr;
  }

  size_t deviceListsAsked() const {
    const auto operations = site.management.operations();
    return static_cast<size_t>(std::count(operations.begin(), operations.end(), std::string("getDeviceList")));
  }

  static void clickHeader(MyViewServerController *screen, int index) {
    auto *header = screen->tableView()->findChild<QPushButton *>(QStringLiteral("header%1").arg(index));
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header, Qt::LeftButton);
  }

  // The site's devices arrive with its background login, after the login
  // has returned: waits until the login's handle lists the whole tree (its
  // units and their sub-devices), as the bridge's own site tests do.
  static bool waitForDevices(const sb::ControlHelper &login) {
    constexpr uint64_t kWholeTree = 11;
    return sb::test::pumpUntil(
        [&] {
          rosdk::ST_Rp_DeviceList_Ext list{};
          if (rosdk::RoSDK_GetDeviceList(login.m_hRoSDK, &list) != rosdk::RoSDK_OK) return false;
          uint64_t listed = 0;
          for (uint64_t g = 0; g < list.PhysicalGroup.size; ++g)
            for (const auto *units : {&list.PhysicalGroup.items[g].Devices, &list.PhysicalGroup.items[g].IODevices})
              for (uint64_t u = 0; u < units->size; ++u) {
                const rosdk::ST_Rp_Device_Ext &unit = units->items[u];
                listed += 1 + unit.SensorDevices.size + unit.PTZDevices.size + unit.AudioDevices.size +
                          unit.DIDevices.size + unit.DODevices.size;
              }
          rosdk::RoSDK_FreeCameraList(login.m_hRoSDK, &list);
          return listed >= kWholeTree;
        },
        60000);
  }
};

TEST(MyViewMultiSite, EditorListsRecordingServersAndTheirSensors) {
  FrontedRig fronted;
  fronted.start();
  sb::NavigationController *layer = fronted.rig.nav->presentModal(new sb::Screen);
  auto *names = sb::MyViewInfoController::pushForAdding(layer, fronted.rig.list);
  QTest::keyClicks(names->nameField(), "Campus view");
  names->tableView()->selectRow({1, 0});
  auto *servers = fronted.rig.top<MyViewServerController>();
  ASSERT_NE(servers, nullptr);
  FrontedRig::clickHeader(servers, 2);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !servers->isConnecting() && !servers->overlay()->isHolding(); }, 60000));
  const auto login = servers->ctrlHlprArray()[2];
  ASSERT_NE(login, nullptr) << MyViewRig::alertMessage().toStdString();
  EXPECT_EQ(fronted.rig.site(2)->serverType, sb::ControlHelper::kServerAurelin);
  EXPECT_TRUE(servers->isShowRecordingServerArray()[2]);
  const std::shared_ptr<const sb::DeviceLists> lists = login->lists();
  ASSERT_EQ(servers->tableView()->numberOfRows(3), static_cast<int>(lists->m_vecServerList.size()));
  ASSERT_GT(servers->tableView()->numberOfRows(3), 0);
  // A second tap only closes the rows.
  FrontedRig::clickHeader(servers, 2);
  EXPECT_EQ(servers->tableView()->numberOfRows(3), 0);
  EXPECT_FALSE(servers->isConnecting());
  FrontedRig::clickHeader(servers, 2);
  ASSERT_TRUE(FrontedRig::waitForDevices(*login));

  int row = 0;
  for (; row < static_cast<int>(lists->m_vecServerList.size()); ++row)
    if (lists->m_vecServerList[static_cast<size_t>(row)].ID.centralID == FakeSite::Both::kRecorder1) break;
  ASSERT_LT(row, static_cast<int>(lists->m_vecServerList.size()));
  servers->tableView()->selectRow({3, row});
  auto *cameras = fronted.rig.waitFor<MyViewCameraController>();
  ASSERT_NE(cameras, nullptr);
  EXPECT_EQ(cameras->recordingServerCID(), FakeSite::Both::kRecorder1);
  EXPECT_FALSE(cameras->isLoading());
  EXPECT_FALSE(cameras->holdOverlay()->isHolding());
  EXPECT_TRUE(cameras->okItem()->isEnabled());
  ASSERT_GT(cameras->choice()->rowCount(), 0);
  const auto first = cameras->choice()->rows()[0];
  EXPECT_TRUE(first.cameraName.contains('-')) << first.cameraName.toStdString();
  MyViewRig::clickSwitch(cameras, 0);
  ASSERT_TRUE(MyViewRig::press(cameras->navigationController(), cameras->okItem()));
  ASSERT_TRUE(MyViewRig::answerAlert("OK"));
  const auto view = servers->myviewInfo();
  ASSERT_EQ(view->serverList.size(), 1u);
  ASSERT_EQ(view->serverList[0]->cameraList.size(), 1u);
  const auto &camera = *view->serverList[0]->cameraList[0];
  EXPECT_EQ(camera.rsCentralID, QString::number(FakeSite::Both::kRecorder1));
  EXPECT_EQ(camera.camCentralID, first.camCentralID);
  EXPECT_EQ(camera.cameraName, first.cameraName);
  ASSERT_TRUE(MyViewRig::press(layer, servers->cancelItem()));
  EXPECT_TRUE(login->isLogouting);
}

// The management server holds its answer to the camera list's question:
// the list shows at once under its overlay with OK off, the window keeps
// its pace, and Cancel leaves while the question still waits.
TEST(MyViewMultiSite, CameraListWaitsForTheManagementServerOffTheWindowsThread) {
  FrontedRig fronted;
  fronted.start();
  sb::NavigationController *layer = fronted.rig.nav->presentModal(new sb::Screen);
  int row = 0;
  auto *servers = fronted.openRecordingServers(layer, &row);
  ASSERT_NE(servers, nullptr) << MyViewRig::alertMessage().toStdString();

  // A thread of the test's own ends the silence: a window that waited for
  // the answer would see no timer of its own fire meanwhile.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread releaser([&] {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait_for(lock, std::chrono::milliseconds(sb::test::RequestStall::kGiveUpMs), [&] { return finished; });
    fronted.site.management.releaseSilence();
  });
  const auto endSilence = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      finished = true;
    }
    done.notify_all();
  };
  const size_t asked = fronted.deviceListsAsked();
  FakeManagementServer::Failure silence;
  silence.kind = FakeManagementServer::Failure::Kind::kSilence;
  fronted.site.management.failNext("getDeviceList", silence);
  sb::test::MainThreadPace pace;
  const qint64 since = sb::test::steadyMs();
  servers->tableView()->selectRow({3, row});
  sb::test::pumpUntil([&] { return fronted.rig.top<MyViewCameraController>() != nullptr; }, 20000);
  auto *cameras = fronted.rig.top<MyViewCameraController>();
  EXPECT_TRUE(sb::test::pumpUntil([&] { return fronted.deviceListsAsked() > asked; }, 20000));
  sb::test::pumpEvents(300);
  ASSERT_NE(cameras, nullptr);
  EXPECT_TRUE(cameras->isLoading());
  EXPECT_TRUE(cameras->holdOverlay()->isHolding());
  EXPECT_FALSE(cameras->okItem()->isEnabled());
  EXPECT_EQ(cameras->choice()->rowCount(), 0);
  EXPECT_LT(pace.worstLateMsSince(since), 250);

  ASSERT_TRUE(MyViewRig::press(cameras->navigationController(), cameras->cancelItem()));
  EXPECT_TRUE(sb::test::pumpUntil([&] { return fronted.rig.top<MyViewServerController>() == servers; }, 2000));
  EXPECT_LT(pace.worstLateMsSince(since), 250);

  endSilence();
  releaser.join();
  // The question ends with nobody to tell; the session it held goes back.
  EXPECT_TRUE(sb::test::pumpUntil([] { return sb::ThreadReaper::pending() == 0; }, 20000));
  sb::test::pumpEvents(100);
  ASSERT_TRUE(MyViewRig::press(layer, servers->cancelItem()));
}

TEST(MyViewMultiSite, LiveSelectionSkipsTheMultiSiteLoginForBorea) {
  FrontedRig fronted;
  fronted.start();
  sbtest::FakeServerManager manager({1});
  manager.myViewBackupInfo = std::make_shared<sb::MyViewInfo>();
  auto *screen = sb::MyViewModifyController::present(fronted.rig.nav.get(), &manager, fronted.rig.list, "View");
  FrontedRig::clickHeader(screen, 2);
  // The ordinary login opens the camera list at once: no recording servers
  // under the header.
  auto *cameras = fronted.rig.waitFor<MyViewCameraController>(60000);
  ASSERT_NE(cameras, nullptr) << MyViewRig::alertMessage().toStdString();
  EXPECT_FALSE(screen->isShowRecordingServerArray()[2]);
  EXPECT_EQ(cameras->recordingServerCID(), 0u);
  const auto login = screen->ctrlHlprArray()[2];
  ASSERT_NE(login, nullptr);
  ASSERT_TRUE(MyViewRig::press(cameras->navigationController(), cameras->cancelItem()));
  ASSERT_TRUE(MyViewRig::press(screen->navigationController(), screen->cancelItem()));
  EXPECT_TRUE(login->isLogouting);
}

}  // namespace
