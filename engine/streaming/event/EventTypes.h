// The event record, its parameter records, the status and control codes and
// the interface through which the site dispatcher drives an event channel of
// either server generation.
#pragma once

#include <cstdint>

#include "sysutils/HttpStatus.h"

struct SConnectInfo;

// Parameter records, selected by EventNotifyInfo::parameterType.
struct EventSourceParameter {  // type 0
  int32_t serverType;
  uint64_t serverId;
  uint64_t deviceId;
  char description[1024];  // zero-terminated
};

struct EventItemListParameter {  // type 1
  int32_t serverType;
  uint64_t serverId;
  uint32_t itemCount;
  uint64_t* items;  // itemCount ids
  uint8_t itemsAreServers;
};

struct EventFailoverParameter {  // type 2
  int32_t serverType;
  uint64_t serverId;
  uint64_t failoverServerId;
};

struct EventSyncParameter {  // type 3
  uint64_t syncFlag;
};

// Valid only during the event callback: the session owns the parameter.
struct EventNotifyInfo {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t millisecond;
  int32_t eventId;
  uint8_t inSchedule;
  int32_t parameterType;  // -1: no parameter; else 0 to 3
  void* parameter;
};

namespace Streaming {

// Status codes of the status callback.
enum EventStatus : int32_t {
  kEventLoginOk = 0x10001000,
  kEventLoginFailed = 0x10001001,
  kEventError1002 = 0x10001002,
  kEventError1009 = 0x10001003,
  kEventError1010 = 0x10001004,
  kEventError1012 = 0x10001005,
  kEventError1013 = 0x10001006,
  kEventError1014 = 0x10001007,
  kEventError1015 = 0x10001008,
  kEventSessionIdWrong = 0x10001010,
  kEventKickAccountDeleted = 0x10001011,
  kEventKickPasswordChanged = 0x10001012,
  kEventKickOutOfSchedule = 0x10001013,
  kEventKickSystem = 0x10001014,
  kEventKickAccountDisabled = 0x10001015,
  kEventError1057 = 0x10001016,
  kEventKickUnknown = 0,
  kEventConnectionBack = 0x10002000,
  kEventConnectionLost = 0x10002001,
  // The server refused the credentials at the login: the code a SOAP call
  // returns for them. The channel then waits for the caller (stop, start
  // with other credentials) instead of logging in again with the same.
  kEventNotAuthorised = SysUtils::kHttpUnauthorized,
};

// Control and information codes.
enum EventControl : int32_t {
  kEventStartReceive = 0x20001,
  kEventStopReceive = 0x20002,
};
enum EventInfoCode : int32_t {
  kEventInfoSessionId = 0x10001,
  kEventInfoProtocolVersion = 0x10002,
  kEventInfoOemString = 0x10003,
};

// Login kinds of SConnectInfo::connectSessionType.
enum EventLoginKind : int32_t {
  kEventLoginClient = 1,
  kEventLoginJoin = 2,
  kEventLoginJoinOther = 3,
};

using EventCallback = void (*)(EventNotifyInfo* info, void* user);
using EventStatusCallback = void (*)(int32_t code, void* user);

class IROEventSession {
 public:
  // 0 when connecting; -1 when already started, or (second generation) when
  // the supported versions are refused.
  virtual int Start(const SConnectInfo* info, EventCallback onEvent, void* eventUser, EventStatusCallback onStatus,
                    void* statusUser, const char* const* versions, int versionCount, const char* const* oemCodes,
                    int oemCodeCount) = 0;
  virtual int Stop() = 0;
  virtual int Control(int32_t code, void* argument) = 0;
  // output: 32-bit number for the session id, else a buffer of at least 32 bytes.
  virtual void GetInfo(int32_t code, void* output) = 0;
  virtual ~IROEventSession() = default;
};

}  // namespace Streaming
