// Confirms which address of a server answers: two threads per server walk
// its first and second address lists (LAN and WAN) side by side; the first
// that confirms stops its partner and is reported to the owner, whose
// callback only copies the report and queues a command.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QThread>
#include <cstdint>
#include <mutex>

#include "engine/devices/servers/IServerAgent.h"

class CIPConfirmThread;

typedef QList<QPair<QByteArray, int> > AddressList;

// What one check found; handed to a callback, valid during the call only.
struct SIPConfirmReport {
  bool bConfirmed = false;
  quint64 id = 0;
  QString ip;
  int port = 0;
  CIPConfirmThread *pThread = nullptr;
  void *pContext = nullptr;
  int iResult = 1000;
  int eSiteType = 1;
};

typedef void (*IPConfirmCallback)(SIPConfirmReport *report);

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
  void StopAllConfirm();
  void CleanUpFinishedThreads();
  void ClearConfirmGroups();
  void GetFailedAddresses(QList<QPair<QString, int> > &out);
  bool HasPendingGroup();
  int GetConfirmedGroupCount();

 private:
  std::mutex mutex;
};
