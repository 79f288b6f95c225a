// Console front end over what the engine can do so far: a live-style session
// stream from a loopback peer, read by the engine's connection task and
// session stream reader. Prints the connection states and each part read.
#include <apr_xml.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "console/DemoPeer.h"
#include "sysutils/BaseProtocol.h"
#include "sysutils/HttpStreamWriter.h"
#include "sysutils/Platform.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/Settings.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/TcpConnect.h"
#include "sysutils/XmlReader.h"

namespace {

using Clock = std::chrono::steady_clock;
// Read during static initialisation, before main runs, so printed times count from program start;
// the steady clock does not jump with the system time.
const Clock::time_point g_start = Clock::now();

double elapsedMs() { return std::chrono::duration<double, std::milli>(Clock::now() - g_start).count(); }

const char* stateName(int s) {
  switch (s) {
    case SysUtils::TCP_CONNECTED:
      return "connected";
    case SysUtils::TCP_CONNECTING:
      return "connecting";
    case SysUtils::TCP_RECEIVING:
      return "receiving";
    case SysUtils::TCP_RECONNECTING:
      return "reconnecting";
    case SysUtils::TCP_PEER_CLOSED:
      return "peer closed";
    case SysUtils::TCP_ERROR:
      return "error";
    case SysUtils::TCP_IDLE:
      return "idle";
    case SysUtils::TCP_CLOSED:
      return "closed";
    default:
      return "?";
  }
}

// Prints what the connection and its reader report; sends the live request
// whenever the connection comes up.
class ConsoleProtocol : public SysUtils::BaseProtocol {
 public:
  ConsoleProtocol() : BaseProtocol(false), writer_("admin", "") {
    writer_.setPath("/api/live");
    writer_.setContentType("text/xml");
  }
  // Has to run before connect, because onConnectionState uses connection_ without a null test. The
  // connection's constructor takes the protocol, so the pointer can only arrive afterwards.
  void bind(SysUtils::TcpConnect* c) {
    connection_ = c;
    writer_.setConnection(c);
  }
  void onConnectionState() override {
    const int s = connection_->state();
    std::printf("%9.1f ms  connection %d (%s)\n", elapsedMs(), s, stateName(s));
    // A reconnect comes through here too, so the request goes out again on the second connection.
    // Its closing tag is the marker both demo scripts wait for; the two must change together.
    if (s == SysUtils::TCP_CONNECTED) {
      static const std::string body = "<rp:live><sensor>1</sensor><profile>Original</profile></rp:live>";
      writer_.write(body.data(), static_cast<unsigned>(body.size()), nullptr, 0);
    }
  }
  // The reader's name and the code decide what data points to: an int for a status, a SourceFrame
  // for a part, an apr_xml_elem for a document. A document event without data is passed over.
  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override {
    const std::string name = reader->name();
    if (name == "http" && code == SysUtils::kStreamStatus) {
      std::printf("%9.1f ms  reply status %d\n", elapsedMs(), *static_cast<int*>(data));
    } else if (name == "http" && code == SysUtils::kStreamFrame) {
      const auto* f = static_cast<const SysUtils::SourceFrame*>(data);
      std::printf("%9.1f ms  part %-6s %-26s %6d bytes  time %lld\n", elapsedMs(),
                  f->kind == SysUtils::SourceFrame::kAudio ? "audio" : "media", f->mimeType.c_str(), f->size,
                  static_cast<long long>(f->time));
      // The count changes under the mutex so that waitForParts cannot miss a change between its
      // test and its sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      ++parts_;
      changed_.notify_all();
    } else if (name == "xml" && code == SysUtils::kXmlDocument && data) {
      std::printf("%9.1f ms  xml document <%s>\n", elapsedMs(), static_cast<apr_xml_elem*>(data)->name);
    } else if (code == SysUtils::kStreamFailure) {
      std::printf("%9.1f ms  stream broken\n", elapsedMs());
    }
  }
  // Returns whether the count was reached, also when that happened before the call; false means
  // the limit ran out first.
  bool waitForParts(int n, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return parts_ >= n; });
  }

 private:
  SysUtils::TcpConnect* connection_ = nullptr;
  SysUtils::HttpStreamWriter writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int parts_ = 0;
};

// Part 1, for example, is filled with bytes of value 1 and has Time 1033333 and IsKeyFrame false;
// only part 0 is marked as a key frame.
std::string videoPart(int i, size_t bytes) {
  return Console::DemoWire::streamPart(
      "video/h264", std::string(bytes, static_cast<char>(i)),
      {{"Time", std::to_string(1000000 + i * 33333)}, {"IsKeyFrame", i == 0 ? "true" : "false"}});
}

}  // namespace

int main() {
  std::printf("Sentrova console: processors %d\n", SysUtils::cpuCount());
  SysUtils::settings().reconnectBackoffMicros = 500000;

  // The peer answers the live request with a session stream, drops the
  // connection after a few parts, and serves the reconnect too.
  using std::chrono::milliseconds;
  // The blank line ends the reply's headers. No boundary is named: each part carries its own
  // Content-Length.
  const std::string head = Console::DemoWire::statusLine(200, "OK") + "Content-Type: multipart/x-mixed-replace\r\n\r\n";
  Console::DemoScript first;
  first.awaitMarker = "</rp:live>";
  first.sends.emplace_back(milliseconds(0),
                           head + Console::DemoWire::streamPart("text/xml", "<liveResponse>ok</liveResponse>"));
  for (int i = 0; i < 3; ++i) first.sends.emplace_back(milliseconds(33), videoPart(i, 4000 + 100 * i));
  first.sends.emplace_back(
      milliseconds(0), Console::DemoWire::streamPart("audio/pcmu", std::string(320, '\x7f'), {{"Time", "1100000"}}));
  first.closeAtEnd = true;
  Console::DemoScript second;
  second.awaitMarker = "</rp:live>";
  second.sends.emplace_back(milliseconds(0), head);
  // The numbering goes on at 3, so Time continues from the first connection with 1099999 and
  // 1133332.
  for (int i = 3; i < 5; ++i) second.sends.emplace_back(milliseconds(33), videoPart(i, 5000));
  Console::DemoPeer peer({first, second});

  ConsoleProtocol protocol;
  SysUtils::RoStreamReader reader(&protocol);
  reader.addSubReader(new SysUtils::XmlReader(&protocol));
  auto* connection = new SysUtils::TcpConnect(&protocol, &reader, "live protocol");
  protocol.bind(connection);
  std::printf("%9.1f ms  connecting to 127.0.0.1:%u\n", elapsedMs(), peer.port());
  connection->connect("127.0.0.1", peer.port());

  // The first script holds five parts (one XML, three video, one audio), so a count of six needs
  // the second connection: success shows that the reconnect worked as well.
  const bool ok = protocol.waitForParts(6, std::chrono::seconds(10));
  // The connection was given pointers to the protocol and the reader, which are locals here, so it
  // is closed and destroyed before they go out of scope.
  connection->close();
  connection->destroy();
  std::printf("%9.1f ms  %s\n", elapsedMs(), ok ? "done" : "timed out");
  return ok ? 0 : 1;
}
