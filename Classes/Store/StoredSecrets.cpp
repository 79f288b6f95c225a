#include "Classes/Store/StoredSecrets.h"

#include <QHash>
#include <algorithm>
#include <QVariantMap>

#include "Classes/Platform/SecretStore.h"

namespace sb {

namespace {

const QString kSitePassword = QStringLiteral("userPassword");
const QString kIdPassword = QStringLiteral("userPassword_P2P");
const QString kAccountPassword = QStringLiteral("password");

// Counts the records of one identity, so that two sites of the same
// identity keep their own passwords.
class IdentityCounter {
 public:
  QString keyOf(const QString &prefix, const QString &field, const QStringList &identity) {
    const QString base = prefix + field + QLatin1Char('/') + identity.join(QLatin1Char('\n'));
    return base + QLatin1Char('#') + QString::number(seen_[base]++);
  }

 private:
  QHash<QString, int> seen_;
};

QStringList siteIdentity(const ServerInfo &site) { return {site.serverIP, site.serverPort, site.userName}; }
QStringList idIdentity(const ServerInfo &site) { return {site.serverID_P2P, site.userName_P2P}; }

// A record's secrets in the order of its keys.
QStringList secretsOf(const ServerInfo &site) { return {site.userPassword, site.userPassword_P2P}; }
QStringList secretsOf(const Basicinfo &account) { return {account.password}; }

template <class Record>
QMap<QString, QString> carriedOf(const std::vector<std::shared_ptr<Record>> &records,
                                 const std::vector<QStringList> &keys, UnreadSecrets<Record> *unread) {
  QMap<QString, QString> carried;
  for (auto it = unread->begin(); it != unread->end();) {
    const auto record = it->first.lock();
    const auto at = record ? std::find(records.begin(), records.end(), record) : records.end();
    if (at == records.end()) {
      it = unread->erase(it);
      continue;
    }
    const QStringList &present = keys[size_t(at - records.begin())];
    const QStringList values = secretsOf(*record);
    for (int i = 0; i < present.size() && i < it->second.size() && i < values.size(); ++i)
      if (values.at(i).isEmpty()) carried.insert(present.at(i), it->second.at(i));
    it->second = present;
    ++it;
  }
  return carried;
}

}  // namespace

QVariant StoredForm::state() const {
  QVariantMap secretMap;
  for (auto it = secrets.constBegin(); it != secrets.constEnd(); ++it) secretMap.insert(it.key(), it.value());
  return QVariantList{elements, secretMap};
}

QString StoredSecrets::prefixOf(const QString &listName) { return listName + QLatin1Char('/'); }

StoredForm StoredSecrets::storedForm(const QString &listName, const std::vector<std::shared_ptr<ServerInfo>> &sites) {
  StoredForm form;
  IdentityCounter counter;
  const QString prefix = prefixOf(listName);
  for (const auto &site : sites) {
    if (!site) continue;
    QVariantMap dic = site->getPropertyDic();
    const QString siteKey = counter.keyOf(prefix, kSitePassword, siteIdentity(*site));
    const QString idKey = counter.keyOf(prefix, kIdPassword, idIdentity(*site));
    if (!site->userPassword.isEmpty()) form.secrets.insert(siteKey, site->userPassword);
    if (!site->userPassword_P2P.isEmpty()) form.secrets.insert(idKey, site->userPassword_P2P);
    dic.insert(kSitePassword, QString());
    dic.insert(kIdPassword, QString());
    form.elements << dic;
  }
  return form;
}

StoredForm StoredSecrets::storedForm(const QString &listName, const std::vector<std::shared_ptr<Basicinfo>> &accounts) {
  StoredForm form;
  IdentityCounter counter;
  const QString prefix = prefixOf(listName);
  for (const auto &account : accounts) {
    if (!account) continue;
    QVariantMap dic = account->getPropertyDic();
    const QString key = counter.keyOf(prefix, kAccountPassword, {account->email});
    if (!account->password.isEmpty()) form.secrets.insert(key, account->password);
    dic.insert(kAccountPassword, QString());
    form.elements << dic;
  }
  return form;
}

std::vector<QStringList> StoredSecrets::keysOf(const QString &listName,
                                               const std::vector<std::shared_ptr<ServerInfo>> &sites) {
  std::vector<QStringList> keys;
  IdentityCounter counter;
  const QString prefix = prefixOf(listName);
  for (const auto &site : sites) {
    if (!site) {
      keys.emplace_back();
      continue;
    }
    const QString siteKey = counter.keyOf(prefix, kSitePassword, siteIdentity(*site));
    const QString idKey = counter.keyOf(prefix, kIdPassword, idIdentity(*site));
    keys.push_back({siteKey, idKey});
  }
  return keys;
}

std::vector<QStringList> StoredSecrets::keysOf(const QString &listName,
                                               const std::vector<std::shared_ptr<Basicinfo>> &accounts) {
  std::vector<QStringList> keys;
  IdentityCounter counter;
  const QString prefix = prefixOf(listName);
  for (const auto &account : accounts) {
    if (!account) {
      keys.emplace_back();
      continue;
    }
    keys.push_back({counter.keyOf(prefix, kAccountPassword, {account->email})});
  }
  return keys;
}

QMap<QString, QString> StoredSecrets::carried(const QString &listName,
                                              const std::vector<std::shared_ptr<ServerInfo>> &records,
                                              UnreadSecrets<ServerInfo> *unread) {
  return carriedOf(records, keysOf(listName, records), unread);
}

QMap<QString, QString> StoredSecrets::carried(const QString &listName,
                                              const std::vector<std::shared_ptr<Basicinfo>> &records,
                                              UnreadSecrets<Basicinfo> *unread) {
  return carriedOf(records, keysOf(listName, records), unread);
}

std::vector<std::shared_ptr<ServerInfo>> StoredSecrets::sites(const QString &listName, const QVariantList &elements,
                                                              const SecretStore &secrets, bool *plainFound) {
  std::vector<std::shared_ptr<ServerInfo>> list;
  IdentityCounter counter;
  const QMap<QString, QString> stored = secrets.values(prefixOf(listName));
  for (const QVariant &element : elements) {
    auto site = std::make_shared<ServerInfo>(ServerInfo::initWithDictionary(element.toMap()));
    const QString siteKey = counter.keyOf(prefixOf(listName), kSitePassword, siteIdentity(*site));
    const QString idKey = counter.keyOf(prefixOf(listName), kIdPassword, idIdentity(*site));
    if (!site->userPassword.isEmpty() || !site->userPassword_P2P.isEmpty()) *plainFound = true;
    if (site->userPassword.isEmpty()) site->userPassword = stored.value(siteKey);
    if (site->userPassword_P2P.isEmpty()) site->userPassword_P2P = stored.value(idKey);
    list.push_back(site);
  }
  return list;
}

std::vector<std::shared_ptr<Basicinfo>> StoredSecrets::accounts(const QString &listName, const QVariantList &elements,
                                                                const SecretStore &secrets, bool *plainFound) {
  std::vector<std::shared_ptr<Basicinfo>> list;
  IdentityCounter counter;
  const QMap<QString, QString> stored = secrets.values(prefixOf(listName));
  for (const QVariant &element : elements) {
    auto account = std::make_shared<Basicinfo>(Basicinfo::initWithDictionary(element.toMap()));
    const QString key = counter.keyOf(prefixOf(listName), kAccountPassword, {account->email});
    if (!account->password.isEmpty()) *plainFound = true;
    if (account->password.isEmpty()) account->password = stored.value(key);
    list.push_back(account);
  }
  return list;
}

}  // namespace sb
