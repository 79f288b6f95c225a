// A second-generation site with a recording to play back, as the playback
// tests and the demo peers serve it: its recording servers stand behind one
// routing front, where live video comes from a streaming peer, playback and
// video logs from a playback peer and event sessions from an event peer;
// the address checks are answered as the site's recording service answers
// them, and the servers count as connected, so their queries go out. The
// peers exist before the site that points at them.
#pragma once

#include <cstdint>
#include <string>

#include "peers/EventPeer.h"
#include "peers/PlaybackPeer.h"
#include "peers/SiteFrontPeer.h"
#include "peers/StreamingPeer.h"
#include "peers/management/FrontedSite.h"

namespace SiteRig {

// The site is the one both generations serve (FakeSite::Both), every
// camera with a small stream for grid tiles.
class RecordedSite {
 public:
  // Every camera recorded the H.264 Annex B video `annexB` (`fps` pictures
  // a second) from `recordedAt` (100-ns units) on, for as long as the video
  // runs; live, every camera streams it over and over.
  RecordedSite(const std::string &annexB, double fps, std::int64_t recordedAt);

  // The one port a client logs in to.
  std::uint16_t port() const { return site.port(); }

  Peers::StreamingPeer streams;
  Peers::PlaybackPeer recordings;
  Peers::EventPeer events;
  Peers::SiteFrontPeer recorder;
  // The site as served: every recording server at the recorders' front.
  const FakeManagementServer::Site served;
  FrontedSite site;
};

// Serves the H.264 Annex B video `annexB` (`fps` pictures a second) live
// on `streams`, over and over, and as the recording `recordings` plays back
// from `recordedAt` (100-ns units) on. Answers the recording's length in
// 100-ns units.
std::int64_t ServeVideo(Peers::StreamingPeer &streams, Peers::PlaybackPeer &recordings, const std::string &annexB,
                        double fps, std::int64_t recordedAt);

// The video log children of every camera of `site`: one file from `start`
// on, `duration` long (both in 100-ns units).
std::string RecordedVideoLog(const FakeManagementServer::Site &site, std::int64_t start, std::int64_t duration);

// The first generation's multi-source log children of every camera of
// recording server `serverId` of `site`, the same file.
std::string RecordedMultiSourceLog(const FakeManagementServer::Site &site, std::uint64_t serverId, std::int64_t start,
                                   std::int64_t duration);

}  // namespace SiteRig
