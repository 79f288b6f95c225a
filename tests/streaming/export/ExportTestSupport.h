// Shared by the export tests: recordings made by ffmpeg (H.264, 25 fps, a
// key frame every 10 pictures), an export request for the playback peer, a
// recorder of what the driver reports, and ffprobe's view of a file.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "TestMedia.h"
#include "engine/streaming/export/ExportTypes.h"
#include "peers/PlaybackPeer.h"
#include "peers/StreamingPeer.h"

namespace ExportTest {

constexpr int64_t kTimeBase = 132000000000000000LL;
constexpr int64_t kInterval = 400000;  // 25 fps in 100-ns units
constexpr int kGop = 10;

inline std::string h264(int w, int h, int frames) {
  const std::string name =
      "export_" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(frames) + ".h264";
  const std::string path = TestMedia::makeWithFfmpeg(
      name, "-f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25 -frames:v " +
                std::to_string(frames) +
                " -c:v libx264 -preset veryfast -tune zerolatency -x264-params sliced-threads=0 -threads 1 -bf 0 -g " +
                std::to_string(kGop) + " -keyint_min " + std::to_string(kGop) +
                " -sc_threshold 0 -pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 {out}");
  const std::vector<uint8_t> bytes = TestMedia::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// `frames` pictures of w x h from `start`, one every kInterval.
inline std::vector<Peers::PlaybackPeer::Frame> track(int w, int h, int frames, int64_t start) {
  return Peers::PlaybackPeer::FromTrack(Peers::StreamingPeer::H264Track(h264(w, h, frames), 25.0), start);
}

inline std::vector<Peers::PlaybackPeer::Frame> join(std::vector<Peers::PlaybackPeer::Frame> a,
                                                    const std::vector<Peers::PlaybackPeer::Frame>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A fresh folder for one test's files.
inline std::string freshFolder() {
  std::string templ = "/tmp/sentrova-export-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  const char* made = mkdtemp(buf.data());
  return made ? std::string(made) : std::string("/tmp");
}

inline Streaming::SExportParam request(uint16_t port, const std::string& path, int64_t start, int64_t end,
                                       int32_t generation = Streaming::kGenerationSecond) {
  Streaming::SExportParam p;
  p.connection.sessionId = 41;
  p.connection.targetServerId = 5;
  p.connection.originalServerId = 6;
  p.connection.deviceId = 77;
  Streaming::CopyConnectText(p.connection.host, "127.0.0.1");
  p.connection.port = port;
  Streaming::CopyConnectText(p.connection.userName, "admin");
  Streaming::CopyConnectText(p.connection.password, "pw");
  p.connection.protocolGeneration = generation;
  p.connection.streamKind = Streaming::kStreamKindCamera;
  p.kind = 4;
  p.startTime = start;
  p.endTime = end;
  p.passThrough = 1;
  p.excludeAudio = 1;
  snprintf(p.path, sizeof p.path, "%s", path.c_str());
  snprintf(p.watermarkText, sizeof p.watermarkText, "%s", "camera 77");
  p.exportId = 3;
  return p;
}

// What the driver's error/data callback reported, in order.
class Reports {
 public:
  struct Code {
    int32_t id;
    int32_t code;
    int64_t value;
    int32_t extra;
  };
  static void Data(int32_t id, int32_t code, int64_t value, int32_t extra, void* self) {
    Reports* r = static_cast<Reports*>(self);
    std::lock_guard<std::mutex> lock(r->mutex_);
    r->codes_.push_back({id, code, value, extra});
    r->changed_.notify_all();
  }
  // Waits for a code other than progress.
  bool waitEnd(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const Code& c : codes_)
        if (c.code != Streaming::kExportProgress) return true;
      return false;
    });
  }
  std::vector<Code> codes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_;
  }
  // Codes other than progress.
  std::vector<Code> ends() {
    std::vector<Code> out;
    for (const Code& c : codes())
      if (c.code != Streaming::kExportProgress) out.push_back(c);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Code> codes_;
};

struct Probe {
  int frames = -1;
  int width = 0;
  int height = 0;
};

// ffprobe's count of the video packets and the stream's size.
inline Probe probe(const std::string& file) {
  const std::string out = TestMedia::capture(
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=width,height,nb_read_packets -of "
      "csv=p=0 " +
      TestMedia::shellQuote(file) + " 2>/dev/null");
  Probe p;
  if (sscanf(out.c_str(), "%d,%d,%d", &p.width, &p.height, &p.frames) != 3) p.frames = -1;
  return p;
}

// Frames ffmpeg decodes from the file without an error.
inline int decodedFrames(const std::string& file) {
  const std::string out = TestMedia::capture(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " +
      TestMedia::shellQuote(file) + " 2>/dev/null");
  return atoi(out.c_str());
}

inline bool exists(const std::string& file) { return access(file.c_str(), F_OK) == 0; }

}  // namespace ExportTest
