// The multi-site login: probes the main management server, takes the user's
// address book from it (or from the settings file kept for that server and
// user), has the dispatcher log in to the main server, confirms the LAN and
// WAN addresses of every enabled address-book server and logs in to each at
// the first address that answers. It then follows the login results the
// dispatcher reports and tells its caller when the login has ended.
//
// Threads: the helper's own thread runs the queued commands (login, a
// confirmed address, a failed check, a new address book, a cancel); the
// dispatcher's threads run the slots of its login reports; confirmation
// threads run the report callback. TriggerLogIn and TriggerReset run their
// slots at once on the helper's thread: nothing here needs a Qt event loop,
// which the thread that made the helper may not run.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "engine/core/IEventDispatcher.h"
#include "engine/core/IMultisiteHelper.h"

class CIPConfirmManager;
struct SIPConfirmReport;

class CMultisiteHelper : public IMultisiteHelper {
  Q_OBJECT

 public:
  // KickOut codes of the helper's own; the others are the dispatcher's
  // status codes of the main server.
  static constexpr int kKickOutAddressBookChanged = static_cast<int>(0x80001001u);
  static constexpr int kKickOutAllLoggedOut = static_cast<int>(0x80001002u);
  // SetAddressBookFinished: nothing logged in to write to.
  static constexpr int kResultNotLoggedIn = -1;
  // A host that is neither a host name nor an IP literal, or a port outside
  // 1..65535, in a login or an address book: refused before any request
  // (SetAddressBookFinished, ErrorOccurred).
  static constexpr int kResultBadAddress = -2;

  // The dispatcher (normally the dispatcher center) is not owned; the two
  // texts are kept for the agent core.
  CMultisiteHelper(IEventDispatcher *dispatcher, const std::string &first, const std::string &second);
  ~CMultisiteHelper() override;

  void LogIn(const std::string &address, int port, const std::string &user, const std::string &password,
             LoginRoleParam loginRoleParam) override;
  void LogInByAddressBook(const std::list<SAddressBookRecord> &addressBook, LoginRoleParam loginRoleParam) override;
  void CancelLogIn() override;
  void GetAddressBook(std::list<SAddressBookRecord> &addressBook) override;
  void SetAddressBook(const std::list<SAddressBookRecord> &addressBook) override;
  int GetServerOrder(const std::string &address, int port) override;
  bool HasEnabledServer() override;

  // The settings file of a main server and user, and its folder.
  static QString SettingsFolderOf(const std::string &address, int port);
  static QString SettingsFileOf(const std::string &address, int port, const std::string &user);
  // Whether `host` may go into a request address: a host name or an IPv4 or
  // IPv6 literal, nothing else.
  static bool IsHostText(const std::string &host);

 signals:
  void TriggerLogIn(const std::string &address, int port, const std::string &user, const std::string &password,
                    LoginRoleParam loginRoleParam, int iOrder, ServerSiteType eSiteType);
  void TriggerReset();

 protected:
  void run() override;

 private slots:
  void OnLoggedIn(std::string ip, int port);
  void OnLoggedOut(std::string ip, int port);
  void OnErrorOccurred(std::string ip, int port, int error);
  void OnServerAddressBookChanged(std::string ip, int port);
  void OnTriggerLogIn(const std::string &address, int port, const std::string &user, const std::string &password,
                      LoginRoleParam loginRoleParam, int iOrder, ServerSiteType eSiteType);
  void OnTriggerReset();
  void OnServerConnectionChanged(qulonglong serverID);

 private:
  typedef std::list<SAddressBookRecord> AddressBook;

  enum ECommand : int {
    kCmdLogIn = 1,
    kCmdIPConfirmed = 2,
    kCmdCheckAllServersError = 3,
    kCmdSetAddressBook = 4,
    kCmdCancelLogIn = 5,
  };
  struct SHelperCommand {
    int code = 0;
    QVariant argument;
    quint64 extra = 0;
  };
  struct SServerState {
    int iOrder = 0;
    int iError = 0;
    bool bLoggedIn = false;
    bool bLoggedOut = false;
  };
  // The login as the caller asked for it; read by every thread, so always
  // copied under its lock.
  struct SMainServer {
    std::string address;
    int port = 0;
    std::string user;
    std::string password;
    LoginRoleParam role;
    bool addressBookMode = false;
    AddressBook givenBook;
    QString settingsFolder;
    QString settingsFile;
  };

  void PostCommand(int code, const QVariant &argument = QVariant(), quint64 extra = 0);
  SMainServer Main() const;
  // The book of a login: the given one, or the settings file's.
  void BookOf(const SMainServer &login, AddressBook &book);
  static std::string RpcEndpointOf(const std::string &host, int port);

  // ---- The login (CMultisiteHelper.cpp) ----
  void DoLogIn();
  int ProbeMainServer(const SMainServer &login);
  void StartConfirmations(const AddressBook &book);
  static void OnIPConfirmReport(SIPConfirmReport *report);
  void DoIPConfirmed(const SIPInfo &info);
  void DoCheckAllServersError();
  // When every server of the login has failed: the servers' errors, and the
  // server map emptied; false (nothing taken) otherwise.
  bool TakeServersIfAllFailed(std::list<SLoginErrorRecord> &errors);
  // The failed address checks, each with the order of its record.
  void AppendFailedAddresses(std::list<SLoginErrorRecord> &errors);
  void LogOutAll();
  void StopConfirmations();

  // ---- The address book (CMultisiteAddressBook.cpp) ----
  // Fetch answers that leave the book empty instead of falling back on the
  // settings file.
  static constexpr int kFetchNoBookA = 1009;
  static constexpr int kFetchNoBookB = 1010;
  int FetchAddressBook(const SMainServer &login, AddressBook &book);
  void LoadAddressBook(const SMainServer &login, AddressBook &book);
  void SaveAddressBook(const SMainServer &login, const AddressBook &book);
  void RemoveSettingsFile(const SMainServer &login);
  static void EncryptPasswords(AddressBook &book);
  static void DecryptPasswords(AddressBook &book);
  static void AddressBookToText(const AddressBook &book, std::string &text);
  static void AddressBookFromText(const std::string &text, AddressBook &book);
  void DoSetAddressBook(const AddressBook &book);
  // Whether every address of the book may be asked (empty ones never are).
  static bool IsBookAddressable(const AddressBook &book);
  // The stored form of the main password: a salted hash, compared only.
  static QString PasswordDigest(const std::string &password);
  static bool PasswordMatches(const QString &stored, const std::string &password);

  std::atomic<bool> stopFlag{false};
  std::mutex queueLock;
  std::condition_variable queueCondition;
  std::deque<SHelperCommand> queue;         // under queueLock
  std::deque<SHelperCommand> workingBatch;  // helper thread only
  bool runEnded = false;                    // under queueLock

  IEventDispatcher *dispatcher = nullptr;
  const std::string firstText;
  const std::string secondText;

  mutable std::mutex mainLock;
  SMainServer mainServer;  // under mainLock

  CIPConfirmManager *confirmManager = nullptr;
  std::mutex serverMapLock;
  std::map<QString, SServerState> serverMap;  // under serverMapLock, keyed by MakeHttpUrl

  std::atomic<bool> cancelFlag{false};

  // Held shared by every direct slot while it runs; the teardown takes it
  // alone to shut them out before the helper's parts go away.
  std::shared_mutex slotGate;
  bool slotsClosed = false;  // under slotGate
};
