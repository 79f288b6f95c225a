#include "engine/devices/cache/CServerSettingCache.h"

#include <utility>

#include "engine/soap/management/support/SettingCacheText.h"
#include "engine/soap/management/support/SoapObjectXml.h"

CServerSettingCache::CServerSettingCache() = default;

CServerSettingCache::~CServerSettingCache() = default;

bool CServerSettingCache::SaveSettingText(DataSetType type, std::string text, std::uint64_t key) {
  std::string &stored = settings[static_cast<int>(type)][key];
  // What is kept holds no credentials: text that strips to it changes nothing,
  // and is told so without stripping it.
  if (!stored.empty() && SoapBindings::SettingCacheText::sameOnceStripped(stored, text)) return false;
  SoapBindings::SettingCacheText::stripSecrets(&text);
  if (stored == text) return false;
  stored.swap(text);
  changed = true;
  return true;
}

bool CServerSettingCache::SaveSetting(DataSetType type, const void *object, std::uint64_t key) {
  std::string text;
  SoapObjectToXml(static_cast<int>(SoapBindings::managementSoapType(type)), object, text);
  return SaveSettingText(type, std::move(text), key);
}

bool CServerSettingCache::SaveAnswer(DataSetType type, const void *object, const std::string &document,
                                     std::uint64_t key) {
  using SoapBindings::SettingCacheText;
  SettingCacheText::PlainParts parts;
  if (document.empty() ||
      !SettingCacheText::plainParts(document, static_cast<int>(SoapBindings::managementSoapType(type)), &parts))
    return SaveSetting(type, object, key);
  // An answer that has not changed since it was kept is told from the
  // document itself, without making its text.
  const std::string &kept = KeptText(type, key);
  if (!kept.empty() && SettingCacheText::partsSameOnceStripped(kept, parts)) return false;
  return SaveSettingText(type, parts.joined(), key);
}

void CServerSettingCache::Clear() {
  settings.clear();
  changed = false;
}

std::string CServerSettingCache::SettingText(DataSetType type, std::uint64_t key) const { return KeptText(type, key); }

const std::string &CServerSettingCache::KeptText(DataSetType type, std::uint64_t key) const {
  // Never destroyed: the library's threads may still read it while the
  // program exits.
  static const std::string &none = *new std::string;
  const auto byType = settings.find(static_cast<int>(type));
  if (byType == settings.end()) return none;
  const auto byKey = byType->second.find(key);
  return byKey == byType->second.end() ? none : byKey->second;
}
