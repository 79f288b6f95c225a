// A ServerManager for the screens' tests that needs no server: the login
// outcome of each server is scripted, the live requests are noted, and the
// channels a screen opened get I420 colour bars that carry a frame counter.
// Logins and frames go through the real manager's answers to its sessions,
// so the listeners see the real channel maps and listener rules. Cameras are
// named "Camera <server>-<camera>", counted from 1, and have a second
// profile; channels opened for a grid tile also get the bars as an RGB
// picture, as the real bridge's grid streams deliver them.
//
//   sbtest::FakeServerManager manager({4, -1});  // 4 cameras; a failed server
//   manager.setSiteDelegate(&siteList);
//   manager.loginAllServer();                    // siteList hears 4 channels
//   manager.connectToCam(2, 0);
//   manager.pumpFrames(3);                       // three frames on channel 2
//
// A site stored as a multi-site server (type 5) logs in without cameras and
// offers the recording servers given to setRecordingServers; loading one of
// them gives its scripted cameras (held back while holdRecordingServerLoads
// is in force).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <string>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Utility/PictureConversion.h"
#include "sysutils/Clock.h"

namespace sbtest {

class FakeServerManager : public sb::ServerManager {
 public:
  static constexpr int32_t kWidth = 64;
  static constexpr int32_t kHeight = 48;

  // One entry per server: its camera count, or a negative number for a
  // server whose login fails.
  explicit FakeServerManager(std::vector<int32_t> loginScript) : script_(std::move(loginScript)) {
    std::vector<std::shared_ptr<sb::ServerInfo>> sites;
    for (size_t i = 0; i < script_.size(); ++i) {
      auto site = std::make_shared<sb::ServerInfo>();
      site->serverName = QStringLiteral("Fake %1").arg(i);
      site->serverType = 2;
      sites.push_back(site);
    }
    setAllServer(sites);
  }

  ~FakeServerManager() override {
    releaseStalls();
    stopPump();
  }

  // ---- A server that does not answer. From now on each call named here
  // (playbackStartFromDate, playbackGetTime, getConnectProfileTypeWithChIndex,
  // getLiveViewAudioStateByChIndex, getDIState, getDOPrivilege,
  // loadRecordingServerCameras) first sends its
  // name to the loopback peer on `port` and waits for an answer, which a
  // peer that accepts and never answers never gives, until releaseStalls().
  void stallCalls(uint16_t port, std::set<std::string> names) {
    std::lock_guard<std::mutex> lock(stallMutex_);
    stallPort_ = port;
    stalled_ = std::move(names);
    stallsReleased_ = false;
  }
  // The calls waiting on the peer now.
  int stalledCalls() {
    std::lock_guard<std::mutex> lock(stallMutex_);
    return stalledNow_;
  }
  // Ends every wait on the peer, and no call waits any more.
  void releaseStalls() {
    std::lock_guard<std::mutex> lock(stallMutex_);
    stallsReleased_ = true;
    stalled_.clear();
    for (int fd : stallSockets_) ::shutdown(fd, SHUT_RDWR);
  }

  // The calls the screens made, in order, with their arguments.
  QStringList calls() {
    // A list of its own: a shared copy would leave the list's growth inside
    // libQt5Core racing the caller's release of it.
    std::lock_guard<std::mutex> lock(mutex_);
    QStringList copy;
    copy.reserve(calls_.size());
    for (const QString &call : calls_) copy << call;
    return copy;
  }

  // The channels opened and not closed since, in channel order.
  std::vector<int32_t> openChannels() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int32_t> channels;
    for (const auto &open : counters_) channels.push_back(open.first);
    return channels;
  }

  void loginAllServer() override {
    note(QStringLiteral("loginAllServer"));
    for (size_t i = 0; i < script_.size(); ++i) {
      auto &helper = *m_ControlHelperArray[i];
      if (script_[i] < 0) {
        controlHelperCantConnectToServer(helper);
        continue;
      }
      helper.isRunning = true;
      helper.cameraCount = script_[i];
      helper.updateLists([&](sb::DeviceLists &lists) {
        lists.m_vecCheckedDevice.assign(static_cast<size_t>(script_[i]), rosdk::ST_Rp_Device{});
        for (int32_t k = 0; k < script_[i]; ++k)
          lists.m_vecCheckedDevice[static_cast<size_t>(k)].name =
              QStringLiteral("Camera %1-%2").arg(i + 1).arg(k + 1).toStdWString();
        lists.m_vecCamSupportSecondProfile.assign(static_cast<size_t>(script_[i]), true);
      });
      if (helper.serverInfo && helper.serverInfo->serverType == 5) offerRecordingServers(helper);
      controlHelperConnectToServer(helper, script_[i]);
    }
  }

  // An event's login is noted with the user names of the sites it was
  // given, and never answers.
  void loginAllServerByEvent(const std::vector<std::shared_ptr<sb::ServerInfo>> &servers,
                             std::shared_ptr<sb::Eventinfo>) override {
    QStringList users;
    for (const auto &site : servers) users << (site->connectionType == 1 ? site->userName_P2P : site->userName);
    note(QStringLiteral("loginAllServerByEvent %1").arg(users.join(QLatin1Char(','))));
  }

  // A recording server of a multi-site site: its name and camera count, or
  // a negative count for one whose cameras cannot be loaded.
  struct RecordingServer {
    QString name;
    int32_t cameras = 0;
  };
  static constexpr uint64_t kFirstRecordingServerId = 100;

  void setRecordingServers(std::vector<RecordingServer> servers) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordingServers_ = std::move(servers);
    recordingServerNames_.clear();
    for (const auto &server : recordingServers_) recordingServerNames_.push_back(server.name.toStdWString());
  }

  // Loads wait until released.
  void holdRecordingServerLoads() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadsHeld_ = true;
  }
  void releaseRecordingServerLoads() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      loadsHeld_ = false;
    }
    loadGate_.notify_all();
  }

  bool loadRecordingServerCameras(sb::ControlHelper &helper, rosdk::ST_Rp_ID_Ext rsID) override {
    stallIf("loadRecordingServerCameras");
    int32_t cameras = -1;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      calls_ << QStringLiteral("loadRecordingServerCameras %1").arg(rsID.centralID);
      loadGate_.wait(lock, [this] { return !loadsHeld_; });
      const uint64_t at = rsID.centralID - kFirstRecordingServerId;
      if (rsID.centralID >= kFirstRecordingServerId && at < recordingServers_.size())
        cameras = recordingServers_[static_cast<size_t>(at)].cameras;
    }
    helper.cameraCount = 0;
    helper.updateLists([&](sb::DeviceLists &lists) {
      lists.m_vecExtCheckedDevice.clear();
      lists.m_vecCamSupportSecondProfile.clear();
      for (int32_t k = 0; k < cameras; ++k) {
        rosdk::ST_Rp_SubDevice_Ext camera{};
        camera.ID = rosdk::ST_Rp_ID_Ext{rsID.centralID * 1000 + static_cast<uint64_t>(k), 1};
        lists.m_vecExtCheckedDevice.push_back(camera);
      }
      lists.m_vecCamSupportSecondProfile.assign(static_cast<size_t>(std::max(cameras, 0)), true);
    });
    if (cameras < 0) return false;
    helper.cameraCount = cameras;
    return true;
  }

  void logoutAllServer() override {
    note(QStringLiteral("logoutAllServer"));
    stopPump();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      counters_.clear();
    }
    // As a real session's logout does: logging out first, then no longer
    // running (the fake's sessions hold no connection to close).
    for (const auto &helper : m_ControlHelperArray) {
      if (!helper->isRunning) continue;
      helper->setlogoutstatus();
      helper->isRunning = false;
    }
    ServerManager::logoutAllServer();
  }

  void connectToCam(int32_t chIndex, int32_t layout) override {
    note(QStringLiteral("connectToCam %1 %2").arg(chIndex).arg(layout));
    open(chIndex, true);
  }

  void connectToCamWithHighResolution(int32_t chIndex) override {
    note(QStringLiteral("connectToCamWithHighResolution %1").arg(chIndex));
    open(chIndex, false);
  }

  void stopconnectToCam() override {
    note(QStringLiteral("stopconnectToCam"));
    std::lock_guard<std::mutex> lock(mutex_);
    counters_.clear();
  }

  void disconnectAllCam() override {
    note(QStringLiteral("disconnectAllCam"));
    std::lock_guard<std::mutex> lock(mutex_);
    counters_.clear();
  }

  void disconnectAllCamExceptFrom(int32_t from, int32_t To) override {
    note(QStringLiteral("disconnectAllCamExceptFrom %1 %2").arg(from).arg(To));
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto at = counters_.begin(); at != counters_.end();)
      at = (at->first < from || at->first > To) ? counters_.erase(at) : std::next(at);
  }

  void setPTZByChIndex(int32_t chIndex, const QString &withDirection) override {
    note(QStringLiteral("setPTZByChIndex %1 %2").arg(chIndex).arg(withDirection));
  }

  // A camera is streaming once its server is logged in; its live session
  // exists while its channel is open.
  bool isCamStreaming(int32_t chIndex) override { return getIndexOfServerByChannel(chIndex) >= 0; }
  bool getLiveViewConnection(int32_t chIndex) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_.count(chIndex) > 0;
  }

  // PTZ cameras and their presets are scripted per channel.
  void setPtzChannels(std::set<int32_t> channels, QStringList presets = {}) {
    std::lock_guard<std::mutex> lock(mutex_);
    ptzChannels_ = std::move(channels);
    presets_ = std::move(presets);
  }
  bool isSupportPTZ(int32_t chIndex) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return ptzChannels_.count(chIndex) > 0;
  }
  // The list arrives as the real one does: the server's list and its flag
  // set, then the preset listener called through the main thread's queue.
  void getPresetByChIndex(int32_t chIndex) override {
    note(QStringLiteral("getPresetByChIndex %1").arg(chIndex));
    const int32_t server = getIndexOfServerByChannel(chIndex);
    if (server < 0) return;
    std::shared_ptr<sb::ControlHelper> helper = m_ControlHelperArray[static_cast<size_t>(server)];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      helper->presetNameArray = presets_;
    }
    helper->isGetPresent = true;
    std::weak_ptr<sb::ControlHelper> weak = helper;
    sb::MainThread::post([weak] {
      if (auto self = weak.lock()) self->getPresetOK();
    });
  }
  void gotoPTZPresetByChIndex(int32_t chIndex, int32_t withIdx) override {
    note(QStringLiteral("gotoPTZPresetByChIndex %1 %2").arg(chIndex).arg(withIdx));
  }

  // Every stream starts in profile 1 (the second stream); a profile asked
  // for is taken unless the manager is told to refuse it.
  void setRefuseProfileChanges(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseProfiles_ = refuse;
  }
  int32_t getConnectProfileTypeWithChIndex(int32_t chIndex) override {
    stallIf("getConnectProfileTypeWithChIndex");
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = profiles_.find(chIndex);
    return at == profiles_.end() ? 1 : at->second;
  }
  void setConnectProfileTypeWithChIndex(int32_t chIndex, int32_t profiletype) override {
    note(QStringLiteral("setConnectProfileTypeWithChIndex %1 %2").arg(chIndex).arg(profiletype));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!refuseProfiles_) profiles_[chIndex] = profiletype;
  }

  // ---- Live audio and talk: the cameras with audio and with talk are
  // scripted per channel. A switch is taken at once unless the manager is
  // told to refuse it; talk is one state for the whole manager and, as with
  // the real bridge, asking for the state it already has sends nothing.
  void setAudioChannels(std::set<int32_t> audio, std::set<int32_t> talk) {
    std::lock_guard<std::mutex> lock(mutex_);
    audioChannels_ = std::move(audio);
    talkChannels_ = std::move(talk);
  }
  void setRefuseAudioChanges(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseAudio_ = refuse;
  }
  void setRefuseTalk(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseTalk_ = refuse;
  }
  // What the bridge does on a talk-reserved notice or a failed talk send:
  // talk ends at the bridge.
  void endTalk() { talkOn_ = false; }
  bool isSupportAudio(int32_t chIndex) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return audioChannels_.count(chIndex) > 0;
  }
  bool getLiveViewAudioStateByChIndex(int32_t chIndex) override {
    stallIf("getLiveViewAudioStateByChIndex");
    std::lock_guard<std::mutex> lock(mutex_);
    ++audioStateReads_;
    return liveAudio_.count(chIndex) > 0;
  }
  // The live-audio states read so far (each watcher round reads one).
  int audioStateReads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return audioStateReads_;
  }
  void setLiveviewAudioStateByChIndex(int32_t chIndex, bool state) override {
    note(QStringLiteral("setLiveviewAudioStateByChIndex %1 %2").arg(chIndex).arg(state));
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuseAudio_) return;
    if (state)
      liveAudio_.insert(chIndex);
    else
      liveAudio_.erase(chIndex);
  }
  bool isSupportTalk(int32_t chIndex) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return talkChannels_.count(chIndex) > 0;
  }
  bool getTalkStateByChIndex(int32_t chIndex) override { return getIndexOfServerByChannel(chIndex) >= 0 && talkOn_; }
  using ServerManager::setTalkStateByChIndex;
  void setTalkStateByChIndex(int32_t chIndex, bool state, uint64_t epoch) override {
    // A switch queued by a camera screen that has gone is dropped, as the
    // bridge drops it.
    if (epoch != talkEpoch()) return;
    if (getIndexOfServerByChannel(chIndex) < 0 || talkOn_ == state) return;
    note(QStringLiteral("setTalkStateByChIndex %1 %2").arg(chIndex).arg(state));
    bool refuse = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      refuse = refuseTalk_ && state;
    }
    if (!refuse) talkOn_ = state;
  }

  // ---- Playback: a scripted player. Every request is noted with its times
  // as "hh:mm:ss"; the answers (start result, connection, player time,
  // state and speed, record logs) are set by the test, and the events a
  // server sends go to the playback delegate on the calling thread.
  struct Player {
    bool startSucceeds = true;
    bool streaming = true;  // the server holds a playback login
    bool connected = false;
    rosdk::ST_Rp_DataTime time{};
    int32_t state = 1;
    float speed = 1.0f;
    bool audio = false;
    bool logs[2] = {true, true};  // checkPlaybackLogTime per record file
    bool connectOnStart = true;   // the playback stream opens with a good start
  };
  void setPlayer(const Player &player) {
    std::lock_guard<std::mutex> lock(playerMutex_);
    player_ = player;
  }
  template <class F>
  void editPlayer(F &&edit) {
    std::lock_guard<std::mutex> lock(playerMutex_);
    edit(player_);
  }
  Player player() {
    std::lock_guard<std::mutex> lock(playerMutex_);
    return player_;
  }
  // The type of every server (1 recorder console, 2, 3, ...).
  void setServerType(int32_t type) {
    for (const auto &helper : m_ControlHelperArray)
      if (helper->serverInfo) helper->serverInfo->serverType = type;
  }
  void sendPlaybackEvent(int32_t event) {
    playbackDelegate.call(
        [&](sb::ServerManagerPlaybackDelegate &d) { d.serverManagerAlertPlaybackEvent(*this, event); });
  }
  void sendDualRecordSupport() {
    playbackDelegate.call(
        [&](sb::ServerManagerPlaybackDelegate &d) { d.serverManagerSupportDualRecordPlayback(*this); });
  }
  static QString hms(const rosdk::ST_Rp_DataTime &t) {
    return QString::asprintf("%02d:%02d:%02d", t.hour, t.minute, t.second);
  }
  static QString hms(const QDateTime &t) { return t.toLocalTime().time().toString(QStringLiteral("HH:mm:ss")); }

  void playbackStop(int32_t chIndex) override {
    note(QStringLiteral("playbackStop %1").arg(chIndex));
    editPlayer([](Player &p) { p.connected = false; });
  }
  bool getPlaybackConnection(int32_t) override { return player().connected; }
  bool isPlaybackStreaming(int32_t) override { return player().streaming; }
  bool getPlaybackAudioStateByChIndex(int32_t) override { return player().audio; }
  void setPlaybackAudioStateByChIndex(int32_t chIndex, bool state) override {
    note(QStringLiteral("setPlaybackAudioStateByChIndex %1 %2").arg(chIndex).arg(state));
    editPlayer([state](Player &p) { p.audio = state; });
  }
  bool playbackStartFromDate(int32_t chIndex, const QDateTime &start, const QDateTime &end) override {
    note(QStringLiteral("playbackStartFromDate %1 %2 %3").arg(chIndex).arg(hms(start), hms(end)));
    stallIf("playbackStartFromDate");
    return startPlayer();
  }
  bool playbackStartFromDate(int32_t chIndex, int32_t recordfile, const QDateTime &start,
                             const QDateTime &end) override {
    note(QStringLiteral("playbackStartFromDate %1 rf%2 %3 %4").arg(chIndex).arg(recordfile).arg(hms(start), hms(end)));
    stallIf("playbackStartFromDate");
    return startPlayer();
  }
  bool playbackOpenRecord(int32_t chIndex, rosdk::ST_Rp_DataTime start, rosdk::ST_Rp_DataTime end) override {
    note(QStringLiteral("playbackOpenRecord %1 %2 %3").arg(chIndex).arg(hms(start), hms(end)));
    editPlayer([start](Player &p) { p.time = start; });
    return true;
  }
  bool playbackChangeRecordFile(int32_t chIndex, int32_t recordfile, rosdk::ST_Rp_DataTime start,
                                rosdk::ST_Rp_DataTime end, rosdk::ST_Rp_DataTime seek) override {
    note(QStringLiteral("playbackChangeRecordFile %1 rf%2 %3 %4 %5")
             .arg(chIndex)
             .arg(recordfile)
             .arg(hms(start), hms(end), hms(seek)));
    return true;
  }
  bool checkPlaybackLogTime(int32_t, int32_t recordfile, const rosdk::ST_Rp_DataTime *) override {
    return recordfile >= 0 && recordfile < 2 && player().logs[recordfile];
  }
  void playbackPreviousFrame(int32_t chIndex) override {
    note(QStringLiteral("playbackPreviousFrame %1").arg(chIndex));
  }
  void playbackNextFrame(int32_t chIndex) override { note(QStringLiteral("playbackNextFrame %1").arg(chIndex)); }
  void playbackPlay(int32_t chIndex) override { note(QStringLiteral("playbackPlay %1").arg(chIndex)); }
  void playbackReversePlay(int32_t chIndex) override { note(QStringLiteral("playbackReversePlay %1").arg(chIndex)); }
  void playbackPause(int32_t chIndex) override { note(QStringLiteral("playbackPause %1").arg(chIndex)); }
  void playbackSeek(int32_t chIndex, rosdk::ST_Rp_DataTime seek) override {
    note(QStringLiteral("playbackSeek %1 %2").arg(chIndex).arg(hms(seek)));
    editPlayer([seek](Player &p) { p.time = seek; });
  }
  void playbackSetSpeed(int32_t chIndex, float speed) override {
    note(QStringLiteral("playbackSetSpeed %1 %2").arg(chIndex).arg(double(speed)));
    editPlayer([speed](Player &p) { p.speed = speed; });
  }
  float playbackGetSpeed(int32_t) override { return player().speed; }
  rosdk::ST_Rp_DataTime playbackGetTime(int32_t) override {
    stallIf("playbackGetTime");
    return player().time;
  }
  int32_t playbackGetState(int32_t) override { return player().state; }

  // ---- Digital inputs and outputs: one scripted list of each, the same for
  // the site and for every channel. A forced output takes its new state
  // after `lag` more reads of it, or never when it is stuck.
  struct Pin {
    QString name;
    bool on = false;
    bool privilege = true;  // outputs: the user may switch it
    int lag = 0;
    bool stuck = false;
  };
  void setDigitalIo(std::vector<Pin> outputs, std::vector<Pin> inputs) {
    std::lock_guard<std::mutex> lock(ioMutex_);
    outputs_ = std::move(outputs);
    inputs_ = std::move(inputs);
    ioScripted_ = true;
    pending_.assign(outputs_.size(), Pending{});
    outputReads_.assign(outputs_.size(), 0);
  }
  // The server (or another user) changes a pin.
  void setOutput(size_t index, bool on) {
    std::lock_guard<std::mutex> lock(ioMutex_);
    if (index < outputs_.size()) outputs_[index].on = on;
  }
  void setInput(size_t index, bool on) {
    std::lock_guard<std::mutex> lock(ioMutex_);
    if (index < inputs_.size()) inputs_[index].on = on;
  }
  void setPrivilege(size_t index, bool privilege) {
    std::lock_guard<std::mutex> lock(ioMutex_);
    if (index < outputs_.size()) outputs_[index].privilege = privilege;
  }
  // How often the output's state was read.
  int outputReads(size_t index) {
    std::lock_guard<std::mutex> lock(ioMutex_);
    return index < outputReads_.size() ? outputReads_[index] : 0;
  }
  void setLogouting(bool logouting) { logouting_ = logouting; }

  // Without scripted pins the names are the bridge's own, from the helpers'
  // device lists.
  QStringList getDODeviceNameList() override {
    return scriptedIo() ? names(true) : sb::ServerManager::getDODeviceNameList();
  }
  QStringList getDIDeviceNameList() override {
    return scriptedIo() ? names(false) : sb::ServerManager::getDIDeviceNameList();
  }
  QStringList getDODeviceNameByChIndex(int32_t chIndex) override {
    return scriptedIo() ? names(true) : sb::ServerManager::getDODeviceNameByChIndex(chIndex);
  }
  QStringList getDIDeviceNameByChIndex(int32_t chIndex) override {
    return scriptedIo() ? names(false) : sb::ServerManager::getDIDeviceNameByChIndex(chIndex);
  }
  bool getDOState(int32_t doIndex) override { return readOutput(doIndex); }
  bool getDOState(int32_t doIndex, int32_t) override { return readOutput(doIndex); }
  bool getDIState(int32_t diIndex) override { return readInput(diIndex); }
  bool getDIState(int32_t diIndex, int32_t) override { return readInput(diIndex); }
  bool getDOPrivilege(int32_t doIndex) override { return privilegeOf(doIndex); }
  bool getDOPrivilege(int32_t doIndex, int32_t) override { return privilegeOf(doIndex); }
  void setDOState(int32_t doIndex, bool state) override { force(doIndex, -1, state); }
  void setDOState(int32_t doIndex, int32_t chIndex, bool state) override { force(doIndex, chIndex, state); }
  bool isServerLogouting() override { return logouting_ || sb::ServerManager::isServerLogouting(); }

  // Sends every open channel `count` frames on the calling thread.
  void pumpFrames(int count) {
    for (int n = 0; n < count; ++n)
      for (const auto &frame : nextFrames()) deliver(frame.channel, frame.counter, frame.grid);
  }

  // Sends one frame to every open channel each `periodMicros` of clock time
  // on a thread of its own, until stopPump or logout.
  void startPump(int64_t periodMicros) {
    std::lock_guard<std::mutex> lock(pumpMutex_);
    if (pump_) return;
    // Paced from the start on the caller's clock reading, so a step the
    // test makes before the pump thread runs is not lost.
    const int64_t start = SysUtils::Clock::nowMicros();
    pump_ = sb::Thread::create([this, start, periodMicros](sb::Thread &self) {
      for (int64_t next = start + periodMicros;; next += periodMicros) {
        if (!self.sleepFor(std::max<int64_t>(0, next - SysUtils::Clock::nowMicros()))) return;
        pumpFrames(1);
      }
    });
    pump_->start();
  }

  void stopPump() {
    std::shared_ptr<sb::Thread> pump;
    {
      std::lock_guard<std::mutex> lock(pumpMutex_);
      pump = std::move(pump_);
    }
    if (pump) pump->cancelAndJoin();
  }

  // Eight vertical bars in the picture's upper part; the frame counter as
  // 32 blocks, most significant first, black or white, in the lower part.
  static QByteArray colourBars(uint32_t counter) {
    static const uint8_t kY[8] = {235, 210, 170, 145, 106, 81, 41, 16};
    static const uint8_t kU[8] = {128, 16, 166, 54, 202, 90, 240, 128};
    static const uint8_t kV[8] = {128, 146, 16, 34, 222, 240, 110, 128};
    std::vector<uint8_t> planes(kWidth * kHeight * 3 / 2);
    uint8_t *y = planes.data();
    uint8_t *u = y + kWidth * kHeight;
    uint8_t *v = u + kWidth * kHeight / 4;
    for (int32_t row = 0; row < kHeight; ++row)
      for (int32_t col = 0; col < kWidth; ++col) {
        const bool counterRow = row >= kHeight - kCounterRows;
        const int bit = 31 - col * 32 / kWidth;
        y[row * kWidth + col] = counterRow ? ((counter >> bit) & 1u ? 235 : 16) : kY[col * 8 / kWidth];
      }
    for (int32_t row = 0; row < kHeight / 2; ++row)
      for (int32_t col = 0; col < kWidth / 2; ++col) {
        const bool counterRow = row * 2 >= kHeight - kCounterRows;
        u[row * kWidth / 2 + col] = counterRow ? 128 : kU[col * 2 * 8 / kWidth];
        v[row * kWidth / 2 + col] = counterRow ? 128 : kV[col * 2 * 8 / kWidth];
      }
    return QByteArray(reinterpret_cast<const char *>(planes.data()), static_cast<int>(planes.size()));
  }

  // The counter a frame of colourBars carries.
  static uint32_t frameCounterOf(const QByteArray &frame) {
    if (frame.size() < kWidth * kHeight) return 0;
    const auto *y = reinterpret_cast<const uint8_t *>(frame.constData()) + (kHeight - 1) * kWidth;
    uint32_t counter = 0;
    for (int bit = 0; bit < 32; ++bit) counter = (counter << 1) | (y[bit * kWidth / 32] > 128 ? 1u : 0u);
    return counter;
  }

 protected:
  static constexpr int32_t kCounterRows = 8;

  bool startPlayer() {
    std::lock_guard<std::mutex> lock(playerMutex_);
    if (player_.startSucceeds && player_.connectOnStart) player_.connected = true;
    return player_.startSucceeds;
  }

  void note(const QString &call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_ << call;
  }

  // Asks the peer that does not answer, when `name` is stalled.
  void stallIf(const char *name) {
    int fd = -1;
    uint16_t port = 0;
    {
      std::lock_guard<std::mutex> lock(stallMutex_);
      if (stallsReleased_ || !stalled_.count(name)) return;
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      port = stallPort_;
      stallSockets_.insert(fd);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    bool wait = false;
    {
      std::lock_guard<std::mutex> lock(stallMutex_);
      // A release during the connect found no connection to shut down.
      wait = connected && !stallsReleased_;
      if (wait) ++stalledNow_;
    }
    if (wait) {
      ::send(fd, name, std::strlen(name), MSG_NOSIGNAL);
      char answer[64];
      while (::recv(fd, answer, sizeof answer, 0) > 0) {
      }
    }
    std::lock_guard<std::mutex> lock(stallMutex_);
    if (wait) --stalledNow_;
    stallSockets_.erase(fd);
    ::close(fd);
  }
  void offerRecordingServers(sb::ControlHelper &helper) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<rosdk::ST_Rp_Server> servers;
    for (size_t i = 0; i < recordingServers_.size(); ++i) {
      rosdk::ST_Rp_Server server{};
      server.ID = rosdk::ST_Rp_ID_Ext{kFirstRecordingServerId + i, 0};
      server.number = static_cast<int32_t>(i);
      server.name = recordingServerNames_[i].data();
      servers.push_back(server);
    }
    helper.updateLists([&](sb::DeviceLists &lists) { lists.m_vecServerList = std::move(servers); });
  }

  void open(int32_t chIndex, bool grid) {
    if (getIndexOfServerByChannel(chIndex) < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    counters_.emplace(chIndex, 0u);
    if (grid)
      gridChannels_.insert(chIndex);
    else
      gridChannels_.erase(chIndex);
  }

  struct Frame {
    int32_t channel;
    uint32_t counter;
    bool grid;
  };

  std::vector<Frame> nextFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Frame> frames;
    for (auto &open : counters_) frames.push_back({open.first, open.second++, gridChannels_.count(open.first) > 0});
    return frames;
  }

  void deliver(int32_t chIndex, uint32_t counter, bool grid) {
    const int32_t server = getIndexOfServerByChannel(chIndex);
    const int32_t camera = getIndexOfCameraByChannel(chIndex);
    if (server < 0 || camera < 0) return;
    auto &helper = *m_ControlHelperArray[static_cast<size_t>(server)];
    const QByteArray bars = colourBars(counter);
    if (grid)
      controlHelperDidRefreshImages(
          helper, camera, sb::imageFromYUVBuffer(reinterpret_cast<const uint8_t *>(bars.constData()), kWidth, kHeight));
    controlHelperDidRefreshImagesBuf(helper, camera, bars, kWidth, kHeight, sb::VideoColour());
  }

  struct Pending {
    bool waiting = false;
    bool state = false;
    int readsLeft = 0;
  };

  bool scriptedIo() {
    std::lock_guard<std::mutex> lock(ioMutex_);
    return ioScripted_;
  }
  QStringList names(bool outputs) {
    std::lock_guard<std::mutex> lock(ioMutex_);
    QStringList list;
    for (const Pin &pin : outputs ? outputs_ : inputs_) list << pin.name;
    return list;
  }
  bool readOutput(int32_t index) {
    std::lock_guard<std::mutex> lock(ioMutex_);
    if (logouting_ || index < 0 || static_cast<size_t>(index) >= outputs_.size()) return false;
    const size_t i = static_cast<size_t>(index);
    outputReads_[i]++;
    Pending &pending = pending_[i];
    if (pending.waiting && pending.readsLeft-- <= 0) {
      outputs_[i].on = pending.state;
      pending.waiting = false;
    }
    return outputs_[i].on;
  }
  bool readInput(int32_t index) {
    stallIf("getDIState");
    std::lock_guard<std::mutex> lock(ioMutex_);
    if (logouting_ || index < 0 || static_cast<size_t>(index) >= inputs_.size()) return false;
    return inputs_[static_cast<size_t>(index)].on;
  }
  bool privilegeOf(int32_t index) {
    stallIf("getDOPrivilege");
    std::lock_guard<std::mutex> lock(ioMutex_);
    return index >= 0 && static_cast<size_t>(index) < outputs_.size() && outputs_[static_cast<size_t>(index)].privilege;
  }
  void force(int32_t index, int32_t chIndex, bool state) {
    note(chIndex < 0 ? QStringLiteral("setDOState %1 %2").arg(index).arg(state)
                     : QStringLiteral("setDOState %1 %2 %3").arg(index).arg(chIndex).arg(state));
    std::lock_guard<std::mutex> lock(ioMutex_);
    if (index < 0 || static_cast<size_t>(index) >= outputs_.size()) return;
    const Pin &pin = outputs_[static_cast<size_t>(index)];
    if (!pin.stuck) pending_[static_cast<size_t>(index)] = Pending{true, state, pin.lag};
  }

  std::vector<int32_t> script_;
  std::mutex mutex_;
  std::mutex ioMutex_;  // the pins
  std::vector<Pin> outputs_;
  bool ioScripted_ = false;  // setDigitalIo was called
  std::vector<Pin> inputs_;
  std::vector<Pending> pending_;
  std::vector<int> outputReads_;
  std::atomic<bool> logouting_{false};
  QStringList calls_;
  std::mutex playerMutex_;  // guards player_
  Player player_;
  std::map<int32_t, uint32_t> counters_;  // open channel -> next frame counter
  std::set<int32_t> gridChannels_;        // open channels opened for a grid tile
  std::vector<RecordingServer> recordingServers_;
  std::vector<std::wstring> recordingServerNames_;  // the names the offered list points into
  bool loadsHeld_ = false;
  std::condition_variable loadGate_;
  std::set<int32_t> ptzChannels_;
  std::set<int32_t> audioChannels_;
  std::set<int32_t> talkChannels_;
  std::set<int32_t> liveAudio_;  // channels whose live audio is on
  bool refuseAudio_ = false;
  int audioStateReads_ = 0;
  bool refuseTalk_ = false;
  std::atomic<bool> talkOn_{false};
  std::map<int32_t, int32_t> profiles_;  // channel -> profile, 1 when absent
  bool refuseProfiles_ = false;
  QStringList presets_;
  std::mutex pumpMutex_;
  std::shared_ptr<sb::Thread> pump_;
  std::mutex stallMutex_;  // guards the stall's state below
  uint16_t stallPort_ = 0;
  std::set<std::string> stalled_;
  std::set<int> stallSockets_;
  int stalledNow_ = 0;
  bool stallsReleased_ = false;
};

}  // namespace sbtest
