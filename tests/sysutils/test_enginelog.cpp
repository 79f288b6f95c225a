/*
 * Checks the exact bytes that the engine's log functions write to the console or hand to an
 * installed sink. engineLog and engineLogWide format a message, mask control characters, cut it to
 * a fixed length and put the engine's tag in front, while engineConsole and engineConsoleF write
 * untagged text to a chosen stream. The sink is shared by the whole process, so the test that
 * installs one also has to remove it.
 */
#include "sysutils/EngineLog.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <string>
#include <utility>
#include <vector>

using SysUtils::engineLog;
using SysUtils::engineLogWide;

namespace {
std::string captureNarrow(const std::string& message) {
  testing::internal::CaptureStdout();
  // The message goes in as an argument, not as the format, so percent signs in it are plain text.
  engineLog("%s", message.c_str());
  return testing::internal::GetCapturedStdout();
}
}  // namespace

TEST(EngineLog, TagBlankAndMessage) {
  testing::internal::CaptureStdout();
  engineLog("[%s] message \"%s\" can't be handled. \r\n", "HandleMessage", "x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[RoclientEngine] [HandleMessage] message \"x\" can't be handled. \r\n");
}

TEST(EngineLog, PercentInFormattedTextIsPrintedUnchanged) {
  // Would fail if the finished text were used as a format a second time, since "%d" would then
  // look for an argument.
  EXPECT_EQ(captureNarrow("100% done %d\n"), "[RoclientEngine] 100% done %d\n");
}

TEST(EngineLog, ControlBytesFromPeersAreMasked) {
  // A peer's MIME type with an escape sequence and a bell in it.
  testing::internal::CaptureStdout();
  engineLog("[%s] Audio data received! format: %s\n", "handleMimeRecvDone", "audio/\x1b[2J\a\x7fpcm");
  // Escape, bell and delete each become one '?'. The printable "[2J" stays, harmless without its
  // escape byte, and so does the line feed.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[RoclientEngine] [handleMimeRecvDone] Audio data received! format: audio/?[2J??pcm\n");
  testing::internal::CaptureStdout();
  // The tab, carriage return and line feed have to survive the masking; only the escape is
  // replaced.
  engineLogWide(L"[%s] <%s>\tfield\x1b is empty.\r\n", "parse", "endPos");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[RoclientEngine] [parse] <endPos>\tfield? is empty.\r\n");
}

TEST(EngineLog, NarrowMessageIsCutToTheBuffer) {
  // 4095 bytes pass whole and 9000 are cut to the same 4095; the tag is not counted in that limit.
  EXPECT_EQ(captureNarrow(std::string(4095, 'a')), "[RoclientEngine] " + std::string(4095, 'a'));
  EXPECT_EQ(captureNarrow(std::string(9000, 'b')), "[RoclientEngine] " + std::string(4095, 'b'));
}

TEST(EngineLog, WideFormatsWithNarrowNamesAnd64BitValues) {
  testing::internal::CaptureStdout();
  // PRId64 is a narrow literal, but joined to wide neighbours it becomes part of one wide format.
  // The braces on the arguments fix their type at 64 bits, which a variadic call would not do by
  // itself.
  engineLogWide(L"[%s] frame time jumps to the past : %" PRId64 L" -> %" PRId64 L"\n", "Deliver",
                int64_t{1700000000123456}, int64_t{-5});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[RoclientEngine] [Deliver] frame time jumps to the past : 1700000000123456 -> -5\n");
}

TEST(EngineLog, WideTextComesOutAsUtf8) {
  testing::internal::CaptureStdout();
  engineLogWide(L"%ls %d\n", L"caf\u00e9 \u6771", 3);
  // U+00E9 becomes two bytes and U+6771 three. All of them are above 0x7f, so the masking must
  // leave such bytes alone.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[RoclientEngine] caf\xc3\xa9 \xe6\x9d\xb1 3\n");
}

TEST(EngineLog, WideMessageIsCutToTheBuffer) {
  // Each 'w' is one byte in UTF-8, so characters and bytes count the same here.
  const std::wstring big(6000, L'w');
  testing::internal::CaptureStdout();
  engineLogWide(L"%ls", big.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[RoclientEngine] " + std::string(4095, 'w'));
}

namespace {
// The sink is a plain function without a context argument, so the lines it collects need static
// storage that the test can reach too.
std::vector<std::pair<SysUtils::EngineStream, std::string>>& sunk() {
  static std::vector<std::pair<SysUtils::EngineStream, std::string>> lines;
  return lines;
}
int sink(SysUtils::EngineStream stream, const char* text) {
  // Copies the text into a string, so the pointer is not needed after the call.
  sunk().emplace_back(stream, text);
  return 0;
}
}  // namespace

TEST(EngineLog, AnInstalledSinkTakesEveryLineInsteadOfTheConsole) {
  // Drops lines left from an earlier run in the same process, which would upset the count below.
  sunk().clear();
  SysUtils::setEngineLogSink(&sink);
  EXPECT_EQ(SysUtils::engineLogSink(), &sink);
  // Both streams are captured although a sink is set, to show that nothing reaches them as well.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  engineLog("narrow %d\n", 1);
  engineLogWide(L"wide %d\n", 2);
  SysUtils::engineConsole(SysUtils::kEngineStderr, "failure line\n");
  SysUtils::engineConsoleF(SysUtils::kEngineStderr, "Create thread(%p) failed\n", static_cast<void*>(nullptr));
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "target serverID : %llu", 7ull);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // Removed before the checks, because a failing ASSERT leaves the test at once and the sink would
  // stay installed for later tests.
  SysUtils::setEngineLogSink(nullptr);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  // One entry for each of the five calls above; stopping here on a mismatch keeps the indexing
  // below in range.
  ASSERT_EQ(sunk().size(), 5u);
  EXPECT_EQ(sunk()[0].first, SysUtils::kEngineStdout);
  EXPECT_EQ(sunk()[0].second, "[RoclientEngine] narrow 1\n");
  EXPECT_EQ(sunk()[1].second, "[RoclientEngine] wide 2\n");
  EXPECT_EQ(sunk()[2].first, SysUtils::kEngineStderr);
  EXPECT_EQ(sunk()[2].second, "failure line\n");
  EXPECT_EQ(sunk()[3].first, SysUtils::kEngineStderr);
  // "(nil)" is how glibc prints a null pointer for %p.
  EXPECT_EQ(sunk()[3].second, "Create thread((nil)) failed\n");
  EXPECT_EQ(sunk()[4].first, SysUtils::kEngineStdout);
  EXPECT_EQ(sunk()[4].second, "target serverID : 7");  // no tag on the engine's other lines
  // Without a sink the lines go where they always went.
  testing::internal::CaptureStderr();
  SysUtils::engineConsole(SysUtils::kEngineStderr, "back on stderr\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "back on stderr\n");
}
