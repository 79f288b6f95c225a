// One stored site: how to reach one recorder or management server, the
// credentials, a display name, and what the client learnt about the server
// at its last login. The site list, an open session and the site form share
// one record, so it travels as a shared pointer.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>

namespace sb {

struct ServerInfo {
  QString serverIP;            // host name or dotted address of a site reached directly
  QString serverPort;          // live streaming port, decimal text
  QString userName;            // of a site reached directly
  QString userPassword;        // of a site reached directly
  QString serverName;          // display name of a site reached directly
  QString serverPlaybackPort;  // decimal text
  int64_t connectionType = 0;  // 0 direct address, 1 connection by server ID
  // The identity the server reported at the last successful login; empty
  // until then and after any change of address, port, user or connection.
  QString serverID;
  int64_t serverPushNotificationEnable = 1;  // 1: register this device for pushes
  QString serverID_P2P;
  QString serverName_P2P;
  QString userName_P2P;
  QString userPassword_P2P;
  // Learnt at login: 0 unknown, 1 recorder console, 2 compact or storage
  // recorder, 3 Borea, 4 handled like 1 and 2, 5 Aurelin.
  int32_t serverType = 0;
  int32_t layoutType = 0;        // grid layout last used in live view
  int32_t myViewLayoutType = 0;  // kept with the record, no other use

  // The stored keys, in the order of the stored dictionary.
  static QStringList getKeys();
  // Every key of getKeys with its value; numbers as integers, the rest as
  // text.
  QVariantMap getPropertyDic() const;
  // The defaults, then every key of `dic` that names a field; other keys are
  // ignored.
  static ServerInfo initWithDictionary(const QVariantMap &dic);
  // The keys whose values are secrets: they are kept out of stored lists.
  static QStringList secretKeys();
  // The name the site list shows: a site reached by server ID goes by its
  // serverName_P2P, any other by its serverName, or its serverIP when it
  // has no name.
  QString displayName() const;
  // A copy whose texts keep no storage in common with this record's, for a
  // thread that may still hold it when the client ends: Qt counts a shared
  // text's users inside its own library, where the thread checker does not
  // see the last release.
  ServerInfo unsharedCopy() const;

  bool operator==(const ServerInfo &other) const;
  bool operator!=(const ServerInfo &other) const { return !(*this == other); }
};

}  // namespace sb
