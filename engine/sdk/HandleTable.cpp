#include "engine/sdk/HandleTable.h"

#include <algorithm>
#include <iterator>

namespace rosdk {

HandleTable& HandleTable::Instance() {
  // Never destroyed: teardowns still running at the program's end end
  // their handles here.
  static HandleTable* const table = new HandleTable;
  return *table;
}

HandleTable::Slot* HandleTable::Take(HandleKind kind, uint8_t type, void* object, const RoSDKHandle* session) {
  std::lock_guard<std::mutex> locker(m_lock);
  // Checked under the lock the session's end takes: either the handle is
  // made first and ends with the session, or the session has ended and no
  // handle is made. A session handle the caller made itself has no slot:
  // its handles belong to no session, as before.
  Slot* owner = session ? SlotOf(session) : nullptr;
  if (owner && (!owner->live || owner->kind != HandleKind::kSession)) return nullptr;
  Slot* slot = nullptr;
  // A session slot whose ended calls are still running waits its turn again.
  if (m_ended.size() > kQuarantine && m_ended.front()->calls > 0) {
    m_ended.push_back(m_ended.front());
    m_ended.pop_front();
  }
  if (m_ended.size() > kQuarantine && m_ended.front()->calls == 0) {
    slot = m_ended.front();
    m_ended.pop_front();
  } else {
    if (m_usedInLastChunk == kChunkSlots) {
      m_chunks.emplace_back(new Slot[kChunkSlots]);
      m_usedInLastChunk = 0;
    }
    slot = &m_chunks.back()[m_usedInLastChunk++];
  }
  slot->handle = RoSDKHandle{type, object};
  slot->kind = kind;
  slot->live = true;
  slot->session = owner;
  ++m_live;
  return slot;
}

HandleTable::Slot* HandleTable::SlotOf(const void* handle) const {
  const auto address = reinterpret_cast<uintptr_t>(handle);
  for (const std::unique_ptr<Slot[]>& chunk : m_chunks) {
    const auto first = reinterpret_cast<uintptr_t>(chunk.get());
    if (address < first || address >= first + kChunkSlots * sizeof(Slot)) continue;
    if ((address - first) % sizeof(Slot) != 0) return nullptr;
    return &chunk[(address - first) / sizeof(Slot)];
  }
  return nullptr;
}

RoSDKHandle* HandleTable::NewSession(uint8_t type) {
  return &Take(HandleKind::kSession, type, nullptr, nullptr)->handle;
}

RoSDKHandle* HandleTable::NewContext(HandleKind kind, uint8_t type, void* object, const RoSDKHandle* session) {
  Slot* slot = Take(kind, type, object, session);
  return slot ? &slot->handle : nullptr;
}

RoSDKCallbackHandle* HandleTable::NewRegistration(uint8_t type, void* registration, const RoSDKHandle* session) {
  // The two handle records share their layout: the registration reads
  // through the same two fields.
  Slot* slot = Take(HandleKind::kRegistration, type, registration, session);
  return slot ? &slot->registration : nullptr;
}

HandleFacts HandleTable::Find(const void* handle) const {
  std::lock_guard<std::mutex> locker(m_lock);
  const Slot* slot = SlotOf(handle);
  // A slot never handed out reads as ended: nothing is there to use.
  if (!slot) return HandleFacts{};
  return HandleFacts{slot->live ? HandleState::kLive : HandleState::kEnded, slot->kind};
}

void HandleTable::EndLocked(Slot* slot) {
  // The object stays in the slot: a call counted on the session may still
  // be reading it, and the checks refuse the ended handle before any use.
  slot->live = false;
  slot->session = nullptr;
  m_ended.push_back(slot);
  --m_live;
}

bool HandleTable::End(const void* handle) {
  std::lock_guard<std::mutex> locker(m_lock);
  Slot* slot = SlotOf(handle);
  if (!slot || !slot->live) return false;
  EndLocked(slot);
  return true;
}

bool HandleTable::EndSession(const RoSDKHandle* session, std::vector<EndedHandle>* ended) {
  std::lock_guard<std::mutex> locker(m_lock);
  Slot* owner = SlotOf(session);
  if (!owner || !owner->live || owner->kind != HandleKind::kSession) return false;
  for (const std::unique_ptr<Slot[]>& chunk : m_chunks) {
    for (size_t i = 0; i < kChunkSlots; ++i) {
      Slot* slot = &chunk[i];
      if (!slot->live || slot->session != owner) continue;
      ended->push_back(EndedHandle{slot->kind, slot->handle.type, slot->handle.object});
      EndLocked(slot);
    }
  }
  EndLocked(owner);
  return true;
}

namespace {
// The sessions and contexts with calls of this thread in flight, innermost last.
thread_local std::vector<const void*> tCalls;

void ForgetOwnCall(const void* slot) {
  const auto own = std::find(tCalls.rbegin(), tCalls.rend(), slot);
  if (own != tCalls.rend()) tCalls.erase(std::next(own).base());
}
}  // namespace

HandleTable::Counted HandleTable::Enter(const void* handle, bool ofThisThread, bool onContext) {
  std::lock_guard<std::mutex> locker(m_lock);
  Slot* slot = SlotOf(handle);
  if (!slot || !slot->live) return Counted{};
  Slot* session = slot->kind == HandleKind::kSession ? slot : const_cast<Slot*>(slot->session);
  if (!session) return Counted{};
  Slot* context =
      onContext && (slot->kind == HandleKind::kLiveView || slot->kind == HandleKind::kPlayback) ? slot : nullptr;
  ++session->calls;
  if (ofThisThread) tCalls.push_back(session);
  if (context) {
    ++context->calls;
    if (ofThisThread) tCalls.push_back(context);
  }
  return Counted{session, context};
}

void HandleTable::Leave(const Counted& counted) {
  if (!counted.session) return;
  std::lock_guard<std::mutex> locker(m_lock);
  for (const void* counter : {counted.context, counted.session}) {
    if (!counter) continue;
    --static_cast<Slot*>(const_cast<void*>(counter))->calls;
    ForgetOwnCall(counter);
  }
  // Told under the lock: the waiter frees the session's objects as soon as
  // it sees the count down.
  m_callEnded.notify_all();
}

void HandleTable::WaitForCalls(const void* handle) {
  std::unique_lock<std::mutex> locker(m_lock);
  const Slot* slot = SlotOf(handle);
  if (!slot) return;
  const auto own = static_cast<int>(std::count(tCalls.begin(), tCalls.end(), slot));
  m_callEnded.wait(locker, [&] { return slot->calls <= own; });
}

size_t HandleTable::LiveCount() const {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_live;
}

}  // namespace rosdk
