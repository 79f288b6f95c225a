/*
 * Moves single schema objects to and from the plain text form of SettingCacheText, so no cipher is
 * applied here. Writing uses a short-lived context; reading allocates in the caller's context and
 * insists on a tree.
 */
#include "engine/soap/management/support/SoapObjectXml.h"

#include <stdsoap2.h>

#include "engine/soap/envelope/SoapContextPolicy.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/management/support/SettingCacheText.h"

using SoapBindings::SettingCacheText;

void SoapObjectToXml(int type, const void *object, std::string &out) {
  out.clear();
  if (!object) return;
  // A context of its own: any thread may write at any time.
  struct soap *soap = soap_new();
  if (!soap) return;
  SoapBindings::SoapContextPolicy::apply(soap);
  std::string text;
  // Swapping only on kOk keeps a failed write's partial text out of `out`.
  if (SettingCacheText::writePlain(soap, object, type, &text) == SettingCacheText::kOk) out.swap(text);
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

void SoapObjectFromXml(SoapContextWrapper &context, int type, void **out, const std::string &text) {
  if (!out) return;
  *out = nullptr;
  if (!context.GetSoap() || text.empty()) return;
  *out = SettingCacheText::readPlain(context.GetSoap(), text, type, true);
}
