// A recording whose every picture tells its own number, and whose picture
// size changes from one group of pictures to the next: each group is made
// apart by ffmpeg (H.264 Baseline, no B-frames, one key picture, its own
// parameter sets) and the groups follow one another in one stream, as a
// recorder writes a camera whose resolution was switched. The number of each
// picture is drawn as a row of bright and dark columns across the top of the
// picture (column c bright: bit c set), read back from the decoded I420 by
// PictureNumber. Header only: users link the peers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "peers/PlaybackPeer.h"
#include "peers/StreamingPeer.h"
#include "support/TestMedia.h"

namespace NumberedRecording {

constexpr int kBits = 8;
constexpr int64_t kInterval = 400000;  // 25 pictures/s, in 100-ns units

struct Size {
  int width;
  int height;
};

// One group of `count` pictures numbered from `first`, over ffmpeg's test
// picture (so a picture costs what a camera's would to decode).
inline std::string GroupPath(Size size, int first, int count) {
  const std::string w = std::to_string(size.width);
  const std::string h = std::to_string(size.height);
  // Bit c of the picture's number, for the column X lies in.
  const std::string bit =
      "mod(floor((N+" + std::to_string(first) + ")/pow(2,floor(X*" + std::to_string(kBits) + "/W))),2)";
  return TestMedia::makeWithFfmpeg(
      "numbered_" + w + "x" + h + "_" + std::to_string(first) + "_" + std::to_string(count) + ".h264",
      // The graph in double quotes for the shell, its expressions in single
      // quotes for ffmpeg (their commas are not the graph's).
      "-f lavfi -i \"testsrc=size=" + w + "x" + h + ":rate=25,format=yuv420p,geq=lum='if(lt(Y,H/4),if(" + bit +
          ",235,16),p(X,Y))':cb='p(X,Y)':cr='p(X,Y)'\" -frames:v " + std::to_string(count) +
          " -c:v libx264 -profile:v baseline -preset veryfast -tune zerolatency -x264-params sliced-threads=0 "
          "-threads 1 -bf 0 -g " +
          std::to_string(count) + " -keyint_min " + std::to_string(count) +
          " -sc_threshold 0 -pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 {out}");
}

struct Recording {
  std::vector<Peers::PlaybackPeer::Frame> frames;  // what the playback peer serves
  std::vector<Size> sizes;                         // of each picture, by number
  int64_t timeBase = 0;
  int64_t time(int number) const { return timeBase + number * kInterval; }
  // The number whose time `t` is (-1: not a picture's time).
  int numberAt(int64_t t) const {
    if (t < timeBase || (t - timeBase) % kInterval != 0) return -1;
    const int64_t n = (t - timeBase) / kInterval;
    return n < static_cast<int64_t>(sizes.size()) ? static_cast<int>(n) : -1;
  }
};

// `groups` groups of `groupPictures` pictures, the sizes taken in turn from
// `sizes`, stamped 40 ms apart from `timeBase`. Empty frames when ffmpeg
// failed.
inline Recording Alternating(int groups, int groupPictures, const std::vector<Size>& sizes, int64_t timeBase) {
  Recording r;
  r.timeBase = timeBase;
  std::string stream;
  for (int g = 0; g < groups; ++g) {
    const Size size = sizes[static_cast<size_t>(g) % sizes.size()];
    const std::string path = GroupPath(size, g * groupPictures, groupPictures);
    if (path.empty()) return Recording();
    const std::vector<uint8_t> bytes = TestMedia::readFile(path);
    stream.append(bytes.begin(), bytes.end());
    for (int i = 0; i < groupPictures; ++i) r.sizes.push_back(size);
  }
  const auto track = Peers::StreamingPeer::H264Track(stream, 25.0);
  if (track.size() != r.sizes.size()) return Recording();
  r.frames = Peers::PlaybackPeer::FromTrack(track, timeBase);
  return r;
}

// The recording the playback tests step and play backwards across: six
// groups of 25, 352x288 and 704x576 in turn.
inline Recording CifAnd4Cif(int64_t timeBase) { return Alternating(6, 25, {{352, 288}, {704, 576}}, timeBase); }

// The number a decoded I420 picture of that size shows; -1 when the top
// row is not a clean pattern (a picture decoded against the wrong
// references, or not one of these pictures).
inline int PictureNumber(const uint8_t* i420, size_t bytes, int width, int height) {
  if (!i420 || width <= 0 || height <= 0 || bytes < static_cast<size_t>(width) * height * 3 / 2) return -1;
  const size_t row = static_cast<size_t>(height / 8) * width;
  int number = 0;
  for (int c = 0; c < kBits; ++c) {
    const uint8_t luma = i420[row + static_cast<size_t>((2 * c + 1) * width / (2 * kBits))];
    if (luma > 180)
      number |= 1 << c;
    else if (luma > 70)
      return -1;
  }
  return number;
}

inline int PictureNumber(const std::string& i420, int width, int height) {
  return PictureNumber(reinterpret_cast<const uint8_t*>(i420.data()), i420.size(), width, height);
}

}  // namespace NumberedRecording
