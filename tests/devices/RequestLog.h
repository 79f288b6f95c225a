// A server's request queue as the device agents' tests see it: every request
// an agent queues is written down as one line (operation and arguments in
// order), and GetPresets answers with the list the test set. The recording
// server agents that perform the requests stand behind the same interface.
#pragma once

#include <QString>

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/devices/agents/IDeviceUnitRpcMediator.h"

// Every override hands its arguments to Add, which joins them with single spaces behind the
// operation's name and appends the text to one list; Lines gives that list out as a copy. No
// request is carried out, and of the overrides only GetPresets returns data, looked up in a map
// that SetPresets fills beforehand. One mutex guards both containers, so requests may come in on
// another thread than the one that checks them. Lines stand in the order in which Add took the
// lock and are not removed, so a test compares against everything since construction.
class RequestLog : public IDeviceUnitRpcMediator {
 public:
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  // A second call for the same motor replaces its list.
  void SetPresets(uint64_t motorId, const SPtzPresetList &list) {
    std::lock_guard<std::mutex> guard(lock_);
    presets_[motorId] = list;
  }

  // The stream prints a bool as 1 or 0, so starting camera 13 gives "StartRecording 13 1".
  void StartRecording(uint64_t cameraId, bool start) override { Add("StartRecording", cameraId, start); }
  void ControlDigitalOutput(uint64_t outputId, bool on) override { Add("ControlDigitalOutput", outputId, on); }
  void PtzJoystick(uint64_t m, uint64_t t, uint64_t c, uint32_t p, int x, int y, int z) override {
    Add("PtzJoystick", m, t, c, p, x, y, z);
  }
  void PtzContinuous(uint64_t m, uint64_t t, uint64_t c, uint32_t p, int pan, int tilt, int zoom, int focus) override {
    Add("PtzContinuous", m, t, c, p, pan, tilt, zoom, focus);
  }
  void PtzStop(uint64_t m, uint64_t t, uint64_t c, uint32_t p, bool pan, bool tilt, bool zoom, bool focus) override {
    Add("PtzStop", m, t, c, p, pan, tilt, zoom, focus);
  }
  void PtzAutoFocus(uint64_t m, uint64_t t, uint64_t c, uint32_t p) override { Add("PtzAutoFocus", m, t, c, p); }
  // The "@" in the logged name tells this corner-point overload from the one that takes an area.
  void PtzRectangle(uint64_t m, uint64_t t, uint64_t c, uint32_t p, const QSize &size, const QPoint &topLeft) override {
    Add("PtzRectangle@", m, t, c, p, size.width(), size.height(), topLeft.x(), topLeft.y());
  }
  // QRect's right and bottom are the last pixels inside: an area at (10, 20) of 100 by 50 is
  // logged as "10 20 109 69".
  void PtzRectangle(uint64_t m, uint64_t t, uint64_t c, uint32_t p, const QSize &size, const QRect &area) override {
    Add("PtzRectangle", m, t, c, p, size.width(), size.height(), area.left(), area.top(), area.right(), area.bottom());
  }
  void PtzHome(uint64_t m, uint64_t t, uint64_t c, uint32_t p) override { Add("PtzHome", m, t, c, p); }
  void SetPtzSpeedLevel(uint64_t m, uint32_t level) override { Add("SetPtzSpeedLevel", m, level); }
  SPtzPresetList GetPresets(uint64_t m, bool wait) override {
    // Add locks the same non-recursive mutex, so it must finish before the guard below is taken;
    // the other way round the call would deadlock.
    Add("GetPresets", m, wait);
    std::lock_guard<std::mutex> guard(lock_);
    auto found = presets_.find(m);
    return found == presets_.end() ? SPtzPresetList() : found->second;
  }
  void GoPreset(uint64_t m, uint64_t t, uint64_t c, uint32_t p, int no) override { Add("GoPreset", m, t, c, p, no); }
  void SetPreset(uint64_t m, uint64_t t, uint64_t c, uint32_t p, int no, QString name) override {
    Add("SetPreset", m, t, c, p, no, name.toStdString());
  }
  void RemovePreset(uint64_t m, uint64_t t, uint64_t c, uint32_t p, int no) override {
    Add("RemovePreset", m, t, c, p, no);
  }
  void GetPatrolConstraints(uint64_t m) override { Add("GetPatrolConstraints", m); }
  void GetPatrolStatus(uint64_t m) override { Add("GetPatrolStatus", m); }
  void GetPatrolSettings(uint64_t m) override { Add("GetPatrolSettings", m); }
  void SetPatrolSettings(uint64_t m, SPatrolSettings settings) override {
    // Of the settings only the patrol names are logged, each closed by a semicolon: A and B give
    // "A;B;", and an empty list leaves just a trailing space.
    std::string names;
    for (const SPatrolItem &item : settings.patrolList) names += item.name.toStdString() + ";";
    Add("SetPatrolSettings", m, names);
  }
  void StartPatrol(uint64_t m, uint64_t t, uint64_t c, uint32_t p, uint32_t index) override {
    Add("StartPatrol", m, t, c, p, index);
  }
  void StopPatrol(uint64_t m, uint64_t t, uint64_t c, uint32_t p) override { Add("StopPatrol", m, t, c, p); }
  void StartAutoPan(uint64_t m, uint64_t t, uint64_t c, uint32_t p) override { Add("StartAutoPan", m, t, c, p); }
  void StopAutoPan(uint64_t m, uint64_t t, uint64_t c, uint32_t p) override { Add("StopAutoPan", m, t, c, p); }
  void GetPTZSpeedParameter(uint64_t m, uint64_t c, uint32_t p) override { Add("GetPTZSpeedParameter", m, c, p); }
  void SetPTZSpeedParameter(uint64_t m, uint64_t c, uint32_t p, QString parameter) override {
    Add("SetPTZSpeedParameter", m, c, p, parameter.toStdString());
  }
  void SetPTZControlLock(uint64_t m, bool lock) override { Add("SetPTZControlLock", m, lock); }

 private:
  template <class... Args>
  void Add(const char *name, const Args &...args) {
    // The text is put together before the lock is taken, which is then held for the append alone.
    std::ostringstream line;
    line << name;
    ((line << ' ' << args), ...);
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(line.str());
  }

  std::mutex lock_;
  std::vector<std::string> lines_;
  std::map<uint64_t, SPtzPresetList> presets_;
};
