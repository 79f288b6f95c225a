/*
 * Looks up single access characters in a role's bit strings and compares whole roles. Both lookups
 * rely on CharAt, whose failure on a short string is what lets GetDeviceAccess move on to a less
 * specific string. They hand back the raw character and leave it to CHeldRole to decide whether it
 * means granted.
 */
#include "src/DataWrapper/RoleInfo.h"

namespace {

// The character at pos when the bit string is longer than pos.
bool CharAt(const std::string& bits, int32_t pos, char& out) {
  // For "101", position 2 gives '1', while position 3 fails and leaves `out` untouched.
  if (pos < 0 || static_cast<size_t>(pos) >= bits.size()) return false;
  out = bits[static_cast<size_t>(pos)];
  return true;
}

bool SameDefaults(const SRoleDefaultAccess& a, const SRoleDefaultAccess& b) {
  return a.type == b.type && a.bits == b.bits;
}

bool SameServers(const SRoleServerAccess& a, const SRoleServerAccess& b) {
  // Equal sizes are needed before the loop, which indexes both lists with one counter.
  if (a.devices.size() != b.devices.size()) return false;
  for (size_t i = 0; i < a.devices.size(); ++i)
    if (a.devices[i].deviceId != b.devices[i].deviceId || a.devices[i].bits != b.devices[i].bits) return false;
  return a.type == b.type && a.serverId == b.serverId && a.bits == b.bits;
}

}  // namespace

// All four values share one type, so the compiler will not notice swapped arguments.
void SRoleInfo::SetPriorities(uint32_t ptz, uint32_t talk, uint32_t view, uint32_t matrix) {
  priorityPTZ_ = ptz;
  priorityTalk_ = talk;
  priorityView_ = view;
  priorityMatrix_ = matrix;
}

bool SRoleInfo::GetGeneralItemAccess(char& out, int32_t pos) const {
  return CharAt(generalItemAccessBitStream_, pos, out);
}

bool SRoleInfo::GetDeviceAccess(char& out, int32_t pos, uint16_t type, uint64_t serverId, uint64_t deviceId) const {
  if (pos < 0) return false;
  for (const SRoleServerAccess& server : serverList_) {
    if (server.serverId != serverId) continue;
    // A question about the server itself is recognised by both ids being equal and the type
    // matching the entry.
    if (server.type == type && serverId == deviceId) {
      // Finding a '0' also returns true and ends the search, so a specific refusal beats the
      // type's default. With device bits "10" and default "111", position 1 answers '0', but
      // position 2 falls through to the default's '1'.
      if (CharAt(server.bits, pos, out)) return true;
      continue;
    }
    for (const SRoleDeviceAccess& device : server.devices)
      if (device.deviceId == deviceId && CharAt(device.bits, pos, out)) return true;
  }
  for (const SRoleDefaultAccess& entry : defaultDeviceAccessBitStreamList_)
    if (entry.type == type && CharAt(entry.bits, pos, out)) return true;
  return false;
}

bool SRoleInfo::HasServerEntry(uint64_t serverId) const {
  for (const SRoleServerAccess& server : serverList_)
    if (server.serverId == serverId) return true;
  return false;
}

bool SRoleInfo::SameAccessRights(const SRoleInfo& other) const {
  if (defaultDeviceAccessBitStreamList_.size() != other.defaultDeviceAccessBitStreamList_.size() ||
      serverList_.size() != other.serverList_.size())
    return false;
  for (size_t i = 0; i < defaultDeviceAccessBitStreamList_.size(); ++i)
    if (!SameDefaults(defaultDeviceAccessBitStreamList_[i], other.defaultDeviceAccessBitStreamList_[i])) return false;
  for (size_t i = 0; i < serverList_.size(); ++i)
    if (!SameServers(serverList_[i], other.serverList_[i])) return false;
  // More than the bit strings counts: a changed name or priority alone makes two roles differ.
  return id_ == other.id_ && info_ == other.info_ && name_ == other.name_ &&
         defaultDataType_ == other.defaultDataType_ && isAutoConnectMatrixServer_ == other.isAutoConnectMatrixServer_ &&
         defaultViewProfileId_ == other.defaultViewProfileId_ && priorityPTZ_ == other.priorityPTZ_ &&
         priorityTalk_ == other.priorityTalk_ && priorityView_ == other.priorityView_ &&
         priorityMatrix_ == other.priorityMatrix_ && applyPlaybackTimeLimit_ == other.applyPlaybackTimeLimit_ &&
         playbackTimeLimit_ == other.playbackTimeLimit_ &&
         generalItemAccessBitStream_ == other.generalItemAccessBitStream_;
}
