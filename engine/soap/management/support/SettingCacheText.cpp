#include "engine/soap/management/support/SettingCacheText.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <regex>
#include <sstream>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapSettings.h"

namespace SoapBindings {

namespace mgmt = OrvoBoreaManagementService;

namespace {

const char kRootTag[] = "SOAP";

std::mutex &cipherLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const CacheTextCipher> &cipherSlot() {
  static std::shared_ptr<const CacheTextCipher> cipher;
  return cipher;
}

std::shared_ptr<const CacheTextCipher> currentCipher() {
  std::lock_guard<std::mutex> hold(cipherLock());
  return cipherSlot();
}

// Members that hold credentials anywhere in the schema (address books,
// devices, users, e-mail and FTP settings, password changes, default device
// accounts).
const char *const kSecretMembers[] = {"password",    "account",     "loginName",
                                      "oldPassword", "newPassword", "defaultPassword"};

bool isSecretMember(const std::string &text, std::size_t begin, std::size_t end) {
  // The local name: a prefix, if any, is not part of it.
  for (std::size_t i = begin; i < end; ++i)
    if (text[i] == ':') begin = i + 1;
  for (const char *name : kSecretMembers)
    if (end - begin == std::strlen(name) && text.compare(begin, end - begin, name) == 0) return true;
  return false;
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':';
}

}  // namespace

void SettingCacheText::setCipher(std::shared_ptr<const CacheTextCipher> cipher) {
  std::lock_guard<std::mutex> hold(cipherLock());
  cipherSlot() = std::move(cipher);
}

bool SettingCacheText::carriesSecrets(const std::string &text) {
  static const std::regex secret(
      "<(password|account|loginName|oldPassword|newPassword|defaultPassword)(\\s[^>]*)?>[^<]");
  return std::regex_search(text, secret);
}

void SettingCacheText::stripSecrets(std::string *text) {
  const std::string &in = *text;
  // Large answers hold few credential members: find them by the tails of
  // their names instead of looking at every tag ("assword" covers the four
  // password members, "ccount" the account, "oginName" the login name).
  std::vector<std::size_t> hits;
  for (const char *tail : {"assword", "ccount", "oginName"})
    for (std::size_t p = in.find(tail); p != std::string::npos; p = in.find(tail, p + 1)) hits.push_back(p);
  if (hits.empty()) return;
  std::sort(hits.begin(), hits.end());
  // No member name (prefix included) is longer than this.
  constexpr std::size_t kLongestName = 64;
  std::string out;
  bool changed = false;
  std::size_t pos = 0;  // everything before it is decided
  for (const std::size_t hit : hits) {
    if (hit < pos) continue;
    std::size_t nameBegin = hit;
    while (nameBegin > pos && hit - nameBegin < kLongestName && isNameChar(in[nameBegin - 1])) --nameBegin;
    if (nameBegin == 0 || nameBegin - 1 < pos || in[nameBegin - 1] != '<') continue;
    std::size_t nameEnd = hit;
    while (nameEnd < in.size() && nameEnd - nameBegin < kLongestName && isNameChar(in[nameEnd])) ++nameEnd;
    const std::size_t gt = nameEnd < in.size() ? in.find('>', nameEnd) : std::string::npos;
    const bool nameEnds = nameEnd < in.size() && (in[nameEnd] == '>' || in[nameEnd] == '/' || in[nameEnd] == ' ' ||
                                                  in[nameEnd] == '\t' || in[nameEnd] == '\r' || in[nameEnd] == '\n');
    if (gt == std::string::npos || !nameEnds || in[gt - 1] == '/' || !isSecretMember(in, nameBegin, nameEnd)) continue;
    // The value ends at the next tag (the writer escapes every '<' of a
    // value). Written as the writer writes an empty member: "<name/>".
    const std::size_t next = in.find('<', gt + 1);
    if (next == gt + 1 && in.compare(next, 2, "</") == 0) continue;  // already empty
    if (!changed) {
      out.reserve(in.size());
      changed = true;
    }
    const std::string endTag = "</" + in.substr(nameBegin, nameEnd - nameBegin) + ">";
    if (next != std::string::npos && in.compare(next, endTag.size(), endTag) == 0) {
      out.append(in, pos, gt - pos);
      out.append("/>");
      pos = next + endTag.size();
    } else {
      out.append(in, pos, gt + 1 - pos);
      pos = next == std::string::npos ? in.size() : next;
    }
  }
  if (!changed) return;
  out.append(in, pos, std::string::npos);
  text->swap(out);
}

bool SettingCacheText::isTree(const void *obj, int type) {
  if (!obj) return true;
  struct soap *scratch = soap_new1(SOAP_XML_GRAPH);
  if (!scratch) return false;
  mgmt::soap_markelement(scratch, obj, type);
  bool twice = false;
  for (int i = 0; i < SOAP_PTRHASH && !twice; i++)
    for (struct soap_plist *pp = scratch->pht[i]; pp; pp = pp->next)
      // Plain strings may share their characters; they hold no pointers.
      if (pp->mark1 != 0 && pp->type != SOAP_TYPE_OrvoBoreaManagementService_string &&
          pp->type != SOAP_TYPE_OrvoBoreaManagementService__XML) {
        twice = true;
        break;
      }
  soap_destroy(scratch);
  soap_end(scratch);
  soap_free(scratch);
  return !twice;
}

SettingCacheText::Result SettingCacheText::write(struct soap *soap, const void *obj, int type, std::string *text) {
  std::string plain;
  const Result written = writePlain(soap, obj, type, &plain);
  if (written != kOk) return written;
  const std::shared_ptr<const CacheTextCipher> cipher = currentCipher();
  if (!cipher) {
    if (carriesSecrets(plain)) return kSecretsNeedCipher;
    *text = std::move(plain);
    return kOk;
  }
  return cipher->encipher(plain, text) ? kOk : kCipherFailed;
}

SettingCacheText::Result SettingCacheText::writePlain(struct soap *soap, const void *obj, int type, std::string *text) {
  // Straight into the string: a string stream copied large answers twice
  // more on their way.
  std::string plain;
  int (*const savedSend)(struct soap *, const char *, size_t) = soap->fsend;
  void *const savedUser = soap->user;
  std::ostream *const savedStream = soap->os;
  soap->user = &plain;
  soap->fsend = [](struct soap *s, const char *data, size_t n) {
    static_cast<std::string *>(s->user)->append(data, n);
    return SOAP_OK;
  };
  soap->os = nullptr;
  // References as href="#_n" whatever the context read last.
  const short savedVersion = soap->version;
  soap->version = 1;
  const soap_mode saved = soap->omode;
  // Buffered: unbuffered, the runtime hands every tag and value on alone.
  soap->omode = (soap->omode & ~(SOAP_XML_TREE | SOAP_IO)) | SOAP_IO_BUFFER | SOAP_XML_GRAPH | SOAP_C_UTFSTRING;
  soap->mode = soap->omode;
  int rc = soap_begin_send(soap);
  if (rc == SOAP_OK) {
    mgmt::soap_markelement(soap, obj, type);
    rc = mgmt::soap_putelement(soap, obj, kRootTag, -1, type);
  }
  if (rc == SOAP_OK) rc = soap_end_send(soap);
  soap->fsend = savedSend;
  soap->user = savedUser;
  soap->os = savedStream;
  soap->omode = saved;
  soap->version = savedVersion;
  if (rc != SOAP_OK) return kWriteFailed;
  // For a type it has no case for, the element writer writes nothing and the
  // runtime closes an empty root without a type name.
  const std::size_t root = plain.find(std::string("<") + kRootTag);
  const std::size_t rootEnd = root == std::string::npos ? root : plain.find('>', root);
  if (rootEnd == std::string::npos || plain.substr(root, rootEnd - root).find(" xsi:type=\"") == std::string::npos)
    return kUnknownType;
  *text = std::move(plain);
  return kOk;
}

void *SettingCacheText::read(struct soap *soap, const std::string &stored, int expectedType) {
  std::string plain;
  const std::shared_ptr<const CacheTextCipher> cipher = currentCipher();
  if (cipher) {
    if (!cipher->decipher(stored, &plain)) return nullptr;
  } else {
    plain = stored;
  }
  return readPlain(soap, plain, expectedType, false);
}

void *SettingCacheText::readPlain(struct soap *soap, const std::string &plain, int expectedType, bool requireTree) {
  std::istringstream in(plain);
  const soap_mode saved = soap->imode;
  // Whatever the caller's context allows, stored text is read within the
  // limits of the settings.
  const Settings &limits = settings();
  const unsigned int savedLevel = soap->maxlevel;
  const long savedLength = soap->maxlength;
  const std::size_t savedOccurs = soap->maxoccurs;
  soap->maxlevel = std::min(soap->maxlevel, limits.maxNestingLevel);
  soap->maxlength = soap->maxlength > 0 ? std::min(soap->maxlength, limits.maxStringLength) : limits.maxStringLength;
  soap->maxoccurs = std::min(soap->maxoccurs, limits.maxOccurs);
  std::istream *const savedStream = soap->is;
  soap->imode |= SOAP_XML_GRAPH | SOAP_C_UTFSTRING;
  soap->is = &in;
  void *obj = nullptr;
  int type = 0;
  const short savedVersion = soap->version;
  if (soap_begin_recv(soap) == SOAP_OK) {
    // The text is written SOAP-encoded and is read so: outside an envelope
    // the runtime would pass over the encoding attributes of float arrays
    // (an item's position, the declared item type).
    soap->version = 1;
    obj = mgmt::soap_getelement(soap, kRootTag, &type);
    if (obj && soap_end_recv(soap) != SOAP_OK) obj = nullptr;
  }
  soap->version = savedVersion;
  soap->is = savedStream;
  soap->imode = saved;
  soap->maxlevel = savedLevel;
  soap->maxlength = savedLength;
  soap->maxoccurs = savedOccurs;
  // Whatever the text's xsi:type chose, the caller casts to what it expects.
  if (!obj || type != expectedType) return nullptr;
  return !requireTree || isTree(obj, type) ? obj : nullptr;
}

}  // namespace SoapBindings
