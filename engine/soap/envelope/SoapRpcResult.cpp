/*
 * Reads the outcome of a finished gSOAP call from its context: a result code, the fault's text and
 * its detail. Everything handed back is a copy, so it outlives the context's objects.
 */
#include "engine/soap/envelope/SoapRpcResult.h"

#include "envH.h"

namespace SoapBindings {

bool SoapRpcResult::errorData(const struct soap *soap, int *errorCode, std::string *errorInfo) {
  // The SOAP 1.1 member only: a SOAP 1.2 fault carries its detail in
  // SOAP_ENV__Detail, which the result code does not look at.
  if (!soap || !soap->fault || !soap->fault->detail || !soap->fault->detail->errorData) return false;
  const struct ::errorData *data = soap->fault->detail->errorData;
  if (errorCode) *errorCode = data->errorCode;
  if (errorInfo) *errorInfo = data->errorInfo;
  return true;
}

int SoapRpcResult::code(const struct soap *soap, int callResult) {
  int fromDetail = 0;
  // Looks at the detail only after a failed call: 12 with errorCode 1004 gives 1004, 12 without
  // errorData stays 12, and 0 gives 1000.
  if (callResult != SOAP_OK && errorData(soap, &fromDetail, nullptr)) return fromDetail;
  return callResult == SOAP_OK ? kRpcSuccess : callResult;
}

std::string SoapRpcResult::faultString(struct soap *soap) {
  if (!soap || !soap->fault) return std::string();
  const char **text = soap_faultstring(soap);
  return text && *text ? std::string(*text) : std::string();
}

std::string SoapRpcResult::faultDetailText(const struct soap *soap) {
  if (!soap || !soap->fault) return std::string();
  // A 1.1 detail wins even when its __any is null.
  const struct SOAP_ENV__Detail *detail = soap->fault->detail ? soap->fault->detail : soap->fault->SOAP_ENV__Detail;
  return detail && detail->__any ? std::string(detail->__any) : std::string();
}

}  // namespace SoapBindings
