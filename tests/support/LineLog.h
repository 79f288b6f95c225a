// Lines that any thread writes and a test reads back: the signals or log
// lines it watches, one per line, in the order written.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

class LineLog {
 public:
  using Lines = std::vector<std::string>;

  // Tells the waiter with the lock held: a waiter that sees its line may
  // destroy the log as soon as the lock is free.
  void Add(std::string line) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(std::move(line));
    changed.notify_all();
  }
  Lines All() const {
    std::lock_guard<std::mutex> guard(lock);
    return lines;
  }
  // Empties the log; what it held.
  Lines Take() {
    std::lock_guard<std::mutex> guard(lock);
    Lines taken;
    taken.swap(lines);
    return taken;
  }
  // Lines equal to `line`.
  size_t Count(const std::string &line) const {
    std::lock_guard<std::mutex> guard(lock);
    size_t n = 0;
    for (const std::string &l : lines) n += l == line;
    return n;
  }
  // Lines holding `part`.
  size_t CountHolding(const std::string &part) const {
    std::lock_guard<std::mutex> guard(lock);
    size_t n = 0;
    for (const std::string &l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  // Waits (bounded) until `done` holds for the lines so far.
  bool WaitFor(const std::function<bool(const Lines &)> &done, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, limit, [&] { return done(lines); });
  }

 private:
  mutable std::mutex lock;
  std::condition_variable changed;
  Lines lines;
};

}  // namespace TestSupport
