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
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Classes/Records/ServerInfo.h"
#include "Classes/Store/StoredList.h"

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

  // Queues the site unless an equal one is queued, writes the file, then
  // unregisters it and, on success, takes it out again. Blocking.
  void unRegPushServer(const std::shared_ptr<ServerInfo> &site);
  // Tries every queued site once; the failed ones stay. Blocking.
  void connectToUnRegSiteList();

  // The same on a thread of its own, which the destructor waits for. A
  // retry is not started while another still runs (each return of the
  // client to the front asks for one; the running one covers the queue).
  void startUnRegPushServer(const std::shared_ptr<ServerInfo> &site);
  void startConnectToUnRegSiteList();
  // Waits for every run started so far.
  void waitForRuns();

 private:
  void loadLocked();
  bool saveLocked();
  void start(std::function<void()> run);

  std::mutex mutex_;  // the queue and its file
  StoredList file_;
  SecretStore &secrets_;
  const Unregister unregister_;
  bool loaded_ = false;
  // Whether the secret store had read its entries when the queue loaded.
  bool secretsRead_ = true;
  std::vector<std::shared_ptr<ServerInfo>> queue_;

  struct Run {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::mutex runsMutex_;
  // Runs that ended are joined when the next one starts, so that their
  // threads do not pile up until the queue ends.
  std::vector<Run> runs_;
  bool retrying_ = false;
};

}  // namespace sb
