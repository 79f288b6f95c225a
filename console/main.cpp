// Console front end over what the engine can do so far.
#include <cstdio>

#include "sysutils/Platform.h"

int main() {
  std::printf("Sentrova console\n");
  std::printf("processors: %d, monotonic clock: %lld us\n", SysUtils::cpuCount(),
              static_cast<long long>(SysUtils::monotonicMicros()));
  return 0;
}
