// ffprobe's view of a media file: each stream's type, codec, packet count,
// duration and picture or sample format; the times of a stream's packets,
// and the file's sound as a player hears it, with the onsets of the tone
// bursts of ToneBursts in it. Header only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestMedia.h"

namespace ProbeMedia {

struct Stream {
  std::string type;   // "video", "audio"
  std::string codec;  // "h264", "aac", ...
  long packets = -1;
  long frames = -1;      // decoded without an error; only when asked for
  double duration = -1;  // seconds
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  int channels = 0;
};

// With `decode`, every frame is decoded too and counted.
inline std::vector<Stream> Streams(const std::string& file, bool decode = false) {
  const std::string out = TestMedia::capture(
      std::string(SENTROVA_FFPROBE_TOOL) + " -v error -count_packets " + (decode ? "-count_frames " : "") +
      "-show_entries stream=codec_type,codec_name,nb_read_packets,nb_read_frames,duration,width,height,sample_rate,"
      "channels -of default " +
      TestMedia::shellQuote(file) + " 2>/dev/null");
  std::vector<Stream> streams;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "[STREAM]") {
      streams.emplace_back();
      continue;
    }
    const size_t eq = line.find('=');
    if (streams.empty() || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    Stream& s = streams.back();
    if (key == "codec_type")
      s.type = value;
    else if (key == "codec_name")
      s.codec = value;
    else if (key == "nb_read_packets")
      s.packets = std::atol(value.c_str());
    else if (key == "nb_read_frames" && value != "N/A")
      s.frames = std::atol(value.c_str());
    else if (key == "duration" && value != "N/A")
      s.duration = std::atof(value.c_str());
    else if (key == "width")
      s.width = std::atoi(value.c_str());
    else if (key == "height")
      s.height = std::atoi(value.c_str());
    else if (key == "sample_rate")
      s.sampleRate = std::atoi(value.c_str());
    else if (key == "channels")
      s.channels = std::atoi(value.c_str());
  }
  return streams;
}

// The first stream of `type`; an empty record (type "") when there is none.
inline Stream Of(const std::vector<Stream>& streams, const std::string& type) {
  for (const Stream& s : streams)
    if (s.type == type) return s;
  return Stream();
}

// Presentation times (seconds) of a stream's packets ("v:0", "a:0"), in the
// file's order; a packet without one (AVI) counts at its decoding time.
inline std::vector<double> PacketTimes(const std::string& file, const std::string& stream) {
  std::vector<double> times;
  std::istringstream lines(TestMedia::capture(std::string(SENTROVA_FFPROBE_TOOL) + " -v error -select_streams " +
                                              stream + " -show_entries packet=pts_time,dts_time -of csv=p=0 " +
                                              TestMedia::shellQuote(file) + " 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const std::string pts = line.substr(0, comma);
    times.push_back(std::atof((pts == "N/A" ? line.substr(comma + 1) : pts).c_str()));
  }
  return times;
}

// The file's first audio stream as a player hears it: mono at `rate` from
// the file's time 0 (silence where the file has no sound yet).
inline std::vector<int16_t> Sound(const std::string& file, int rate) {
  const std::string raw = TestMedia::capture(
      std::string(SENTROVA_FFMPEG_TOOL) + " -v error -copyts -i " + TestMedia::shellQuote(file) +
      " -map 0:a:0 -af aresample=async=1:first_pts=0 -ac 1 -ar " + std::to_string(rate) + " -f s16le - 2>/dev/null");
  std::vector<int16_t> out(raw.size() / 2);
  if (!out.empty()) std::memcpy(out.data(), raw.data(), out.size() * 2);
  return out;
}

// 8 kHz mono of `seconds` in `format` ("mulaw", "s16le") with a 20 ms burst
// of a loud 1 kHz tone at each of `at` (seconds), silence elsewhere (made by
// ffmpeg, kept between runs).
inline std::vector<uint8_t> ToneBursts(const std::vector<double>& at, int seconds, const std::string& format) {
  std::string gate;
  std::string name = "tone_bursts_" + std::to_string(seconds);
  for (double s : at) {
    char window[64];
    std::snprintf(window, sizeof window, "%sbetween(t\\,%.2f\\,%.2f)", gate.empty() ? "" : "+", s, s + 0.02);
    gate += window;
    name += "_" + std::to_string(static_cast<int>(s * 100 + 0.5));
  }
  return TestMedia::readFile(TestMedia::makeWithFfmpeg(
      name + "." + format, "-f lavfi -i \"aevalsrc=exprs=0.8*sin(2*PI*1000*t)*(" + gate +
                               "):s=8000:d=" + std::to_string(seconds) + "\" -ac 1 -ar 8000 -c:a pcm_" + format +
                               " -f " + format + " {out}"));
}

// Where the bursts begin (seconds): a loud sample after 0.2 s of quiet.
inline std::vector<double> Onsets(const std::vector<int16_t>& sound, int rate) {
  std::vector<double> out;
  int64_t lastLoud = -rate;
  for (size_t i = 0; i < sound.size(); ++i) {
    if (std::abs(static_cast<int>(sound[i])) < 8000) continue;
    if (static_cast<int64_t>(i) - lastLoud > rate / 5) out.push_back(static_cast<double>(i) / rate);
    lastLoud = static_cast<int64_t>(i);
  }
  return out;
}

// The onset in `heard` nearest to `want` (seconds); far off when there is none.
inline double NearestOnset(const std::vector<double>& heard, double want) {
  double nearest = 1e9;
  for (double h : heard)
    if (std::abs(h - want) < std::abs(nearest - want)) nearest = h;
  return nearest;
}

}  // namespace ProbeMedia
