// The threads of this process as the kernel lists them, for the tests that
// check a teardown leaves none of its own behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

// The thread count once it has come down to `limit`, or as it stands after
// `patience`. A joined thread stays listed until the kernel has reaped it,
// a moment after the join returns, so a count taken straight after a
// teardown can still see it.
inline int threadCountDownTo(int limit, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int n = processThreadCount();
  while (n > limit && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    n = processThreadCount();
  }
  return n;
}

}  // namespace TestSupport
