// The fake management server's site turned into the entry lists that a
// management agent hands to the device manager: the server list and each
// recording server's device tree. Servers get loopback addresses, each its
// own port.
#pragma once

#include <map>
#include <vector>

#include "engine/devices/servers/ServerEntries.h"
#include "peers/management/FakeSiteGenerator.h"

namespace SiteEntries {

// Copies the fake site's plain records into the engine's entry structures in two independent
// passes that keep the site's order. ServerList numbers its ports upwards from this constant,
// while DeviceLists first places the devices under their servers and then hangs each camera on its
// device. Neither function keeps state, so the same site gives the same entries again.
constexpr int kFirstServerPort = 20000;

inline std::vector<SServerEntry> ServerList(const FakeManagementServer::Site &site) {
  std::vector<SServerEntry> list;
  int port = kFirstServerPort;
  for (const FakeManagementServer::Server &server : site.servers) {
    SServerEntry entry;
    entry.kind = server.kind == "manage"      ? kEntryManagementServer
                 : server.kind == "recording" ? kEntryRecordingServer
                 : server.kind == "metadata"  ? kEntryMetadataServer
                                              : kEntryOther;
    entry.id = server.id;
    entry.name = QByteArray::fromStdString(server.name);
    SInterfaceEntry face;
    face.ipLan = "127.0.0.1";
    // The port advances for each server whatever its kind, so the third server of the site has
    // 20002.
    face.portLan = port++;
    entry.interfaceList.push_back(face);
    entry.serverVersion = "2.1.4.0";
    entry.serveMode = 1;
    list.push_back(entry);
  }
  return list;
}

// Device trees by server id.
inline std::map<uint64_t, std::vector<SDeviceEntry> > DeviceLists(const FakeManagementServer::Site &site) {
  std::map<uint64_t, std::vector<SDeviceEntry> > lists;
  // An index is kept, not a pointer, because a later push_back may move the entries of the vector.
  std::map<uint64_t, std::pair<uint64_t, size_t> > where;  // unit id -> (server id, index)
  for (const FakeManagementServer::Device &device : site.devices) {
    SDeviceEntry entry;
    entry.kind = device.kind == "io" ? kEntryIODevice : kEntryVideoDevice;
    entry.id = device.id;
    entry.name = QByteArray::fromStdString(device.name);
    entry.loginName = QByteArray::fromStdString(device.loginName);
    entry.password = QByteArray::fromStdString(device.password);
    entry.brand = "Loopback";
    SInterfaceEntry face;
    face.ipLan = "127.0.0.2";
    entry.interfaceList.push_back(face);
    // The first device of a server creates its list, so a server without devices has no key in the
    // result. The index is the size before the push: 0 for that first device.
    auto &list = lists[device.serverId];
    where[device.id] = {device.serverId, list.size()};
    list.push_back(entry);
  }
  for (const FakeManagementServer::Camera &camera : site.cameras) {
    auto found = where.find(camera.deviceId);
    // A camera whose device is not in the site is left out.
    if (found == where.end()) continue;
    SDeviceEntry child;
    child.kind = kEntryCamera;
    child.id = camera.id;
    child.name = QByteArray::fromStdString(camera.name);
    StreamProfileInfo profile;
    profile.streamIndex = 1;
    profile.name = "H.264";
    child.streamProfiles.push_back(profile);
    // All devices are in place by now, so the stored index is valid for the finished list.
    lists[found->second.first][found->second.second].childList.push_back(child);
  }
  return lists;
}

}  // namespace SiteEntries
