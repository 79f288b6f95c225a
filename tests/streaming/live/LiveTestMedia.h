// Media for the live tests: streams made by the ffmpeg tool, cut into parts,
// ffmpeg's own decode as the reference, and SourceFrames built from parts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "peers/StreamingPeer.h"
#include "support/TestMedia.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Holder.h"
#include "sysutils/RefcntPointer.h"
#include "sysutils/SourceFrame.h"

namespace LiveTestMedia {

inline std::string toString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

inline std::string h264Name(int w, int h, int frames, int gop) {
  return "live_" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(frames) + "_g" +
         std::to_string(gop) + ".h264";
}

// testsrc at 25 fps, no B-frames, fixed GOP, one slice per picture, Annex B.
inline std::string h264Path(int w, int h, int frames, int gop) {
  return TestMedia::makeWithFfmpeg(h264Name(w, h, frames, gop),
                                   "-f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
                                       ":rate=25 -frames:v " + std::to_string(frames) +
                                       " -c:v libx264 -preset veryfast -tune zerolatency -x264-params sliced-threads=0 "
                                       "-threads 1 -bf 0 -g " +
                                       std::to_string(gop) + " -keyint_min " + std::to_string(gop) +
                                       " -sc_threshold 0 -pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 {out}");
}

// testsrc at 25 fps with three B-frames between references, the middle one
// a reference for the others (B-pyramid): pictures come out of the decoder
// two parts after their own, in another order than they went in.
inline std::string h264BPyramidPath(int w, int h, int frames) {
  return TestMedia::makeWithFfmpeg(
      "live_" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(frames) + "_bpyramid.h264",
      "-f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25 -frames:v " +
          std::to_string(frames) +
          " -c:v libx264 -preset veryfast -bf 3 -x264-params "
          "b-pyramid=normal:b-adapt=0:sliced-threads=0 -threads 1 -g " +
          std::to_string(frames) + " -pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 {out}");
}

// testsrc at 25 fps as cameras make H.264 High: three B-frames between
// references with the middle one a reference for the others (B-pyramid),
// four slices per picture, the parameter sets again before every key frame,
// closed groups of `gop` pictures. Each picture differs from every other.
inline std::string h264CameraPath(int w, int h, int frames, int gop) {
  const std::string g = std::to_string(gop);
  return TestMedia::makeWithFfmpeg(
      "live_" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(frames) + "_camera_g" + g + ".h264",
      "-f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25 -frames:v " +
          std::to_string(frames) +
          " -c:v libx264 -profile:v high -bf 3 -x264-params b-pyramid=normal:b-adapt=0:slices=4:repeat-headers=1 -g " +
          g + " -keyint_min " + g + " -sc_threshold 0 -pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 {out}");
}

// Four flat quadrants (red, green, blue, ochre) at 25 fps, no B-frames,
// fixed GOP, one slice per picture, Annex B, in the colour `encoderArgs`
// choose (pixel format and colour tags) and named `tag`.
inline std::string h264QuadrantsPath(int w, int h, int frames, int gop, const std::string& tag,
                                     const std::string& encoderArgs) {
  const std::string hw = std::to_string(w / 2), hh = std::to_string(h / 2);
  return TestMedia::makeWithFfmpeg(
      "live_quadrants_" + std::to_string(w) + "x" + std::to_string(h) + "_" + tag + ".h264",
      "-f lavfi -i color=c=red:size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25 -vf drawbox=x=" + hw +
          ":y=0:w=" + hw + ":h=" + hh + ":color=lime:t=fill,drawbox=x=0:y=" + hh + ":w=" + hw + ":h=" + hh +
          ":color=blue:t=fill,drawbox=x=" + hw + ":y=" + hh + ":w=" + hw + ":h=" + hh +
          ":color=0xE0C020:t=fill -frames:v " + std::to_string(frames) +
          " -c:v libx264 -preset veryfast -tune zerolatency -x264-params sliced-threads=0 -threads 1 -bf 0 -g " +
          std::to_string(gop) + " -keyint_min " + std::to_string(gop) + " -sc_threshold 0 " + encoderArgs +
          " -bsf:v h264_mp4toannexb -f h264 {out}");
}

inline std::string h264(int w, int h, int frames, int gop) {
  return toString(TestMedia::readFile(h264Path(w, h, frames, gop)));
}

inline std::string mpeg4(int w, int h, int frames) {
  const std::string path = TestMedia::makeWithFfmpeg(
      "live_" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(frames) + ".m4v",
      "-f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25 -frames:v " +
          std::to_string(frames) + " -c:v mpeg4 -q:v 3 -bf 0 -g 10 -f m4v {out}");
  return toString(TestMedia::readFile(path));
}

// MPEG-4 Part 2 elementary stream cut before every VOP start code (the
// headers before the first VOP stay with it).
inline std::vector<std::string> splitMpeg4(const std::string& s) {
  std::vector<size_t> vops;
  for (size_t i = 0; i + 4 <= s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && static_cast<uint8_t>(s[i + 3]) == 0xB6) vops.push_back(i);
  std::vector<std::string> parts;
  for (size_t k = 0; k < vops.size(); ++k) {
    const size_t begin = k == 0 ? 0 : vops[k];
    const size_t end = k + 1 < vops.size() ? vops[k + 1] : s.size();
    parts.push_back(s.substr(begin, end - begin));
  }
  return parts;
}

// 8 kHz mono G.711 µ-law of a sine tone.
inline std::string mulaw(double seconds) {
  const std::string path =
      TestMedia::makeWithFfmpeg("live_tone_" + std::to_string(static_cast<int>(seconds * 1000)) + "ms.ulaw",
                                "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds) +
                                    " -ac 1 -ar 8000 -c:a pcm_mulaw -f mulaw {out}");
  return toString(TestMedia::readFile(path));
}

// ffmpeg's decode of an H.264 file as planar 4:2:0, frame after frame.
inline std::string referenceI420(const std::string& path) {
  const std::string out =
      TestMedia::makeWithFfmpeg(path.substr(path.find_last_of('/') + 1) + ".yuv",
                                "-f h264 -i " + TestMedia::shellQuote(path) + " -f rawvideo -pix_fmt yuv420p {out}");
  return toString(TestMedia::readFile(out));
}

inline SysUtils::RefcntPointer pooled(const std::string& bytes) {
  SysUtils::ExtBufMgrAllocator& a = SysUtils::ExtBufMgrAllocator::instance();
  void* block = a.alloc(static_cast<uint32_t>(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) memcpy(block, bytes.data(), bytes.size());
  return SysUtils::RefcntPointer(SysUtils::Holder::create(block, &a));
}

inline SysUtils::SourceFrame part(const std::string& mime, const std::string& body, int64_t time, bool key) {
  SysUtils::SourceFrame f;
  f.kind = mime.compare(0, 6, "audio/") == 0 ? SysUtils::SourceFrame::kAudio : SysUtils::SourceFrame::kOther;
  f.time = time;
  f.data = pooled(body);
  f.size = static_cast<int32_t>(body.size());
  f.mediaSize = f.size;
  f.keyFrame = key;
  f.mimeType = mime;
  return f;
}

}  // namespace LiveTestMedia
