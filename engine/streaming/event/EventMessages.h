// What the event channels write and read: the request bodies of both
// generations, and the readers of the documents a server pushes (login
// answers, kickouts, events). Readers take a parsed document and never trust
// a count or length from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/streaming/event/EventTypes.h"

struct apr_xml_elem;

namespace Streaming {

// Longest agreed version and OEM string kept.
inline constexpr size_t kInfoTextMax = 31;

extern const char kEventSessionPath[];   // "/api/event_session"
extern const char kFirstGenEventPath[];  // "/api/event"
extern const char kKeepAlivePath[];      // "/api/keepAlive"
extern const char kEventContentType[];   // "text/xml"

// Second-generation request names.
extern const char kRequestLogin[];         // "login"
extern const char kRequestReLogin[];       // "reLogin"
extern const char kRequestRenew[];         // "renew"
extern const char kRequestStartReceive[];  // "startReceive"
extern const char kRequestStopReceive[];   // "stopReceive"
extern const char kRequestLogout[];        // "logout"

// First-generation bodies.
extern const char kBodySubscribeEvent[];      // "<rp:subscribeEvent></rp:subscribeEvent>"
extern const char kBodyRenew[];               // "<rp:renew></rp:renew>"
extern const char kBodyUnsubscribeEvent[];    // "<rp:unsubscribeEvent></rp:unsubscribeEvent>"
extern const char kBodyKeepAliveSubscribe[];  // "<rp:keepAliveSubscribe></rp:keepAliveSubscribe>"
extern const char kBodyKeepAliveUnsubscribe[];

// The protocol version a first-generation channel reports.
extern const char kFirstGenProtocolVersion[];  // "1.0.0.5"

// Everything a second-generation request body is made of.
struct EventLoginFields {
  uint32_t sessionId = 0;
  uint64_t serverId = 0;
  int32_t connectSessionType = 0;
  int32_t appRoleType = 7;
  int64_t matrixId = 0;
  std::vector<std::string> versions;
  std::vector<std::string> oemCodes;
};

// `<?xml ...?>\n<rp:NAME xmlns:rp="...">children</rp:NAME>`.
std::string FormatEventRequest(const char* name, const EventLoginFields& fields);
// A first-generation SOAP envelope around one body element.
std::string FormatFirstGenEnvelope(const char* body);

// The versions a second-generation session accepts: not empty, each one of
// the known versions or, as a dotted version, at least the newest of them.
bool AcceptableEventVersions(const std::vector<std::string>& versions);
// Dotted versions of up to four numbers, a missing part counting as -1:
// negative, 0 or positive as a is below, equal to or above b.
int CompareDottedVersions(const std::string& a, const std::string& b);

// Kind of a pushed second-generation document, by its root's name.
enum class EventMessageKind { kIgnored, kLoginResponse, kReLoginResponse, kEventNotify, kKickout };
EventMessageKind ClassifyEventMessage(const apr_xml_elem* root);

// What a login answer says. The session id is updated in document order.
struct LoginAnswer {
  int32_t code = kEventLoginFailed;
  bool success = false;
  bool sessionIdWrong = false;  // error code 1004 seen (before any success)
  bool unlistedCode = false;    // an error code outside the table
  long lastErrorCode = 0;
  bool sessionIdSet = false;  // "sessionId" taken
  bool hasOem = false;
  std::string oem;  // at most 31 bytes
  bool hasVersion = false;
  std::string version;  // at most 31 bytes
};
// loginResponse: the answer to a login (not a re-login). For the client
// login kind the session id is taken from the answer, and an error 1004
// clears it.
LoginAnswer ReadLoginAnswer(const apr_xml_elem* root, bool loginResponse, int32_t connectSessionType,
                            uint32_t* sessionId);
// Status code of a login error code; -1 when it has none.
int32_t StatusForLoginError(long errorCode);
// Status code of a kickout document.
int32_t ReadKickout(const apr_xml_elem* root);

// One decoded event with its parameter, owned here (not copyable: the
// record points into it).
class EventRecord {
 public:
  EventRecord();
  EventRecord(const EventRecord&) = delete;
  EventRecord& operator=(const EventRecord&) = delete;

  void SetParameterType(int32_t type);  // -1 to 3
  EventNotifyInfo info;
  EventSourceParameter source;
  EventItemListParameter itemList;
  std::vector<uint64_t> items;
  EventFailoverParameter failover;
  EventSyncParameter sync;
};

// 100-ns units since 1601-01-01 00:00:00 into the record's calendar fields.
void FileTimeToCalendar(int64_t ticks, EventNotifyInfo* info);
// A second-generation "eventNotify" document.
void ReadEventNotify(const apr_xml_elem* root, EventRecord* record);

// The first "eventNotify" of a first-generation document (looking into
// Envelope and Body), or null.
const apr_xml_elem* FindFirstGenEventNotify(const apr_xml_elem* root);
// A first-generation event: calendar fields, source, translated id and
// description; the parameter is of type 0 with the given server type and id.
// Returns the first-generation id as sent.
int32_t ReadFirstGenEvent(const apr_xml_elem* eventNotify, int32_t serverType, uint64_t serverId, EventRecord* record);

// Log text of a request body with the values of its "sessionId" elements hidden.
std::string MaskSessionIds(const std::string& body);

// Texts of elements, concatenated over their character-data pieces.
std::string ElementText(const apr_xml_elem* element);

}  // namespace Streaming
