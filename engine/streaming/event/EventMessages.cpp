/*
 * Builds the XML request bodies for two generations of event channel and decodes the documents a
 * server pushes back. For the second generation a parsed root is first classified by name, then
 * passed to the login, kickout or event reader; for the first, the notify element is searched for
 * inside its SOAP wrapping and then read. The readers walk child elements through one helper that
 * skips empty ones, and fill a result or an EventRecord whose parameter pointer refers to the
 * record's own members. Fields that a document lacks keep the value they had before.
 */
#include "engine/streaming/event/EventMessages.h"

#include <apr_xml.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/streaming/event/EventSettings.h"
#include "engine/streaming/event/FirstGenEventId.h"
#include "sysutils/Settings.h"
#include "sysutils/XmlText.h"

namespace Streaming {

const char kEventSessionPath[] = "/api/event_session";
const char kFirstGenEventPath[] = "/api/event";
const char kKeepAlivePath[] = "/api/keepAlive";
const char kEventContentType[] = "text/xml";

const char kRequestLogin[] = "login";
const char kRequestReLogin[] = "reLogin";
const char kRequestRenew[] = "renew";
const char kRequestStartReceive[] = "startReceive";
const char kRequestStopReceive[] = "stopReceive";
const char kRequestLogout[] = "logout";

const char kBodySubscribeEvent[] = "<rp:subscribeEvent></rp:subscribeEvent>";
const char kBodyRenew[] = "<rp:renew></rp:renew>";
const char kBodyUnsubscribeEvent[] = "<rp:unsubscribeEvent></rp:unsubscribeEvent>";
const char kBodyKeepAliveSubscribe[] = "<rp:keepAliveSubscribe></rp:keepAliveSubscribe>";
const char kBodyKeepAliveUnsubscribe[] = "<rp:keepAliveUnsubscribe></rp:keepAliveUnsubscribe>";

const char kFirstGenProtocolVersion[] = "1.0.0.5";

namespace {

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// The client platform a client login names.
constexpr int kClientPlatform = 300;
// One byte less than the array, because copyText writes its terminator after the copied bytes.
constexpr size_t kDescriptionMax = sizeof(EventSourceParameter::description) - 1;

// Versions older than the newest entry are accepted by exact text alone, so kNewestKnownVersion
// has to move along when a newer one is added here.
const char* const kKnownVersions[] = {"2.0.0.0", "2.1.0.0", "2.1.2.0", "2.1.3.0", "2.1.4.0"};
const char kNewestKnownVersion[] = "2.1.4.0";

// Writes the value unchanged, so callers pass free text through EscapeXml first; plain numbers
// need no escaping.
void element(std::string& out, const char* name, const std::string& value) {
  out += '<';
  out += name;
  out += '>';
  out += value;
  out += "</";
  out += name;
  out += '>';
}

bool named(const apr_xml_elem* e, const char* name) { return e && e->name && std::strcmp(e->name, name) == 0; }

// Only elements with text or children of their own carry anything.
bool hasContent(const apr_xml_elem* e) {
  // A child counts even when it is empty itself, and text made only of white space counts as
  // content.
  if (e->first_child) return true;
  for (const apr_text* t = e->first_cdata.first; t; t = t->next)
    if (t->text && t->text[0]) return true;
  return false;
}

// Handlers do not see empty elements, so an empty description leaves the field untouched instead
// of clearing it. A null parent means no calls, which lets the readers accept a null root.
template <class F>
void forEachChild(const apr_xml_elem* parent, F f) {
  if (!parent) return;
  for (const apr_xml_elem* c = parent->first_child; c; c = c->next)
    if (hasContent(c)) f(c);
}

// Missing or malformed numbers read as 0; a number that overflows saturates.
int64_t toInt64(const std::string& s) {
  errno = 0;
  const long long v = std::strtoll(s.c_str(), nullptr, 10);
  return v;
}
uint64_t toUInt64(const std::string& s) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  // strtoull accepts a minus sign and wraps the result, so "-1" would become 18446744073709551615.
  // The blanks are skipped first so that the sign is found behind them.
  if (*p == '-') return 0;
  return std::strtoull(p, nullptr, 10);
}
int32_t toInt32(const std::string& s) {
  const int64_t v = toInt64(s);
  // Clamps instead of casting directly: 3000000000 becomes 2147483647 rather than a negative
  // number.
  return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

int64_t numberOf(const apr_xml_elem* e) { return toInt64(ElementText(e)); }

// The destination must hold max + 1 bytes. The limit counts bytes, not characters.
void copyText(char* dest, size_t max, const std::string& text) {
  const size_t n = std::min(max, text.size());
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

// Floor division for days before the epoch.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string MaskSessionIds(const std::string& body) {
  static const char kOpen[] = "<sessionId>";
  static const char kClose[] = "</sessionId>";
  std::string out = body;
  size_t pos = 0;
  while ((pos = out.find(kOpen, pos)) != std::string::npos) {
    const size_t from = pos + sizeof kOpen - 1;
    const size_t to = out.find(kClose, from);
    if (to == std::string::npos) break;
    out.replace(from, to - from, "***");
    // Resumes behind the three asterisks, at the closing tag, since the replacement may have
    // changed the length of the text.
    pos = from + 3;
  }
  return out;
}

// Reads the text that precedes the first child element; APR keeps text following a child with that
// child.
std::string ElementText(const apr_xml_elem* element) {
  std::string text;
  if (!element) return text;
  for (const apr_text* t = element->first_cdata.first; t; t = t->next)
    if (t->text) text += t->text;
  return text;
}

// The name picks the children. A login lists the versions and then either both ids (join kinds) or
// the application information (client kind); a re-login sends both ids or only the session id;
// other requests carry the session id alone. The prefix goes on the root element only, and a
// connect type outside these kinds adds nothing to a login or re-login.
std::string FormatEventRequest(const char* name, const EventLoginFields& f) {
  const std::string root = std::string("rp:") + name;
  std::string out = kXmlDeclaration;
  out += '<' + root + " xmlns:rp=\"" + SysUtils::EscapeXml(SysUtils::settings().rpNamespace) + "\">";
  const std::string session = std::to_string(f.sessionId);
  const std::string server = std::to_string(f.serverId);
  const bool join = f.connectSessionType == kEventLoginJoin || f.connectSessionType == kEventLoginJoinOther;
  const bool client = f.connectSessionType == kEventLoginClient;
  if (std::strcmp(name, kRequestLogin) == 0) {
    out += "<supportedProtocolVersion>";
    for (const std::string& v : f.versions) element(out, "version", SysUtils::EscapeXml(v));
    out += "</supportedProtocolVersion>";
    if (join) {
      element(out, "serverId", server);
      element(out, "sessionId", session);
    } else if (client) {
      out += "<clientApplicationInfo><oemStringCodeList>";
      for (const std::string& c : f.oemCodes) element(out, "code", SysUtils::EscapeXml(c));
      out += "</oemStringCodeList>";
      // The casts write negative values as their unsigned bit pattern: a role of -1 is sent as
      // 4294967295, and a matrixId of -1 as 18446744073709551615.
      element(out, "appRoleType", std::to_string(static_cast<uint32_t>(f.appRoleType)));
      element(out, "platform", std::to_string(kClientPlatform));
      element(out, "matrixId", std::to_string(static_cast<uint64_t>(f.matrixId)));
      out += "</clientApplicationInfo>";
    }
  } else if (std::strcmp(name, kRequestReLogin) == 0) {
    if (join) {
      element(out, "serverId", server);
      element(out, "sessionId", session);
    } else if (client) {
      element(out, "sessionId", session);
    }
  } else {
    element(out, "sessionId", session);
  }
  out += "</" + root + '>';
  return out;
}

std::string FormatFirstGenEnvelope(const char* body) {
  std::string out = kXmlDeclaration;
  out += SysUtils::SoapEnvelopeStart(SysUtils::settings().rpNamespace);
  out += " <SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body>";
  // The body is markup already, so it is not escaped; null leaves the Body element empty.
  out += body ? body : "";
  out += "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return out;
}

int CompareDottedVersions(const std::string& a, const std::string& b) {
  auto parts = [](const std::string& s) {
    int64_t p[4] = {-1, -1, -1, -1};
    size_t pos = 0;
    for (int i = 0; i < 4 && pos <= s.size(); ++i) {
      const size_t dot = s.find('.', pos);
      const std::string piece = s.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
      if (piece.empty()) break;
      // The lower bound of 0 keeps a part that is present above the -1 of a missing one, even when
      // its text is not a number.
      p[i] = std::max<int64_t>(0, std::min<int64_t>(INT32_MAX, toInt64(piece)));
      if (dot == std::string::npos) break;
      pos = dot + 1;
    }
    return std::vector<int64_t>(p, p + 4);
  };
  const auto x = parts(a);
  const auto y = parts(b);
  for (int i = 0; i < 4; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

bool AcceptableEventVersions(const std::vector<std::string>& versions) {
  if (versions.empty()) return false;
  for (const std::string& v : versions) {
    bool known = false;
    for (const char* k : kKnownVersions) known = known || v == k;
    if (!known && CompareDottedVersions(v, kNewestKnownVersion) < 0) return false;
  }
  return true;
}

// APR stores the namespace prefix apart from the element name, so the names are compared without
// it. A null root is ignored.
EventMessageKind ClassifyEventMessage(const apr_xml_elem* root) {
  if (named(root, "loginResponse")) return EventMessageKind::kLoginResponse;
  if (named(root, "reLoginResponse")) return EventMessageKind::kReLoginResponse;
  if (named(root, "eventNotify")) return EventMessageKind::kEventNotify;
  if (named(root, "kickout")) return EventMessageKind::kKickout;
  return EventMessageKind::kIgnored;
}

int32_t StatusForLoginError(long errorCode) {
  switch (errorCode) {
    case 1002:
      return kEventError1002;
    case 1004:
      return kEventSessionIdWrong;
    case 1009:
      return kEventError1009;
    case 1010:
      return kEventError1010;
    case 1012:
      return kEventError1012;
    case 1013:
      return kEventError1013;
    case 1014:
      return kEventError1014;
    case 1015:
      return kEventError1015;
    case 1057:
      return kEventError1057;
    default:
      // ReadLoginAnswer takes any negative result as unlisted, so the listed statuses must not be
      // negative.
      return -1;
  }
}

LoginAnswer ReadLoginAnswer(const apr_xml_elem* root, bool loginResponse, int32_t connectSessionType,
                            uint32_t* sessionId) {
  LoginAnswer a;
  forEachChild(root, [&](const apr_xml_elem* c) {
    if (named(c, "result")) {
      if (ElementText(c) == "true") {
        a.success = true;
        a.code = kEventLoginOk;
      }
    } else if (named(c, "errorCode")) {
      // Once success has been read, later error codes are skipped. In the opposite order the
      // success overwrites the code, but lastErrorCode and a cleared session id remain.
      if (a.success) return;
      const long code = static_cast<long>(numberOf(c));
      a.lastErrorCode = code;
      const int32_t status = StatusForLoginError(code);
      if (status < 0) {
        a.unlistedCode = true;
        a.code = kEventLoginFailed;
        return;
      }
      a.code = status;
      if (code == 1004 && connectSessionType == kEventLoginClient) {
        a.sessionIdWrong = true;
        if (sessionId) *sessionId = 0;
      }
    } else if (named(c, "sessionId")) {
      if (loginResponse && connectSessionType == kEventLoginClient) {
        a.sessionIdSet = true;
        // Keeps the low 32 bits, so 4294967297 would be stored as 1.
        if (sessionId) *sessionId = static_cast<uint32_t>(toUInt64(ElementText(c)));
      }
    } else if (named(c, "syncOEMString")) {
      a.hasOem = true;
      a.oem = ElementText(c).substr(0, kInfoTextMax);
    } else if (named(c, "agreeProtocolVersion")) {
      a.hasVersion = true;
      a.version = ElementText(c).substr(0, kInfoTextMax);
    }
  });
  return a;
}

// Reasons must match exactly. An unrecognised one leaves the code as it is, and of several
// recognised ones the last decides.
int32_t ReadKickout(const apr_xml_elem* root) {
  int32_t code = kEventKickUnknown;
  forEachChild(root, [&](const apr_xml_elem* c) {
    if (!named(c, "reason")) return;
    const std::string reason = ElementText(c);
    if (reason == "account deleted")
      code = kEventKickAccountDeleted;
    else if (reason == "password changed")
      code = kEventKickPasswordChanged;
    else if (reason == "out of schedule")
      code = kEventKickOutOfSchedule;
    else if (reason == "system kickout")
      code = kEventKickSystem;
    else if (reason == "account disabled")
      code = kEventKickAccountDisabled;
  });
  return code;
}

EventRecord::EventRecord() {
  std::memset(&info, 0, sizeof info);
  std::memset(&source, 0, sizeof source);
  std::memset(&itemList, 0, sizeof itemList);
  std::memset(&failover, 0, sizeof failover);
  std::memset(&sync, 0, sizeof sync);
  // Overrides the zero left by memset, because 0 is a real type, the source parameter.
  info.parameterType = -1;
  info.parameter = nullptr;
}

// Keeps the type and the pointer in step: the pointer refers to a member of this same record, so a
// copied record would point into the old one. Types outside 0 to 3 detach the parameter.
void EventRecord::SetParameterType(int32_t type) {
  info.parameterType = type;
  switch (type) {
    case 0:
      info.parameter = &source;
      break;
    case 1:
      info.parameter = &itemList;
      break;
    case 2:
      info.parameter = &failover;
      break;
    case 3:
      info.parameter = &sync;
      break;
    default:
      info.parameterType = -1;
      info.parameter = nullptr;
      break;
  }
}

void FileTimeToCalendar(int64_t ticks, EventNotifyInfo* info) {
  constexpr int64_t kTicksPerDay = 864000000000LL;
  // 1601-01-01 lies 134,774 days before 1970-01-01.
  constexpr int64_t kDaysTo1970 = 134774;
  // Rounds down so that the remainder stays positive. Ticks of -1 give day -1 and 863999999999
  // left over, the last instant of 1600-12-31; truncation would give day 0 and a negative time.
  const int64_t days = floorDiv(ticks, kTicksPerDay);
  const int64_t rest = ticks - days * kTicksPerDay;  // 0 .. one day
  // Proleptic Gregorian civil date from days since 1970-01-01.
  const int64_t z = days - kDaysTo1970 + 719468;
  // An era is 400 years or 146097 days, and years are counted from March so that the leap day
  // comes last. For ticks 0, z is 584694, the era 4, doe 306 and yoe 0.
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Five months from March on span 153 days, which turns a day of the year into a month without a
  // table. Day 306 gives mp 10 and d 1, so January 1; January and February then add one to the
  // year, giving 1601.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  info->year = static_cast<int32_t>(y);
  info->month = static_cast<int32_t>(m);
  info->day = static_cast<int32_t>(d);
  const int64_t seconds = rest / 10000000;
  info->hour = static_cast<int32_t>(seconds / 3600);
  info->minute = static_cast<int32_t>(seconds / 60 % 60);
  info->second = static_cast<int32_t>(seconds % 60);
  // Ticks are 100 ns, so 10000 make a millisecond: a rest of 15000000 is 1 second and 500
  // milliseconds.
  info->millisecond = static_cast<int32_t>(rest % 10000000 / 10000);
}

namespace {

void readParameter(const apr_xml_elem* p, EventRecord* r) {
  // Attributes are listed last first: the document's first is the list's last.
  const apr_xml_attr* typeAttr = nullptr;
  for (const apr_xml_attr* a = p->attr; a; a = a->next)
    if (a->name && std::strcmp(a->name, "parameterType") == 0) typeAttr = a;
  if (!typeAttr || !typeAttr->value) return;
  const int64_t type = toInt64(typeAttr->value);
  // Leaves before anything is reset, so an unusable type keeps the parameter read earlier.
  if (type < 0 || type > 3) return;
  // A second parameter replaces the first.
  r->source = EventSourceParameter{};
  // Goes together with clearing items, since itemList may still point into that vector.
  r->itemList = EventItemListParameter{};
  r->items.clear();
  r->failover = EventFailoverParameter{};
  r->sync = EventSyncParameter{};
  r->SetParameterType(static_cast<int32_t>(type));
  forEachChild(p, [&](const apr_xml_elem* c) {
    switch (type) {
      case 0:
        if (named(c, "sourceEntityId")) {
          forEachChild(c, [&](const apr_xml_elem* s) {
            if (named(s, "serverType"))
              r->source.serverType = toInt32(ElementText(s));
            else if (named(s, "serverId"))
              r->source.serverId = toUInt64(ElementText(s));
            else if (named(s, "deviceId"))
              r->source.deviceId = toUInt64(ElementText(s));
          });
        } else if (named(c, "description")) {
          copyText(r->source.description, kDescriptionMax, ElementText(c));
        }
        break;
      case 1:
        if (named(c, "serverType")) {
          r->itemList.serverType = toInt32(ElementText(c));
        } else if (named(c, "serverId")) {
          r->itemList.serverId = toUInt64(ElementText(c));
        } else if (named(c, "itemIdIsServer")) {
          // Compares the first four characters regardless of case, so "TRUE" counts, unlike the
          // exact match used for inSchedule.
          r->itemList.itemsAreServers = strncasecmp(ElementText(c).c_str(), "true", 4) == 0;
        } else if (named(c, "itemIdList")) {
          // Walks to the end of the list to reach the document's first attribute, which is taken
          // as the count whatever its name. Without attributes the count is 0 and no items are
          // read.
          const apr_xml_attr* first = c->attr;
          while (first && first->next) first = first->next;
          int64_t announced = first && first->value ? toInt64(first->value) : 0;
          // The count is the server's word; the items present and our own
          // limit decide what is taken.
          int64_t present = 0;
          for (const apr_xml_elem* i = c->first_child; i; i = i->next) ++present;
          // The smallest of the three wins: 1000 announced with 3 present takes at most 3, and a
          // negative count takes none. This also bounds the reserve below.
          const int64_t take = std::max<int64_t>(
              0, std::min<int64_t>({announced, present, static_cast<int64_t>(eventSettings().maxEventItems)}));
          r->items.clear();
          r->items.reserve(static_cast<size_t>(take));
          // Unlike forEachChild, this loop keeps empty items, which are stored as id 0, in line
          // with the count of those present.
          for (const apr_xml_elem* i = c->first_child; i && static_cast<int64_t>(r->items.size()) < take; i = i->next)
            r->items.push_back(toUInt64(ElementText(i)));
          r->itemList.itemCount = static_cast<uint32_t>(r->items.size());
          // Points into the vector's storage, so it is set after the last push_back; growing items
          // later would invalidate it.
          r->itemList.items = r->items.empty() ? nullptr : r->items.data();
        }
        break;
      case 2:
        if (named(c, "serverType"))
          r->failover.serverType = toInt32(ElementText(c));
        else if (named(c, "serverId"))
          r->failover.serverId = toUInt64(ElementText(c));
        else if (named(c, "failoverServerId"))
          r->failover.failoverServerId = toUInt64(ElementText(c));
        break;
      case 3:
        if (named(c, "syncFlag")) r->sync.syncFlag = toUInt64(ElementText(c));
        break;
      default:
        break;
    }
  });
}

}  // namespace

void ReadEventNotify(const apr_xml_elem* root, EventRecord* r) {
  forEachChild(root, [&](const apr_xml_elem* c) {
    if (named(c, "occurTime")) {
      forEachChild(c, [&](const apr_xml_elem* t) {
        if (named(t, "time")) FileTimeToCalendar(numberOf(t), &r->info);
      });
    } else if (named(c, "eventId")) {
      r->info.eventId = toInt32(ElementText(c));
    } else if (named(c, "inSchedule")) {
      const std::string v = ElementText(c);
      r->info.inSchedule = v == "true" || v == "1";
    } else if (named(c, "eventParameter")) {
      readParameter(c, r);
    }
  });
}

// Goes down through the wrappers and then along the siblings at the level reached: from Envelope
// to Header, on to Body, then into its children. It does not climb back up, so an empty Body ends
// the search with null.
const apr_xml_elem* FindFirstGenEventNotify(const apr_xml_elem* root) {
  for (const apr_xml_elem* e = root; e; e = e->next) {
    while (e && (named(e, "Envelope") || named(e, "Body"))) e = e->first_child;
    if (!e) return nullptr;
    if (named(e, "eventNotify")) return e;
  }
  return nullptr;
}

// Reads the first child of the notify element, whatever its name, and ignores further ones. A null
// element leaves the defaults set here and returns 0.
int32_t ReadFirstGenEvent(const apr_xml_elem* eventNotify, int32_t serverType, uint64_t serverId, EventRecord* r) {
  r->SetParameterType(0);
  r->source.serverType = serverType;
  r->source.serverId = serverId;
  r->source.deviceId = 0;
  r->source.description[0] = '\0';
  r->info.inSchedule = 1;
  int32_t firstGenId = 0;
  const apr_xml_elem* event = eventNotify ? eventNotify->first_child : nullptr;
  forEachChild(event, [&](const apr_xml_elem* c) {
    if (named(c, "occurTime")) {
      forEachChild(c, [&](const apr_xml_elem* t) {
        const int32_t v = toInt32(ElementText(t));
        if (named(t, "year"))
          r->info.year = v;
        else if (named(t, "month"))
          r->info.month = v;
        else if (named(t, "day"))
          r->info.day = v;
        else if (named(t, "hour"))
          r->info.hour = v;
        else if (named(t, "minute"))
          r->info.minute = v;
        else if (named(t, "second"))
          r->info.second = v;
        else if (named(t, "milliSecond"))
          r->info.millisecond = v;
      });
    } else if (named(c, "sourceEntityId")) {
      forEachChild(c, [&](const apr_xml_elem* s) {
        // Each half is cut to 32 bits and merged with OR, so the order of the elements does not
        // matter: centralId 1 and localId 5 give 4294967301. This relies on deviceId having been
        // set to 0 above.
        const uint32_t v = static_cast<uint32_t>(toUInt64(ElementText(s)));
        if (named(s, "centralId"))
          r->source.deviceId |= static_cast<uint64_t>(v) << 32;
        else if (named(s, "localId") || named(s, "sourceId"))
          r->source.deviceId |= v;
      });
    } else if (named(c, "eventId")) {
      firstGenId = toInt32(ElementText(c));
      // The record gets the translated id, while the id as sent goes back to the caller through
      // the return value.
      r->info.eventId = TranslateFirstGenEventId(firstGenId);
    } else if (named(c, "description")) {
      copyText(r->source.description, kDescriptionMax, ElementText(c));
    }
  });
  return firstGenId;
}

}  // namespace Streaming
