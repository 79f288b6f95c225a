// HTTP status codes that the engine acts on, wherever a reply is read: the
// streaming readers hand them to their protocols, and a SOAP call returns
// the status of a reply that carried no envelope as its own result.
#pragma once

namespace SysUtils {

enum HttpStatus : int {
  kHttpOk = 200,
  // The credentials were refused.
  kHttpUnauthorized = 401,
};

}  // namespace SysUtils
