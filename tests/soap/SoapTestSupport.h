#pragma once

// Helpers shared by the SOAP binding tests: a prepared context, reading a
// bare XML document through any reader, writing through any writer, and the
// child element names of an element (for wire-order checks).

#include <stdsoap2.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CorporateServerSoapH.h"
#include "OrvoBoreaManagementServiceH.h"
#include "OrvoBoreaRecordingServiceH.h"
#include "engine/soap/envelope/SoapContextWrapper.h"

namespace SoapTest {

namespace mgmt = OrvoBoreaManagementService;

// The engine's request context without an account, with short time-outs so
// a test against a silent peer fails instead of hanging. The tests drive the
// generated functions directly, so it passes for their raw context.
class Context : public SoapContextWrapper {
 public:
  Context() : SoapContextWrapper("", "", 10, 10, 10) {}
  struct soap *operator->() const {
    return GetSoap();
  }
  operator struct soap *() const { return GetSoap(); }
};

// Reads `xml` as a bare document with `reader` (which reads one element and
// returns it, or null); the receipt is ended so that references resolve.
// Outside an envelope the runtime resolves id/href only in graph mode and
// honours the encoding attributes of arrays only when told the text is
// SOAP 1.1, which is how stored answers are read back. Gives the object, or
// null with the error code in *error.
template <class T>
T *readXml(struct soap *s, const std::string &xml, const std::function<T *(struct soap *)> &reader, int *error) {
  std::istringstream in(xml);
  s->is = &in;
  soap_set_imode(s, SOAP_XML_GRAPH);
  T *obj = nullptr;
  int rc = soap_begin_recv(s);
  if (rc == SOAP_OK) {
    s->version = 1;
    obj = reader(s);
    rc = obj ? SOAP_OK : s->error;
    if (rc == SOAP_OK) rc = soap_end_recv(s);
  }
  s->is = nullptr;
  soap_clr_imode(s, SOAP_XML_GRAPH);
  if (error) *error = rc;
  return rc == SOAP_OK ? obj : nullptr;
}

// The reading rules of a float array of four, as both bindings' readers
// follow them: `attributes` go on the array element, `items` inside it.
struct FloatArrayCase {
  const char *name;
  const char *attributes;
  const char *items;
  int error;  // SOAP_OK: the read gives `values`
  float values[4];
};

inline std::vector<FloatArrayCase> floatArrayCases() {
  return {
      {"ItemsInOrder", "", "<item>1</item><x>2.5</x>", SOAP_OK, {1, 2.5f, 0, 0}},
      {"SurplusItemsSkipped",
       "",
       "<item>1</item><item>2</item><item>3</item><item>4</item><item>5</item>",
       SOAP_OK,
       {1, 2, 3, 4}},
      {"PositionMovesTheIndex", "", "<item SOAP-ENC:position=\"[2]\">7</item><item>8</item>", SOAP_OK, {0, 0, 7, 8}},
      {"PositionBackwards",
       "",
       "<item>1</item><item>2</item><item SOAP-ENC:position=\"[0]\">9</item>",
       SOAP_OK,
       {9, 2, 0, 0}},
      {"PositionPastTheEnd", "", "<item SOAP-ENC:position=\"[4]\">7</item>", SOAP_IOB, {}},
      {"NegativePosition", "", "<item>1</item><item SOAP-ENC:position=\"[-1]\">7</item>", SOAP_IOB, {}},
      {"FloatItemType", " SOAP-ENC:arrayType=\"xsd:float[4]\"", "<item>3</item>", SOAP_OK, {3, 0, 0, 0}},
      {"AnyTypeItems", " SOAP-ENC:arrayType=\"xsd:anyType[4]\"", "<item>3</item>", SOAP_OK, {3, 0, 0, 0}},
      {"UrTypeItems", " SOAP-ENC:arrayType=\"xsd:ur-type[4]\"", "<item>3</item>", SOAP_OK, {3, 0, 0, 0}},
      {"IntItemType", " SOAP-ENC:arrayType=\"xsd:int[4]\"", "<item>3</item>", SOAP_TYPE, {}},
      {"ItemNotAFloat", "", "<item>three</item>", SOAP_TYPE, {}},
  };
}

inline void PrintTo(const FloatArrayCase &c, std::ostream *os) { *os << c.name; }

// Reads one element of any schema type through the element dispatcher.
inline void *readAny(struct soap *s, const std::string &xml, int *type, int *error) {
  return readXml<void>(
      s, xml, [type](struct soap *c) { return mgmt::soap_getelement(c, nullptr, type); }, error);
}

// Writes what `writer` writes, as a tree (no id/href), and gives the text.
inline std::string writeXml(struct soap *s, const std::function<int(struct soap *)> &writer, int *error = nullptr) {
  std::ostringstream out;
  s->os = &out;
  soap_set_omode(s, SOAP_XML_TREE);
  int rc = soap_begin_send(s);
  if (rc == SOAP_OK) rc = writer(s);
  if (rc == SOAP_OK) rc = soap_end_send(s);
  s->os = nullptr;
  soap_clr_omode(s, SOAP_XML_TREE);
  if (error) *error = rc;
  return out.str();
}

// Writes one value of the given schema type under `tag` with its type name.
inline std::string writeAny(struct soap *s, const void *obj, int type, const char *tag, int *error = nullptr) {
  return writeXml(
      s, [&](struct soap *c) { return mgmt::soap_putelement(c, obj, tag, 0, type); }, error);
}

// The reply element `tag` ("rp:getDeviceListResponse") as a binding writes a
// fresh record of it: every member the schema requires present, with its
// default value. An empty `<rp:xResponse/>` is a reply that lacks them.
// `get`, `make` and `put` are the binding's element dispatcher, factory and
// element writer; the dispatcher names the type even though it cannot read
// the empty element.
template <class Get, class Make, class Put>
std::string wholeReply(const std::string &tag, Get get, Make make, Put put) {
  Context ctx;
  int type = 0;
  int error = 0;
  (void)readXml<void>(
      ctx, "<" + tag + " xmlns:rp=\"urn:example:borea-rp\"/>", [&](struct soap *s) { return get(s, nullptr, &type); },
      &error);
  void *obj = type ? make(ctx, type, nullptr, nullptr, nullptr) : nullptr;
  if (!obj) return "<" + tag + "/>";
  const std::string xml = writeXml(ctx, [&](struct soap *s) { return put(s, obj, tag.c_str(), 0, type); });
  const std::size_t at = xml.find("<" + tag);
  return at == std::string::npos ? "<" + tag + "/>" : xml.substr(at);
}

inline std::string managementReply(const std::string &op) {
  return wholeReply("rp:" + op + "Response", mgmt::soap_getelement, mgmt::OrvoBoreaManagementService_instantiate,
                    mgmt::soap_putelement);
}

inline std::string recordingReply(const std::string &op) {
  namespace rec = OrvoBoreaRecordingService;
  return wholeReply("rp:" + op + "Response", rec::soap_getelement, rec::OrvoBoreaRecordingService_instantiate,
                    rec::soap_putelement);
}

// `response` is the reply's local name ("getDeviceTreeListResponse").
inline std::string firstGenReply(const std::string &response) {
  namespace fg = CorporateServerSoap;
  return wholeReply("rp:" + response, fg::soap_getelement, fg::CorporateServerSoap_instantiate, fg::soap_putelement);
}

// Local names of the direct children of the first element whose qualified
// name is `name`, in document order.
inline std::vector<std::string> childNames(const std::string &xml, const std::string &name) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  for (;;) {
    pos = xml.find("<" + name, pos);
    if (pos == std::string::npos) return names;
    char c = xml[pos + 1 + name.size()];
    if (c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\n') break;
    pos += 1;
  }
  std::size_t end = xml.find('>', pos);
  if (end == std::string::npos || xml[end - 1] == '/') return names;
  int depth = 0;
  pos = end + 1;
  for (;;) {
    std::size_t lt = xml.find('<', pos);
    if (lt == std::string::npos) return names;
    std::size_t gt = xml.find('>', lt);
    if (gt == std::string::npos) return names;
    if (xml[lt + 1] == '/') {
      if (--depth < 0) return names;
    } else if (xml[lt + 1] != '?' && xml[lt + 1] != '!') {
      std::size_t nameEnd = xml.find_first_of(" \t\r\n/>", lt + 1);
      std::string tag = xml.substr(lt + 1, nameEnd - lt - 1);
      std::size_t colon = tag.find(':');
      if (colon != std::string::npos) tag = tag.substr(colon + 1);
      if (depth == 0) names.push_back(tag);
      if (xml[gt - 1] != '/') ++depth;
    }
    pos = gt + 1;
  }
}

// The start tag of the first element named `name`, attributes included.
inline std::string startTag(const std::string &xml, const std::string &name) {
  std::size_t pos = xml.find("<" + name);
  if (pos == std::string::npos) return std::string();
  return xml.substr(pos, xml.find('>', pos) - pos + 1);
}

}  // namespace SoapTest
