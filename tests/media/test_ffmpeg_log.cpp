// FFmpeg's own messages through the engine log: levels, whole lines, control
// bytes, and a real decoder's complaints about a damaged stream, all in the
// engine's sink and none on the standard error stream.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "engine/media/BaseFilter.h"
#include "engine/media/FFmpegLog.h"
#include "engine/media/FilterManager.h"
#include "media/VideoFixtures.h"
#include "sysutils/EngineLog.h"

namespace {

using namespace VideoFixtures;

struct Lines {
  std::mutex m;
  std::vector<std::string> text;
  int onStdout = 0;
};
Lines g_lines;

// FFmpeg may speak from its own worker threads.
int keepLine(SysUtils::EngineStream stream, const char* text) {
  std::lock_guard<std::mutex> l(g_lines.m);
  g_lines.text.emplace_back(text);
  g_lines.onStdout += stream == SysUtils::kEngineStdout;
  return 0;
}

class FFmpegLog : public ::testing::Test {
 protected:
  void SetUp() override {
    rodex::routeFFmpegLog();
    savedLevel_ = av_log_get_level();
    {
      std::lock_guard<std::mutex> l(g_lines.m);
      g_lines.text.clear();
      g_lines.onStdout = 0;
    }
    SysUtils::setEngineLogSink(&keepLine);
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    const std::string leaked = testing::internal::GetCapturedStderr();
    SysUtils::setEngineLogSink(nullptr);
    av_log_set_level(savedLevel_);
    EXPECT_EQ(leaked, "") << "written to the standard error stream";
    EXPECT_EQ(g_lines.onStdout, 0);
  }
  static std::vector<std::string> lines() {
    std::lock_guard<std::mutex> l(g_lines.m);
    return g_lines.text;
  }
  int savedLevel_ = AV_LOG_INFO;
};

}  // namespace

TEST_F(FFmpegLog, LevelsMapOntoTheEnginesAndTheThresholdHolds) {
  struct Row {
    int threshold;
    int level;
    const char* line;  // null: nothing comes through
  } rows[] = {
      {AV_LOG_INFO, AV_LOG_PANIC, "[err] m\n"},
      {AV_LOG_INFO, AV_LOG_FATAL, "[err] m\n"},
      {AV_LOG_INFO, AV_LOG_ERROR, "[err] m\n"},
      {AV_LOG_INFO, AV_LOG_WARNING, "[warn] m\n"},
      {AV_LOG_INFO, AV_LOG_INFO, "[msg] m\n"},
      {AV_LOG_INFO, AV_LOG_VERBOSE, nullptr},
      {AV_LOG_INFO, AV_LOG_DEBUG, nullptr},
      {AV_LOG_TRACE, AV_LOG_VERBOSE, "[debug] m\n"},
      {AV_LOG_TRACE, AV_LOG_DEBUG, "[debug] m\n"},
      {AV_LOG_TRACE, AV_LOG_TRACE, "[debug] m\n"},
      {AV_LOG_ERROR, AV_LOG_WARNING, nullptr},
      {AV_LOG_QUIET, AV_LOG_PANIC, nullptr},
      // The bits above the level's byte choose a colour, not the level.
      {AV_LOG_INFO, AV_LOG_WARNING | AV_LOG_C(134), "[warn] m\n"},
  };
  for (const Row& r : rows) {
    av_log_set_level(r.threshold);
    const size_t before = lines().size();
    av_log(nullptr, r.level, "m\n");
    const std::vector<std::string> now = lines();
    if (!r.line) {
      EXPECT_EQ(now.size(), before) << "level " << r.level << " under " << r.threshold;
      continue;
    }
    ASSERT_EQ(now.size(), before + 1) << "level " << r.level << " under " << r.threshold;
    EXPECT_EQ(now.back(), r.line) << "level " << r.level;
  }
}

TEST_F(FFmpegLog, PiecesOfALineGoOutTogetherAtTheirMostSevereLevel) {
  av_log(nullptr, AV_LOG_INFO, "frame %d ", 7);
  av_log(nullptr, AV_LOG_WARNING, "is late ");
  EXPECT_TRUE(lines().empty());
  av_log(nullptr, AV_LOG_INFO, "by %s\n", "40 ms");
  av_log(nullptr, AV_LOG_INFO, "next\n");
  EXPECT_EQ(lines(), (std::vector<std::string>{"[warn] frame 7 is late by 40 ms\n", "[msg] next\n"}));
}

TEST_F(FFmpegLog, ControlBytesAreMaskedAndLongLinesCut) {
  av_log(nullptr, AV_LOG_ERROR, "title \x1b[2J\x07%s\n", "x");
  av_log(nullptr, AV_LOG_ERROR, "%s\n", std::string(3000, 'a').c_str());
  const std::vector<std::string> got = lines();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], "[err] title ?[2J?x\n");
  // One engine line holds at most 1,023 characters after its level's name.
  EXPECT_EQ(got[1], "[err] " + std::string(1023, 'a'));
}

// A real H.264 decoder fed a damaged stream complains through FFmpeg's log;
// the lines carry the decoder's own prefix and reach the engine's sink.
TEST_F(FFmpegLog, ADecodersComplaintsAboutADamagedStreamReachTheSink) {
  const Stream s = make("video_h264_320x240.h264", h264Args(320, 240, 50, 25), 320, 240, 50);
  std::vector<Bytes> parts = split(AV_CODEC_ID_H264, s.bytes);
  ASSERT_EQ(parts.size(), 50u);
  for (size_t i = parts[4].size() / 3; i < parts[4].size(); i += 5) parts[4][i] ^= 0x5A;
  for (size_t i = 0; i < parts[5].size(); ++i) parts[5][i] = uint8_t(i * 131 + 7);
  Collector out;
  SysUtils::IAllocator* alloc = &SysUtils::ExtBufMgrAllocator::instance();
  rodex::FilterManager* manager = rodex::CreateFilterManager();
  manager->setFirst(rodex::CreateFilter(rodex::FILTER_H264_DECODER, &Collector::callback, &out, alloc));
  for (size_t i = 0; i < 10; ++i) manager->push(pooled(parts[i]), int32_t(parts[i].size()), int64_t(i), 0, i == 0);
  rodex::ReleaseFilterManager(manager);
  int fromDecoder = 0;
  for (const std::string& line : lines()) {
    EXPECT_EQ(line.back(), '\n') << line;
    fromDecoder += line.rfind("[err] [h264 @ ", 0) == 0;
  }
  EXPECT_GT(fromDecoder, 0);
}
