// Shared by the playback tests: a recording made by ffmpeg with known time
// stamps (25 fps from kTimeBase), ffmpeg's own decode as the reference, a
// recorder of what a session's callbacks deliver, and shortened clocks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LiveTestMedia.h"
#include "engine/streaming/live/ConnectInfo.h"
#include "engine/streaming/playback/PlaybackSettings.h"
#include "engine/streaming/playback/PlaybackTypes.h"
#include "peers/PlaybackPeer.h"
#include "peers/StreamingPeer.h"
#include "sysutils/Settings.h"

namespace PlaybackTest {

// An I420 picture of this size takes 160 * 120 * 3 / 2 = 28800 bytes, the stride referenceFrame
// cuts by. With 50 frames and a group of 10, storeRecording makes five blocks.
constexpr int kW = 160;
constexpr int kH = 120;
constexpr int kFrames = 50;
constexpr int kGop = 10;
// 25 intervals of 400000 make 10000000, so time stamps count units of 100 ns.
constexpr int64_t kInterval = 400000;  // 25 fps
constexpr int64_t kTimeBase = 132000000000000000LL;

inline int64_t frameTime(int index) { return kTimeBase + index * kInterval; }
// Division truncates toward zero: a stamp between two frames gives the earlier one, and
// frameTime(0) - 1 gives 0, not -1.
inline int frameIndex(int64_t time) { return static_cast<int>((time - kTimeBase) / kInterval); }

inline const std::string& h264Path() {
  // Made on the first call and kept for the whole run, so later tests reuse the same file.
  static const std::string path = LiveTestMedia::h264Path(kW, kH, kFrames, kGop);
  return path;
}
inline const std::string& reference() {
  static const std::string ref = LiveTestMedia::referenceI420(h264Path());
  return ref;
}
inline std::string referenceFrame(int index) {
  const size_t bytes = static_cast<size_t>(kW) * kH * 3 / 2;
  // Frame 2 starts at byte 57600. An index beyond the decoded data makes substr throw or return an
  // empty string.
  return reference().substr(static_cast<size_t>(index) * bytes, bytes);
}
inline std::vector<Peers::PlaybackPeer::Frame> recording() {
  const std::string annexB = LiveTestMedia::h264(kW, kH, kFrames, kGop);
  // The rate has to agree with kInterval, or frameIndex would no longer map a delivered stamp back
  // to its picture.
  return Peers::PlaybackPeer::FromTrack(Peers::StreamingPeer::H264Track(annexB, 25.0), kTimeBase);
}

inline SConnectInfo recordFor(uint16_t port, int32_t generation = Streaming::kGenerationSecond) {
  SConnectInfo info;
  info.sessionId = 41;
  info.targetServerId = 5;
  info.originalServerId = 5;
  info.deviceId = 77;
  Streaming::CopyConnectText(info.host, "127.0.0.1");
  info.port = port;
  Streaming::CopyConnectText(info.userName, "admin");
  Streaming::CopyConnectText(info.password, "pw");
  info.protocolGeneration = generation;
  info.streamKind = Streaming::kStreamKindCamera;
  return info;
}

// Shortened waits for every test program (the clock itself runs in real time
// unless a test raises clockUnitsPerMicro).
inline void shortenClocks() {
  // Both settings objects outlive the test that changes them. Assigning a fresh PlaybackSettings
  // afterwards does not restore this back-off.
  SysUtils::settings().reconnectBackoffMicros = 50000;
  Streaming::PlaybackSettings& s = Streaming::playbackSettings();
  s.sessionWaitMicros = 10000;
  s.configFile = "playback-test-none.ini";
}

// What a session's callbacks delivered, in order.
class Delivered {
 public:
  struct Frame {
    int64_t time;
    int width;
    int height;
    std::string bytes;
  };

  static void Video(time64_t time, SysUtils::RefcntPointer* data, int32_t size, int32_t width, int32_t height,
                    const IPBPlayer::frameInfo*, void* user) {
    Delivered* d = static_cast<Delivered*>(user);
    Frame f{time, width, height, std::string()};
    // Copied before the lock is taken, so waiting tests are not held up by it. A delivery without
    // a buffer is still recorded, with empty bytes.
    if (d->keepBytes && data && data->buffer()) f.bytes.assign(static_cast<const char*>(data->buffer()), size);
    std::lock_guard<std::mutex> l(d->m_);
    d->frames_.push_back(std::move(f));
    d->cv_.notify_all();
  }
  static void Audio(time64_t time, SysUtils::RefcntPointer*, int32_t size, int32_t, int32_t, int32_t, void* user) {
    Delivered* d = static_cast<Delivered*>(user);
    std::lock_guard<std::mutex> l(d->m_);
    d->audio_.push_back(time);
    (void)size;
    d->cv_.notify_all();
  }
  static void Status(int32_t code, void* user) {
    Delivered* d = static_cast<Delivered*>(user);
    std::lock_guard<std::mutex> l(d->m_);
    // This code is left out of the list but still wakes waiters, so hasStatus can never find it.
    if (code != Streaming::kPlaybackPartTaken) d->statuses_.push_back(code);
    d->cv_.notify_all();
  }

  // The predicate runs with m_ held, so it may use frames(), statuses() and hasStatus() only: the
  // copying methods and frameCount() would lock the same non-recursive mutex again. Returns false
  // if the predicate still fails at the limit.
  bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, limit, [&] { return pred(); });
  }
  // Called under the lock by waitFor's predicates.
  const std::vector<Frame>& frames() const { return frames_; }
  const std::vector<int>& statuses() const { return statuses_; }
  std::vector<Frame> framesCopy() {
    std::lock_guard<std::mutex> l(m_);
    return frames_;
  }
  std::vector<int> statusesCopy() {
    std::lock_guard<std::mutex> l(m_);
    return statuses_;
  }
  std::vector<int64_t> audioCopy() {
    std::lock_guard<std::mutex> l(m_);
    return audio_;
  }
  size_t frameCount() {
    std::lock_guard<std::mutex> l(m_);
    return frames_.size();
  }
  // Lets a test wait for pictures and statuses that come after a jump, without matching older
  // ones. Audio stamps are kept.
  void clear() {
    std::lock_guard<std::mutex> l(m_);
    frames_.clear();
    statuses_.clear();
  }
  // Under the lock too (waitFor's predicates); statusesCopy elsewhere.
  bool hasStatus(int code) const {
    for (int s : statuses_)
      if (s == code) return true;
    return false;
  }

  bool hasStatusCopy(int code) {
    std::lock_guard<std::mutex> l(m_);
    return hasStatus(code);
  }

  // Read without the lock, so set it before a session starts delivering.
  bool keepBytes = true;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Frame> frames_;
  std::vector<int> statuses_;
  std::vector<int64_t> audio_;
};

// ---- Local recordings ---------------------------------------------------------

// A four-character code as the local blocks store it.
inline uint32_t FourCC(const char* text) {
  // The first character lands in the lowest byte: "H264" gives 0x34363248 and "462H" gives
  // 0x48323634. Going through uint8_t keeps characters above 0x7F from sign-extending into the
  // higher bytes.
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

// Tests fill this by position, so the order of the fields matters.
struct LocalEntry {
  std::string payload;
  int64_t time = 0;
  bool key = false;
  bool audio = false;
  uint32_t audioCode = 0;
  uint8_t fisheye1 = 255;
  uint8_t fisheye2 = 0;
  // Setting it makes a block whose header disagrees with its content, such as 4096 for a payload
  // of five bytes.
  uint32_t lengthField = UINT32_MAX;  // the payload's own length unless set
};

inline void PutLe(std::string& out, size_t at, uint64_t v, int bytes) {
  // Lowest byte first whatever the host's order: 0x5003 in four bytes becomes 03 50 00 00. It
  // overwrites in place, so the string must already reach at + bytes.
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}

// One block of frame entries as a local recording stores it.
inline std::string LocalBlock(const std::vector<LocalEntry>& entries) {
  std::string out;
  for (const LocalEntry& e : entries) {
    // Header bytes not set below stay zero.
    std::string h(32, '\0');
    h[2] = e.key ? 1 : 0;
    h[3] = e.audio ? 1 : 0;
    PutLe(h, 4, e.lengthField == UINT32_MAX ? e.payload.size() : e.lengthField, 4);
    PutLe(h, 8, e.audioCode, 4);
    // Takes bytes 12 to 19, right up to the first fisheye byte.
    PutLe(h, 12, static_cast<uint64_t>(e.time), 8);
    h[20] = static_cast<char>(e.fisheye1);
    h[22] = static_cast<char>(e.fisheye2);
    // Padding follows the real payload, not lengthField. 17 bytes get 15 zeros, making an entry of
    // 64 with its header; the outer % 16 keeps a payload of exactly 16 from getting 16 more.
    out += h + e.payload + std::string((16 - e.payload.size() % 16) % 16, '\0');
  }
  return out;
}

}  // namespace PlaybackTest
