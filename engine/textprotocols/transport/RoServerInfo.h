// Connection and server-info records of a text-protocol connection: where the
// server is, who logs in, what the login reply said, and the CSeq counter and
// session number every request carries. RoServerInfoW (wide texts) is the form
// the flat interface builds; RoServerInfo (UTF-8) is the form the protocol code uses.
#pragma once

#include <cstdint>
#include <string>

// Keeps one set of fields in two text forms and gives each form its own accessors. A wide record
// is filled with host, user, password and port, then converted to the UTF-8 class, whose setters
// take the server's details and whose counter numbers the requests. A conversion copies the
// fields, so later changes on one side do not reach the other. The accessors take no lock. The
// UTF-8 class is declared ahead because the wide one names it in a constructor.
class RoServerInfo;

// Valid flag indexes run from 0 to 95. The array, the conversion loop and the range checks all use
// this constant.
enum { kRoChannelFlagCount = 96 };

// One layout for both text types lets the conversion pair fields by name: texts go through a
// converter, numbers and flags are copied.
template <typename Text>
struct RoServerInfoFields {
  Text host;
  Text userName;
  Text password;
  Text clientGUID;
  Text serverType;
  Text version;
  Text serverIdentification;
  Text modelType;
  Text oemName;
  uint32_t sessionNo = 0;
  uint16_t port = 0;
  // Unsigned 16-bit, so the number after 65535 is 0.
  uint16_t cseq = 0;
  uint16_t allowChannels = 0;
  // The -1 in this group marks a value not set yet and keeps it apart from a 0 that was set.
  int32_t smartGuard = -1;
  int32_t pos = -1;
  int32_t counting = -1;
  int32_t emap = -1;
  int32_t serverKind = -1;
  bool channelFlags[kRoChannelFlagCount] = {};
};

class RoServerInfoW {
 public:
  RoServerInfoW();
  // The counter is copied too, so both records go on from the same number and then count
  // separately.
  explicit RoServerInfoW(const RoServerInfo& info);

  void SetHost(const std::wstring& v) { f.host = v; }
  void SetUserName(const std::wstring& v) { f.userName = v; }
  void SetPassword(const std::wstring& v) { f.password = v; }
  void SetPort(uint16_t v) { f.port = v; }

  std::wstring GetHost() const { return f.host; }
  std::wstring GetUserName() const { return f.userName; }
  std::wstring GetClientGUID() const { return f.clientGUID; }
  std::wstring GetModelType() const { return f.modelType; }
  std::wstring GetServerType() const { return f.serverType; }
  std::wstring GetVersion() const { return f.version; }
  std::wstring GetServerIdentification() const { return f.serverIdentification; }
  std::wstring GetOEMName() const { return f.oemName; }
  uint32_t GetSessionNo() const { return f.sessionNo; }
  uint16_t GetPort() const { return f.port; }
  uint16_t GetAllowChannels() const { return f.allowChannels; }
  // GetFlag1 to GetFlag4 give smartGuard, pos, counting and emap in that order, here and in
  // RoServerInfo.
  int32_t GetFlag1() const { return f.smartGuard; }
  int32_t GetFlag2() const { return f.pos; }
  int32_t GetFlag3() const { return f.counting; }
  int32_t GetFlag4() const { return f.emap; }
  int32_t GetServerKind() const { return f.serverKind; }

  // Returned by reference, so the result must not outlive the record. It also exposes the
  // password, which has no getter in this class.
  const RoServerInfoFields<std::wstring>& fields() const { return f; }

 private:
  RoServerInfoFields<std::wstring> f;
};

class RoServerInfo {
 public:
  // With no default constructor, a record can only start from a wide one or from a copy.
  explicit RoServerInfo(const RoServerInfoW& info);

  std::string GetHost() const { return f.host; }
  std::string GetUserName() const { return f.userName; }
  std::string GetPassword() const { return f.password; }
  std::string GetClientGUID() const { return f.clientGUID; }
  std::string GetServerType() const { return f.serverType; }
  std::string GetVersion() const { return f.version; }
  std::string GetServerIdentification() const { return f.serverIdentification; }
  std::string GetModelType() const { return f.modelType; }
  std::string GetOEMName() const { return f.oemName; }

  void SetServerType(const std::string& v) { f.serverType = v; }
  void SetVersion(const std::string& v) { f.version = v; }
  void SetServerIdentification(const std::string& v) { f.serverIdentification = v; }
  void SetModelType(const std::string& v) { f.modelType = v; }
  void SetOEMName(const std::string& v) { f.oemName = v; }

  uint16_t GetPort() const { return f.port; }
  uint32_t GetSessionNo() const { return f.sessionNo; }
  void SetSessionNo(uint32_t v) { f.sessionNo = v; }
  uint16_t GetAllowChannels() const { return f.allowChannels; }
  void SetAllowChannels(uint16_t v) { f.allowChannels = v; }
  void SetAllowSmartGuard(int32_t v) { f.smartGuard = v; }
  void SetAllowPOS(int32_t v) { f.pos = v; }
  void SetAllowCounting(int32_t v) { f.counting = v; }
  void SetEMap(int32_t v) { f.emap = v; }
  int32_t GetFlag1() const { return f.smartGuard; }
  int32_t GetFlag2() const { return f.pos; }
  int32_t GetFlag3() const { return f.counting; }
  int32_t GetFlag4() const { return f.emap; }
  int32_t GetServerKind() const { return f.serverKind; }
  void SetServerKind(int32_t v) { f.serverKind = v; }

  // Returns the counter, then advances it (16-bit, wrapping).
  uint16_t NextCSeq() { return f.cseq++; }
  // Shows the next number without using it up: after NextCSeq has returned 7, this gives 8.
  uint16_t PeekCSeq() const { return f.cseq; }
  void SetChannelFlag(int index, bool value);
  bool GetChannelFlag(int index) const;

  const RoServerInfoFields<std::string>& fields() const { return f; }

 private:
  RoServerInfoFields<std::string> f;
};
