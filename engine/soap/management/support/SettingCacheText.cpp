#include "engine/soap/management/support/SettingCacheText.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapContextPolicy.h"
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
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static std::shared_ptr<const CacheTextCipher> &cipher = *new std::shared_ptr<const CacheTextCipher>;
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

bool isSecretMember(std::string_view text, std::size_t begin, std::size_t end) {
  // The local name: a prefix, if any, is not part of it.
  for (std::size_t i = begin; i < end; ++i)
    if (text[i] == ':') begin = i + 1;
  for (const char *name : kSecretMembers)
    if (end - begin == std::strlen(name) && text.compare(begin, end - begin, name) == 0) return true;
  return false;
}

// What the writer puts around the content of an answer element of one
// type: the text up to the root's content, the namespace declarations of the
// root, and the element's qualified name (the root's xsi:type).
struct WrittenFrame {
  bool known = false;
  std::string head;
  std::string declarations;
  std::string name;
  // What an answer of the type has around its content, and the plain
  // text's end.
  std::string answerOpen;
  std::string answerClose;
  std::string rootClose;
};

// Made once per type and kept for the life of the process.
const WrittenFrame &writtenFrame(int type);

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether `text` holds, from `at` to `end`, nothing but elements and
// character data: no references between elements (SOAP-encoded id, href
// and ref attributes), comments, CDATA or processing instructions.
bool isPlainContent(const std::string &text, std::size_t at, std::size_t end) {
  // Looked for by the rare second character: '<' is everywhere.
  for (const char mark : {'!', '?'})
    for (std::size_t found = text.find(mark, at); found < end; found = text.find(mark, found + 1))
      if (found > at && text[found - 1] == '<') return false;
  // An attribute name ends before its '=' (and any space) and starts after
  // a space or a prefix's colon.
  for (std::size_t eq = text.find('=', at); eq < end; eq = text.find('=', eq + 1)) {
    std::size_t nameEnd = eq;
    while (nameEnd > at && isSpace(text[nameEnd - 1])) --nameEnd;
    for (const char *name : {"id", "ref", "href"}) {
      const std::size_t length = std::strlen(name);
      if (nameEnd - at <= length || text.compare(nameEnd - length, length, name) != 0) continue;
      const char before = text[nameEnd - length - 1];
      if (isSpace(before) || before == ':') return false;
    }
  }
  return true;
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
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static const std::regex &secret =
      *new std::regex("<(password|account|loginName|oldPassword|newPassword|defaultPassword)(\\s[^>]*)?>[^<]");
  return std::regex_search(text, secret);
}

void SettingCacheText::stripSecrets(std::string *text) {
  std::string &in = *text;
  // Large answers hold few credential members: find them by the tails of
  // their names instead of looking at every tag ("assword" covers the four
  // password members, "ccount" the account, "oginName" the login name).
  // memmem skips through the text; a search that starts at every 'a' or 'c'
  // of it does not.
  std::vector<std::size_t> hits;
  for (const char *tail : {"assword", "ccount", "oginName"}) {
    const std::size_t length = std::strlen(tail);
    for (const char *from = in.data(), *end = in.data() + in.size();;) {
      const void *found = memmem(from, static_cast<std::size_t>(end - from), tail, length);
      if (!found) break;
      const char *at = static_cast<const char *>(found);
      hits.push_back(static_cast<std::size_t>(at - in.data()));
      from = at + 1;
    }
  }
  if (hits.empty()) return;
  std::sort(hits.begin(), hits.end());
  // No member name (prefix included) is longer than this.
  constexpr std::size_t kLongestName = 64;
  // Emptying a value only ever shortens the text, so it is rewritten in
  // place: what is kept moves down to `written`, never past what is still
  // to be read (everything from `pos` on stays as it was).
  std::size_t written = 0;
  std::size_t pos = 0;  // everything before it is decided
  auto keep = [&in, &written](std::size_t from, std::size_t count) {
    if (written != from && count > 0) std::memmove(&in[written], &in[from], count);
    written += count;
  };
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
    const std::size_t nameLength = nameEnd - nameBegin;
    const bool endTagFollows =
        next != std::string::npos && next + 3 + nameLength <= in.size() && in.compare(next, 2, "</") == 0 &&
        in.compare(next + 2, nameLength, in, nameBegin, nameLength) == 0 && in[next + 2 + nameLength] == '>';
    if (endTagFollows) {
      keep(pos, gt - pos);
      // "/>" takes the place of the value's first bytes, which are gone.
      in[written++] = '/';
      in[written++] = '>';
      pos = next + 3 + nameLength;
    } else {
      keep(pos, gt + 1 - pos);
      pos = next == std::string::npos ? in.size() : next;
    }
  }
  if (written == pos) return;  // nothing was emptied
  keep(pos, in.size() - pos);
  in.resize(written);
}

namespace {

// How many bytes `a` and `b` have in common from their starts, at most `n`:
// whole blocks through memcmp, the last one byte by byte.
std::size_t commonLength(const char *a, const char *b, std::size_t n) {
  constexpr std::size_t kBlock = 256;
  std::size_t done = 0;
  while (n - done >= kBlock && std::memcmp(a + done, b + done, kBlock) == 0) done += kBlock;
  while (done < n && a[done] == b[done]) ++done;
  return done;
}

}  // namespace

bool SettingCacheText::sameOnceStripped(std::string_view stripped, std::string_view text) {
  // The texts agree up to each credential of `text`, where `stripped` has
  // "/>" in place of the start tag's '>', the value and the end tag. Any
  // other difference is left to stripSecrets.
  constexpr std::size_t kLongestName = 64;  // as stripSecrets bounds names
  std::size_t i = 0;                        // in stripped
  std::size_t j = 0;                        // in text
  for (;;) {
    const std::size_t n = std::min(stripped.size() - i, text.size() - j);
    const std::size_t common = commonLength(stripped.data() + i, text.data() + j, n);
    i += common;
    j += common;
    if (i == stripped.size() && j == text.size()) return true;
    if (i + 1 >= stripped.size() || j == 0 || j >= text.size() || stripped[i] != '/' || stripped[i + 1] != '>' ||
        text[j] != '>' || text[j - 1] == '/')
      return false;
    // The start tag that ends at `j`, and its name.
    const std::size_t lt = text.rfind('<', j);
    if (lt == std::string_view::npos) return false;
    std::size_t nameEnd = lt + 1;
    while (nameEnd < j && isNameChar(text[nameEnd])) ++nameEnd;
    if (nameEnd == lt + 1 || nameEnd - (lt + 1) > kLongestName) return false;
    const char after = text[nameEnd];
    if (!(after == '>' || after == ' ' || after == '\t' || after == '\r' || after == '\n')) return false;
    if (!isSecretMember(text, lt + 1, nameEnd)) return false;
    // The value runs to the next tag, which must be the member's end tag.
    const std::size_t next = text.find('<', j + 1);
    const std::size_t nameLength = nameEnd - (lt + 1);
    if (next == std::string_view::npos || next == j + 1 || next + 3 + nameLength > text.size() ||
        text.compare(next, 2, "</") != 0 || text.compare(next + 2, nameLength, text, lt + 1, nameLength) != 0 ||
        text[next + 2 + nameLength] != '>')
      return false;
    i += 2;
    j = next + 3 + nameLength;
  }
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

namespace {

const WrittenFrame &writtenFrame(int type) {
  static std::mutex lock;
  // Entries are never changed once made, nor removed; the map is never
  // destroyed: the library's threads may still use it while the program exits.
  static std::map<int, WrittenFrame> &frames = *new std::map<int, WrittenFrame>;
  std::lock_guard<std::mutex> hold(lock);
  const auto found = frames.find(type);
  if (found != frames.end()) return found->second;
  WrittenFrame &frame = frames[type];
  // The frame of an empty element of the type, as the writer gives it.
  struct soap *soap = soap_new();
  if (!soap) return frame;
  SoapContextPolicy::apply(soap);
  std::string empty;
  void *object = mgmt::OrvoBoreaManagementService_instantiate(soap, type, nullptr, nullptr, nullptr);
  const bool written = object && SettingCacheText::writePlain(soap, object, type, &empty) == SettingCacheText::kOk;
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  const std::string root = std::string("<") + kRootTag;
  const std::string typeAttribute = " xsi:type=\"";
  const std::size_t rootAt = written ? empty.find(root) : std::string::npos;
  const std::size_t typeAt = rootAt == std::string::npos ? rootAt : empty.find(typeAttribute, rootAt);
  const std::size_t typeEnd = typeAt == std::string::npos ? typeAt : empty.find('"', typeAt + typeAttribute.size());
  if (typeEnd == std::string::npos || typeEnd + 1 >= empty.size() || empty[typeEnd + 1] != '>') return frame;
  frame.head = empty.substr(0, typeEnd + 2);
  frame.declarations = empty.substr(rootAt + root.size(), typeAt - rootAt - root.size());
  frame.name = empty.substr(typeAt + typeAttribute.size(), typeEnd - typeAt - typeAttribute.size());
  frame.answerOpen = "<SOAP-ENV:Envelope" + frame.declarations + "><SOAP-ENV:Body><" + frame.name + ">";
  frame.answerClose = "</" + frame.name + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  frame.rootClose = std::string("</") + kRootTag + ">";
  frame.known = !frame.name.empty();
  return frame;
}

}  // namespace

bool SettingCacheText::plainParts(const std::string &document, int type, PlainParts *parts) {
  const WrittenFrame &frame = writtenFrame(type);
  if (!frame.known) return false;
  std::size_t at = 0;
  // The XML declaration the writer gives (UTF-8), or none.
  const std::size_t declarationEnd = frame.head.find("?>");
  if (declarationEnd != std::string::npos &&
      document.compare(0, declarationEnd + 2, frame.head, 0, declarationEnd + 2) == 0)
    at = declarationEnd + 2;
  while (at < document.size() && isSpace(document[at])) ++at;
  if (document.compare(at, frame.answerOpen.size(), frame.answerOpen) != 0) return false;
  const std::size_t content = at + frame.answerOpen.size();
  std::size_t end = document.size();
  while (end > content && isSpace(document[end - 1])) --end;
  const std::string &close = frame.answerClose;
  if (end - content < close.size() || document.compare(end - close.size(), close.size(), close) != 0) return false;
  end -= close.size();
  if (!isPlainContent(document, content, end)) return false;
  parts->head = frame.head;
  parts->content = std::string_view(document).substr(content, end - content);
  parts->tail = frame.rootClose;
  return true;
}

bool SettingCacheText::plainFromAnswer(const std::string &document, int type, std::string *text) {
  PlainParts parts;
  if (!plainParts(document, type, &parts)) return false;
  *text = parts.joined();
  return true;
}

std::string SettingCacheText::PlainParts::joined() const {
  std::string plain;
  plain.reserve(head.size() + content.size() + tail.size());
  plain.append(head).append(content).append(tail);
  return plain;
}

bool SettingCacheText::partsSameOnceStripped(const std::string &stored, const PlainParts &parts) {
  // Credentials lie in the content only: the head and the tail must be
  // there as they are.
  const std::string_view kept(stored);
  if (kept.size() < parts.head.size() + parts.tail.size() || kept.substr(0, parts.head.size()) != parts.head ||
      kept.substr(kept.size() - parts.tail.size()) != parts.tail)
    return false;
  return sameOnceStripped(kept.substr(parts.head.size(), kept.size() - parts.head.size() - parts.tail.size()),
                          parts.content);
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
