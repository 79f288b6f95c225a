// Live audio and talk on the single-camera screen. The audio and talk
// buttons ask the bridge for the other state and hold the toolbar; the
// live-status watcher sees the bridge agree and releases it. A change the
// bridge has not taken within kPendingChangeMs is taken back: audio with a
// warning, talk silently. During playback the audio button (and the playback
// menu's switch) turns the server's playback audio on or off at once.
// Talk is switched at the bridge on a worker (switchTalk).
#include <memory>
#include <utility>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/RequestLine.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Camera/SinglePageViewController_1X1.h"
#include "Classes/UIKit/ActivityIndicator.h"

namespace sb {

namespace {

const char kAudioFailed[] = "Unable to load audio - insufficient bandwidth";
const char kTalkOccupied[] = "The talk connection has been occupied.";

}  // namespace

void SingleCamViewController::switchTalk(int32_t chIndex, bool on) {
  std::shared_ptr<ServerManager> mgr = manager();
  if (!mgr) return;
  if (!talkSwitch_) {
    const std::weak_ptr<int> alive = alive_;
    talkSwitch_ = std::make_unique<RequestLine<TalkRequest>>([alive, this](TalkRequest &request) {
      request.manager->setTalkStateByChIndex(request.channel, request.on, request.epoch);
      // The manager ends on the main thread, if the request held it last.
      MainThread::letGoOf(std::move(request.manager));
      // The watcher confirms the switch; the toolbar shows the bridge's
      // answer at once. The screen is deleted on the main thread, so the
      // check there cannot race with it.
      MainThread::post([alive, this] {
        if (!alive.expired()) refreshToolBar();
      });
    });
  }
  // Asked for now: once talk has ended for the whole set (this screen
  // went), the bridge drops it.
  const uint64_t epoch = mgr->talkEpoch();
  talkSwitch_->post(TalkRequest{std::move(mgr), chIndex, on, epoch});
}

void SingleCamViewController::letGoOfTalkSwitch() {
  if (!talkSwitch_) return;
  // A switch still being made finishes on its own; its worker is joined
  // off the main thread.
  talkSwitch_.reset();
  // Whichever way the screen went, its talk ends with it, and a switch it
  // left queued is dropped.
  ServerManager::disableTalkFuncInBackground(manager());
}

bool SingleCamViewController::isSwitchingTalk() const { return talkSwitch_ && talkSwitch_->isBusy(); }

void SingleCamViewController::startWaitTimer(ServiceTimer *&timer, void (SingleCamViewController::*reset)()) {
  if (timer) return;
  timer = new ServiceTimer(this);
  connect(timer, &ServiceTimer::timeout, this, reset);
  timer->start(kPendingChangeMs, false);
}

void SingleCamViewController::cancelAudioTimer() {
  if (!audioWaitTimer_) return;
  audioWaitTimer_->stop();
  audioWaitTimer_->deleteLater();
  audioWaitTimer_ = nullptr;
}

void SingleCamViewController::cancelTalkTimer() {
  if (!talkWaitTimer_) return;
  talkWaitTimer_->stop();
  talkWaitTimer_->deleteLater();
  talkWaitTimer_ = nullptr;
}

// ---- Audio

void SingleCamViewController::audioPressed() {
  audiochange();
  refreshToolBar();
}

void SingleCamViewController::audiochange() {
  auto mgr = manager();
  if (!mgr) return;
  const int32_t k = getCurrentChIndex();
  const int32_t mode = eViewModeType();
  if (mode == kPlayback) {
    PbMenuViewControllerAudioChange();
    return;
  }
  if (mode != kDigitalPtz) return;
  isHoldButton_ = true;
  if (imageview_ && !imageview_->mIndicator()->isAnimating()) imageview_->mIndicator()->startAnimating();
  const bool wanted = !liveviewaudioenable_;
  liveviewaudioenable_ = wanted;
  mgr->setLiveviewAudioStateByChIndex(k, wanted);
  startWaitTimer(audioWaitTimer_, &SingleCamViewController::resetAudioStatus);
}

void SingleCamViewController::resetAudioStatus() {
  // The timer fires once: whatever the mode, none of its kind runs now.
  cancelAudioTimer();
  if (eViewModeType() == kDigitalPtz) {
    isHoldButton_ = false;
    if (imageview_) imageview_->mIndicator()->stopAnimating();
    const bool restored = !liveviewaudioenable_;
    liveviewaudioenable_ = restored;
    if (auto mgr = manager()) mgr->setLiveviewAudioStateByChIndex(getCurrentChIndex(), restored);
  }
  refreshToolBar();
  showWarning(QString::fromLatin1(kAudioFailed));
}

// ---- Talk

void SingleCamViewController::talkPressed() {
  talkchange();
  refreshToolBar();
}

void SingleCamViewController::talkchange() {
  auto mgr = manager();
  if (!mgr) return;
  isHoldButton_ = true;
  if (imageview_ && !imageview_->mIndicator()->isAnimating()) imageview_->mIndicator()->startAnimating();
  const bool wanted = !talkenable_;
  talkenable_ = wanted;
  // The bridge starts or ends the talk session and the microphone capture.
  switchTalk(getCurrentChIndex(), wanted);
  startWaitTimer(talkWaitTimer_, &SingleCamViewController::resetTalkStatus);
}

void SingleCamViewController::resetTalkStatus() {
  cancelTalkTimer();
  if (eViewModeType() == kDigitalPtz) {
    isHoldButton_ = false;
    if (imageview_) imageview_->mIndicator()->stopAnimating();
    const bool restored = !talkenable_;
    talkenable_ = restored;
    switchTalk(getCurrentChIndex(), restored);
  }
  refreshToolBar();
}

void SingleCamViewController::getTalkReserved(const QString & /*srv*/, const QString & /*usr*/) {
  // Engine threads bring the notice; the screen's work waits for the main
  // thread, which this thread does not wait for.
  postToMain([this] {
    showWarning(QString::fromLatin1(kTalkOccupied));
    if (!talkenable_) return;
    talkenable_ = false;
    refreshToolBar();
  });
}

void SingleCamViewController::getTalkSessionError() {
  postToMain([this] {
    if (!talkenable_) return;
    talkenable_ = false;
    refreshToolBar();
  });
}

// ---- The watcher's findings

void SingleCamViewController::liveAudioTalkChecked(int32_t chIndex, bool audioWanted, bool audioAgrees, bool talkWanted,
                                                   bool talkAgrees) {
  // A switch made since the round read the bridge is judged by a later round.
  if (liveviewaudioenable_ == audioWanted) {
    if (audioAgrees) {
      cancelAudioTimer();
    } else if (eViewModeType() == kDigitalPtz && getCurrentChIndex() == chIndex) {
      // Still not taken: asked again, until the wait gives up.
      if (auto mgr = manager()) mgr->setLiveviewAudioStateByChIndex(chIndex, audioWanted);
    }
  }
  if (talkAgrees && talkenable_ == talkWanted) cancelTalkTimer();
}

}  // namespace sb
