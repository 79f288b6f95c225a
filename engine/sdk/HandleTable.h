// The handles the interface hands out: sessions, the live-view and playback
// contexts and the callback registrations. Each one lives in a slot of a
// table whose memory is never given back, together with the kind of handle
// it is and the session it came from, so that
// - a handle given where another kind is expected is told apart even when
//   both carry the same type byte (a type-1 session and its live view), and
// - a handle that has ended (closed, unregistered, or gone with its
//   session's logout) is still recognised as ended when a caller names it
//   again, without anything it held being touched.
// An ended slot is handed out again only after many others have ended, so a
// stale handle stays recognisable for a long while. Handles the caller made
// itself are not in the table; they keep being checked by their type alone.
#pragma once

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/sdk/rosdk.h"

namespace rosdk {

enum class HandleKind : uint8_t { kSession = 0, kLiveView = 1, kPlayback = 2, kRegistration = 3 };
constexpr unsigned kHandleKinds = 4;

enum class HandleState : uint8_t {
  kForeign,  // not handed out by the interface
  kLive,
  kEnded,
};

struct HandleFacts {
  HandleState state = HandleState::kForeign;
  HandleKind kind = HandleKind::kSession;
};

// A handle that ended with its session, for the logout to release what it held.
struct EndedHandle {
  HandleKind kind;
  uint8_t type;
  void* object;
};

class HandleTable {
 public:
  static HandleTable& Instance();

  // A session handle of `type`, its object still to come.
  RoSDKHandle* NewSession(uint8_t type);
  // A context of `session` holding `object`. Null when the session has
  // ended (a logout on another thread while the opening call ran): its
  // logout has taken what the session handed out, and a handle made now
  // would outlive what it refers to. The caller keeps `object`.
  RoSDKHandle* NewContext(HandleKind kind, uint8_t type, void* object, const RoSDKHandle* session);
  // A callback registration of `session`; null as above.
  RoSDKCallbackHandle* NewRegistration(uint8_t type, void* registration, const RoSDKHandle* session);

  HandleFacts Find(const void* handle) const;
  // Ends one live handle (its object is left, never read again through an
  // ended handle): false when it was not live (ended already, or not the
  // interface's).
  bool End(const void* handle);
  // Ends a live session and every live handle it handed out: false when the
  // session was not live. `ended` receives the handles that went with it
  // (the session itself not among them).
  bool EndSession(const RoSDKHandle* session, std::vector<EndedHandle>* ended);

  // The calls in flight on a session and on a context: a call counts on
  // its session from its start on any live handle of the session (the
  // session's own, a context's or a registration's) to its end, so that a
  // logout can wait for it before it frees what the call may still use; a
  // call on a context counts on the context as well, for its close.
  // Enter answers what it counted, to give to Leave; nothing when the
  // handle is not a live one of the interface.
  // `ofThisThread`: the call runs on this thread to its end (not so work
  // handed to another thread, which holds the session the same way).
  // `onContext`: false for work that holds the session only (the end of a
  // context being closed, which must not wait for itself).
  struct Counted {
    const void* session = nullptr;
    const void* context = nullptr;
  };
  Counted Enter(const void* handle, bool ofThisThread = true, bool onContext = true);
  void Leave(const Counted& counted);
  // Returns once no call counted on the session or context (a handle of
  // either) runs on another thread; the handle has ended, so none starts.
  // Calls of the calling thread (one made from a callback that came on the
  // caller's own thread, or the close or logout itself) are not waited for.
  void WaitForCalls(const void* handle);

  // The live handles, for tests.
  size_t LiveCount() const;

 private:
  HandleTable() = default;

  struct Slot {
    Slot() : handle{} {}
    // First, so that the slot's address is the handle's.
    union {
      RoSDKHandle handle;
      RoSDKCallbackHandle registration;
    };
    HandleKind kind = HandleKind::kSession;
    bool live = false;
    const Slot* session = nullptr;
    // Calls in flight on a session's or a context's slot; such a slot is
    // not handed out again until they have ended.
    int calls = 0;
  };
  static_assert(sizeof(RoSDKHandle) == sizeof(RoSDKCallbackHandle), "both handles share a slot");
  static_assert(offsetof(RoSDKHandle, type) == offsetof(RoSDKCallbackHandle, type), "one type byte");
  static_assert(offsetof(RoSDKHandle, object) == offsetof(RoSDKCallbackHandle, registration), "one object");

  static constexpr size_t kChunkSlots = 256;
  // Ended slots wait this long in line before they are handed out again.
  static constexpr size_t kQuarantine = 4096;

  Slot* Take(HandleKind kind, uint8_t type, void* object, const RoSDKHandle* session);
  Slot* SlotOf(const void* handle) const;
  void EndLocked(Slot* slot);

  mutable std::mutex m_lock;
  std::condition_variable m_callEnded;
  std::vector<std::unique_ptr<Slot[]>> m_chunks;
  size_t m_usedInLastChunk = kChunkSlots;
  std::deque<Slot*> m_ended;
  size_t m_live = 0;
};

// One interface call on a handle, counted on its session (and on its
// context, when it is one) while it runs.
class SessionCall {
 public:
  explicit SessionCall(const void* handle) : m_counted(HandleTable::Instance().Enter(handle)) {}
  ~SessionCall() { HandleTable::Instance().Leave(m_counted); }
  SessionCall(const SessionCall&) = delete;
  SessionCall& operator=(const SessionCall&) = delete;

 private:
  HandleTable::Counted m_counted;
};

// Work a call hands to another thread (the deferred end of a context it
// closed), counted on the session like a call until it is destroyed.
class SessionHold {
 public:
  explicit SessionHold(const void* handle) : m_counted(HandleTable::Instance().Enter(handle, false, false)) {}
  ~SessionHold() { HandleTable::Instance().Leave(m_counted); }
  SessionHold(const SessionHold&) = delete;
  SessionHold& operator=(const SessionHold&) = delete;

 private:
  HandleTable::Counted m_counted;
};

}  // namespace rosdk
