// What a caller sees of the multi-site login: one main management server and
// the servers of the user's address book, each reachable under a LAN and a
// WAN address. The helper reports through its signals when the user must log
// in again, when every server has failed and what each address check found.
#pragma once

#include <QMetaType>
#include <QThread>
#include <list>
#include <string>

#include "engine/core/CoreRecords.h"

class IMultisiteHelper : public QThread {
  Q_OBJECT

 public:
  // One server of the address book. The password is clear text while it is
  // in memory and enciphered wherever it leaves the helper; nothing prints
  // a record.
  struct SAddressBookRecord {
    bool bEnable = false;
    std::string sWanAddress;
    int iWanPort = 0;
    std::string sLanAddress;
    int iLanPort = 0;
    std::string sAccount;
    std::string sPassword;

    bool operator==(const SAddressBookRecord &other) const {
      return bEnable == other.bEnable && sWanAddress == other.sWanAddress && iWanPort == other.iWanPort &&
             sLanAddress == other.sLanAddress && iLanPort == other.iLanPort && sAccount == other.sAccount &&
             sPassword == other.sPassword;
    }
    bool operator!=(const SAddressBookRecord &other) const { return !(*this == other); }
  };

  // One failed server of a login: its order is 0 for the main server and n
  // for the n-th record of the address book.
  struct SLoginErrorRecord {
    std::string sAddress;
    int iPort = 0;
    int iError = 0;
    int iOrder = 0;
  };

  ~IMultisiteHelper() override = default;

 signals:
  void LoggedOut(std::string ip, int port);
  void KickOut(int error);
  void AllServersErrorOccurred(std::list<IMultisiteHelper::SLoginErrorRecord> errorList);
  void SetAddressBookFinished(int iResult);
  void IPConfirmResult(std::string ip, int port, int error);
  void ErrorOccurred(std::string ip, int port, int error);

 public slots:
  virtual void LogIn(const std::string &address, int port, const std::string &user, const std::string &password,
                     LoginRoleParam loginRoleParam) = 0;
  virtual void LogInByAddressBook(const std::list<IMultisiteHelper::SAddressBookRecord> &addressBook,
                                  LoginRoleParam loginRoleParam) = 0;
  virtual void CancelLogIn() = 0;
  virtual void GetAddressBook(std::list<IMultisiteHelper::SAddressBookRecord> &addressBook) = 0;
  virtual void SetAddressBook(const std::list<IMultisiteHelper::SAddressBookRecord> &addressBook) = 0;
  // -1 for a server the login has not reached.
  virtual int GetServerOrder(const std::string &address, int port) = 0;
  virtual bool HasEnabledServer() = 0;
};

Q_DECLARE_METATYPE(IMultisiteHelper::SLoginErrorRecord)
Q_DECLARE_METATYPE(std::list<IMultisiteHelper::SLoginErrorRecord>)
Q_DECLARE_METATYPE(IMultisiteHelper::SAddressBookRecord)
Q_DECLARE_METATYPE(std::list<IMultisiteHelper::SAddressBookRecord>)
