// CPU time of the whole process and of the calling thread, in seconds, for
// the benchmarks that compare a pipeline against its codec alone.
#pragma once

#include <sys/resource.h>
#include <time.h>

namespace TestSupport {

// User plus system time of every thread of the process.
inline double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

}  // namespace TestSupport
