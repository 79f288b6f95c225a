// One side of an address confirmation: walks one address list of a server,
// checking each address with a small call until one answers or the thread
// is told to stop, and reports every outcome through a plain callback that
// runs on this thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CIPConfirmThread;

typedef QList<QPair<QByteArray, int> > AddressList;

// What one check found; handed to a callback, valid during the call only.
// It carries no credentials, so it can be logged or copied freely.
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

struct SIPInfo;
// The address a confirmed report names, as its owner queues it.
SIPInfo ConfirmedAddressOf(const SIPConfirmReport &report);

class CIPConfirmThread : public QThread {
  Q_OBJECT

 public:
  // Which list of a server's pair a thread walks.
  enum ListKind : int { kFirstList = 1, kSecondList = 2 };

  CIPConfirmThread();
  ~CIPConfirmThread() override;

  // Site type in the high 32 bits of `siteTypeAndListKind`, list kind in the
  // low. Accepted only with a delay >= 0, a user name, a callback and a
  // partner other than this thread; answers 1 then, otherwise whether an
  // earlier call was accepted.
  int SetConfirmInfo(int iDelayTime, CIPConfirmThread *pPartnerThread, const QByteArray &sUserName,
                     const QByteArray &sPassword, quint64 id, uint32_t sessionId, const AddressList &addresses,
                     void *pContext, IPConfirmCallback callback, quint64 siteTypeAndListKind);

  void Stop();
  bool IsStopped() const { return bStop.load(); }
  int GetListKind() const { return iListKind; }

 protected:
  void run() override;

 private:
  // The outcome of one check of one address.
  struct SCheck {
    int callResult = 0;  // 0 when the call itself went through
    int iResult = 1000;
    std::string text;
    int eSiteType = 1;
  };
  SCheck ConfirmTwoX(const QByteArray &host, int port) const;
  SCheck ConfirmOneX(const QByteArray &host, int port) const;
  // The walk over the list with its reports.
  void Walk();
  // Waits the delay before a check; a Stop ends the wait early.
  void Nap();

  QByteArray sUserName;
  QByteArray sPassword;
  quint64 id = 0;
  uint32_t sessionId = 0;
  AddressList addresses;
  IPConfirmCallback callback = nullptr;
  std::atomic<bool> bStop{false};
  bool bInfoSet = false;
  void *pContext = nullptr;
  int iDelayTime = 0;
  int iListKind = kFirstList;
  int eSiteType = 1;

  std::mutex napMutex;
  std::condition_variable napWake;
  bool runEnded = false;  // under napMutex
};
