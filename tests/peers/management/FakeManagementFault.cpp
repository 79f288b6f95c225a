// The fault writer of the fake management server. It is the one place of the
// fake that needs the envelope unit's global fault and detail types, which the
// management binding's own headers hide.

// The management binding's compile definitions hide the global envelope
// types; this unit speaks only the envelope's.
#undef WITH_NOGLOBAL
#include "envH.h"

int fakeManagementFault(struct soap *soap, int errorCode, const char *errorInfo) {
  soap_receiver_fault(soap, "fault", nullptr);
  SOAP_ENV__Detail *detail = soap_new_SOAP_ENV__Detail(soap);
  detail->errorData = soap_new_errorData(soap);
  detail->errorData->errorCode = errorCode;
  detail->errorData->errorInfo = errorInfo ? errorInfo : "";
  soap->fault->detail = detail;
  return SOAP_FAULT;
}
