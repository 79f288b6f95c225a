/*
 * Owns one SOAP context and carries it through its calls. Construction creates the context and
 * applies the engine's policy, the credentials and the time-outs; PrepareCall() readies it for an
 * address, and the answer's text, error data and attachments are read from it afterwards. Reset()
 * releases what the last answer left and sets the context up again for reuse.
 */
#include "engine/soap/envelope/SoapContextWrapper.h"

#include <stdsoap2.h>

#include "engine/soap/envelope/SoapContextPolicy.h"
#include "engine/soap/envelope/SoapReceivedText.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "engine/soap/envelope/SoapSettings.h"
#include "engine/soap/envelope/SoapSpareContext.h"

SoapContextWrapper::SoapContextWrapper(const char *userName, const char *password, int connectTimeout,
                                       int receiveTimeout, int sendTimeout)
    : soap(sentrova_soap_new_context(SOAP_IO_DEFAULT)),
      userName(userName ? userName : ""),
      password(password ? password : ""),
      connectTimeout(connectTimeout),
      receiveTimeout(receiveTimeout),
      sendTimeout(sendTimeout) {
  // Runs after the strings are built, because the context takes pointers to their characters.
  Apply();
}

SoapContextWrapper::SoapContextWrapper() : SoapContextWrapper("", "", 0, 0, 0) {}

SoapContextWrapper::~SoapContextWrapper() {
  if (!soap) return;
  sentrova_soap_free_context(soap);
}

void SoapContextWrapper::Apply() {
  if (!soap) return;
  SoapBindings::SoapContextPolicy::apply(soap);
  ApplyCredentials();
}

void SoapContextWrapper::ApplyCredentials() {
  soap->userid = userName.c_str();
  soap->passwd = password.c_str();
  // The runtime counts a positive time-out in seconds and a negative one in microseconds; 0, as
  // the default constructor passes, sets no limit.
  soap->connect_timeout = connectTimeout;
  soap->recv_timeout = receiveTimeout;
  soap->send_timeout = sendTimeout;
}

void SoapContextWrapper::Reset() {
  if (!soap) return;
  // soap_done alone would drop the list of the previous answer's objects
  // without running their destructors.
  soap_destroy(soap);
  soap_end(soap);
  soap_clr_mime(soap);
  soap_done(soap);
  soap_init(soap);
  // soap_done removed the plugins and soap_init restored the runtime's defaults, so policy and
  // credentials have to be set again.
  Apply();
}

int SoapContextWrapper::PrepareCall(const char *endpoint) {
  if (!soap) return NoContext();
  // Assigning to userName or password can move their characters, so the pointers are renewed
  // before the call.
  ApplyCredentials();
  const int rc = SoapBindings::SoapContextPolicy::prepareEndpoint(soap, endpoint);
  if (rc != SOAP_OK) soap->error = rc;
  return rc;
}

// Without a context there is no error field to read, so the out-of-memory code is returned
// directly.
int SoapContextWrapper::NoContext() { return SOAP_EOM; }

void SoapContextWrapper::ReadFrom(std::istream *in) {
  if (soap) soap->is = in;
}

void SoapContextWrapper::KeepReceivedText() { SoapBindings::SoapReceivedText::keep(soap); }

bool SoapContextWrapper::ReceivedDocument(std::string *out) const {
  return SoapBindings::SoapReceivedText::document(soap, out);
}

bool SoapContextWrapper::ErrorData(int *errorCode, std::string *errorInfo) const {
  return SoapBindings::SoapRpcResult::errorData(soap, errorCode, errorInfo);
}

int SoapContextWrapper::AttachToNextCall(const char *boundary, const char *startId, const char *bytes, std::size_t size,
                                         const char *type, const char *id) {
  if (!soap) return NoContext();
  soap_set_mime(soap, boundary, startId);
  // The runtime only reads the bytes; its interface is not const.
  if (soap_set_mime_attachment(soap, const_cast<char *>(bytes), size, SOAP_MIME_BINARY, type, id, nullptr, nullptr) !=
      SOAP_OK)
    return soap->error;
  return SOAP_OK;
}

std::vector<SoapContextWrapper::Attachment> SoapContextWrapper::ReceivedAttachments() const {
  std::vector<Attachment> parts;
  if (!soap) return parts;
  for (const struct soap_multipart *part = soap->mime.list; part; part = part->next) {
    Attachment a;
    a.id = part->id ? part->id : "";
    a.type = part->type ? part->type : "";
    a.data = part->ptr;
    // A part without data reports size 0, whatever length the runtime noted.
    a.size = part->ptr ? part->size : 0;
    parts.push_back(std::move(a));
  }
  return parts;
}

void SoapContextWrapper::Delete(void *object) {
  // The check on object matters: given a null pointer, soap_delete releases every object the
  // context manages.
  if (soap && object) soap_delete(soap, object);
}

std::string SoapContextWrapper::RpcEndpoint(const std::string &baseUrl) {
  // The texts are joined as they stand, with no slash added or removed.
  return baseUrl + SoapBindings::settings().rpcPath;
}
