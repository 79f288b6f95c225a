// Sealing exported files: the record's stamps and text, a MOV file grown by
// the record at its end, an AVI file with the record in its padding chunk
// (ffmpeg-made files that ffprobe still reads), the seal recomputed with the
// md5sum tool, a changed byte that breaks it, padding too small for the
// record, hand-made AVI and ASF heads, and the extension rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/streaming/export/ExportWatermark.h"
#include "support/TestMedia.h"

using namespace Streaming;

namespace {

// Times count 100-nanosecond ticks from the start of 1601. The two lie 50,000,000 ticks apart,
// which is 5 seconds, and midnight falls between them, so a stamp built from the wrong date or
// time shows up.
constexpr time64_t kFirst = 130385375980000000LL;  // 2014-03-05 23:59:58
constexpr time64_t kLast = 130385376030000000LL;   // 2014-03-06 00:00:03

std::vector<uint8_t> Read(const std::string& path) { return TestMedia::readFile(path); }

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class WatermarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the six X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/watermarkXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // A copy of an ffmpeg-made clip (5 frames at 64x48) in the test's folder.
  std::string Clip(const std::string& name) {
    const std::string made =
        TestMedia::makeWithFfmpeg("watermark_" + name, "-f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg4 {out}");
    // EXPECT and not ASSERT, because ASSERT macros return without a value and so do not compile in
    // a function that returns a string.
    EXPECT_FALSE(made.empty());
    const std::string path = dir_ + "/" + name;
    Write(path, Read(made));
    return path;
  }
  // Has ffprobe decode the video stream and count its pictures. Output without a number becomes 0
  // through atoi, so a file that ffprobe cannot read fails the comparison with 5.
  int ProbedFrames(const std::string& path) {
    const std::string out = TestMedia::capture(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 " +
        TestMedia::shellQuote(path));
    return std::atoi(out.c_str());
  }
  // The seal recomputed with md5sum: MD5 of (file with zero digest field + key), xor mask.
  std::vector<uint8_t> SealByTool(std::vector<uint8_t> bytes, size_t place) {
    // The digest cannot cover itself, so its 16 bytes count as zero. The vector came by value, so
    // the caller's bytes stay as they were. `place` is the record's offset in the file, and at
    // least 16 bytes must follow it.
    std::memset(bytes.data() + place, 0, 16);
    const auto& s = watermarkSettings();
    bytes.insert(bytes.end(), s.digestKey.begin(), s.digestKey.end());
    const std::string tmp = dir_ + "/sealinput";
    Write(tmp, bytes);
    const std::string hex = TestMedia::capture("md5sum " + TestMedia::shellQuote(tmp));
    std::vector<uint8_t> d;
    // md5sum prints 32 hex digits before the file name. Each pair gives one byte, which is then
    // xored with the mask byte of the same index.
    for (size_t i = 0; i < 16; ++i)
      d.push_back(static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16) ^ s.digestMask[i]));
    return d;
  }
  std::string dir_;
};

TEST_F(WatermarkTest, RecordStampsAndText) {
  const BrokenDownTime first = BreakDownTime(kFirst), last = BreakDownTime(kLast);
  auto r = BuildWatermarkRecord(first, last, "Case 17");
  // Layout that the offsets here rely on: digest at 0 to 15, first stamp at 16 to 29, end stamp at
  // 30 to 43, text from 44. The stamps have 14 digits and no terminator, hence the explicit
  // lengths.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()) + 16, 14), "20140305235958");
  // The end stamp keeps the first frame's date.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()) + 30, 14), "20140305000003");
  EXPECT_STREQ(reinterpret_cast<const char*>(r.data()) + 44, "Case 17");
  EXPECT_EQ(r[188], 0);
  EXPECT_EQ(r[189], 1);
  // The digest field is still zero because building a record does not seal it; the seal needs the
  // whole file. The bytes from 190 to the record's end at 207 are sampled as zero too.
  for (size_t i : {0u, 15u, 190u, 203u, 204u, 207u}) EXPECT_EQ(r[i], 0) << i;
  // Text that is too long is cut to 143 characters. With its terminator it fills 44 to 187, just
  // short of the fixed bytes at 188 and 189.
  r = BuildWatermarkRecord(first, last, std::string(200, 't').c_str());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()) + 44), std::string(143, 't'));
  // A null text selects the default text from the settings.
  r = BuildWatermarkRecord(first, last, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()) + 44), watermarkSettings().defaultText);
  EXPECT_EQ(watermarkSettings().defaultText.size(), 48u);
  r = BuildWatermarkRecord(first, last, "");
  EXPECT_EQ(r[44], 0);

  // Weekdays count from Sunday as 1: 1 January 1601 was a Monday and gives 2, 1 January 1970 a
  // Thursday and gives 5.
  const BrokenDownTime epoch = BreakDownTime(0);
  EXPECT_EQ(epoch.year, 1601);
  EXPECT_EQ(epoch.dayOfWeek, 2);
  const BrokenDownTime unix = BreakDownTime(116444736000000000LL);
  EXPECT_EQ(unix.year, 1970);
  EXPECT_EQ(unix.month, 1);
  EXPECT_EQ(unix.day, 1);
  EXPECT_EQ(unix.dayOfWeek, 5);
}

TEST_F(WatermarkTest, MovGrowsByTheSealedRecord) {
  const std::string path = Clip("clip.mov");
  const std::vector<uint8_t> before = Read(path);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(FinishExportFile(path.c_str(), kContainerMov, kFirst, kLast, "Case 17"), 1);
  std::vector<uint8_t> after = Read(path);
  ASSERT_EQ(after.size(), before.size() + kWatermarkBytes);
  // The three-iterator form of equal does not check the second range's length; the size assertion
  // above makes this comparison valid.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  // The record starts where the old file ended, so the old size is its offset, and the first 16
  // bytes there are the seal.
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + before.size(), after.begin() + before.size() + 16),
            SealByTool(after, before.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data()) + before.size() + 16, 14), "20140305235958");
  EXPECT_TRUE(CheckWatermark(path.c_str(), kContainerMov));
  EXPECT_EQ(ProbedFrames(path), 5);

  // One flipped bit in the middle of the file. The clip is longer than the record, so the byte
  // belongs to the media data and shows that the seal covers more than the record.
  after[after.size() / 2] ^= 0x01;
  Write(path, after);
  EXPECT_FALSE(CheckWatermark(path.c_str(), kContainerMov));
}

TEST_F(WatermarkTest, AviGetsTheRecordInItsPadding) {
  const std::string path = Clip("clip.avi");
  const std::vector<uint8_t> before = Read(path);
  ASSERT_EQ(FinishExportFile(path.c_str(), kContainerAvi2, kFirst, kLast, nullptr), 1);
  std::vector<uint8_t> after = Read(path);
  ASSERT_EQ(after.size(), before.size());
  static const char kJunk[] = "JUNK";
  // Only the four letters are searched for; the array's fifth byte is the terminator, which the
  // file need not have.
  const auto junk = std::search(before.begin(), before.begin() + 4096, kJunk, kJunk + 4);
  ASSERT_NE(junk, before.begin() + 4096);
  // The chunk's data begins 8 bytes after its marker, behind four letters and a 32-bit size.
  const size_t place = static_cast<size_t>(junk - before.begin()) + 8;
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + place, after.begin() + place + 16), SealByTool(after, place));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data()) + place + 44), watermarkSettings().defaultText);
  // Only the record's bytes changed.
  for (size_t i = 0; i < before.size(); ++i) {
    if (i < place || i >= place + kWatermarkBytes) {
      ASSERT_EQ(before[i], after[i]) << i;
    }
  }
  EXPECT_TRUE(CheckWatermark(path.c_str(), kContainerAvi2));
  EXPECT_EQ(ProbedFrames(path), 5);

  // The record sits near the front, so a change 10 bytes before the end shows that the seal
  // reaches over the data behind it as well.
  after[after.size() - 10] ^= 0x80;
  Write(path, after);
  EXPECT_FALSE(CheckWatermark(path.c_str(), kContainerAvi2));
}

// A head of `size` bytes with a marker and its size at each given place.
std::vector<uint8_t> Head(size_t size, const std::vector<std::pair<size_t, uint32_t>>& junk) {
  std::vector<uint8_t> b(size, 0x11);
  for (const auto& j : junk) {
    std::memcpy(b.data() + j.first, "JUNK", 4);
    // The size is stored low byte first: 400 is 0x190 and becomes 90 01 00 00.
    for (int i = 0; i < 4; ++i) b[j.first + 4 + i] = static_cast<uint8_t>(j.second >> (8 * i));
  }
  return b;
}

TEST_F(WatermarkTest, HandMadeHeads) {
  const std::string avi = dir_ + "/two.avi";
  // Two padding chunks: the record goes into the second.
  Write(avi, Head(6000, {{100, 400}, {1000, 400}}));
  ASSERT_EQ(WatermarkAviAsf(avi.c_str(), "avi", BreakDownTime(kFirst), BreakDownTime(kLast), "x"), 1);
  std::vector<uint8_t> b = Read(avi);
  // Byte 189 of a record is 1, while the filler is 0x11. The second chunk's data starts at 1000 +
  // 8 and has the 1; the first chunk's, at 108, still has filler.
  EXPECT_EQ(b[1008 + 189], 1);
  EXPECT_EQ(b[108 + 189], 0x11);
  EXPECT_TRUE(CheckWatermark(avi.c_str(), kContainerAvi1));

  // Padding smaller than the record, or too close to the block's end: no record.
  for (const auto& junk : std::vector<std::pair<size_t, uint32_t>>{{100, 100}, {3950, 400}}) {
    SCOPED_TRACE(junk.first);
    const std::string path = dir_ + "/small.avi";
    const std::vector<uint8_t> head = Head(6000, {junk});
    Write(path, head);
    // A head without room is no failure: the call returns 1 and leaves the file alone. The first
    // case offers 100 bytes for a record of 208. In the second the record would span 3958 to 4166,
    // well inside the 6000-byte file, so the limit is the searched block and not the file's end.
    EXPECT_EQ(WatermarkAviAsf(path.c_str(), "avi", BreakDownTime(kFirst), BreakDownTime(kLast), "x"), 1);
    EXPECT_EQ(Read(path), head);
    EXPECT_FALSE(CheckWatermark(path.c_str(), kContainerAvi1));
  }

  // ASF: the record goes 24 bytes behind the padding object's identifier.
  const uint8_t guid[16] = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                            0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};
  std::vector<uint8_t> asfHead(5000, 0x22);
  std::memcpy(asfHead.data() + 300, guid, 16);
  uint64_t objectSize = 500;
  // The object's 64-bit size follows its 16-byte identifier, low byte first: 500 becomes F4 01 and
  // six zeros. The record then starts at 300 + 16 + 8 = 324.
  for (int i = 0; i < 8; ++i) asfHead[316 + i] = static_cast<uint8_t>(objectSize >> (8 * i));
  const std::string asf = dir_ + "/clip.asf";
  Write(asf, asfHead);
  ASSERT_EQ(FinishExportFile(asf.c_str(), kContainerAsf, kFirst, kLast, "a"), 1);
  b = Read(asf);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 324 + 16, 14), "20140305235958");
  EXPECT_TRUE(CheckWatermark(asf.c_str(), kContainerAsf));
}

TEST_F(WatermarkTest, ExtensionRules) {
  const std::string upper = dir_ + "/CLIP.MOV";
  // The content is no real MOV, so only the name decides here. The upper-case extension matches
  // "mov", and 100 bytes grow by 208 to 308.
  Write(upper, std::vector<uint8_t>(100, 1));
  EXPECT_EQ(WatermarkMov(upper.c_str(), "mov", BreakDownTime(kFirst), BreakDownTime(kLast), "x"), 1);
  EXPECT_EQ(Read(upper).size(), 308u);

  const std::string avi = dir_ + "/clip.avi";
  // This padding has room for a record, so the refusals below come from the extension or container
  // and not from a lack of space.
  const std::vector<uint8_t> bytes = Head(1000, {{10, 400}});
  Write(avi, bytes);
  EXPECT_EQ(WatermarkMov(avi.c_str(), "mov", BreakDownTime(kFirst), BreakDownTime(kLast), "x"), 0);
  EXPECT_EQ(WatermarkAviAsf(avi.c_str(), "asf", BreakDownTime(kFirst), BreakDownTime(kLast), "x"), 0);
  EXPECT_EQ(WatermarkAviAsf(avi.c_str(), "mp", BreakDownTime(kFirst), BreakDownTime(kLast), "x"), 0);
  EXPECT_EQ(FinishExportFile(avi.c_str(), 9, kFirst, kLast, "x"), 0);
  // One comparison covers the four refused calls above: none of them may have touched the file.
  EXPECT_EQ(Read(avi), bytes);
  EXPECT_EQ(FinishExportFile((dir_ + "/missing.mov").c_str(), kContainerMov, kFirst, kLast, "x"), 0);
}

}  // namespace
