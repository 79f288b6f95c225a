// ffprobe's view of a media file: each stream's type, codec, packet count,
// duration and picture or sample format. Header only.
#pragma once

#include <cstdlib>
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

}  // namespace ProbeMedia
