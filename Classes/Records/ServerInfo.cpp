/*
 * Turns a site record into its stored dictionary and back, compares records, picks the name to
 * display and makes a copy with its own text storage. Storing, reading and comparing share one
 * table and so agree on the set of fields. unsharedCopy keeps a separate list of the text members,
 * which has to grow with every text added to the record.
 */
#include "Classes/Records/ServerInfo.h"

#include "Classes/Records/RecordFields.h"

namespace sb {

namespace {

const RecordFields<ServerInfo> &serverInfoFields() {
  static const RecordFields<ServerInfo> table{
      textField("serverIP", &ServerInfo::serverIP),
      textField("serverPort", &ServerInfo::serverPort),
      textField("userName", &ServerInfo::userName),
      textField("userPassword", &ServerInfo::userPassword),
      textField("serverName", &ServerInfo::serverName),
      textField("serverPlaybackPort", &ServerInfo::serverPlaybackPort),
      numberField("connectionType", &ServerInfo::connectionType),
      textField("serverID", &ServerInfo::serverID),
      numberField("serverPushNotificationEnable", &ServerInfo::serverPushNotificationEnable),
      textField("serverID_P2P", &ServerInfo::serverID_P2P),
      textField("serverName_P2P", &ServerInfo::serverName_P2P),
      textField("userName_P2P", &ServerInfo::userName_P2P),
      textField("userPassword_P2P", &ServerInfo::userPassword_P2P),
      numberField("serverType", &ServerInfo::serverType),
      numberField("layoutType", &ServerInfo::layoutType),
      numberField("myViewLayoutType", &ServerInfo::myViewLayoutType),
  };
  return table;
}

}  // namespace

QStringList ServerInfo::getKeys() { return serverInfoFields().keys(); }

QVariantMap ServerInfo::getPropertyDic() const { return serverInfoFields().dictionary(*this); }

ServerInfo ServerInfo::initWithDictionary(const QVariantMap &dic) { return serverInfoFields().fromDictionary(dic); }

// These names must match the keys in the table. getPropertyDic still returns both values, so
// leaving them out is up to the code that writes a list.
QStringList ServerInfo::secretKeys() { return {QStringLiteral("userPassword"), QStringLiteral("userPassword_P2P")}; }

bool ServerInfo::operator==(const ServerInfo &other) const { return serverInfoFields().equal(*this, other); }

QString ServerInfo::displayName() const {
  // Only the value 1 selects this name, and it has no fallback: an empty serverName_P2P is
  // returned empty.
  if (connectionType == 1) return serverName_P2P;
  return serverName.isEmpty() ? serverIP : serverName;
}

ServerInfo ServerInfo::unsharedCopy() const {
  // This brings over the numbers, but each text still shares its storage with this record until
  // the loop replaces it.
  ServerInfo copy = *this;
  for (QString ServerInfo::*text :
       {&ServerInfo::serverIP, &ServerInfo::serverPort, &ServerInfo::userName, &ServerInfo::userPassword,
        &ServerInfo::serverName, &ServerInfo::serverPlaybackPort, &ServerInfo::serverID, &ServerInfo::serverID_P2P,
        &ServerInfo::serverName_P2P, &ServerInfo::userName_P2P, &ServerInfo::userPassword_P2P}) {
    const QString &own = this->*text;
    // Building from pointer and length copies the characters, where plain assignment would only
    // add another user to the same storage. A null text is skipped so that it stays null.
    if (!own.isNull()) copy.*text = QString(own.constData(), own.size());
  }
  return copy;
}

}  // namespace sb
