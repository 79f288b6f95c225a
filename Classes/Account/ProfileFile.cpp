/*
 * Converts lists of sites and views to XML text and back. Writing appends elements straight to a
 * byte array; reading first has NodeTreeParser turn the text into nested maps, from which
 * ProfileFile::parse picks elements by name and builds new records. The helpers hide two rules of
 * that tree: an element met once is stored as a map but a repeated one as a list, and a leaf keeps
 * its characters under the key "text". Layout and server type numbers are written unchanged and
 * adapted on reading, depending on the platform number the file carries.
 */
#include "Classes/Account/ProfileFile.h"

#include <QHash>
#include <QVariantList>
#include <QXmlStreamReader>

namespace sb {

namespace {

const QString kText = QStringLiteral("text");

// ---- Writing

void element(QByteArray &out, const char *name, const QString &value) {
  out += '<';
  out += name;
  out += '>';
  // Only the value is escaped, so a site called A&B survives the round trip. The element name goes
  // out as given and must already be valid XML.
  out += value.toHtmlEscaped().toUtf8();
  out += "</";
  out += name;
  out += ">\n";
}

// Reads back as an empty text and not as a missing element, so setText overwrites the field with
// an empty string.
void emptyElement(QByteArray &out, const char *name) {
  out += '<';
  out += name;
  out += " />\n";
}

// Pairs with close. Nothing tracks the open elements, so callers must close them in reverse order
// themselves.
void open(QByteArray &out, const char *name) {
  out += '<';
  out += name;
  out += ">\n";
}

void close(QByteArray &out, const char *name) {
  out += "</";
  out += name;
  out += ">\n";
}

// ---- Reading

// The element `name` of `node`: its map, the first of several.
QVariantMap child(const QVariantMap &node, const QString &name) {
  const QVariant entry = node.value(name);
  if (entry.type() == QVariant::List) {
    const QVariantList list = entry.toList();
    return list.isEmpty() ? QVariantMap() : list.first().toMap();
  }
  // A missing name gives an invalid QVariant, whose toMap is an empty map, so lookups can be
  // chained through absent elements without a check.
  return entry.toMap();
}

// The entries `name` of `node` as a list of maps (one element or several).
QVector<QVariantMap> children(const QVariantMap &node, const QString &name) {
  QVector<QVariantMap> result;
  const QVariant entry = node.value(name);
  if (entry.type() == QVariant::List) {
    for (const QVariant &item : entry.toList()) result.push_back(item.toMap());
  } else if (entry.type() == QVariant::Map) {
    // A single element is stored as a plain map. Without this branch a profile with exactly one
    // site would read as having none.
    result.push_back(entry.toMap());
  }
  return result;
}

// The cleaned text of the element `name`; nothing when it is missing.
std::optional<QString> value(const QVariantMap &node, const QString &name) {
  if (!node.contains(name)) return std::nullopt;
  return ProfileFile::cleanValue(child(node, name).value(kText).toString());
}

void setText(QString &field, const QVariantMap &node, const QString &name) {
  // A missing element leaves the record's default alone, while one that is present but empty
  // overwrites it.
  if (const auto text = value(node, name)) field = *text;
}

// A missing element, an empty one and text that does not start with a number all give 0, so
// callers cannot tell them from a written 0.
int64_t number(const QVariantMap &node, const QString &name) {
  const auto text = value(node, name);
  return text ? ProfileFile::readInteger(*text) : 0;
}

// Besides line feed and carriage return these are vertical tab, form feed, next line, and the
// Unicode line and paragraph separators. Space and tab are not among them, so cleanValue keeps
// those.
bool isLineBreak(QChar c) {
  const ushort u = c.unicode();
  return u == 0x0a || u == 0x0d || u == 0x0b || u == 0x0c || u == 0x85 || u == 0x2028 || u == 0x2029;
}

}  // namespace

namespace {

// An element being read: its map, and its children that repeat a name, kept
// aside as lists until the element closes. A list stored in the map could
// only grow by copying it whole (a QVariant hands out no reference to its
// list), which made a reply of many siblings quadratic.
struct OpenElement {
  QVariantMap node;
  QHash<QString, QVariantList> repeated;

  // Keeps siblings in document order. Of three ServerInfo elements, the first goes into node, the
  // second moves both into a new list, and the third is appended to that list.
  void add(const QString &name, QVariantMap child) {
    const auto list = repeated.find(name);
    if (list != repeated.end()) {
      list->push_back(std::move(child));
      return;
    }
    const auto existing = node.find(name);
    if (existing == node.end()) {
      node.insert(name, std::move(child));
      return;
    }
    QVariantList &made = repeated[name];
    // Leaves an emptied entry under this name in node; it stays there until finish puts the list
    // in its place.
    made.push_back(std::move(*existing));
    made.push_back(std::move(child));
  }

  QVariantMap finish() {
    // Replaces the emptied entries that add left behind, so this must run before the map is used.
    for (auto list = repeated.begin(); list != repeated.end(); ++list) node.insert(list.key(), std::move(*list));
    repeated.clear();
    // The map is moved out, so the element is spent after this call.
    return std::move(node);
  }
};

}  // namespace

std::optional<QVariantMap> NodeTreeParser::parse(const QByteArray &xml) {
  QXmlStreamReader reader(xml);
  // The first entry is a nameless holder for the root element. It keeps stack one longer than
  // names and gives the outermost element a parent to be added to.
  std::vector<OpenElement> stack(1);
  std::vector<QString> names;
  QString buffer;
  QString lastStarted;
  bool gotCharacters = false;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        // names holds the elements now open. One more beyond kMaxDepth rejects the whole text,
        // which bounds the nesting of the maps whatever the input.
        if (names.size() >= size_t(kMaxDepth)) return std::nullopt;
        OpenElement element;
        // Read through a const copy: walking the reader's own vector detaches
        // it, a copy of the whole attribute buffer for every element.
        const QXmlStreamAttributes attributes = reader.attributes();
        for (const QXmlStreamAttribute &attribute : attributes)
          element.node.insert(attribute.name().toString(), attribute.value().toString());
        names.push_back(reader.name().toString());
        stack.push_back(std::move(element));
        lastStarted = names.back();
        // Characters seen before a child starts belong to its parent, mostly indentation, and are
        // dropped.
        buffer.clear();
        gotCharacters = false;
        break;
      }
      case QXmlStreamReader::Characters:
        // The reader may hand one value over in pieces (around an entity):
        // they are joined.
        buffer += reader.text();
        gotCharacters = true;
        break;
      case QXmlStreamReader::EndElement: {
        QVariantMap node = stack.back().finish();
        stack.pop_back();
        const QString name = names.back();
        names.pop_back();
        // A leaf with nothing inside still gets the key, with an empty text. In a Config that
        // holds just a Name, Name is the last one started and gets its text; its end clears
        // lastStarted, so the line break before the end of Config is not stored.
        if (name == lastStarted) node.insert(kText, gotCharacters ? buffer : QString());
        buffer.clear();
        gotCharacters = false;
        // Only an element's own leaf text counts: the name started last no
        // longer matches any closing parent.
        lastStarted.clear();
        // The element was popped above, so back is now its parent. Adding at the end tag means a
        // child's map is complete when it is stored.
        stack.back().add(name, std::move(node));
        break;
      }
      default:
        break;
    }
  }
  // The loop also ends on malformed or cut-off text, so reaching the end is no sign of success and
  // the error has to be asked for.
  if (reader.hasError() || stack.size() != 1) return std::nullopt;
  QVariantMap root = stack.front().finish();
  if (root.isEmpty()) return std::nullopt;
  return root;
}

QByteArray ProfileFile::generateMyServer(const std::vector<std::shared_ptr<ServerInfo>> &sites) {
  QByteArray out;
  open(out, "MyServer");
  int index = 0;
  for (const auto &site : sites) {
    open(out, "ServerInfo");
    // Numbers the sites from 0 by their place in the list. parse does not read this element; the
    // order of the ServerInfo elements restores the list.
    element(out, "Index", QString::number(index++));
    const bool direct = site->connectionType == 0;
    if (site->connectionType == 0 || site->connectionType == 1) {
      // The arrays fix the order of the elements and hold pointers into the site, so no text is
      // copied.
      const std::pair<const char *, const QString *> directFields[] = {
          {"Name", &site->serverName},     {"Host", &site->serverIP},
          {"UserName", &site->userName},   {"Password", &site->userPassword},
          {"LivePort", &site->serverPort}, {"PlaybackPort", &site->serverPlaybackPort}};
      const std::pair<const char *, const QString *> byIdFields[] = {{"P2pServerName", &site->serverName_P2P},
                                                                     {"P2pServerID", &site->serverID_P2P},
                                                                     {"P2pUserName", &site->userName_P2P},
                                                                     {"P2pUserPasswd", &site->userPassword_P2P}};
      // With connectionType 0 the six direct fields carry text and the four P2p fields are empty
      // elements; with 1 it is the reverse. Both kinds thus have the same names in the same order.
      for (const auto &field : directFields) {
        if (direct)
          element(out, field.first, *field.second);
        else
          emptyElement(out, field.first);
      }
      for (const auto &field : byIdFields) {
        if (!direct)
          element(out, field.first, *field.second);
        else
          emptyElement(out, field.first);
      }
      element(out, "ConnectionType", QString::number(site->connectionType));
    }
    element(out, "ServerId", site->serverID);
    element(out, "PushNotificationEnable",
            site->serverPushNotificationEnable == 1 ? QStringLiteral("true") : QStringLiteral("false"));
    // A negative number comes out unsigned, -1 as 4294967295, and the int32_t cast in parse turns
    // that back into -1.
    element(out, "ServerType", QString::number(uint32_t(site->serverType)));
    element(out, "ServerLayout", QString::number(uint32_t(site->layoutType)));
    close(out, "ServerInfo");
  }
  close(out, "MyServer");
  return out;
}

QByteArray ProfileFile::generateMyView(const std::vector<std::shared_ptr<MyViewInfo>> &views) {
  QByteArray out;
  open(out, "MyView");
  int index = 0;
  for (const auto &view : views) {
    open(out, "MyViewInfo");
    element(out, "MyViewIndex", QString::number(index++));
    element(out, "MyViewName", view->viewName);
    // The file has no server level: the cameras of a view are written flat, and each repeats its
    // server's ID and user name so that parse can group them again. A server without cameras
    // leaves no trace.
    for (const auto &server : view->serverList) {
      for (const auto &camera : server->cameraList) {
        open(out, "MyViewCameraInfo");
        element(out, "MyViewCameraName", camera->cameraName);
        open(out, "RecordingServerID");
        element(out, "RSCentralID", camera->rsCentralID);
        element(out, "RSLocalID", camera->rsLocalID);
        close(out, "RecordingServerID");
        open(out, "CameraID");
        element(out, "CameraCentralID", camera->camCentralID);
        element(out, "CameraLocalID", camera->camLocalID);
        close(out, "CameraID");
        element(out, "CameraOrder", QString::number(camera->cameraOrder));
        element(out, "UserNameOfServer", server->userName);
        element(out, "ManageServerID", server->serverID);
        close(out, "MyViewCameraInfo");
      }
    }
    element(out, "MyViewLayout", QString::number(uint32_t(view->myViewLayoutType)));
    close(out, "MyViewInfo");
  }
  close(out, "MyView");
  return out;
}

QByteArray ProfileFile::generate(const std::vector<std::shared_ptr<ServerInfo>> &sites,
                                 const std::vector<std::shared_ptr<MyViewInfo>> &views) {
  QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";
  // parse compares this number with kPlatform to decide whether layouts and server types need
  // mapping.
  out += "<Config><Platform>" + QByteArray::number(kPlatform) + "</Platform>\n";
  out += generateMyServer(sites);
  out += generateMyView(views);
  out += "</Config>\n";
  return out;
}

// Line feeds go wherever they stand, the other line breaks only at the two ends. Carriage return,
// "ab", line feed, "cd", carriage return becomes "abcd".
QString ProfileFile::cleanValue(const QString &text) {
  QString value = text;
  value.remove(QLatin1Char('\n'));
  int begin = 0;
  int end = value.size();
  while (begin < end && isLineBreak(value.at(begin))) ++begin;
  while (end > begin && isLineBreak(value.at(end - 1))) --end;
  return value.mid(begin, end - begin);
}

// Reads blanks, one sign and then digits up to the first other character: " -12ab" gives -12,
// "abc" gives 0.
int64_t ProfileFile::readInteger(const QString &text) {
  int i = 0;
  while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t'))) ++i;
  bool negative = false;
  if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
    negative = text.at(i) == QLatin1Char('-');
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
    const int digit = text.at(i).unicode() - '0';
    // Tested before multiplying, since signed overflow is undefined. With value
    // 922337203685477580, the digit 7 passes and gives INT64_MAX exactly, while 8 stops here. For
    // a negative number the result is INT64_MIN, which is also right for -9223372036854775808
    // itself.
    if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// After blanks, an optional sign and leading zeros, a single character decides. So "true", "Yes"
// and "0010" are true, while "false", "-0" and an empty text are false.
bool ProfileFile::readBoolean(const QString &text) {
  int i = 0;
  while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t'))) ++i;
  if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
    ++i;
    while (i < text.size() && text.at(i) == QLatin1Char('0')) ++i;
  } else {
    while (i < text.size() && text.at(i) == QLatin1Char('0')) ++i;
  }
  if (i >= text.size()) return false;
  const QChar c = text.at(i);
  return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t') ||
         (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

// Works in two steps: a number from another platform is mapped first, then numbers on the device's
// drop list become 0. A foreign 3 becomes 5, which stays 5 off a tablet but ends as 0 on one. A
// foreign 6 becomes 1, which a tablet keeps and other devices turn into 0.
int32_t ProfileFile::changeLayoutType(int32_t layout, bool fromThisPlatform, bool tablet) {
  if (!fromThisPlatform) {
    switch (layout) {
      case 1:
        layout = 7;
        break;
      case 2:
        layout = 6;
        break;
      case 3:
        layout = 5;
        break;
      // Listed although it changes nothing, because default would turn 4 into 1.
      case 4:
        break;
      case 5:
        layout = 0;
        break;
      case 6:
        layout = 1;
        break;
      default:
        layout = 1;
        break;
    }
  }
  // Must follow the mapping, since the lists are in this platform's numbers. 2, 3 and 8 are
  // dropped on both kinds of device; 5 only on a tablet, and 1 only elsewhere.
  const bool dropped = tablet ? (layout == 2 || layout == 3 || layout == 5 || layout == 8)
                              : (layout == 1 || layout == 2 || layout == 3 || layout == 8);
  return dropped ? 0 : layout;
}

// Swaps 2 and 3. It is its own inverse, so applying it twice to one value would undo it.
int32_t ProfileFile::changeServerType(int32_t type) {
  if (type == 2) return 3;
  if (type == 3) return 2;
  return type;
}

// Gives nothing when the text does not parse or its root is not Config. Parts missing inside
// Config are no failure: they give empty lists or leave fields at their defaults.
std::optional<ProfileFile::Profile> ProfileFile::parse(const QByteArray &text, bool tablet) {
  const auto tree = NodeTreeParser::parse(text);
  if (!tree || !tree->contains(QStringLiteral("Config"))) return std::nullopt;
  const QVariantMap config = child(*tree, QStringLiteral("Config"));
  const bool thisPlatform = number(config, QStringLiteral("Platform")) == kPlatform;

  Profile profile;
  for (const QVariantMap &node : children(child(config, QStringLiteral("MyServer")), QStringLiteral("ServerInfo"))) {
    auto site = std::make_shared<ServerInfo>();
    // Any number other than 0 is stored as 1. Only the fields of the chosen kind are read, so
    // those of the other kind keep the record's defaults.
    if (number(node, QStringLiteral("ConnectionType")) != 0) {
      site->connectionType = 1;
      setText(site->serverName_P2P, node, QStringLiteral("P2pServerName"));
      setText(site->serverID_P2P, node, QStringLiteral("P2pServerID"));
      setText(site->userName_P2P, node, QStringLiteral("P2pUserName"));
      setText(site->userPassword_P2P, node, QStringLiteral("P2pUserPasswd"));
    } else {
      site->connectionType = 0;
      setText(site->serverName, node, QStringLiteral("Name"));
      setText(site->serverIP, node, QStringLiteral("Host"));
      setText(site->userName, node, QStringLiteral("UserName"));
      setText(site->userPassword, node, QStringLiteral("Password"));
      setText(site->serverPort, node, QStringLiteral("LivePort"));
      setText(site->serverPlaybackPort, node, QStringLiteral("PlaybackPort"));
    }
    setText(site->serverID, node, QStringLiteral("ServerId"));
    const auto push = value(node, QStringLiteral("PushNotificationEnable"));
    // A missing element means off, the same as "false".
    site->serverPushNotificationEnable = push && readBoolean(*push) ? 1 : 0;
    site->serverType = int32_t(number(node, QStringLiteral("ServerType")));
    if (!thisPlatform) site->serverType = changeServerType(site->serverType);
    site->layoutType = changeLayoutType(int32_t(number(node, QStringLiteral("ServerLayout"))), thisPlatform, tablet);
    profile.sites.push_back(site);
  }

  for (const QVariantMap &node : children(child(config, QStringLiteral("MyView")), QStringLiteral("MyViewInfo"))) {
    auto view = std::make_shared<MyViewInfo>();
    setText(view->viewName, node, QStringLiteral("MyViewName"));
    view->myViewLayoutType =
        changeLayoutType(int32_t(number(node, QStringLiteral("MyViewLayout"))), thisPlatform, tablet);
    const QVector<QVariantMap> cameras = children(node, QStringLiteral("MyViewCameraInfo"));
    // Finds the view's server by ID, or null. Both passes below go through it and must form the ID
    // alike, with an empty one for a camera that names no server.
    auto serverOf = [&view](const QString &id) -> std::shared_ptr<MyViewServerInfo> {
      for (const auto &server : view->serverList)
        if (server->serverID == id) return server;
      return nullptr;
    };
    // The first pass makes one server per distinct ID, in order of first appearance. Cameras with
    // IDs A, B, A give the servers A and B, and the user name comes from the first camera of each.
    for (const QVariantMap &camera : cameras) {
      const QString id = value(camera, QStringLiteral("ManageServerID")).value_or(QString());
      if (serverOf(id)) continue;
      auto server = std::make_shared<MyViewServerInfo>();
      server->serverID = id;
      setText(server->userName, camera, QStringLiteral("UserNameOfServer"));
      view->serverList.push_back(server);
    }
    // This node is the camera element and hides the view's node of the outer loop.
    for (const QVariantMap &node : cameras) {
      auto camera = std::make_shared<MyViewCameraInfo>();
      const QVariantMap recordingServer = child(node, QStringLiteral("RecordingServerID"));
      const QVariantMap cameraId = child(node, QStringLiteral("CameraID"));
      setText(camera->rsCentralID, recordingServer, QStringLiteral("RSCentralID"));
      setText(camera->rsLocalID, recordingServer, QStringLiteral("RSLocalID"));
      setText(camera->camCentralID, cameraId, QStringLiteral("CameraCentralID"));
      setText(camera->camLocalID, cameraId, QStringLiteral("CameraLocalID"));
      setText(camera->cameraName, node, QStringLiteral("MyViewCameraName"));
      camera->cameraOrder = int32_t(number(node, QStringLiteral("CameraOrder")));
      // Dereferenced without a check because the first pass made a server for each ID in this same
      // list. Cameras of IDs A, B, A end up as two under A and one under B; cameraOrder still
      // holds the number the file gave each of them.
      serverOf(value(node, QStringLiteral("ManageServerID")).value_or(QString()))->cameraList.push_back(camera);
    }
    profile.views.push_back(view);
  }
  return profile;
}

}  // namespace sb
