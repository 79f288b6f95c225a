// The values a site's dispatcher moves between threads inside its commands
// and reports in its signals: server events and session status reports,
// login requests, post-login resumptions, confirmed addresses, the client's
// role, and the status codes the event sessions and the dispatcher report.
// Each is a plain value, copied whenever it crosses a thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <cstdint>

// A site's server generation; -1 until the login has probed it.
enum ServerSiteType : int32_t {
  kSiteTypeUnprobed = -1,
  kSiteTypeFirstGeneration = 0,
  kSiteTypeSecondGeneration = 1,
};

// Login and session status codes: the event sessions report them, and the
// dispatcher adds one of its own.
enum ESiteStatusCode : int32_t {
  kStatusLoginSuccess = 0x10001000,
  kStatusLoginFailed = 0x10001001,
  kStatusServerError1002 = 0x10001002,
  kStatusServerError1009 = 0x10001003,
  kStatusServerError1010 = 0x10001004,
  kStatusServerError1012 = 0x10001005,
  kStatusServerError1013 = 0x10001006,
  kStatusServerError1014 = 0x10001007,
  kStatusServerError1015 = 0x10001008,
  kStatusPostLoginStopped = 0x10001009,
  kStatusSessionIdWrong = 0x10001010,
  kStatusKickoutAccountDeleted = 0x10001011,
  kStatusKickoutPasswordChanged = 0x10001012,
  kStatusKickoutOutOfSchedule = 0x10001013,
  kStatusKickoutSystem = 0x10001014,
  kStatusKickoutAccountDisabled = 0x10001015,
  kStatusServerError1057 = 0x10001016,
  kStatusConnectionLost = 0x10002001,
};

// Whether a status code ends an event session for good.
bool IsSessionEndingStatus(int32_t code);

// The client's role: 7 for this client, 6 a matrix client (then matrixId
// names the matrix it stands for).
struct LoginRoleParam {
  quint64 appRoleType = 0;
  quint64 matrixId = 0;
};

// One server event, or one event-session status report (then eventID holds
// the status code).
struct SEventInfo {
  QString sourceName;
  QString hostAddress;
  int32_t hostPort = 0;
  qulonglong serverID = 0;
  qulonglong primaryServerID = 0;  // failover events: the server stood in for
  qulonglong sourceID = 0;
  QList<qulonglong> itemIdList;
  int32_t eventID = 0;
  QString auxiliaryCode;
  bool inSchedule = false;
  QDateTime occurTime;
  QString description;
  bool reservedFlag = false;
};

// One login request. Holds the password only as long as the login runs;
// never printed.
struct SLoginInfo {
  QByteArray sHostAddress;
  int32_t iHostPort = 0;
  QByteArray sUserName;
  QByteArray sPassword;
  LoginRoleParam loginRoleParam;
  int32_t eSiteType = kSiteTypeUnprobed;  // ServerSiteType
};

class CProtocolHandler;

// Resumes a post-login: the login result, the management session id (0
// when unknown), and the handler to resume (null: start a new one; not
// owned).
struct SPostLogInParam {
  int32_t result = 0;
  uint32_t sessionId = 0;
  CProtocolHandler *handler = nullptr;
};

// One confirmed server address.
struct SIPInfo {
  QByteArray host;
  int32_t port = 0;
  qulonglong serverId = 0;
  int32_t iListKind = 0;                  // 1 the first address list, 2 the second
  int32_t eSiteType = kSiteTypeUnprobed;  // ServerSiteType
};

// One camera of a video pop-up, numbered as its agents number it: the
// server, an ordinal that counts from 1 and moves on whenever a camera's
// server differs from the one before, the device unit, the device id and
// the camera. (The site model's pop-up parameter names a camera by its two
// ids alone, under SDeviceIDItem.)
struct SPopupDeviceIDItem {
  uint32_t serverNumber = 0;
  uint32_t serverOrdinal = 0;
  uint32_t deviceUnitNumber = 0;
  qulonglong deviceId = 0;
  uint32_t cameraNumber = 0;
};

Q_DECLARE_METATYPE(LoginRoleParam)
Q_DECLARE_METATYPE(SEventInfo)
Q_DECLARE_METATYPE(SLoginInfo)
Q_DECLARE_METATYPE(SPostLogInParam)
Q_DECLARE_METATYPE(SIPInfo)
Q_DECLARE_METATYPE(ServerSiteType)
Q_DECLARE_METATYPE(SPopupDeviceIDItem)
Q_DECLARE_METATYPE(QList<SPopupDeviceIDItem>)

// Registers the records under their own names; safe to call many times.
void RegisterCoreMetaTypes();

// The record a variant holds, or the record's defaults when it holds
// another type.
template <typename T>
T RecordFromVariant(const QVariant &value) {
  if (value.userType() == qMetaTypeId<T>()) return value.value<T>();
  return T();
}
