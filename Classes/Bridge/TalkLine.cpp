#include "Classes/Bridge/TalkLine.h"

#include <algorithm>
#include <utility>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/ThreadReaper.h"

namespace sb {

std::shared_ptr<TalkLine> TalkLine::create(std::unique_ptr<TalkCapture> capture) {
  return std::shared_ptr<TalkLine>(new TalkLine(std::move(capture)));
}

TalkLine::TalkLine(std::unique_ptr<TalkCapture> capture) : capture_(std::move(capture)) {}

TalkLine::~TalkLine() = default;

void TalkLine::switchTalk(const std::shared_ptr<ControlHelper> &session, int32_t camera, bool state, uint64_t epoch) {
  // Counted before the lock is asked for: an end of talk that begins its
  // epoch after this sees the switch and runs after it (endTalkInBackground).
  ++switching_;
  struct Done {
    std::atomic<int> &count;
    ~Done() { --count; }
  } done{switching_};
  std::lock_guard<std::mutex> turn(lock_);
  runAskedEndLocked();
  if (closed_ || epoch != epoch_ || !session || talkEnable == state) return;
  talkEnable = state;
  rosdk::ST_Rp_TalkAudioFormat format{};
  if (!session->setTalkStateOnCam(camera, state, &format)) {
    talkEnable = !state;
    return;
  }
  if (!state) {
    stopCapture();
    return;
  }
  // Talk ended for the set while the server answered: the end waiting
  // behind this switch tells the server; the microphone stays off.
  if (closed_ || epoch != epoch_ || !capture_) return;
  capture_->resetupAudioChain(format);
  capture_->setAudioHandleDelegate(session.get());
  // A session is let go last on the main thread, as the session's own
  // threads do; its owner may have let go while talk held it.
  ControlHelper::letGoOnMain(std::exchange(receiver_, session));
  capture_->startIOUnit();
}

void TalkLine::stopCapture() {
  if (!capture_) return;
  // The microphone goes off first; then the receiver is let go, which waits
  // for a packet being handed to it, and so on the network (this never runs
  // on the main thread but in the tests' direct calls).
  capture_->stopIOUnit();
  capture_->setAudioHandleDelegate(nullptr);
  ControlHelper::letGoOnMain(std::move(receiver_));
}

void TalkLine::endTalkLocked(const std::vector<std::shared_ptr<ControlHelper>> &sessions) {
  talkEnable = false;
  stopCapture();
  for (const auto &session : sessions)
    if (session) session->setTalkStateOnCam(0, false, nullptr);
}

void TalkLine::runAskedEndLocked() {
  std::vector<std::shared_ptr<ControlHelper>> sessions;
  {
    std::lock_guard<std::mutex> lock(endLock_);
    if (!std::exchange(endAsked_, false)) return;
    sessions.swap(endSessions_);
  }
  endTalkLocked(sessions);
  ControlHelper::letGoOnMain(std::move(sessions));
}

void TalkLine::endTalkInBackground(std::vector<std::shared_ptr<ControlHelper>> sessions) {
  {
    std::lock_guard<std::mutex> lock(endLock_);
    ++epoch_;
    const bool asked = endAsked_;
    if (!asked && !talkEnable && switching_ == 0) return;
    talkEnable = false;
    endAsked_ = true;
    for (auto &session : sessions)
      if (std::find(endSessions_.begin(), endSessions_.end(), session) == endSessions_.end())
        endSessions_.push_back(std::move(session));
    // The end asked for before, not yet run, tells these sessions too.
    if (asked) return;
  }
  inBackground([this] { runAskedEndLocked(); });
}

void TalkLine::close() {
  if (closed_.exchange(true)) return;
  ++epoch_;
  {
    std::lock_guard<std::mutex> captureLock(captureLock_);
    if (!capture_) {
      talkEnable = false;
      return;
    }
  }
  inBackground([this] {
    runAskedEndLocked();
    talkEnable = false;
    stopCapture();
    std::unique_ptr<TalkCapture> capture;
    {
      std::lock_guard<std::mutex> captureLock(captureLock_);
      capture = std::move(capture_);
    }
    // Its sender and capture threads are idle now: they are joined here.
    capture.reset();
  });
}

bool TalkLine::isCapturing() {
  std::lock_guard<std::mutex> captureLock(captureLock_);
  return capture_ && capture_->isCapturing();
}

void TalkLine::inBackground(std::function<void()> job) {
  std::shared_ptr<Thread> worker = Thread::create([self = shared_from_this(), job = std::move(job)](Thread &) mutable {
    {
      std::lock_guard<std::mutex> turn(self->lock_);
      job();
    }
    // The line's last reference may be this one: it ends on the main thread.
    job = nullptr;
    MainThread::letGoOf(std::move(self));
  });
  worker->start();
  ThreadReaper::reap(std::move(worker));
}

}  // namespace sb
