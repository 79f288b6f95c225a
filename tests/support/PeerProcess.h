// A benchmark's peer in a process of its own: the benchmark program started
// again with --serve-peer and arguments of the benchmark's choosing, so that
// the peer's sending and the kernel's send path are not billed to the
// client's process CPU time. The peer announces itself with one line
// "peer <fields>" on its standard output and serves until its standard
// input closes. Header only, for the benchmarks.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace TestSupport {

constexpr char kServePeer[] = "--serve-peer";

// The peer's side. Announces the peer once it listens (other lines may come
// before it); the client reads nothing after that line.
inline void announcePeer(const std::string& fields) {
  std::printf("peer %s\n", fields.c_str());
  std::fflush(stdout);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Serves (the peer's threads do) until the client closes the standard input.
inline void serveUntilClosed() {
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
}

// The client's handle on the peer process: started with pipes on its
// standard input and output, ended by closing its input.
class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    // Everything exec needs is made before the fork: the parent has threads.
    char self[] = "/proc/self/exe";
    char serve[sizeof kServePeer];
    std::memcpy(serve, kServePeer, sizeof serve);
    std::vector<std::string> copies(args);
    std::vector<char*> argv{self, serve};
    for (auto& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(self, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    if (pid_ < 0) {
      ::close(out[0]);
      return;
    }
    for (bool open = true; open && !ready_;) {
      std::string line;
      char c;
      while ((open = ::read(out[0], &c, 1) == 1) && c != '\n') line += c;
      if (line.compare(0, 5, "peer ") == 0) {
        fields_ = line.substr(5);
        ready_ = true;
      }
    }
    ::close(out[0]);
    if (::clock_getcpuclockid(pid_, &cpuClock_) != 0) cpuClock_ = clockid_t(-1);
  }
  ~PeerProcess() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // True once the peer announced itself; fields() is what followed "peer ".
  bool ready() const { return ready_; }
  const std::string& fields() const { return fields_; }
  // CPU seconds of the whole peer process so far; < 0 when unknown.
  double cpuSeconds() const {
    if (cpuClock_ == clockid_t(-1)) return -1;
    timespec t{};
    if (::clock_gettime(cpuClock_, &t) != 0) return -1;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool ready_ = false;
  std::string fields_;
  clockid_t cpuClock_ = clockid_t(-1);
};

}  // namespace TestSupport
