// A Qt receiver for the stream-client tests: records what the client emits,
// in order, and lets a test wait for it (pumping the test thread's events
// for the signals that are queued). Declare it before the client: a client's
// session threads may call its slots until the client is gone, and a receiver
// whose members are freed first would be called half destroyed.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/streaming/live/IStreamClient.h"

class LiveReceiver : public QObject {
  Q_OBJECT

 public:
  struct Frame {
    int64_t time;
    int width;
    int height;
    IPBPlayer::frameInfo info;
    std::string bytes;  // copied when keepBytes
  };

  std::mutex m;
  std::condition_variable cv;
  std::vector<Frame> frames;
  std::vector<std::string> events;  // "resolution WxH", "frame", "codec NAME", "error N", "audio"
  std::vector<int> errors;
  std::vector<std::vector<int>> audio;  // len, bits, rate, channels
  std::vector<IStreamClient*> senders;
  bool keepBytes = false;
  std::function<void()> onFrame;  // runs inside the frame slot

  static const char* frameSlot() {
    return SLOT(FrameCallback(time64_t, SysUtils::RefcntPointer, int, int, IPBPlayer::frameInfo, IStreamClient*));
  }
  static const char* audioSlot() { return SLOT(AudioCallback(char*, int, int, int, int, IStreamClient*)); }
  static const char* errorSlot() { return SLOT(ErrorCallback(IStreamClient::ErrorType, IStreamClient*)); }

  void watch(IStreamClient* client) {
    connect(client, &IStreamClient::FrameResolutionChanged, this, &LiveReceiver::ResolutionChanged,
            Qt::DirectConnection);
    connect(client, &IStreamClient::CodecChanged, this, &LiveReceiver::CodecChanged, Qt::DirectConnection);
  }

  size_t frameCount() {
    std::lock_guard<std::mutex> l(m);
    return frames.size();
  }
  size_t errorCount() {
    std::lock_guard<std::mutex> l(m);
    return errors.size();
  }

  // Waits (pumping the event loop) until pred holds under the lock.
  bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      QCoreApplication::processEvents();
      {
        std::unique_lock<std::mutex> l(m);
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        cv.wait_for(l, std::chrono::milliseconds(10));
      }
    }
  }

 public slots:
  void FrameCallback(time64_t ts, SysUtils::RefcntPointer buf, int w, int h, IPBPlayer::frameInfo info,
                     IStreamClient* client) {
    if (onFrame) onFrame();
    std::lock_guard<std::mutex> l(m);
    Frame f{ts, w, h, info, std::string()};
    if (keepBytes && buf.buffer() && w > 0 && h > 0)
      f.bytes.assign(static_cast<const char*>(buf.buffer()), static_cast<size_t>(w) * h * 3 / 2);
    frames.push_back(std::move(f));
    events.push_back("frame");
    senders.push_back(client);
    cv.notify_all();
  }
  void AudioCallback(char* buf, int len, int bits, int rate, int channels, IStreamClient*) {
    std::lock_guard<std::mutex> l(m);
    audio.push_back({len, bits, rate, channels, buf ? 1 : 0});
    cv.notify_all();
  }
  void ErrorCallback(IStreamClient::ErrorType type, IStreamClient*) {
    std::lock_guard<std::mutex> l(m);
    errors.push_back(static_cast<int>(type));
    events.push_back("error " + std::to_string(static_cast<int>(type)));
    cv.notify_all();
  }
  void ResolutionChanged(int w, int h, IStreamClient*) {
    std::lock_guard<std::mutex> l(m);
    events.push_back("resolution " + std::to_string(w) + "x" + std::to_string(h));
    cv.notify_all();
  }
  void CodecChanged(QString name, IStreamClient*) {
    std::lock_guard<std::mutex> l(m);
    events.push_back("codec " + name.toStdString());
    cv.notify_all();
  }
};
