/*
 * Stands in for a SOAP server on loopback, answering with replies a test has stored under the
 * local name of the request's first Body element. The peer hands its requests to answer(), which
 * checks credentials, SOAPAction and path in that order and only then looks for a responder, a
 * stored reply, the default maker and last an empty response element. The setters change that
 * state under the lock_ that answer() takes to read it, so a test may change replies while
 * requests arrive. The inspection helpers scan the body text for start tags instead of building a
 * tree.
 */
#include "peers/FakeFirstGenServer.h"

#include <utility>

namespace {

// Packs three bytes into four characters of six bits each, so "Man" becomes "TWFu". Empty input
// gives an empty string, as no branch below applies to it.
std::string base64(const std::string &in) {
  static const char *table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as a sum because size() - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    // The casts matter where char is signed: a byte above 0x7F would otherwise be extended with
    // one bits and overwrite its neighbours in v.
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  // One byte is left over: its 8 bits fill two characters, the second completed with four zero
  // bits, so "M" becomes "TQ==".
  if (i + 1 == in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    // Two bytes are left over: 16 bits fill three characters, the last completed with two zero
    // bits, so "Ma" becomes "TWE=".
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// The request elements that are not posted to a path of their own name. An element missing here is
// expected at "/api/" plus its name, and answer() refuses it with 404 anywhere else. The map is
// constant once built, so it is read without lock_.
const std::map<std::string, std::string> &sharedPaths() {
  static const std::map<std::string, std::string> paths = {
      {"getPtzPatrol", "/api/getPtzPreset"},       {"setPtzPatrol", "/api/getPtzPreset"},
      {"getPtzPatrolStatus", "/api/getPtzPreset"}, {"getPtzPatrolParameterLimit", "/api/getPtzPreset"},
      {"queryBackupDataSize", "/api/playback"},    {"getLog", "/api/playback"},
      {"getMultiSourceLog", "/api/playback"},
  };
  return paths;
}

// Both halves are ints; the larger central id in oneEventPage() is beyond a 32-bit int and is
// written out as text there.
std::string id(int central, int local) {
  return "<id><centralId>" + std::to_string(central) + "</centralId><localId>" + std::to_string(local) +
         "</localId></id>";
}

// Only the IP address varies, so devices built with this share their MAC address and ports. The
// three ports differ from each other, which lets a test notice a client that mixes up the plain,
// LAN and WAN fields.
std::string physical(const std::string &ip) {
  return "<macAddress>00:11:22:33:44:55</macAddress><ipAddress>" + ip +
         "</ipAddress><port>80</port><ipAddressForLAN>10.0.0.2</ipAddressForLAN><portForLAN>8080</portForLAN>"
         "<ipAddressForWAN>203.0.113.9</ipAddressForWAN><portForWAN>9090</portForWAN>"
         "<timeZone><areaCode>8</areaCode><dst>1</dst></timeZone><appVersion>1.0.0.5</appVersion>"
         "<verificationCode>vc-1</verificationCode>";
}

std::string localName(const std::string &tag) {
  const std::size_t colon = tag.find(':');
  return colon == std::string::npos ? tag : tag.substr(colon + 1);
}

// One start tag of a body: its qualified name, the tag's own text ('<' up
// to '>'), where its content begins and whether it closes itself.
struct StartTag {
  // Keeps its prefix, because contentOf() looks for an end tag spelled the same way.
  std::string name;
  std::string text;
  // An offset into the string the tag was read from, so a tag is of use only together with that
  // string.
  std::size_t contentBegin = 0;
  bool selfClosing = false;
};

// The next start tag at or after `at`, moving `at` past it; false when none
// is left.
bool nextStartTag(const std::string &xml, std::size_t &at, StartTag &tag) {
  at = xml.find('<', at);
  if (at == std::string::npos) return false;
  // Stopping at '/' also means that an end tag comes out with an empty name, which equals no
  // element name a caller asks for.
  const std::size_t nameEnd = xml.find_first_of(" \t\r\n/>", at + 1);
  const std::size_t open = xml.find('>', at);
  if (nameEnd == std::string::npos || open == std::string::npos) return false;
  tag.name = xml.substr(at + 1, nameEnd - at - 1);
  tag.text = xml.substr(at, open - at);
  tag.contentBegin = open + 1;
  // Looks at the character just before '>', as in "<speaker/>".
  tag.selfClosing = xml[open - 1] == '/';
  // Moves past the tag only, not past its content, so a caller that simply goes on will meet the
  // nested elements next.
  at = open + 1;
  return true;
}

// The content of a tag up to its end tag, and where the end tag ends;
// false when it is never closed.
bool contentOf(const std::string &xml, const StartTag &tag, std::string &content, std::size_t &after) {
  // Takes the first end tag spelled like the start tag, prefix included, so it suits elements that
  // do not nest one of their own name.
  const std::size_t close = xml.find("</" + tag.name + ">", tag.contentBegin);
  if (close == std::string::npos) return false;
  content = xml.substr(tag.contentBegin, close - tag.contentBegin);
  // The 3 counts "</" and ">": for "id" the end tag "</id>" is 2 + 3 = 5 characters long.
  after = close + tag.name.size() + 3;
  return true;
}

// Adds the elements of an XML fragment to `fields` under `prefix`.
void flatten(const std::string &xml, const std::string &prefix, std::map<std::string, std::string> &fields) {
  std::size_t at = 0;
  StartTag tag;
  while (nextStartTag(xml, at, tag)) {
    // With an empty prefix, <id><centralId>1</centralId></id> ends up as "id.centralId" = "1": the
    // outer call makes the key "id", the recursion adds the rest.
    const std::string key = prefix + localName(tag.name);
    std::string inner;
    if (tag.selfClosing) {
      // Stored as an empty text, not skipped, so a test can tell an empty element from an absent
      // one.
      fields[key] = std::string();
      continue;
    }
    // Moves `at` behind the whole element, so its children are reached only by the recursion below
    // and not a second time at this level. An element that is never closed ends this level; what
    // was gathered before it stays.
    if (!contentOf(xml, tag, inner, at)) return;
    // A '<' in the content means child elements. The parent then gets no key of its own, and text
    // standing between the children is dropped.
    if (inner.find('<') != std::string::npos)
      flatten(inner, key + ".", fields);
    else
      fields[key] = inner;
  }
}

}  // namespace

// The expected header is built once and later compared as a whole. The responder holds `this`, so
// the object has to stay where it is; its mutex member already rules out copying and moving.
FakeFirstGenServer::FakeFirstGenServer(std::string user, std::string password)
    : expectedAuthorization_("Basic " + base64(user + ":" + password)) {
  peer_.setResponder([this](const CannedSoapPeer::Request &r) { return answer(r); });
}

std::string FakeFirstGenServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(peer_.port()); }

// Keyed by the local name, without "rp:". The reply is a complete HTTP answer and is sent as it
// stands; a responder set for the same element still goes before it.
void FakeFirstGenServer::setReply(const std::string &element, std::string rawHttp) {
  std::lock_guard<std::mutex> g(lock_);
  replies_[element] = std::move(rawHttp);
}

// "getLog" is answered by "getLogResponse"; the one exception is answered under a name that does
// not repeat its own.
std::string FakeFirstGenServer::responseName(const std::string &element) {
  return element == "getBoreaDeviceTreeList" ? "getDeviceTreeListResponse" : element + "Response";
}

// The children go in as raw XML without escaping. deviceTreeChildren() fits here because it lacks
// the response element, while oneEventPage() brings its own and needs only the envelope.
void FakeFirstGenServer::setResponse(const std::string &element, const std::string &children) {
  const std::string name = "rp:" + responseName(element);
  setReply(element, CannedSoapPeer::ok(soap11("<" + name + ">" + children + "</" + name + ">")));
}

// The boundary and the start parameter repeat the literals multipart() writes, "MIME_boundary" and
// "<root>". Change them together, or the client cannot find the parts.
void FakeFirstGenServer::setMultipartResponse(const std::string &element, const std::vector<Attachment> &attachments) {
  const std::string name = "rp:" + responseName(element);
  setReply(element, CannedSoapPeer::ok(multipart(soap11("<" + name + "/>"), attachments),
                                       "multipart/related; boundary=\"MIME_boundary\"; type=\"text/xml\"; "
                                       "start=\"<root>\""));
}

// The HTTP status stays 500 whatever errorCode is; the number travels only in the fault's detail.
void FakeFirstGenServer::setErrorFault(const std::string &element, int errorCode) {
  setReply(element, CannedSoapPeer::status(500, "Internal Server Error",
                                           fault11("SOAP-ENV:Server", "failed",
                                                   "<errorData><errorCode>" + std::to_string(errorCode) +
                                                       "</errorCode><errorInfo>failed</errorInfo></errorData>")));
}

std::string FakeFirstGenServer::multipart(const std::string &rootXml, const std::vector<Attachment> &attachments) {
  // The first delimiter opens the body and needs no line break before it, unlike the ones below.
  std::string body =
      "--MIME_boundary\r\nContent-Type: text/xml; charset=utf-8\r\n"
      "Content-Transfer-Encoding: binary\r\nContent-ID: <root>\r\n\r\n" +
      rootXml;
  // The line break before each delimiter belongs to the delimiter, so the bytes of the part before
  // it arrive unchanged. They are sent raw, and must not contain the delimiter themselves.
  for (const Attachment &a : attachments)
    body += "\r\n--MIME_boundary\r\nContent-Type: " + a.type + "\r\nContent-Transfer-Encoding: binary\r\n" +
            "Content-ID: " + a.id + "\r\n\r\n" + a.bytes;
  // The trailing "--" marks the end of the whole body and is written even without attachments.
  return body + "\r\n--MIME_boundary--\r\n";
}

// An empty detail leaves the element out altogether instead of sending an empty one. Like
// fault12(), this returns only the envelope; the HTTP status around it is the caller's choice.
std::string FakeFirstGenServer::fault11(const std::string &code, const std::string &text, const std::string &detail) {
  return soap11("<SOAP-ENV:Fault><faultcode>" + code + "</faultcode><faultstring>" + text + "</faultstring>" +
                (detail.empty() ? std::string() : "<detail>" + detail + "</detail>") + "</SOAP-ENV:Fault>");
}

std::string FakeFirstGenServer::fault12(const std::string &code, const std::string &text) {
  return CannedSoapPeer::envelope12("<env:Fault><env:Code><env:Value>" + code +
                                    "</env:Value></env:Code><env:Reason><env:Text xml:lang=\"en\">" + text +
                                    "</env:Text></env:Reason></env:Fault>");
}

// Works on a copy of the list, so a request arriving meanwhile cannot disturb back(). Before the
// first request the result is a default Request.
CannedSoapPeer::Request FakeFirstGenServer::lastRequest() const {
  auto all = peer_.requests();
  return all.empty() ? CannedSoapPeer::Request() : all.back();
}

std::vector<std::string> FakeFirstGenServer::elements() const {
  std::vector<std::string> names;
  for (const auto &r : peer_.requests()) names.push_back(requestElement(r.body));
  return names;
}

// Searches the text for ":Body>", so the prefix does not matter and the MIME headers of a
// multipart request are simply passed over. The Body tag must have a prefix and no attributes.
std::string FakeFirstGenServer::requestElement(const std::string &body) {
  std::size_t b = body.find(":Body>");
  if (b == std::string::npos) return std::string();
  std::size_t lt = body.find('<', b);
  if (lt == std::string::npos) return std::string();
  // For an empty Body the next '<' opens its own end tag, and the name stops at once at the '/'.
  // The result is then empty, which answer() turns into 404.
  std::size_t end = body.find_first_of(" \t\r\n/>", lt + 1);
  std::string name = body.substr(lt + 1, end - lt - 1);
  std::size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::vector<std::string> FakeFirstGenServer::fieldTexts(const std::string &body, const std::string &name) {
  std::vector<std::string> texts;
  std::size_t at = 0;
  StartTag tag;
  while (nextStartTag(body, at, tag)) {
    if (localName(tag.name) != name) continue;
    std::string content;
    // The end position is kept apart from `at`, so the scan goes on inside the element and finds
    // matching fields at deeper levels too.
    std::size_t after = 0;
    if (tag.selfClosing) {
      // An empty element still takes its place, which keeps the texts aligned with the list items
      // they come from.
      texts.emplace_back();
      continue;
    }
    if (!contentOf(body, tag, content, after)) break;
    texts.push_back(content);
  }
  return texts;
}

std::vector<std::string> FakeFirstGenServer::attributeValues(const std::string &body, const std::string &name,
                                                             const std::string &attribute) {
  std::vector<std::string> values;
  std::size_t at = 0;
  StartTag tag;
  while (nextStartTag(body, at, tag)) {
    if (localName(tag.name) != name) continue;
    // The leading space keeps "type" from matching the end of "xsi:type". The value has to stand
    // in double quotes.
    const std::size_t a = tag.text.find(" " + attribute + "=\"");
    if (a == std::string::npos) {
      values.emplace_back();
      continue;
    }
    // The 3 counts the space, the '=' and the opening quote: for "xsi:type" the value begins 8 + 3
    // = 11 characters after `a`.
    const std::size_t begin = a + attribute.size() + 3;
    values.push_back(tag.text.substr(begin, tag.text.find('"', begin) - begin));
  }
  return values;
}

std::map<std::string, std::string> FakeFirstGenServer::flatFields(const std::string &body, const std::string &name) {
  std::map<std::string, std::string> fields;
  std::size_t at = 0;
  StartTag tag;
  while (nextStartTag(body, at, tag)) {
    if (localName(tag.name) != name) continue;
    std::string content;
    // The empty prefix gives direct children their plain names. Only the first matching element
    // counts: the loop ends after it, even when it is empty or never closed.
    if (!tag.selfClosing && contentOf(body, tag, content, at)) flatten(content, std::string(), fields);
    break;
  }
  return fields;
}

// "getLog" gives "/api/playback", while "queryEvent", not being in the map, gives
// "/api/queryEvent".
std::string FakeFirstGenServer::pathOf(const std::string &element) {
  auto it = sharedPaths().find(element);
  return it != sharedPaths().end() ? it->second : "/api/" + element;
}

// Setting an empty function withdraws the responder, because answer() tests it before calling; the
// stored reply then applies again.
void FakeFirstGenServer::setResponder(const std::string &element,
                                      std::function<std::string(const CannedSoapPeer::Request &)> responder) {
  std::lock_guard<std::mutex> g(lock_);
  responders_[element] = std::move(responder);
}

std::string FakeFirstGenServer::answer(const CannedSoapPeer::Request &request) {
  // Comes first, so wrong credentials give 401 whatever else is wrong with the request.
  if (request.header("Authorization") != expectedAuthorization_)
    return CannedSoapPeer::status(401, "Unauthorized", "", "text/plain");
  // The expected value is the two quote characters themselves, not an empty header.
  if (!request.hasHeader("SOAPAction") || request.header("SOAPAction") != "\"\"")
    return CannedSoapPeer::status(500, "Internal Server Error", fault11("SOAP-ENV:Client", "SOAPAction must be empty"));
  const std::string element = requestElement(request.body);
  // An element sent to another operation's path is refused here, before the replies set for it are
  // looked at.
  if (request.method != "POST" || element.empty() || request.path != pathOf(element))
    return CannedSoapPeer::status(404, "Not Found", "", "text/plain");
  // Copied under the lock and called after it is released. A responder may therefore call
  // setReply() or the other setters, which would deadlock on lock_ if it were still held.
  std::function<std::string(const CannedSoapPeer::Request &)> responder;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto r = responders_.find(element);
    if (r != responders_.end()) responder = r->second;
  }
  if (responder) return responder(request);
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = replies_.find(element);
    if (it != replies_.end()) return it->second;
  }
  std::function<std::string(const std::string &)> make;
  {
    std::lock_guard<std::mutex> g(lock_);
    make = defaultReply_;
  }
  // The maker receives the local name, such as "getLogResponse", and returns the whole element
  // with its prefix, since only the envelope is added here.
  if (make) return CannedSoapPeer::ok(soap11(make(responseName(element))));
  const std::string name = "rp:" + responseName(element);
  return CannedSoapPeer::ok(soap11("<" + name + "/>"));
}

// An empty function brings back the empty response element as the last resort.
void FakeFirstGenServer::setDefaultReply(std::function<std::string(const std::string &)> make) {
  std::lock_guard<std::mutex> g(lock_);
  defaultReply_ = std::move(make);
}

// The central id 4160749568 is above the signed 32-bit maximum of 2147483647 but fits an unsigned
// one, so the client's id type is put to the test.
std::string FakeFirstGenServer::oneEventPage() {
  return "<rp:queryEventResponse><recordStartIndex>1</recordStartIndex><eventInfoList><item><occurTime><timeZone>"
         "<areaCode>0</areaCode><dst>0</dst></timeZone><year>2022</year><month>6</month><day>18</day><hour>4</hour>"
         "<minute>30</minute><second>0</second><milliSecond>0</milliSecond></occurTime><sourceEntityId><centralId>"
         "4160749568</centralId><localId>12</localId></sourceEntityId><eventId>3204</eventId><auxiliaryCode>"
         "</auxiliaryCode><description>d</description><sourceName>cam</sourceName></item></eventInfoList>"
         "</rp:queryEventResponse>";
}

std::string FakeFirstGenServer::deviceTreeChildren() {
  // The tree is put together from the inside out: this sensor goes into the unit, the unit into
  // the archiver. Of the local ids it is associated with, 12 and 15 are its siblings in the unit,
  // while 16 has no entity in the tree. Its second profile leaves out most members and has an
  // empty codec.
  const std::string sensor =
      "<item xsi:type=\"rp:Sensor\">" + id(1, 11) +
      "<name>Lobby</name><description></description><numberOfStream>2</numberOfStream>"
      "<outputProfileList>"
      "<item><streamIndex>0</streamIndex><frameRate>30</frameRate><bitrate>4096</bitrate>"
      "<resolution>1920x1080</resolution><codec>H.264</codec><quality>high</quality><profileName>main</profileName>"
      "</item>"
      "<item><profileName>sub</profileName><streamIndex>1</streamIndex><codec></codec></item>"
      "</outputProfileList>"
      "<associateList><digitalInput><item><centralId>1</centralId><localId>12</localId></item></digitalInput>"
      "<outputRelay/><microphone/><speaker/>"
      "<ptzMotor><item><centralId>1</centralId><localId>15</localId></item>"
      "<item><centralId>1</centralId><localId>16</localId></item></ptzMotor><serialPort/></associateList>"
      "<isRecording>true</isRecording><isManualRecord>false</isManualRecord><immervisionSetting>3</immervisionSetting>"
      "<immervisionSDKId>4</immervisionSDKId><hasMotion>1</hasMotion><queryStatusTime>1700000000123</queryStatusTime>"
      "</item>";
  const std::string unit =
      "<item xsi:type=\"rp:Unit\">"
      // Members out of order, a duplicated name (the first counts) and an
      // unknown child.
      "<numberOfSensor>1</numberOfSensor><name>Front unit</name><name>ignored</name>" +
      id(1, 10) +
      "<futureField><x>1</x></futureField><userName>operator</userName><password>devpass</password>"
      "<isOnline>true</isOnline>" +
      physical("192.0.2.10") + "<description>door</description><childEntityList>" + sensor +
      "<item xsi:type=\"rp:DigitalInput\">" + id(1, 12) +
      "<name>Door contact</name><description/><isOn>true</isOn><queryStatusTime>5</queryStatusTime></item>"
      "<item xsi:type=\"rp:OutputRelay\">" +
      id(1, 13) +
      "<name>Siren</name><description/><isOn>false</isOn><queryStatusTime>6</queryStatusTime></item>"
      "<item xsi:type=\"rp:PTZMotor\">" +
      id(1, 15) +
      "<name>Dome</name><description/><capability><supportPan>true</supportPan><supportTilt>true</supportTilt>"
      "<supportZoom>true</supportZoom><supportFocus>false</supportFocus><supportPreset>true</supportPreset>"
      "<supportAutoPan>false</supportAutoPan><supportAreaZoom>true</supportAreaZoom></capability></item>"
      "<item xsi:type=\"rp:Microphone\">" +
      id(1, 17) + "<name>Mic</name><description/></item><item xsi:type=\"rp:Speaker\">" + id(1, 18) +
      "<name>Speaker</name><description/></item><item xsi:type=\"rp:SerialPort\">" + id(1, 19) +
      "<name>RS-485</name><description/></item>"
      "</childEntityList></item>";
  // The child list comes before the archiver's own address fields. A client that takes the first
  // ipAddress in the text, without regard to nesting, would get the unit's.
  const std::string archiver = "<item xsi:type=\"rp:Archiver\">" + id(1, 2) +
                               "<name>Archiver A</name><description>main</description><childEntityList>" + unit +
                               "</childEntityList>" + physical("192.0.2.2") +
                               "<deviceAdjustmentCode>77</deviceAdjustmentCode></item>";
  const std::string ioUnit = "<item xsi:type=\"rp:IOUnit\">" + id(1, 30) + "<name></name><description/>" +
                             "<childEntityList/>" + physical("192.0.2.30") +
                             "<userName>io</userName><password>iopass</password><isOnline>false</isOnline>"
                             "<numberOfInput>4</numberOfInput><numberOfOutput>2</numberOfOutput></item>";
  // The matrix declares 16 floats but lists three items, so declared length and item count differ.
  // The source refers to sensor 11 of the unit above.
  const std::string panorama =
      "<item xsi:type=\"rp:PanoramaUnit\">" + id(1, 40) +
      "<name>Panoramas</name><description/><childEntityList><item xsi:type=\"rp:Panorama\">" + id(1, 41) +
      "<name>Yard</name><description/><eyeRotateH>1.5</eyeRotateH><eyeRotateV>-0.5</eyeRotateV>"
      "<panoramaSourceList><item><realSource><sensorEntityId><centralId>1</centralId><localId>11</localId>"
      "</sensorEntityId><profileId>2</profileId><isAutoOutputProfile>true</isAutoOutputProfile></realSource>"
      "<transMatrix SOAP-ENC:arrayType=\"xsd:float[16]\"><item>1</item><item>2</item><item>3</item></transMatrix>"
      "<useParameter>true</useParameter><rotateX>10</rotateX><scale>2.25</scale><yDisplayRot>0.5</yDisplayRot>"
      "</item></panoramaSourceList></item></childEntityList></item>";
  return "<deviceTreeList>" + archiver + ioUnit + "<item xsi:type=\"rp:Directory\">" + id(1, 1) +
         "<name>Directory</name><description/></item><item xsi:type=\"rp:Gateway\">" + id(1, 3) +
         "<name>Gateway</name><description/></item>" + panorama + "<item xsi:type=\"rp:CarouselUnit\">" + id(1, 50) +
         "<name>Carousels</name><description/><childEntityList/></item></deviceTreeList>";
}
