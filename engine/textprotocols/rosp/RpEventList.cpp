/*
 * Turns pushed server messages into ST_Rp_Event records and hands them to the registered
 * callbacks. OnEventActionInfo derives an event ID and text from the raw type and action, then
 * checks a history per source under m_lock before it dispatches. The fixed notices go through
 * DispatchFixed and skip that history. Callback entries are held twice, as owned objects in
 * m_callbacks and as copies in m_registry, and Dispatch walks the copies, so adding and removing
 * must keep both in step.
 */
#include "engine/textprotocols/rosp/RpEventList.h"

#include <algorithm>
#include <cstdio>

#include "engine/textprotocols/rosp/EventCodes.h"
#include "engine/textprotocols/transport/RpText.h"
#include "sysutils/Platform.h"

namespace {

// Indexed by type minus 500, so type 503 gives "Mode:Motion". The order and number of entries must
// match the range below.
const char* const kRecordingModes[] = {"Mode:None",   "Mode:Always", "Mode:Event",
                                       "Mode:Motion", "Mode:Boost",  "Mode:Manual"};
const int kRecordingModeFirst = 500;
const int kRecordingModeLast = 505;
const int kEventTypeDigitalIO = 60;
const int kEventTypeCameraFirst = 100;
const int kEventTypeCameraLast = 107;
const int kActionNine = 9;
const int kActionOne = 1;
const int kActionZero = 0;

}  // namespace

void CRpEventList::AddCallback(RpEventCallback* entry) {
  if (!entry) return;
  {
    std::lock_guard<std::mutex> locker(m_lock);
    m_callbacks.emplace_back(entry);
  }
  m_registry.Add(entry, *entry);
}

bool CRpEventList::RemoveCallback(RpEventCallback* entry) {
  {
    std::lock_guard<std::mutex> locker(m_lock);
    auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(),
                           [entry](const std::unique_ptr<RpEventCallback>& held) { return held.get() == entry; });
    if (it == m_callbacks.end()) return false;
    // Gives up ownership before the erase; otherwise the unique_ptr would delete the entry that
    // the caller is about to get back.
    it->release();
    m_callbacks.erase(it);
  }
  // Deliveries that began before the removal on other threads may still be
  // calling the entry's copy; the calling thread's own is not waited for.
  m_registry.Remove(entry);
  return true;
}

void CRpEventList::Dispatch(const ST_Rp_Event& event) {
  m_registry.ForEach([&](const RpEventCallback& target) {
    if (target.function) target.function(event, target.user);
  });
}

void CRpEventList::DispatchFixed(int32_t eventId, const std::wstring* description) {
  ST_Rp_Event event;
  event.eventID = eventId;
  event.description = description;
  Dispatch(event);
}

void CRpEventList::OnIODeviceChanged() { DispatchFixed(kRpEventIODeviceChanged, nullptr); }

void CRpEventList::OnKicked() { DispatchFixed(kRpEventKicked, nullptr); }

void CRpEventList::OnTalkBySomeone(const std::string& text) {
  std::string built;
  FormatString(&built, "User:%s", text.c_str());
  std::wstring description = Utf8ToWide(built);
  // The event carries a pointer to this local string, so a callback that wants to keep the text
  // must copy it.
  DispatchFixed(kRpEventTalkBySomeone, &description);
}

void CRpEventList::OnEventActionInfo(int T, int A, uint64_t source, const std::string& M, const std::string& N, bool E,
                                     bool F, bool D) {
  int32_t eventId = 0;
  int32_t mapped = 0;
  std::string text;
  bool hasText = false;

  if (T >= kRecordingModeFirst && T <= kRecordingModeLast) {
    eventId = kRpEventRecordingMode;
    text = kRecordingModes[T - kRecordingModeFirst];
    hasText = true;
  } else {
    uint32_t enableForm = 0;
    // A type the table does not know ends here without an event.
    if (!MapServerEventCode(T, &enableForm, true)) return;
    mapped = static_cast<int32_t>(enableForm);
    // Looks the type up again with the actual on or off state and uses the result both as event ID
    // and as history code.
    auto fromTable = [&](int type) {
      uint32_t id = 0;
      MapServerEventCode(type, &id, E);
      eventId = static_cast<int32_t>(id);
      mapped = eventId;
    };
    // Takes the event ID from the action and puts the table's code, still in its enable form, into
    // the text.
    auto withEventIdText = [&](int32_t onId, int32_t offId) {
      eventId = E ? onId : offId;
      FormatString(&text, "EventId:%d", mapped);
      hasText = true;
    };
    if (T == kEventTypeDigitalIO) {
      int input = 0, output = 0;
      // A text of "3_1" gives "In:3, Out:1". Numbers that cannot be read stay 0.
      sscanf(M.c_str(), "%d_%d", &input, &output);
      FormatString(&text, "In:%d, Out:%d", input, output);
      hasText = true;
      fromTable(kEventTypeDigitalIO);
    } else if (T >= kEventTypeCameraFirst && T <= kEventTypeCameraLast) {
      if (A == kActionNine)
        withEventIdText(kRpEventAction9, kRpEventAction9Off);
      else if (A == kActionOne)
        withEventIdText(kRpEventAction1, kRpEventAction1Off);
      else
        fromTable(T);
    } else if (!F) {
      if (A == kActionNine)
        withEventIdText(kRpEventAction9, kRpEventAction9Off);
      else
        fromTable(T);
    } else {
      if (A == kActionNine) {
        withEventIdText(kRpEventAction9, kRpEventAction9Off);
      } else if (A == kActionOne) {
        withEventIdText(kRpEventAction1, kRpEventAction1Off);
      } else if (A == kActionZero) {
        if (D)
          fromTable(T);
        else
          withEventIdText(kRpEventDeviceInputAction, kRpEventDeviceInputActionOff);
      } else {
        // With F set, actions other than 9, 1 and 0 produce no event.
        return;
      }
    }
  }

  ST_Rp_Event event;
  event.sourceID = UnpackRpId(source);
  event.eventID = eventId;
  std::wstring auxiliary = Utf8ToWide(M.empty() ? N : M);
  std::wstring description = Utf8ToWide(text);
  event.auxiliaryCode = &auxiliary;
  event.description = hasText ? &description : nullptr;

  const int32_t key = event.sourceID.localID;
  // A monotonic clock, so setting the system time does not alter the ages below.
  const int64_t now = SysUtils::monotonicMicros();
  {
    std::lock_guard<std::mutex> locker(m_lock);
    std::list<HistoryEntry>& history = m_history[key];
    for (auto it = history.begin(); it != history.end();) {
      double age = static_cast<double>(now - it->micros) / 1e6;
      // Expired entries are erased before the comparison, so they cannot suppress a new event.
      // Ages are in seconds: 2500000 microseconds count as 2.5.
      if (age > m_repeatWindowSeconds) {
        it = history.erase(it);
        continue;
      }
      // A repeat is dropped without renewing the stored time, so a steady stream of repeats cannot
      // extend its own suppression.
      if (it->mappedId == mapped) return;
      ++it;
    }
    history.push_back(HistoryEntry{mapped, now});
  }
  // Runs after m_lock is released, since a callback that adds or removes entries takes that same
  // non-recursive lock.
  Dispatch(event);
}
