// The ROSP client's registered event callbacks and the rules that turn pushed
// messages into ST_Rp_Event records for them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/textprotocols/RpTypes.h"
#include "sysutils/CallbackRegistry.h"

class CRpEventList {
 public:
  CRpEventList() = default;
  ~CRpEventList() = default;
  CRpEventList(const CRpEventList&) = delete;
  CRpEventList& operator=(const CRpEventList&) = delete;

  // The list owns registered entries (allocated with new) until they are
  // removed: RemoveCallback hands the entry back to the caller.
  void AddCallback(RpEventCallback* entry);
  // Unlists the entry; deliveries call a copy of it, so the caller may free
  // the entry at once. Called outside every callback delivery, it returns
  // once no delivery that began before it on another thread is still calling
  // the entry, so the caller may free its user data too. Called from inside
  // a delivery (of this list or of any other callback, on any stream or
  // session) it does not wait, so that two callbacks removing each other's
  // entries cannot block each other: a call of the entry already running on
  // another thread may then still be using the user data, which must stay
  // valid until that call has returned. A callback may remove itself (or
  // another) from inside a delivery.
  bool RemoveCallback(RpEventCallback* entry);
  // Calls every registered callback in registration order, with no lock of
  // the list held: a callback may add or remove callbacks.
  void Dispatch(const ST_Rp_Event& event);

  void OnEventActionInfo(int eventType, int actionType, uint64_t source, const std::string& message,
                         const std::string& name, bool enable, bool deviceFlagPresent, bool deviceFlag);
  void OnIODeviceChanged();
  void OnKicked();
  void OnTalkBySomeone(const std::string& text);

 private:
  struct HistoryEntry {
    int32_t mappedId;
    int64_t micros;
  };
  void DispatchFixed(int32_t eventId, const std::wstring* description);

  // The entries the list owns, under m_lock; the registry calls copies.
  std::mutex m_lock;
  std::vector<std::unique_ptr<RpEventCallback>> m_callbacks;
  SysUtils::CallbackRegistry<RpEventCallback> m_registry;
  // The repeat history, under m_lock.
  std::map<int32_t, std::list<HistoryEntry>> m_history;
  int32_t m_repeatWindowSeconds = 0;
};
