// Small builders of server and device entries for the device manager's tests.
#pragma once

#include <vector>

#include "engine/devices/servers/ServerEntries.h"

namespace ManagerEntries {

// Without the last two arguments the entry has a LAN side only, with an empty WAN address and port
// 0.
inline SInterfaceEntry Face(const char *lan, int lanPort, const char *wan = "", int wanPort = 0) {
  SInterfaceEntry face;
  face.ipLan = lan;
  face.portLan = lanPort;
  face.ipWan = wan;
  face.portWan = wanPort;
  return face;
}

// With no faces given, the server has no interface to be reached by.
inline SServerEntry Server(int kind, uint64_t id, const char *name, std::vector<SInterfaceEntry> faces = {}) {
  SServerEntry entry;
  entry.kind = kind;
  entry.id = id;
  entry.name = name;
  entry.interfaceList = std::move(faces);
  entry.serveMode = 1;
  return entry;
}

inline SDeviceEntry Child(int kind, uint64_t id, const char *name = "child") {
  SDeviceEntry entry;
  entry.kind = kind;
  entry.id = id;
  entry.name = name;
  // Only cameras carry a stream profile, so entries of other kinds keep an empty list.
  if (kind == kEntryCamera) {
    StreamProfileInfo profile;
    profile.streamIndex = 1;
    profile.name = "main";
    entry.streamProfiles.push_back(profile);
  }
  return entry;
}

// Adds one loopback interface to the parent alone; its children come from Child and have none.
inline SDeviceEntry Unit(uint64_t id, std::vector<SDeviceEntry> children, int kind = kEntryVideoDevice,
                         const char *name = "unit") {
  SDeviceEntry entry;
  entry.kind = kind;
  entry.id = id;
  entry.name = name;
  entry.brand = "Loopback";
  entry.interfaceList.push_back(Face("127.0.0.2", 80));
  entry.childList = std::move(children);
  return entry;
}

// Works on a copy, so it can wrap Child or Unit in place and leaves a named entry as it was.
inline SDeviceEntry Disabled(SDeviceEntry entry) {
  entry.enable = false;
  return entry;
}

}  // namespace ManagerEntries
