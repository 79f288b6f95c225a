#pragma once

// The site of the fake management server as a first-generation server
// describes it, served by the first-generation fake: the same servers (as
// archivers, the management server as the "#####MasterManagementServer#####"
// archiver), units, cameras, inputs, outputs, PTZ motors, views, layouts,
// e-maps, panoramas, rights and events, in the first generation's schema.
//
// Ids: every entity of a server carries that server's central id (its
// position in the site's server list, from 1) and the low 32 bits of its own
// id as local id; e-map and panorama ids of view cells travel split into
// their high and low 32 bits. The first generation has no metadata servers:
// they and their devices are left out. Event ids go out as the first
// first-generation id that stands for the site's id.

#include <cstdint>
#include <string>
#include <vector>

#include "peers/FakeFirstGenServer.h"
#include "peers/management/FakeManagementServer.h"

// Installs responders for everything the management server of the site
// answers: the device tree, view trees, layouts, user privileges, e-maps,
// panoramas, supported events, the management server's own event-action
// pairs and its basic status.
void serveFirstGenSite(FakeFirstGenServer &server, const FakeManagementServer::Site &site);

// Installs what a recording server of the site answers on its own address:
// its address check, its event-action pairs and its basic status.
void serveFirstGenRecorder(FakeFirstGenServer &server, const FakeManagementServer::Site &site, std::uint64_t serverId);

namespace FirstGenSite {

// The central id of a server's entities (0 for a server the site lacks).
std::uint32_t centralId(const FakeManagementServer::Site &site, std::uint64_t serverId);

// The id a first-generation client makes of a server of `kind` (1 recording,
// 2 metadata, 3 management) from its MAC address text (twelve hexadecimal
// digits, read two at a time; a pair that is no number reads as 0): the
// FNV-1a hash of a key that holds the address twice, then the kind's tag;
// 0 for an address of six zero bytes or another kind.
std::uint64_t serverId(int kind, const std::string &macText);

// The first-generation event id that stands for the site's `eventId`, 0 when
// none does, as the management calls number events (pairs, supported events).
// The event subscription numbers the input and output events apart: it
// pushes 3402 and 3403 for the site's 3400 and 3401, 3500 and 3501 for its
// 3502 and 3503, where these calls say 3400, 3401, 3502 and 3503.
int eventId(unsigned int siteEventId);

// What the last set request of that operation carried: the names of the
// views (every folder's, in document order), of every e-map indicator, of
// the panoramas.
std::vector<std::string> lastViewNames(const FakeFirstGenServer &server);
std::vector<std::string> lastEMapNames(const FakeFirstGenServer &server);
std::vector<std::string> lastPanoramaNames(const FakeFirstGenServer &server);

}  // namespace FirstGenSite
