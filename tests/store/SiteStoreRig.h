// A site store over a documents folder, a shipped folder and a secret store
// of the test's own.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "Classes/Platform/SecretStore.h"
#include "Classes/Platform/UserDefaults.h"
#include "Classes/Store/SiteStore.h"

namespace storetest {

// Builds stores over one temporary folder that is removed with the rig. The order of the members
// matters: the paths, the secrets and the defaults are made from dir, so dir has to stay first.
// make passes on the addresses of secrets and defaults, so the rig has to outlive the stores it
// made.
struct SiteStoreRig {
  QTemporaryDir dir;
  QString documents = dir.filePath("Documents");
  QString shipped = dir.filePath("shipped");
  sb::SecretStore secrets{dir.filePath("Documents/secrets")};
  sb::UserDefaults defaults{dir.filePath("defaults.ini")};

  std::unique_ptr<sb::SiteStore> make(sb::UnregistrationQueue::Unregister unregister = {}) {
    sb::SiteStore::Options options;
    options.documentsFolder = documents;
    options.shippedFolder = shipped;
    options.secrets = &secrets;
    options.defaults = &defaults;
    options.unregister = std::move(unregister);
    return std::make_unique<sb::SiteStore>(options);
  }
  QString document(const QString &name) const { return QDir(documents).filePath(name); }
  QString shippedCopy(const QString &name) const { return QDir(shipped).filePath(name); }
};

}  // namespace storetest
