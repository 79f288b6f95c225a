// A session's device lists against the loopback fake recorder: the editors'
// synchronous login, the My View login and its camera matching, the
// placeholder list of a server that is not running, and the event login
// over several candidate sites.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/Bridge/ControlHelper.h"
#include "peers/FakeRecorder.h"
#include "tests/bridge/ControlHelperOwner.h"

namespace {

using sb::test::LoginRun;
using sb::test::Owner;
using sb::test::siteOf;

std::shared_ptr<sb::MyViewCameraInfo> viewCamera(const rosdk::ST_Rp_ID &sensor, int32_t order, const char *name) {
  auto camera = std::make_shared<sb::MyViewCameraInfo>();
  camera->camCentralID = QString::number(sensor.centralID);
  camera->camLocalID = QString::number(sensor.localID);
  camera->cameraOrder = order;
  camera->cameraName = name;
  return camera;
}

// The editors' login lists every camera with a streamable profile and
// leaves the session running without a report.
TEST(ControlLists, SynchronousLoginListsCamerasWithoutAReport) {
  Peers::FakeRecorder::Config config;
  config.profilesText = sb::test::kTwoCameraProfiles;
  Peers::FakeRecorder fake(config);
  ASSERT_TRUE(fake.start());
  Owner owner;
  auto session = std::make_shared<sb::ControlHelper>();
  session->serverInfo = siteOf(fake, 0);
  session->serverManagerDelegate.set(&owner);
  ASSERT_TRUE(session->loginAndGetCameraList());
  EXPECT_TRUE(session->isRunning);
  EXPECT_EQ(owner.connected + owner.failed, 0);
  ASSERT_EQ(session->cameraCount, 2);
  ASSERT_EQ(session->lists()->m_vecCheckedDevice.size(), 2u);
  EXPECT_EQ(session->lists()->m_vecCheckedDevice[1].name, L"Yard");
  EXPECT_EQ(session->m_hLVPlayer, nullptr);
  // Neither touches the bits of the login's camera list.
  EXPECT_TRUE(session->lists()->m_vecCamSupportSecondProfile.empty());
  const auto all = session->getAllCameraList();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, L"Front door");
  session->serverManagerDelegate.clear();

  auto refused = std::make_shared<sb::ControlHelper>();
  refused->serverInfo = siteOf(fake, 0, "wrong");
  EXPECT_FALSE(refused->loginAndGetCameraList());
  EXPECT_FALSE(refused->isRunning);
  EXPECT_EQ(refused->m_hRoSDK, nullptr);
}

// The My View login lists the view's cameras in view order of the server's
// list, a camera named twice twice, and renames the view's entries after
// the server's cameras. The placeholder list stands in before the login.
TEST(ControlLists, MyViewLoginMatchesTheViewsCameras) {
  Peers::FakeRecorder::Config config;
  config.profilesText = sb::test::kTwoCameraProfiles;
  Peers::FakeRecorder fake(config);
  ASSERT_TRUE(fake.start());
  // The sensor ids of the recorder's cameras, as any login sees them.
  auto probe = std::make_shared<sb::ControlHelper>();
  probe->serverInfo = siteOf(fake, 0);
  ASSERT_TRUE(probe->loginKelvandor());
  const std::shared_ptr<const sb::DeviceLists> probed = probe->lists();
  ASSERT_EQ(probed->m_stDeviceList.PhysicalGroup.size(), 1u);
  const auto &cameras = probed->m_stDeviceList.PhysicalGroup[0].Devices;
  ASSERT_EQ(cameras.size(), 2u);
  ASSERT_FALSE(cameras[0].SensorDevices.empty());
  const rosdk::ST_Rp_ID front = cameras[0].SensorDevices.front().ID;

  auto view = std::make_shared<sb::MyViewServerInfo>();
  view->cameraList = {viewCamera(front, 0, "old name"), viewCamera(front, 1, "Front door"),
                      viewCamera(rosdk::ST_Rp_ID{77, 77}, 2, "gone")};

  LoginRun login;
  login.session->myViewServerInfo = view;
  login.session->serverInfo = siteOf(fake, 0);
  login.session->create_FakeCameraList();
  EXPECT_EQ(login.session->cameraCount, 3);
  ASSERT_EQ(login.session->lists()->m_vecCheckedDevice.size(), 3u);
  EXPECT_EQ(login.session->lists()->m_vecCheckedDevice[2].ID.centralID, 77);
  EXPECT_EQ(login.session->lists()->m_vecCheckedDevice[0].name, L"old name");
  EXPECT_EQ(login.session->lists()->m_vecCamSupportSecondProfile, (std::vector<bool>(3, true)));

  login.session->serverManagerDelegate.set(&login.owner);
  // A candidate of an unknown kind is passed over, a refused one tried.
  auto unknownKind = siteOf(fake, 6);
  login.session->loginMyView({unknownKind, siteOf(fake, 0, "wrong"), siteOf(fake, 0)});
  ASSERT_TRUE(login.owner.waitForReport());
  EXPECT_EQ(login.owner.connected, 1);
  EXPECT_EQ(login.owner.cameraCount, 2);
  ASSERT_EQ(login.session->lists()->m_vecCheckedDevice.size(), 2u);
  EXPECT_EQ(login.session->lists()->m_vecCheckedDevice[0].name, L"Front door");
  EXPECT_EQ(login.session->lists()->m_vecCheckedDevice[1].name, L"Front door");
  EXPECT_EQ(view->cameraList[0]->cameraName, "Front door");
  EXPECT_EQ(view->cameraList[2]->cameraName, "gone");
  EXPECT_EQ(login.session->lists()->m_vecCamSupportSecondProfile, (std::vector<bool>{false, false}));
  EXPECT_FALSE(login.session->bAllCamSupportSecondProfile);
  // The camera's input comes with each of its listings.
  ASSERT_EQ(login.session->lists()->m_vecDIDevice.size(), 2u);
  EXPECT_EQ(login.session->lists()->m_vecDIDevice[1].name, L"Door");
  EXPECT_NE(login.session->m_hLVPlayer, nullptr);
  EXPECT_EQ(unknownKind->serverType, 6);
}

TEST(ControlLists, MultiSitePlaceholdersKeepTheViewsIdsAndNames) {
  auto view = std::make_shared<sb::MyViewServerInfo>();
  auto camera = std::make_shared<sb::MyViewCameraInfo>();
  camera->camCentralID = "18446744073709551615";
  camera->camLocalID = "12";
  camera->cameraName = "Lobby-1";
  view->cameraList = {camera, nullptr};
  auto session = std::make_shared<sb::ControlHelper>();
  session->serverInfo = std::make_shared<sb::ServerInfo>();
  session->serverInfo->serverType = sb::ControlHelper::kServerAurelin;
  session->myViewServerInfo = view;
  session->create_FakeCameraList();
  ASSERT_EQ(session->cameraCount, 1);
  ASSERT_EQ(session->lists()->m_vecExtCheckedDevice.size(), 1u);
  EXPECT_EQ(session->lists()->m_vecExtCheckedDevice[0].ID.centralID, UINT64_MAX);
  EXPECT_EQ(session->lists()->m_vecExtCheckedDevice[0].ID.localID, 12u);
  EXPECT_EQ(session->getCameraNameFromIDExt(session->lists()->m_vecExtCheckedDevice[0].ID), "Lobby-1");
  EXPECT_EQ(session->getCameraNameFromIDExt(rosdk::ST_Rp_ID_Ext{1, 2}), "");
  EXPECT_EQ(sb::ControlHelper::searchExtDeviceBySensorDeviceIndex(*session->lists(), 0), nullptr);
  EXPECT_EQ(sb::ControlHelper::searchExtDeviceBySensorDeviceIndex(*session->lists(), -1), nullptr);
  EXPECT_EQ(sb::ControlHelper::searchExtDeviceBySensorDeviceIndex(*session->lists(), 1), nullptr);
}

// The event login tries the candidates in order until one of them has the
// event's camera; the camera's index goes to the owner.
TEST(ControlLists, EventLoginFindsTheEventsCameraOnALaterCandidate) {
  const struct {
    const char *name;
    const char *cameraID;
    int expectedIndex;  // -1: the login fails
  } rows[] = {
      {"second camera", "2", 1},
      {"first camera", "1", 0},
      {"no such camera", "9", -1},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Peers::FakeRecorder refusing;
    Peers::FakeRecorder::Config config;
    config.profilesText = sb::test::kTwoCameraProfiles;
    Peers::FakeRecorder fake(config);
    ASSERT_TRUE(refusing.start());
    ASSERT_TRUE(fake.start());
    auto candidate = [](Peers::FakeRecorder &recorder, const QString &password) {
      auto site = siteOf(recorder, 1, password);
      site->serverPlaybackPort = QString::number(recorder.port());
      return site;
    };
    LoginRun login;
    login.session->eventInfo = std::make_shared<sb::Eventinfo>();
    login.session->eventInfo->cameraID = row.cameraID;
    login.session->serverManagerDelegate.set(&login.owner);
    login.session->loginByEvent({candidate(refusing, "wrong"), candidate(fake, "secret")});
    ASSERT_TRUE(login.owner.waitForReport());
    if (row.expectedIndex < 0) {
      EXPECT_EQ(login.owner.failed, 1);
      EXPECT_EQ(login.owner.connected, 0);
      EXPECT_FALSE(login.session->isRunning);
    } else {
      EXPECT_EQ(login.owner.failed, 0);
      EXPECT_EQ(login.owner.eventIndex, row.expectedIndex);
      EXPECT_TRUE(login.session->isRunning);
      EXPECT_NE(login.session->m_hRoSDKPlayback, nullptr);
      EXPECT_EQ(login.session->serverInfo->serverPort, QString::number(fake.port()));
    }
  }
}

}  // namespace
