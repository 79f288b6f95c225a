/*
 * Speaks the second-generation live protocol: it formats a live request as an XML body, keeps it
 * as the pending request, writes it through the connection holder and turns the server's error
 * documents into status codes for the owner. A request goes out at once only when the base class
 * has already sent the pending ones on this connection; otherwise the base class sends it when the
 * connection is up. Incoming XML reaches HandleXml from the base's reader event, with the owner
 * lock held.
 */
#include "engine/streaming/live/LVProtocol.h"

#include <apr_xml.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/streaming/live/ConnectInfo.h"
#include "engine/streaming/live/LiveSettings.h"
#include "sysutils/EngineLog.h"
#include "sysutils/HttpStreamWriter.h"
#include "sysutils/Log.h"
#include "sysutils/Settings.h"

namespace Streaming {

namespace {

constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr char kErrorResponse[] = "errorResponse";
constexpr char kErrorCode[] = "errorCode";
constexpr char kCannotHandleFormat[] = "LVProtocol: message %s can't be handled\n";
constexpr char kCannotHandleEngineFormat[] = "[%s] message \"%s\" can't be handled. \r\n";
constexpr char kDispatchTag[] = "dispatch";
// Bodies are formatted into a buffer of this size on the wire side of the
// servers we talk to; a longer one (only through a huge namespace setting)
// is refused rather than cut.
constexpr size_t kBodyLimit = 2048;

struct ErrorRow {
  long errorCode;
  int status;
};

const ErrorRow kErrorTable[] = {
    {1001, kLiveError1001}, {1002, kLiveError1002}, {1004, kLiveError1004}, {1016, kLiveError1016},
    {1018, kLiveError1018}, {1027, kLiveError1027}, {1028, kLiveError1028}, {1029, kLiveError1029},
    {1036, kLiveError1036}, {1043, kLiveError1043},
};

std::string RootOpen(const char* name) {
  std::string s = kXmlDeclaration;
  s += "<rp:";
  s += name;
  s += " xmlns:rp=\"";
  s += SysUtils::settings().rpNamespace;
  s += "\">";
  return s;
}

const char* ElementText(const apr_xml_elem* e) {
  if (!e || !e->first_cdata.first) return nullptr;
  return e->first_cdata.first->text;
}

}  // namespace

LVProtocol::LVProtocol(ILVProtocolOwner* owner, const char* user, const char* password)
    : LVProtocolBase(owner, user, password) {}

// The owner goes first, so nothing that happens during the goodbye or the shutdown is reported to
// it. The pending request is dropped before the holder is destroyed, because handlers can still
// run until then and a reconnection would send it again.
LVProtocol::~LVProtocol() {
  DetachOwner();
  const std::string body = FormatDisconnectBody();
  if (holder_) holder_->GetWriter()->write(body.data(), static_cast<unsigned>(body.size()), nullptr, 0);
  RemoveFirstPending();
  DestroyHolder();
}

// Marks the requests unsent before closing, and lets go of the request lock before taking the
// connection lock. The pending request itself stays, so a later connection sends it again.
void LVProtocol::Disconnect() {
  ForgetSentRequests();
  std::lock_guard<std::mutex> lock(connectionLock_);
  if (!holder_) return;
  const std::string body = FormatDisconnectBody();
  holder_->GetWriter()->write(body.data(), static_cast<unsigned>(body.size()), nullptr, 0);
  holder_->Close();
}

std::string LVProtocol::FormatLiveBody(const Request& r) {
  char fields[512];
  if (r.streamKind == kStreamKindCamera) {
    // With each number at its widest the text stays below 250 characters, so neither format is cut
    // by the 512-byte buffer.
    snprintf(fields, sizeof fields,
             "<sessionId>%" PRIu32 "</sessionId><serverId>%" PRIu64 "</serverId><cameraId><server>%" PRIu64
             "</server><device>%" PRIu64 "</device></cameraId><profile>%" PRId32
             "</profile><includeContent>0</includeContent>",
             r.sessionId, r.targetServerId, r.serverId, r.deviceId, r.profile);
  } else if (r.streamKind == kStreamKindMetadata) {
    snprintf(fields, sizeof fields,
             "<sessionId>%" PRIu32 "</sessionId><serverId>%" PRIu64 "</serverId><sourceNodeId><server>%" PRIu64
             "</server><device>%" PRIu64 "</device></sourceNodeId><applyStringFilterProfile>%" PRId32
             "</applyStringFilterProfile>",
             r.sessionId, r.targetServerId, r.serverId, r.deviceId, r.profile);
  } else {
    return std::string();
  }
  std::string body = RootOpen("live");
  body += fields;
  body += "</rp:live>";
  // A body of 2047 bytes still passes; one of 2048 comes back empty.
  return body.size() < kBodyLimit ? body : std::string();
}

std::string LVProtocol::FormatDisconnectBody() {
  std::string body = RootOpen("disconnect");
  body += "</rp:disconnect>";
  return body;
}

int LVProtocol::StatusForErrorCode(long errorCode) {
  for (const ErrorRow& row : kErrorTable)
    if (row.errorCode == errorCode) return row.status;
  return -1;
}

void LVProtocol::RequestLive(uint32_t sessionId, int32_t streamKind, uint64_t targetServerId, uint64_t serverId,
                             uint64_t deviceId, int32_t profile) {
  const Request request{sessionId, targetServerId, serverId, deviceId, profile, streamKind};
  std::lock_guard<std::mutex> lock(requestLock_);
  // The list holds one request at most: a new one replaces the old, so a reconnection resumes just
  // the latest stream.
  if (!pending_.empty()) pending_.pop_front();
  pending_.push_back(request);
  SendOrKeepLast();
}

void LVProtocol::WriteRequest(size_t index) {
  auto it = pending_.begin();
  std::advance(it, index);
  const std::string body = FormatLiveBody(*it);
  if (holder_) holder_->GetWriter()->write(body.data(), static_cast<unsigned>(body.size()), nullptr, 0);
}

void LVProtocol::PopFirstPending() { pending_.pop_front(); }

void LVProtocol::HandleXml(const apr_xml_elem* root) {
  if (!root || !root->name) return;
  if (std::strcmp(root->name, kErrorResponse) != 0) {
    SysUtils::logMsg(kCannotHandleFormat, root->name);
    SysUtils::engineLog(kCannotHandleEngineFormat, kDispatchTag, root->name);
    return;
  }
  for (const apr_xml_elem* child = root->first_child; child; child = child->next) {
    if (!child->name || std::strcmp(child->name, kErrorCode) != 0) continue;
    const char* text = ElementText(child);
    // A missing text counts as code 0, which has no row in the table and so reports nothing;
    // "1043" gives kLiveError1043.
    const long code = text ? strtol(text, nullptr, 10) : 0;
    const int status = StatusForErrorCode(code);
    if (status >= 0) Report(status);
  }
  // Cleared for an unknown code too. A close that follows finds the flag already down and adds no
  // kLiveLost to the error.
  connected_.store(false);
}

}  // namespace Streaming
