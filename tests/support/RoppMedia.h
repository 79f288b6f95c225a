// Recordings for the fake recorder's remote-file connection, made from
// ffmpeg-made H.264 and µ-law audio, with ffmpeg's own decode of the same
// pictures to check what a player shows. Header only: users link the peers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/textprotocols/DateTime.h"
#include "peers/FakeRecorder.h"
#include "support/TestMedia.h"

namespace RoppMedia {

const uint16_t kKeyVideoType = 1;
const uint16_t kVideoType = 2;
const uint16_t kMulawType = 0x1001;
const int kWidth = 176;
const int kHeight = 144;
const size_t kPictureBytes = kWidth * kHeight * 3 / 2;
const int kGop = 10;

inline std::string H264Path(int frames, int rate) {
  const std::string name = "ropp_media_" + std::to_string(frames) + "_" + std::to_string(rate) + ".h264";
  return TestMedia::makeWithFfmpeg(name, "-y -f lavfi -i testsrc=size=176x144:rate=" + std::to_string(rate) +
                                             " -frames:v " + std::to_string(frames) +
                                             " -c:v libx264 -profile:v baseline -g " + std::to_string(kGop) +
                                             " -bf 0 -pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 {out}");
}

inline std::vector<std::vector<uint8_t>> AccessUnits(int frames, int rate = 10) {
  return Peers::FakeRecorder::splitAccessUnits(TestMedia::readFile(H264Path(frames, rate)));
}

// ffmpeg's decode of the same stream: one planar YUV 4:2:0 picture per frame.
inline std::vector<std::vector<uint8_t>> ReferencePictures(int frames, int rate = 10) {
  const std::string source = H264Path(frames, rate);
  const std::string yuv =
      TestMedia::makeWithFfmpeg("ropp_media_" + std::to_string(frames) + "_" + std::to_string(rate) + ".yuv",
                                "-y -i " + TestMedia::shellQuote(source) + " -f rawvideo -pix_fmt yuv420p {out}");
  const std::vector<uint8_t> all = TestMedia::readFile(yuv);
  std::vector<std::vector<uint8_t>> pictures;
  for (size_t at = 0; at + kPictureBytes <= all.size(); at += kPictureBytes)
    pictures.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + kPictureBytes));
  return pictures;
}

inline std::vector<uint8_t> Mulaw(int seconds) {
  return TestMedia::readFile(TestMedia::makeWithFfmpeg(
      "ropp_media_sine_" + std::to_string(seconds) + ".mulaw",
      "-y -f lavfi -i sine=frequency=440:sample_rate=8000 -t " + std::to_string(seconds) + " -f mulaw {out}"));
}

inline int64_t Ticks(int hour, int minute, int second) {
  // 2026-03-10, the day every recording of these tests lies on.
  return CDateTime(2026, 3, 10, static_cast<uint32_t>(hour), static_cast<uint32_t>(minute),
                   static_cast<uint32_t>(second), 0)
      .GetTicks();
}

// One frame set per picture, `frameMs` apart from 08:00:00, each with the
// audio of its span (audioBytesPerMs of it: 16 for 8 kHz 16-bit PCM, the
// type the sets carry); every tenth set holds a key picture. One file covers it all.
inline Peers::FakeRecorder::RoppRecording Recording(const std::vector<std::vector<uint8_t>>& units,
                                                    const std::vector<uint8_t>& audio, uint32_t frameMs,
                                                    size_t audioBytesPerMs = 8) {
  Peers::FakeRecorder::RoppRecording recording;
  const int seconds = static_cast<int>((units.size() * frameMs + 999) / 1000);
  recording.fileInfos = {Peers::FakeRecorder::buildFileInfo("rec_0800.dat", Ticks(8, 0, 0), Ticks(8, 0, seconds), 0)};
  recording.streamHeader = Peers::FakeRecorder::buildStreamHeader("H264", kWidth, kHeight);
  const size_t audioBytes = audioBytesPerMs * frameMs;
  for (size_t i = 0; i < units.size(); ++i) {
    Peers::FakeRecorder::RoppFrameSet set;
    set.timeMs = static_cast<uint32_t>(i) * frameMs;
    set.key = i % kGop == 0;
    set.data = Peers::FakeRecorder::buildSubFrame(set.key ? kKeyVideoType : kVideoType, set.timeMs, units[i]);
    const size_t from = std::min(audio.size(), i * audioBytes);
    const size_t to = std::min(audio.size(), from + audioBytes);
    if (to > from) {
      const std::vector<uint8_t> chunk(audio.begin() + static_cast<long>(from), audio.begin() + static_cast<long>(to));
      const std::vector<uint8_t> sound = Peers::FakeRecorder::buildSubFrame(kMulawType, set.timeMs, chunk);
      set.data.insert(set.data.end(), sound.begin(), sound.end());
    }
    recording.frames.push_back(set);
  }
  return recording;
}

}  // namespace RoppMedia
