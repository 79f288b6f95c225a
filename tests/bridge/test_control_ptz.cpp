// PTZ, presets, digital I/O, audio switches and talk of a recorder session,
// checked on the wire of the loopback fake recorder.
#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "RecorderControlSession.h"

namespace bridge_tests {
namespace {

using Peers::FakeRecorder;

// Camera 0 ("Front door") has audio, talk, input Contact and outputs Horn,
// Light and Barrier, of which the user may drive Barrier (its real index 3);
// camera 1 ("Yard") has PTZ with three presets, the second without a name.
FakeRecorder::Config ControlConfig() {
  FakeRecorder::Config c;
  c.ioDevicesText =
      "DeviceCount: 1\r\nDeviceModuleID_0: 1\r\nDeviceName_0: Front door\r\n"
      "InputPinCount_0: 1\r\nInputPinID_0_0: 5\r\nInputPinName_0_0: Contact\r\n"
      "OutputPinCount_0: 3\r\nOutputPinID_0_0: 6\r\nOutputPinName_0_0: Horn\r\n"
      "OutputPinID_0_1: 8\r\nOutputPinName_0_1: Light\r\nOutputPinID_0_2: 11\r\n"
      "OutputPinName_0_2: Barrier\r\nOutputPinPrivilege_0_2: 1\r\nOutputPinRealIndex_0_2: 3\r\n";
  // The Barrier (bit 3) and the Contact (bit 0) are on.
  c.pinStateText = "Input-Status: 1\r\nOutput-Status: 8\r\nInput-Enable: 1\r\nOutput-Enable: 11\r\n";
  c.ptzInfoText =
      "MaxPresetNumber: 4\r\nSetPresetByIndex: 0\r\nPresetSet_0: true\r\nPresetName_0: Gate view\r\n"
      "PresetSet_1: true\r\nPresetName_1: \r\nPresetSet_2: true\r\nPresetName_2: Yard\r\nPresetSet_3: false\r\n";
  return c;
}

constexpr int32_t kTalkCamera = 0;
constexpr int32_t kPtzCamera = 1;

class ControlPtz : public RecorderControlSession {
 protected:
  ControlPtz() : RecorderControlSession(ControlConfig()) {}
};

TEST_F(ControlPtz, DirectionTextsBecomeTheRecordersControlWords) {
  struct Row {
    const char *text;
    const char *word;  // the PTZCONTROL request's Control value
  };
  const Row rows[] = {
      {"TiltUp", "TiltUp"},
      {"TiltDown", "TiltDown"},
      {"PanRight", "PanRight"},
      {"PanLeft", "PanLeft"},
      {"UpRight", "UpRight"},
      {"UpLeft", "UpLeft"},
      {"DownLeft", "DownLeft"},
      {"DownRight", "DownRight"},
      {"ZoomTele", "ZoomTele"},
      {"ZoomWide", "ZoomWide"},
      {"Home", "Home"},
      {"TiltUpStop", "TiltPanStop"},
      {"TiltDownStop", "TiltPanStop"},
      {"PanRightStop", "TiltPanStop"},
      {"PanLeftStop", "TiltPanStop"},
      {"UpRightStop", "TiltPanStop"},
      {"UpLeftStop", "TiltPanStop"},
      {"DownLeftStop", "TiltPanStop"},
      {"DownRightStop", "TiltPanStop"},
      {"ZoomTeleStop", "ZoomStop"},
      {"ZoomWideStop", "ZoomStop"},
      {"HomeStop", "Home"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    const size_t before = fake.requests().size();
    helper->setPTZOnCamera(kPtzCamera, QString::fromLatin1(row.text));
    const auto requests = sent("PTZCONTROL", before);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, "rosp://127.0.0.1/live#2");
    EXPECT_EQ(requests[0].value("Control"), row.word);
  }
}

TEST_F(ControlPtz, UnknownTextsAndCamerasWithoutPtzSendNoMove) {
  struct Row {
    const char *name;
    int32_t camera;
    const char *text;
  };
  const Row rows[] = {
      {"no such word", kPtzCamera, "Sideways"},       {"case differs", kPtzCamera, "panleft"},
      {"camera without PTZ", kTalkCamera, "PanLeft"}, {"index below the list", -1, "PanLeft"},
      {"index past the list", 2, "PanLeft"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = fake.requests().size();
    helper->setPTZOnCamera(row.camera, QString::fromLatin1(row.text));
    for (const auto &request : sent("PTZCONTROL", before)) ADD_FAILURE() << request.value("Control");
  }
  EXPECT_TRUE(helper->getPTZCapOnCam(kPtzCamera));
  EXPECT_FALSE(helper->getPTZCapOnCam(kTalkCamera));
  EXPECT_FALSE(helper->getPTZCapOnCam(-1));
  EXPECT_FALSE(helper->getPTZCapOnCam(2));
}

// Counts the preset reports and notes the thread they arrive on.
struct PresetListener : sb::ControlHelperPresetDelegate {
  void controlHelperDidGetPresetOnCamera(sb::ControlHelper &, int32_t camera) override {
    cameras.push_back(camera);
    onMain = onMain && sb::MainThread::isCurrent();
    reports++;
  }
  std::atomic<int> reports{0};
  std::vector<int32_t> cameras;
  bool onMain = true;
};

TEST_F(ControlPtz, PresetsAreReadAwayFromTheMainThreadAndReportedOnIt) {
  PresetListener listener;
  helper->presetDelegate.set(&listener);
  helper->getPresetToCam(kPtzCamera);
  ASSERT_TRUE(pumpMainUntil([&] { return listener.reports.load() == 1; }));
  EXPECT_TRUE(listener.onMain);
  EXPECT_EQ(listener.cameras, std::vector<int32_t>{0});
  EXPECT_TRUE(helper->isGetPresent);
  EXPECT_EQ(helper->presetNameArray, (QStringList{"Gate view", "Yard"})) << "the unnamed preset is not shown";

  // Positions index the list as the recorder gave it, unnamed entries included.
  struct Row {
    int32_t position;
    const char *word;  // nullptr: nothing is sent
  };
  const Row rows[] = {{0, "PresetGo 0"}, {1, "PresetGo 1"}, {2, "PresetGo 2"}, {-1, nullptr}, {3, nullptr}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.position);
    const size_t before = fake.requests().size();
    helper->gotoPTZPreset(kPtzCamera, row.position);
    const auto requests = sent("PTZCONTROL", before);
    if (!row.word) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("Control"), row.word);
  }

  // A camera without PTZ starts no reading and tells nobody.
  helper->getPresetToCam(kTalkCamera);
  helper->getPresetToCam(5);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(listener.reports.load(), 1);
  helper->presetDelegate.clear();
}

TEST_F(ControlPtz, AFailedReadingKeepsTheNamesAndStillReports) {
  PresetListener listener;
  helper->presetDelegate.set(&listener);
  helper->presetNameArray = QStringList{"Kept"};
  fake.setHandler([](const Peers::RecorderRequest &request, Peers::RecorderReply *reply) {
    if (request.command != "PTZGETPTZINFO") return false;
    reply->head = "ROSP/2.0 500 Internal Server Error\r\nCSeq: " + std::to_string(request.cseq) + "\r\n\r\n";
    reply->close = false;
    return true;
  });
  helper->getPresetToCam(kPtzCamera);
  ASSERT_TRUE(pumpMainUntil([&] { return listener.reports.load() == 1; }));
  EXPECT_TRUE(helper->isGetPresent);
  EXPECT_EQ(helper->presetNameArray, QStringList{"Kept"});
  helper->presetDelegate.clear();
}

TEST_F(ControlPtz, OutputsAndInputsByGlobalIndexAndByCamera) {
  EXPECT_EQ(helper->getDODeviceNameList(), (QStringList{"Horn", "Light", "Barrier"}));
  EXPECT_EQ(helper->getDIDeviceNameList(), QStringList{"Contact"});
  EXPECT_EQ(helper->getDODeviceNameOnCam(kTalkCamera), (QStringList{"Horn", "Light", "Barrier"}));
  EXPECT_EQ(helper->getDIDeviceNameOnCam(kPtzCamera), QStringList());
  EXPECT_EQ(helper->getDIDeviceNameOnCam(7), QStringList());

  struct StateRow {
    const char *name;
    std::function<bool()> read;
    bool expected;
  };
  const StateRow states[] = {
      {"Horn", [&] { return helper->queryDOState(0); }, false},
      {"Barrier", [&] { return helper->queryDOState(2); }, true},
      {"output past the list", [&] { return helper->queryDOState(3); }, false},
      {"Contact", [&] { return helper->queryDIState(0); }, true},
      {"input below the list", [&] { return helper->queryDIState(-1); }, false},
      {"Barrier on camera", [&] { return helper->queryDOStateOnCam(kTalkCamera, 2); }, true},
      {"Contact on camera", [&] { return helper->queryDIStateOnCam(kTalkCamera, 0); }, true},
      {"camera without inputs", [&] { return helper->queryDIStateOnCam(kPtzCamera, 0); }, false},
      {"Barrier privilege", [&] { return helper->getDOPrivilege(2); }, true},
      {"Horn privilege", [&] { return helper->getDOPrivilege(0); }, false},
      {"privilege past the list", [&] { return helper->getDOPrivilege(3); }, false},
      {"Barrier privilege on camera", [&] { return helper->getDOPrivilegeOnCam(kTalkCamera, 2); }, true},
      {"Light privilege on camera", [&] { return helper->getDOPrivilegeOnCam(kTalkCamera, 1); }, false},
  };
  for (const StateRow &row : states) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.read(), row.expected);
  }

  size_t before = fake.requests().size();
  helper->forceOutPut(2, true);
  helper->forceOutPutOnCam(kTalkCamera, 2, false);
  helper->forceOutPut(3, true);
  helper->forceOutPutOnCam(kTalkCamera, 3, true);
  helper->forceOutPutOnCam(kPtzCamera, 0, true);
  auto forced = sent("FORCEOUTPUT", before);
  ASSERT_EQ(forced.size(), 2u);
  EXPECT_EQ(forced[0].value("Output-Pin"), "3");
  EXPECT_EQ(forced[0].value("Output-Status"), "1");
  EXPECT_EQ(forced[1].value("Output-Pin"), "3");
  EXPECT_EQ(forced[1].value("Output-Status"), "0");

  // A session that is not running writes nothing; one logging out reads nothing.
  helper->isRunning = false;
  before = fake.requests().size();
  helper->forceOutPut(2, true);
  helper->forceOutPutOnCam(kTalkCamera, 2, true);
  EXPECT_TRUE(sent("FORCEOUTPUT", before).empty());
  helper->isLogouting = true;
  EXPECT_FALSE(helper->queryDIState(0));
  EXPECT_FALSE(helper->queryDOStateOnCam(kTalkCamera, 2));
  EXPECT_TRUE(sent("QUERYPINSTATE", before).empty());
}

// Outputs are numbered over the I/O masters first; the privilege bit is the
// output's place within the device that owns it.
TEST_F(ControlPtz, PrivilegeOfAGlobalOutputAsksItsOwnDevice) {
  rosdk::ST_Rp_Device master;
  master.ID = {9, 9};  // unknown to the recorder: its mask cannot be read
  master.DODevices.resize(2);
  rosdk::ST_Rp_Device second = master;
  second.DODevices.resize(1);
  helper->updateLists([&](sb::DeviceLists &lists) { lists.m_vecDIOMasterDevice = {master, second}; });
  struct Row {
    int32_t index;
    bool expected;
  };
  // Masters hold 0..2, the camera's Horn, Light, Barrier are 3..5.
  const Row rows[] = {{0, false}, {2, false}, {3, false}, {4, false}, {5, true}, {6, false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(helper->getDOPrivilege(row.index), row.expected);
  }
}

// Records what the session reports to its owner about talk.
struct TalkListener : sb::ControlHelperLoginDelegate {
  void controlHelperDidTalkSessionError(sb::ControlHelper &) override { errors++; }
  void controlHelperDidTalkReserved(sb::ControlHelper &, const QString &srv, const QString &usr) override {
    reserved.push_back({srv, usr});
  }
  std::atomic<int> errors{0};
  std::vector<std::pair<QString, QString>> reserved;
};

TEST_F(ControlPtz, TalkPacketsReachTheRecorderAndAFailedSendIsReported) {
  TalkListener listener;
  helper->serverManagerDelegate.set(&listener);
  EXPECT_TRUE(helper->getTalkCapOnCam(kTalkCamera));
  EXPECT_FALSE(helper->getTalkCapOnCam(kPtzCamera)) << "audio and PTZ, no talk";
  EXPECT_FALSE(helper->getTalkCapOnCam(2));

  rosdk::ST_Rp_TalkAudioFormat format{};
  ASSERT_TRUE(helper->setTalkStateOnCam(kTalkCamera, true, &format));
  EXPECT_EQ(format.sampleRate, 8000);
  EXPECT_EQ(format.samplesPerPacket, 160);
  ASSERT_EQ(sent("TALK").size(), 1u);
  EXPECT_EQ(sent("TALK")[0].value("Enable"), "1");

  sb::TalkCapture capture;
  const std::vector<uint8_t> pcm(320, 0x10);
  for (int i = 0; i < 3; ++i) helper->audioControllerHandleCallback(capture, pcm.data(), 320);
  ASSERT_TRUE(fake.waitForTalkPackets(3, 10000));
  EXPECT_EQ(fake.talkPackets()[0].size(), 160u);
  EXPECT_EQ(listener.errors.load(), 0);

  // While logging out the packets are dropped without a report.
  helper->isLogouting = true;
  helper->audioControllerHandleCallback(capture, pcm.data(), 320);
  helper->isLogouting = false;

  ASSERT_TRUE(helper->setTalkStateOnCam(kTalkCamera, false, nullptr));
  ASSERT_EQ(sent("TALK").size(), 2u);
  EXPECT_EQ(sent("TALK")[1].value("Enable"), "0");
  helper->audioControllerHandleCallback(capture, pcm.data(), 320);
  EXPECT_EQ(listener.errors.load(), 1);
  EXPECT_EQ(fake.talkPackets().size(), 3u);

  EXPECT_FALSE(helper->setTalkStateOnCam(4, true, &format));
  helper->serverManagerDelegate.clear();
}

// The capture thread keeps sending while a logout releases the session's
// login: each packet either goes out before the release or is dropped after
// it; none is sent on a released login, and the release is no talk failure.
TEST_F(ControlPtz, TalkPacketsDuringALogoutNeverUseTheReleasedLogin) {
  TalkListener listener;
  helper->serverManagerDelegate.set(&listener);
  rosdk::ST_Rp_TalkAudioFormat format{};
  ASSERT_TRUE(helper->setTalkStateOnCam(kTalkCamera, true, &format));

  std::atomic<bool> done{false};
  std::atomic<int> calls{0};
  std::thread capture([&] {
    sb::TalkCapture controller;
    const std::vector<uint8_t> pcm(320, 0x10);
    while (!done) {
      helper->audioControllerHandleCallback(controller, pcm.data(), 320);
      calls++;
    }
  });
  ASSERT_TRUE(fake.waitForTalkPackets(1, 10000));
  helper->stop();
  EXPECT_EQ(helper->m_hRoSDK, nullptr);
  // The capture goes on a while after the release.
  const int after = calls.load();
  while (calls.load() < after + 50) std::this_thread::yield();
  done = true;
  capture.join();
  EXPECT_EQ(listener.errors.load(), 0);
  helper->serverManagerDelegate.clear();
}

TEST_F(ControlPtz, TalkAndAudioOfferedByServerType) {
  struct Row {
    int32_t type;
    bool talk;
    bool audio;
  };
  const Row rows[] = {{1, true, true}, {2, true, true}, {4, true, true}, {3, false, true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.type);
    helper->serverInfo->serverType = row.type;
    const size_t before = fake.requests().size();
    EXPECT_EQ(helper->getTalkCapOnCam(kTalkCamera), row.talk);
    if (!row.talk) {
      EXPECT_EQ(fake.requests().size(), before) << "not asked";
    }
    EXPECT_EQ(helper->getLiveViewAudioCapOnCam(kTalkCamera), row.audio);
    EXPECT_FALSE(helper->getLiveViewAudioCapOnCam(-1));
  }
  // A recorder console offers audio only for cameras with an audio device.
  helper->serverInfo->serverType = 1;
  helper->updateLists([](sb::DeviceLists &lists) { lists.m_vecCheckedDevice[kPtzCamera].AudioDevices.clear(); });
  EXPECT_FALSE(helper->getLiveViewAudioCapOnCam(kPtzCamera));
  helper->serverInfo->serverType = 3;
  EXPECT_TRUE(helper->getLiveViewAudioCapOnCam(kPtzCamera));
}

TEST_F(ControlPtz, TalkReservationNamesTheUserAfterTheColon) {
  TalkListener listener;
  helper->serverManagerDelegate.set(&listener);
  helper->serverInfo->serverName_P2P = QStringLiteral("Depot by id");
  struct Row {
    const wchar_t *description;
    int64_t connectionType;
    bool reported;
    const char *server;
    const char *user;
  };
  const Row rows[] = {
      {L"Talk:Maria", 0, true, "Depot", "Maria"},
      {L"Talk:Maria", 1, true, "Depot by id", "Maria"},
      {L"Talk:Maria:desk 2", 0, true, "Depot", "Maria"},
      {L"Talk:", 0, true, "Depot", ""},
      {L"Talk only", 0, false, "", ""},
      {nullptr, 0, false, "", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.description ? QString::fromWCharArray(row.description).toStdString() : "null");
    listener.reserved.clear();
    helper->serverInfo->connectionType = row.connectionType;
    rosdk::ST_Rp_Event event{};
    event.eventID = 3197;
    event.description = const_cast<wchar_t *>(row.description);
    helper->handelReservedTalk(event);
    if (!row.reported) {
      EXPECT_TRUE(listener.reserved.empty());
      continue;
    }
    ASSERT_EQ(listener.reserved.size(), 1u);
    EXPECT_EQ(listener.reserved[0].first, QString::fromLatin1(row.server));
    EXPECT_EQ(listener.reserved[0].second, QString::fromLatin1(row.user));
  }
  helper->serverManagerDelegate.clear();
}

// Waits up to ten seconds for done().
template <class Pred>
bool waitFor(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A device whose identifier waits for the keyring's first read, which comes
// only when the test lets it (or after 20 s, so that a client that waits
// for it fails the test instead of hanging it).
class IdentityBehindTheKeyring : public sb::Platform {
 public:
  QString deviceIdentifier() override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++asked_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return read_; });
    return QStringLiteral("3f1c7d2e-desk");
  }
  QString deviceName() override { return QStringLiteral("desk"); }
  sb::Reachability reachability(const QString &) override { return sb::Reachability::ReachableViaWiFi; }
  bool asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_ > 0;
  }
  void read() {
    std::lock_guard<std::mutex> lock(mutex_);
    read_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int asked_ = 0;
  bool read_ = false;
};

// A PTZ move never waits behind another call on the session's login: not
// behind a talk packet the recorder sits on, nor behind a push registration
// whose device identifier waits for the keyring. Nor does a logout wait for
// the keyring.
TEST_F(ControlPtz, APtzMoveGoesOutWhileATalkPacketWaitsForItsAnswer) {
  rosdk::ST_Rp_TalkAudioFormat format{};
  ASSERT_TRUE(helper->setTalkStateOnCam(kTalkCamera, true, &format));
  fake.holdTalkAnswers(true);
  std::atomic<bool> sendReturned{false};
  std::thread capture([&] {
    sb::TalkCapture controller;
    const std::vector<uint8_t> pcm(320, 0x10);
    helper->audioControllerHandleCallback(controller, pcm.data(), 320);
    sendReturned = true;
  });
  ASSERT_TRUE(waitFor([&] { return fake.talkAnswersHeld() > 0; })) << "no talk packet is held";

  const size_t before = fake.requests().size();
  helper->setPTZOnCamera(kPtzCamera, QStringLiteral("PanLeft"));
  EXPECT_EQ(sent("PTZCONTROL", before).size(), 1u);
  EXPECT_FALSE(sendReturned) << "the move waited until the talk packet gave up";

  fake.holdTalkAnswers(false);
  capture.join();
}

class ControlPtzBehindTheKeyring : public ControlPtz {
 protected:
  ControlPtzBehindTheKeyring() { services.platform = &platform; }
  IdentityBehindTheKeyring platform;
};

TEST_F(ControlPtzBehindTheKeyring, NeitherAMoveNorALogoutWaitsForAPushRegistrationsKeyring) {
  std::atomic<bool> registered{true};
  std::atomic<bool> registrationReturned{false};
  std::thread registration([&] {
    registered = helper->pnRegisterToServer();
    registrationReturned = true;
  });
  ASSERT_TRUE(waitFor([&] { return platform.asked(); })) << "the registration never asked for the identifier";

  const size_t before = fake.requests().size();
  helper->setPTZOnCamera(kPtzCamera, QStringLiteral("TiltUp"));
  EXPECT_EQ(sent("PTZCONTROL", before).size(), 1u);
  EXPECT_FALSE(registrationReturned) << "the move waited for the keyring";

  // The logout releases the login while the keyring still has not answered.
  helper->setlogoutstatus();
  helper->stop();
  EXPECT_EQ(helper->m_hRoSDK, nullptr);
  EXPECT_FALSE(registrationReturned) << "the logout waited for the keyring";

  platform.read();
  registration.join();
  EXPECT_FALSE(registered) << "registered on a login the logout released";
  EXPECT_TRUE(sent("REGPN").empty());
}

// The workers that read a camera's audio and PTZ data and stop a playback
// run while a logout releases the login and empties the camera list: each
// reads the list and the login under the locks the logout takes (the
// thread sanitizer tree sees any that does not).
TEST_F(ControlPtz, WorkersThatReadTheCamerasWhileALogoutEmptiesTheirListUseNothingItFreed) {
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::thread worker([&] {
    while (!done) {
      helper->update_AudioAndPtzDeviceInfoOnCam(kPtzCamera);
      helper->playbackStop(kTalkCamera);
      helper->getPlaybackConnection(kPtzCamera);
      rounds++;
    }
  });
  ASSERT_TRUE(waitFor([&] { return rounds.load() > 0; }));
  helper->setlogoutstatus();
  helper->stop();
  const int after = rounds.load();
  ASSERT_TRUE(waitFor([&] { return rounds.load() > after + 20; }));
  done = true;
  worker.join();
  EXPECT_TRUE(helper->cameraHelperArray.empty());
  EXPECT_EQ(helper->m_hRoSDK, nullptr);
}

}  // namespace
}  // namespace bridge_tests
