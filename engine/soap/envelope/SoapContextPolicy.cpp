#include "engine/soap/envelope/SoapContextPolicy.h"

#include <stdsoap2.h>
#include <sys/socket.h>

#include <cstddef>

#include "engine/soap/envelope/SoapCallCanceller.h"
#include "engine/soap/envelope/SoapNamespaces.h"
#include "engine/soap/envelope/SoapSettings.h"

namespace {

// Notes when the peer closed the connection during a call, so that a call
// whose answer stopped early is reported as the transport failure it is,
// whatever status line had already arrived; and where the answer's HTTP
// header ended, so that a body shorter than its announced length is known.
const char kCloseWatchId[] = "sentrova-close-watch";

struct CloseWatch {
  std::size_t (*frecv)(struct soap *, char *, std::size_t);
  int (*fparse)(struct soap *);
  bool closed;
  std::size_t headerEnd;  // bytes received up to the end of the header
};

std::size_t watchedRecv(struct soap *soap, char *buf, std::size_t len) {
  auto *watch = static_cast<CloseWatch *>(soap_lookup_plugin(soap, kCloseWatchId));
  if (!watch) return 0;
  const std::size_t n = watch->frecv(soap, buf, len);
  if (n == 0) watch->closed = true;
  return n;
}

int watchedParse(struct soap *soap) {
  auto *watch = static_cast<CloseWatch *>(soap_lookup_plugin(soap, kCloseWatchId));
  if (!watch) return SOAP_PLUGIN_ERROR;
  const int rc = watch->fparse(soap);
  // What is buffered but not yet consumed belongs to the body.
  watch->headerEnd = soap->count - (soap->buflen - soap->bufidx);
  // The runtime reads a negative Content-Length as a huge one and sizes the
  // body of an error reply by it: a length past the largest message taken
  // is refused, and forgotten, before any of it is read.
  if (soap->recv_maxlength && soap->length > soap->recv_maxlength) {
    soap->length = 0;
    return soap->error = SOAP_LENGTH;
  }
  return rc;
}

void deleteWatch(struct soap *, struct soap_plugin *p) { delete static_cast<CloseWatch *>(p->data); }

int copyWatch(struct soap *, struct soap_plugin *dst, struct soap_plugin *src) {
  dst->data = new CloseWatch(*static_cast<CloseWatch *>(src->data));
  return SOAP_OK;
}

int createWatch(struct soap *soap, struct soap_plugin *p, void *) {
  p->id = kCloseWatchId;
  p->data = new CloseWatch{soap->frecv, soap->fparse, false, 0};
  p->fdelete = deleteWatch;
  p->fcopy = copyWatch;
  soap->frecv = watchedRecv;
  soap->fparse = watchedParse;
  return SOAP_OK;
}

}  // namespace

namespace SoapBindings {

void SoapContextPolicy::apply(struct soap *soap) {
  const Settings &s = settings();
  soap_set_imode(soap, SOAP_XML_IGNORENS | SOAP_C_UTFSTRING);
  soap_set_omode(soap, SOAP_C_UTFSTRING);
  soap_clr_imode(soap, SOAP_XML_STRICT);
  soap->maxlevel = s.maxNestingLevel;
  soap->maxlength = s.maxStringLength;
  soap->maxoccurs = s.maxOccurs;
  soap->recv_maxlength = s.maxMessageSize;
  // A server that closes early must give the call an error, not kill the
  // process with SIGPIPE.
  soap->socket_flags = MSG_NOSIGNAL;
  soap_set_namespaces(soap, SoapNamespaces::table());
  if (!soap_lookup_plugin(soap, kCloseWatchId)) soap_register_plugin(soap, createWatch);
  // A thread that may have its calls cancelled (an object's worker) gets
  // every context it sets up watched.
  SoapCallCanceller::watch(soap);
}

int SoapContextPolicy::prepareEndpoint(struct soap *soap, const char *endpoint) {
  if (!soap || !endpoint || soap_tag_cmp(endpoint, "https:*") != 0) return SOAP_OK;
  const Settings &s = settings();
  // The default flags ask for the server's certificate and check the host
  // name; nothing here turns either off.
  return soap_ssl_client_context(soap, SOAP_SSL_DEFAULT, nullptr, nullptr,
                                 s.tlsCaFile.empty() ? nullptr : s.tlsCaFile.c_str(),
                                 s.tlsCaPath.empty() ? nullptr : s.tlsCaPath.c_str(), nullptr);
}

}  // namespace SoapBindings

// Called by the generated call stubs (see GsoapGenerate.cmake).
extern "C" void sentrova_soap_watch_reset(struct soap *soap) {
  if (auto *watch = static_cast<CloseWatch *>(soap_lookup_plugin(soap, kCloseWatchId))) {
    watch->closed = false;
    watch->headerEnd = 0;
  }
}

extern "C" std::size_t sentrova_soap_body_received(struct soap *soap) {
  const auto *watch = static_cast<const CloseWatch *>(soap_lookup_plugin(soap, kCloseWatchId));
  if (!watch || soap->count < watch->headerEnd) return static_cast<std::size_t>(-1);
  return soap->count - watch->headerEnd;
}

extern "C" int sentrova_soap_watch_closed(struct soap *soap) {
  const auto *watch = static_cast<const CloseWatch *>(soap_lookup_plugin(soap, kCloseWatchId));
  return watch && watch->closed;
}

namespace SoapBindings {}  // namespace SoapBindings
