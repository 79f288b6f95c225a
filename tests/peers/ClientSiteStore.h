// The client's site store over a data folder, with the secrets and defaults
// it keeps beside it: sites written here are what the client lists at its
// next start.
#pragma once

#include <QDir>
#include <QString>
#include <memory>
#include <utility>

#include "Classes/App/AppPaths.h"
#include "Classes/Platform/SecretStore.h"
#include "Classes/Platform/UserDefaults.h"
#include "Classes/Store/SiteStore.h"

namespace Peers {

struct ClientSiteStore {
  // With a keyring the secrets go where the client keeps them with one.
  explicit ClientSiteStore(const QString &data, std::shared_ptr<sb::Keyring> keyring = nullptr)
      : folderMade(QDir().mkpath(sb::AppPaths::documentsFolder(data))),
        secrets(sb::AppPaths::secretsFile(data), std::move(keyring)),
        defaults(sb::AppPaths::defaultsFile(data)),
        store(options(data)) {}
  ClientSiteStore(const ClientSiteStore &) = delete;
  ClientSiteStore &operator=(const ClientSiteStore &) = delete;

  const bool folderMade;  // whether the documents folder is there
  sb::SecretStore secrets;
  sb::UserDefaults defaults;
  sb::SiteStore store;

 private:
  sb::SiteStore::Options options(const QString &data) {
    sb::SiteStore::Options options;
    options.documentsFolder = sb::AppPaths::documentsFolder(data);
    options.secrets = &secrets;
    options.defaults = &defaults;
    return options;
  }
};

}  // namespace Peers
