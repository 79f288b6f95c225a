// One loopback port in front of the peers that make up a site. A real
// management server answers its service calls and keeps its event sessions
// on the same host and port; the fakes do each on a port of their own. The
// front reads the request line of every new connection and splices the
// connection, bytes unchanged both ways, to the backend whose path prefix
// is the longest that matches (the default backend when none does).
//
//   Peers::SiteFrontPeer front(management.port());   // "/api/RPC" and the rest
//   front.route("/api/event", events.port());        // event sessions, keep-alive
//   ... log in to 127.0.0.1:front.port() ...
//
// A connection keeps its backend for its whole life: a persistent client
// that sends a second request on it reaches the same backend.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/LoopbackServer.h"

namespace Peers {

class SiteFrontPeer {
 public:
  explicit SiteFrontPeer(uint16_t defaultPort, bool listening = true);
  ~SiteFrontPeer();
  SiteFrontPeer(const SiteFrontPeer&) = delete;
  SiteFrontPeer& operator=(const SiteFrontPeer&) = delete;

  uint16_t port() const { return server_.port(); }
  // Requests whose path begins with `prefix` go to `backendPort`.
  void route(const std::string& prefix, uint16_t backendPort);
  // Accept connections on the port / refuse them (open ones stay).
  void startListening() { server_.startListening(); }
  void stopListening() { server_.stopListening(); }
  // Closes every connection the front holds, as a server going down would.
  void dropAll() { server_.closeAll(); }
  // The path of the first request of every connection, in accept order.
  std::vector<std::string> paths() const;

 private:
  LoopbackServer::Work accept(const std::shared_ptr<LoopbackConnection>& link);
  void serve(const std::shared_ptr<LoopbackConnection>& link);
  uint16_t backendFor(const std::string& path) const;

  mutable std::mutex mutex_;
  uint16_t defaultPort_;
  std::map<std::string, uint16_t> routes_;
  std::vector<std::string> paths_;
  LoopbackServer server_;
};

}  // namespace Peers
