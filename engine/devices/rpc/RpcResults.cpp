#include "engine/devices/rpc/RpcResults.h"

#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/firstgen/IBorea1XRPCProtocol.h"

const char kRpcTextOk[] = "RPC OK";
const char kRpcTextErrorCode[] = "RPC Failed, error code:";
const char kRpcTextErrorInfo[] = ", error info:";
const char kRpcTextRetCode[] = "RPC Failed, retCode:";
const char kRpcTextNoContext[] = "Wrong argument. soapCtx is NULL";

namespace {

struct Borea1XCodeRow {
  int result;  // the first-generation protocol object's result
  int code;    // the engine's code
};

// Any other result passes through unchanged (a fault's own error number).
const Borea1XCodeRow kBorea1XCodes[] = {
    {Borea1X::kBoreaOk, kRpcResultOk},  {10001, 1001},
    {Borea1X::kBoreaServerFault, 2},  // as the runtime's server-fault number
    {Borea1X::kBoreaUnreachable, 1027}, {Borea1X::kBoreaMissingInput, 1036},
};

// The server's text goes into a log line of its own: it must stay one line.
std::string oneLine(std::string text) {
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return text;
}

}  // namespace

int GetRpcResultCode(const SoapContextWrapper *context, int result) {
  int errorCode = 0;
  if (context && context->ErrorData(&errorCode, nullptr)) return errorCode;
  return result != 0 ? result : kRpcResultOk;
}

std::string GetRpcResultText(const SoapContextWrapper *context, int result) {
  if (!context) return kRpcTextNoContext;
  if (result == 0) return kRpcTextOk;
  int errorCode = 0;
  std::string errorInfo;
  if (context->ErrorData(&errorCode, &errorInfo))
    return kRpcTextErrorCode + std::to_string(errorCode) + kRpcTextErrorInfo + oneLine(errorInfo);
  return kRpcTextRetCode + std::to_string(result);
}

int Borea1XResultToCode(int result) {
  for (const Borea1XCodeRow &row : kBorea1XCodes)
    if (row.result == result) return row.code;
  return result;
}

std::string Borea1XResultText(int result) {
  return result == 0 ? std::string(kRpcTextOk) : kRpcTextRetCode + std::to_string(result);
}
