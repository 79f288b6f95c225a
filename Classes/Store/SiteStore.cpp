#include "Classes/Store/SiteStore.h"

#include <QDir>
#include <QFileInfo>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/SecretStore.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Platform/UserDefaults.h"
#include "Classes/Store/MyViewRepair.h"
#include "sysutils/EngineLog.h"

// Outside any namespace, as Q_INIT_RESOURCE needs.
static void initShippedLists() { Q_INIT_RESOURCE(shipped); }

namespace sb {

namespace {

void logLine(const char *line) { SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s\n", line); }

QStringList myViewKeyOrder() {
  return MyViewInfo::getKeys() + MyViewServerInfo::getKeys() + MyViewCameraInfo::getKeys();
}

QVariantList myViewElements(const std::vector<std::shared_ptr<MyViewInfo>> &views) {
  QVariantList elements;
  for (const auto &view : views)
    if (view) elements << view->getPropertyDic();
  return elements;
}

}  // namespace

const char SiteStore::kServerList[] = "ServerList.plist";
const char SiteStore::kUnregServerList[] = "UnregServerList.plist";
const char SiteStore::kBasicInfo[] = "BasicInfo.plist";
const char SiteStore::kMyViewList[] = "MyViewList.plist";
const char SiteStore::kProfileFile[] = "userData.xml";

QString SiteStore::shippedFolder() {
  initShippedLists();
  return QStringLiteral(":/sentrova/shipped");
}

UnregistrationQueue::Unregister SiteStore::recorderUnregister(BridgeServices services) {
  return [services](const std::shared_ptr<ServerInfo> &site) {
    auto helper = std::make_shared<ControlHelper>(services);
    return helper->pnUnregisterToServerWithoutLogin(site);
  };
}

SiteStore::SiteStore(Options options)
    : options_(std::move(options)),
      sitesFile_(QLatin1String(kServerList), options_.documentsFolder, options_.shippedFolder),
      myViewsFile_(QLatin1String(kMyViewList), options_.documentsFolder, options_.shippedFolder),
      accountsFile_(QLatin1String(kBasicInfo), options_.documentsFolder, options_.shippedFolder),
      unregQueue_(StoredList(QLatin1String(kUnregServerList), options_.documentsFolder, options_.shippedFolder),
                  *options_.secrets, options_.unregister) {
  // Overwritten before it goes, as every file that held secrets in the
  // clear.
  const QString leftProfile = pathForDocumentWithName(QLatin1String(kProfileFile));
  if (QFileInfo::exists(leftProfile)) SecretStore::eraseFile(leftProfile);
  std::weak_ptr<SiteStore *> self = self_;
  secretsListener_ = options_.secrets->addListener([self] {
    if (const auto alive = self.lock()) (*alive)->secretsAnswered();
  });
}

SiteStore::~SiteStore() {
  options_.secrets->removeListener(secretsListener_);
  // The repair's logins may wait on servers that do not answer: the client
  // does not wait for them here, the reaper joins them (its result is
  // dropped, the store being gone).
  if (repair_.joinable()) ThreadReaper::reap(std::move(repair_));
}

void SiteStore::waitForMyViewRepair() {
  if (repair_.joinable()) repair_.join();
}

QString SiteStore::pathForDocumentWithName(const QString &name) const {
  return QDir(options_.documentsFolder).filePath(name);
}

std::vector<std::shared_ptr<ServerInfo>> &SiteStore::displayedObjects() {
  if (!sitesLoaded_) loadSites();
  return sites_;
}

std::vector<std::shared_ptr<MyViewInfo>> &SiteStore::displayedMyView() {
  if (!myViewsLoaded_) loadMyViews();
  return myViews_;
}

std::vector<std::shared_ptr<Basicinfo>> &SiteStore::displayedBsicinfo() {
  if (!accountsLoaded_) loadAccounts();
  return accounts_;
}

bool SiteStore::save() {
  const bool views = saveDisplayedMyView();
  const bool sites = saveDisplayedMyServer();
  return views && sites;
}

bool SiteStore::saveSecrets(const StoredList &file, const StoredForm &form, bool loadedWithoutSecrets,
                            const QMap<QString, QString> &carried, bool *savePending) {
  if (loadedWithoutSecrets) {
    // The stored passwords are not known yet: this list's secrets replace
    // them only as a change laid over them once read, each record without
    // a typed password keeping its stored one (which another try of the
    // keyring may bring). The list is saved again then (secretsAnswered).
    *savePending = true;
    options_.secrets->replace(StoredSecrets::prefixOf(file.name()), form.secrets, carried);
    options_.secrets->readAgain();
    return false;
  }
  *savePending = false;
  if (options_.secrets->replace(StoredSecrets::prefixOf(file.name()), form.secrets)) return true;
  if (options_.secretsNotKept) options_.secretsNotKept();
  return false;
}

bool SiteStore::saveDisplayedMyServer() {
  const StoredForm form = StoredSecrets::storedForm(sitesFile_.name(), displayedObjects());
  if (sitesFile_.keepsDamagedFile(form.state())) return true;
  // The list is written whatever becomes of its secrets: a site the user
  // added is never lost for a keyring that refused. A failed write of the
  // site list is not reported.
  const QMap<QString, QString> carried = sitesLoadedWithoutSecrets_
                                             ? StoredSecrets::carried(sitesFile_.name(), sites_, &sitesWithoutSecrets_)
                                             : QMap<QString, QString>();
  const bool secrets = saveSecrets(sitesFile_, form, sitesLoadedWithoutSecrets_, carried, &siteSecretsUnsaved_);
  const bool list = sitesFile_.save(form.elements, ServerInfo::getKeys());
  return secrets && list;
}

bool SiteStore::saveDisplayedBasicinfo() {
  const StoredForm form = StoredSecrets::storedForm(accountsFile_.name(), displayedBsicinfo());
  if (accountsFile_.keepsDamagedFile(form.state())) return true;
  const QMap<QString, QString> carried =
      accountsLoadedWithoutSecrets_ ? StoredSecrets::carried(accountsFile_.name(), accounts_, &accountsWithoutSecrets_)
                                    : QMap<QString, QString>();
  const bool secrets =
      saveSecrets(accountsFile_, form, accountsLoadedWithoutSecrets_, carried, &accountSecretsUnsaved_);
  const bool list = accountsFile_.save(form.elements, Basicinfo::getKeys());
  if (!list) logLine("Failed to write the basicinfo List");
  return secrets && list;
}

bool SiteStore::saveDisplayedMyView() {
  const QVariantList elements = myViewElements(displayedMyView());
  if (myViewsFile_.keepsDamagedFile(elements)) return true;
  const bool written = myViewsFile_.save(elements, myViewKeyOrder());
  if (!written) logLine("Failed to write the My View List");
  return written;
}

void SiteStore::addObject(const std::shared_ptr<ServerInfo> &site) {
  if (site) displayedObjects().push_back(site);
  save();
}

void SiteStore::addObject(const std::shared_ptr<MyViewInfo> &view) {
  if (view) displayedMyView().push_back(view);
  save();
}

void SiteStore::addObject(const std::shared_ptr<Basicinfo> &account) {
  auto &accounts = displayedBsicinfo();
  if (!account) return;
  if (!accounts.empty()) accounts.pop_back();
  accounts.push_back(account);
  saveDisplayedBasicinfo();
}

void SiteStore::clearandSaveData(const std::vector<std::shared_ptr<ServerInfo>> &sites,
                                 const std::vector<std::shared_ptr<MyViewInfo>> &views,
                                 const std::function<void(const std::shared_ptr<ServerInfo> &)> &siteLeaving) {
  for (const auto &site : displayedObjects()) {
    if (!site) continue;
    unRegPushServer(site);
    if (siteLeaving) siteLeaving(site);
  }
  displayedObjects() = sites;
  displayedMyView() = views;
}

void SiteStore::unRegPushServer(const std::shared_ptr<ServerInfo> &site, const std::shared_ptr<ServerInfo> &listed) {
  if (!site || !UnregistrationQueue::needsUnregistration(*site)) return;
  // A site whose passwords were not read takes its stored ones along, set
  // aside now, before a save of the list lets them go with the site.
  QStringList parked;
  for (const auto &entry : sitesWithoutSecrets_)
    if (listed && entry.first.lock() == listed) {
      QStringList keys = entry.second;
      if (!site->userPassword.isEmpty() && !keys.isEmpty()) keys[0].clear();
      if (!site->userPassword_P2P.isEmpty() && keys.size() > 1) keys[1].clear();
      parked = unregQueue_.park(keys);
      break;
    }
  unregQueue_.startUnRegPushServer(std::make_shared<ServerInfo>(*site), parked);
}

void SiteStore::connectToUnRegSiteList() { unregQueue_.startConnectToUnRegSiteList(); }

bool SiteStore::checkFirstRun() { return options_.defaults ? options_.defaults->checkFirstRun() : true; }

void SiteStore::setFirstRun(bool firstRun) {
  if (options_.defaults) options_.defaults->setFirstRun(firstRun);
}

void SiteStore::loadSites() {
  sitesLoaded_ = true;
  bool plain = false;
  // Asked before the values are: a read that answers in between only
  // fills what the records already hold.
  const bool secretsRead = options_.secrets->entriesRead();
  sites_ = StoredSecrets::sites(sitesFile_.name(), sitesFile_.load(), *options_.secrets, &plain);
  sitesFile_.setBaseline(StoredSecrets::storedForm(sitesFile_.name(), sites_).state());
  if (!secretsRead) {
    sitesLoadedWithoutSecrets_ = true;
    const std::vector<QStringList> keys = StoredSecrets::keysOf(sitesFile_.name(), sites_);
    for (size_t i = 0; i < sites_.size(); ++i) sitesWithoutSecrets_.emplace_back(sites_[i], keys[i]);
  }
  // Passwords of an older file move to the secret store at once.
  if (plain && sitesFile_.readOwnFile()) saveDisplayedMyServer();
}

void SiteStore::loadMyViews() {
  myViewsLoaded_ = true;
  myViews_.clear();
  for (const QVariant &element : myViewsFile_.load())
    myViews_.push_back(std::make_shared<MyViewInfo>(MyViewInfo::initWithDictionary(element.toMap())));
  myViewsFile_.setBaseline(myViewElements(myViews_));
  startMyViewRepair();
}

void SiteStore::startMyViewRepair() {
  bool waiting = false;
  for (const auto &view : myViews_)
    for (const auto &server : view->serverList)
      for (const auto &camera : server->cameraList) waiting = waiting || (camera && MyViewRepair::needsFix(*camera));
  if (!waiting || repair_.joinable()) return;
  // The worker reads copies; the main thread keeps its lists to itself.
  std::vector<std::shared_ptr<MyViewInfo>> views;
  for (const auto &view : myViews_) views.push_back(view->deepCopy());
  std::vector<std::shared_ptr<ServerInfo>> sites;
  for (const auto &site : displayedObjects())
    if (site) sites.push_back(std::make_shared<ServerInfo>(*site));
  std::weak_ptr<SiteStore *> self = self_;
  repairPending_ = true;
  repair_ = std::thread([views, sites, self]() mutable {
    std::vector<MyViewRepair::Fix> fixes = MyViewRepair::findFixes(views, sites);
    // The copies share their texts with the main thread's lists, and the
    // main thread may free those texts as soon as it has the fixes. They go
    // before the hand-over, whose lock orders this thread's releases before
    // that free; a release after it would be ordered only by the texts'
    // reference counts, which libQt5Core keeps out of the thread
    // sanitizer's sight.
    views.clear();
    sites.clear();
    // Also without fixes: openings that wait for the repair go on then.
    MainThread::post([self, fixes = std::move(fixes)] {
      std::vector<std::function<void()>> waiting;
      {
        const auto alive = self.lock();
        if (!alive) return;
        SiteStore *store = *alive;
        const int changed = fixes.empty() ? 0 : MyViewRepair::apply(store->myViews_, fixes);
        store->repairPending_ = false;
        if (changed > 0 && store->options_.myViewsRepaired) store->options_.myViewsRepaired(changed);
        waiting.swap(store->afterRepair_);
      }
      for (const auto &then : waiting) {
        // A waiting call may have ended the store (the client closing).
        if (self.expired()) return;
        then();
      }
    });
  });
}

void SiteStore::afterMyViewRepair(std::function<void()> then) {
  if (!then) return;
  if (!repairPending_) {
    then();
    return;
  }
  afterRepair_.push_back(std::move(then));
}

void SiteStore::loadAccounts() {
  accountsLoaded_ = true;
  bool plain = false;
  const bool secretsRead = options_.secrets->entriesRead();
  accounts_ = StoredSecrets::accounts(accountsFile_.name(), accountsFile_.load(), *options_.secrets, &plain);
  if (accounts_.empty()) accounts_.push_back(std::make_shared<Basicinfo>());
  accountsFile_.setBaseline(StoredSecrets::storedForm(accountsFile_.name(), accounts_).state());
  if (!secretsRead) {
    accountsLoadedWithoutSecrets_ = true;
    const std::vector<QStringList> keys = StoredSecrets::keysOf(accountsFile_.name(), accounts_);
    for (size_t i = 0; i < accounts_.size(); ++i) accountsWithoutSecrets_.emplace_back(accounts_[i], keys[i]);
  }
  if (plain && accountsFile_.readOwnFile()) saveDisplayedBasicinfo();
}

bool SiteStore::secretsPending() const {
  // Also once read, until the records loaded without them have them.
  return options_.secrets->status() == SecretStore::Status::Reading ||
         ((sitesLoadedWithoutSecrets_ || accountsLoadedWithoutSecrets_) && options_.secrets->entriesRead());
}

bool SiteStore::passwordUnread(const std::shared_ptr<ServerInfo> &site) const {
  if (!site || !sitesLoadedWithoutSecrets_ || options_.secrets->status() != SecretStore::Status::Unreadable)
    return false;
  if (!(site->connectionType == 1 ? site->userPassword_P2P : site->userPassword).isEmpty()) return false;
  for (const auto &entry : sitesWithoutSecrets_)
    if (entry.first.lock() == site) return true;
  return false;
}

void SiteStore::afterSecrets(std::function<void()> then) {
  if (!then) return;
  afterSecrets_.push_back(std::move(then));
  runAfterSecrets();
}

void SiteStore::runAfterSecrets() {
  if (secretsPending() || afterSecrets_.empty()) return;
  std::vector<std::function<void()>> waiting;
  waiting.swap(afterSecrets_);
  std::weak_ptr<SiteStore *> self = self_;
  for (const auto &then : waiting) {
    // A waiting call may have ended the store.
    if (self.expired()) return;
    then();
  }
}

void SiteStore::secretsAnswered() {
  if (options_.secrets->entriesRead()) {
    if (sitesLoadedWithoutSecrets_) {
      const QMap<QString, QString> stored = options_.secrets->values(StoredSecrets::prefixOf(sitesFile_.name()));
      const bool unchanged = !sitesFile_.damaged() ||
                             sitesFile_.keepsDamagedFile(StoredSecrets::storedForm(sitesFile_.name(), sites_).state());
      for (const auto &entry : sitesWithoutSecrets_) {
        const auto site = entry.first.lock();
        if (!site || entry.second.size() < 2) continue;
        // A password typed since stays.
        if (site->userPassword.isEmpty()) site->userPassword = stored.value(entry.second.at(0));
        if (site->userPassword_P2P.isEmpty()) site->userPassword_P2P = stored.value(entry.second.at(1));
      }
      sitesWithoutSecrets_.clear();
      sitesLoadedWithoutSecrets_ = false;
      if (unchanged) sitesFile_.setBaseline(StoredSecrets::storedForm(sitesFile_.name(), sites_).state());
      if (siteSecretsUnsaved_) saveDisplayedMyServer();
    }
    if (accountsLoadedWithoutSecrets_) {
      const QMap<QString, QString> stored = options_.secrets->values(StoredSecrets::prefixOf(accountsFile_.name()));
      const bool unchanged =
          !accountsFile_.damaged() ||
          accountsFile_.keepsDamagedFile(StoredSecrets::storedForm(accountsFile_.name(), accounts_).state());
      for (const auto &entry : accountsWithoutSecrets_) {
        const auto account = entry.first.lock();
        if (!account || entry.second.isEmpty()) continue;
        if (account->password.isEmpty()) account->password = stored.value(entry.second.at(0));
      }
      accountsWithoutSecrets_.clear();
      accountsLoadedWithoutSecrets_ = false;
      if (unchanged) accountsFile_.setBaseline(StoredSecrets::storedForm(accountsFile_.name(), accounts_).state());
      if (accountSecretsUnsaved_) saveDisplayedBasicinfo();
    }
  }
  runAfterSecrets();
}

}  // namespace sb
