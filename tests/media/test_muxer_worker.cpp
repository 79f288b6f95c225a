// The export muxer worker and the MOV muxer over the MP4 muxer plug-in built
// beside the test: files that ffprobe reads, the codec chosen by FourCC, the
// results of full disks and bad files, names outside ASCII, several callers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/media/MediaSettings.h"
#include "engine/media/MovMuxer.h"
#include "engine/media/MuxerWorker.h"
#include "engine/media/PluginFile.h"
#include "media/VideoFixtures.h"
#include "support/ProbeMedia.h"

namespace {

using namespace VideoFixtures;

constexpr int kW = 176;
constexpr int kH = 144;
constexpr int kFrames = 50;  // 25 frames a second: two seconds

constexpr int32_t FourCC(const char* c) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(c[0])) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 8) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24));
}

const std::vector<Bytes>& H264Parts() {
  static const std::vector<Bytes> parts =
      split(AV_CODEC_ID_H264, make("muxer_h264_176x144.h264", h264Args(kW, kH, kFrames, 25), kW, kH, kFrames).bytes);
  return parts;
}

// Raw AAC frames (ADTS headers taken off), 8000 Hz mono, 1024 samples each.
const std::vector<Bytes>& AacFrames() {
  static const std::vector<Bytes> frames = [] {
    const Bytes adts = TestMedia::readFile(TestMedia::makeWithFfmpeg(
        "muxer_sine_8000.aac", "-y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 2 -ac 1 -c:a aac -f adts {out}"));
    std::vector<Bytes> out;
    size_t at = 0;
    while (at + 7 <= adts.size()) {
      const size_t length = ((adts[at + 3] & 3u) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5);
      const size_t header = (adts[at + 1] & 1) ? 7 : 9;
      if (length <= header || at + length > adts.size()) break;
      out.emplace_back(adts.begin() + static_cast<long>(at + header), adts.begin() + static_cast<long>(at + length));
      at += length;
    }
    return out;
  }();
  return frames;
}

struct TempDir {
  std::string path;
  TempDir() {
    char pattern[] = "/tmp/sentrova_muxer_XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~TempDir() { TestMedia::run("rm -rf " + TestMedia::shellQuote(path)); }
};

off_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

struct PluginName {
  std::string saved = rodex::settings().mp4MuxerPluginName;
  explicit PluginName(const std::string& name) { rodex::settings().mp4MuxerPluginName = name; }
  ~PluginName() { rodex::settings().mp4MuxerPluginName = saved; }
};

}  // namespace

TEST(MuxerWorker, WithoutThePluginOrAMuxerEveryRequestFails) {
  PluginName missing("mp4muxer_not_installed");
  TempDir dir;
  const Bytes& part = H264Parts()[0];
  int64_t written = 0;
  // Format 4 without its plug-in, and a format that has no muxer at all.
  for (int format : {rodex::kMuxerFormatMp4, 0, 2}) {
    SCOPED_TRACE(format);
    rodex::CMuxerWorker worker(format);
    const std::string file = dir.path + "/none_" + std::to_string(format) + ".mp4";
    EXPECT_EQ(worker.Open(file.c_str(), kW, kH, 0, 0, 0, nullptr, 30, FourCC("H264")), rodex::MUXER_FAILED);
    EXPECT_FALSE(worker.isOpen());
    EXPECT_EQ(worker.WriteVideo(part.data(), kW, kH, 0, &written, int32_t(part.size())), rodex::MUXER_FAILED);
    EXPECT_EQ(worker.WriteAudio(part.data(), 10, 0, &written, 0), rodex::MUXER_FAILED);
    worker.SetAudioFormat(1, 16, 8000);
    worker.SetValue(7);
    EXPECT_EQ(worker.Close(), rodex::MUXER_FAILED);
    EXPECT_EQ(FileSize(file), -1);
  }
}

TEST(MuxerWorker, PluginComesOnlyFromTheExecutablesFolderAndMustBeOurs) {
  const std::string path = rodex::PluginPath("mp4muxer");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(path.substr(path.size() - 15), "/libmp4muxer.so");
  EXPECT_TRUE(rodex::PluginFileIsTrusted(path)) << path << " not beside the test";
  for (const char* bad : {"", "..", ".", "../mp4muxer", "/tmp/mp4muxer", "a/b"})
    EXPECT_TRUE(rodex::PluginPath(bad).empty()) << bad;

  TempDir dir;
  const std::string copy = dir.path + "/libcopy.so";
  ASSERT_EQ(TestMedia::run("cp " + TestMedia::shellQuote(path) + " " + TestMedia::shellQuote(copy)), 0);
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
  EXPECT_TRUE(rodex::PluginFileIsTrusted(copy));
  // A link may point anywhere: refused even when its target would do.
  const std::string link = dir.path + "/liblink.so";
  ASSERT_EQ(::symlink(copy.c_str(), link.c_str()), 0);
  EXPECT_FALSE(rodex::PluginFileIsTrusted(link));
  // A file or folder that anybody may write could have been replaced.
  ASSERT_EQ(::chmod(copy.c_str(), 0757), 0);
  EXPECT_FALSE(rodex::PluginFileIsTrusted(copy));
  ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  EXPECT_FALSE(rodex::PluginFileIsTrusted(copy));
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  EXPECT_FALSE(rodex::PluginFileIsTrusted(dir.path + "/libmissing.so"));
  EXPECT_FALSE(rodex::PluginFileIsTrusted(dir.path));
  EXPECT_FALSE(rodex::PluginFileIsTrusted("relative/libx.so"));
}

// Video as recorded and AAC audio make a file ffprobe reads with both tracks,
// every frame and the recorded length; the audio keeps the rate given after
// the file was opened with another one.
TEST(MuxerWorker, WritesVideoAndAudioThatFfprobeReads) {
  TempDir dir;
  const std::vector<Bytes> video = H264Parts();
  const std::vector<Bytes> audio = AacFrames();
  ASSERT_EQ(int(video.size()), kFrames);
  ASSERT_GE(audio.size(), 10u);
  const std::string file = dir.path + "/clip.mp4";
  rodex::CMuxerWorker worker(rodex::kMuxerFormatMp4);
  rodex::AudioFormatRecord format;  // 16000 Hz until the first audio part says otherwise
  ASSERT_EQ(worker.Open(file.c_str(), kW, kH, 0, 0, 1, &format, 30, FourCC("H264")), rodex::MUXER_OK);
  EXPECT_TRUE(worker.isOpen());
  int64_t total = 0;
  size_t audioAt = 0;
  int audioWritten = 0;
  for (int i = 0; i < kFrames; ++i) {
    int64_t written = -1;
    const int32_t timeMs = i * 40;
    ASSERT_EQ(worker.WriteVideo(video[i].data(), kW, kH, timeMs, &written, int32_t(video[i].size())), rodex::MUXER_OK)
        << i;
    EXPECT_GE(written, 0);
    total += written;
    // The audio of the picture's span, from the third picture on.
    while (i >= 2 && audioAt < audio.size() && int64_t(audioAt) * 128 <= timeMs) {
      if (audioWritten == 0) worker.SetAudioFormat(1, 16, 8000);
      written = -1;
      ASSERT_EQ(
          worker.WriteAudio(audio[audioAt].data(), int32_t(audio[audioAt].size()), int32_t(audioAt * 128), &written, 0),
          rodex::MUXER_OK);
      total += written;
      ++audioAt;
      ++audioWritten;
    }
  }
  EXPECT_EQ(worker.Close(), rodex::MUXER_OK);
  EXPECT_FALSE(worker.isOpen());

  const auto streams = ProbeMedia::Streams(file);
  ASSERT_EQ(streams.size(), 2u) << file;
  const ProbeMedia::Stream v = ProbeMedia::Of(streams, "video");
  const ProbeMedia::Stream a = ProbeMedia::Of(streams, "audio");
  EXPECT_EQ(v.codec, "h264");
  EXPECT_EQ(v.width, kW);
  EXPECT_EQ(v.height, kH);
  EXPECT_EQ(v.packets, kFrames);
  EXPECT_NEAR(v.duration, kFrames * 0.040, 0.045);
  EXPECT_EQ(a.codec, "aac");
  EXPECT_EQ(a.sampleRate, 8000);
  EXPECT_EQ(a.channels, 1);
  EXPECT_EQ(a.packets, audioWritten);
  // The counts add up to the file, less the header and index around them.
  EXPECT_GT(total, 0);
  EXPECT_LE(total, FileSize(file));
  EXPECT_GT(total, FileSize(file) * 8 / 10);
  // Every picture decodes.
  const std::string frames = TestMedia::capture(std::string(SENTROVA_FFPROBE_TOOL) +
                                                " -v error -select_streams v:0 -count_frames -show_entries "
                                                "stream=nb_read_frames -of csv=p=0 " +
                                                TestMedia::shellQuote(file) + " 2>/dev/null");
  EXPECT_EQ(std::atoi(frames.c_str()), kFrames);
}

// The FourCC picks the plug-in's video codec; one it does not know opens
// the file all the same.
TEST(MuxerWorker, TheFourCCChoosesTheFilesVideoCodec) {
  struct Row {
    const char* fourCC;
    AVCodecID codec;
    std::string args;
    const char* expected;
  };
  const Row rows[] = {
      {"H264", AV_CODEC_ID_H264, h264Args(kW, kH, 10, 5), "h264"},
      {"ROMJ", AV_CODEC_ID_MJPEG, mjpegArgs(kW, kH, 10), "mjpeg"},
      {"ROM4", AV_CODEC_ID_MPEG4, mpeg4Args(kW, kH, 10, 5), "mpeg4"},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fourCC);
    const Stream s = make(std::string("muxer_codec_") + row.expected, row.args, kW, kH, 10);
    const std::vector<Bytes> parts = split(row.codec, s.bytes);
    ASSERT_EQ(parts.size(), 10u);
    const std::string file = dir.path + "/" + row.expected + ".mp4";
    rodex::CMuxerWorker worker(rodex::kMuxerFormatMp4);
    ASSERT_EQ(worker.Open(file.c_str(), kW, kH, 0, 0, 0, nullptr, 30, FourCC(row.fourCC)), rodex::MUXER_OK);
    int64_t written = 0;
    for (size_t i = 0; i < parts.size(); ++i)
      ASSERT_EQ(worker.WriteVideo(parts[i].data(), kW, kH, int32_t(i * 40), &written, int32_t(parts[i].size())),
                rodex::MUXER_OK);
    ASSERT_EQ(worker.Close(), rodex::MUXER_OK);
    const auto streams = ProbeMedia::Streams(file);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].codec, row.expected);
    EXPECT_EQ(streams[0].packets, 10);
  }
  rodex::CMuxerWorker worker(rodex::kMuxerFormatMp4);
  const std::string file = dir.path + "/other.mp4";
  EXPECT_EQ(worker.Open(file.c_str(), kW, kH, 0, 0, 0, nullptr, 30, FourCC("M4RP")), rodex::MUXER_OK);
  EXPECT_TRUE(worker.isOpen());
  EXPECT_EQ(worker.Close(), rodex::MUXER_OK);
}

TEST(MuxerWorker, PluginResultsReachTheCaller) {
  const std::pair<int32_t, int32_t> rows[] = {{-4, rodex::MUXER_DISK_FULL},
                                              {-1, rodex::MUXER_FAILED},
                                              {-5, rodex::MUXER_FAILED},
                                              {0, rodex::MUXER_OK},
                                              {17, rodex::MUXER_OK}};
  for (const auto& row : rows) EXPECT_EQ(rodex::CMovMuxer::MapPluginResult(row.first), row.second) << row.first;
}

// A disk that is full fails the writes with the disk-full result, and a file
// that cannot be made fails the open; nothing is reported as written.
TEST(MuxerWorker, FullDisksAndFilesThatCannotBeMadeFail) {
  const std::vector<Bytes> video = H264Parts();
  {
    rodex::CMuxerWorker worker(rodex::kMuxerFormatMp4);
    ASSERT_EQ(worker.Open("/dev/full", kW, kH, 0, 0, 0, nullptr, 30, FourCC("H264")), rodex::MUXER_OK);
    int32_t result = rodex::MUXER_OK;
    int writes = 0;
    // libavformat writes through a buffer: the disk is seen full once that
    // is flushed, well within a few rounds of the clip.
    for (int round = 0; round < 20 && result == rodex::MUXER_OK; ++round) {
      for (int i = 0; i < kFrames && result == rodex::MUXER_OK; ++i, ++writes) {
        int64_t written = 0;
        result = worker.WriteVideo(video[i].data(), kW, kH, writes * 40, &written, int32_t(video[i].size()));
      }
    }
    EXPECT_EQ(result, rodex::MUXER_DISK_FULL) << "after " << writes << " writes";
    EXPECT_NE(worker.Close(), rodex::MUXER_OK);
  }
  {
    TempDir dir;
    rodex::CMuxerWorker worker(rodex::kMuxerFormatMp4);
    const std::string file = dir.path + "/missing/clip.mp4";
    EXPECT_EQ(worker.Open(file.c_str(), kW, kH, 0, 0, 0, nullptr, 30, FourCC("H264")), rodex::MUXER_FAILED);
    EXPECT_FALSE(worker.isOpen());
    int64_t written = 0;
    EXPECT_EQ(worker.WriteVideo(video[0].data(), kW, kH, 0, &written, int32_t(video[0].size())), rodex::MUXER_FAILED);
    EXPECT_EQ(worker.Open(dir.path.c_str(), kW, kH, 0, 0, 0, nullptr, 30, FourCC("H264")), rodex::MUXER_FAILED);
  }
}

TEST(MuxerWorker, NamesOutsideAsciiReachTheFileSystemUnchanged) {
  TempDir dir;
  const std::string name = dir.path + "/clip_\xC3\xA4\xC3\xB6\xC3\xBC_\xE6\x97\xA5\xE6\x9C\xAC_\xF0\x9F\x8E\xA5.mp4";
  const std::vector<Bytes> video = H264Parts();
  rodex::CMuxerWorker worker(rodex::kMuxerFormatMp4);
  ASSERT_EQ(worker.Open(name.c_str(), kW, kH, 0, 0, 0, nullptr, 30, FourCC("H264")), rodex::MUXER_OK);
  int64_t written = 0;
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(worker.WriteVideo(video[i].data(), kW, kH, i * 40, &written, int32_t(video[i].size())), rodex::MUXER_OK);
  ASSERT_EQ(worker.Close(), rodex::MUXER_OK);
  EXPECT_GT(FileSize(name), 0);
  EXPECT_EQ(ProbeMedia::Of(ProbeMedia::Streams(name), "video").packets, 5);
}

// Callers on several threads each wait for and get their own request's
// answer; every accepted picture is in the file.
TEST(MuxerWorker, CallersOnSeveralThreadsGetTheirOwnAnswers) {
  TempDir dir;
  const std::vector<Bytes> video = H264Parts();
  const std::string file = dir.path + "/shared.mp4";
  rodex::CMuxerWorker worker(rodex::kMuxerFormatMp4);
  ASSERT_EQ(worker.Open(file.c_str(), kW, kH, 0, 0, 0, nullptr, 30, FourCC("H264")), rodex::MUXER_OK);
  int64_t written = 0;
  // The key picture first, so the file starts where a decoder can.
  ASSERT_EQ(worker.WriteVideo(video[0].data(), kW, kH, 0, &written, int32_t(video[0].size())), rodex::MUXER_OK);
  constexpr int kThreads = 4;
  constexpr int kEach = 30;
  std::atomic<int> wrong{0};
  std::atomic<int> accepted{0};
  std::atomic<int> clock{1};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        int64_t count = 0;
        // Odd threads send empty parts, which the plug-in refuses.
        const Bytes& part = video[1 + (i % (kFrames - 1))];
        const int32_t size = (t % 2) ? 0 : int32_t(part.size());
        const int32_t result = worker.WriteVideo(part.data(), kW, kH, clock++ * 40, &count, size);
        const int32_t expected = size ? rodex::MUXER_OK : rodex::MUXER_FAILED;
        if (result != expected) ++wrong;
        if (result == rodex::MUXER_OK) ++accepted;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(accepted.load(), kThreads / 2 * kEach);
  ASSERT_EQ(worker.Close(), rodex::MUXER_OK);
  EXPECT_EQ(ProbeMedia::Of(ProbeMedia::Streams(file), "video").packets, 1 + kThreads / 2 * kEach);
}
