#pragma once

// The outcome of a remote call as the engine reports it: one result code
// (1000 for success) and one log line.

#include <string>

class SoapContextWrapper;

// Success throughout the engine.
constexpr int kRpcResultOk = 1000;

// Log texts, spelled as the engine writes them.
extern const char kRpcTextOk[];         // "RPC OK"
extern const char kRpcTextErrorCode[];  // "RPC Failed, error code:"
extern const char kRpcTextErrorInfo[];  // ", error info:"
extern const char kRpcTextRetCode[];    // "RPC Failed, retCode:"
extern const char kRpcTextNoContext[];  // "Wrong argument. soapCtx is NULL"

// Second generation. `result` is what the generated call stub returned (0,
// or the gSOAP runtime's error number). The code is the server's own error
// number when the fault's SOAP 1.1 detail carries an errorData, otherwise
// the stub's result, 1000 for 0. Read it before the context is reset.
int GetRpcResultCode(const SoapContextWrapper *context, int result);
// The log line of the same outcome; `context` may be null.
std::string GetRpcResultText(const SoapContextWrapper *context, int result);

// First generation: the result of an operation of the first-generation
// protocol object mapped into the engine's codes, and its log line.
int Borea1XResultToCode(int result);
std::string Borea1XResultText(int result);
