// A ControlHelper whose handle and device lists come straight from a fake
// recorder through the flat interface, the way a recorder login leaves
// them: the control and push requests are tested without going through the
// session's own login thread.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Platform/MainThread.h"
#include "support/AgentTestApp.h"
#include "engine/sdk/rosdk.hpp"
#include "peers/FakeRecorder.h"

namespace bridge_tests {

// Runs the main thread's loop until done() holds or ten seconds passed.
template <class Pred>
bool pumpMainUntil(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class RecorderControlSession : public ::testing::Test {
 protected:
  explicit RecorderControlSession(const Peers::FakeRecorder::Config &config = Peers::FakeRecorder::Config())
      : fake(config) {}

  void SetUp() override {
    AgentTestApp();
    sb::MainThread::attach();
    ASSERT_TRUE(fake.start());
    helper = std::make_shared<sb::ControlHelper>(services);
    helper->serverInfo = std::make_shared<sb::ServerInfo>();
    helper->serverInfo->serverType = 1;
    helper->serverInfo->serverName = QStringLiteral("Depot");
    helper->serverInfo->serverIP = QStringLiteral("127.0.0.1");
    helper->serverInfo->serverPort = QString::number(fake.port());
    helper->serverInfo->userName = QStringLiteral("admin");
    helper->serverInfo->userPassword = QStringLiteral("secret");
    ASSERT_EQ(
        rosdk::RoSDK_Login(&helper->m_hRoSDK, rosdk::RoSDK_TYPE_ROSP, L"admin", L"secret", L"127.0.0.1", fake.port()),
        rosdk::RoSDK_OK);
    rosdk::ST_Rp_DeviceList list;
    ASSERT_EQ(rosdk::RoSDK_GetCameraList(helper->m_hRoSDK, &list), rosdk::RoSDK_OK);
    ASSERT_EQ(list.PhysicalGroup.size(), 1u);
    helper->updateLists([&](sb::DeviceLists &lists) {
      lists.m_vecCheckedDevice = list.PhysicalGroup[0].Devices;
      lists.m_vecDIOMasterDevice = list.PhysicalGroup[0].IODevices;
      // The flat I/O lists in global order: the masters' pins, then the cameras'.
      for (const auto *devices : {&lists.m_vecDIOMasterDevice, &lists.m_vecCheckedDevice})
        for (const rosdk::ST_Rp_Device &device : *devices) {
          lists.m_vecDODevice.insert(lists.m_vecDODevice.end(), device.DODevices.begin(), device.DODevices.end());
          lists.m_vecDIDevice.insert(lists.m_vecDIDevice.end(), device.DIDevices.begin(), device.DIDevices.end());
        }
    });
    for (size_t i = 0; i < helper->lists()->m_vecCheckedDevice.size(); ++i)
      helper->cameraHelperArray.push_back(std::make_shared<sb::CameraHelper>());
    helper->isRunning = true;
  }

  void TearDown() override {
    // A case may end while a reading it started still runs: the session's
    // threads end and hand the session back first, as they do when the
    // client ends. Otherwise a thread's last hand-over would wait in the
    // main thread's queue past the program's end, holding the session and
    // its unjoined thread.
    sb::ControlHelper::finishSessionThreads();
    if (helper && helper->m_hRoSDK) rosdk::RoSDK_Logout(helper->m_hRoSDK);
    if (helper) helper->m_hRoSDK = nullptr;
  }

  // The requests with this command word received since `from`.
  std::vector<Peers::RecorderRequest> sent(const std::string &command, size_t from = 0) {
    const std::vector<Peers::RecorderRequest> all = fake.requests();
    std::vector<Peers::RecorderRequest> out;
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].command == command) out.push_back(all[i]);
    return out;
  }

  Peers::FakeRecorder fake;
  // What the session is made with; a test sets it before SetUp runs.
  sb::BridgeServices services;
  std::shared_ptr<sb::ControlHelper> helper;
};

}  // namespace bridge_tests
