/*
 * Times a callback from the object's construction to Finish() and logs one line when it took
 * longer than the configured threshold. The destructor calls Finish() too, so leaving the scope is
 * enough.
 */
#include "sysutils/CallbackWatchdog.h"

#include <cstring>
#include <ctime>

#include "sysutils/EngineLog.h"
#include "sysutils/Platform.h"
#include "sysutils/Settings.h"

namespace SysUtils {

namespace {
constexpr const char kSlowCallbackFormat[] =
    "[%s] callback [%s (caller instance:%d)] precess possibly abnormal , spent time:%lld (%lld sec). \r\n";
constexpr int64_t kMicrosPerSecond = 1000000;
}  // namespace

CallbackWatchdog::CallbackWatchdog(const char* name, const void* callerInstance)
    : name_(name ? name : ""), start_(monotonicMicros()), instance_(callerInstance) {}

CallbackWatchdog::~CallbackWatchdog() { Finish(); }

void CallbackWatchdog::Finish() {
  // After an explicit call, the destructor's call does nothing.
  if (finished_) return;
  finished_ = true;
  const int64_t elapsed = monotonicMicros() - start_;
  if (elapsed <= settings().callbackWatchdogThresholdMicros) return;

  char date[64] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // asctime_r ends its text with a newline, which would split the log line.
  if (localtime_r(&now, &local) && asctime_r(&local, date)) date[std::strcspn(date, "\r\n")] = '\0';
  const int instance = static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instance_)));
  // The division drops the fraction: 2500000 microseconds print as 2 sec.
  engineLog(kSlowCallbackFormat, date, name_, instance, static_cast<long long>(elapsed),
            static_cast<long long>(elapsed / kMicrosPerSecond));
}

}  // namespace SysUtils
