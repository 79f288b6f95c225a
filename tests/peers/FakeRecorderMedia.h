// A live channel for the fake recorder made of real media: twelve pictures of
// ffmpeg's 176x144 test source in H.264, each frame carrying a block of a
// 440 Hz tone in µ-law, made by the ffmpeg tool on first use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/textprotocols/FrameFormat.h"
#include "peers/FakeRecorder.h"
#include "support/RoppMedia.h"
#include "support/TestMedia.h"

namespace Peers {

constexpr int kTestSourceWidth = 176;
constexpr int kTestSourceHeight = 144;
constexpr size_t kTestSourceAudioBytes = 320;  // µ-law bytes per frame

// Twelve pictures of the lavfi `source` (176x144, ten a second) in H.264,
// encoded with `pixelArgs` (pixel format and colour tags), kept as `name`;
// its path, "" when ffmpeg could not make it.
inline std::string LiveChannelH264Path(const std::string& name, const std::string& pixelArgs,
                                       const std::string& source = "testsrc=size=176x144:rate=10") {
  return TestMedia::makeWithFfmpeg(name, "-y -f lavfi -i " + source +
                                             " -frames:v 12 -c:v libx264 -profile:v baseline -g 6 -bf 0 " + pixelArgs +
                                             " -bsf:v h264_mp4toannexb -f h264 {out}");
}

// Four flat quadrants (red, green, blue, ochre) as a lavfi source of
// LiveChannelH264Path.
inline std::string QuadrantsSource() {
  return "color=c=red:size=176x144:rate=10,drawbox=x=88:y=0:w=88:h=72:color=lime:t=fill,"
         "drawbox=x=0:y=72:w=88:h=72:color=blue:t=fill,drawbox=x=88:y=72:w=88:h=72:color=0xE0C020:t=fill";
}

// A live channel of LiveChannelH264Path's media. Empty frames when ffmpeg
// could not make the media.
inline FakeRecorder::LiveChannel TestSourceLiveChannelIn(int intervalMs, bool loop, const std::string& name,
                                                         const std::string& pixelArgs,
                                                         const std::string& source = "testsrc=size=176x144:rate=10") {
  const std::string h264 = LiveChannelH264Path(name, pixelArgs, source);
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

// Empty frames when ffmpeg could not make the media.
inline FakeRecorder::LiveChannel TestSourceLiveChannel(int intervalMs, bool loop) {
  return TestSourceLiveChannelIn(intervalMs, loop, "tp_testsrc_176x144.h264", "-pix_fmt yuv420p");
}

// Both cameras (channels 1 and 2 of a four-channel recorder) recorded
// 08:00-09:00 on 2026-03-10, as the recorder's day and record logs say; each
// remote file holds six seconds of ffmpeg's test picture from 08:00:00, ten
// pictures a second (RoppMedia::ReferencePictures(kRecordedTestSourceFrames)
// is ffmpeg's decode of them). False when ffmpeg could not make the media.
constexpr int kRecordedTestSourceFrames = 60;

inline bool RecordTestSource(FakeRecorder& recorder) {
  const auto ticks = [](int hour) { return RoppMedia::Ticks(hour, 0, 0); };
  const auto units = RoppMedia::AccessUnits(kRecordedTestSourceFrames);
  const std::vector<uint8_t> sound = RoppMedia::Mulaw(6);
  if (units.empty() || sound.empty()) return false;
  FakeRecorder::Config& config = recorder.config();
  FakeRecorder::RoppDay day;
  day.dayTicks = ticks(0);
  day.channels.resize(4, std::vector<std::vector<FakeRecorder::RoppDayEntry>>(1));
  std::vector<std::vector<std::vector<FakeRecorder::RoppRecord>>> records(
      4, std::vector<std::vector<FakeRecorder::RoppRecord>>(1));
  for (uint32_t channel : {1u, 2u}) {
    day.channels[channel][0] = {{ticks(8), 1}, {ticks(9), 0}};
    records[channel][0] = {{ticks(8), ticks(9)}};
    recorder.setRecording(channel, RoppMedia::Recording(units, sound, 100));
  }
  config.dayLogsBody = FakeRecorder::buildDayLogs({day}, 4, 1);
  config.recLogBody = FakeRecorder::buildRecordLogs(records, 4, 1);
  return true;
}

}  // namespace Peers
