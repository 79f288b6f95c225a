// The client's stored lists: the sites ("ServerList.plist"), the My Views
// ("MyViewList.plist"), the account ("BasicInfo.plist") and the pending
// push unregistrations ("UnregServerList.plist"), each loaded on first use
// from the documents folder (else the shipped copy) and written whole.
// Passwords live in the secret store; the lists keep their keys, empty.
//
// A list loaded before the secret store has read its entries (a keyring
// that answers late, or not at all) lists its records without passwords;
// they are filled in when the entries come. Until then a save writes the
// list, and hands the secret store the passwords typed since as a change
// to lay over the stored ones (each record without a typed one keeps its
// stored password): stored passwords are never replaced by a set read
// without them, and typed ones are stored once the keyring answers.
//
// The lists are the live lists: callers add, remove and reorder in them on
// the main thread and then call a save operation. Only the unregistration
// queue is reached from worker threads, through its own lock.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "Classes/Bridge/BridgeServices.h"
#include "Classes/Records/Basicinfo.h"
#include "Classes/Records/MyViewInfo.h"
#include "Classes/Records/ServerInfo.h"
#include "Classes/Store/StoredList.h"
#include "Classes/Store/StoredSecrets.h"
#include "Classes/Store/UnregistrationQueue.h"

namespace sb {

class SecretStore;
class UserDefaults;

class SiteStore {
 public:
  static const char kServerList[];       // "ServerList.plist"
  static const char kUnregServerList[];  // "UnregServerList.plist"
  static const char kBasicInfo[];        // "BasicInfo.plist"
  static const char kMyViewList[];       // "MyViewList.plist"
  // The profile file earlier versions wrote beside the lists for an upload,
  // every password in it in the clear: erased when a store is made.
  static const char kProfileFile[];  // "userData.xml"

  // The folder of the lists the client ships (a Qt resource folder).
  static QString shippedFolder();
  // The recorder's unregistration through a session entry of the bridge of
  // its own (one per call: calls overlap on several threads).
  static UnregistrationQueue::Unregister recorderUnregister(BridgeServices services);

  struct Options {
    QString documentsFolder;  // where the lists are kept
    QString shippedFolder = SiteStore::shippedFolder();
    SecretStore *secrets = nullptr;              // required
    UserDefaults *defaults = nullptr;            // for the first-run flag
    UnregistrationQueue::Unregister unregister;  // the recorder's unregistration
    // Told on the main thread when the My View repair of the first load has
    // changed cameras (their number); the changes are saved by the next save.
    std::function<void(int)> myViewsRepaired;
    // Told on the main thread when the secret store did not take the
    // passwords of a save (a secrets file that cannot be written; a
    // keyring's refusal comes through the store's own status).
    std::function<void()> secretsNotKept;
  };

  explicit SiteStore(Options options);
  ~SiteStore();
  SiteStore(const SiteStore &) = delete;
  SiteStore &operator=(const SiteStore &) = delete;

  // The path of `name` in the documents folder.
  QString pathForDocumentWithName(const QString &name) const;

  std::vector<std::shared_ptr<ServerInfo>> &displayedObjects();
  // The first load starts the repair of cameras stored without their
  // recording server (MyViewRepair) on a worker thread.
  std::vector<std::shared_ptr<MyViewInfo>> &displayedMyView();
  // Holds at least one account after loading; readers take the first.
  std::vector<std::shared_ptr<Basicinfo>> &displayedBsicinfo();
  UnregistrationQueue &unregistrations() { return unregQueue_; }

  // saveDisplayedMyView, then saveDisplayedMyServer; true when both wrote.
  bool save();
  bool saveDisplayedMyServer();
  bool saveDisplayedBasicinfo();
  bool saveDisplayedMyView();

  // A site or a My View is appended and save runs; an account replaces the
  // last entry and only the account list is written.
  void addObject(const std::shared_ptr<ServerInfo> &site);
  void addObject(const std::shared_ptr<MyViewInfo> &view);
  void addObject(const std::shared_ptr<Basicinfo> &account);

  // Replaces the sites and My Views (a downloaded profile): every site now
  // in the list is queued for push unregistration and handed to
  // `siteLeaving` (its stored events go); nothing is written here.
  void clearandSaveData(const std::vector<std::shared_ptr<ServerInfo>> &sites,
                        const std::vector<std::shared_ptr<MyViewInfo>> &views,
                        const std::function<void(const std::shared_ptr<ServerInfo> &)> &siteLeaving = {});

  // Queues a copy of the site for push unregistration on a thread of its
  // own (the record may change on the main thread meanwhile).
  void unRegPushServer(const std::shared_ptr<ServerInfo> &site) { unRegPushServer(site, site); }
  // The same for `site` as `listed`, a record of the list, was before a
  // change: the stored passwords of `listed` that were never read go along
  // where `site` has none.
  void unRegPushServer(const std::shared_ptr<ServerInfo> &site, const std::shared_ptr<ServerInfo> &listed);
  // Retries every queued site on a thread of its own.
  void connectToUnRegSiteList();

  bool checkFirstRun();
  void setFirstRun(bool firstRun);

  // Whether the passwords of the lists are still being read (the secret
  // store's first read has not answered): an opening waits for them.
  bool secretsPending() const;
  // Runs `then` on the main thread once the passwords are no longer
  // pending (at once when they are not); dropped if the store goes first.
  void afterSecrets(std::function<void()> then);
  // Whether `site`, a record of the list, has no password because the
  // secret store could not read the stored ones (a keyring that did not
  // give them): none typed since for its connection.
  bool passwordUnread(const std::shared_ptr<ServerInfo> &site) const;

  // Waits for the My View repair's logins to end (its result still comes
  // through the main thread's queue).
  void waitForMyViewRepair();
  // Whether the repair started by the first load has not yet come back to
  // the main thread (the views may still hold cameras it will change).
  bool myViewRepairPending() const { return repairPending_; }
  // Runs `then` on the main thread once the repair's result has been
  // applied (at once when none is pending); dropped if the store goes first.
  void afterMyViewRepair(std::function<void()> then);

 private:
  void loadSites();
  void loadMyViews();
  void loadAccounts();
  void startMyViewRepair();
  // The secret store's status changed: passwords that were not there at
  // the load are filled in, and a save that left them out is made again.
  void secretsAnswered();
  // Writes the list's secrets; for records loaded without them, as a change
  // laid over the stored ones (`carried`), and false.
  bool saveSecrets(const StoredList &file, const StoredForm &form, bool loadedWithoutSecrets,
                   const QMap<QString, QString> &carried, bool *savePending);
  void runAfterSecrets();

  Options options_;
  StoredList sitesFile_;
  StoredList myViewsFile_;
  StoredList accountsFile_;
  bool sitesLoaded_ = false;
  bool myViewsLoaded_ = false;
  bool accountsLoaded_ = false;
  std::vector<std::shared_ptr<ServerInfo>> sites_;
  std::vector<std::shared_ptr<MyViewInfo>> myViews_;
  std::vector<std::shared_ptr<Basicinfo>> accounts_;
  UnregistrationQueue unregQueue_;
  std::thread repair_;
  bool repairPending_ = false;
  std::vector<std::function<void()>> afterRepair_;
  std::vector<std::function<void()>> afterSecrets_;
  // Records loaded before their secrets were read, with the keys of their
  // secrets as loaded; and whether a save left the secrets out since.
  UnreadSecrets<ServerInfo> sitesWithoutSecrets_;
  UnreadSecrets<Basicinfo> accountsWithoutSecrets_;
  bool sitesLoadedWithoutSecrets_ = false;
  bool accountsLoadedWithoutSecrets_ = false;
  bool siteSecretsUnsaved_ = false;
  bool accountSecretsUnsaved_ = false;
  int secretsListener_ = 0;
  // Lives as long as the store: a repair result that arrives later is
  // dropped.
  std::shared_ptr<SiteStore *> self_ = std::make_shared<SiteStore *>(this);
};

}  // namespace sb
