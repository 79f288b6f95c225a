// Keeps the passwords of stored records out of the property lists: the
// stored dictionaries keep their password keys with empty values, and the
// values go to the secret store under a key made of the list's name, the
// field and the identity it belongs to (the address, port and user of a
// direct site; the server ID and user of a site reached by ID; the e-mail of
// the account), so that reordering a list never hands a password to another
// site.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <utility>
#include <vector>

#include "Classes/Records/Basicinfo.h"
#include "Classes/Records/ServerInfo.h"

namespace sb {

class SecretStore;

// A list's stored form: the dictionaries without secrets, and the secrets
// under their keys (all beginning with the list's prefix).
struct StoredForm {
  QVariantList elements;
  QMap<QString, QString> secrets;
  // For comparing two forms as one value.
  QVariant state() const;
};

// Records listed before the secret store had read its entries (their
// secrets are not in memory), each with the keys its stored secrets sit
// under: at first those it was loaded with.
template <class Record>
using UnreadSecrets = std::vector<std::pair<std::weak_ptr<Record>, QStringList>>;

class StoredSecrets {
 public:
  // The prefix of every secret of the list `listName`.
  static QString prefixOf(const QString &listName);

  static StoredForm storedForm(const QString &listName, const std::vector<std::shared_ptr<ServerInfo>> &sites);
  static StoredForm storedForm(const QString &listName, const std::vector<std::shared_ptr<Basicinfo>> &accounts);

  // The keys each record's secrets are stored under, in the records' order:
  // the site's and the by-ID password of each site; the account's password.
  static std::vector<QStringList> keysOf(const QString &listName,
                                         const std::vector<std::shared_ptr<ServerInfo>> &sites);
  static std::vector<QStringList> keysOf(const QString &listName,
                                         const std::vector<std::shared_ptr<Basicinfo>> &accounts);

  // For a save of `records` while their secrets are unread: each secret of
  // an unread record that is still empty (none typed since) keeps the
  // stored value, under the record's present key (what to pass as
  // `carried` to SecretStore::replace). The keys of `unread` become the
  // present ones, where the save moves the values; records no longer
  // listed leave it (their secrets go with the save).
  static QMap<QString, QString> carried(const QString &listName,
                                        const std::vector<std::shared_ptr<ServerInfo>> &records,
                                        UnreadSecrets<ServerInfo> *unread);
  static QMap<QString, QString> carried(const QString &listName, const std::vector<std::shared_ptr<Basicinfo>> &records,
                                        UnreadSecrets<Basicinfo> *unread);

  // Records from stored dictionaries: a password stored in the clear (an
  // older file) is taken as it is and reported through `plainFound`; an
  // empty one is filled from `secrets`.
  static std::vector<std::shared_ptr<ServerInfo>> sites(const QString &listName, const QVariantList &elements,
                                                        const SecretStore &secrets, bool *plainFound);
  static std::vector<std::shared_ptr<Basicinfo>> accounts(const QString &listName, const QVariantList &elements,
                                                          const SecretStore &secrets, bool *plainFound);
};

}  // namespace sb
