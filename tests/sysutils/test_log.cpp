/*
 * Checks the text the log functions produce: level prefix, length limit, appended error text, and
 * where the result goes. Without a sink the output is caught from standard error; with one, a
 * capturing function stores the last call for the test to compare. The sink is shared by the
 * diagnostics and the engine's own lines, so the fixture resets both it and the captured record
 * around each test.
 */
#include "sysutils/Log.h"

#include <gtest/gtest.h>

#include "sysutils/EngineLog.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {
struct Captured {
  SysUtils::EngineStream stream = SysUtils::kEngineStdout;
  std::string text;
  int calls = 0;
};
// At namespace level because the sink is a plain function and has no other way to reach the test's
// data.
Captured g_captured;

// The diagnostics share the engine's one sink; what follows the level's
// "[name] " is the message itself.
int captureSink(SysUtils::EngineStream stream, const char* text) {
  g_captured.stream = stream;
  g_captured.text = text;
  // Stream and text hold just the latest call; the count is what reveals an extra or a missing
  // one.
  ++g_captured.calls;
  // A value the caller can recognise when logMsg passes the sink's result back.
  return 42;
}

class LogTest : public testing::Test {
 protected:
  void SetUp() override { g_captured = Captured(); }
  // The sink would otherwise stay installed for later tests, and those that read standard error
  // would find nothing there.
  void TearDown() override { SysUtils::setEngineLogSink(nullptr); }
};

// logWrite takes a va_list, so this turns ordinary arguments into one. The result is stored first
// because va_end has to run before the return.
int writeAt(int level, int err, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int rc = SysUtils::logWrite(level, err, fmt, args);
  va_end(args);
  return rc;
}
}  // namespace

TEST_F(LogTest, LevelPrefixesOnStandardError) {
  struct Row {
    int level;
    const char* expected;
  } rows[] = {
      {SysUtils::kLogDebug, "[debug] text\n"},
      {SysUtils::kLogMsg, "[msg] text\n"},
      {SysUtils::kLogWarn, "[warn] text\n"},
      {SysUtils::kLogErr, "[err] text\n"},
      {4, "[???] text\n"},
      {7, "[???] text\n"},
      {-1, "text\n"},
  };
  for (const Row& r : rows) {
    testing::internal::CaptureStderr();
    // With -1 as the error number, no error text is added.
    writeAt(r.level, -1, "%s\n", "text");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.expected) << "level " << r.level;
  }
}

TEST_F(LogTest, NullFormatPrintsBareLevelName) {
  testing::internal::CaptureStderr();
  SysUtils::logMsg(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[msg] ");
}

TEST_F(LogTest, SinkReceivesLevelAndTextAndItsResultIsReturned) {
  SysUtils::setEngineLogSink(&captureSink);
  testing::internal::CaptureStderr();
  EXPECT_EQ(SysUtils::logMsg("value %d\n", 7), 42);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a sink replaces the standard error stream";
  EXPECT_EQ(g_captured.stream, SysUtils::kEngineStderr);
  EXPECT_EQ(g_captured.text, "[msg] value 7\n");
}

TEST_F(LogTest, LongMessagesAreCutAt1023) {
  SysUtils::setEngineLogSink(&captureSink);
  const std::string big(5000, 'x');
  SysUtils::logMsg("%s", big.c_str());
  // The limit applies to the message without its prefix: 6 characters of prefix plus 1023 of text
  // arrive.
  EXPECT_EQ(g_captured.text, "[msg] " + std::string(1023, 'x'));
}

TEST_F(LogTest, ErrnoTextAppendedOnlyToMessagesOf1020OrLess) {
  SysUtils::setEngineLogSink(&captureSink);
  const std::string expectedText = std::string(": ") + std::strerror(ENOENT);

  // Set directly before each logging call, since library calls in between may change errno.
  errno = ENOENT;
  SysUtils::logWarnErrno("open failed\n");
  EXPECT_EQ(g_captured.text, "[warn] open failed\n" + expectedText);

  const std::string at1020(1020, 'a');
  errno = ENOENT;
  SysUtils::logWarnErrno("%s", at1020.c_str());
  // Only 3 characters of room remain: the error text is cut, the buffer kept.
  EXPECT_EQ(g_captured.text, "[warn] " + at1020 + expectedText.substr(0, 3));

  // One character more and the error text is left out entirely, although 2 characters of room
  // remain before 1023.
  const std::string at1021(1021, 'a');
  errno = ENOENT;
  SysUtils::logWarnErrno("%s", at1021.c_str());
  EXPECT_EQ(g_captured.text, "[warn] " + at1021);
}

TEST_F(LogTest, ExplicitErrorNumberAndNoErrorText) {
  SysUtils::setEngineLogSink(&captureSink);
  // The number passed in selects the error text, whatever errno holds.
  writeAt(SysUtils::kLogErr, EACCES, "x");
  EXPECT_EQ(g_captured.text, std::string("[err] x: ") + std::strerror(EACCES));
  writeAt(SysUtils::kLogErr, -1, "x");
  EXPECT_EQ(g_captured.text, "[err] x");
}

// One sink for everything the engine prints: the diagnostics here and the
// engine's tagged lines reach the same sink, and the discarding sink silences
// both streams.
TEST_F(LogTest, DiagnosticsAndEngineLinesShareOneSinkThatCanBeSilenced) {
  SysUtils::setEngineLogSink(&captureSink);
  SysUtils::logMsg("diagnostic\n");
  EXPECT_EQ(g_captured.text, "[msg] diagnostic\n");
  SysUtils::engineLog("tagged\n");
  EXPECT_EQ(g_captured.stream, SysUtils::kEngineStdout);
  EXPECT_EQ(g_captured.text, "[RoclientEngine] tagged\n");
  EXPECT_EQ(g_captured.calls, 2);

  SysUtils::setEngineLogSink(&SysUtils::discardEngineLog);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  errno = ENOENT;
  SysUtils::logWarnErrno("gone");
  SysUtils::engineLog("tagged\n");
  SysUtils::engineConsole(SysUtils::kEngineStderr, "failure\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Still 2: the three calls above went to the discarding sink and not to the earlier one.
  EXPECT_EQ(g_captured.calls, 2);
}
