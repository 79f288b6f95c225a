#include "engine/soap/envelope/SoapContextPolicy.h"

#include <stdsoap2.h>
#include <sys/socket.h>

#include "engine/soap/envelope/SoapNamespaces.h"
#include "engine/soap/envelope/SoapSettings.h"

namespace SoapBindings {

void SoapContextPolicy::apply(struct soap *soap)
{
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
}

}  // namespace SoapBindings
