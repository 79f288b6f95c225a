// The stored account of the maker's account service.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace sb {

struct Basicinfo {
  QString email;  // the account name
  QString password;
  bool autoLogin = false;  // log in silently the next time the account is opened

  static QStringList getKeys();
  QVariantMap getPropertyDic() const;
  static Basicinfo initWithDictionary(const QVariantMap &dic);
  // The keys whose values are secrets: they are kept out of stored lists.
  static QStringList secretKeys();

  bool operator==(const Basicinfo &other) const;
  bool operator!=(const Basicinfo &other) const { return !(*this == other); }
};

}  // namespace sb
