/*
 * Renders a Site as the XML of the first generation's answers and installs them on a fake server.
 * Small helpers build elements from strings, larger ones nest them into device, view, e-map and
 * panorama trees, and serveFirstGenSite hands over the results, calling serveFirstGenRecorder for
 * the management server's own settings. Server ids are translated to positions and event ids
 * through a table on the way. Some answers are rendered once at setup, others per request from a
 * copied Site. The last* functions work the other way and read names out of requests a client
 * sent.
 */
#include "peers/management/FirstGenSite.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

#include "sysutils/XmlText.h"

using Site = FakeManagementServer::Site;
using Server = FakeManagementServer::Server;

namespace {

// Goes out as the management server's ipAddress in the device tree; its LAN and WAN fields still
// carry the real ones.
constexpr const char *kMasterAddress = "#####MasterManagementServer#####";

// First-generation event ids in runs, each against the site ids it stands for.
struct EventRun {
  // Entry i of siteIds belongs to the first-generation id first + i.
  int first;
  // A 0 holds the place of a first-generation id without a site counterpart, so that the entries
  // after it keep their offsets.
  std::vector<int> siteIds;
};
const std::vector<EventRun> &eventRuns() {
  // Site ids may occur more than once, and eventId takes the first hit, so the order of runs and
  // entries decides. 3103 stands in the runs at 3100 and 3214 and comes out as 3106, from index 6
  // of the earlier one.
  static const std::vector<EventRun> runs = {
      {3003, {3004, 3006}},
      {3100, {3001, 3002, 3003, 3100, 3101, 3102, 3103, 3104, 3105, 3106, 3107, 3108, 3006, 3005}},
      {3202, {3200, 3201, 3202, 3203, 3202, 3203, 3202, 3203, 3202, 3203, 3202, 3203}},
      {3214, {3103, 3104, 3105, 3204, 3205, 3206, 3207, 3208, 3209, 3210, 3211}},
      {3400, {3400, 3401, 0, 0}},
      {3500, {0, 0, 3502, 3503}},
      {3600, {3600, 3601}},
      {3700, {3700, 3701}},
      {3800, {3800, 3801, 3802, 3803}},
      {6000, {4000, 4000, 4000, 6054, 6053, 0, 6055, 6056, 6057, 6002, 6004, 6003, 6013, 6024, 6023, 0, 6001}},
  };
  return runs;
}

// The first generation's actions 20002 and 20003 raise the alarm (the
// site's action type 1); 20000 and 20001 have no counterpart.
constexpr int kFirstGenAlarmAction = 20002;
// Sent for a site action of another type than 1 and for an item that has no actions.
constexpr int kFirstGenOtherAction = 20000;
constexpr unsigned int kAlarmActionType = 1;

// The content goes in as it is, so it must already be markup or escaped; plain text has to come
// through text().
std::string element(const std::string &name, const std::string &content) {
  return "<" + name + ">" + content + "</" + name + ">";
}
std::string text(const std::string &name, const std::string &value) {
  return element(name, SysUtils::EscapeXml(value));
}
// Numbers take the form std::to_string gives them, so a double has six decimals: 1.5 becomes
// 1.500000.
template <typename T>
std::string num(const std::string &name, T value) {
  return element(name, std::to_string(value));
}
std::string flag(const std::string &name, bool value) { return element(name, value ? "true" : "false"); }

// The local id is cut to 32 bits. An id that uses its upper half has to go through splitId, or
// that half is lost.
std::string entityId(const std::string &name, std::uint32_t central, std::uint64_t local) {
  return element(name, num("centralId", central) + num("localId", static_cast<std::uint32_t>(local)));
}

// A 64-bit id split into its halves, as e-map and panorama ids of cells travel.
std::string splitId(const std::string &name, std::uint64_t id) {
  // The site plan's id, 2^32 + 7, goes out as centralId 1 and localId 7; an id below 2^32 gets
  // centralId 0.
  return entityId(name, static_cast<std::uint32_t>(id >> 32), id & 0xffffffffu);
}

// Turns the site's server id into the central id. In the two-generation site, recorder 1001 is the
// second server and so becomes 2; a server the site does not have becomes 0.
std::string deviceEntityId(const Site &site, const std::string &name, const FakeManagementServer::DeviceRef &ref) {
  return entityId(name, FirstGenSite::centralId(site, ref.server), ref.device);
}

// The id, name and description that servers, units, cameras, parts and panoramas begin with.
std::string entityHead(std::uint32_t central, std::uint64_t local, const std::string &name,
                       const std::string &description) {
  return entityId("id", central, local) + text("name", name) + text("description", description);
}

// Sends the first interface alone; without one, a default Interface fills the fields so that the
// elements are still there. A non-empty address replaces ipAddress and leaves the LAN and WAN
// entries as they are.
std::string physical(const std::vector<FakeManagementServer::Interface> &interfaces, const std::string &address,
                     int areaCode, int dst, const std::string &version) {
  const FakeManagementServer::Interface i = interfaces.empty() ? FakeManagementServer::Interface() : interfaces[0];
  return text("macAddress", i.mac) + text("ipAddress", address.empty() ? i.ipLan : address) + num("port", i.portLan) +
         text("ipAddressForLAN", i.ipLan) + num("portForLAN", i.portLan) + text("ipAddressForWAN", i.ipWan) +
         num("portForWAN", i.portWan) + element("timeZone", num("areaCode", areaCode) + num("dst", dst)) +
         text("appVersion", version) + text("verificationCode", "");
}

std::string entityIds(const Site &site, const std::vector<FakeManagementServer::DeviceRef> &refs) {
  std::string out;
  for (const FakeManagementServer::DeviceRef &ref : refs) out += deviceEntityId(site, "item", ref);
  return out;
}

std::string sensor(const Site &site, std::uint32_t central, const FakeManagementServer::Camera &c) {
  std::string profiles;
  for (const FakeManagementServer::OutputProfile &p : c.profiles)
    profiles += element("item", num("streamIndex", p.streamIndex) + text("frameRate", p.frameRate) +
                                    text("bitrate", p.bitrate) + text("resolution", p.resolution) +
                                    text("codec", p.codec) + text("quality", p.quality) + text("profileName", p.name));
  // The six lists go out empty for a camera without an association. If several associations name
  // the camera, the last one replaces the earlier ones, since the loop assigns and does not
  // append.
  std::string associates = element("digitalInput", "") + element("outputRelay", "") + element("microphone", "") +
                           element("speaker", "") + element("ptzMotor", "") + element("serialPort", "");
  for (const FakeManagementServer::Association &a : site.associations)
    if (a.cameraId == c.id)
      associates = element("digitalInput", entityIds(site, a.inputs)) +
                   element("outputRelay", entityIds(site, a.outputs)) + element("microphone", "") +
                   element("speaker", "") + element("ptzMotor", entityIds(site, a.ptzMotors)) +
                   element("serialPort", "");
  // The xsi:type attribute tells the reader which concrete type an item of a mixed list has; the
  // other item builders rely on it too.
  return "<item xsi:type=\"rp:Sensor\">" + entityHead(central, c.id, c.name, "") +
         num("numberOfStream", c.profiles.size()) + element("outputProfileList", profiles) +
         element("associateList", associates) + flag("isRecording", c.recording) + flag("isManualRecord", false) +
         num("immervisionSetting", 0) + num("immervisionSDKId", 0) + flag("hasMotion", false) +
         num("queryStatusTime", 0) + "</item>";
}

// Anything but an input or output is rendered as a PTZ motor, so the caller has to keep nodes out,
// as unit() does.
std::string part(std::uint32_t central, const FakeManagementServer::Part &p) {
  const std::string head = entityHead(central, p.id, p.name, "");
  if (p.kind == "input")
    return "<item xsi:type=\"rp:DigitalInput\">" + head + flag("isOn", false) + num("queryStatusTime", 0) + "</item>";
  if (p.kind == "output")
    return "<item xsi:type=\"rp:OutputRelay\">" + head + flag("isOn", false) + num("queryStatusTime", 0) + "</item>";
  static const char *const kFlags[] = {"supportPan",    "supportTilt",    "supportZoom",    "supportFocus",
                                       "supportPreset", "supportAutoPan", "supportAreaZoom"};
  std::string capability;
  // Bit i of the capabilities belongs to name i, so the order of kFlags is part of the format. For
  // 0x5f, bit 5 is clear and supportAutoPan is the one flag sent as false.
  for (std::size_t i = 0; i < sizeof kFlags / sizeof kFlags[0]; ++i)
    capability += flag(kFlags[i], (p.ptzCapabilities >> i) & 1u);
  return "<item xsi:type=\"rp:PTZMotor\">" + head + element("capability", capability) + "</item>";
}

// Gathers a device's cameras and parts as its children and counts them in the same pass, so the
// totals at the end agree with the list. An I/O unit reports inputs and outputs, another unit its
// sensors.
std::string unit(const Site &site, std::uint32_t central, const FakeManagementServer::Device &d) {
  std::string children;
  int sensors = 0, inputs = 0, outputs = 0;
  for (const FakeManagementServer::Camera &c : site.cameras)
    if (c.deviceId == d.id) {
      children += sensor(site, central, c);
      ++sensors;
    }
  for (const FakeManagementServer::Part &p : site.parts) {
    // Nodes belong to metadata sources and have no item type in this tree.
    if (p.deviceId != d.id || p.kind == "node") continue;
    children += part(central, p);
    // The comparison yields 0 or 1, so at most one of the two counters moves.
    inputs += p.kind == "input";
    outputs += p.kind == "output";
  }
  const bool io = d.kind == "io";
  return std::string("<item xsi:type=\"rp:") + (io ? "IOUnit" : "Unit") + "\">" +
         entityHead(central, d.id, d.name, "") + element("childEntityList", children) +
         physical(d.interfaces, std::string(), 0, 0, std::string()) + text("userName", d.loginName) +
         text("password", d.password) + flag("isOnline", true) +
         (io ? num("numberOfInput", inputs) + num("numberOfOutput", outputs) : num("numberOfSensor", sensors)) +
         "</item>";
}

// Renders one server with its units. Just video and I/O devices are taken, which leaves a metadata
// source out even if it hangs under this server. The management server gets the placeholder
// address here.
std::string archiver(const Site &site, const Server &s) {
  const std::uint32_t central = FirstGenSite::centralId(site, s.id);
  std::string units;
  for (const FakeManagementServer::Device &d : site.devices)
    if (d.serverId == s.id && (d.kind == "video" || d.kind == "io")) units += unit(site, central, d);
  return "<item xsi:type=\"rp:Archiver\">" + entityHead(central, s.id, s.name, s.info) +
         element("childEntityList", units) +
         physical(s.interfaces, s.kind == "manage" ? kMasterAddress : std::string(), s.areaCode, s.dst, s.version) +
         num("deviceAdjustmentCode", 0) + "</item>";
}

// Two passes put management servers ahead of recorders whatever their order in the site. Metadata
// servers are not listed, yet they still count towards the positions that central ids are made of.
std::string deviceTree(const Site &site) {
  std::string items;
  for (const Server &s : site.servers)
    if (s.kind == "manage") items += archiver(site, s);
  for (const Server &s : site.servers)
    if (s.kind == "recording") items += archiver(site, s);
  return element("deviceTreeList", items);
}

// Picks the item type by the cell's kind: 1 a camera stream, 3 a panorama, 4 an e-map, 5 an I/O
// device. Other kinds, such as the 0 that layouts() sets, become a bare item with nothing but its
// place in the grid.
std::string viewItem(const Site &site, const FakeManagementServer::Cell &c) {
  const std::string place = num("row", c.row) + num("col", c.col) + num("rowSpan", c.rowSpan) +
                            num("colSpan", c.colSpan) + num("orderNumber", c.orderNumber) + flag("isNotVisible", false);
  const std::string ptz = element("digitalPTZ", num("p", 0) + num("t", 0) + num("z", 1));
  const FakeManagementServer::DeviceRef source{c.sourceServer, c.sourceDevice};
  switch (c.kind) {
    case 1:
      return "<item xsi:type=\"rp:SingleStreamViewItem\">" + place + ptz +
             element("src", deviceEntityId(site, "sensorEntityId", source) + num("profileId", c.profileId) +
                                flag("isAutoOutputProfile", false)) +
             flag("fixedRatio", false) + num("viewType", 0) + num("cameraPosition", 0) + "</item>";
    // Panorama and e-map cells are found by target; their source server and device are not sent.
    case 3:
      return "<item xsi:type=\"rp:PanoViewItem\">" + place + ptz + num("dEyeRotateH", 0) + num("dEyeRotateV", 0) +
             splitId("panoramaId", c.target) + "</item>";
    case 4:
      return "<item xsi:type=\"rp:EMapViewItem\">" + place + num("zoomRatio", 1) + num("centerX", 0) +
             num("centerY", 0) + splitId("eMapIndicatorId", c.target) + "</item>";
    case 5:
      return "<item xsi:type=\"rp:IOViewItem\">" + place + deviceEntityId(site, "ioDeviceId", source) + "</item>";
    default:
      return "<item xsi:type=\"rp:ViewItem\">" + place + "</item>";
  }
}

// index is the place among the views of one folder, counted by the caller, while viewId is the
// site's own id. Carousels refer to views by the latter.
std::string view(const Site &site, std::uint64_t id, unsigned int index, const std::string &name,
                 const std::vector<FakeManagementServer::Cell> &cells) {
  std::string items;
  for (const FakeManagementServer::Cell &c : cells) items += viewItem(site, c);
  return element("item", num("index", index) + num("viewId", id) + text("name", name) + flag("selected", false) +
                             element("viewItemList", items));
}

// Folders deeper than this are left out (folders that name each other).
constexpr int kMaxFirstGenFolderDepth = 32;

// Renders a folder's inside and calls itself for the folders that name it as parent; the empty
// name is the root. Public and private entries share the site's lists and are told apart by
// isPrivate. In the two-generation site the public root holds Ground floor, which in turn holds
// East wing.
std::string folderContent(const Site &site, bool isPrivate, const std::string &name, unsigned int index, bool expanded,
                          int depth) {
  std::string folders, views, carousels;
  // Folders, views and carousels are numbered apart, each kind from 0 within its folder.
  unsigned int sub = 0, v = 0, k = 0;
  // At the limit a folder still goes out with its views and carousels, just without subfolders.
  // The check for an empty name below keeps such a folder from being taken for the root and nested
  // in itself.
  if (depth < kMaxFirstGenFolderDepth)
    for (const FakeManagementServer::Folder &f : site.folders)
      if (f.isPrivate == isPrivate && f.parent == name && !f.name.empty())
        folders += element("item", folderContent(site, isPrivate, f.name, sub++, f.expanded, depth + 1));
  for (const FakeManagementServer::View &x : site.views)
    if (x.isPrivate == isPrivate && x.folder == name) views += view(site, x.id, v++, x.name, x.cells);
  for (const FakeManagementServer::Carousel &c : site.carousels) {
    if (c.isPrivate != isPrivate || c.folder != name) continue;
    std::string ids;
    for (std::uint64_t id : c.viewIds) ids += num("item", id);
    carousels += element("item", num("index", k++) + num("viewCarouselId", c.id) + text("name", c.name) +
                                     num("displayDuration", c.dwell) + element("referenceViewIDList", ids));
  }
  return num("index", index) + text("name", name) + flag("expanded", expanded) + element("viewFolderList", folders) +
         element("viewList", views) + element("viewCarouselList", carousels);
}

std::string viewTree(const Site &site, bool isPrivate) {
  std::string root = folderContent(site, isPrivate, std::string(), 0, true, 0);
  // The root goes out under the tree's own name.
  const std::string emptyName = "<name></name>";
  // The first match is the root's own name, because folderContent writes index and name ahead of
  // the lists. Unnamed views further down are left alone.
  const std::size_t at = root.find(emptyName);
  if (at != std::string::npos)
    root.replace(at, emptyName.size(), text("name", isPrivate ? "Private Views" : "Public Views"));
  return element("viewFolder", root);
}

std::string layouts(const Site &site) {
  std::string views;
  unsigned int index = 0;
  for (const FakeManagementServer::Layout &l : site.layouts) {
    // Works on a copy, as the cells' kind is reset to 0 so that viewItem renders plain places
    // without a source.
    std::vector<FakeManagementServer::Cell> cells = l.cells;
    for (FakeManagementServer::Cell &c : cells) c.kind = 0;
    views += view(site, l.id, index++, l.name, cells);
  }
  return element("viewFolder", num("index", 0) + text("name", "Layouts") + flag("expanded", false) +
                                   element("viewFolderList", "") + element("viewList", views) +
                                   element("viewCarouselList", ""));
}

std::string indicatorHead(const FakeManagementServer::Site &site, std::uint64_t id, const std::string &name,
                          const std::string &info, int x, int y) {
  (void)site;
  return splitId("id", id) + text("name", name) + text("description", info) + num("scaledWidth", 0) +
         num("scaledHeight", 0) + num("relativePosX", x) + num("relativePosY", y) + num("rotateAngle", 0) +
         flag("flip", false) + num("iconImageId", 0);
}

// Puts a map's indicators and its sub-maps into one list, indicators first. Kinds other than
// "camera" and "io" are rendered as server indicators, which use the target's server and ignore
// its device.
std::string emap(const Site &site, const FakeManagementServer::EMap &map, int depth) {
  std::string subs;
  for (const FakeManagementServer::Indicator &i : map.indicators) {
    const std::string head = indicatorHead(site, i.id, i.name, "", i.x, i.y);
    if (i.kind == "camera")
      subs += "<item xsi:type=\"rp:SensorIndicator\">" + head + deviceEntityId(site, "associateSensorId", i.target) +
              num("profileId", i.profileId) + flag("showFOV", false) + num("fovRange", 0) + num("fovStartAngle", 0) +
              num("fovSweepAngle", 0) + "</item>";
    else if (i.kind == "io")
      subs += "<item xsi:type=\"rp:IOIndicator\">" + head + deviceEntityId(site, "associateIOId", i.target) + "</item>";
    else
      subs += "<item xsi:type=\"rp:ServerIndicator\">" + head +
              entityId("associateServerId", FirstGenSite::centralId(site, i.target.server), 0) + "</item>";
  }
  // A map that names itself as parent is skipped, and the depth limit ends longer circles of
  // parents.
  if (depth < kMaxFirstGenFolderDepth)
    for (const FakeManagementServer::EMap &child : site.emaps)
      if (child.parent == map.id && child.id != map.id) subs += emap(site, child, depth + 1);
  return "<item xsi:type=\"rp:EMapIndicator\">" + indicatorHead(site, map.id, map.name, map.info, 0, 0) +
         num("imageId", map.imageId) + num("subIconScaleMode", 0) + num("subIconScale", 0) +
         element("subIndicatorList", subs) + "</item>";
}

// Starts from the maps with parent 0; the others are reached through their parents. The ground
// floor plan thus appears inside the site plan and not beside it.
std::string emaps(const Site &site) {
  std::string items;
  for (const FakeManagementServer::EMap &map : site.emaps)
    if (map.parent == 0) items += emap(site, map, 0);
  return element("eMapTreeList", items);
}

// The first management server decides; 0 means the site has none.
std::uint32_t managementCentralId(const Site &site) {
  for (const Server &s : site.servers)
    if (s.kind == "manage") return FirstGenSite::centralId(site, s.id);
  return 0;
}

// Panoramas belong to the management server, so they carry its central id and hang under a unit
// with local id 0. Their sources keep the central ids of the recorders the cameras are on.
std::string panoramas(const Site &site) {
  const std::uint32_t central = managementCentralId(site);
  std::string items;
  for (const FakeManagementServer::Panorama &p : site.panoramas) {
    std::string sources;
    for (const FakeManagementServer::PanoramaSource &s : p.sources)
      sources += element(
          "item", element("realSource", deviceEntityId(site, "sensorEntityId", s.camera) +
                                            num("profileId", s.profileId) + flag("isAutoOutputProfile", false)) +
                      flag("useParameter", false) + num("rotateX", 0) + num("rotateY", 0) + num("rotateZ", 0) +
                      num("scale", 1) + num("transX", 0) + num("transY", 0) + num("transZ", 0) + num("yDisplayRot", 0));
    items += "<item xsi:type=\"rp:Panorama\">" + entityHead(central, p.id, p.name, p.info) +
             num("eyeRotateH", p.eyeRotateH) + num("eyeRotateV", p.eyeRotateV) +
             element("panoramaSourceList", sources) + "</item>";
  }
  return element("panoramaUnit", entityHead(central, 0, "Panoramas", "") + element("childEntityList", items));
}

// The general item bits: the first answer holds the first six, the second the rest.
constexpr std::size_t kFirstPrivilegeBits = 6;

std::string privilege(const Site &site, int type) {
  // Without a role, the user is granted 15 general items: six digits in the first answer and nine
  // in the second.
  const std::string bits = site.role.present ? site.role.generalBits : std::string(15, '1');
  // Type 0 asks for the first six digits; another type, or a request without one, gets the rest.
  // "010110111" is split into "010110" and "111", and a string of six or fewer leaves the second
  // answer empty.
  const std::string part = type == 0 ? bits.substr(0, std::min(bits.size(), kFirstPrivilegeBits))
                                     : (bits.size() > kFirstPrivilegeBits ? bits.substr(kFirstPrivilegeBits) : "");
  return text("privilegeBitStream", part);
}

// Ids are compared after the translation, so two recorders with the same event, or two site events
// that share a first-generation id, give one entry. Events without a counterpart are dropped, and
// the order is that of first appearance.
std::string supportedEvents(const Site &site) {
  std::string ids;
  std::set<int> seen;
  for (const FakeManagementServer::SupportedEvent &e : site.supportedEvents) {
    const int id = FirstGenSite::eventId(e.eventId);
    if (id != 0 && seen.insert(id).second) ids += num("eventId", id);
  }
  return element("eventIdList", ids);
}

// Lists the event-action items of one server, one pair for every action. In the two-generation
// site, recorder 1001 gives event 3400 with action 20002, and recorder 1002 gives event 3600 with
// 20000.
std::string eventActionPairs(const Site &site, std::uint64_t serverId, const std::vector<std::string> &asked) {
  std::string items;
  for (const FakeManagementServer::EventAction &e : site.eventActions) {
    if (e.serverId != serverId) continue;
    std::vector<int> actions;
    for (const FakeManagementServer::Action &a : e.actions)
      actions.push_back(a.typeId == kAlarmActionType ? kFirstGenAlarmAction : kFirstGenOtherAction);
    // An item without actions would vanish from the list, so it gets one pair with the action that
    // raises no alarm.
    if (actions.empty()) actions.push_back(kFirstGenOtherAction);
    for (int action : actions) {
      // An empty list of asked ids lets every action through. The ids are compared as text, so the
      // request has to write them in plain decimal form.
      if (!asked.empty() && std::find(asked.begin(), asked.end(), std::to_string(action)) == asked.end()) continue;
      items += element("item", num("sourceEntityId", e.deviceId) + num("eventId", FirstGenSite::eventId(e.eventId)) +
                                   num("actionId", action) + num("objectEntityId", 0));
    }
  }
  return items;
}

// Volumes are reported for a management server; a recorder gets an empty list. Load and
// temperatures are fixed numbers, so answers stay the same from call to call.
std::string basicStatus(const Site &site, const Server &s) {
  std::string volumes;
  if (s.kind == "manage")
    for (const FakeManagementServer::Volume &v : site.volumes)
      volumes += element("item", num("index", v.id) + num("capacity", v.size));
  return text("name", s.name) + num("bitrateUnit", 0) + num("validBitMask", 0) + num("recordingMode", 0) +
         num("ulBitrate1", 0) + num("dlBitrate1", 0) + num("ulBitrate2", 0) + num("dlBitrate2", 0) +
         num("cpuTemperature", 40) + num("systemTemperature", 35) + num("cpuFanSpeed", 0) + num("systemFanSpeed", 0) +
         num("cpuLoading", 10) + element("volumeCapacityList", volumes);
}

// Wraps the children into a complete response for setResponder, whereas setResponse is given the
// children alone. The parameter hides the element() helper, which is why the tags are put together
// by hand.
std::string ok(const std::string &element, const std::string &children) {
  const std::string name = "rp:" + FakeFirstGenServer::responseName(element);
  return CannedSoapPeer::ok(FakeFirstGenServer::soap11("<" + name + ">" + children + "</" + name + ">"));
}

// Reads the first type field of the request. -1 stands for none, which the callers treat like
// another non-matching number: the public view tree, or the second part of the privileges.
int requestType(const CannedSoapPeer::Request &r) {
  const std::vector<std::string> type = FakeFirstGenServer::fieldTexts(r.body, "type");
  return type.empty() ? -1 : std::atoi(type[0].c_str());
}

const Server *findServer(const Site &site, std::uint64_t id) {
  for (const Server &s : site.servers)
    if (s.id == id) return &s;
  return nullptr;
}

// The body of the last request with that element, empty when none came.
std::string lastBody(const FakeFirstGenServer &server, const std::string &element) {
  const std::vector<CannedSoapPeer::Request> requests = server.requests();
  // Walks back from the newest request, so an earlier one with the same element does not count.
  for (auto r = requests.rbegin(); r != requests.rend(); ++r)
    if (FakeFirstGenServer::requestElement(r->body) == element) return r->body;
  return std::string();
}

// The texts of `name` elements inside every `list` element of a body (lists
// of one name never nest in the first generation's trees).
std::vector<std::string> namesInLists(const std::string &body, const std::string &list) {
  std::vector<std::string> names;
  for (const std::string &segment : FakeFirstGenServer::fieldTexts(body, list))
    for (const std::string &n : FakeFirstGenServer::fieldTexts(segment, "name")) names.push_back(n);
  return names;
}

}  // namespace

namespace FirstGenSite {

// The central id is the server's position from 1, whatever its kind, so reordering the site's
// servers changes the ids in the answers. 0 is left free for "not found".
std::uint32_t centralId(const Site &site, std::uint64_t serverId) {
  for (std::size_t i = 0; i < site.servers.size(); ++i)
    if (site.servers[i].id == serverId) return static_cast<std::uint32_t>(i + 1);
  return 0;
}

// Computes a server id from its kind and MAC address: the bytes are placed in a 64-byte key, gaps
// are filled with a counter, and the result is hashed. It returns 0 for an unknown kind or a MAC
// without a single non-zero byte.
std::uint64_t serverId(int kind, const std::string &macText) {
  std::array<unsigned char, 6> mac{};
  // Takes two hex digits per byte without separators and stops after six bytes; a shorter text
  // leaves the remaining bytes 0.
  for (std::size_t i = 0; i < mac.size() && i * 2 < macText.size() && i * 2 < 12; ++i) {
    const std::string pair = macText.substr(i * 2, 2);
    char *end = nullptr;
    const unsigned long v = std::strtoul(pair.c_str(), &end, 16);
    // strtoul would accept a sign or leading blank, so those are ruled out apart from the check
    // that it read the whole pair. A pair that fails counts as 0 and does not stop the parsing.
    const bool whole = end == pair.c_str() + pair.size() && pair.find_first_of("+- \t") == std::string::npos;
    mac[i] = whole ? static_cast<unsigned char>(v & 0xff) : 0;
  }
  if (std::all_of(mac.begin(), mac.end(), [](unsigned char b) { return b == 0; })) return 0;
  const char *tag = kind == 3 ? "Manage" : kind == 2 ? "Mtdata" : kind == 1 ? "" : nullptr;
  if (!tag) return 0;
  std::array<unsigned char, 64> key{};
  // The MAC is laid down twice, at 17 to 22 and 23 to 28, and the tag starts at 41. The hash
  // depends on these offsets, so moving one changes the resulting ids.
  std::copy(mac.begin(), mac.end(), key.begin() + 17);
  std::copy(mac.begin(), mac.end(), key.begin() + 23);
  for (std::size_t i = 0; tag[i]; ++i) key[41 + i] = static_cast<unsigned char>(tag[i]);
  // The hash stops at the last non-zero byte, which has to be found before the gaps are filled.
  std::size_t last = 0;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i]) last = i;
  unsigned char counter = 1;
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i <= last; ++i) {
    // Zero bytes of the MAC are replaced as well as the gaps. For 001122334455 and kind 3, bytes 0
    // to 16 become 1 to 17, the MAC's leading zeros 18 and 19, and bytes 29 to 40 become 20 to 31.
    if (key[i] == 0) key[i] = counter++;
    // This is the 64-bit FNV-1a step, xor first and then multiply; the product is meant to wrap,
    // which unsigned arithmetic defines.
    hash = (hash ^ key[i]) * 1099511628211ull;
  }
  return hash;
}

int eventId(unsigned int siteEventId) {
  // Has to come before the search, since the runs contain 0 for ids without a counterpart.
  if (siteEventId == 0) return 0;
  for (const EventRun &run : eventRuns())
    for (std::size_t i = 0; i < run.siteIds.size(); ++i)
      if (run.siteIds[i] == static_cast<int>(siteEventId)) return run.first + static_cast<int>(i);
  return 0;
}

// Reads the viewList parts alone, so folder and carousel names do not show up.
std::vector<std::string> lastViewNames(const FakeFirstGenServer &server) {
  return namesInLists(lastBody(server, "setViewTree"), "viewList");
}

// Takes the names of the whole request, so those of indicators come along with those of the maps.
std::vector<std::string> lastEMapNames(const FakeFirstGenServer &server) {
  return FakeFirstGenServer::fieldTexts(lastBody(server, "setEMapTreeList"), "name");
}

// The name of the unit around the panoramas lies outside childEntityList and is left out.
std::vector<std::string> lastPanoramaNames(const FakeFirstGenServer &server) {
  return namesInLists(lastBody(server, "setPanoramaList"), "childEntityList");
}

}  // namespace FirstGenSite

// Fixed answers are rendered here and now, so later changes to the Site do not reach them. The
// responders keep a copy of it, and the caller's Site may go away.
void serveFirstGenSite(FakeFirstGenServer &server, const Site &site) {
  server.setResponse("getBoreaDeviceTreeList", deviceTree(site));
  // Type 1 asks for the private tree; other values, or none, get the public one.
  server.setResponder("getViewTree", [site](const CannedSoapPeer::Request &r) {
    return ok("getViewTree", viewTree(site, requestType(r) == 1));
  });
  server.setResponder("getUserPrivilege", [site](const CannedSoapPeer::Request &r) {
    return ok("getUserPrivilege", privilege(site, requestType(r)));
  });
  server.setResponse("getLayoutList", layouts(site));
  server.setResponse("getEMapTreeList", emaps(site));
  // The site keeps no e-map pictures; a server without any still answers
  // with its (empty) lists.
  server.setResponse("getEMapImageIDList", element("eMapImageIDList", ""));
  server.setResponse("getEMapIconImageIDList", element("eMapIconImageIDList", ""));
  server.setResponse("getPanoramaList", panoramas(site));
  server.setResponse("getAllSupportedEventList", supportedEvents(site));
  // The management server answers the recorder calls for itself as well. The loop stops at the
  // first one, as its answers share one fake server.
  for (const Server &s : site.servers)
    if (s.kind == "manage") {
      serveFirstGenRecorder(server, site, s.id);
      break;
    }
}

// Installs the calls that a server answers about itself, for the server with this id.
void serveFirstGenRecorder(FakeFirstGenServer &server, const Site &site, std::uint64_t serverId) {
  server.setResponder("getEventActionPairSetting", [site, serverId](const CannedSoapPeer::Request &r) {
    return ok("getEventActionPairSetting",
              eventActionPairs(site, serverId, FakeFirstGenServer::fieldTexts(r.body, "actionId")));
  });
  // The address check reads the code back whole; a server always has one.
  server.setResponse("AddressConfirm", text("verificationCode", std::to_string(serverId)));
  const Server *s = findServer(site, serverId);
  // An id the site does not have leaves the status call without an answer set here, while the two
  // above are installed all the same.
  if (s) server.setResponse("getPresentArchiverBasicStatus", basicStatus(site, *s));
}
