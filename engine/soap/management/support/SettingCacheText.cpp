#include "engine/soap/management/support/SettingCacheText.h"

#include <mutex>
#include <regex>
#include <sstream>

#include "OrvoBoreaManagementServiceH.h"

namespace SoapBindings {

namespace mgmt = OrvoBoreaManagementService;

namespace {

const char kRootTag[] = "SOAP";

std::mutex &cipherLock()
{
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const CacheTextCipher> &cipherSlot()
{
  static std::shared_ptr<const CacheTextCipher> cipher;
  return cipher;
}

std::shared_ptr<const CacheTextCipher> currentCipher()
{
  std::lock_guard<std::mutex> hold(cipherLock());
  return cipherSlot();
}

}  // namespace

void SettingCacheText::setCipher(std::shared_ptr<const CacheTextCipher> cipher)
{
  std::lock_guard<std::mutex> hold(cipherLock());
  cipherSlot() = std::move(cipher);
}

bool SettingCacheText::carriesSecrets(const std::string &text)
{
  // Members that hold credentials anywhere in the schema (address books,
  // devices, users, e-mail settings, password changes).
  static const std::regex secret("<(password|account|loginName|oldPassword|newPassword)(\\s[^>]*)?>[^<]");
  return std::regex_search(text, secret);
}

SettingCacheText::Result SettingCacheText::write(struct soap *soap, const void *obj, int type, std::string *text)
{
  std::ostringstream out;
  // References as href="#_n" whatever the context read last.
  const short savedVersion = soap->version;
  soap->version = 1;
  const soap_mode saved = soap->omode;
  soap->omode = (soap->omode & ~SOAP_XML_TREE) | SOAP_XML_GRAPH | SOAP_C_UTFSTRING;
  soap->mode = soap->omode;
  soap->os = &out;
  int rc = soap_begin_send(soap);
  if (rc == SOAP_OK) {
    mgmt::soap_markelement(soap, obj, type);
    rc = mgmt::soap_putelement(soap, obj, kRootTag, -1, type);
  }
  if (rc == SOAP_OK)
    rc = soap_end_send(soap);
  soap->os = nullptr;
  soap->omode = saved;
  soap->version = savedVersion;
  if (rc != SOAP_OK)
    return kWriteFailed;
  std::string plain = out.str();
  // For a type it has no case for, the element writer writes nothing and the
  // runtime closes an empty root without a type name.
  const std::size_t root = plain.find(std::string("<") + kRootTag);
  const std::size_t rootEnd = root == std::string::npos ? root : plain.find('>', root);
  if (rootEnd == std::string::npos ||
      plain.substr(root, rootEnd - root).find(" xsi:type=\"") == std::string::npos)
    return kUnknownType;
  const std::shared_ptr<const CacheTextCipher> cipher = currentCipher();
  if (!cipher) {
    if (carriesSecrets(plain))
      return kSecretsNeedCipher;
    *text = std::move(plain);
    return kOk;
  }
  return cipher->encipher(plain, text) ? kOk : kCipherFailed;
}

void *SettingCacheText::read(struct soap *soap, const std::string &stored, int expectedType)
{
  std::string plain;
  const std::shared_ptr<const CacheTextCipher> cipher = currentCipher();
  if (cipher) {
    if (!cipher->decipher(stored, &plain))
      return nullptr;
  } else {
    plain = stored;
  }
  std::istringstream in(plain);
  const soap_mode saved = soap->imode;
  soap->imode |= SOAP_XML_GRAPH | SOAP_C_UTFSTRING;
  soap->is = &in;
  void *obj = nullptr;
  int type = 0;
  if (soap_begin_recv(soap) == SOAP_OK) {
    obj = mgmt::soap_getelement(soap, kRootTag, &type);
    if (obj && soap_end_recv(soap) != SOAP_OK)
      obj = nullptr;
  }
  soap->is = nullptr;
  soap->imode = saved;
  // Whatever the text's xsi:type chose, the caller casts to what it expects.
  return obj && type == expectedType ? obj : nullptr;
}

}  // namespace SoapBindings
