// The talk of one opened set of cameras: the microphone capture, the session
// it sends to, and the switches of talk, one at a time. Every thread that
// touches the capture (a camera screen's switch worker, the grid's end of
// talk, the engine's talk-ended notices, the logout) does it here under one
// lock, and the threads that end talk share the line, so the capture goes
// with the last of them and never under a switch that uses it.
//
// Ending talk for the whole set begins a new epoch: a switch asked for in an
// earlier one (still queued on the worker of a camera screen that has gone)
// is dropped, so nothing turns the microphone on behind the user's back. An
// end runs on a thread of its own, which may come late; whoever takes the
// line next runs the ends asked for before it first, so a switch asked for
// after an end (talk pressed again right after a talk error) comes after it.
//
//   auto line = TalkLine::create(std::move(capture));
//   const uint64_t epoch = line->epoch();                  // when the user asks
//   line->switchTalk(session, camera, true, epoch);        // on a worker
//   line->endTalkInBackground(sessions);                   // the camera screen went
//   line->close();                                         // the logout
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/Bridge/BridgeServices.h"

namespace sb {

class ControlHelper;

class TalkLine : public std::enable_shared_from_this<TalkLine> {
 public:
  // `capture` may be null: the switches then only talk to the servers.
  static std::shared_ptr<TalkLine> create(std::unique_ptr<TalkCapture> capture);
  ~TalkLine();
  TalkLine(const TalkLine &) = delete;
  TalkLine &operator=(const TalkLine &) = delete;

  // Whether talk is on, as the screens see it: set as a switch begins, put
  // back when the server refuses, cleared as an end for the set is asked.
  std::atomic<bool> talkEnable{false};

  // The epoch a request asked for now belongs to.
  uint64_t epoch() const { return epoch_.load(); }

  // Switches talk on the session's camera on the calling thread, which waits
  // for the server; then the capture follows. Nothing happens when talk is
  // already so, when `epoch` has passed, or once the line is closed.
  void switchTalk(const std::shared_ptr<ControlHelper> &session, int32_t camera, bool state, uint64_t epoch);
  // Begins a new epoch and, when talk may be on or a switch is under way,
  // ends talk (the capture stops, then every session tells its server) on a
  // thread of its own, after that switch and before any switch
  // asked for in the new epoch. Returns at once: an engine thread inside a
  // talk send may call it.
  void endTalkInBackground(std::vector<std::shared_ptr<ControlHelper>> sessions);
  // For good (the sessions log out): a new epoch, no switch from now on, and
  // on a thread of its own, after a switch under way, the capture stops and
  // goes. The servers are not told. Returns at once.
  void close();

  // Whether the capture records now.
  bool isCapturing();

 private:
  explicit TalkLine(std::unique_ptr<TalkCapture> capture);
  // With lock_ held: the capture stops and sends to nobody.
  void stopCapture();
  // With lock_ held: the capture stops, then every session tells its server.
  void endTalkLocked(const std::vector<std::shared_ptr<ControlHelper>> &sessions);
  // With lock_ held: the end asked for by endTalkInBackground, unless
  // whoever held the line before has run it.
  void runAskedEndLocked();
  // Runs `job` with lock_ held on a thread of its own; what it holds is let
  // go on the main thread (the sessions end there).
  void inBackground(std::function<void()> job);

  std::mutex lock_;  // one switch at a time; guards the two below
  // Held also to let the capture go, and by isCapturing, which reads it
  // without waiting for a switch.
  std::mutex captureLock_;
  std::unique_ptr<TalkCapture> capture_;
  // The session the capture sends to: it lives while the capture may call it.
  std::shared_ptr<ControlHelper> receiver_;
  std::atomic<uint64_t> epoch_{0};
  // Taken alone or inside lock_; guards the two below. The epoch begins under
  // it too: a switch asked for in the new epoch finds the end asked for.
  std::mutex endLock_;
  bool endAsked_ = false;
  std::vector<std::shared_ptr<ControlHelper>> endSessions_;
  // Switches waiting for lock_ or holding it.
  std::atomic<int> switching_{0};
  std::atomic<bool> closed_{false};
};

}  // namespace sb
