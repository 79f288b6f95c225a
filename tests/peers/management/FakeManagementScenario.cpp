// The scenario file reader: the original lines (session, users, servers,
// devices, cameras, views, faults) and, one small reader per first word, the
// lines that describe the rest of a site.

#include <cctype>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "peers/management/FakeManagementServer.h"

namespace {

using Site = FakeManagementServer::Site;
using Words = std::vector<std::string>;

// Fills `words` with the words of one line and returns false for a quote left open. `view public 7
// "Front door" # gate` gives four words, the last being `Front door`. A blank or comment line
// gives none and still succeeds, which parseScenario takes as a line to skip.
bool splitLine(const std::string &line, std::vector<std::string> *words) {
  words->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    // A `#` opens a comment only where a word would start, so `a#b` stays one word and a quoted
    // `#` is plain text.
    if (line[i] == '#') break;
    if (line[i] == '"') {
      // There is no escape character: the next quote ends the word. `""` gives an empty word,
      // which still counts towards the word counts the readers check.
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      words->push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    // Inside an unquoted word a quote is an ordinary character, so `ab"c d"` splits into `ab"c`
    // and `d"`.
    std::size_t end = i;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    words->push_back(line.substr(i, end - i));
    i = end;
  }
  return true;
}

// Takes plain decimal digits, without sign or spaces. The limit of 19 digits keeps stoull from
// throwing: 9999999999999999999 still fits 64 bits, while 20 digits may not. On failure `*value`
// is left as it was.
bool number(const std::string &text, std::uint64_t *value) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::stoull(text);
  return true;
}

// Narrows a number to the type of the field it fills and rejects what does not fit: for an
// unsigned short 65535 passes and 65536 fails. A minus sign is refused by number(), even when T is
// signed.
template <typename T>
bool small(const std::string &text, T *value) {
  std::uint64_t v = 0;
  if (!number(text, &v) || v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
  *value = static_cast<T>(v);
  return true;
}

// Strips one leading minus and leaves the rest to number(), so `-5` gives -5, while a lone `-` or
// `--5` fails.
bool signedNumber(const std::string &text, std::int64_t *value) {
  std::uint64_t v = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!number(negative ? text.substr(1) : text, &v)) return false;
  *value = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  return true;
}

// Turns the word for one of the two trees into a flag and rejects other words, leaving
// `*isPrivate` alone.
bool tree(const std::string &word, bool *isPrivate) {
  if (word != "public" && word != "private") return false;
  *isPrivate = word == "private";
  return true;
}

// Numbers from `from` to the end of the line.
template <typename T>
bool numbers(const Words &w, std::size_t from, std::vector<T> *out) {
  // A line that ends before `from` gives an empty list and succeeds, so trailing numbers are
  // optional for the callers. Numbers read before a bad one stay in `*out`; the callers then give
  // up the whole object.
  for (std::size_t i = from; i < w.size(); ++i) {
    T v{};
    if (!small(w[i], &v)) return false;
    out->push_back(v);
  }
  return true;
}

// Word order is owner id, LAN address and port, WAN address and port, MAC. The owner has to be
// declared on an earlier line, or the line is refused.
bool interfaceLine(const Words &w, Site *s) {
  FakeManagementServer::Interface i;
  std::uint64_t id = 0;
  if (w.size() != 7 || !number(w[1], &id) || !small(w[3], &i.portLan) || !small(w[5], &i.portWan)) return false;
  i.ipLan = w[2];
  i.ipWan = w[4];
  i.mac = w[6];
  // Servers are searched before devices, so a server wins when both have the id. Searching from
  // the back attaches the interface to the latest declaration when an id occurs twice.
  for (auto it = s->servers.rbegin(); it != s->servers.rend(); ++it)
    if (it->id == id) return it->interfaces.push_back(i), true;
  for (auto it = s->devices.rbegin(); it != s->devices.rend(); ++it)
    if (it->id == id) return it->interfaces.push_back(i), true;
  return false;
}

// Sets the mode on each server declared so far with this id. Unlike an interface line, one that
// matches no server is accepted and changes nothing.
bool serveModeLine(const Words &w, Site *s) {
  std::uint64_t id = 0;
  unsigned int mode = 0;
  if (w.size() != 3 || !number(w[1], &id) || !small(w[2], &mode)) return false;
  for (auto &server : s->servers)
    if (server.id == id) server.serveMode = mode;
  return true;
}

// The optional sixth word depends on the kind: a camera id for `ptz`, a plugin node id for `node`,
// and an error for `input` and `output`. The device id is not looked up, so a part may come before
// its device.
bool partLine(const Words &w, Site *s) {
  FakeManagementServer::Part p;
  if ((w.size() != 5 && w.size() != 6) || !number(w[1], &p.deviceId) || !number(w[2], &p.id)) return false;
  p.kind = w[3];
  p.name = w[4];
  if (p.kind == "ptz") {
    p.ptzCapabilities = 0x7f;  // pan, tilt, zoom, focus, preset, auto pan, area zoom
    if (w.size() == 6 && !number(w[5], &p.cameraId)) return false;
  } else if (p.kind == "node") {
    if (w.size() == 6) p.pluginNodeId = w[5];
  } else if (p.kind != "input" && p.kind != "output") {
    return false;
  } else if (w.size() == 6) {
    return false;
  }
  s->parts.push_back(p);
  return true;
}

// Adds the profile to the first camera with this id, which an earlier line must have declared.
// Resolution and codec are kept as text, without a check.
bool profileLine(const Words &w, Site *s) {
  std::uint64_t camera = 0;
  FakeManagementServer::OutputProfile p;
  if (w.size() != 6 || !number(w[1], &camera) || !small(w[2], &p.streamIndex)) return false;
  p.name = w[3];
  p.resolution = w[4];
  p.codec = w[5];
  for (auto &c : s->cameras)
    if (c.id == camera) return c.profiles.push_back(p), true;
  return false;
}

// Collects the lines of one camera in a single Association, so `associate 5 input 1 2` and
// `associate 5 output 1 3` fill two lists of the same entry. The camera itself need not be
// declared.
bool associateLine(const Words &w, Site *s) {
  std::uint64_t camera = 0;
  FakeManagementServer::DeviceRef ref;
  if (w.size() != 5 || !number(w[1], &camera) || !number(w[3], &ref.server) || !number(w[4], &ref.device)) return false;
  FakeManagementServer::Association *a = nullptr;
  for (auto &existing : s->associations)
    if (existing.cameraId == camera) a = &existing;
  if (!a) {
    // The pointer is taken after push_back, because growing the vector may move the entries and
    // would leave an earlier pointer dangling.
    s->associations.push_back({});
    a = &s->associations.back();
    a->cameraId = camera;
  }
  if (w[2] == "input")
    a->inputs.push_back(ref);
  else if (w[2] == "output")
    a->outputs.push_back(ref);
  else if (w[2] == "ptz")
    a->ptzMotors.push_back(ref);
  else if (w[2] == "node")
    a->metadataNodes.push_back(ref);
  else
    return false;
  return true;
}

// A Site has one role, so a second role line replaces its id, name and bits, but keeps the rights
// that earlier lines gathered.
bool roleLine(const Words &w, Site *s) {
  if (w.size() != 4 || !number(w[1], &s->role.id)) return false;
  s->role.present = true;
  s->role.name = w[2];
  s->role.generalBits = w[3];
  return true;
}

// Three forms share the first word: `default` with a device type and bits, `server` with a type,
// id and bits, and `device` with a server id, device id and bits. A form whose numbers do not
// parse falls through to the final false.
bool rightsLine(const Words &w, Site *s) {
  unsigned short type = 0;
  std::uint64_t server = 0, device = 0;
  if (w.size() == 4 && w[1] == "default" && small(w[2], &type)) {
    s->role.defaultDeviceBits.emplace_back(type, w[3]);
    return true;
  }
  if (w.size() == 5 && w[1] == "server" && small(w[2], &type) && number(w[3], &server)) {
    s->role.servers.push_back({type, server, w[4], {}});
    return true;
  }
  if (w.size() == 5 && w[1] == "device" && number(w[2], &server) && number(w[3], &device)) {
    // Device rights hang below a server's rights, so `rights device 10 20 f0` needs an earlier
    // `rights server` line for server 10. With several of them the latest gets the device.
    for (auto it = s->role.servers.rbegin(); it != s->role.servers.rend(); ++it)
      if (it->serverId == server) return it->devices.emplace_back(device, w[4]), true;
  }
  return false;
}

// Words are type, default bits and then the bit codes, of which there may be none.
bool accessLine(const Words &w, Site *s) {
  FakeManagementServer::AccessTable t;
  if (w.size() < 3 || !small(w[1], &t.type) || !numbers(w, 3, &t.bitCodes)) return false;
  t.defaultBits = w[2];
  s->accessTable.push_back(t);
  return true;
}

bool matrixLine(const Words &w, Site *s) {
  FakeManagementServer::Matrix m;
  if (w.size() != 6 || !number(w[1], &m.id) || !small(w[4], &m.port) || !small(w[5], &m.monitorNumbers)) return false;
  m.name = w[2];
  m.ip = w[3];
  s->matrices.push_back(m);
  return true;
}

// The prefix `profile-`, eight characters long, selects the folders of view profiles. `folder
// profile-private A B` adds a private folder A with parent B to profileFolders; without the prefix
// it goes to folders. The parent is a name and is not checked for existence.
bool folderLine(const Words &w, Site *s) {
  if (w.size() != 3 && w.size() != 4) return false;
  FakeManagementServer::Folder f;
  std::vector<FakeManagementServer::Folder> *into = &s->folders;
  std::string kind = w[1];
  if (kind.compare(0, 8, "profile-") == 0) {
    into = &s->profileFolders;
    kind = kind.substr(8);
  }
  if (!tree(kind, &f.isPrivate)) return false;
  f.name = w[2];
  if (w.size() == 4) f.parent = w[3];
  into->push_back(f);
  return true;
}

// The word count tells what the cell shows: seven words give just its place, an eighth gives a
// target id, and eight and nine together give a source server and device.
bool cellLine(const Words &w, Site *s) {
  std::uint64_t view = 0;
  FakeManagementServer::Cell c;
  if ((w.size() != 7 && w.size() != 8 && w.size() != 9) || !number(w[1], &view)) return false;
  // Words 2 to 6 are read as signed numbers, in the order kind, row, column, row span, column
  // span.
  std::int64_t n[5];
  for (int i = 0; i < 5; ++i)
    if (!signedNumber(w[2 + i], &n[i])) return false;
  c.kind = static_cast<int>(n[0]);
  c.row = static_cast<int>(n[1]);
  c.col = static_cast<int>(n[2]);
  c.rowSpan = static_cast<int>(n[3]);
  c.colSpan = static_cast<int>(n[4]);
  if (w.size() == 9 && (!number(w[7], &c.sourceServer) || !number(w[8], &c.sourceDevice))) return false;
  if (w.size() == 8 && !number(w[7], &c.target)) return false;
  for (auto &v : s->views)
    if (v.id == view) {
      // The order number is the cell's position in the view, counted from 0, so the order of the
      // cell lines in the scenario matters.
      c.orderNumber = static_cast<int>(v.cells.size());
      v.cells.push_back(c);
      return true;
    }
  return false;
}

// Word order is tree, id, name, dwell, folder, then view ids. The folder word must be present,
// though it may be written as `""`; the view ids may be missing and are not looked up.
bool carouselLine(const Words &w, Site *s) {
  FakeManagementServer::Carousel c;
  std::int64_t dwell = 0;
  if (w.size() < 6 || !tree(w[1], &c.isPrivate) || !number(w[2], &c.id) || !signedNumber(w[4], &dwell) ||
      !numbers(w, 6, &c.viewIds))
    return false;
  c.name = w[3];
  c.dwell = static_cast<int>(dwell);
  c.folder = w[5];
  s->carousels.push_back(c);
  return true;
}

// Declares the profile without monitors; later monitor lines add them by its id. The fifth word, a
// folder, is optional.
bool viewProfileLine(const Words &w, Site *s) {
  FakeManagementServer::ViewProfile p;
  if ((w.size() != 4 && w.size() != 5) || !tree(w[1], &p.isPrivate) || !number(w[2], &p.id)) return false;
  p.name = w[3];
  if (w.size() == 5) p.folder = w[4];
  s->viewProfiles.push_back(p);
  return true;
}

// Needs an earlier viewprofile line with this id. The matrix and the view are stored as given,
// without a lookup.
bool monitorLine(const Words &w, Site *s) {
  std::uint64_t profile = 0;
  FakeManagementServer::MonitorView m;
  if (w.size() != 5 || !number(w[1], &profile) || !number(w[2], &m.matrixId) || !small(w[3], &m.monitorIndex) ||
      !number(w[4], &m.viewId))
    return false;
  for (auto &p : s->viewProfiles)
    if (p.id == profile) return p.monitors.push_back(m), true;
  return false;
}

// Builds a full grid instead of reading cells one by one. Each side is limited to 64, so a layout
// holds at most 4096 cells; a side of 0 gives a layout with no cells.
bool layoutLine(const Words &w, Site *s) {
  FakeManagementServer::Layout l;
  int rows = 0, cols = 0;
  if (w.size() != 5 || !small(w[1], &l.id) || !small(w[3], &rows) || !small(w[4], &cols) || rows > 64 || cols > 64)
    return false;
  l.name = w[2];
  // Cells are numbered row by row: with 2 rows and 3 columns the cell at row 1, column 0 gets
  // order number 3.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      FakeManagementServer::Cell cell;
      cell.row = r;
      cell.col = c;
      cell.orderNumber = static_cast<int>(l.cells.size());
      l.cells.push_back(cell);
    }
  s->layouts.push_back(l);
  return true;
}

// The parent id is stored without a lookup, so a child map may come before its parent.
bool emapLine(const Words &w, Site *s) {
  FakeManagementServer::EMap e;
  if (w.size() != 5 || !number(w[1], &e.id) || !number(w[2], &e.parent) || !small(w[4], &e.imageId)) return false;
  e.name = w[3];
  s->emaps.push_back(e);
  return true;
}

// Needs an earlier emap line with this id. Positions may be negative; the target is a server and
// device pair for each of the three kinds.
bool indicatorLine(const Words &w, Site *s) {
  std::uint64_t emap = 0;
  std::int64_t x = 0, y = 0;
  FakeManagementServer::Indicator i;
  if (w.size() != 9 || !number(w[1], &emap) || !number(w[2], &i.id) || !signedNumber(w[5], &x) ||
      !signedNumber(w[6], &y) || !number(w[7], &i.target.server) || !number(w[8], &i.target.device))
    return false;
  if (w[3] != "camera" && w[3] != "io" && w[3] != "server") return false;
  i.kind = w[3];
  i.name = w[4];
  i.x = static_cast<int>(x);
  i.y = static_cast<int>(y);
  for (auto &e : s->emaps)
    if (e.id == emap) return e.indicators.push_back(i), true;
  return false;
}

// One server id covers the whole line: `panorama 1 Hall 10 21 22` gives the sources 10/21 and
// 10/22, in that order.
bool panoramaLine(const Words &w, Site *s) {
  FakeManagementServer::Panorama p;
  std::uint64_t server = 0;
  std::vector<std::uint64_t> cameras;
  if (w.size() < 4 || !number(w[1], &p.id) || !number(w[3], &server) || !numbers(w, 4, &cameras)) return false;
  p.name = w[2];
  for (std::uint64_t c : cameras) p.sources.push_back({{server, c}, 0});
  s->panoramas.push_back(p);
  return true;
}

bool coupleLine(const Words &w, Site *s) {
  unsigned int a = 0, b = 0;
  if (w.size() != 3 || !small(w[1], &a) || !small(w[2], &b)) return false;
  s->eventCouples.emplace_back(a, b);
  return true;
}

// The words after the name are action ids, and there may be none.
bool eventLine(const Words &w, Site *s) {
  FakeManagementServer::SupportedEvent e;
  if (w.size() < 5 || !number(w[1], &e.serverId) || !small(w[2], &e.serverType) || !small(w[3], &e.eventId) ||
      !numbers(w, 5, &e.actionIds))
    return false;
  e.name = w[4];
  s->supportedEvents.push_back(e);
  return true;
}

// Each number after the name becomes an action of that type with its other three members left
// empty.
bool actionLine(const Words &w, Site *s) {
  FakeManagementServer::EventAction e;
  std::vector<unsigned int> types;
  if (w.size() < 5 || !number(w[1], &e.serverId) || !number(w[2], &e.deviceId) || !small(w[3], &e.eventId) ||
      !numbers(w, 5, &types))
    return false;
  e.name = w[4];
  for (unsigned int t : types) e.actions.push_back({t, {}, {}, {}});
  s->eventActions.push_back(e);
  return true;
}

bool customLine(const Words &w, Site *s) {
  FakeManagementServer::CustomEvent e;
  if (w.size() != 5 || !number(w[1], &e.serverId) || !number(w[2], &e.deviceId) || !small(w[3], &e.eventId))
    return false;
  e.name = w[4];
  s->customEvents.push_back(e);
  return true;
}

bool osdLine(const Words &w, Site *s) {
  FakeManagementServer::NodeDisplay d;
  if (w.size() != 6 || !number(w[1], &d.serverId) || !number(w[2], &d.nodeId) || !small(w[4], &d.fontSize) ||
      !small(w[5], &d.textColor))
    return false;
  d.font = w[3];
  s->nodeDisplays.push_back(d);
  return true;
}

bool tagLine(const Words &w, Site *s) {
  FakeManagementServer::NodeTag t;
  if (w.size() != 5 || !number(w[1], &t.serverId) || !small(w[4], &t.format)) return false;
  t.pluginNodeId = w[2];
  t.tag = w[3];
  s->nodeTags.push_back(t);
  return true;
}

bool pluginLine(const Words &w, Site *s) {
  FakeManagementServer::Plugin p;
  if (w.size() != 4 || !number(w[1], &p.serverId)) return false;
  p.pluginId = w[2];
  p.displayName = w[3];
  s->plugins.push_back(p);
  return true;
}

// The optional word `current` also makes this the current volume; a later volume marked so takes
// over. Other sixth words are refused before anything is stored.
bool volumeLine(const Words &w, Site *s) {
  FakeManagementServer::Volume v;
  if ((w.size() != 5 && w.size() != 6) || !small(w[1], &v.id) || !small(w[3], &v.size) || !small(w[4], &v.usedSize))
    return false;
  if (w.size() == 6) {
    if (w[5] != "current") return false;
    s->currentVolumeId = v.id;
  }
  v.name = w[2];
  s->volumes.push_back(v);
  return true;
}

bool failoverLine(const Words &w, Site *s) {
  FakeManagementServer::FailoverPeriod f;
  if (w.size() != 5 || !number(w[1], &f.serverId) || !number(w[2], &f.failoverServerId) ||
      !signedNumber(w[3], &f.start) || !signedNumber(w[4], &f.end))
    return false;
  s->failoverLog.push_back(f);
  return true;
}

// Word order is `on` or `off`, WAN address and port, LAN address and port, account, password. The
// WAN pair comes first here, while an interface line starts with the LAN pair.
bool addressBookLine(const Words &w, Site *s) {
  FakeManagementServer::AddressBookEntry e;
  if (w.size() != 8 || (w[1] != "on" && w[1] != "off") || !small(w[3], &e.wanPort) || !small(w[5], &e.lanPort))
    return false;
  e.enable = w[1] == "on";
  e.wanAddress = w[2];
  e.lanAddress = w[4];
  e.account = w[6];
  e.password = w[7];
  s->addressBook.push_back(e);
  return true;
}

using LineReader = bool (*)(const Words &, Site *);

// The table is built on the first call and then shared. A reader gets the whole line with its
// first word at index 0, checks the word count before it indexes, and returns false to refuse the
// line. A new kind of line needs a reader and an entry here.
const std::map<std::string, LineReader> &lineReaders() {
  static const std::map<std::string, LineReader> readers = {
      {"interface", interfaceLine},
      {"servemode", serveModeLine},
      {"part", partLine},
      {"profile", profileLine},
      {"associate", associateLine},
      {"role", roleLine},
      {"rights", rightsLine},
      {"access", accessLine},
      {"matrix", matrixLine},
      {"folder", folderLine},
      {"cell", cellLine},
      {"carousel", carouselLine},
      {"viewprofile", viewProfileLine},
      {"monitor", monitorLine},
      {"layout", layoutLine},
      {"emap", emapLine},
      {"indicator", indicatorLine},
      {"panorama", panoramaLine},
      {"couple", coupleLine},
      {"event", eventLine},
      {"action", actionLine},
      {"custom", customLine},
      {"osd", osdLine},
      {"tag", tagLine},
      {"plugin", pluginLine},
      {"volume", volumeLine},
      {"failover", failoverLine},
      {"addressbook", addressBookLine},
  };
  return readers;
}

}  // namespace

// Gives the same false for an unknown first word and for a line its reader refuses, so the caller
// cannot tell the two apart.
bool FakeManagementServer::parseSiteLine(const std::vector<std::string> &words, Site *site) {
  if (words.empty()) return false;
  auto reader = lineReaders().find(words[0]);
  return reader != lineReaders().end() && reader->second(words, site);
}

// Parses into a local Site and copies it out after the last line, so a failed scenario leaves
// `*site` as it was, even if readers had already changed the local one. Lines are handled in
// order, which is why owners must come before what is attached to them.
bool FakeManagementServer::parseScenario(const std::string &text, Site *site, std::string *error) {
  Site s;
  // Users that a new Site starts with are dropped, so just the accounts named in the text are
  // admitted. Without a user line the server refuses each call.
  s.users.clear();
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  std::vector<std::string> w;
  // `error` may be null. The number counts from 1 and includes blank and comment lines, so it
  // matches what an editor shows.
  const auto fail = [&](const std::string &why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (!splitLine(line, &w)) return fail("unclosed quote");
    if (w.empty()) continue;
    std::uint64_t a = 0, b = 0;
    const std::string &k = w[0];
    // A known first word with wrong operands fails its condition and falls through to
    // parseSiteLine. The table has no entry for these first words, so the line ends up as not
    // understood.
    if (k == "session" && w.size() == 2 && number(w[1], &a) && a <= 0xffffffffu) {
      s.session = static_cast<unsigned int>(a);
    } else if (k == "user" && w.size() == 4 && number(w[3], &a)) {
      s.users.push_back({w[1], w[2], a});
    } else if (k == "server" && w.size() == 4 && number(w[1], &a) &&
               (w[2] == "manage" || w[2] == "recording" || w[2] == "metadata")) {
      Server server;
      server.id = a;
      server.kind = w[2];
      server.name = w[3];
      s.servers.push_back(server);
    } else if (k == "device" && (w.size() == 5 || w.size() == 7 || (w.size() == 6 && w[3] == "metadata")) &&
               number(w[1], &a) && number(w[2], &b) && (w[3] == "video" || w[3] == "io" || w[3] == "metadata")) {
      Device d;
      d.serverId = a;
      d.id = b;
      d.kind = w[3];
      d.name = w[4];
      // Five words describe a plain device and seven add a login name and password. Six are
      // accepted for metadata devices alone, where the last is the plugin id.
      if (w.size() == 7) {
        d.loginName = w[5];
        d.password = w[6];
      }
      if (w.size() == 6) d.pluginId = w[5];
      s.devices.push_back(d);
    } else if (k == "camera" && w.size() == 4 && number(w[1], &a) && number(w[2], &b)) {
      Camera camera;
      camera.deviceId = a;
      camera.id = b;
      camera.name = w[3];
      s.cameras.push_back(camera);
    } else if (k == "view" && (w.size() == 4 || w.size() == 5) && (w[1] == "public" || w[1] == "private") &&
               number(w[2], &a)) {
      View view;
      view.isPrivate = w[1] == "private";
      view.id = a;
      view.name = w[3];
      if (w.size() == 5) view.folder = w[4];
      s.views.push_back(view);
    } else if (k == "fault" && w.size() == 4 && number(w[2], &a) && a <= 0x7fffffff) {
      // The key is an operation name, or `*` for each operation; a later line for the same key
      // replaces the earlier. The server applies these faults to each matching call until they are
      // replaced or cleared.
      Failure f;
      f.errorCode = static_cast<int>(a);
      f.errorInfo = w[3];
      s.faults[w[1]] = f;
    } else if (!parseSiteLine(w, &s)) {
      return fail("not understood: " + line);
    }
  }
  *site = s;
  return true;
}

// Reads the whole file before parsing it. A file that cannot be opened leaves `*site` untouched,
// while an empty one parses as a scenario with no lines.
bool FakeManagementServer::loadScenario(const std::string &path, Site *site, std::string *error) {
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return parseScenario(text.str(), site, error);
}
