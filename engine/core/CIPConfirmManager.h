// Confirms which address of a server answers: two threads per server walk
// its first and second address lists (LAN and WAN) side by side; the first
// that confirms stops its partner and is reported to the owner, whose
// callback only copies the report and queues a command. For every request
// the manager also keeps a group of the addresses with their outcome, so an
// owner can tell when every server has failed.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QThread>
#include <cstdint>
#include <mutex>

#include "engine/core/CIPConfirmThread.h"
#include "engine/devices/servers/IServerAgent.h"

class CIPConfirmManager {
 public:
  CIPConfirmManager();
  virtual ~CIPConfirmManager();
  CIPConfirmManager(const CIPConfirmManager &) = delete;
  CIPConfirmManager &operator=(const CIPConfirmManager &) = delete;

  // Starts the pair for a server agent's two lists; 0 when nothing started.
  int AddIPConfirm(IServerAgent *agent, int iDelayTime, const QByteArray &sUserName, const QByteArray &sPassword,
                   uint32_t sessionId, QThread *owner, IPConfirmCallback ownerCallback, int siteType);
  // The same for two given lists: server id 0, session 0, second generation.
  int AddIPConfirm(int iDelayTime, const QByteArray &sUserName, const QByteArray &sPassword, const AddressList &first,
                   const AddressList &second, QThread *owner, IPConfirmCallback ownerCallback);
  bool IsConfirmListEmpty();
  bool IsFinishedListEmpty();
  // Deletes every thread that has ended and tells the others to stop; the
  // ones still running are left for a later call.
  void StopAllConfirm();
  // Deletes the finished threads that have ended.
  void CleanUpFinishedThreads();
  void ClearConfirmGroups();
  // Every failed address key ("http://host:port") with the code of its last
  // failed check, groups in creation order.
  void GetFailedAddresses(QList<QPair<QString, int> > &out);
  bool HasPendingGroup();
  int GetConfirmedGroupCount();
  // The state of the group a reporting thread belongs to: 0 pending, 1
  // confirmed, 2 every address failed once; -1 when it belongs to none (its
  // group was cleared).
  int GroupStateOf(const CIPConfirmThread *thread);

 private:
  struct SConfirmOwner {
    QThread *owner = nullptr;
    IPConfirmCallback callback = nullptr;
  };
  // Status per address key: 0 pending, 1 confirmed, 2 failed; state likewise
  // for the whole group.
  struct SConfirmGroup {
    // A report belongs to its own pair's group: one address may be checked
    // for several requests at once.
    CIPConfirmThread *first = nullptr;
    CIPConfirmThread *second = nullptr;
    QMap<QString, int> status;
    QMap<QString, int> errors;
    int state = 0;
  };

  int StartPair(quint64 id, uint32_t sessionId, int iDelayTime, const QByteArray &sUserName,
                const QByteArray &sPassword, const AddressList &first, const AddressList &second, QThread *owner,
                IPConfirmCallback ownerCallback, int siteType);
  static void OnThreadReport(SIPConfirmReport *report);
  void HandleReport(SIPConfirmReport *report);
  // With the mutex held: true when `thread` has ended and has left the
  // partner map (the caller deletes it once the mutex is released, since
  // deleting joins); a running thread is told to stop and stays.
  bool DetachIfEnded(CIPConfirmThread *thread);

  std::mutex mutex;
  QList<CIPConfirmThread *> finished;
  QMap<CIPConfirmThread *, SConfirmOwner> active;
  QHash<CIPConfirmThread *, CIPConfirmThread *> partners;
  QList<SConfirmGroup> groups;
};
