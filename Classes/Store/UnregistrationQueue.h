// The sites whose recorders still hold this device's push registration,
// oldest first, kept in "UnregServerList.plist" (passwords in the secret
// store). Every run of it happens on a worker thread: the recorder is asked
// to drop the registration, and the site leaves the queue when it did (or
// when the push relay took it instead); a failed site stays and is retried
// by the next run.
//
// One mutex guards the queue and its file: a run changes the queue and
// writes the file as one step, while the blocking unregistration itself
// runs outside it, so runs and additions from several threads overlap
// safely.
//
// Sites queued before the secret store has read its entries (loaded with
// the queue, or a listed site whose passwords were never read) keep their
// stored passwords: each save of the queue carries them over, and they are
// filled in once the entries are read.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Classes/Records/ServerInfo.h"
#include "Classes/Store/StoredList.h"
#include "Classes/Store/StoredSecrets.h"

namespace sb {

class SecretStore;

class UnregistrationQueue {
 public:
  // Drops this device's registration on the site's recorder, blocking; true
  // when the site needs no further try.
  using Unregister = std::function<bool(const std::shared_ptr<ServerInfo> &)>;

  UnregistrationQueue(StoredList file, SecretStore &secrets, Unregister unregister);
  // Waits for the runs this queue started.
  ~UnregistrationQueue();
  UnregistrationQueue(const UnregistrationQueue &) = delete;
  UnregistrationQueue &operator=(const UnregistrationQueue &) = delete;

  // The queued sites (the queue is loaded on first use).
  std::vector<std::shared_ptr<ServerInfo>> unregServerArray();
  // Writes the queue's file.
  bool saveUnregServerArray();

  // Whether the site's recorder may hold a registration of this device: a
  // recorder of type 1, 2 or 4 with pushes on and a known server ID.
  static bool needsUnregistration(const ServerInfo &site);
  // Same connection, user and password.
  static bool sameSite(const ServerInfo &a, const ServerInfo &b);

  // For a site whose passwords were not read, held under `keys` in the
  // secret store (empty: none): copies them aside at once, ahead of any
  // later change that drops them from their list, and gives the keys of
  // the copies, to hand to unRegPushServer with the site.
  QStringList park(const QStringList &keys);

  // Queues the site unless an equal one is queued, writes the file, then
  // unregisters it and, on success, takes it out again. Blocking. `parked`:
  // the keys park gave for its passwords.
  void unRegPushServer(const std::shared_ptr<ServerInfo> &site, const QStringList &parked = QStringList());
  // Tries every queued site once; the failed ones stay. Blocking.
  void connectToUnRegSiteList();

  // The same on a thread of its own, which the destructor waits for. A
  // retry is not started while another still runs (each return of the
  // client to the front asks for one; the running one covers the queue).
  void startUnRegPushServer(const std::shared_ptr<ServerInfo> &site, const QStringList &parked = QStringList());
  void startConnectToUnRegSiteList();
  // Waits for every run started so far.
  void waitForRuns();
  // The same for at most `ms`; whether every run has ended.
  bool waitForRuns(int ms);
  // The client's end, past the bound of its wait for the runs: what runs
  // still learn is dropped, neither the queue's file nor the secret store is
  // written again (the sites stay queued, for the next run to retry). The
  // runs are still joined by waitForRuns() and the destructor.
  void closeWrites();

 private:
  void loadLocked();
  // Fills in the passwords of sites queued unread once the entries are.
  void fillLocked();
  bool saveLocked();
  void start(std::function<void()> run);

  std::mutex mutex_;  // the queue and its file
  StoredList file_;
  SecretStore &secrets_;
  const Unregister unregister_;
  bool loaded_ = false;
  bool closed_ = false;  // closeWrites: nothing more is written
  // Whether the secret store had read its entries when the queue loaded.
  bool secretsRead_ = true;
  std::vector<std::shared_ptr<ServerInfo>> queue_;
  // Queued sites whose passwords were not read, and where they are held.
  UnreadSecrets<ServerInfo> unread_;

  struct Run {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::mutex runsMutex_;
  // Runs that ended are joined when the next one starts, so that their
  // threads do not pile up until the queue ends.
  std::vector<Run> runs_;
  bool retrying_ = false;
  std::condition_variable runEnded_;  // with runsMutex_
};

}  // namespace sb
