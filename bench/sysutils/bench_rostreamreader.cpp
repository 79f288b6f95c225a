// Session stream reader throughput over loopback against a raw recv loop that
// reads the same bytes: parts per second of each, and their ratio.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "peers/ScriptedPeer.h"
#include "sysutils/BaseProtocol.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/TaskMgr.h"
#include "sysutils/TcpConnect.h"

namespace {

constexpr int kParts = 2000;
const char kGo[] = "GO";

std::string makeStream(size_t partBytes) {
  std::string body(partBytes, 'v');
  std::string out = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n";
  for (int i = 0; i < kParts; ++i) {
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

// Seconds per run of each side, by part size, for the ratio printed at the end.
std::map<size_t, double> g_raw, g_reader;

class CountingProtocol : public SysUtils::BaseProtocol {
 public:
  CountingProtocol() : BaseProtocol(false) {}
  void setConnection(SysUtils::TcpConnect* c) { connection_ = c; }
  void onConnectionState() override {
    if (connection_ && connection_->state() == SysUtils::TCP_CONNECTED) {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = true;
      done_.notify_all();
    }
  }
  void waitConnected() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait_for(lock, std::chrono::seconds(30), [&] { return connected_; });
  }
  void onReaderEvent(SysUtils::StreamReader*, int code, void* data) override {
    if (code != SysUtils::kStreamFrame) return;
    bytes_ += static_cast<const SysUtils::SourceFrame*>(data)->size;
    if (++parts_ == kParts) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_all();
    }
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait_for(lock, std::chrono::seconds(30), [&] { return parts_.load() >= kParts; });
  }
  int parts() const { return parts_.load(); }

 private:
  SysUtils::TcpConnect* connection_ = nullptr;
  bool connected_ = false;
  std::atomic<int> parts_{0};
  std::atomic<int64_t> bytes_{0};
  std::mutex mutex_;
  std::condition_variable done_;
};

void BM_RawRecv(benchmark::State& state) {
  const size_t partBytes = static_cast<size_t>(state.range(0));
  const std::string& stream = streamFor(partBytes);
  double best = 1e9;
  for (auto _ : state) {
    Peers::ScriptedPeer peer;
    peer.addScript(Peers::Script().awaitReceived(kGo).send(stream));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(peer.port());
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    peer.waitForConnections(1, std::chrono::seconds(10));
    // Timed from the request on an established connection to the last byte.
    const auto start = std::chrono::steady_clock::now();
    ::send(fd, kGo, sizeof kGo - 1, 0);
    static char buffer[65536];
    size_t total = 0;
    while (total < stream.size()) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    state.SetIterationTime(seconds);
    best = std::min(best, seconds);
    if (total != stream.size()) state.SkipWithError("short read");
  }
  g_raw[partBytes] = best;
  state.counters["parts_per_s"] = benchmark::Counter(kParts, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_RoStreamReader(benchmark::State& state) {
  const size_t partBytes = static_cast<size_t>(state.range(0));
  const std::string& stream = streamFor(partBytes);
  double best = 1e9;
  for (auto _ : state) {
    Peers::ScriptedPeer peer;
    peer.addScript(Peers::Script().awaitReceived(kGo).send(stream));
    CountingProtocol protocol;
    SysUtils::RoStreamReader reader(&protocol);
    auto* connection = new SysUtils::TcpConnect(&protocol, &reader, "live protocol");
    protocol.setConnection(connection);
    connection->connect("127.0.0.1", peer.port());
    protocol.waitConnected();
    // Timed from the request on an established connection to the last part.
    const auto start = std::chrono::steady_clock::now();
    size_t n = sizeof kGo - 1;
    connection->send(kGo, &n);
    protocol.wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    connection->destroy();
    state.SetIterationTime(seconds);
    best = std::min(best, seconds);
    if (protocol.parts() != kParts) state.SkipWithError("parts missing");
  }
  g_reader[partBytes] = best;
  state.counters["parts_per_s"] = benchmark::Counter(kParts, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// The reader's own cost without a socket: the same bytes fed from memory in
// 64 KiB blocks, against copying them in the same blocks.
void BM_FeedParse(benchmark::State& state) {
  const std::string& stream = streamFor(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    CountingProtocol protocol;
    SysUtils::RoStreamReader reader(&protocol);
    for (size_t i = 0; i < stream.size(); i += 65536)
      reader.feed(stream.data() + i, std::min<size_t>(65536, stream.size() - i));
    if (protocol.parts() != kParts) state.SkipWithError("parts missing");
  }
  state.counters["parts_per_s"] = benchmark::Counter(kParts, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_FeedMemcpy(benchmark::State& state) {
  const std::string& stream = streamFor(static_cast<size_t>(state.range(0)));
  static char block[65536];
  for (auto _ : state) {
    for (size_t i = 0; i < stream.size(); i += 65536)
      std::memcpy(block, stream.data() + i, std::min<size_t>(65536, stream.size() - i));
    benchmark::DoNotOptimize(block);
  }
  state.counters["parts_per_s"] = benchmark::Counter(kParts, benchmark::Counter::kIsIterationInvariantRate);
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
    std::printf("RoStreamReader vs raw recv, %zu-byte parts: %.0f vs %.0f parts/s, ratio %.2fx (best runs)\n",
                raw.first, kParts / reader->second, kParts / raw.second, reader->second / raw.second);
  }
  return 0;
}
