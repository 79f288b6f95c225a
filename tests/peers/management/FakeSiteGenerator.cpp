/*
 * Builds in-memory sites for the fake management server and fetches its answers as raw HTTP bytes.
 * makeSite scales by counts with computed ids; bothGenerationsSite is written out by hand, its
 * records tied together by id, name or position. The fetch functions go through captureAnswer,
 * which swaps the gSOAP receive callback for a recording one during a real client call, then
 * splits the recorded response and undoes chunking. A thread-local pointer links the callback to
 * the running call's capture, so calls on separate threads do not mix.
 */
#include "peers/management/FakeSiteGenerator.h"

#include <stdsoap2.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapContextWrapper.h"

namespace mgmt = OrvoBoreaManagementService;

namespace FakeSite {

namespace {

// These strides leave room for 62500 units per server and 15 children per unit: the last child
// then sits 999999 above its server's base. Larger counts would run into the ids of the next unit
// or server.
constexpr std::uint64_t kServerStride = 1000000;
constexpr std::uint64_t kUnitStride = 16;

// Keeps a copy of every byte the context reads off its connection.
struct RecvCapture {
  size_t (*recv)(struct soap *, char *, size_t) = nullptr;
  std::string bytes;
};
// The callback's signature has no room for the capture, so it travels here; null outside a
// captured call.
thread_local RecvCapture *t_capture = nullptr;

// Has the shape of gSOAP's frecv and passes the call on to the saved callback. A return of 0, for
// end of data or an error, appends nothing and goes back unchanged.
size_t capturingRecv(struct soap *soap, char *buffer, size_t length) {
  const size_t n = t_capture->recv(soap, buffer, length);
  t_capture->bytes.append(buffer, n);
  return n;
}

// Undoes chunked transfer coding; false when the framing is broken.
bool unchunk(const std::string &chunked, std::string *body) {
  body->clear();
  size_t at = 0;
  for (;;) {
    const size_t eol = chunked.find("\r\n", at);
    if (eol == std::string::npos) return false;
    char *end = nullptr;
    // The size is hexadecimal, and strtoul stops at the first other character, so a chunk
    // extension is ignored. In "5\r\nhello\r\n0\r\n\r\n" the first size is 5, its data starts at
    // 3, and the size line at 10 reads 0 and ends the body.
    const unsigned long size = std::strtoul(chunked.c_str() + at, &end, 16);
    if (end == chunked.c_str() + at) return false;
    at = eol + 2;
    // The zero chunk ends the body; trailer lines after it are not looked at.
    if (size == 0) return true;
    // The data and the line break after it must both be there, or append would quietly take a
    // shorter piece.
    if (chunked.size() < at + size + 2) return false;
    body->append(chunked, at, size);
    at += size + 2;
  }
}

}  // namespace

FakeManagementServer::Server server(std::uint64_t id, const std::string &kind, const std::string &name) {
  FakeManagementServer::Server s;
  s.id = id;
  s.kind = kind;
  s.name = name;
  return s;
}

FakeManagementServer::Device device(std::uint64_t serverId, std::uint64_t id, const std::string &kind,
                                    const std::string &name, const std::string &loginName,
                                    const std::string &password) {
  FakeManagementServer::Device d;
  d.serverId = serverId;
  d.id = id;
  d.kind = kind;
  d.name = name;
  d.loginName = loginName;
  d.password = password;
  return d;
}

FakeManagementServer::Camera camera(std::uint64_t deviceId, std::uint64_t id, const std::string &name) {
  FakeManagementServer::Camera c;
  c.deviceId = deviceId;
  c.id = id;
  c.name = name;
  return c;
}

// Server index 1 and unit 2 give 2 * 1000000 + 2 * 16 = 2000032. The added 1 keeps server 0's
// units clear of the low server ids, and the casts make the products 64-bit.
std::uint64_t unitId(int serverIndex, int unit) {
  return (static_cast<std::uint64_t>(serverIndex) + 1) * kServerStride + static_cast<std::uint64_t>(unit) * kUnitStride;
}

// The unit holds the first id of its block of 16, so child 0 of unit 2000032 is 2000033.
std::uint64_t childId(int serverIndex, int unit, int child) {
  return unitId(serverIndex, unit) + 1 + static_cast<std::uint64_t>(child);
}

// makeSite(2, 3, 4) gives 3 servers, 6 units and 24 cameras. A count of zero or less drops that
// level and the ones below it.
FakeManagementServer::Site makeSite(int servers, int units, int children) {
  FakeManagementServer::Site site;
  site.session = 1;
  site.users.push_back({"admin", "admin", 1});
  site.servers.push_back(server(kManagementServerId, "manage", "Management"));
  for (int s = 0; s < servers; ++s) {
    const std::uint64_t serverId = kFirstRecordingServerId + static_cast<std::uint64_t>(s);
    site.servers.push_back(server(serverId, "recording", "Recorder " + std::to_string(s + 1)));
    for (int u = 0; u < units; ++u) {
      const std::uint64_t id = unitId(s, u);
      site.devices.push_back(device(serverId, id, "video",
                                    "Unit " + std::to_string(s + 1) + "-" + std::to_string(u + 1), "admin",
                                    "unit-password-" + std::to_string(id)));
      for (int c = 0; c < children; ++c)
        site.cameras.push_back(camera(id, childId(s, u, c), "Camera " + std::to_string(c + 1)));
    }
  }
  return site;
}

namespace {

// Derives the WAN side from the LAN side: the last octet moves onto another network and the port
// rises by 10000, so port 8080 becomes 18080.
FakeManagementServer::Interface address(const std::string &ip, unsigned int port, const std::string &mac) {
  FakeManagementServer::Interface i;
  i.ipLan = ip;
  i.portLan = port;
  i.ipWan = "203.0.113." + ip.substr(ip.rfind('.') + 1);
  i.portWan = port + 10000;
  i.mac = mac;
  return i;
}

FakeManagementServer::Part part(std::uint64_t deviceId, std::uint64_t id, const std::string &kind,
                                const std::string &name) {
  FakeManagementServer::Part p;
  p.deviceId = deviceId;
  p.id = id;
  p.kind = kind;
  p.name = name;
  return p;
}

// A cell shows either a device, named by server and device id, or an object named by target;
// callers pass 0 for what the kind does not use. FirstGenSite's viewItem tells the kinds apart.
FakeManagementServer::Cell cell(int kind, int row, int col, std::uint64_t server, std::uint64_t device,
                                std::uint64_t target = 0) {
  FakeManagementServer::Cell c;
  c.kind = kind;
  c.row = row;
  c.col = col;
  c.sourceServer = server;
  c.sourceDevice = device;
  c.target = target;
  return c;
}

FakeManagementServer::View view(bool isPrivate, std::uint64_t id, const std::string &name, const std::string &folder,
                                std::vector<FakeManagementServer::Cell> cells) {
  FakeManagementServer::View v;
  v.isPrivate = isPrivate;
  v.id = id;
  v.name = name;
  v.folder = folder;
  // Order numbers follow the position in the list and replace what the caller set. This has to
  // happen before the move empties cells.
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i].orderNumber = static_cast<int>(i);
  v.cells = std::move(cells);
  return v;
}

}  // namespace

FakeManagementServer::Site bothGenerationsSite() {
  using namespace Both;
  using FMS = FakeManagementServer;
  FMS::Site site;
  site.session = 1;
  site.users.push_back({"admin", "admin", 1});
  site.users.push_back({"guard", "night", 2});

  // The indexes used below depend on this order. So do the first generation's central ids, which
  // are positions from 1: management is 1, the recorders 2 and 3, metadata 4.
  site.servers.push_back(server(kManagement, "manage", "Management"));
  site.servers.push_back(server(kRecorder1, "recording", "Recorder North"));
  site.servers.push_back(server(kRecorder2, "recording", "Recorder South"));
  site.servers.push_back(server(kMetadata, "metadata", "Metadata"));
  site.servers[0].interfaces.push_back(address("192.0.2.1", 80, kManagementMac));
  site.servers[1].interfaces.push_back(address("192.0.2.11", 8080, "0011223344aa"));
  site.servers[2].interfaces.push_back(address("192.0.2.12", 8080, "0011223344bb"));
  site.servers[3].interfaces.push_back(address("192.0.2.21", 8081, "0011223344cc"));
  for (FMS::Server &s : site.servers) {
    s.version = "2.4.1";
    s.areaCode = 8;
    s.serveMode = s.kind == "recording" ? 1 : 0;
  }
  site.servers[0].info = "main site";

  // These keep their order too, for the index assignments below; the metadata source has no
  // account.
  site.devices.push_back(device(kRecorder1, kEntranceUnit, "video", "Entrance unit", "admin", "entrance-pw"));
  site.devices.push_back(device(kRecorder1, kPtzUnit, "video", "PTZ unit", "admin", "ptz-pw"));
  site.devices.push_back(device(kRecorder2, kYardUnit, "video", "Yard unit", "operator", "yard-pw"));
  site.devices.push_back(device(kMetadata, kPosSource, "metadata", "POS source"));
  site.devices[0].interfaces.push_back(address("192.0.2.101", 80, "0022446688aa"));
  site.devices[1].interfaces.push_back(address("192.0.2.110", 80, "0022446688bb"));
  site.devices[2].interfaces.push_back(address("192.0.2.201", 80, "0022446688cc"));
  site.devices[0].brand = site.devices[1].brand = site.devices[2].brand = "Acme";
  site.devices[0].model = "E-1";
  site.devices[1].model = "D-360";
  site.devices[2].model = "Y-2";
  site.devices[3].pluginId = "pos.plugin";

  const std::pair<std::uint64_t, std::pair<std::uint64_t, const char *>> cameras[] = {
      {kEntranceUnit, {kEntranceCamera, "Entrance"}},
      {kEntranceUnit, {kLobbyCamera, "Lobby"}},
      {kPtzUnit, {kDomeCamera, "Dome"}},
      {kYardUnit, {kYardCamera, "Yard"}},
      {kYardUnit, {kGateCamera, "Gate"}},
  };
  for (const auto &c : cameras) {
    FMS::Camera cam = camera(c.first, c.second.first, c.second.second);
    cam.profiles.push_back({0, "main", "1920x1080", "H.264", "30", "4096", "high"});
    cam.profiles.push_back({1, "sub", "640x360", "H.264", "15", "512", "low"});
    cam.recording = c.second.first != kGateCamera;
    site.cameras.push_back(cam);
  }
  site.parts.push_back(part(kEntranceUnit, kDoorInput, "input", "Door contact"));
  site.parts.push_back(part(kEntranceUnit, kSirenOutput, "output", "Siren"));
  FMS::Part motor = part(kPtzUnit, kDomeMotor, "ptz", "Dome motor");
  motor.cameraId = kDomeCamera;
  // In binary 1011111: bits 0 to 4 and bit 6 are set, bit 5 is not. FirstGenSite's part()
  // therefore sends supportAutoPan as false and the other six flags as true.
  motor.ptzCapabilities = 0x5f;  // pan, tilt, zoom, focus, preset, area zoom
  site.parts.push_back(motor);
  FMS::Part node = part(kPosSource, kTillNode, "node", "Till 1");
  node.pluginNodeId = "till";
  site.parts.push_back(node);

  FMS::Association entrance;
  entrance.cameraId = kEntranceCamera;
  entrance.inputs.push_back({kRecorder1, kDoorInput});
  entrance.outputs.push_back({kRecorder1, kSirenOutput});
  FMS::Association dome;
  dome.cameraId = kDomeCamera;
  dome.ptzMotors.push_back({kRecorder1, kDomeMotor});
  FMS::Association lobby;
  lobby.cameraId = kLobbyCamera;
  lobby.metadataNodes.push_back({kMetadata, kTillNode});
  site.associations = {entrance, dome, lobby};

  // General items: granted at positions 1, 3, 4, 6, 7, 8; refused at 0, 2, 5.
  site.role.present = true;
  site.role.id = 7;
  site.role.name = "Operators";
  site.role.info = "day shift";
  site.role.priorityPTZ = 3;
  site.role.priorityView = 2;
  // The first generation hands this out in two answers, split after six digits: "010110" and then
  // "111".
  site.role.generalBits = "010110111";
  site.role.defaultDeviceBits.push_back({13, "1101"});
  site.role.servers.push_back({13, kRecorder2, "0000", {{kYardCamera, "1000"}}});
  site.role.servers.push_back({6, kRecorder2, "1", {}});
  // Both rows carry as many digits as ids, nine here and four in the next.
  site.accessTable.push_back({1, {0, 0, 0, 101, 0, 105, 106, 107, 108}, "000000000"});
  site.accessTable.push_back({13, {201, 203, 202, 206}, "1111"});

  FMS::Matrix wallA;
  wallA.id = kMatrixA;
  wallA.name = "Wall A";
  wallA.ip = "192.0.2.50";
  wallA.port = 9000;
  wallA.monitorNumbers = 16;
  wallA.isShowInfo = true;
  // Copied once wallA is complete, so wallB keeps port 9000 without setting it.
  FMS::Matrix wallB = wallA;
  wallB.id = kMatrixB;
  wallB.name = "Wall B";
  wallB.ip = "192.0.2.51";
  wallB.monitorNumbers = 4;
  wallB.isShowInfo = false;
  site.matrices = {wallA, wallB};

  site.folders.push_back({false, "Ground floor", "", true});
  // Folders and views name their folder by its text, so East wing lies two levels down, and a
  // renamed folder needs its users changed too.
  site.folders.push_back({false, "East wing", "Ground floor", false});
  site.folders.push_back({true, "Mine", "", false});
  site.views.push_back(view(false, 1, "Entrance", "",
                            {cell(1, 0, 0, kRecorder1, kEntranceCamera), cell(1, 0, 1, kRecorder1, kLobbyCamera)}));
  // The panorama cell passes 0 for server and device, because its target names what it shows.
  site.views.push_back(
      view(false, 2, "Yard", "Ground floor", {cell(1, 0, 0, kRecorder2, kYardCamera), cell(3, 0, 1, 0, 0, kPanorama)}));
  site.views.push_back(view(false, 3, "Plan", "East wing", {cell(4, 0, 0, 0, 0, kSitePlan)}));
  site.views.push_back(
      view(true, 4, "Desk", "Mine", {cell(5, 0, 0, kRecorder1, kDoorInput), cell(1, 0, 1, kRecorder1, kDomeCamera)}));
  FMS::Carousel tour;
  tour.id = 41;
  tour.name = "Tour";
  tour.dwell = 15;
  tour.viewIds = {1, 2};
  site.carousels.push_back(tour);

  site.profileFolders.push_back({true, "Personal", "", false});
  FMS::ViewProfile day;
  day.id = 51;
  day.name = "Wall A day";
  day.monitors = {{kMatrixA, 0, 1}, {kMatrixA, 1, 2}};
  FMS::ViewProfile mine;
  mine.isPrivate = true;
  mine.id = 52;
  mine.name = "My wall";
  mine.folder = "Personal";
  mine.monitors = {{kMatrixB, 0, 4}};
  site.viewProfiles = {day, mine};

  for (const auto &l : {std::make_pair(100u, 2), std::make_pair(101u, 3)}) {
    FMS::Layout layout;
    layout.id = l.first;
    layout.name = std::to_string(l.second) + "x" + std::to_string(l.second);
    for (int r = 0; r < l.second; ++r)
      for (int c = 0; c < l.second; ++c) {
        FMS::Cell x;
        x.row = r;
        x.col = c;
        // Taken before the push, so numbers run from 0 row by row: in the 3x3 grid, row 1 and
        // column 2 get 5.
        x.orderNumber = static_cast<int>(layout.cells.size());
        layout.cells.push_back(x);
      }
    site.layouts.push_back(layout);
  }

  FMS::EMap plan;
  plan.id = kSitePlan;
  plan.name = "Site plan";
  plan.info = "whole site";
  plan.imageId = 3;
  // Indicator ids, like the map's own, have a 1 in the upper 32 bits. The first generation sends
  // the halves apart, here as 1 and 71.
  plan.indicators.push_back(
      {"camera", (std::uint64_t{1} << 32) + 71, "Entrance camera", 10, 20, {kRecorder1, kEntranceCamera}, 0});
  plan.indicators.push_back({"io", (std::uint64_t{1} << 32) + 72, "Door", 30, 40, {kRecorder1, kDoorInput}, 0});
  plan.indicators.push_back({"server", (std::uint64_t{1} << 32) + 73, "South", 50, 60, {kRecorder2, 0}, 0});
  FMS::EMap floor;
  floor.id = kFloorPlan;
  // This makes it a sub-map: the first generation nests it in the site plan's indicator list.
  floor.parent = kSitePlan;
  floor.name = "Ground floor plan";
  floor.imageId = 4;
  floor.indicators.push_back(
      {"camera", (std::uint64_t{1} << 32) + 81, "Yard camera", 5, 5, {kRecorder2, kYardCamera}, 1});
  site.emaps = {plan, floor};

  FMS::Panorama yard;
  yard.id = kPanorama;
  yard.name = "Yard panorama";
  yard.eyeRotateH = 1.5;
  yard.sources = {{{kRecorder2, kYardCamera}, 0}, {{kRecorder2, kGateCamera}, 1}};
  site.panoramas.push_back(yard);

  site.eventCouples = {{3400, 3401}, {3502, 3503}};
  // Both recorders offer event 3400. The first generation's list drops the repeat and translates
  // the rest, so 3400, 3001 and 3600 go out as 3400, 3100 and 3600.
  site.supportedEvents.push_back({kRecorder1, 1, 3400, "Motion", {1, 2}});
  site.supportedEvents.push_back({kRecorder1, 1, 3001, "Video lost", {1}});
  site.supportedEvents.push_back({kRecorder2, 1, 3400, "Motion", {1}});
  site.supportedEvents.push_back({kRecorder2, 1, 3600, "Input on", {}});
  FMS::EventAction popup;
  popup.serverId = kRecorder1;
  popup.deviceId = kEntranceCamera;
  popup.eventId = 3400;
  popup.name = "Motion at the entrance";
  popup.actions.push_back({1, {1, 2}, {{kRecorder1, kEntranceCamera}}, {}});
  popup.closeActionType = 2;
  popup.closeActionTime = 30;
  // Left without actions; the first generation still sends a pair for it, with action 20000.
  FMS::EventAction quiet;
  quiet.serverId = kRecorder2;
  quiet.deviceId = kYardCamera;
  quiet.eventId = 3600;
  quiet.name = "Gate input";
  site.eventActions = {popup, quiet};
  site.customEvents.push_back({kMetadata, kPosSource, 9001, "Till opened"});
  site.nodeDisplays.push_back({kMetadata, kTillNode, "Sans", 12, 0xffffff, 5});
  site.nodeTags.push_back({kMetadata, "till", "amount", 1});
  site.nodeTags.push_back({kMetadata, "till", "cashier", 0});
  site.plugins.push_back({kMetadata, "pos.plugin", "Point of sale"});
  site.volumes.push_back({1, "System", 500000, 1000});
  site.volumes.push_back({2, "Data", 4000000, 250000});
  site.currentVolumeId = 2;
  site.failoverLog.push_back({kRecorder1, kRecorder2, 1700000000, 1700003600});
  return site;
}

namespace {

// Makes one call with the context's reads copied, and splits what came
// back into the HTTP response and its XML document.
template <typename Call>
bool captureAnswer(const char *operation, Call call, DeviceListAnswer *answer, std::string *error) {
  int rc;
  RecvCapture capture;
  {
    SoapContextWrapper context("admin", "admin", 30, 60, 30);
    struct soap *soap = context.GetSoap();
    // Saved before the swap; the other way round capturingRecv would call itself without end.
    capture.recv = soap->frecv;
    soap->frecv = capturingRecv;
    // Set just for the call: the capture lives in this frame, and a pointer left behind would
    // dangle.
    t_capture = &capture;
    rc = call(context);
    t_capture = nullptr;
  }
  // A failed call leaves the answer untouched, while the failures below come after raw is filled.
  if (rc != SOAP_OK) {
    *error = std::string(operation) + " failed: " + std::to_string(rc);
    return false;
  }
  answer->raw = std::move(capture.bytes);
  // The first blank line ends the header; its four bytes belong to neither half.
  const size_t split = answer->raw.find("\r\n\r\n");
  if (split == std::string::npos) {
    *error = "no end of the HTTP header";
    return false;
  }
  const std::string head = answer->raw.substr(0, split);
  const std::string rest = answer->raw.substr(split + 4);
  if (head.find("chunked") != std::string::npos) {
    if (!unchunk(rest, &answer->body)) {
      *error = "broken chunked body";
      return false;
    }
  } else {
    answer->body = rest;
  }
  // Looks for no more than a '<'; whether the XML is well formed is not checked.
  if (answer->body.empty() || answer->body.find('<') == std::string::npos) {
    *error = "the body is no XML text";
    return false;
  }
  return true;
}

}  // namespace

bool fetchDeviceList(const FakeManagementServer &server, std::uint64_t serverId, DeviceListAnswer *answer,
                     std::string *error) {
  // The decoded response is dropped with the lambda; what counts is the return code and the bytes
  // recorded on the way. The session comes from the server's own site.
  return captureAnswer(
      "getDeviceList",
      [&](SoapContextWrapper &context) {
        mgmt::rp__getDeviceListResponse response;
        return context.Call(server.rpcUrl(), mgmt::soap_call_rp__getDeviceList, server.site().session, serverId,
                            mgmt::BITS64_IDList(), response);
      },
      answer, error);
}

bool fetchServerList(const FakeManagementServer &server, DeviceListAnswer *answer, std::string *error) {
  return captureAnswer(
      "getServerList",
      [&](SoapContextWrapper &context) {
        mgmt::rp__getServerListResponse response;
        return context.Call(server.rpcUrl(), mgmt::soap_call_rp__getServerList, server.site().session,
                            mgmt::ServerIDItemList(), response);
      },
      answer, error);
}

}  // namespace FakeSite
