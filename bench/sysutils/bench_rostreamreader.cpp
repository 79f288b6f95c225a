// Session stream reader throughput over loopback against a raw recv loop that
// reads the same bytes: parts per second of each, and their ratio.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "peers/ScriptedPeer.h"
#include "sysutils/BaseProtocol.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/TaskMgr.h"
#include "sysutils/TcpConnect.h"

namespace {

const char kGo[] = "GO";

// Parts per run: at least 2,000 and about 8 MiB, so that a run of small parts
// lasts milliseconds, not a fraction of one, and the fixed costs of a run (the
// peer thread's wake-up on the request, the waiter's wake-up on the last part)
// weigh little on the per-part figures.
int partsFor(size_t partBytes) { return std::max<int>(2000, static_cast<int>((8u << 20) / partBytes)); }

std::string makeStream(size_t partBytes) {
  std::string body(partBytes, 'v');
  std::string out = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n";
  for (int i = 0; i < partsFor(partBytes); ++i) {
    out += Peers::Wire::streamPart("video/h264", body,
                                   {{"Time", std::to_string(1000000 + i * 33333)}, {"IsKeyFrame", i % 30 ? "false" : "true"}});
  }
  return out;
}

const std::string& streamFor(size_t partBytes) {
  static std::map<size_t, std::string> streams;
  auto it = streams.find(partBytes);
  if (it == streams.end()) it = streams.emplace(partBytes, makeStream(partBytes)).first;
  return it->second;
}

// The sending side of a run: accepts one connection, waits for the request,
// writes the whole stream in one send and keeps the connection open until the
// receiver closes it. A plain thread on a plain socket, so that its pace is
// the kernel's: behind the scripted test peer the raw loop received about
// 0.6 GB/s where a plain sender gives it about 4 GB/s on the same machine, so
// both sides ran at the peer's pace and the ratio said nothing of the reader.
class StreamSender {
 public:
  explicit StreamSender(const std::string& stream) : stream_(stream) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listenFd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~StreamSender() {
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    const int fd = fd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
    ::close(listenFd_);
  }
  int port() const { return port_; }

 private:
  void run() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    fd_ = fd;
    if (stopping_) return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string request;
    char c;
    while (request.find(kGo) == std::string::npos && ::recv(fd, &c, 1, 0) == 1) request += c;
    for (size_t off = 0; off < stream_.size();) {
      const ssize_t n = ::send(fd, stream_.data() + off, stream_.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
    // Open until the receiver goes: an early end of stream would start the
    // reader's connection on a reconnect.
    while (::recv(fd, &c, 1, 0) > 0) {
    }
  }

  const std::string& stream_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<int> fd_{-1};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Seconds per run of each side, by part size, for the ratios printed at the
// end: wall time, and the CPU time of the receiving thread (the thread that
// calls recv: the benchmark's own for the raw loop, the connection's
// scheduler thread for the reader), which the sender's pace does not change.
std::map<size_t, double> g_raw, g_reader, g_rawCpu, g_readerCpu;

double threadCpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class CountingProtocol : public SysUtils::BaseProtocol {
 public:
  explicit CountingProtocol(int expected) : BaseProtocol(false), expected_(expected) {}
  void setConnection(SysUtils::TcpConnect* c) { connection_ = c; }
  // Called on the connection's scheduler thread, which also runs the reader.
  void onConnectionState() override {
    if (connection_ && connection_->state() == SysUtils::TCP_CONNECTED) {
      std::lock_guard<std::mutex> lock(mutex_);
      pthread_getcpuclockid(pthread_self(), &readerClock_);
      readerThread_ = pthread_self();
      connected_ = true;
      done_.notify_all();
    }
  }
  // CPU seconds of the reader's thread so far (from any thread).
  double readerCpu() const { return threadCpuSeconds(readerClock_); }
  // The reader thread's CPU seconds when the last part arrived; < 0 when it
  // was not the thread that connected.
  double readerCpuAtEnd() const { return cpuAtEnd_; }
  void waitConnected() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait_for(lock, std::chrono::seconds(30), [&] { return connected_; });
  }
  void onReaderEvent(SysUtils::StreamReader*, int code, void* data) override {
    if (code != SysUtils::kStreamFrame) return;
    // One writer (the reader's thread): plain stores, no locked instruction
    // per part, so that the counting weighs on the reader's figure no more
    // than the raw loop's own byte count weighs on its.
    bytes_.store(bytes_.load(std::memory_order_relaxed) + static_cast<const SysUtils::SourceFrame*>(data)->size,
                 std::memory_order_relaxed);
    const int parts = parts_.load(std::memory_order_relaxed) + 1;
    parts_.store(parts, std::memory_order_release);
    if (parts == expected_) {
      std::lock_guard<std::mutex> lock(mutex_);
      cpuAtEnd_ = pthread_equal(pthread_self(), readerThread_) ? threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) : -1;
      done_.notify_all();
    }
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait_for(lock, std::chrono::seconds(30), [&] { return parts_.load() >= expected_; });
  }
  int parts() const { return parts_.load(); }

 private:
  const int expected_;
  SysUtils::TcpConnect* connection_ = nullptr;
  bool connected_ = false;
  clockid_t readerClock_ = CLOCK_THREAD_CPUTIME_ID;
  pthread_t readerThread_{};
  double cpuAtEnd_ = -1;
  std::atomic<int> parts_{0};
  std::atomic<int64_t> bytes_{0};
  std::mutex mutex_;
  std::condition_variable done_;
};

void BM_RawRecv(benchmark::State& state) {
  const size_t partBytes = static_cast<size_t>(state.range(0));
  const std::string& stream = streamFor(partBytes);
  const int parts = partsFor(partBytes);
  double best = 1e9;
  double bestCpu = 1e9;
  for (auto _ : state) {
    StreamSender peer(stream);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(peer.port());
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Timed from the request on an established connection to the last byte.
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    ::send(fd, kGo, sizeof kGo - 1, 0);
    static char buffer[65536];
    size_t total = 0;
    while (total < stream.size()) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bestCpu = std::min(bestCpu, threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
    ::close(fd);
    state.SetIterationTime(seconds);
    best = std::min(best, seconds);
    if (total != stream.size()) state.SkipWithError("short read");
  }
  g_raw[partBytes] = best;
  g_rawCpu[partBytes] = bestCpu;
  state.counters["cpu_us_per_part"] = bestCpu * 1e6 / parts;
  state.counters["parts_per_s"] = benchmark::Counter(parts, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_RoStreamReader(benchmark::State& state) {
  const size_t partBytes = static_cast<size_t>(state.range(0));
  const std::string& stream = streamFor(partBytes);
  const int parts = partsFor(partBytes);
  double best = 1e9;
  double bestCpu = 1e9;
  for (auto _ : state) {
    StreamSender peer(stream);
    CountingProtocol protocol(parts);
    SysUtils::RoStreamReader reader(&protocol);
    auto* connection = new SysUtils::TcpConnect(&protocol, &reader, "live protocol");
    protocol.setConnection(connection);
    connection->connect("127.0.0.1", peer.port());
    protocol.waitConnected();
    // Timed from the request on an established connection to the last part.
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = protocol.readerCpu();
    size_t n = sizeof kGo - 1;
    connection->send(kGo, &n);
    protocol.wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (protocol.readerCpuAtEnd() >= 0) bestCpu = std::min(bestCpu, protocol.readerCpuAtEnd() - cpuStart);
    connection->destroy();
    state.SetIterationTime(seconds);
    best = std::min(best, seconds);
    if (protocol.parts() != parts) state.SkipWithError("parts missing");
  }
  g_reader[partBytes] = best;
  g_readerCpu[partBytes] = bestCpu;
  state.counters["cpu_us_per_part"] = bestCpu * 1e6 / parts;
  state.counters["parts_per_s"] = benchmark::Counter(parts, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// The reader's own cost without a socket: the same bytes fed from memory in
// 64 KiB blocks, against copying them in the same blocks.
void BM_FeedParse(benchmark::State& state) {
  const std::string& stream = streamFor(static_cast<size_t>(state.range(0)));
  const int parts = partsFor(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    CountingProtocol protocol(parts);
    SysUtils::RoStreamReader reader(&protocol);
    for (size_t i = 0; i < stream.size(); i += 65536)
      reader.feed(stream.data() + i, std::min<size_t>(65536, stream.size() - i));
    if (protocol.parts() != parts) state.SkipWithError("parts missing");
  }
  state.counters["parts_per_s"] = benchmark::Counter(parts, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_FeedMemcpy(benchmark::State& state) {
  const std::string& stream = streamFor(static_cast<size_t>(state.range(0)));
  const int parts = partsFor(static_cast<size_t>(state.range(0)));
  static char block[65536];
  for (auto _ : state) {
    for (size_t i = 0; i < stream.size(); i += 65536)
      std::memcpy(block, stream.data() + i, std::min<size_t>(65536, stream.size() - i));
    benchmark::DoNotOptimize(block);
  }
  state.counters["parts_per_s"] = benchmark::Counter(parts, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(BM_FeedMemcpy)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedParse)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRecv)->Arg(1024)->Arg(16384)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoStreamReader)->Arg(1024)->Arg(16384)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // One scheduler pool for the whole run, as in a client with live sessions.
  SysUtils::TaskMgr::addRef();
  benchmark::RunSpecifiedBenchmarks();
  SysUtils::TaskMgr::release();
  SysUtils::TaskMgr::destroyIfUnused();
  benchmark::Shutdown();
  for (const auto& raw : g_raw) {
    const auto reader = g_reader.find(raw.first);
    if (reader == g_reader.end() || raw.second <= 0) continue;
    const int parts = partsFor(raw.first);
    std::printf("RoStreamReader vs raw recv, %zu-byte parts: %.0f vs %.0f parts/s, ratio %.2fx (best runs)\n",
                raw.first, parts / reader->second, parts / raw.second, reader->second / raw.second);
    const double rawCpu = g_rawCpu[raw.first];
    const auto readerCpu = g_readerCpu.find(raw.first);
    if (rawCpu > 0 && readerCpu != g_readerCpu.end() && readerCpu->second < 1e9)
      std::printf("  receiving thread CPU per part: %.3f vs %.3f us, ratio %.2fx (best runs)\n",
                  readerCpu->second * 1e6 / parts, rawCpu * 1e6 / parts, readerCpu->second / rawCpu);
  }
  return 0;
}
