// Collects what an event channel reports through its two callbacks, and
// the settings every channel test shortens.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/streaming/event/EventSettings.h"
#include "engine/streaming/event/EventTypes.h"
#include "engine/streaming/live/ConnectInfo.h"
#include "sysutils/Settings.h"

// Gathers under one mutex the status codes and events a channel hands to its callbacks, so that a
// test can wait for them on its own thread. OnStatus and OnEvent find the recorder through the
// user pointer, which must be the recorder and must outlive the reports. They append and wake the
// waiters; the lists are not cleared, so the wait methods also count what arrived before the call.
// The helpers below it print codes, fill a connect request and shorten shared settings.
struct EventRecorder {
  struct Event {
    EventNotifyInfo info;
    std::string description;
    std::vector<uint64_t> items;
    uint64_t deviceId = 0;
  };

  std::mutex m;
  std::condition_variable cv;
  std::vector<int32_t> statuses;
  std::vector<Event> events;

  static void OnStatus(int32_t code, void* user) {
    auto* r = static_cast<EventRecorder*>(user);
    std::lock_guard<std::mutex> l(r->m);
    r->statuses.push_back(code);
    r->cv.notify_all();
  }
  static void OnEvent(EventNotifyInfo* info, void* user) {
    auto* r = static_cast<EventRecorder*>(user);
    Event e;
    e.info = *info;
    // The kept copy drops the pointer; the values behind it are copied out below while the
    // callback still runs. For types other than 0 and 1 only the plain fields of the info are
    // kept.
    e.info.parameter = nullptr;
    if (info->parameterType == 0) {
      const auto* p = static_cast<const EventSourceParameter*>(info->parameter);
      e.description = p->description;
      e.deviceId = p->deviceId;
    } else if (info->parameterType == 1) {
      const auto* p = static_cast<const EventItemListParameter*>(info->parameter);
      e.items.assign(p->items, p->items + p->itemCount);
    }
    std::lock_guard<std::mutex> l(r->m);
    r->events.push_back(e);
    r->cv.notify_all();
  }

  bool waitStatuses(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, limit, [&] { return statuses.size() >= n; });
  }
  // A code that came earlier and was followed by others still counts here, unlike in
  // waitLastStatus. False means the limit ran out.
  bool waitStatus(int32_t code, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, limit, [&] { return std::count(statuses.begin(), statuses.end(), code) > 0; });
  }
  // Until the latest status is `code`.
  bool waitLastStatus(int32_t code, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, limit, [&] { return !statuses.empty() && statuses.back() == code; });
  }
  bool waitEvents(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, limit, [&] { return events.size() >= n; });
  }
  std::vector<int32_t> statusList() {
    std::lock_guard<std::mutex> l(m);
    return statuses;
  }
  std::vector<Event> eventList() {
    std::lock_guard<std::mutex> l(m);
    return events;
  }
};

// Each code is followed by a space: 10 and 255 give "a ff ", and -1 gives "ffffffff " through the
// unsigned cast. That is at most ten bytes with the end mark, so the buffer of 16 holds it.
inline std::string hexList(const std::vector<int32_t>& v) {
  std::string s;
  char b[16];
  for (int32_t x : v) {
    std::snprintf(b, sizeof b, "%x ", static_cast<unsigned>(x));
    s += b;
  }
  return s;
}

inline SConnectInfo EventConnectInfo(uint16_t port, int32_t generation, int32_t loginKind) {
  SConnectInfo info;
  Streaming::CopyConnectText(info.host, "127.0.0.1");
  info.port = port;
  Streaming::CopyConnectText(info.userName, "admin");
  Streaming::CopyConnectText(info.password, "secret");
  info.protocolGeneration = generation;
  info.connectSessionType = loginKind;
  info.sessionId = 0;
  info.targetServerId = 9;
  return info;
}

// Saves the settings a test shortens and puts them back.
class ShortClocks {
 public:
  // The members copy both settings before the body changes them, so the object must be made before
  // a test sets values of its own.
  ShortClocks() : sys_(SysUtils::settings()), event_(Streaming::eventSettings()) {
    SysUtils::settings().reconnectBackoffMicros = 30000;
    SysUtils::settings().connectTimeoutMicros = 2000000;
    SysUtils::settings().schedulerIdleEveryIterations = 5;
    Streaming::eventSettings().renewalPollMicros = 5000;
    Streaming::eventSettings().renewalAfterMicros = 3600000000LL;
    Streaming::eventSettings().keepAliveTickMicros = 2000;
  }
  // Both structs go back whole, so whatever else a test changed in them meanwhile is undone too.
  ~ShortClocks() {
    SysUtils::settings() = sys_;
    Streaming::eventSettings() = event_;
  }

 private:
  SysUtils::Settings sys_;
  Streaming::EventSettings event_;
};
