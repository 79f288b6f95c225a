// The scripted manager of the event playback tests: the base's manager
// with a player of its own for the playback around a pushed event, noted
// in the form those tests read.
#pragma once

#include <condition_variable>
#include <mutex>

#include "Classes/Platform/MainThread.h"
#include "tests/bridge/support/FakeServerManager.h"

namespace sbtest {

class FakeEventPlaybackManager : public FakeServerManager {
 public:
  using FakeServerManager::FakeServerManager;

  // ---- Event playback: the login by event answers when the test says so;
  // the player is scripted (whether a start succeeds, the playback login,
  // time, state and speed, the record files on file) and every call is
  // noted; pictures, lost connections, unsupported formats and server
  // events arrive through the real manager's answers to its sessions.
  struct Player {
    bool startSucceeds = true;
    bool streaming = true;  // the server holds a playback login
    bool connected = false;
    rosdk::ST_Rp_DataTime time{};
    int32_t state = 1;
    float speed = 1.0f;
    bool recordFiles[2] = {true, false};
  };
  // Answers the login by event: the first server has `cameras` cameras with
  // local IDs 1.. and the event's camera is `channel` (-1: none).
  void answerEventLogin(int32_t cameras, int32_t channel, int32_t serverType = 2) {
    auto &helper = *m_ControlHelperArray.front();
    helper.serverInfo->serverType = serverType;
    helper.isRunning = true;
    helper.cameraCount = cameras;
    helper.updateLists([&](sb::DeviceLists &lists) {
      lists.m_vecCheckedDevice.assign(static_cast<size_t>(cameras), rosdk::ST_Rp_Device{});
      for (int32_t k = 0; k < cameras; ++k) {
        auto &device = lists.m_vecCheckedDevice[static_cast<size_t>(k)];
        device.name = QStringLiteral("Camera 1-%1").arg(k + 1).toStdWString();
        device.ID.localID = k + 1;
      }
    });
    controlHelperStartEventViewByIndex(helper, channel);
  }
  void answerEventLoginFailed() { controlHelperCantConnectToServer(*m_ControlHelperArray.front()); }
  Player player() {
    std::lock_guard<std::mutex> lock(mutex_);
    return eventPlayer_;
  }
  void setPlayer(const Player &player) {
    std::lock_guard<std::mutex> lock(mutex_);
    eventPlayer_ = player;
  }
  // A playback picture of the channel, on the calling thread.
  void sendPlaybackPicture(int32_t chIndex, uint32_t counter) { deliver(chIndex, counter, false); }
  void dropPlaybackConnection() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      eventPlayer_.connected = false;
    }
    controlHelperDidPlaybackDisconnection(*m_ControlHelperArray.front());
  }
  void reportUnsupportedFormat() { controlHelperDidUnsupportedFormat(); }
  void reportServerEvent(int32_t eventID) {
    rosdk::ST_Rp_Event event{};
    event.eventID = eventID;
    controlHelperEventHandleFromServer(*m_ControlHelperArray.front(), event);
  }

  void disconnectAllPlaybackConnection() override {
    passGate(stops_);
    playbackNote(QStringLiteral("disconnectAllPlaybackConnection"), [](Player &p) { p.connected = false; });
  }
  bool getPlaybackConnection(int32_t) override { return player().connected; }
  bool isPlaybackStreaming(int32_t) override { return player().streaming; }
  bool playbackStartFromDateByEvent(int32_t chIndex, const QDateTime &startdate, const QDateTime &enddate) override {
    // A recorder slow to answer: the start waits until the test lets it go.
    passGate(starts_);
    bool ok = false;
    playbackNote(QStringLiteral("playbackStartFromDateByEvent %1 %2 %3")
                     .arg(chIndex)
                     .arg(startdate.toString(Qt::ISODate), enddate.toString(Qt::ISODate)),
                 [&](Player &p) { ok = p.connected = p.startSucceeds; });
    return ok;
  }
  bool playbackOpenRecord(int32_t chIndex, rosdk::ST_Rp_DataTime startdate, rosdk::ST_Rp_DataTime) override {
    playbackNote(QStringLiteral("playbackOpenRecord %1 %2").arg(chIndex).arg(clock(startdate)), [](Player &) {});
    return true;
  }
  bool playbackChangeRecordFile(int32_t chIndex, int32_t recordfile, rosdk::ST_Rp_DataTime, rosdk::ST_Rp_DataTime,
                                rosdk::ST_Rp_DataTime) override {
    playbackNote(QStringLiteral("playbackChangeRecordFile %1 %2").arg(chIndex).arg(recordfile), [](Player &) {});
    return true;
  }
  bool checkPlaybackLogTime(int32_t, int32_t recordfile, const rosdk::ST_Rp_DataTime *) override {
    return recordfile >= 0 && recordfile < 2 && player().recordFiles[recordfile];
  }
  void playbackStopByEvent(int32_t chIndex) override {
    passGate(stops_);
    playbackNote(QStringLiteral("playbackStopByEvent %1").arg(chIndex), [](Player &p) { p.connected = false; });
  }
  void playbackPreviousFrame(int32_t chIndex) override {
    playbackNote(QStringLiteral("playbackPreviousFrame %1").arg(chIndex), [](Player &) {});
  }
  void playbackNextFrame(int32_t chIndex) override {
    playbackNote(QStringLiteral("playbackNextFrame %1").arg(chIndex), [](Player &) {});
  }
  void playbackPlay(int32_t chIndex) override {
    playbackNote(QStringLiteral("playbackPlay %1").arg(chIndex), [](Player &p) { p.state = 2; });
  }
  void playbackPause(int32_t chIndex) override {
    playbackNote(QStringLiteral("playbackPause %1").arg(chIndex), [](Player &p) { p.state = 1; });
  }
  void playbackSeek(int32_t chIndex, rosdk::ST_Rp_DataTime seektime) override {
    playbackNote(QStringLiteral("playbackSeek %1 %2").arg(chIndex).arg(clock(seektime)), [](Player &) {});
  }
  void playbackSetSpeed(int32_t chIndex, float speed) override {
    playbackNote(QStringLiteral("playbackSetSpeed %1 %2").arg(chIndex).arg(double(speed)),
                 [speed](Player &p) { p.speed = speed; });
  }
  float playbackGetSpeed(int32_t) override { return player().speed; }
  rosdk::ST_Rp_DataTime playbackGetTime(int32_t) override {
    stallIf("playbackGetTime");
    return player().time;
  }
  int32_t playbackGetState(int32_t) override { return player().state; }

  // Starts wait until releaseStarts() while held.
  void holdStarts() { holdGate(starts_, true); }
  void releaseStarts() { holdGate(starts_, false); }
  // Waits (bounded) until a start waits at the gate.
  bool waitForHeldStart() { return waitAtGate(starts_); }
  // Stops and disconnections of the playback wait until releaseStops()
  // while held.
  void holdStops() { holdGate(stops_, true); }
  void releaseStops() { holdGate(stops_, false); }
  bool waitForHeldStop() { return waitAtGate(stops_); }
  // The player's calls made on another thread than the main one.
  QStringList callsOffMain() {
    std::lock_guard<std::mutex> lock(mutex_);
    return offMain_;
  }

  // hh:mm:ss of a date-time record.
  static QString clock(const rosdk::ST_Rp_DataTime &t) {
    return QString::asprintf("%02d:%02d:%02d", int(t.hour), int(t.minute), int(t.second));
  }

  template <class F>
  void playbackNote(const QString &call, F &&change) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_ << call;
    if (!sb::MainThread::isCurrent()) offMain_ << call;
    change(eventPlayer_);
  }

 private:
  Player eventPlayer_;
  QStringList offMain_;
  struct Gate {
    bool held = false;
    int waiting = 0;
  };
  void passGate(Gate &gate) {
    std::unique_lock<std::mutex> lock(gateMutex_);
    ++gate.waiting;
    gateChanged_.notify_all();
    gateChanged_.wait(lock, [&] { return !gate.held; });
    --gate.waiting;
  }
  void holdGate(Gate &gate, bool held) {
    std::lock_guard<std::mutex> lock(gateMutex_);
    gate.held = held;
    gateChanged_.notify_all();
  }
  bool waitAtGate(Gate &gate) {
    std::unique_lock<std::mutex> lock(gateMutex_);
    return gateChanged_.wait_for(lock, std::chrono::seconds(20), [&] { return gate.waiting > 0; });
  }
  std::mutex gateMutex_;
  std::condition_variable gateChanged_;
  Gate starts_;
  Gate stops_;
};

}  // namespace sbtest
