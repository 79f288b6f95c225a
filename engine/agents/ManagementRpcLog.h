// The lines the second-generation management agent writes around each of
// its calls: one before the call, naming the generated stub, and the result
// text of a call that failed. Neither ends the line, so a run of calls reads
// as one line on standard output.
#pragma once

#include "engine/devices/rpc/RpcResults.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "sysutils/EngineLog.h"

namespace ManagementRpcLog {

// `operation` is the service's operation name ("getCurrentRole").
inline void Begin(const char *operation) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "soap_call_rp__%s begin", operation);
}

// Writes the failure of `result` and gives its result code.
inline int Failed(const SoapContextWrapper &context, int result) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", GetRpcResultText(&context, result).c_str());
  return GetRpcResultCode(&context, result);
}

}  // namespace ManagementRpcLog
