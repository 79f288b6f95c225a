/*
 * Speaks the first-generation live protocol: a request becomes the query string of a GET, and
 * fault documents from the server become status codes for the owner. It keeps one pending request
 * and leaves the sending after a reconnection to the base class. Unlike the second generation it
 * writes no goodbye when it is destroyed.
 */
#include <apr_xml.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "engine/streaming/live/LVProtocol.h"
#include "sysutils/HttpStreamWriter.h"

namespace Streaming {

namespace {

constexpr char kQueryFormat[] = "?sensor=%u&profile=%s";
// The position is the profile index of a request, and kProfileCount must match the number of
// names.
const char* const kProfileNames[] = {"Original", "Low", "Minimum"};
constexpr int kProfileCount = 3;
constexpr char kEnvelope[] = "Envelope";
constexpr char kBody[] = "Body";
constexpr char kFault[] = "Fault";
constexpr char kFaultCode[] = "faultcode";
// The length of "faultcode": case is ignored, and a longer name that starts with it also matches.
constexpr size_t kFaultCodeCompare = 9;

bool NameIs(const apr_xml_elem* e, const char* name) { return e->name && strcmp(e->name, name) == 0; }

}  // namespace

LVProtocolBorea::LVProtocolBorea(ILVProtocolOwner* owner, const char* user, const char* password)
    : LVProtocolBase(owner, user, password) {
  holder_->GetWriter()->setGetMode(1);
}

LVProtocolBorea::~LVProtocolBorea() {
  DetachOwner();
  RemoveFirstPending();
  DestroyHolder();
}

std::string LVProtocolBorea::FormatQuery(const Request& r) {
  // Negative indexes are treated like those above 2: nothing is sent.
  if (r.profileIndex < 0 || r.profileIndex >= kProfileCount) return std::string();
  char query[64];
  // Sensor 7 with profile index 1 gives "?sensor=7&profile=Low". The longest query has 35
  // characters, well within the buffer.
  snprintf(query, sizeof query, kQueryFormat, r.sensor, kProfileNames[r.profileIndex]);
  return query;
}

int LVProtocolBorea::StatusForFaultCode(long faultCode) {
  if (faultCode == 1002) return kLiveError1002;
  if (faultCode == 1043) return kLiveError1043;
  return -1;
}

void LVProtocolBorea::RequestLive(uint32_t, int32_t, uint64_t, uint64_t, uint64_t deviceId, int32_t profile) {
  // Just the low 32 bits of the device id name the sensor: 0x100000005 asks for sensor 5. Session,
  // stream kind and server ids are not sent in this generation.
  const Request request{static_cast<uint32_t>(deviceId & 0xFFFFFFFFu), profile};
  std::lock_guard<std::mutex> lock(requestLock_);
  if (!pending_.empty()) pending_.pop_front();
  pending_.push_back(request);
  SendOrKeepLast();
}

void LVProtocolBorea::WriteRequest(size_t index) {
  auto it = pending_.begin();
  std::advance(it, index);
  const std::string query = FormatQuery(*it);
  if (!query.empty() && holder_)
    holder_->GetWriter()->write(query.data(), static_cast<unsigned>(query.size()), nullptr, 0);
}

void LVProtocolBorea::PopFirstPending() { pending_.pop_front(); }

// Goes down through Envelope and Body and otherwise along the siblings, without coming back up. A
// fault is thus found inside the envelope or as the root itself.
void LVProtocolBorea::HandleXml(const apr_xml_elem* root) {
  const apr_xml_elem* e = root;
  while (e) {
    if (NameIs(e, kEnvelope) || NameIs(e, kBody)) {
      e = e->first_child;
      continue;
    }
    if (NameIs(e, kFault)) {
      const apr_xml_elem* first = e->first_child;
      if (first && first->name && strncasecmp(first->name, kFaultCode, kFaultCodeCompare) == 0) {
        // The fault number sits in the detail: the third child's first child.
        const apr_xml_elem* third = first->next ? first->next->next : nullptr;
        const apr_xml_elem* number = third ? third->first_child : nullptr;
        const char* text = number && number->first_cdata.first ? number->first_cdata.first->text : nullptr;
        if (text) {
          const int status = StatusForFaultCode(strtol(text, nullptr, 10));
          // A fault number without a status is passed over silently; 1002 and 1043 are the two
          // that have one.
          if (status >= 0) Report(status);
        }
      }
    }
    e = e->next;
  }
}

}  // namespace Streaming
