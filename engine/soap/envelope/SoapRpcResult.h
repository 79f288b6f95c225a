#pragma once

#include <string>

#include "sysutils/HttpStatus.h"

struct soap;

namespace SoapBindings {

// Result codes of the management and recording services as the engine's
// callers see them.
enum RpcResultCode : int {
  kRpcSuccess = 1000,
  kRpcStepNotRecognised = 1001,
  kRpcSessionIdWrong = 1004,
  kRpcNotAuthorised = SysUtils::kHttpUnauthorized,
};

// Runtime codes of a call whose answer was a fault (what the call stub
// returns when no errorData decides the result).
enum SoapFaultCode : int {
  kSoapClientFault = 1,  // "Client" (1.1) or "Sender" (1.2)
  kSoapServerFault = 2,  // "Server" (1.1) or "Receiver" (1.2)
  kSoapTagMismatch = 3,
  kSoapTypeError = 4,
  kSoapNoMethod = 6,
  kSoapMustUnderstand = 8,
  kSoapOtherFault = 12,  // any other fault code
  kSoapHrefMissing = 25,
  kSoapConnectFailed = 28,
  kSoapVersionMismatch = 39,
};

// Turns a call's outcome into the caller's result code: the errorCode of the
// errorData inside a SOAP 1.1 fault detail when the answer carried one,
// otherwise the call's own return code, 1000 for success. A SOAP 1.2 fault's
// detail is read but not consulted.
class SoapRpcResult {
 public:
  static int code(const struct soap *soap, int callResult);

  // The errorData of the context's SOAP 1.1 fault detail, when present.
  static bool errorData(const struct soap *soap, int *errorCode, std::string *errorInfo);

  // The fault text (faultstring, or the SOAP 1.2 reason) and the detail kept as
  // literal XML; empty when the context holds no fault.
  static std::string faultString(struct soap *soap);
  static std::string faultDetailText(const struct soap *soap);
};

}  // namespace SoapBindings
