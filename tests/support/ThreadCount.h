// The threads of this process as the kernel lists them, for the tests that
// check a teardown leaves none of its own behind.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace TestSupport {

inline int processThreadCount() {
  int n = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

// The same, leaving out the threads named `except` (a test peer's, say).
inline int processThreadCount(const std::string &except) {
  int n = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::ifstream comm(entry.path() / "comm");
    if (comm && std::getline(comm, name) && name == except) continue;
    ++n;
  }
  return n;
}

}  // namespace TestSupport
