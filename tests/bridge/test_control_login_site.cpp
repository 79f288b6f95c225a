// A session's login to a second-generation site (the fronted management
// server on a loopback port): the multi-site routine opens it, whatever
// site type was stored, and the session reports no camera until a
// recording server is chosen.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Platform/MainThread.h"
#include "sdk/SiteSession.h"
#include "support/ThreadCount.h"
#include "tests/bridge/ControlHelperOwner.h"

namespace {

using namespace FakeSite::Both;

class ControlLoginSite : public SiteTest::SiteSession {
 protected:
  std::shared_ptr<sb::ServerInfo> siteRecord(int32_t storedType) {
    return sb::test::frontedSiteOf(site.port(), storedType);
  }
};

// A site stored as a Borea or multi-site server is opened by the multi-site
// routine and stored as a multi-site server with an id of its own. (The
// login runs on the test's thread: a login thread would report through the
// application's event loop, which this test would have to run meanwhile.)
TEST_F(ControlLoginSite, StoredSiteTypesOpenAsMultiSiteServers) {
  for (int32_t storedType : {sb::ControlHelper::kServerBorea, sb::ControlHelper::kServerAurelin}) {
    SCOPED_TRACE(storedType);
    auto session = std::make_shared<sb::ControlHelper>();
    auto record = siteRecord(storedType);
    session->serverInfo = record;
    ASSERT_TRUE(session->loginByAllKindOfServer());
    EXPECT_EQ(record->serverType, sb::ControlHelper::kServerAurelin);
    EXPECT_EQ(record->serverID, QString("Aurelin_127.0.0.1_%1_admin").arg(site.port()));
    EXPECT_TRUE(session->playbackEnable);
    EXPECT_EQ(session->m_hRoSDKPlayback, session->m_hRoSDK);
    EXPECT_EQ(session->lists()->m_vecServerList.size(), 2u);
    EXPECT_NE(session->m_hEventSession, nullptr);
    // Its cameras are listed per recording server later.
    EXPECT_EQ(session->cameraCount, 0);
  }
}

// The editors' multi-site login, then one recording server's cameras as the
// session's camera list.
TEST_F(ControlLoginSite, RecordingServerCamerasBecomeTheCameraList) {
  auto session = std::make_shared<sb::ControlHelper>();
  session->serverInfo = siteRecord(0);
  ASSERT_TRUE(session->loginAndGetRecordingServerList());
  EXPECT_TRUE(session->isRunning);
  handle = session->m_hRoSDK;
  ASSERT_TRUE(WaitForAllDevices());
  handle = nullptr;  // the session's own
  ASSERT_TRUE(session->updateCameraListFromRecordingServer(rosdk::ST_Rp_ID_Ext{kRecorder1, 0}));
  EXPECT_GT(session->cameraCount, 0);
  EXPECT_EQ(session->lists()->m_vecExtCheckedDevice.size(), static_cast<size_t>(session->cameraCount.load()));
  EXPECT_EQ(session->lists()->m_vecCamSupportSecondProfile.size(), session->lists()->m_vecExtCheckedDevice.size());
  for (size_t i = 0; i < session->lists()->m_vecExtCheckedDevice.size(); ++i) {
    const rosdk::ST_Rp_Device_Ext *owner =
        sb::ControlHelper::searchExtDeviceBySensorDeviceIndex(*session->lists(), static_cast<int32_t>(i));
    ASSERT_NE(owner, nullptr);
    EXPECT_FALSE(session->getCameraNameFromIDExt(session->lists()->m_vecExtCheckedDevice[i].ID).isEmpty());
  }
  // The device found in a held value of the lists stays readable through
  // two rebuilds, each of which lets the device list before it go.
  const std::shared_ptr<const sb::DeviceLists> held = session->lists();
  const rosdk::ST_Rp_Device_Ext *owner = sb::ControlHelper::searchExtDeviceBySensorDeviceIndex(*held, 0);
  ASSERT_NE(owner, nullptr);
  const rosdk::ST_Rp_ID_Ext sensor = held->m_vecExtCheckedDevice[0].ID;
  for (int rebuild = 0; rebuild < 2; ++rebuild)
    ASSERT_TRUE(session->updateCameraListFromRecordingServer(rosdk::ST_Rp_ID_Ext{kRecorder1, 0}));
  EXPECT_NE(session->lists()->extDeviceList, held->extDeviceList);
  bool owns = false;
  for (uint64_t i = 0; owner->SensorDevices.items && i < owner->SensorDevices.size; ++i)
    owns = owns || (owner->SensorDevices.items[i].ID.centralID == sensor.centralID &&
                    owner->SensorDevices.items[i].ID.localID == sensor.localID);
  EXPECT_TRUE(owns);
  EXPECT_EQ(session->getCameraNameFromIDExt(rosdk::ST_Rp_ID_Ext{12345, 6789}), "");
}

// A reader that holds the published lists (a screen's row, an I/O poll)
// reads whole texts after the lists were rebuilt and after the session
// logged out: the interface lists they point into go with the last value
// that holds them.
TEST_F(ControlLoginSite, HeldListsOutliveARebuildAndTheLogout) {
  auto session = std::make_shared<sb::ControlHelper>();
  session->serverInfo = siteRecord(0);
  ASSERT_TRUE(session->loginAndGetRecordingServerList());
  handle = session->m_hRoSDK;
  ASSERT_TRUE(WaitForAllDevices());
  handle = nullptr;  // the session's own
  ASSERT_TRUE(session->updateCameraListFromRecordingServer(rosdk::ST_Rp_ID_Ext{kRecorder1, 0}));
  const std::shared_ptr<const sb::DeviceLists> first = session->lists();
  ASSERT_FALSE(first->m_vecExtCheckedDevice.empty());
  ASSERT_FALSE(first->m_vecServerList.empty());
  const std::wstring camera = first->m_vecExtCheckedDevice[0].name;
  const std::wstring server = first->m_vecServerList[0].name;
  EXPECT_FALSE(camera.empty());
  ASSERT_TRUE(session->updateCameraListFromRecordingServer(rosdk::ST_Rp_ID_Ext{kRecorder1, 0}));
  session->stop();
  EXPECT_EQ(session->m_hRoSDK, nullptr);
  EXPECT_TRUE(session->lists()->m_vecExtCheckedDevice.empty());
  // Read through the value held since before the rebuild and the logout.
  EXPECT_EQ(std::wstring(first->m_vecExtCheckedDevice[0].name), camera);
  EXPECT_EQ(std::wstring(first->m_vecServerList[0].name), server);
}

// The owner lets go of a session whose logout has just begun, as a screen
// does when it goes: the logout goes on on its own thread, and the client's
// wait for the session threads at its end returns only once the session is
// gone and no thread of the site is left. Both while the site's background
// login still runs and once it has listed every device.
TEST_F(ControlLoginSite, TheWaitForSessionThreadsOutlastsALogoutItsOwnerLetGoOf) {
  // Whatever the engine makes once per process is made by a first login.
  ASSERT_EQ(LogIn(rosdk::RoSDK_TYPE_SITE_EXT), rosdk::RoSDK_OK);
  ASSERT_EQ(LogOut(), rosdk::RoSDK_OK);
  sb::MainThread::attach();
  const int threads = TestSupport::processThreadCount();
  for (const bool devicesListed : {false, true}) {
    SCOPED_TRACE(devicesListed);
    std::weak_ptr<sb::ControlHelper> watched;
    {
      // The peers' own connection threads end with the peers.
      SiteRig::FrontedSite another(SiteRig::ReachableBothSite());
      auto session = std::make_shared<sb::ControlHelper>();
      session->serverInfo = siteRecord(0);
      session->serverInfo->serverPort = QString::number(another.port());
      ASSERT_TRUE(session->loginAndGetRecordingServerList());
      if (devicesListed) {
        handle = session->m_hRoSDK;
        ASSERT_TRUE(WaitForAllDevices());
        handle = nullptr;  // the session's own
      }
      EXPECT_GT(TestSupport::processThreadCount(), threads);
      watched = session;
      session->logout();
      session.reset();
      sb::ControlHelper::finishSessionThreads();
      EXPECT_TRUE(watched.expired());
    }
    EXPECT_LE(TestSupport::threadCountDownTo(threads), threads);
  }
}

}  // namespace
