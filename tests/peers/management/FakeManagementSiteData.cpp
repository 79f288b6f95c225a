// The site's data sets as the management operations answer them, and the
// trees and lists the set operations send, read back into the site's records.

#include <algorithm>
#include <functional>

#include "peers/management/FakeManagementSiteHandler.h"

namespace mgmt = OrvoBoreaManagementService;
using Site = FakeManagementServer::Site;

namespace {

// Folder trees deeper than this are cut: a scenario whose folders name each
// other as parents would otherwise never end.
constexpr int kMaxFolderDepth = 32;

// Error code of a single item in an answer's fail list, for an id the site does not have. The call
// that reports it still returns SOAP_OK, unlike the session and commit checks, whose faults end
// the whole call.
constexpr int kNoSuchItem = 1003;

// Appends to `to` without clearing it, in the order of the site record. The items are held by
// value, so nothing here needs memory from the soap context.
void addInterfaces(const std::vector<FakeManagementServer::Interface> &from, mgmt::InterfaceList *to) {
  for (const FakeManagementServer::Interface &i : from) {
    mgmt::InterfaceItem item;
    item.ip_LAN = i.ipLan;
    item.port_LAN = i.portLan;
    item.ip_WAN = i.ipWan;
    item.port_WAN = i.portWan;
    item.mac = i.mac;
    to->item.push_back(item);
  }
}

// Sets the members that servers, devices, cameras, parts, indicators and panoramas share through
// their common base. Everything is sent as enabled, because the site records have no disabled
// state. `parentId` is left alone; a caller whose entity has a parent sets it with parentOf().
void fillEntity(mgmt::Entity *e, std::uint64_t id, const std::string &name, unsigned int uiOrder) {
  e->id = id;
  e->name = name;
  e->enable = true;
  e->uiOrder = uiOrder;
}

// `parentId` is a pointer, so its value needs storage that outlives this function and lasts until
// the answer has been written. soap_malloc ties it to the call's context, which frees it with
// soap_end; the address of a local would dangle by the time the answer is serialized.
ULONG64 *parentOf(struct soap *soap, std::uint64_t id) {
  ULONG64 *p = static_cast<ULONG64 *>(soap_malloc(soap, sizeof(ULONG64)));
  *p = id;
  return p;
}

// deviceRef() is the inverse, used when a set operation is read back. A device is named by server
// and device id together in both directions.
mgmt::DeviceIDItem deviceId(const FakeManagementServer::DeviceRef &ref) {
  mgmt::DeviceIDItem item;
  item.server = ref.server;
  item.device = ref.device;
  return item;
}

FakeManagementServer::DeviceRef deviceRef(const mgmt::DeviceIDItem &item) { return {item.server, item.device}; }

// Builds one camera in the soap context, which owns it. `order` becomes the camera's uiOrder and
// is counted by device() among that device's children, not over the whole site.
mgmt::Camera *camera(struct soap *soap, const FakeManagementServer::Camera &c, unsigned int order) {
  mgmt::Camera *cam = mgmt::soap_new_Camera(soap);
  fillEntity(cam, c.id, c.name, order);
  cam->parentId = parentOf(soap, c.deviceId);
  // The profile list is a pointer, and a null one leaves the element out of the answer. A camera
  // without profiles therefore sends no list at all rather than an empty one.
  if (!c.profiles.empty()) {
    cam->outputProfileList = mgmt::soap_new_OutputProfileList(soap);
    for (const FakeManagementServer::OutputProfile &p : c.profiles) {
      mgmt::OutputProfile profile;
      profile.streamIndex = p.streamIndex;
      profile.profileName = p.name;
      profile.resolution = p.resolution;
      profile.codec = p.codec;
      profile.frameRate = p.frameRate;
      profile.bitrate = p.bitrate;
      profile.quality = p.quality;
      cam->outputProfileList->item.push_back(profile);
    }
  }
  return cam;
}

// Turns a part into the binding class of its kind, and that class is what tells the client the
// kind: no kind text is sent. Input and output share a base and differ only in class. A kind other
// than input, output or ptz becomes a metadata node, so callers filter on the kind before they
// rely on the class.
mgmt::Entity *part(struct soap *soap, const FakeManagementServer::Part &p, unsigned int order) {
  mgmt::Entity *e = nullptr;
  if (p.kind == "input" || p.kind == "output") {
    // Both branches are cast to the shared base because the conditional operator needs one common
    // pointer type; the object keeps its own class and is serialized as that.
    mgmt::IOEntity *io = p.kind == "input" ? static_cast<mgmt::IOEntity *>(mgmt::soap_new_DigitalInput(soap))
                                           : static_cast<mgmt::IOEntity *>(mgmt::soap_new_OutputRelay(soap));
    io->mode = p.mode;
    e = io;
  } else if (p.kind == "ptz") {
    mgmt::PTZMotor *ptz = mgmt::soap_new_PTZMotor(soap);
    ptz->cameraId = p.cameraId;
    ptz->capability = mgmt::soap_new_PTZCapability(soap);
    // The order of this array is the meaning of the bits in `ptzCapabilities`: bit 0 is supportPan
    // and bit 11 supportAutoFocus. Moving or inserting an entry silently changes what existing
    // sites and tests describe.
    bool *flags[] = {
        &ptz->capability->supportPan,        &ptz->capability->supportTilt,         &ptz->capability->supportZoom,
        &ptz->capability->supportFocus,      &ptz->capability->supportPreset,       &ptz->capability->supportAutoPan,
        &ptz->capability->supportAreaZoom,   &ptz->capability->supportHome,         &ptz->capability->supportMove,
        &ptz->capability->supportContinuous, &ptz->capability->supportDynamicSpeed, &ptz->capability->supportAutoFocus};
    // Each flag takes its own bit. For example 0x11 has bits 0 and 4 set, which turns on
    // supportPan and supportPreset and leaves the other ten false. Bits above 11 have no entry in
    // the array and are ignored.
    for (std::size_t i = 0; i < sizeof flags / sizeof flags[0]; ++i) *flags[i] = (p.ptzCapabilities >> i) & 1u;
    e = ptz;
  } else {
    mgmt::MetadataNode *node = mgmt::soap_new_MetadataNode(soap);
    node->pluginNodeId = p.pluginNodeId;
    e = node;
  }
  // The shared members are filled once, through the base pointer, whichever class was made above.
  // The parent is the owning device, as it is for a camera.
  fillEntity(e, p.id, p.name, order);
  e->parentId = parentOf(soap, p.deviceId);
  return e;
}

// Builds a device with its children, found by scanning the site's flat camera and part lists for
// this device's id. `order` is its position among the devices of its server. A metadata source
// returns early, because its class keeps its nodes in a list of its own and has no account, brand,
// model or interfaces filled here.
mgmt::Entity *device(struct soap *soap, const Site &site, const FakeManagementServer::Device &d, unsigned int order) {
  if (d.kind == "metadata") {
    mgmt::MetadataSourceDevice *source = mgmt::soap_new_MetadataSourceDevice(soap);
    fillEntity(source, d.id, d.name, order);
    source->pluginId = d.pluginId;
    source->childList = mgmt::soap_new_MetadataNodeList(soap);
    unsigned int child = 0;
    // Only parts of kind "node" are taken, and the cast below depends on that: part() makes a
    // MetadataNode for this kind, while an input or a motor would be cast to the wrong class.
    // `child` advances only for parts taken, so the nodes are numbered from 0 without gaps.
    for (const FakeManagementServer::Part &p : site.parts)
      if (p.deviceId == d.id && p.kind == "node")
        source->childList->item.push_back(static_cast<mgmt::MetadataNode *>(part(soap, p, child++)));
    return source;
  }
  // Any kind but "io" and "metadata" is sent as a video device, so a misspelt kind in a test shows
  // up as video rather than as an error.
  mgmt::GroupIPEntity *e = nullptr;
  if (d.kind == "io")
    e = mgmt::soap_new_IODevice(soap);
  else
    e = mgmt::soap_new_VideoDevice(soap);
  fillEntity(e, d.id, d.name, order);
  e->loginName = d.loginName;
  e->password = d.password;
  e->brand = d.brand;
  e->model = d.model;
  addInterfaces(d.interfaces, &e->interfaceList);
  // One counter runs through cameras and parts, since both go into the same child list. A device
  // with two cameras and one input sends the cameras with uiOrder 0 and 1 and the input with 2, in
  // that order even if the part was added to the site first.
  unsigned int child = 0;
  for (const FakeManagementServer::Camera &c : site.cameras)
    if (c.deviceId == d.id) e->childList.item.push_back(camera(soap, c, child++));
  // Nodes are left out here: they belong to the child list of a metadata source, built in the
  // branch above.
  for (const FakeManagementServer::Part &p : site.parts)
    if (p.deviceId == d.id && p.kind != "node") e->childList.item.push_back(part(soap, p, child++));
  return e;
}

// Cells by kind; anything else is a plain cell.
mgmt::ViewItem *viewItem(struct soap *soap, const FakeManagementServer::Cell &c) {
  // The class chosen by the switch carries the kind to the client, and cell() recovers it from the
  // class when a tree comes back. A new kind needs a case in both functions, or it does not
  // survive the round trip.
  mgmt::ViewItem *item = nullptr;
  const FakeManagementServer::DeviceRef source{c.sourceServer, c.sourceDevice};
  switch (c.kind) {
    case 1: {
      mgmt::SingleStreamViewItem *s = mgmt::soap_new_SingleStreamViewItem(soap);
      s->src.id = deviceId(source);
      s->src.profileId = c.profileId;
      item = s;
      break;
    }
    case 3: {
      mgmt::PanoViewItem *p = mgmt::soap_new_PanoViewItem(soap);
      p->panoramaId = c.target;
      item = p;
      break;
    }
    case 4: {
      mgmt::EMapViewItem *e = mgmt::soap_new_EMapViewItem(soap);
      e->eMapIndicatorId = c.target;
      // A cell record has no zoom of its own, so an e-map cell is sent with a fixed ratio, and
      // cell() does not read the ratio back.
      e->zoomRatio = 1;
      item = e;
      break;
    }
    case 5: {
      mgmt::IOViewItem *io = mgmt::soap_new_IOViewItem(soap);
      io->ioDeviceId = deviceId(source);
      item = io;
      break;
    }
    default:
      item = mgmt::soap_new_ViewItem(soap);
  }
  // Position and span live in the base class, so they are set here for every kind at once.
  item->row = c.row;
  item->col = c.col;
  item->rowSpan = c.rowSpan;
  item->colSpan = c.colSpan;
  item->orderNumber = c.orderNumber;
  return item;
}

// The inverse of viewItem(): the kind comes from the item's dynamic class. An item that matches
// none of the classes below keeps kind 0, the default of the record, with only its position and
// span.
FakeManagementServer::Cell cell(const mgmt::ViewItem &item) {
  FakeManagementServer::Cell c;
  c.row = item.row;
  c.col = item.col;
  c.rowSpan = item.rowSpan;
  c.colSpan = item.colSpan;
  c.orderNumber = item.orderNumber;
  if (const auto *s = dynamic_cast<const mgmt::SingleStreamViewItem *>(&item)) {
    c.kind = 1;
    c.sourceServer = s->src.id.server;
    c.sourceDevice = s->src.id.device;
    c.profileId = s->src.profileId;
  } else if (const auto *p = dynamic_cast<const mgmt::PanoViewItem *>(&item)) {
    c.kind = 3;
    c.target = p->panoramaId;
  } else if (const auto *e = dynamic_cast<const mgmt::EMapViewItem *>(&item)) {
    c.kind = 4;
    c.target = e->eMapIndicatorId;
  } else if (const auto *io = dynamic_cast<const mgmt::IOViewItem *>(&item)) {
    c.kind = 5;
    c.sourceServer = io->ioDeviceId.server;
    c.sourceDevice = io->ioDeviceId.device;
  } else if (dynamic_cast<const mgmt::CarouselViewItem *>(&item)) {
    // Of a carousel cell only the kind and the position are kept; which carousel it shows is not
    // recorded, so `target` stays 0.
    c.kind = 2;
  }
  return c;
}

// Builds one folder and, by recursion, everything below it from the site's flat lists. `name` is
// both the folder's title and the key for its contents: a folder, view or carousel belongs here
// when its parent or folder text equals it. The root is asked for with an empty name, which is
// what records without a folder hold. `isPrivate` picks the tree, so a public and a private folder
// may share a name.
mgmt::ViewFolder *viewFolder(struct soap *soap, const Site &site, bool isPrivate, const std::string &name,
                             unsigned int index, int depth) {
  mgmt::ViewFolder *folder = mgmt::soap_new_ViewFolder(soap);
  folder->index = index;
  folder->name = name;
  // The root is at depth 0. A folder at depth 32 is still sent, with its index and name, but
  // without subfolders, views or carousels.
  if (depth >= kMaxFolderDepth) return folder;
  unsigned int sub = 0;
  // A folder without a name is skipped. Its contents would be looked up under the empty name,
  // which is the root's key, so with an empty parent it would contain itself and repeat the root
  // at each level down to the depth limit.
  for (const FakeManagementServer::Folder &f : site.folders)
    if (f.isPrivate == isPrivate && f.parent == name && !f.name.empty()) {
      mgmt::ViewFolder *child = viewFolder(soap, site, isPrivate, f.name, sub++, depth + 1);
      // viewFolder() receives only a name and an index, so the expanded state is set on the
      // finished child. The root has no folder record and keeps the binding's default.
      child->expanded = f.expanded;
      folder->viewFolderList.item.push_back(child);
    }
  // Subfolders, views and carousels are each numbered from 0 in their own list. The counters
  // advance only for entries that belong to this folder, so the indexes have no gaps, whatever
  // other folders' records lie between them in the site.
  unsigned int v = 0;
  for (const FakeManagementServer::View &view : site.views) {
    if (view.isPrivate != isPrivate || view.folder != name) continue;
    mgmt::View *out = mgmt::soap_new_View(soap);
    out->index = v++;
    out->viewId = view.id;
    out->name = view.name;
    for (const FakeManagementServer::Cell &c : view.cells) out->viewItemList.item.push_back(viewItem(soap, c));
    folder->viewList.item.push_back(out);
  }
  unsigned int k = 0;
  for (const FakeManagementServer::Carousel &c : site.carousels) {
    if (c.isPrivate != isPrivate || c.folder != name) continue;
    mgmt::ViewCarousel *out = mgmt::soap_new_ViewCarousel(soap);
    out->index = k++;
    out->viewCarouselId = c.id;
    out->name = c.name;
    out->displayDuration = c.dwell;
    // The view ids are copied as they stand. They are not checked against the site's views, so a
    // test can send a carousel that refers to a view that does not exist.
    out->referenceViewIDList.id = c.viewIds;
    folder->viewCarouselList.item.push_back(out);
  }
  return folder;
}

// Flattens a received tree into the site's record form, the inverse of viewFolder(). The folder's
// key is passed as `name` and not taken from `folder.name`: the root arrives with a title such as
// "Public Views", while records of the root must have an empty folder text. Null entries of the
// lists are skipped throughout.
void readViewFolder(const mgmt::ViewFolder &folder, bool isPrivate, const std::string &name, int depth,
                    FakeManagementServer::StoredViews *out) {
  for (const mgmt::View *v : folder.viewList.item) {
    if (!v) continue;
    FakeManagementServer::View view;
    view.isPrivate = isPrivate;
    view.id = v->viewId;
    view.name = v->name;
    view.folder = name;
    for (const mgmt::ViewItem *item : v->viewItemList.item)
      if (item) view.cells.push_back(cell(*item));
    out->views.push_back(view);
  }
  for (const mgmt::ViewCarousel *c : folder.viewCarouselList.item) {
    if (!c) continue;
    FakeManagementServer::Carousel carousel;
    carousel.isPrivate = isPrivate;
    carousel.id = c->viewCarouselId;
    carousel.name = c->name;
    carousel.dwell = c->displayDuration;
    carousel.viewIds = c->referenceViewIDList.id;
    carousel.folder = name;
    out->carousels.push_back(carousel);
  }
  // The limit is checked after the views and carousels were read, so a folder at depth 32 keeps
  // its own contents and only the folders below it are dropped. Since the tree comes from a
  // client, this also bounds the recursion.
  if (depth >= kMaxFolderDepth) return;
  for (const mgmt::ViewFolder *sub : folder.viewFolderList.item) {
    if (!sub) continue;
    // A folder is recorded before its contents are read, so in the result a parent comes before
    // its subfolders. A view in folder "B" under "A" gives the folders A (empty parent) and B
    // (parent "A"), and a view whose folder is "B".
    out->folders.push_back({isPrivate, sub->name, name, sub->expanded});
    readViewFolder(*sub, isPrivate, sub->name, depth + 1, out);
  }
}

// The counterpart of viewFolder() for view profiles: same lookup by name, same separate numbering
// per list, same cut at the depth limit. It reads `profileFolders`, a list apart from the view
// folders, so the two kinds of tree cannot mix even when folder names coincide.
mgmt::ViewProfileFolder *profileFolder(struct soap *soap, const Site &site, bool isPrivate, const std::string &name,
                                       unsigned int index, int depth) {
  mgmt::ViewProfileFolder *folder = mgmt::soap_new_ViewProfileFolder(soap);
  folder->index = index;
  folder->name = name;
  if (depth >= kMaxFolderDepth) return folder;
  unsigned int sub = 0;
  // As in the view tree, an unnamed folder is passed over because its name would be the root's
  // key. `sub` is raised only when a folder matches.
  for (const FakeManagementServer::Folder &f : site.profileFolders)
    if (f.isPrivate == isPrivate && f.parent == name && !f.name.empty())
      folder->viewProfileFolderList.item.push_back(profileFolder(soap, site, isPrivate, f.name, sub++, depth + 1));
  unsigned int p = 0;
  for (const FakeManagementServer::ViewProfile &profile : site.viewProfiles) {
    if (profile.isPrivate != isPrivate || profile.folder != name) continue;
    mgmt::ViewProfile *out = mgmt::soap_new_ViewProfile(soap);
    out->index = p++;
    out->viewProfileId = profile.id;
    out->name = profile.name;
    // Each monitor assignment becomes an object of the soap context, since the binding keeps this
    // list as pointers. The order of the record is kept, and neither the matrix nor the view is
    // looked up in the site.
    for (const FakeManagementServer::MonitorView &m : profile.monitors) {
      mgmt::MatrixItem *item = mgmt::soap_new_MatrixItem(soap);
      item->matrixId = m.matrixId;
      item->monitorIndex = m.monitorIndex;
      item->viewId = m.viewId;
      out->matrixItemList.item.push_back(item);
    }
    folder->viewProfileList.item.push_back(out);
  }
  return folder;
}

// Reads a received profile tree into flat records by the rules of readViewFolder(): `name` is the
// key, empty for the root whatever its title, and null entries are skipped.
void readProfileFolder(const mgmt::ViewProfileFolder &folder, bool isPrivate, const std::string &name, int depth,
                       FakeManagementServer::StoredProfiles *out) {
  for (const mgmt::ViewProfile *p : folder.viewProfileList.item) {
    if (!p) continue;
    FakeManagementServer::ViewProfile profile;
    profile.isPrivate = isPrivate;
    profile.id = p->viewProfileId;
    profile.name = p->name;
    profile.folder = name;
    for (const mgmt::MatrixItem *m : p->matrixItemList.item)
      if (m) profile.monitors.push_back({m->matrixId, m->monitorIndex, m->viewId});
    out->profiles.push_back(profile);
  }
  if (depth >= kMaxFolderDepth) return;
  for (const mgmt::ViewProfileFolder *sub : folder.viewProfileFolderList.item) {
    if (!sub) continue;
    out->folders.push_back({isPrivate, sub->name, name, sub->expanded});
    readProfileFolder(*sub, isPrivate, sub->name, depth + 1, out);
  }
}

// Indicators all get uiOrder 0; what places them is their position on the parent map. It takes the
// base class, so nested e-maps use it as well as cameras, I/O devices and servers.
void fillIndicator(mgmt::Indicator *i, std::uint64_t id, const std::string &name, int x, int y) {
  fillEntity(i, id, name, 0);
  i->relativePosX = x;
  i->relativePosY = y;
}

// Builds one e-map with its indicators and, by recursion, the e-maps placed on it. Both go into
// one list on the wire, the map's own indicators first and the nested maps after them, and the
// client tells them apart by class.
mgmt::EMapIndicator *emap(struct soap *soap, const Site &site, const FakeManagementServer::EMap &map, int depth) {
  mgmt::EMapIndicator *out = mgmt::soap_new_EMapIndicator(soap);
  // An e-map record has no position, so a nested map is placed at 0,0 on its parent. The same
  // holds in the other direction: readEMap() drops the position of a nested map.
  fillIndicator(out, map.id, map.name, 0, 0);
  out->info = map.info;
  out->imageId = map.imageId;
  for (const FakeManagementServer::Indicator &i : map.indicators) {
    if (i.kind == "camera") {
      mgmt::CameraIndicator *c = mgmt::soap_new_CameraIndicator(soap);
      fillIndicator(c, i.id, i.name, i.x, i.y);
      c->associateCameraId = deviceId(i.target);
      c->profileId = i.profileId;
      out->subIndicatorList.item.push_back(c);
    } else if (i.kind == "io") {
      mgmt::IOIndicator *io = mgmt::soap_new_IOIndicator(soap);
      fillIndicator(io, i.id, i.name, i.x, i.y);
      io->associateIOId = deviceId(i.target);
      out->subIndicatorList.item.push_back(io);
    } else {
      // Any kind other than "camera" and "io" ends up as a server indicator, for which only the
      // server half of the target is sent.
      mgmt::ServerIndicator *s = mgmt::soap_new_ServerIndicator(soap);
      fillIndicator(s, i.id, i.name, i.x, i.y);
      s->associateServerId = i.target.server;
      out->subIndicatorList.item.push_back(s);
    }
  }
  // Nested maps are those whose `parent` is this map's id. A map that names itself as its parent
  // is skipped, and a longer loop of parents ends at the depth limit.
  if (depth < kMaxFolderDepth)
    for (const FakeManagementServer::EMap &child : site.emaps)
      if (child.parent == map.id && child.id != map.id)
        out->subIndicatorList.item.push_back(emap(soap, site, child, depth + 1));
  return out;
}

// The inverse of emap(): records this map under `parent` and then the maps nested in it. The
// result is one flat list in which the nesting survives only as parent ids, 0 for a map at the
// top.
void readEMap(const mgmt::EMapIndicator &in, std::uint64_t parent, int depth,
              std::vector<FakeManagementServer::EMap> *out) {
  FakeManagementServer::EMap map;
  map.id = in.id;
  map.parent = parent;
  map.name = in.name;
  map.info = in.info;
  map.imageId = in.imageId;
  // Nested maps are set aside while the list is walked, because they become records of their own
  // and not indicators. Reading them after this map has been pushed puts each parent before its
  // children in `out`.
  std::vector<const mgmt::EMapIndicator *> children;
  for (const mgmt::Indicator *i : in.subIndicatorList.item) {
    if (!i) continue;
    FakeManagementServer::Indicator indicator;
    indicator.id = i->id;
    indicator.name = i->name;
    indicator.x = i->relativePosX;
    indicator.y = i->relativePosY;
    if (const auto *c = dynamic_cast<const mgmt::CameraIndicator *>(i)) {
      indicator.kind = "camera";
      indicator.target = deviceRef(c->associateCameraId);
      indicator.profileId = c->profileId;
    } else if (const auto *io = dynamic_cast<const mgmt::IOIndicator *>(i)) {
      indicator.kind = "io";
      indicator.target = deviceRef(io->associateIOId);
    } else if (const auto *s = dynamic_cast<const mgmt::ServerIndicator *>(i)) {
      indicator.kind = "server";
      // `target.device` stays 0, since a server indicator refers to no device.
      indicator.target.server = s->associateServerId;
    } else if (const auto *e = dynamic_cast<const mgmt::EMapIndicator *>(i)) {
      children.push_back(e);
      continue;
    } else {
      // An indicator of any other class has no record form and is dropped without an error.
      continue;
    }
    map.indicators.push_back(indicator);
  }
  out->push_back(map);
  if (depth < kMaxFolderDepth)
    for (const mgmt::EMapIndicator *child : children) readEMap(*child, map.id, depth + 1, out);
}

// The entry of `items` that `match` finds, else a new one that `init` fills:
// the answers group the site's flat lists per server or device.
template <typename T, typename Match, typename Init>
T &entry(std::vector<T> &items, Match match, Init init) {
  // The returned reference points into `items` and is valid only until a later call adds an entry,
  // which may move the vector's storage; callers finish with it within one pass of their loop.
  // `init` must set what `match` compares, otherwise the next record of the same group would not
  // find its entry and would open a second one.
  auto it = std::find_if(items.begin(), items.end(), match);
  if (it != items.end()) return *it;
  items.emplace_back();
  init(items.back());
  return items.back();
}

// Whether a request's id filter lets `id` through: an empty filter asks for all.
template <typename T>
bool asked(const std::vector<T> &filter, const T &id) {
  // Both parameters deduce the same T, so the id must have exactly the filter's element type. That
  // is why callers wrap ids of type std::uint64_t in ULONG64(...): the two may be different
  // integer types of the same width, and the call would then not compile.
  return filter.empty() || std::find(filter.begin(), filter.end(), id) != filter.end();
}

}  // namespace

// Returns 0 when the call may go on, otherwise the result of the fault, which the operation must
// return unchanged. Operations that take a session id call it before they read or store anything.
// The site has a single session, so one comparison is enough.
int FakeManagementServer::SiteHandler::checkSession(struct soap *soap, unsigned int sessionId) const {
  return sessionId == owner_->site_.session ? 0 : fakeManagementFault(soap, 1004, "session id wrong");
}

// The caller must hold `lock_`, because `commitId_` is shared state; the mutex is not recursive,
// so it cannot be taken again here. The test is a range: with 3 as the last id given out, 1 to 3
// pass while 0 and 4 get the fault. Whether a commit has already ended is not looked at.
int FakeManagementServer::SiteHandler::checkCommit(struct soap *soap, unsigned int commitId) const {
  return commitId != 0 && commitId <= owner_->commitId_ ? 0 : fakeManagementFault(soap, 1001, "no such commit");
}

// Walks the site and not the request, so servers are answered in site order and an id asked for
// twice yields one server. Ids the site lacks go into the fail list in a second pass, and the call
// itself still succeeds.
int FakeManagementServer::SiteHandler::getServerList(struct soap *soap, unsigned int sessionId,
                                                     struct mgmt::ServerIDItemList serverIdList,
                                                     struct mgmt::rp__getServerListResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  const auto wanted = [&](std::uint64_t id) {
    if (serverIdList.item.empty()) return true;
    for (const mgmt::ServerIDItem &i : serverIdList.item)
      if (i.id == id) return true;
    return false;
  };
  unsigned int order = 0;
  for (const Server &s : owner_->site_.servers) {
    // The position is taken before the filter, so a server has the same uiOrder whichever ids are
    // asked for. With servers 10, 20 and 30, a request for 30 alone answers it with uiOrder 2.
    const unsigned int position = order++;
    if (!wanted(s.id)) continue;
    // The class carries the server's kind to the client. Any kind but "manage" and "recording" is
    // sent as a metadata server.
    mgmt::ServerEntity *e = nullptr;
    if (s.kind == "manage")
      e = mgmt::soap_new_ManageServer(soap);
    else if (s.kind == "recording")
      e = mgmt::soap_new_RecordingServer(soap);
    else
      e = mgmt::soap_new_MetadataServer(soap);
    fillEntity(e, s.id, s.name, position);
    e->info = s.info;
    addInterfaces(s.interfaces, &e->interfaceList);
    e->timeZone.areaCode = s.areaCode;
    e->timeZone.dst = s.dst;
    e->serveMode = s.serveMode;
    e->serverVersion = s.version;
    r.serverList.item.push_back(e);
  }
  // With an empty filter this loop has nothing to do, so a request for all servers reports no
  // failures. An unknown id that is asked for twice is reported twice.
  for (const mgmt::ServerIDItem &i : serverIdList.item) {
    bool found = false;
    for (const Server &s : owner_->site_.servers) found = found || s.id == i.id;
    if (!found) {
      mgmt::FailConfigItem6 fail;
      // The whole requested item is sent back, not just its id, so the client can match the
      // failure to what it asked for.
      fail.serverId = i;
      fail.errorCode = kNoSuchItem;
      r.failList.item.push_back(fail);
    }
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getDeviceList(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                                                     struct mgmt::BITS64_IDList,
                                                     struct mgmt::rp__getDeviceListResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  unsigned int order = 0;
  // The request's id list is not consulted: all devices of the server are answered. `order` counts
  // only that server's devices, so each server's list starts at 0. A server id the site does not
  // know gives an empty list and no fault.
  for (const Device &d : owner_->site_.devices)
    if (d.serverId == serverId) r.deviceList.item.push_back(device(soap, owner_->site_, d, order++));
  return SOAP_OK;
}

// The answer groups cameras by server, while an association names only its camera. The server is
// therefore derived from the camera's device, and one group is kept per server in the order they
// first occur.
int FakeManagementServer::SiteHandler::getCameraAssociateList(struct soap *soap, unsigned int sessionId,
                                                              struct mgmt::rp__getCameraAssociateListResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  const Site &site = owner_->site_;
  // Follows camera to device to server. It gives 0 when the camera or its device is not in the
  // site, so such associations are still answered, gathered in a group with server id 0.
  const auto serverOf = [&](std::uint64_t cameraId) -> std::uint64_t {
    for (const Camera &c : site.cameras)
      if (c.id == cameraId)
        for (const Device &d : site.devices)
          if (d.id == c.deviceId) return d.serverId;
    return 0;
  };
  const auto addRefs = [](const std::vector<DeviceRef> &from, mgmt::DeviceIDList *to) {
    for (const DeviceRef &ref : from) to->id.push_back(deviceId(ref));
  };
  for (const Association &a : site.associations) {
    const std::uint64_t server = serverOf(a.cameraId);
    mgmt::CameraAssociateServerItem *item = nullptr;
    // The list holds pointers to objects of the soap context, so `item` stays valid while the list
    // grows. A server has at most one group, because one is added only when this search finds
    // none.
    for (mgmt::CameraAssociateServerItem *existing : r.cameraAssociateList.item)
      if (existing->serverId == server) item = existing;
    if (!item) {
      item = mgmt::soap_new_CameraAssociateServerItem(soap);
      item->serverId = server;
      r.cameraAssociateList.item.push_back(item);
    }
    // Inputs, outputs, motors and nodes are full references with their own server id. They may
    // point to another server than the one the camera is grouped under.
    mgmt::AssociateList *list = mgmt::soap_new_AssociateList(soap);
    list->cameraId = a.cameraId;
    addRefs(a.inputs, &list->digitalInput);
    addRefs(a.outputs, &list->outputRelay);
    addRefs(a.ptzMotors, &list->ptzMotor);
    addRefs(a.metadataNodes, &list->metadataNode);
    item->cameraList.item.push_back(list);
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getCurrentRole(struct soap *soap, unsigned int sessionId,
                                                      struct mgmt::rp__getCurrentRoleResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  const Role &role = owner_->site_.role;
  r.roleInfo = mgmt::soap_new_Role(soap);
  // Without a described role only an id and the user's name are set, and the other members keep
  // the binding's defaults. Tests that do not care about rights need not describe any.
  if (!role.present) {
    r.roleInfo->id = 1;
    // `userid` is null when the request carried no Basic credentials, and building a string from a
    // null pointer is undefined, hence the empty text in its place.
    r.roleInfo->name = soap->userid ? soap->userid : "";
    return SOAP_OK;
  }
  r.roleInfo->id = role.id;
  r.roleInfo->name = role.name;
  r.roleInfo->info = role.info;
  r.roleInfo->priorityPTZ = role.priorityPTZ;
  r.roleInfo->priorityTalk = role.priorityTalk;
  r.roleInfo->priorityView = role.priorityView;
  r.roleInfo->priorityMatrix = role.priorityMatrix;
  r.roleInfo->generalItemAccessBitStream = role.generalBits;
  for (const auto &d : role.defaultDeviceBits) {
    mgmt::ItemForDefaultBitStream *item = mgmt::soap_new_ItemForDefaultBitStream(soap);
    item->Type = d.first;
    item->bits = d.second;
    r.roleInfo->defaultDeviceAccessBitStreamList.item.push_back(item);
  }
  // The server list, and the device list of each server below, are pointers made only when there
  // is something to put in them. A server with rights for the whole server alone is sent without a
  // device list, which a client can tell from an empty one.
  if (!role.servers.empty()) {
    r.roleInfo->serverList = mgmt::soap_new_ServerListForBitStream(soap);
    for (const ServerRights &s : role.servers) {
      mgmt::ServerItemForBitStream *item = mgmt::soap_new_ServerItemForBitStream(soap);
      item->Type = s.type;
      item->Id = s.serverId;
      item->bits = s.bits;
      if (!s.devices.empty()) {
        item->deviceList = mgmt::soap_new_DeviceListForBitStream(soap);
        for (const auto &d : s.devices) {
          // The local name hides the device() helper within this loop.
          mgmt::ItemForBitStream *device = mgmt::soap_new_ItemForBitStream(soap);
          device->Id = d.first;
          device->bits = d.second;
          item->deviceList->item.push_back(device);
        }
      }
      r.roleInfo->serverList->item.push_back(item);
    }
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getAccessRightBitStreamTable(
    struct soap *soap, unsigned int sessionId, struct mgmt::rp__getAccessRightBitStreamTableResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  for (const AccessTable &t : owner_->site_.accessTable) {
    mgmt::Table *table = mgmt::soap_new_Table(soap);
    table->type = t.type;
    // The bit codes are copied in order. Their positions in the list matter to a reader of a bit
    // stream, so they are neither sorted nor freed of duplicates.
    table->bitCodes.bit = t.bitCodes;
    table->defaultBits = t.defaultBits;
    r.table.push_back(table);
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getMatrixList(struct soap *soap, unsigned int sessionId,
                                                     struct mgmt::rp__getMatrixListResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  // The list is made even when the site has no matrices, so the client gets an empty list and not
  // a missing one. Only id, order, name and info travel here; address, port and monitor count come
  // from getMatrixs.
  r.matrixList = mgmt::soap_new_SysConfigReadBasicSimpleItemList(soap);
  unsigned int order = 0;
  for (const Matrix &m : owner_->site_.matrices) {
    mgmt::SysConfigReadBasicSimpleItem *item = mgmt::soap_new_SysConfigReadBasicSimpleItem(soap);
    item->id = m.id;
    item->order = order++;
    item->name = m.name;
    item->info = m.info;
    r.matrixList->item.push_back(item);
  }
  return SOAP_OK;
}

// No ids (or no list) asks for every matrix; an unknown id is reported failed.
int FakeManagementServer::SiteHandler::getMatrixs(struct soap *soap, unsigned int sessionId,
                                                  struct mgmt::BITS64_IDList *ids,
                                                  struct mgmt::rp__getMatrixsResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  r.matrixList = mgmt::soap_new_MatrixList(soap);
  // Shared by the two paths below, so a matrix looks the same whether all were asked for or single
  // ones.
  const auto add = [&](const Matrix &m) {
    mgmt::Matrix *out = mgmt::soap_new_Matrix(soap);
    out->id = m.id;
    out->name = m.name;
    out->info = m.info;
    out->ip = m.ip;
    out->port = m.port;
    out->monitorNumbers = m.monitorNumbers;
    out->isShowInfo = m.isShowInfo;
    out->infoMask = m.infoMask;
    r.matrixList->item.push_back(out);
  };
  if (!ids || ids->id.empty()) {
    for (const Matrix &m : owner_->site_.matrices) add(m);
    return SOAP_OK;
  }
  // Here the request sets the order, unlike in getServerList: asking for 7, 3, 7 answers matrix 7
  // twice, with 3 in between.
  for (ULONG64 id : ids->id) {
    auto m = std::find_if(owner_->site_.matrices.begin(), owner_->site_.matrices.end(),
                          [id](const Matrix &x) { return x.id == id; });
    if (m != owner_->site_.matrices.end()) {
      add(*m);
      continue;
    }
    // The fail list is made at the first unknown id, so an answer in which every id was found has
    // no such element.
    if (!r.failList) r.failList = mgmt::soap_new_FailConfigItemList(soap);
    mgmt::FailConfigItem fail;
    fail.id = id;
    fail.errorCode = kNoSuchItem;
    r.failList->item.push_back(fail);
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getViewTree(struct soap *soap, unsigned int sessionId, int type,
                                                   struct mgmt::rp__getViewTreeResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  // Type 1 is the private tree and any other value the public one. The root must be built under
  // the empty name, since that is the key its contents are looked up by. The title is set only
  // afterwards; passing it in would find just the records whose folder has that very name.
  r.viewFolder = viewFolder(soap, owner_->site_, type == 1, std::string(), 0, 0);
  r.viewFolder->name = type == 1 ? "Private Views" : "Public Views";
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::setViewTree(struct soap *soap, unsigned int sessionId, unsigned int commitId,
                                                   int type, mgmt::ViewFolder *folder,
                                                   struct mgmt::rp__setViewTreeResponse &) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  // The stored trees and `commitId_` are shared with the thread of the test, which reads them
  // through the accessors. The lock comes before checkCommit(), which relies on it, and is held
  // until the new tree is in place. The site's own views are not changed, so getViewTree goes on
  // answering the tree the test built.
  std::lock_guard<std::mutex> l(owner_->lock_);
  if (int rc = checkCommit(soap, commitId)) return rc;
  std::vector<std::string> names;
  StoredViews stored;
  if (folder) {
    // Only views directly in the root folder are named here; those in subfolders are found in the
    // full tree read below.
    for (const mgmt::View *v : folder->viewList.item)
      if (v) names.push_back(v->name);
    readViewFolder(*folder, type == 1, std::string(), 0, &stored);
  }
  // Each call replaces what was stored for its type and leaves the other type alone. A request
  // without a folder stores an empty tree, so it too is visible to the test.
  owner_->storedViews_[type] = names;
  owner_->storedViewTrees_[type] = stored;
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getViewProfileTree(struct soap *soap, unsigned int sessionId, int type,
                                                          struct mgmt::rp__getViewProfileTreeResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  // The same order as in getViewTree: build under the empty key first, then give the root its
  // title.
  r.viewProfileFolder = profileFolder(soap, owner_->site_, type == 1, std::string(), 0, 0);
  r.viewProfileFolder->name = type == 1 ? "Private Profiles" : "Public Profiles";
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::setViewProfileTree(struct soap *soap, unsigned int sessionId,
                                                          unsigned int commitId, int type,
                                                          mgmt::ViewProfileFolder *folder,
                                                          struct mgmt::rp__setViewProfileTreeResponse &) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  std::lock_guard<std::mutex> l(owner_->lock_);
  if (int rc = checkCommit(soap, commitId)) return rc;
  StoredProfiles stored;
  // The same rules as setViewTree: the tree is stored for its type under the lock, a missing
  // folder stores an empty one, and the site's own profiles stay as they were.
  if (folder) readProfileFolder(*folder, type == 1, std::string(), 0, &stored);
  owner_->storedProfileTrees_[type] = stored;
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getViewLayoutList(struct soap *soap, unsigned int sessionId,
                                                         struct mgmt::rp__getViewLayoutListResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  r.viewLayoutList = mgmt::soap_new_ViewLayoutList(soap);
  unsigned int order = 0;
  for (const Layout &l : owner_->site_.layouts) {
    mgmt::ViewLayout *layout = mgmt::soap_new_ViewLayout(soap);
    layout->id = l.id;
    layout->name = l.name;
    layout->info = l.info;
    layout->uiOrder = order++;
    // A layout is only a grid, so of each cell record just the position, span and order number are
    // sent; kind and source have no place in a layout item.
    for (const Cell &c : l.cells) {
      mgmt::ViewLayoutItem item;
      item.row = c.row;
      item.col = c.col;
      item.rowSpan = c.rowSpan;
      item.colSpan = c.colSpan;
      item.orderNumber = c.orderNumber;
      layout->viewLayoutItemList.item.push_back(item);
    }
    r.viewLayoutList->item.push_back(layout);
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getEMapTreeList(struct soap *soap, unsigned int sessionId,
                                                       struct mgmt::rp__getEMapTreeListResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  r.eMapTreeList = mgmt::soap_new_EMapTreeList(soap);
  // Only maps without a parent start a tree, and emap() pulls in the rest below them. A map whose
  // parent id matches no map is therefore not answered at all.
  for (const EMap &map : owner_->site_.emaps)
    if (map.parent == 0) r.eMapTreeList->item.push_back(emap(soap, owner_->site_, map, 0));
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::setEMapTreeList(struct soap *soap, unsigned int sessionId, unsigned int commitId,
                                                       mgmt::EMapTreeList *list,
                                                       struct mgmt::rp__setEMapTreeListResponse &) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  std::lock_guard<std::mutex> l(owner_->lock_);
  if (int rc = checkCommit(soap, commitId)) return rc;
  // The trees are read into one flat list, each top map followed by the maps nested in it. A
  // missing list, like an empty one, clears what an earlier call stored.
  std::vector<EMap> stored;
  if (list)
    for (const mgmt::EMapIndicator *map : list->item)
      if (map) readEMap(*map, 0, 0, &stored);
  owner_->storedEMaps_ = stored;
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getPanoramaList(struct soap *soap, unsigned int sessionId,
                                                       struct mgmt::rp__getPanoramaListResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  r.panoramaList = mgmt::soap_new_PanoramaList(soap);
  unsigned int order = 0;
  for (const Panorama &p : owner_->site_.panoramas) {
    mgmt::Panorama *out = mgmt::soap_new_Panorama(soap);
    // Unlike the nested items of an e-map, panoramas are numbered, so a client can keep the site's
    // order.
    fillEntity(out, p.id, p.name, order++);
    out->info = p.info;
    out->eyeRotateH = p.eyeRotateH;
    out->eyeRotateV = p.eyeRotateV;
    for (const PanoramaSource &s : p.sources) {
      mgmt::PanoramaSource *source = mgmt::soap_new_PanoramaSource(soap);
      source->realSource.id = deviceId(s.camera);
      source->realSource.profileId = s.profileId;
      out->panoramaSourceList.item.push_back(source);
    }
    r.panoramaList->item.push_back(out);
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::setPanoramaList(struct soap *soap, unsigned int sessionId, unsigned int commitId,
                                                       struct mgmt::PanoramaList *list,
                                                       struct mgmt::rp__setPanoramaListResponse &) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  std::lock_guard<std::mutex> l(owner_->lock_);
  if (int rc = checkCommit(soap, commitId)) return rc;
  // The new list is built in full before it replaces the stored one, and a missing list replaces
  // it with nothing. Order and duplicates are kept as sent, so a test can compare exactly what the
  // client wrote.
  std::vector<Panorama> stored;
  if (list)
    for (const mgmt::Panorama *p : list->item) {
      if (!p) continue;
      Panorama panorama;
      panorama.id = p->id;
      panorama.name = p->name;
      panorama.info = p->info;
      panorama.eyeRotateH = p->eyeRotateH;
      panorama.eyeRotateV = p->eyeRotateV;
      for (const mgmt::PanoramaSource *s : p->panoramaSourceList.item)
        if (s) panorama.sources.push_back({deviceRef(s->realSource.id), s->realSource.profileId});
      stored.push_back(panorama);
    }
  owner_->storedPanoramas_ = stored;
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getEventCouplesList(struct soap *soap, unsigned int sessionId,
                                                           struct mgmt::rp__getEventCouplesListResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  for (const auto &c : owner_->site_.eventCouples) {
    mgmt::EventCouplesItem item;
    item.id_event1 = c.first;
    item.id_event2 = c.second;
    r.eventCouplesList.item.push_back(item);
  }
  return SOAP_OK;
}

// One item per server, in the order the servers first appear among the events.
int FakeManagementServer::SiteHandler::getSupportedEventActionList(
    struct soap *soap, unsigned int sessionId, struct mgmt::ServerIDItemList serverIdList,
    struct mgmt::rp__getSupportedEventActionListResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  // A reference to the answer's own vector: entry() adds the groups there, and nothing has to be
  // copied at the end.
  std::vector<mgmt::ServerSupportEventActionItem> &items = r.serverSupportEventActionList.item;
  for (const SupportedEvent &e : owner_->site_.supportedEvents) {
    // Servers are compared by id alone; the type given in the request plays no part.
    if (!serverIdList.item.empty() && std::none_of(serverIdList.item.begin(), serverIdList.item.end(),
                                                   [&](const mgmt::ServerIDItem &i) { return i.id == e.serverId; }))
      continue;
    // Events of servers 5, 7 and 5 give two items: 5 with two events, then 7 with one. The server
    // type is taken from the first event of a server, and later events do not change it.
    mgmt::ServerSupportEventActionItem &item = entry(
        items, [&](const mgmt::ServerSupportEventActionItem &i) { return i.serverId.id == e.serverId; },
        [&](mgmt::ServerSupportEventActionItem &i) {
          i.serverId.id = e.serverId;
          i.serverId.type = e.serverType;
        });
    mgmt::SupportEventActionItem event;
    event.eventId = e.eventId;
    event.definedName = e.name;
    event.actionIdList.id = e.actionIds;
    item.eventActionList.item.push_back(event);
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getEventActionItemList(struct soap *soap, unsigned int sessionId,
                                                              ULONG64 serverId, struct mgmt::BITS64_IDList deviceIdList,
                                                              struct mgmt::rp__getEventActionItemListResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  std::vector<mgmt::EventActionDeviceItem> &devices = r.eventActionDeviceList.item;
  for (const EventAction &e : owner_->site_.eventActions) {
    // The server must match, while an empty device list lets every device of it through. A device
    // without a matching record does not appear in the answer, not even with an empty list.
    if (e.serverId != serverId || !asked(deviceIdList.id, ULONG64(e.deviceId))) continue;
    mgmt::EventActionDeviceItem &device = entry(
        devices, [&](const mgmt::EventActionDeviceItem &d) { return d.deviceId == e.deviceId; },
        [&](mgmt::EventActionDeviceItem &d) { d.deviceId = e.deviceId; });
    mgmt::EventActionItem item;
    item.name = e.name;
    item.eventId = e.eventId;
    item.closeActionType = e.closeActionType;
    item.closeActionTime = e.closeActionTime;
    for (const Action &a : e.actions) {
      mgmt::ActionParameter *action = nullptr;
      // The class follows from what the action holds and not from `typeId`: one with any monitor,
      // camera or matrix is sent as a video pop-up, and one with none as a plain action. A pop-up
      // described without any of the three therefore reaches the client as a plain action with its
      // type id.
      if (!a.monitors.empty() || !a.cameras.empty() || !a.matrixMonitors.empty()) {
        mgmt::VideoPopupActionParameter *popup = mgmt::soap_new_VideoPopupActionParameter(soap);
        popup->monitorList.id = a.monitors;
        for (const DeviceRef &c : a.cameras) popup->cameraList.id.push_back(deviceId(c));
        for (const auto &m : a.matrixMonitors) {
          mgmt::VideoPopupMatrixItem matrix;
          matrix.maitrixId = m.first;
          matrix.monitorList.id = m.second;
          popup->matrixMoniterList.item.push_back(matrix);
        }
        action = popup;
      } else {
        action = mgmt::soap_new_ActionParameter(soap);
      }
      // Set after the branch because both classes inherit it.
      action->typeId = a.typeId;
      item.actionList.item.push_back(action);
    }
    // The list takes a copy, so the item is appended only once its actions are complete. The
    // actions themselves are pointers into the soap context and are shared with that copy.
    device.eventActionItemList.item.push_back(item);
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getCustomEventList(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                                                          struct mgmt::BITS64_IDList sourceDeviceIdList,
                                                          struct mgmt::rp__getCustomEventListResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  std::vector<mgmt::DeviceCustomEventItem> &devices = r.deviceCustomEventList.item;
  for (const CustomEvent &e : owner_->site_.customEvents) {
    if (e.serverId != serverId || !asked(sourceDeviceIdList.id, ULONG64(e.deviceId))) continue;
    // Comparing the device id is enough, since the filter above has let only records of one server
    // through.
    mgmt::DeviceCustomEventItem &device = entry(
        devices, [&](const mgmt::DeviceCustomEventItem &d) { return d.deviceId == e.deviceId; },
        [&](mgmt::DeviceCustomEventItem &d) { d.deviceId = e.deviceId; });
    mgmt::CustomEventItem item;
    item.eventId = e.eventId;
    item.name = e.name;
    device.customEventList.item.push_back(item);
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getMetadataSourceNodeAdditionalParameter(
    struct soap *soap, unsigned int sessionId, ULONG64 serverId, struct mgmt::BITS64_IDList sourceNodeIdList,
    struct mgmt::rp__getMetadataSourceNodeAdditionalParameterResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  for (const NodeDisplay &d : owner_->site_.nodeDisplays) {
    if (d.serverId != serverId || !asked(sourceNodeIdList.id, ULONG64(d.nodeId))) continue;
    mgmt::MetadataNodeInfo info;
    // The wire calls this a device id, but what it carries is the metadata node's id, the same one
    // the request filters by. One entry is sent per record, without grouping.
    info.deviceId = d.nodeId;
    info.osdInfo.font = d.font;
    info.osdInfo.fontSize = d.fontSize;
    info.osdInfo.textColor = d.textColor;
    info.osdInfo.displayTimeout = d.displayTimeout;
    r.metadataNodeInfoList.item.push_back(info);
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getMetadataSourceNodeTag(struct soap *soap, unsigned int sessionId,
                                                                ULONG64 serverId,
                                                                struct mgmt::stringList pluginNodeIdList,
                                                                struct mgmt::rp__getMetadataSourceNodeTagResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  std::vector<mgmt::SourceNodeTagItem> &items = r.sourceNodeTagList.item;
  for (const NodeTag &t : owner_->site_.nodeTags) {
    // Nodes are named here by their plug-in node id, a text, so the filter compares strings and
    // needs no conversion.
    if (t.serverId != serverId || !asked(pluginNodeIdList.item, t.pluginNodeId)) continue;
    // A node with two tags in the site gives one item with two tags, in the order of the records.
    mgmt::SourceNodeTagItem &item = entry(
        items, [&](const mgmt::SourceNodeTagItem &i) { return i.pluginNodeId == t.pluginNodeId; },
        [&](mgmt::SourceNodeTagItem &i) { i.pluginNodeId = t.pluginNodeId; });
    mgmt::BasicTagItem tag;
    tag.name = t.tag;
    tag.format = t.format;
    item.tagList.item.push_back(tag);
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getSupportMetadataPluginInfo(
    struct soap *soap, unsigned int sessionId, ULONG64 serverId,
    struct mgmt::rp__getSupportMetadataPluginInfoResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  for (const Plugin &p : owner_->site_.plugins) {
    // A server id the site does not know simply matches nothing and gets an empty list.
    if (p.serverId != serverId) continue;
    mgmt::SupportMetadataPluginItem item;
    item.pluginId = p.pluginId;
    item.pluginData.displayName = p.displayName;
    r.supportMetadataPluginList.item.push_back(item);
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getManagementVolume(struct soap *soap, unsigned int sessionId,
                                                           struct mgmt::rp__getManagementVolumeResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  // Sent as the site has it, 0 unless the test or scenario chose a volume, and not checked against
  // the list that follows.
  r.currentSelectVolumeId = owner_->site_.currentVolumeId;
  for (const Volume &v : owner_->site_.volumes) {
    mgmt::VolumeItem item;
    item.Id = v.id;
    item.name = v.name;
    item.size = v.size;
    item.usedSize = v.usedSize;
    r.allVolumeList.item.push_back(item);
  }
  return SOAP_OK;
}

// Periods that overlap the asked time span, per server; no server ids asks
// for every server.
int FakeManagementServer::SiteHandler::getFailoverLog(struct soap *soap, unsigned int sessionId,
                                                      struct mgmt::BITS64_IDList standardServerIdList, LONG64 startTime,
                                                      LONG64 endTime, struct mgmt::rp__getFailoverLogResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  std::vector<mgmt::FailoverLogItem> &items = r.failoverLogList.item;
  for (const FailoverPeriod &p : owner_->site_.failoverLog) {
    // Both ends count as overlap. For a request from 100 to 200, a period from 50 to 100 is
    // included and one from 201 to 300 is not; a period from 50 to 300, which covers the whole
    // span, is included too.
    if (!asked(standardServerIdList.id, ULONG64(p.serverId)) || p.end < startTime || p.start > endTime) continue;
    mgmt::FailoverLogItem &item = entry(
        items, [&](const mgmt::FailoverLogItem &i) { return i.serverId == p.serverId; },
        [&](mgmt::FailoverLogItem &i) { i.serverId = p.serverId; });
    mgmt::FailoverLogPeriodItem period;
    period.failoverServerId = p.failoverServerId;
    // The times are those of the whole period and are not cut to the span asked for, so they may
    // lie outside it.
    period.startTime = p.start;
    period.endTime = p.end;
    item.log.item.push_back(period);
  }
  return SOAP_OK;
}

// Every pair is taken; a source or target the site does not have is reported failed.
int FakeManagementServer::SiteHandler::migrateServer(struct soap *soap, unsigned int sessionId,
                                                     struct mgmt::MigrateItemList serverIdList,
                                                     struct mgmt::rp__migrateServerResponse &r) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  const auto known = [this](std::uint64_t id) {
    for (const Server &s : owner_->site_.servers)
      if (s.id == id) return true;
    return false;
  };
  // Protects `migrations_`, which the test reads from its own thread. It is held over the loop, so
  // the pairs of one request stay together.
  std::lock_guard<std::mutex> l(owner_->lock_);
  for (const mgmt::MigrateItem &m : serverIdList.item) {
    // Recorded before the ids are checked, so migrations() also lists the pairs that were reported
    // failed.
    owner_->migrations_.emplace_back(m.source.id, m.target.id);
    // Both sides are checked independently, each with its own fail list; a pair in which neither
    // server is known adds an entry to both. Pointers are used so that the failures land in the
    // answer and not in a copy.
    for (const auto &side :
         {std::make_pair(&m.source, &r.failSourceList), std::make_pair(&m.target, &r.failTargetList)})
      if (!known(side.first->id)) {
        mgmt::FailConfigItem6 fail;
        fail.serverId = *side.first;
        fail.errorCode = kNoSuchItem;
        side.second->item.push_back(fail);
      }
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::getServerAddressBook(struct soap *soap,
                                                            struct mgmt::rp__getServerAddressBookResponse &r) {
  // This operation carries no session id, so there is none to check. The lock is needed because
  // the address book, unlike the lists above, can be replaced while the server runs.
  std::lock_guard<std::mutex> l(owner_->lock_);
  r.serverAddressBook = mgmt::soap_new_ServerAddressBook(soap);
  for (const AddressBookEntry &e : owner_->site_.addressBook) {
    mgmt::ServerAddressBookItem item;
    item.enable = e.enable;
    item.wanAddress = e.wanAddress;
    item.wanPort = e.wanPort;
    item.lanAddress = e.lanAddress;
    item.lanPort = e.lanPort;
    item.account = e.account;
    item.password = e.password;
    r.serverAddressBook->item.push_back(item);
  }
  return SOAP_OK;
}

int FakeManagementServer::SiteHandler::setConfigServerAddressBook(
    struct soap *soap, unsigned int sessionId, unsigned int commitId, mgmt::UserServerAddressBookList *list,
    struct mgmt::rp__setConfigServerAddressBookResponse &) {
  if (int rc = checkSession(soap, sessionId)) return rc;
  std::lock_guard<std::mutex> l(owner_->lock_);
  if (int rc = checkCommit(soap, commitId)) return rc;
  // A request without a list is accepted and leaves the current book and the record of received
  // books untouched.
  if (!list) return SOAP_OK;
  for (const mgmt::UserServerAddressBookItem *user : list->item) {
    if (!user) continue;
    // A user sent without a book counts as one with an empty book: it is recorded and put in place
    // like any other, so it clears what getServerAddressBook answers.
    std::vector<AddressBookEntry> book;
    if (user->serverAddressBook)
      for (const mgmt::ServerAddressBookItem &item : user->serverAddressBook->item)
        book.push_back(
            {item.enable, item.wanAddress, item.wanPort, item.lanAddress, item.lanPort, item.account, item.password});
    owner_->storedAddressBooks_.emplace_back(user->id, book);
    // The site keeps one book for everybody, whatever user it was sent for. If one request carries
    // books for users 1 and 2, both are recorded, but only the book of user 2 is answered
    // afterwards.
    owner_->site_.addressBook = book;
  }
  return SOAP_OK;
}
