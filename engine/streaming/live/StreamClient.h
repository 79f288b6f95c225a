// What every stream client shares: the receiver list and its connections,
// the delivery guard that lets a receiver go while frames flow, size, codec
// and counter bookkeeping, the connection record and the signal emitters.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <QList>

#include "engine/streaming/live/IStreamClient.h"
#include "sysutils/Time64.h"

class CStreamClient : public IStreamClient {
  Q_OBJECT

 public:
  explicit CStreamClient(const SConnectInfo* info);
  ~CStreamClient() override;

  void AddReceiver(QObject* receiver, const char* frameSlot, const char* audioSlot, const char* errorSlot) override;
  bool RemoveReceiver(QObject* receiver, bool wait) override;
  // Blocks nest: delivery resumes when every block has been lifted, so two
  // removals at once cannot unblock each other's wait.
  void BlockDelivery() override { blocked_.fetch_add(1); }
  void UnblockDelivery() override;
  void Restart() override;
  bool HasReceivers() override;
  int GetWidth() override { return width_.load(); }
  int GetHeight() override { return height_.load(); }
  QString GetCodecName() override;
  void EnableAudio(bool) override {}
  bool IsAudioEnabled() override { return false; }
  virtual void SetConnectInfo(const SConnectInfo* info);

  void OnFrameGot(time64_t ts, SysUtils::RefcntPointer buf, int iWidth, int iHeight, IPBPlayer::frameInfo info,
                  IStreamClient* pStreamClient) override;
  void OnAudioGot(char* buf, int len, int bitsPerSample, int samplesPerSec, int channels,
                  IStreamClient* pStreamClient) override;
  void OnErrorOccurred(IStreamClient::ErrorType type, IStreamClient* pStreamClient) override;
  void OnFrameResolutionChanged(int iWidth, int iHeight, IStreamClient* pStreamClient) override;
  void OnCodecChanged(QString sCodecName, IStreamClient* pStreamClient) override;

  // Slot signatures receivers use (Qt's method signatures, slot marker first
  // when built with SLOT()).
  static const char kFrameGotSignal[];
  static const char kAudioGotSignal[];
  static const char kErrorOccurredSignal[];

  uint32_t ReceiveCount() const { return receiveCount_.load(); }
  uint32_t CallbackCount() const { return callbackCount_.load(); }
  // Deliveries under way on any thread.
  int InFlight() const { return inFlight_.load(); }
  const SConnectInfo& ConnectInfo() const { return info_; }

 protected:
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void DeliverFrame(time64_t ts, const SysUtils::RefcntPointer& buf, int width, int height,
                            const IPBPlayer::frameInfo& info);
  virtual void DeliverAudio(char* data, int length, int bitsPerSample, int samplesPerSec, int channels);
  // Waits while deliveries run (other than one on the calling thread's own
  // stack, so a receiver may remove itself from inside its slot). False when
  // they still run after the wait: up to 5.1 s for n <= 0, else about n s.
  virtual bool WaitIdle(int n);

  // Lists `receiver`: false when it is listed already (it keeps the one
  // connection it has), else true with *first telling whether it is the
  // only one.
  bool ListReceiver(QObject* receiver, bool* first);
  // Connects the given slots of `receiver` (each may be null) while no
  // delivery of this client is under way on another thread; deliveries that
  // come meanwhile wait for the connections to be made. A delivery thread
  // reaches a receiver through Qt's connection list, which Qt publishes with
  // its own atomics: this way what the connecting thread did first (made the
  // receiver, listed it) also comes before every delivery that can reach it
  // in an order our own atomics state, and the thread sanitizer sees.
  void ConnectReceiver(QObject* receiver, const char* frameSlot, const char* audioSlot, const char* errorSlot,
                       Qt::ConnectionType type);

  void SetSize(int width, int height) {
    width_.store(width);
    height_.store(height);
  }
  void SetCodecName(const QString& name);

  std::atomic<uint32_t> receiveCount_{0};
  std::atomic<uint32_t> callbackCount_{0};
  SConnectInfo info_;

 private:
  class DeliveryScope;
  class ConnectWindow;
  int OwnDeliveries() const;
  // Runs `signal` as one delivery: false when deliveries are blocked. Waits
  // while receivers are being connected (unless this thread is inside a
  // delivery of this client already, which the connecting thread waits for).
  template <typename Signal>
  bool Emit(Signal signal);

  QList<QObject*> receivers_;
  std::mutex receiversLock_;
  std::atomic<int> blocked_{0};
  std::atomic<int> inFlight_{0};
  // Connection windows open (ConnectReceiver); the deliveries that meet one
  // wait on the condition for it to close.
  std::atomic<int> connecting_{0};
  std::mutex connectLock_;
  std::condition_variable connectEnded_;
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
  std::mutex codecLock_;
  QString codecName_;
};
