// A live channel for the fake recorder made of real media: twelve pictures of
// ffmpeg's 176x144 test source in H.264, each frame carrying a block of a
// 440 Hz tone in µ-law, made by the ffmpeg tool on first use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/textprotocols/FrameFormat.h"
#include "peers/FakeRecorder.h"
#include "support/TestMedia.h"

namespace Peers {

constexpr int kTestSourceWidth = 176;
constexpr int kTestSourceHeight = 144;
constexpr size_t kTestSourceAudioBytes = 320;  // µ-law bytes per frame

// Empty frames when ffmpeg could not make the media.
inline FakeRecorder::LiveChannel TestSourceLiveChannel(int intervalMs, bool loop) {
  const std::string h264 = TestMedia::makeWithFfmpeg(
      "tp_testsrc_176x144.h264",
      "-y -f lavfi -i testsrc=size=176x144:rate=10 -frames:v 12 -c:v libx264 -profile:v baseline -g 6 -bf 0 "
      "-pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 {out}");
  const std::string mulaw = TestMedia::makeWithFfmpeg(
      "tp_sine_8k.mulaw", "-y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.6 -f mulaw {out}");
  FakeRecorder::LiveChannel live;
  live.description = FakeRecorder::descriptionPayload("H264");
  live.intervalMs = intervalMs;
  live.loop = loop;
  if (h264.empty() || mulaw.empty()) return live;
  const auto units = FakeRecorder::splitAccessUnits(TestMedia::readFile(h264));
  const std::vector<uint8_t> audio = TestMedia::readFile(mulaw);
  for (size_t i = 0; i < units.size(); ++i) {
    const bool key = i % 6 == 0;
    std::vector<uint8_t> payload =
        FakeRecorder::buildSubFrame(key ? 0x4001 : 0x4002, static_cast<uint32_t>(i * 100), units[i]);
    if (audio.size() >= (i + 1) * kTestSourceAudioBytes) {
      const std::vector<uint8_t> block(audio.begin() + static_cast<long>(i * kTestSourceAudioBytes),
                                       audio.begin() + static_cast<long>((i + 1) * kTestSourceAudioBytes));
      const std::vector<uint8_t> sub = FakeRecorder::buildSubFrame(0x4000, static_cast<uint32_t>(i * 100), block);
      payload.insert(payload.end(), sub.begin(), sub.end());
    }
    live.frames.push_back(payload);
    live.kinds.push_back(key ? kFrameKindKeyAlt : 2);
  }
  return live;
}

}  // namespace Peers
