#pragma once

#include <cstddef>
#include <istream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct soap;

// The gSOAP context of one second-generation request, or of one short
// sequence of requests joined by Reset(), made on the stack of the thread
// that calls. It carries the HTTP Basic credentials, the three time-outs and
// the engine's context policy (UTF-8 in and out, size and depth limits).
// Every object a response creates lives in the context and goes with the
// wrapper: callers copy what they need before it is destroyed.
//
// The raw context stays inside the SOAP layer: code above it makes calls,
// reads results, attachments and objects only through the members below.
// GetSoap() is for the SOAP layer's own helpers and the tests of the
// generated code.
//
// Calls go through Call() (or PrepareCall() right before a stub): the gSOAP
// runtime forgets the credentials once a call has sent them, and an https
// address needs its TLS set up per call.
class SoapContextWrapper {
 public:
  // Time-outs in seconds; 0 means none.
  SoapContextWrapper(const char *userName, const char *password, int connectTimeout, int receiveTimeout,
                     int sendTimeout);
  // No credentials and no time-outs: for reading and writing stored text,
  // where no call is made.
  SoapContextWrapper();
  virtual ~SoapContextWrapper();
  SoapContextWrapper(const SoapContextWrapper &) = delete;
  SoapContextWrapper &operator=(const SoapContextWrapper &) = delete;

  struct soap *GetSoap() const {
    return soap;
  }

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
  int Call(const std::string &endpoint, Stub stub, Args &&...args) {
    const int prepared = PrepareCall(endpoint.c_str());
    if (prepared != 0) return prepared;
    return stub(soap, endpoint.c_str(), nullptr, std::forward<Args>(args)...);
  }

  // Reads `text` through a generated receiving stub or reader,
  // `receive(soap, args...)`, as if the answer had come over a connection
  // (captured answers, benchmarks, fuzzing). Returns what `receive` returned.
  template <typename Receive, typename... Args>
  int ReadAnswer(const std::string &text, Receive receive, Args &&...args) {
    if (!soap) return NoContext();
    std::istringstream in(text);
    ReadFrom(&in);
    const int rc = receive(soap, std::forward<Args>(args)...);
    ReadFrom(nullptr);
    return rc;
  }

  // Keeps the bytes of the next answer as they arrive (until Reset()), so
  // that ReceivedDocument() can give its XML text afterwards.
  void KeepReceivedText();
  // The XML document of the answer kept; false when none is kept or the
  // answer is not a plain 200 one (compressed, multipart).
  bool ReceivedDocument(std::string *out) const;

  // The errorData of the last answer's SOAP 1.1 fault detail, when it had one.
  bool ErrorData(int *errorCode, std::string *errorInfo) const;

  // Sends the next call as a multipart message: the request under
  // `startId`, then `size` bytes of `type` under `id` (sent straight from
  // `bytes`, which must outlive the call). Returns 0 or the runtime's error.
  int AttachToNextCall(const char *boundary, const char *startId, const char *bytes, std::size_t size, const char *type,
                       const char *id);

  // One MIME part of the last answer; `data` lives until Reset() or the
  // wrapper's end. A part without id or type has an empty one.
  struct Attachment {
    std::string id;
    std::string type;
    const char *data = nullptr;
    std::size_t size = 0;
  };
  std::vector<Attachment> ReceivedAttachments() const;

  // A schema object made by a generated factory (`soap_new_<Type>`) in this
  // context, released with the context unless Delete() comes first.
  template <typename Factory>
  auto New(Factory factory) -> decltype(factory(static_cast<struct soap *>(nullptr), -1)) {
    return soap ? factory(soap, -1) : nullptr;
  }
  // Releases one object that New() or a read made in this context.
  void Delete(void *object);

  // The endpoint of the management, recording and status services of a
  // server whose base address is `baseUrl` ("http://host:port").
  static std::string RpcEndpoint(const std::string &baseUrl);

 private:
  // Null goes back to the connection.
  void ReadFrom(std::istream *in);
  // The runtime's out-of-memory code: the context could not be made.
  static int NoContext();
  void Apply();
  void ApplyCredentials();

  struct soap *soap;
  const std::string userName;
  const std::string password;
  const int connectTimeout;
  const int receiveTimeout;
  const int sendTimeout;
};
