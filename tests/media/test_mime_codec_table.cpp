/*
 * Checks that a MIME type leads to the right 64-bit media code, with the kind in the upper 32 bits
 * and the codec id in the lower, and that lookups from several threads at once agree and leave the
 * table at its expected size.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/media/MimeCodecTable.h"

namespace {

TEST(MimeCodecTable, LooksUpWholeTextsExactly) {
  struct Row {
    const char* mime;
    uint64_t code;
  };
  // For example, 0x200000003 splits into kind 2, video, and codec id 3, H.264, as the last two
  // checks confirm.
  const Row rows[] = {
      {"video/x-h264", 0x200000003ull},
      {"image/jpeg", 0x200000001ull},
      {"video/x-mpeg4", 0x200000002ull},
      {"video/x-mxpeg", 0x200000004ull},
      {"application/octet-stream", 0x300000000ull},
      {"audio/x-g711-alaw", 0x100000006ull},
      {"audio/x-g711-mulaw", 0x100000005ull},
      {"audio/x-g726-40-rs2", 0x10000001Cull},
      {"audio/x-aac-96k-1ch", 0x10000004Full},
      {"audio/x-aac-44100-2ch", 0x10000003Bull},
      // AAC types without a row of their own, wherever "audio/x-aac" stands.
      {"audio/x-aac-22050-2ch", 0x10000003Aull},
      {"xx audio/x-aac", 0x10000003Aull},
      // Case, trailing text and parameters, empty text: unknown.
      {"Video/x-h264", 0},
      {"video/x-h264 ", 0},
      {"video/x-h264; rate=25", 0},
      {"", 0},
      {"audio/x-g711", 0},
  };
  for (const Row& row : rows) EXPECT_EQ(rodex::GetCodecByMime(row.mime), row.code) << row.mime;
  EXPECT_EQ(rodex::GetCodecByMime(nullptr), 0u);
  EXPECT_EQ(rodex::mediaKindOf(0x200000003ull), rodex::MEDIA_KIND_VIDEO);
  EXPECT_EQ(rodex::codecIdOf(0x200000003ull), rodex::VIDEO_CODEC_H264);
}

TEST(MimeCodecTable, ConcurrentFirstCallsFillTheTableOnce) {
  std::vector<std::thread> threads;
  // Sized in advance, so each thread writes its own element and needs no lock; the joins come
  // before any result is read.
  std::vector<uint64_t> results(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&results, i] { results[i] = rodex::GetCodecByMime("audio/x-gamr-12200"); });
  for (auto& t : threads) t.join();
  for (uint64_t r : results) EXPECT_EQ(r, 0x100000039ull);
  EXPECT_EQ(rodex::mimeTableSize(), 75u);
}

}  // namespace
