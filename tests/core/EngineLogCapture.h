// Every engine log line written while a LogCapture lives, from any thread;
// the dispatcher tests read back what the engine logged.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>

#include "support/LineLog.h"
#include "sysutils/EngineLog.h"

namespace CoreTest {

class LogCapture {
 public:
  LogCapture() {
    Log().Take();
    SysUtils::setEngineLogSink(&Sink);
  }
  ~LogCapture() { SysUtils::setEngineLogSink(nullptr); }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  // Lines holding `part`.
  static int Count(const std::string &part) { return static_cast<int>(Log().CountHolding(part)); }
  // Waits (bounded) until `n` lines hold `part`.
  static bool WaitFor(const std::string &part, int n = 1,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    return Log().WaitFor(
        [&](const TestSupport::LineLog::Lines &lines) {
          return std::count_if(lines.begin(), lines.end(),
                               [&](const std::string &l) { return l.find(part) != l.npos; }) >= n;
        },
        limit);
  }

 private:
  static TestSupport::LineLog &Log() {
    static TestSupport::LineLog log;
    return log;
  }
  static int Sink(SysUtils::EngineStream, const char *text) {
    Log().Add(text);
    return 0;
  }
};

}  // namespace CoreTest
