// The engine's interface to one media stream of one device (live video, live
// metadata, playback). Frames, audio and errors are emitted on the session's
// threads and reach receivers through direct connections: a receiver's
// thread may run no Qt event loop (a C caller of the flat interface has
// none), where a queued error would never arrive.
#pragma once

#include <cstdint>

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>

#include "engine/streaming/live/ConnectInfo.h"
#include "engine/streaming/live/FrameInfo.h"
#include "sysutils/RefcntPointer.h"

namespace Streaming {
class IStreamAgent;
}

class IStreamClient : public QThread {
  Q_OBJECT

 public:
  enum ErrorType {
    ErrorNone = 0,
    ErrorStreamFailed = 1,  // live: server error 1043
    ErrorEndOfData = 2,
    ErrorConnectionLost = 3,
    ErrorServerRefused = 5,  // server error 1002
  };
  Q_ENUM(ErrorType)

  explicit IStreamClient(QObject* parent = nullptr) : QThread(parent) {}
  ~IStreamClient() override = default;

  virtual void AddReceiver(QObject* receiver, const char* frameSlot, const char* audioSlot, const char* errorSlot) = 0;
  // True when no delivery to the receiver can still be running on return.
  virtual bool RemoveReceiver(QObject* receiver, bool wait) = 0;
  virtual void BlockDelivery() = 0;
  virtual void UnblockDelivery() = 0;
  virtual void Restart() = 0;
  virtual bool HasReceivers() = 0;
  virtual QString GetHost() = 0;
  virtual int GetPort() = 0;
  virtual uint64_t GetServerId() = 0;
  virtual uint64_t GetSecondaryId() = 0;
  virtual uint64_t GetDeviceId() = 0;
  virtual int GetProfile() = 0;
  virtual Streaming::IStreamAgent* GetAgent() = 0;
  virtual float GetBitRate() = 0;
  virtual float GetFrameRate() = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  virtual QString GetCodecName() = 0;
  virtual void LogStatistics() = 0;
  virtual void EnableAudio(bool on) = 0;
  virtual bool IsAudioEnabled() = 0;

  // Registers the signal argument types with Qt (once per process).
  static void RegisterMetaTypes();

 signals:
  void FrameGot(time64_t ts, SysUtils::RefcntPointer buf, int iWidth, int iHeight, IPBPlayer::frameInfo info,
                IStreamClient* pStreamClient);
  void AudioGot(char* buf, int len, int bitsPerSample, int samplesPerSec, int channels, IStreamClient* pStreamClient);
  void ErrorOccurred(IStreamClient::ErrorType type, IStreamClient* pStreamClient);
  void FrameResolutionChanged(int iWidth, int iHeight, IStreamClient* pStreamClient);
  void CodecChanged(QString sCodecName, IStreamClient* pStreamClient);

 public slots:
  // Re-emit the signal with this client as the sender, so one client can
  // relay another's signals.
  virtual void OnFrameGot(time64_t ts, SysUtils::RefcntPointer buf, int iWidth, int iHeight, IPBPlayer::frameInfo info,
                          IStreamClient* pStreamClient) = 0;
  virtual void OnAudioGot(char* buf, int len, int bitsPerSample, int samplesPerSec, int channels,
                          IStreamClient* pStreamClient) = 0;
  virtual void OnErrorOccurred(IStreamClient::ErrorType type, IStreamClient* pStreamClient) = 0;
  virtual void OnFrameResolutionChanged(int iWidth, int iHeight, IStreamClient* pStreamClient) = 0;
  virtual void OnCodecChanged(QString sCodecName, IStreamClient* pStreamClient) = 0;
};

Q_DECLARE_METATYPE(SysUtils::RefcntPointer)
Q_DECLARE_METATYPE(IPBPlayer::frameInfo)
Q_DECLARE_METATYPE(IStreamClient*)
