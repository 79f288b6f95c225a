#pragma once

// Large sites for the fake management server, and the device-list answers
// it gives for them exactly as they cross the wire: for benchmarks that
// measure what the client does with a site of many servers and devices, and
// the tools (xmllint) they are compared with.

#include <cstdint>
#include <string>

#include "peers/management/FakeManagementServer.h"

namespace FakeSite {

// The id of the site's management server; recording server i (from 0) has
// the id kFirstRecordingServerId + i.
constexpr std::uint64_t kManagementServerId = 1;
constexpr std::uint64_t kFirstRecordingServerId = 1001;

// Site records with the members the original scenario lines give; the rest
// stay empty.
FakeManagementServer::Server server(std::uint64_t id, const std::string &kind, const std::string &name);
FakeManagementServer::Device device(std::uint64_t serverId, std::uint64_t id, const std::string &kind,
                                    const std::string &name, const std::string &loginName = std::string(),
                                    const std::string &password = std::string());
FakeManagementServer::Camera camera(std::uint64_t deviceId, std::uint64_t id, const std::string &name);

// Unit u (from 0) of recording server i, and child c (from 0) of that unit.
// Ids are unique across the site: the fake hangs cameras under devices by id.
std::uint64_t unitId(int serverIndex, int unit);
std::uint64_t childId(int serverIndex, int unit, int child);

// A site of one management server and `servers` recording servers, each with
// `units` video units of `children` cameras; every unit carries an account,
// as real device lists do. Session 1, user "admin"/"admin".
FakeManagementServer::Site makeSite(int servers, int units, int children);

// A small site that both server generations serve (FirstGenSite.h renders it
// for the first): the management server, two recording servers and a
// metadata server, each with a MAC address; units with cameras (output
// profiles), one input, one output and a PTZ camera; a metadata source with
// one node; a public view tree with nested folders and a carousel and a
// private one; view-profile trees; layouts; an e-map with a sub-map and
// indicators; a panorama; a role that grants some rights and refuses others
// with its access table; two matrices; events, event-action items, custom
// events, node settings, volumes and a failover log. Session 1, user
// "admin"/"admin". The ids below name its parts for the tests.
namespace Both {
constexpr std::uint64_t kManagement = 1;
constexpr std::uint64_t kRecorder1 = 1001;
constexpr std::uint64_t kRecorder2 = 1002;
constexpr std::uint64_t kMetadata = 2001;
constexpr const char *kManagementMac = "001122334455";
constexpr std::uint64_t kEntranceUnit = 101, kEntranceCamera = 102, kLobbyCamera = 103, kDoorInput = 104,
                        kSirenOutput = 105;
constexpr std::uint64_t kPtzUnit = 110, kDomeCamera = 111, kDomeMotor = 112;
constexpr std::uint64_t kYardUnit = 201, kYardCamera = 202, kGateCamera = 203;
constexpr std::uint64_t kPosSource = 301, kTillNode = 302;
constexpr std::uint64_t kSitePlan = (std::uint64_t{1} << 32) + 7, kFloorPlan = (std::uint64_t{1} << 32) + 8;
constexpr std::uint64_t kPanorama = 601;
constexpr std::uint64_t kMatrixA = 501, kMatrixB = 502;
}  // namespace Both
FakeManagementServer::Site bothGenerationsSite();

// The answer to getDeviceList for `serverId`, read off the connection.
struct DeviceListAnswer {
  std::string raw;   // the whole HTTP response, headers and body
  std::string body;  // the XML document alone
};

// Asks `server` (session 1) for the device list of `serverId`; false with a
// reason in *error when the call or the answer's framing fails.
bool fetchDeviceList(const FakeManagementServer &server, std::uint64_t serverId, DeviceListAnswer *answer,
                     std::string *error);

}  // namespace FakeSite
