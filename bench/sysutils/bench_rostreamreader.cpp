// Session stream reader throughput over loopback against a raw recv loop that
// reads the same bytes: parts per second of each, and their ratio, taken per
// pair of runs next to each other (this machine's load swings the raw loop
// alone between 3 and 8 M parts/s, so runs far apart compare nothing).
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
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    out += Peers::Wire::streamPart(
        "video/h264", body, {{"Time", std::to_string(1000000 + i * 33333)}, {"IsKeyFrame", i % 30 ? "false" : "true"}});
  }
  return out;
}

const std::string& streamFor(size_t partBytes) {
  static std::map<size_t, std::string> streams;
  auto it = streams.find(partBytes);
  if (it == streams.end()) it = streams.emplace(partBytes, makeStream(partBytes)).first;
  return it->second;
}

double threadCpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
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
  // Until the connection is accepted and the sender waits for the request,
  // so that neither side's time includes the sender thread's start.
  void waitAccepted() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return accepted_; });
  }
  // The sender thread's CPU seconds from the request to the end of its send
  // (< 0 when it did not get that far).
  double sendCpu() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return sent_; });
    return sendCpu_;
  }

 private:
  void run() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) fd_ = fd;
    if (fd < 0 || stopping_) {
      finish(-1);
      return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      accepted_ = true;
      changed_.notify_all();
    }
    std::string request;
    char c;
    while (request.find(kGo) == std::string::npos && ::recv(fd, &c, 1, 0) == 1) request += c;
    const double cpuStart = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (size_t off = 0; off < stream_.size();) {
      const ssize_t n = ::send(fd, stream_.data() + off, stream_.size() - off, MSG_NOSIGNAL);
      if (n <= 0) {
        finish(-1);
        return;
      }
      off += static_cast<size_t>(n);
    }
    finish(threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
    // Open until the receiver goes: an early end of stream would start the
    // reader's connection on a reconnect.
    while (::recv(fd, &c, 1, 0) > 0) {
    }
  }
  void finish(double cpu) {
    std::lock_guard<std::mutex> lock(mutex_);
    accepted_ = sent_ = true;
    sendCpu_ = cpu;
    changed_.notify_all();
  }

  const std::string& stream_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<int> fd_{-1};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool accepted_ = false;
  bool sent_ = false;
  double sendCpu_ = -1;
  std::thread thread_;
};

// What one run of a receiving side measured: wall time from the request on
// an established connection to the last byte or part, CPU seconds of the
// receiving thread (the thread that calls recv: the benchmark's own for the
// raw loop, the connection's scheduler thread for the reader) and of the
// sender's thread over the same span (< 0: not known).
struct RunFigures {
  double seconds = 0;
  double receiverCpu = -1;
  double senderCpu = -1;
  bool complete = false;
};

// Watches the connection's idleness as a live session's protocol does, so
// that the reader's figure carries the activity stamps a session pays for.
class CountingProtocol : public SysUtils::BaseProtocol {
 public:
  explicit CountingProtocol(int expected) : BaseProtocol(true), expected_(expected) {}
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
  // When the last part arrived, taken on the reader's thread: the waiter's
  // own wake-up, which on a loaded machine can take milliseconds, is no
  // part of the reader's time (the raw loop has no such hand-over).
  std::chrono::steady_clock::time_point endTime() const { return endTime_; }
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
      const auto now = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> lock(mutex_);
      endTime_ = now;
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
  std::chrono::steady_clock::time_point endTime_{};
  std::atomic<int> parts_{0};
  std::atomic<int64_t> bytes_{0};
  std::mutex mutex_;
  std::condition_variable done_;
};

// The raw loop: a blocking socket, recv into one 64 KiB buffer (the reader's
// receive block) until every byte is in.
RunFigures rawRun(const std::string& stream) {
  StreamSender peer(stream);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(peer.port());
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  peer.waitAccepted();
  RunFigures run;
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
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.receiverCpu = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
  run.senderCpu = peer.sendCpu();
  run.complete = total == stream.size();
  ::close(fd);
  return run;
}

// Connects the reader to the sender, starts the stream and times it until
// the protocol has counted `parts` parts, on the reader's own thread.
RunFigures timedRun(StreamSender& peer, CountingProtocol& protocol, SysUtils::StreamReader& reader, const char* name,
                    int parts) {
  auto* connection = new SysUtils::TcpConnect(&protocol, &reader, name);
  protocol.setConnection(connection);
  connection->connect("127.0.0.1", peer.port());
  protocol.waitConnected();
  peer.waitAccepted();
  RunFigures run;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = protocol.readerCpu();
  size_t n = sizeof kGo - 1;
  connection->send(kGo, &n);
  protocol.wait();
  run.complete = protocol.parts() == parts;
  if (run.complete) {
    run.seconds = std::chrono::duration<double>(protocol.endTime() - start).count();
    if (protocol.readerCpuAtEnd() >= 0) run.receiverCpu = protocol.readerCpuAtEnd() - cpuStart;
  }
  run.senderCpu = peer.sendCpu();
  connection->destroy();
  return run;
}

RunFigures readerRun(const std::string& stream, int parts) {
  StreamSender peer(stream);
  CountingProtocol protocol(parts);
  SysUtils::RoStreamReader reader(&protocol);
  return timedRun(peer, protocol, reader, "live protocol", parts);
}

// A reader that only receives: every byte the connection has, into one
// 64 KiB buffer, until the socket is empty. Its figure is the floor that the
// connection and its scheduler set (non-blocking receives, the poll), apart
// from anything the reader itself does. With a part size it also copies the
// bytes out once, a part at a time, as the reader must so that each frame
// owns its body: the floor with that copy and without any parsing.
class DrainReader : public SysUtils::StreamReader {
 public:
  DrainReader(SysUtils::BaseProtocol* p, size_t expected, size_t copyPart, std::function<void()> done)
      : StreamReader(p, "drain"), expected_(expected), copyPart_(copyPart), done_(std::move(done)) {}
  void onData() override {
    for (;;) {
      size_t n = sizeof buffer_;
      const apr_status_t rv = connection_->recv(buffer_, &n);
      if (rv != APR_SUCCESS || n == 0) return;
      if (copyPart_)
        for (size_t at = 0; at < n; at += copyPart_) {
          const size_t piece = std::min(copyPart_, n - at);
          if (copied_ + piece > sizeof bodies_) copied_ = 0;
          std::memcpy(bodies_ + copied_, buffer_ + at, piece);
          copied_ += piece;
        }
      total_ += n;
      if (total_ == expected_) done_();
    }
  }
  void addSubReader(StreamReader* r) override { delete r; }
  void onConnectionEvent(const SysUtils::ConnectionEvent* e) override {
    if (e && e->type == SysUtils::ConnectionEvent::kBind) connection_ = static_cast<SysUtils::TcpConnect*>(e->source);
  }

 private:
  SysUtils::TcpConnect* connection_ = nullptr;
  size_t expected_;
  size_t copyPart_;
  size_t total_ = 0;
  size_t copied_ = 0;
  std::function<void()> done_;
  char buffer_[65536];
  char bodies_[65536];
};

RunFigures drainRun(const std::string& stream, size_t copyPart = 0) {
  StreamSender peer(stream);
  CountingProtocol protocol(1);
  DrainReader reader(&protocol, stream.size(), copyPart, [&] {
    SysUtils::SourceFrame f;
    protocol.onReaderEvent(nullptr, SysUtils::kStreamFrame, &f);
  });
  return timedRun(peer, protocol, reader, "drain", 1);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Ratios of the reader's run to the raw loop's run next to it, by part size.
struct PairFigures {
  std::vector<double> drainWall, copyDrainWall, wall, receiverCpu, rawRate, readerRate, rawSenderCpu, readerSenderCpu;
};
std::map<size_t, PairFigures> g_pairs;

void BM_RawRecv(benchmark::State& state) {
  const size_t partBytes = static_cast<size_t>(state.range(0));
  const std::string& stream = streamFor(partBytes);
  const int parts = partsFor(partBytes);
  std::vector<double> cpu;
  for (auto _ : state) {
    const RunFigures run = rawRun(stream);
    state.SetIterationTime(run.seconds);
    cpu.push_back(run.receiverCpu);
    if (!run.complete) state.SkipWithError("short read");
  }
  state.counters["cpu_us_per_part"] = median(cpu) * 1e6 / parts;
  state.counters["parts_per_s"] = benchmark::Counter(parts, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_RoStreamReader(benchmark::State& state) {
  const size_t partBytes = static_cast<size_t>(state.range(0));
  const std::string& stream = streamFor(partBytes);
  const int parts = partsFor(partBytes);
  std::vector<double> cpu;
  for (auto _ : state) {
    const RunFigures run = readerRun(stream, parts);
    state.SetIterationTime(run.seconds);
    if (run.receiverCpu >= 0) cpu.push_back(run.receiverCpu);
    if (!run.complete) state.SkipWithError("parts missing");
  }
  state.counters["cpu_us_per_part"] = median(cpu) * 1e6 / parts;
  state.counters["parts_per_s"] = benchmark::Counter(parts, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// The comparison the ratio is taken from: each iteration runs the raw loop
// and the reader against fresh senders next to each other, the order swapped
// from one iteration to the next, so that both sides see the same moment of
// this shared machine, and the ratio is taken per pair. A connection that
// only receives runs between them, for the share of the reactor path, and
// one that also copies every part's bytes out, for the share of that copy.
void BM_ReaderVsRawPairs(benchmark::State& state) {
  const size_t partBytes = static_cast<size_t>(state.range(0));
  const std::string& stream = streamFor(partBytes);
  const int parts = partsFor(partBytes);
  PairFigures& figures = g_pairs[partBytes];
  bool readerFirst = false;
  for (auto _ : state) {
    RunFigures raw, reader, drain, copyDrain;
    if (readerFirst) {
      reader = readerRun(stream, parts);
      drain = drainRun(stream);
      copyDrain = drainRun(stream, partBytes);
      raw = rawRun(stream);
    } else {
      raw = rawRun(stream);
      copyDrain = drainRun(stream, partBytes);
      drain = drainRun(stream);
      reader = readerRun(stream, parts);
    }
    readerFirst = !readerFirst;
    state.SetIterationTime(raw.seconds + reader.seconds);
    if (!raw.complete || !reader.complete || raw.seconds <= 0) {
      state.SkipWithError("incomplete run");
      break;
    }
    figures.wall.push_back(reader.seconds / raw.seconds);
    if (drain.complete) figures.drainWall.push_back(drain.seconds / raw.seconds);
    if (copyDrain.complete) figures.copyDrainWall.push_back(copyDrain.seconds / raw.seconds);
    figures.rawRate.push_back(parts / raw.seconds);
    figures.readerRate.push_back(parts / reader.seconds);
    if (reader.receiverCpu > 0 && raw.receiverCpu > 0)
      figures.receiverCpu.push_back(reader.receiverCpu / raw.receiverCpu);
    if (raw.senderCpu > 0 && reader.senderCpu > 0) {
      figures.rawSenderCpu.push_back(raw.senderCpu);
      figures.readerSenderCpu.push_back(reader.senderCpu);
    }
  }
  state.counters["ratio_median"] = median(figures.wall);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size() * 2));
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

// The same parse with frames kept as a live session keeps them: each frame
// copied into a queue, and the queue emptied on another thread every 32
// frames, so that every body block is released on a thread other than the
// reader's (against BM_FeedParse, whose frames are dropped at once and whose
// blocks the reader uses again).
class QueueingProtocol : public SysUtils::BaseProtocol {
 public:
  QueueingProtocol() : BaseProtocol(false), releaser_([this] { releaseLoop(); }) { batch_.reserve(32); }
  ~QueueingProtocol() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    releaser_.join();
  }
  void onConnectionState() override {}
  void onReaderEvent(SysUtils::StreamReader*, int code, void* data) override {
    if (code != SysUtils::kStreamFrame) return;
    batch_.push_back(*static_cast<const SysUtils::SourceFrame*>(data));
    ++parts_;
    if (batch_.size() < 32) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& f : batch_) handed_.push_back(std::move(f));
    batch_.clear();
    changed_.notify_all();
  }
  int parts() const { return parts_; }
  // Until the other thread has let go of every frame handed to it.
  void drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (auto& f : batch_) handed_.push_back(std::move(f));
    batch_.clear();
    changed_.notify_all();
    changed_.wait(lock, [&] { return handed_.empty(); });
  }

 private:
  void releaseLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !handed_.empty(); });
      if (handed_.empty()) return;
      std::vector<SysUtils::SourceFrame> taken;
      taken.swap(handed_);
      lock.unlock();
      taken.clear();
      lock.lock();
      changed_.notify_all();
    }
  }

  std::vector<SysUtils::SourceFrame> batch_;
  std::vector<SysUtils::SourceFrame> handed_;
  int parts_ = 0;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread releaser_;
};

void BM_FeedParseFramesKept(benchmark::State& state) {
  const std::string& stream = streamFor(static_cast<size_t>(state.range(0)));
  const int parts = partsFor(static_cast<size_t>(state.range(0)));
  QueueingProtocol protocol;
  for (auto _ : state) {
    SysUtils::RoStreamReader reader(&protocol);
    for (size_t i = 0; i < stream.size(); i += 65536)
      reader.feed(stream.data() + i, std::min<size_t>(65536, stream.size() - i));
    protocol.drain();
  }
  if (protocol.parts() != parts * static_cast<int>(state.iterations())) state.SkipWithError("parts missing");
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
BENCHMARK(BM_FeedParseFramesKept)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRecv)->Arg(1024)->Arg(16384)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoStreamReader)->Arg(1024)->Arg(16384)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderVsRawPairs)->Arg(1024)->Arg(16384)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // One scheduler pool for the whole run, as in a client with live sessions.
  SysUtils::TaskMgr::addRef();
  benchmark::RunSpecifiedBenchmarks();
  SysUtils::TaskMgr::release();
  SysUtils::TaskMgr::destroyIfUnused();
  benchmark::Shutdown();
  for (const auto& [partBytes, f] : g_pairs) {
    if (f.wall.empty()) continue;
    const auto [wallMin, wallMax] = std::minmax_element(f.wall.begin(), f.wall.end());
    std::printf(
        "RoStreamReader vs raw recv, %zu-byte parts, %zu interleaved pairs: ratio median %.2fx, range "
        "%.2f-%.2fx (%.0f vs %.0f parts/s, medians)\n",
        partBytes, f.wall.size(), median(f.wall), *wallMin, *wallMax, median(f.readerRate), median(f.rawRate));
    if (!f.drainWall.empty())
      std::printf("  a connection that only receives (no reader): ratio median %.2fx\n", median(f.drainWall));
    if (!f.copyDrainWall.empty())
      std::printf(
          "  a connection that receives and copies each part's bytes out once (no parsing): ratio median "
          "%.2fx\n",
          median(f.copyDrainWall));
    if (!f.receiverCpu.empty()) {
      const auto [cpuMin, cpuMax] = std::minmax_element(f.receiverCpu.begin(), f.receiverCpu.end());
      std::printf("  receiving thread CPU: ratio median %.2fx, range %.2f-%.2fx\n", median(f.receiverCpu), *cpuMin,
                  *cpuMax);
    }
    if (!f.rawSenderCpu.empty()) {
      const int parts = partsFor(partBytes);
      std::printf("  sender thread CPU per part: %.3f us against the reader, %.3f us against the raw loop (medians)\n",
                  median(f.readerSenderCpu) * 1e6 / parts, median(f.rawSenderCpu) * 1e6 / parts);
    }
  }
  return 0;
}
