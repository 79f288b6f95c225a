// The threads of this process as the kernel lists them, for the tests that
// check a teardown leaves none of its own behind.
#pragma once

#include <filesystem>

namespace TestSupport {

inline int processThreadCount() {
  int n = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

}  // namespace TestSupport
