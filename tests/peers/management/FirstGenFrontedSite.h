// A first-generation site as a client reaches it: the management server
// answers its calls, its event subscription and keep-alive on one port; one
// recording server on another, where its own calls, its event
// subscription, live video and playback come from peers of their own behind
// a front. The second-generation management service answers only the
// generation probe, with a fault that is not its "unknown session". The
// site's other recording servers keep the addresses they are given.
#pragma once

#include <cstdint>
#include <string>

#include "peers/EventPeer.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/PlaybackPeer.h"
#include "peers/SiteFrontPeer.h"
#include "peers/StreamingPeer.h"
#include "peers/management/FakeManagementServer.h"

namespace SiteRig {

class FirstGenFrontedSite {
 public:
  // Serves `site` with its recording server `recorderId` at the recorder's
  // front (its first address pointed there); both servers take the login
  // `user` / `password`.
  FirstGenFrontedSite(const FakeManagementServer::Site &site, std::uint64_t recorderId, const std::string &user,
                      const std::string &password);

  // The one port a client logs in to.
  std::uint16_t port() const { return front.port(); }
  // Every camera of the recording server recorded the H.264 Annex B video
  // `annexB` (`fps` pictures a second) from `recordedAt` (100-ns units) on,
  // for as long as the video runs; live, every camera streams it over and
  // over.
  void record(const std::string &annexB, double fps, std::int64_t recordedAt);

  // The recording server at the recorder's front.
  const std::uint64_t recordingServerId;
  // Behind the recorder's front: live video, playback and recording logs,
  // the event subscription, and the server's own calls.
  Peers::StreamingPeer streams;
  Peers::PlaybackPeer recordings;
  Peers::EventPeer recorderEvents;
  FakeFirstGenServer recorderServer;
  Peers::SiteFrontPeer recorderFront;
  // The site as served: the recorder's first address at its front.
  const FakeManagementServer::Site served;
  // Behind the site's front: the event subscription, the generation probe
  // and the management server's own calls.
  Peers::EventPeer events;
  FakeManagementServer management;
  FakeFirstGenServer firstGen;
  Peers::SiteFrontPeer front;
};

}  // namespace SiteRig
