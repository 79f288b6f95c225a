/*
 * Builds the wide and UTF-8 forms of the connection record and converts between them field by
 * field. Only the default wide constructor makes a new client GUID; a conversion carries the
 * existing one over.
 */
#include "engine/textprotocols/transport/RoServerInfo.h"

#include <apr_uuid.h>

#include "engine/textprotocols/transport/RpText.h"

namespace {

std::wstring NewClientGuid() {
  apr_uuid_t uuid;
  apr_uuid_get(&uuid);
  char text[APR_UUID_FORMATTED_LENGTH + 1];
  apr_uuid_format(text, &uuid);
  std::wstring out;
  // Lowers only A to F, so the GUID has one letter case: B becomes b, while digits and hyphens
  // pass unchanged.
  for (const char* p = text; *p; ++p) out += static_cast<wchar_t>(*p >= 'A' && *p <= 'F' ? *p - 'A' + 'a' : *p);
  return out;
}

// A field added to RoServerInfoFields must be added here too, or it keeps its default after a
// conversion.
template <typename To, typename From, typename Convert>
void ConvertFields(RoServerInfoFields<To>& to, const RoServerInfoFields<From>& from, Convert convert) {
  to.host = convert(from.host);
  to.userName = convert(from.userName);
  to.password = convert(from.password);
  to.clientGUID = convert(from.clientGUID);
  to.serverType = convert(from.serverType);
  to.version = convert(from.version);
  to.serverIdentification = convert(from.serverIdentification);
  to.modelType = convert(from.modelType);
  to.oemName = convert(from.oemName);
  to.sessionNo = from.sessionNo;
  to.port = from.port;
  to.cseq = from.cseq;
  to.allowChannels = from.allowChannels;
  to.smartGuard = from.smartGuard;
  to.pos = from.pos;
  to.counting = from.counting;
  to.emap = from.emap;
  to.serverKind = from.serverKind;
  for (int i = 0; i < kRoChannelFlagCount; ++i) to.channelFlags[i] = from.channelFlags[i];
}

}  // namespace

RoServerInfoW::RoServerInfoW() {
  f.modelType = L"KelvandorNormal";
  f.clientGUID = NewClientGuid();
}

RoServerInfoW::RoServerInfoW(const RoServerInfo& info) {
  ConvertFields(f, info.fields(), [](const std::string& s) { return Utf8ToWide(s); });
}

RoServerInfo::RoServerInfo(const RoServerInfoW& info) {
  ConvertFields(f, info.fields(), [](const std::wstring& s) { return WideToUtf8(s); });
}

// An index outside 0 to 95 is ignored.
void RoServerInfo::SetChannelFlag(int index, bool value) {
  if (index >= 0 && index < kRoChannelFlagCount) f.channelFlags[index] = value;
}

bool RoServerInfo::GetChannelFlag(int index) const {
  // The range tests come first, so an index outside the array gives false without being read.
  return index >= 0 && index < kRoChannelFlagCount && f.channelFlags[index];
}
