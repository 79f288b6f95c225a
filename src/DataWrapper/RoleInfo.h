// The logged-in user's role on a management server: identity, priorities,
// playback limit and the access bit strings that grant rights in general,
// per device type, per server and per device. A bit string holds '1' at the
// position of each granted right; positions come from the server's
// access-right table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr char kAccessGranted = '1';

struct SRoleDefaultAccess {
  uint16_t type = 0;
  std::string bits;
};

struct SRoleDeviceAccess {
  uint64_t deviceId = 0;
  std::string bits;
};

struct SRoleServerAccess {
  uint16_t type = 0;
  uint64_t serverId = 0;
  std::string bits;
  std::vector<SRoleDeviceAccess> devices;
};

// A value: copies carry every field and both lists. Texts are byte strings
// as the server sent them.
class SRoleInfo {
 public:
  void SetId(uint64_t id) { id_ = id; }
  void SetName(const std::string& name) { name_ = name; }
  void SetInfo(const std::string& info) { info_ = info; }
  void SetDefaultDataType(uint8_t type) { defaultDataType_ = type; }
  void SetAutoConnectMatrixServer(bool on) { isAutoConnectMatrixServer_ = on; }
  void SetDefaultViewProfileId(uint64_t id) { defaultViewProfileId_ = id; }
  void SetPriorities(uint32_t ptz, uint32_t talk, uint32_t view, uint32_t matrix);
  void SetApplyPlaybackTimeLimit(bool on) { applyPlaybackTimeLimit_ = on; }
  void SetPlaybackTimeLimit(uint64_t limit) { playbackTimeLimit_ = limit; }
  void SetGeneralItemAccessBitStream(const std::string& bits) { generalItemAccessBitStream_ = bits; }
  void AddDefaultDeviceAccess(const SRoleDefaultAccess& entry) { defaultDeviceAccessBitStreamList_.push_back(entry); }
  void AddServerAccess(const SRoleServerAccess& entry) { serverList_.push_back(entry); }

  uint64_t GetDefaultViewProfileId() const { return defaultViewProfileId_; }
  bool IsAutoConnectMatrixServer() const { return isAutoConnectMatrixServer_; }

  // The character at `pos` of the general bit string; false (out untouched)
  // for a negative position or one past its end.
  bool GetGeneralItemAccess(char& out, int32_t pos) const;
  // The character at `pos` for a device of a type: from the server's own
  // entry when the question is about the server itself, else from the
  // server's entry for the device, else from the default of the type. Each
  // bit string answers only when it is longer than `pos`.
  bool GetDeviceAccess(char& out, int32_t pos, uint16_t type, uint64_t serverId, uint64_t deviceId) const;
  bool HasServerEntry(uint64_t serverId) const;
  // Every field and every list entry equal, in the same order.
  bool SameAccessRights(const SRoleInfo& other) const;

 private:
  uint64_t id_ = 0;
  std::string name_;
  std::string info_;
  uint8_t defaultDataType_ = 0;
  bool isAutoConnectMatrixServer_ = false;
  uint64_t defaultViewProfileId_ = 0;
  uint32_t priorityPTZ_ = 0;
  uint32_t priorityTalk_ = 0;
  uint32_t priorityView_ = 0;
  uint32_t priorityMatrix_ = 0;
  bool applyPlaybackTimeLimit_ = false;
  uint64_t playbackTimeLimit_ = 0;
  std::string generalItemAccessBitStream_;
  std::vector<SRoleDefaultAccess> defaultDeviceAccessBitStreamList_;
  std::vector<SRoleServerAccess> serverList_;
};

// The role as its holder keeps it: nothing is granted until a role has been
// loaded, and a holder whose role fetch failed or came back empty keeps
// refusing (the server enforces its own rights; the client must not show
// what the user may not use).
class CHeldRole {
 public:
  void Load(const SRoleInfo& role) {
    role_ = role;
    loaded_ = true;
  }
  // Forgets the role: every question is refused again.
  void Clear() {
    role_ = SRoleInfo();
    loaded_ = false;
  }
  bool IsLoaded() const { return loaded_; }
  const SRoleInfo& Role() const { return role_; }

  bool GetGeneralItemAccess(char& out, int32_t pos) const { return loaded_ && role_.GetGeneralItemAccess(out, pos); }
  bool GetDeviceAccess(char& out, int32_t pos, uint16_t type, uint64_t serverId, uint64_t deviceId) const {
    return loaded_ && role_.GetDeviceAccess(out, pos, type, serverId, deviceId);
  }
  // Granted exactly when the lookup answers '1'.
  bool IsGeneralItemGranted(int32_t pos) const {
    char c = 0;
    return GetGeneralItemAccess(c, pos) && c == kAccessGranted;
  }
  bool IsDeviceItemGranted(int32_t pos, uint16_t type, uint64_t serverId, uint64_t deviceId) const {
    char c = 0;
    return GetDeviceAccess(c, pos, type, serverId, deviceId) && c == kAccessGranted;
  }

 private:
  SRoleInfo role_;
  bool loaded_ = false;
};
