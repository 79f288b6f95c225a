#pragma once

// A fake first-generation management server on loopback, over the canned
// SOAP peer. It dispatches every POST by its path and the local name of its
// request element (several operations share "/api/getPtzPreset" and
// "/api/playback"), checks HTTP Basic credentials (401 otherwise) and the
// empty quoted SOAPAction (a client fault otherwise), records every request,
// and answers from replies the test sets per request element: plain
// response elements, faults, multipart answers with attachments, HTTP
// statuses, or silence. A request element with no reply set gets the
// default reply (see setDefaultReply), else the empty response element; a
// request on a path that does not fit its element gets 404.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "peers/CannedSoapPeer.h"

class FakeFirstGenServer {
 public:
  struct Attachment {
    std::string id;    // Content-ID, sent as given ("<getEMapImage attachment>")
    std::string type;  // Content-Type, sent as given
    std::string bytes;
  };

  FakeFirstGenServer(std::string user = "admin", std::string password = "secret");

  std::string baseUrl() const;  // "http://127.0.0.1:<port>"
  std::uint16_t port() const { return peer_.port(); }
  CannedSoapPeer &peer() { return peer_; }

  // The whole HTTP answer to the next requests with this element (kept
  // until replaced).
  void setReply(const std::string &element, std::string rawHttp);
  // Answers computed per request (paging by the request's fields); a set
  // responder comes before a set reply.
  void setResponder(const std::string &element, std::function<std::string(const CannedSoapPeer::Request &)> responder);
  // Convenience: a 200 answer whose SOAP 1.1 body holds <rp:{element}Response>
  // with the given children (the device tree answers with
  // rp:getDeviceTreeListResponse).
  void setResponse(const std::string &element, const std::string &children);
  // A multipart/related answer ("MIME_boundary") whose root part holds the
  // empty response element, followed by the attachments.
  void setMultipartResponse(const std::string &element, const std::vector<Attachment> &attachments);
  // A 500 answer with a server fault whose detail carries the server's own
  // error number (errorData).
  void setErrorFault(const std::string &element, int errorCode);

  // The reply element answered to a request with no reply set, from the
  // reply's local name; an empty element of that name unless set.
  void setDefaultReply(std::function<std::string(const std::string &responseName)> make);

  // Requests received so far, and their request elements' local names.
  std::vector<CannedSoapPeer::Request> requests() const { return peer_.requests(); }
  CannedSoapPeer::Request lastRequest() const;
  std::vector<std::string> elements() const;

  // The local name of the first element inside the SOAP Body of a request
  // (inside the root part of a multipart request).
  static std::string requestElement(const std::string &body);
  // The texts of every element of that local name in a request body, in
  // order (the fields of the request element, list items repeated).
  static std::vector<std::string> fieldTexts(const std::string &body, const std::string &name);
  // The value of `attribute` (qualified as written, "xsi:type") on every
  // element of that local name in a request body, in order; empty for an
  // element without it.
  static std::vector<std::string> attributeValues(const std::string &body, const std::string &name,
                                                  const std::string &attribute);
  // The children of the first element of that local name in a request body,
  // flattened: a child with elements of its own under "child.grandchild",
  // others under their local name with their text (a repeated name keeps
  // its last text). Empty when there is no such element.
  static std::map<std::string, std::string> flatFields(const std::string &body, const std::string &name);
  // The path each request element is posted to.
  static std::string pathOf(const std::string &element);

  // Wire texts the tests answer with.
  static std::string responseName(const std::string &element);
  static std::string soap11(const std::string &bodyContent) { return CannedSoapPeer::envelope11(bodyContent); }
  static std::string fault11(const std::string &code, const std::string &text, const std::string &detail = "");
  static std::string fault12(const std::string &code, const std::string &text);
  static std::string multipart(const std::string &rootXml, const std::vector<Attachment> &attachments);

  // A device tree answer: an Archiver, a Unit with a Sensor (two stream
  // profiles and an associate list), a DigitalInput, an OutputRelay, a
  // PTZMotor, a Microphone, a Speaker and a SerialPort, an IOUnit, a
  // Directory, a Gateway, a PanoramaUnit with a Panorama, and a
  // CarouselUnit the client does not map; with an empty name, children out
  // of order and duplicated members.
  static std::string deviceTreeChildren();

  // An event query's answer with one event (camera 12 of recorder
  // 4160749568, event 3204 at 2022-06-18 04:30:00): a page shorter than
  // asked for, so the source is done.
  static std::string oneEventPage();

 private:
  std::string answer(const CannedSoapPeer::Request &request);

  std::string expectedAuthorization_;
  mutable std::mutex lock_;
  std::map<std::string, std::string> replies_;
  std::map<std::string, std::function<std::string(const CannedSoapPeer::Request &)>> responders_;
  std::function<std::string(const std::string &)> defaultReply_;
  // Last, so that its thread stops before the replies go away.
  CannedSoapPeer peer_;
};
