// The console's demo server: a loopback listener that plays the recorder's side
// of a live session stream, so the console shows the engine at work without a
// recorder. Each accepted connection plays the next of the scripts given to the
// constructor: wait until the request ends with a marker, then send each chunk
// after its pause, then close (or stay open until destruction).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Console {

struct DemoScript {
  std::string awaitMarker;                                               // read until the request holds it
  std::vector<std::pair<std::chrono::milliseconds, std::string>> sends;  // pause, then bytes
  bool closeAtEnd = false;
};

class DemoPeer {
 public:
  explicit DemoPeer(std::vector<DemoScript> scripts);
  ~DemoPeer();
  DemoPeer(const DemoPeer&) = delete;
  DemoPeer& operator=(const DemoPeer&) = delete;

  uint16_t port() const { return port_; }

 private:
  void run();
  void play(int fd, const DemoScript& script);

  std::vector<DemoScript> scripts_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written on destruction to end every wait
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

namespace DemoWire {
std::string statusLine(int status, const std::string& reason);
// One part of a session stream: Content-Type, Content-Length and extra headers, a blank line, the body.
std::string streamPart(const std::string& contentType, const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& extra = {});
}  // namespace DemoWire

}  // namespace Console
