#include "engine/streaming/live/StreamClient.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/streaming/live/LiveSettings.h"
#include "sysutils/Platform.h"

const char CStreamClient::kFrameGotSignal[] =
    "2FrameGot(time64_t,SysUtils::RefcntPointer,int,int,IPBPlayer::frameInfo,IStreamClient*)";
const char CStreamClient::kAudioGotSignal[] = "2AudioGot(char*,int,int,int,int,IStreamClient*)";
const char CStreamClient::kErrorOccurredSignal[] = "2ErrorOccurred(IStreamClient::ErrorType,IStreamClient*)";

namespace {

// Clients whose delivery runs on this thread's stack, innermost last.
thread_local std::vector<const CStreamClient*> tDelivering;

}  // namespace

void IStreamClient::RegisterMetaTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qRegisterMetaType<time64_t>("time64_t");
    qRegisterMetaType<SysUtils::RefcntPointer>("SysUtils::RefcntPointer");
    qRegisterMetaType<IPBPlayer::frameInfo>("IPBPlayer::frameInfo");
    qRegisterMetaType<IStreamClient*>("IStreamClient*");
    qRegisterMetaType<IStreamClient::ErrorType>("IStreamClient::ErrorType");
  });
}

// Counts one delivery: raised before the blocked flag is read, so a
// RemoveReceiver that sets the flag and then sees no delivery in flight knows
// none can start towards the receiver it is about to disconnect.
class CStreamClient::DeliveryScope {
 public:
  explicit DeliveryScope(CStreamClient* c) : c_(c) {
    c_->inFlight_.fetch_add(1);
    tDelivering.push_back(c_);
  }
  ~DeliveryScope() {
    tDelivering.pop_back();
    c_->inFlight_.fetch_sub(1);
  }

 private:
  CStreamClient* c_;
};

// Raised before the deliveries under way are counted, so that a delivery
// either is counted and waited for, or reads the window raised and waits for
// it to close (the same order as the blocked flag and a removal).
class CStreamClient::ConnectWindow {
 public:
  static constexpr int64_t kLookMicros = 500;

  explicit ConnectWindow(CStreamClient* c) : c_(c) {
    c_->connecting_.fetch_add(1);
    // Bounded like a removal's wait: a slot that waits for a lock held by
    // the caller here would otherwise never end. Only the order the thread
    // sanitizer sees is lost then; Qt's own still holds. Deliveries are
    // short, so the looks are close together.
    const Streaming::LiveSettings& s = Streaming::liveSettings();
    const int64_t limit = static_cast<int64_t>(s.waitIdleSleepMillis) * 1000 * s.waitIdleRoundsPerUnit *
                          std::max(1, s.removeReceiverWaitUnits);
    const int64_t deadline = SysUtils::monotonicMicros() + limit;
    const int own = c_->OwnDeliveries();
    while (c_->inFlight_.load() > own && SysUtils::monotonicMicros() <= deadline) SysUtils::systemNap(kLookMicros);
  }
  ~ConnectWindow() {
    {
      std::lock_guard<std::mutex> lock(c_->connectLock_);
      c_->connecting_.fetch_sub(1);
    }
    c_->connectEnded_.notify_all();
  }
  ConnectWindow(const ConnectWindow&) = delete;
  ConnectWindow& operator=(const ConnectWindow&) = delete;

 private:
  CStreamClient* c_;
};

CStreamClient::CStreamClient(const SConnectInfo* info) {
  RegisterMetaTypes();
  if (info) SetConnectInfo(info);
}

CStreamClient::~CStreamClient() = default;

void CStreamClient::SetConnectInfo(const SConnectInfo* info) {
  if (info) info_ = *info;
}

bool CStreamClient::HasReceivers() {
  std::lock_guard<std::mutex> lock(receiversLock_);
  return !receivers_.isEmpty();
}

QString CStreamClient::GetCodecName() {
  std::lock_guard<std::mutex> lock(codecLock_);
  return codecName_;
}

void CStreamClient::SetCodecName(const QString& name) {
  std::lock_guard<std::mutex> lock(codecLock_);
  codecName_ = name;
}

void CStreamClient::AddReceiver(QObject* receiver, const char* frameSlot, const char* audioSlot,
                                const char* errorSlot) {
  if (!receiver) return;
  bool first = false;
  if (!ListReceiver(receiver, &first)) return;
  ConnectReceiver(receiver, frameSlot, audioSlot, errorSlot, Qt::DirectConnection);
  if (first) Start();
}

void CStreamClient::ConnectReceiver(QObject* receiver, const char* frameSlot, const char* audioSlot,
                                    const char* errorSlot, Qt::ConnectionType type) {
  if (!frameSlot && !audioSlot && !errorSlot) return;
  const ConnectWindow window(this);
  if (frameSlot) connect(this, kFrameGotSignal, receiver, frameSlot, type);
  if (audioSlot) connect(this, kAudioGotSignal, receiver, audioSlot, type);
  if (errorSlot) connect(this, kErrorOccurredSignal, receiver, errorSlot, type);
}

bool CStreamClient::ListReceiver(QObject* receiver, bool* first) {
  std::lock_guard<std::mutex> lock(receiversLock_);
  if (receivers_.contains(receiver)) return false;
  *first = receivers_.isEmpty();
  receivers_.append(receiver);
  return true;
}

void CStreamClient::UnblockDelivery() {
  // An unblock without a block of its own changes nothing.
  int n = blocked_.load();
  while (n > 0 && !blocked_.compare_exchange_weak(n, n - 1)) {
  }
}

bool CStreamClient::RemoveReceiver(QObject* receiver, bool wait) {
  if (!receiver) return true;
  {
    std::lock_guard<std::mutex> lock(receiversLock_);
    receivers_.removeAll(receiver);
  }
  BlockDelivery();
  bool idle = true;
  if (wait)
    idle = WaitIdle(Streaming::liveSettings().removeReceiverWaitUnits);
  else
    idle = inFlight_.load() <= OwnDeliveries();
  disconnect(this, nullptr, receiver, nullptr);
  UnblockDelivery();
  // Decided after the wait: a receiver added by another caller meanwhile has
  // already restarted the stream and keeps it.
  if (!HasReceivers()) Stop();
  return idle;
}

void CStreamClient::Restart() {
  const bool audio = IsAudioEnabled();
  Stop();
  Start();
  if (audio) EnableAudio(true);
}

int CStreamClient::OwnDeliveries() const {
  int n = 0;
  for (const CStreamClient* c : tDelivering)
    if (c == this) ++n;
  return n;
}

bool CStreamClient::WaitIdle(int n) {
  const Streaming::LiveSettings& s = Streaming::liveSettings();
  const int limit = n <= 0 ? s.waitIdleDefaultRounds : s.waitIdleRoundsPerUnit * n;
  const int own = OwnDeliveries();
  // Deliveries end in real time, so the pause between looks is real; the
  // limit is kept on the engine's clock.
  const int64_t pause = static_cast<int64_t>(s.waitIdleSleepMillis) * 1000;
  const int64_t deadline = SysUtils::monotonicMicros() + static_cast<int64_t>(limit + 1) * pause;
  while (inFlight_.load() > own) {
    if (SysUtils::monotonicMicros() > deadline) return false;
    SysUtils::systemNap(pause);
  }
  return true;
}

template <typename Signal>
bool CStreamClient::Emit(Signal signal) {
  for (;;) {
    {
      DeliveryScope scope(this);
      if (blocked_.load() > 0) return false;
      // Counted already, so a window opened from here on waits for this
      // delivery; one of this client's deliveries further up this thread's
      // stack is waited for by any window open now.
      if (connecting_.load() == 0 || OwnDeliveries() > 1) {
        signal();
        return true;
      }
    }
    // Uncounted while it waits: the window's thread waits for the
    // deliveries under way, not for this one.
    std::unique_lock<std::mutex> lock(connectLock_);
    connectEnded_.wait(lock, [this] { return connecting_.load() == 0; });
  }
}

void CStreamClient::DeliverFrame(time64_t ts, const SysUtils::RefcntPointer& buf, int width, int height,
                                 const IPBPlayer::frameInfo& info) {
  if (Emit([&] { emit FrameGot(ts, buf, width, height, info, this); })) callbackCount_.fetch_add(1);
}

void CStreamClient::DeliverAudio(char* data, int length, int bitsPerSample, int samplesPerSec, int channels) {
  Emit([&] { emit AudioGot(data, length, bitsPerSample, samplesPerSec, channels, this); });
}

// A relay's deliveries are its own, as its removals wait for them; they are
// not counted as callbacks.
void CStreamClient::OnFrameGot(time64_t ts, SysUtils::RefcntPointer buf, int iWidth, int iHeight,
                               IPBPlayer::frameInfo info, IStreamClient*) {
  Emit([&] { emit FrameGot(ts, buf, iWidth, iHeight, info, this); });
}

void CStreamClient::OnAudioGot(char* buf, int len, int bitsPerSample, int samplesPerSec, int channels, IStreamClient*) {
  Emit([&] { emit AudioGot(buf, len, bitsPerSample, samplesPerSec, channels, this); });
}

void CStreamClient::OnErrorOccurred(IStreamClient::ErrorType type, IStreamClient*) { emit ErrorOccurred(type, this); }

void CStreamClient::OnFrameResolutionChanged(int iWidth, int iHeight, IStreamClient*) {
  emit FrameResolutionChanged(iWidth, iHeight, this);
}

void CStreamClient::OnCodecChanged(QString sCodecName, IStreamClient*) { emit CodecChanged(sCodecName, this); }
