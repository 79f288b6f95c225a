#pragma once

#include <string>
#include <utility>

struct soap;

// The gSOAP context of one second-generation request, or of one short
// sequence of requests joined by Reset(), made on the stack of the thread
// that calls. It carries the HTTP Basic credentials, the three time-outs and
// the engine's context policy (UTF-8 in and out, size and depth limits).
// Every object a response creates lives in the context and goes with the
// wrapper: callers copy what they need before it is destroyed.
//
// Calls go through Call() (or PrepareCall() right before a stub): the gSOAP
// runtime forgets the credentials once a call has sent them, and an https
// address needs its TLS set up per call.
class SoapContextWrapper {
 public:
  // Time-outs in seconds; 0 means none.
  SoapContextWrapper(const char *userName, const char *password, int connectTimeout, int receiveTimeout,
                     int sendTimeout);
  // No credentials and the default time-outs of the settings: for reading
  // and writing stored text, where no call is made.
  SoapContextWrapper();
  virtual ~SoapContextWrapper();
  SoapContextWrapper(const SoapContextWrapper &) = delete;
  SoapContextWrapper &operator=(const SoapContextWrapper &) = delete;

  struct soap *GetSoap() const { return soap; }

  // Makes the context ready for the next call of a sequence: what the
  // previous call read (its objects, fault and attachments) is released, so
  // read its result code and copy its answer first.
  void Reset();

  // Puts the credentials and time-outs into the context again and prepares
  // it for `endpoint` (TLS for an https address). Returns 0, or the
  // runtime's error code when the call cannot be made (also left in the
  // context's error).
  int PrepareCall(const char *endpoint);

  // Calls a generated stub, `stub(soap, endpoint, nullptr, args...)`, after
  // PrepareCall(). Returns what the stub returned, or PrepareCall()'s error.
  template <typename Stub, typename... Args>
  int Call(const std::string &endpoint, Stub stub, Args &&...args)
  {
    const int prepared = PrepareCall(endpoint.c_str());
    if (prepared != 0)
      return prepared;
    return stub(soap, endpoint.c_str(), nullptr, std::forward<Args>(args)...);
  }

  // The endpoint of the management, recording and status services of a
  // server whose base address is `baseUrl` ("http://host:port").
  static std::string RpcEndpoint(const std::string &baseUrl);

 private:
  void Apply();
  void ApplyCredentials();

  struct soap *soap;
  const std::string userName;
  const std::string password;
  const int connectTimeout;
  const int receiveTimeout;
  const int sendTimeout;
};
