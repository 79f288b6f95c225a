// The owner of a session under test: counts its login reports and keeps the
// server events it was given, and runs a session's login to its report.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Platform/MainThread.h"
#include "peers/FakeRecorder.h"

namespace sb {
namespace test {

// The fake recorder's profiles for both its cameras: the second has a
// low-resolution stream too, the first has not.
constexpr const char *kTwoCameraProfiles =
    "Device-Count: 2\r\nDevice-ID_0: 1\r\nProfile-Count_0: 1\r\nProfile-Name_0_0: Normal\r\n"
    "Video-Format_0_0: H264\r\nFrame-Rate_0_0: 10\r\nResolution_0_0: 176x144\r\nBit-Rate_0_0: 512\r\n"
    "Device-ID_1: 2\r\nProfile-Count_1: 2\r\nProfile-Name_1_0: Normal\r\nVideo-Format_1_0: H264\r\n"
    "Frame-Rate_1_0: 10\r\nResolution_1_0: 176x144\r\nBit-Rate_1_0: 512\r\nProfile-Name_1_1: Low\r\n"
    "Video-Format_1_1: H264\r\nFrame-Rate_1_1: 5\r\nResolution_1_1: 88x72\r\nBit-Rate_1_1: 128\r\n";

// The fake recorder's settings for a recorder of this type with both
// cameras above.
inline Peers::FakeRecorder::Config twoCameraRecorder(const std::string &recorderType) {
  Peers::FakeRecorder::Config config;
  config.rospServerType = recorderType;
  config.profilesText = kTwoCameraProfiles;
  return config;
}

// The owner's side: counts the reports and keeps the events it was given.
class Owner : public sb::ControlHelperLoginDelegate {
 public:
  void controlHelperConnectToServer(sb::ControlHelper &, int32_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++connected;
    cameraCount = count;
    changed_.notify_all();
  }
  void controlHelperCantConnectToServer(sb::ControlHelper &) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++failed;
    changed_.notify_all();
  }
  void controlHelperStartEventViewByIndex(sb::ControlHelper &, int32_t index) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++connected;
    eventIndex = index;
    changed_.notify_all();
  }
  void controlHelperEventHandleFromServer(sb::ControlHelper &, rosdk::ST_Rp_Event event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events.push_back(event.eventID);
    changed_.notify_all();
  }
  void controlHelperEventHandleFromServer(sb::ControlHelper &, rosdk::ST_Rp_Event_Ext event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events.push_back(event.eventID);
    changed_.notify_all();
  }
  // The events so far, once there are `count` of them (or at the time-out).
  std::vector<int32_t> waitForEvents(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= count; });
    return events;
  }
  // Waits for the first report of the login. Where the process has an
  // application, the reports come through its main thread: this one, which
  // then runs them while it waits.
  bool waitForReport() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto reported = [&] { return connected + failed > 0; };
    if (!QCoreApplication::instance()) {
      std::unique_lock<std::mutex> lock(mutex_);
      return changed_.wait_until(lock, deadline, reported);
    }
    sb::MainThread::attach();
    for (;;) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::unique_lock<std::mutex> lock(mutex_);
      if (changed_.wait_for(lock, std::chrono::milliseconds(5), reported)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
  }

  int connected = 0;
  int failed = 0;
  int32_t cameraCount = -1;
  int32_t eventIndex = -2;  // the event login's camera index; -2 before it
  std::vector<int32_t> events;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// How many requests of `command` the fake recorder has received.
inline size_t countRequests(Peers::FakeRecorder &fake, const std::string &command) {
  size_t n = 0;
  for (const auto &request : fake.requests()) n += request.command == command;
  return n;
}

inline std::shared_ptr<sb::ServerInfo> siteOf(const Peers::FakeRecorder &fake, int32_t storedType,
                                              const QString &password = "secret") {
  auto site = std::make_shared<sb::ServerInfo>();
  site->serverIP = "127.0.0.1";
  site->serverPort = QString::number(fake.port());
  site->userName = "admin";
  site->userPassword = password;
  site->serverType = storedType;
  site->serverPushNotificationEnable = 0;
  return site;
}

// The record of the fronted site on this loopback port, as the site's
// administrator ("admin", password "admin"), stored with this server type.
inline std::shared_ptr<sb::ServerInfo> frontedSiteOf(uint16_t port,
                                                     int32_t storedType = sb::ControlHelper::kServerAurelin) {
  auto record = std::make_shared<sb::ServerInfo>();
  record->serverIP = "127.0.0.1";
  record->serverPort = QString::number(port);
  record->userName = "admin";
  record->userPassword = "admin";
  record->serverType = storedType;
  return record;
}

// A session logged in (or not) on its own thread; waits for its report.
// A test may give an owner of its own kind, derived from Owner.
template <class OwnerKind = Owner>
struct BasicLoginRun {
  OwnerKind owner;
  std::shared_ptr<sb::ControlHelper> session = std::make_shared<sb::ControlHelper>();

  void run(std::shared_ptr<sb::ServerInfo> site) {
    session->serverInfo = std::move(site);
    session->serverManagerDelegate.set(&owner);
    session->login();
    ASSERT_TRUE(owner.waitForReport());
  }
  // Lets go of the session once its login thread has: the session then goes
  // here, joining its threads, and not on a thread that outlives the test.
  // Where the process has an application, the login thread hands its
  // reference to the main thread's queue: this one, which runs it here.
  void finish() {
    if (!session) return;
    session->serverManagerDelegate.clear();
    const bool loop = QCoreApplication::instance() != nullptr;
    if (loop) sb::MainThread::attach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (session.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
      if (loop) QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    session.reset();
  }
  ~BasicLoginRun() { finish(); }
};
using LoginRun = BasicLoginRun<>;

}  // namespace test
}  // namespace sb
