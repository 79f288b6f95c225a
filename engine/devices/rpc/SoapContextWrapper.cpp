/*
 * Makes, configures and frees the gSOAP context that one wrapper owns. Construction and Reset()
 * both end in Apply(), which sets the policy first and the credentials after it; PrepareCall()
 * sets the credentials again and then readies the endpoint. If soap_new() gives null, Apply() and
 * Reset() do nothing and PrepareCall() returns SOAP_EOM.
 */
#include "engine/devices/rpc/SoapContextWrapper.h"

#include <stdsoap2.h>

#include "engine/devices/rpc/RpcSettings.h"
#include "engine/soap/envelope/SoapContextPolicy.h"
#include "engine/soap/envelope/SoapSettings.h"

SoapContextWrapper::SoapContextWrapper(const char *userName, const char *password, int connectTimeout,
                                       int receiveTimeout, int sendTimeout)
    : soap(soap_new()),
      userName(userName ? userName : ""),
      password(password ? password : ""),
      connectTimeout(connectTimeout),
      receiveTimeout(receiveTimeout),
      sendTimeout(sendTimeout)
{
  Apply();
}

SoapContextWrapper::SoapContextWrapper()
    : SoapContextWrapper("", "", Devices::rpcSettings().connectTimeout, Devices::rpcSettings().receiveTimeout,
                         Devices::rpcSettings().sendTimeout)
{
}

SoapContextWrapper::~SoapContextWrapper()
{
  if (!soap)
    return;
  // The order matters: the C++ objects go first, then the runtime's other data, then the context
  // that tracks both.
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

void SoapContextWrapper::Apply()
{
  if (!soap)
    return;
  SoapBindings::SoapContextPolicy::apply(soap);
  ApplyCredentials();
}

void SoapContextWrapper::ApplyCredentials()
{
  // The context keeps bare pointers, so the strings must outlive it; as const members they never
  // reallocate.
  soap->userid = userName.c_str();
  soap->passwd = password.c_str();
  soap->connect_timeout = connectTimeout;
  soap->recv_timeout = receiveTimeout;
  soap->send_timeout = sendTimeout;
}

void SoapContextWrapper::Reset()
{
  if (!soap)
    return;
  // soap_done alone would drop the list of the previous answer's objects
  // without running their destructors.
  soap_destroy(soap);
  soap_end(soap);
  soap_clr_mime(soap);
  soap_done(soap);
  soap_init(soap);
  Apply();
}

int SoapContextWrapper::PrepareCall(const char *endpoint)
{
  if (!soap)
    return SOAP_EOM;
  ApplyCredentials();
  const int rc = SoapBindings::SoapContextPolicy::prepareEndpoint(soap, endpoint);
  if (rc != SOAP_OK)
    soap->error = rc;
  return rc;
}

std::string SoapContextWrapper::RpcEndpoint(const std::string &baseUrl)
{
  return baseUrl + SoapBindings::settings().rpcPath;
}
