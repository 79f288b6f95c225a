// The profile file "userData.xml": the site list and the My Views as the
// account service keeps them, its writer, and the reading of a downloaded
// profile back into records.
//
// Values are escaped on write and read back whole (a value the XML reader
// hands over in several pieces is joined). A reply that is no profile (not
// well-formed XML, or not rooted at Config) reads as nothing, so the stored
// lists are never replaced by it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

#include "Classes/Records/MyViewInfo.h"
#include "Classes/Records/ServerInfo.h"

namespace sb {

// Turns an XML text into a tree of maps: each element is a map of its
// attributes, its child elements under their names (one child a map, more
// of the same name a list of maps) and, for an element without children,
// "text". The root map holds the document element. A text nested deeper
// than kMaxDepth elements reads as nothing: the tree's maps are freed one
// level of recursion each, and a reply a few megabytes deep would exhaust the
// stack of the thread that drops it.
class NodeTreeParser {
 public:
  static constexpr int kMaxDepth = 32;
  static std::optional<QVariantMap> parse(const QByteArray &xml);
};

class ProfileFile {
 public:
  // The platform number this client writes.
  static constexpr int kPlatform = 1;

  struct Profile {
    std::vector<std::shared_ptr<ServerInfo>> sites;
    std::vector<std::shared_ptr<MyViewInfo>> views;
  };

  // The whole file text.
  static QByteArray generate(const std::vector<std::shared_ptr<ServerInfo>> &sites,
                             const std::vector<std::shared_ptr<MyViewInfo>> &views);
  static QByteArray generateMyServer(const std::vector<std::shared_ptr<ServerInfo>> &sites);
  static QByteArray generateMyView(const std::vector<std::shared_ptr<MyViewInfo>> &views);

  // Reads a downloaded profile for a tablet (true) or a phone layout set;
  // nothing when the text is not a profile.
  static std::optional<Profile> parse(const QByteArray &text, bool tablet);

  // The layout of a profile, by the platform it came from and the device.
  static int32_t changeLayoutType(int32_t layout, bool fromThisPlatform, bool tablet);
  // The server type of a profile from another platform: 2 and 3 exchanged.
  static int32_t changeServerType(int32_t type);

  // A value's text as read: line feeds removed, line breaks trimmed.
  static QString cleanValue(const QString &text);
  // Numbers and booleans as the profile's reader takes them.
  static int64_t readInteger(const QString &text);
  static bool readBoolean(const QString &text);
};

}  // namespace sb
