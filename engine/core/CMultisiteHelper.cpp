/*
 * Carries out a login to a main server and to the further servers of its address book. Callers'
 * threads store the login data under a lock and post commands; a helper thread takes them from a
 * queue, probes the main server, gets the book and hands its enabled records to the confirm
 * manager. Check results come back as commands, and a confirmed address leads to a login at the
 * dispatcher. The dispatcher's reports run directly on the reporting threads and mark entries of a
 * locked server map. Once its entries have failed and no check is pending, one combined error list
 * is reported.
 */
#include "engine/core/CMultisiteHelper.h"

#include <arpa/inet.h>

#include <QMetaObject>
#include <QStandardPaths>
#include <algorithm>
#include <mutex>
#include <utility>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/core/CIPConfirmManager.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/manager/IDeviceManager.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/soap/management/support/ManagementCalls.h"
#include "sysutils/Clock.h"
#include "sysutils/EngineLog.h"
#include "sysutils/Settings.h"

namespace mgmt = OrvoBoreaManagementService;

namespace {

// Probe results that decide where the address book comes from.
constexpr int kProbeNoReply = SOAP_EOF;            // the connection ended without a reply
constexpr int kProbeUnreachable = SOAP_TCP_ERROR;  // no connection at all

// The dispatcher's status codes of the main server that end a multi-site
// login, and whether the settings file goes with them: a deleted or
// disabled account or a changed password must not leave a book behind that
// the old password still opens.
struct SMainServerKickOut {
  int code;
  bool removesSettingsFile;
};
constexpr SMainServerKickOut kMainServerKickOuts[] = {
    {kStatusServerError1009, true},        {kStatusServerError1010, true},       {kStatusKickoutAccountDeleted, true},
    {kStatusKickoutPasswordChanged, true}, {kStatusKickoutOutOfSchedule, false}, {kStatusKickoutSystem, false},
    {kStatusKickoutAccountDisabled, true},
};

// Null means the code is not in the table; OnErrorOccurred then handles it as an ordinary login
// error.
const SMainServerKickOut *MainServerKickOut(int code) {
  for (const SMainServerKickOut &row : kMainServerKickOuts)
    if (row.code == code) return &row;
  return nullptr;
}

// Key of serverMap. TakeServersIfAllFailed splits it back into host and port, so it has to stay a
// text that SplitHttpUrl can read.
QString KeyOf(const std::string &host, int port) { return MakeHttpUrl(QString::fromStdString(host), port); }

bool IsPort(int port) { return port >= 1 && port <= 65535; }

// One address of a record for the confirmation lists. An empty one is
// passed on as it is (it is never checked); one that cannot be asked is
// left out and reported.
bool AddressUsable(const std::string &host, int port) {
  return host.empty() || port == 0 || (CMultisiteHelper::IsHostText(host) && IsPort(port));
}

// How long the teardown waits for the helper thread between checks.
constexpr unsigned long kHelperJoinSliceMillis = 100;

// Helpers may be made on several threads, so the registration runs through call_once. The list
// types also travel inside a QVariant in PostCommand, which needs their meta types to make its
// copy.
void RegisterHelperMetaTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterCoreMetaTypes();
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<std::list<IMultisiteHelper::SLoginErrorRecord> >(
        "std::list<IMultisiteHelper::SLoginErrorRecord>");
    qRegisterMetaType<std::list<IMultisiteHelper::SAddressBookRecord> >(
        "std::list<IMultisiteHelper::SAddressBookRecord>");
  });
}

}  // namespace

// Looks at disabled records too, and an empty book passes, as all_of holds for an empty range.
bool CMultisiteHelper::IsBookAddressable(const AddressBook &book) {
  return std::all_of(book.begin(), book.end(), [](const SAddressBookRecord &record) {
    return AddressUsable(record.sLanAddress, record.iLanPort) && AddressUsable(record.sWanAddress, record.iWanPort);
  });
}

// A null dispatcher is accepted: no reports are connected, and the later steps test the pointer
// before they use it.
CMultisiteHelper::CMultisiteHelper(IEventDispatcher *dispatcher, const std::string &first, const std::string &second)
    : dispatcher(dispatcher), firstText(first), secondText(second) {
  RegisterHelperMetaTypes();
  // Made before the thread starts, because run() asks it in its first pass. The helper owns it and
  // deletes it at the end of the teardown.
  confirmManager = new CIPConfirmManager();
  if (dispatcher) {
    // Direct connections run the slots on the thread that emits, not on the one that made the
    // helper. That is why the slots pass slotGate and take serverMapLock.
    connect(dispatcher, &IEventDispatcher::LoggedIn, this, &CMultisiteHelper::OnLoggedIn, Qt::DirectConnection);
    connect(dispatcher, &IEventDispatcher::LoggedOut, this, &CMultisiteHelper::OnLoggedOut, Qt::DirectConnection);
    connect(dispatcher, &IEventDispatcher::ErrorOccurred, this, &CMultisiteHelper::OnErrorOccurred,
            Qt::DirectConnection);
    connect(dispatcher, &IEventDispatcher::ServerAddressBookChanged, this,
            &CMultisiteHelper::OnServerAddressBookChanged, Qt::DirectConnection);
    if (IDeviceManager *devices = dispatcher->GetDeviceManager())
      connect(devices, &IDeviceManager::ServerConnectionChanged, this, &CMultisiteHelper::OnServerConnectionChanged,
              Qt::DirectConnection);
  }
  // On the helper's own thread, in the order the commands ask: the thread
  // that made the helper may run no Qt event loop, and a queued login would
  // never reach the dispatcher there.
  connect(this, &CMultisiteHelper::TriggerLogIn, this, &CMultisiteHelper::OnTriggerLogIn, Qt::DirectConnection);
  connect(this, &CMultisiteHelper::TriggerReset, this, &CMultisiteHelper::OnTriggerReset, Qt::DirectConnection);
  // Comes last, so that the thread finds the manager and the signal connections in place.
  start(QThread::InheritPriority);
}

CMultisiteHelper::~CMultisiteHelper() {
  // The dispatcher's threads may be inside a slot: wait for them and keep
  // later reports out before anything below goes away.
  {
    // The slots hold this gate shared, so taking it exclusively waits for those inside; one that
    // enters later sees slotsClosed and returns.
    std::unique_lock<std::shared_mutex> gate(slotGate);
    slotsClosed = true;
  }
  // Drops further check reports. DoLogIn clears this flag when it begins, so the flag alone would
  // not hold back a login just taken from the queue; stopFlag covers that case.
  cancelFlag.store(true);
  // Stopped before the logout, so that a login the thread is running starts
  // no address check behind it.
  {
    std::lock_guard<std::mutex> guard(queueLock);
    // Set under the queue lock: otherwise the thread could test the flag, miss the change and the
    // notification, and then sleep for good.
    stopFlag.store(true);
  }
  queueCondition.notify_one();
  LogOutAll();
  // wait() returns false when a slice runs out, so the loop ends only when the thread has
  // finished.
  while (!wait(kHelperJoinSliceMillis)) {
  }
  {
    // Told through our own lock as well, so the thread checkers see the
    // thread's last writes ordered before the teardown.
    std::unique_lock<std::mutex> lock(queueLock);
    queueCondition.wait(lock, [this] { return runEnded; });
  }
  // The thread, the slots and LogOutAll use the manager, so it goes after they are done.
  delete confirmManager;
  confirmManager = nullptr;
}

// ---- Operations of the callers' threads ----

void CMultisiteHelper::LogIn(const std::string &address, int port, const std::string &user, const std::string &password,
                             LoginRoleParam loginRoleParam) {
  // Refused before CancelLogIn, so a bad address leaves a login that is already running untouched.
  // The error signal is emitted on the caller's thread.
  if (!IsHostText(address) || !IsPort(port)) {
    SysUtils::engineConsole(SysUtils::kEngineStdout,
                            "Multi-site login refused: the main server's address is not a host name or IP "
                            "address with a port from 1 to 65535\n");
    emit ErrorOccurred(address, port, kResultBadAddress);
    return;
  }
  // Raises the cancel flag before the data changes, so reports of the former login are dropped
  // until DoLogIn lowers it again.
  CancelLogIn();
  {
    // One hold of the lock for the whole set, so that a copy taken by Main() cannot mix the
    // address of one login with the password of another.
    std::lock_guard<std::mutex> guard(mainLock);
    mainServer.addressBookMode = false;
    mainServer.address = address;
    mainServer.port = port;
    mainServer.user = user;
    mainServer.password = password;
    mainServer.role = loginRoleParam;
    mainServer.settingsFolder = SettingsFolderOf(address, port);
    mainServer.settingsFile = SettingsFileOf(address, port, user);
  }
  PostCommand(kCmdLogIn);
}

void CMultisiteHelper::LogInByAddressBook(const std::list<SAddressBookRecord> &addressBook,
                                          LoginRoleParam loginRoleParam) {
  CancelLogIn();
  {
    std::lock_guard<std::mutex> guard(mainLock);
    mainServer.addressBookMode = true;
    // The book is not checked here; StartConfirmations later refuses unusable addresses one by
    // one. In this mode DoLogIn skips the probe and the main server's login.
    mainServer.givenBook = addressBook;
    mainServer.role = loginRoleParam;
  }
  PostCommand(kCmdLogIn);
}

// Works in two steps: the flag stops new logins and reports at once, while the slower logout is
// left to the helper thread, so the caller does not wait for it.
void CMultisiteHelper::CancelLogIn() {
  cancelFlag.store(true);
  PostCommand(kCmdCancelLogIn);
}

// Works on a copy of the login data, so mainLock is not held while the book is loaded.
void CMultisiteHelper::GetAddressBook(std::list<SAddressBookRecord> &addressBook) { BookOf(Main(), addressBook); }

void CMultisiteHelper::SetAddressBook(const std::list<SAddressBookRecord> &addressBook) {
  PostCommand(kCmdSetAddressBook, QVariant::fromValue(addressBook));
}

// The main server has order 0 and book records count from 1; -1 means that the address has no
// entry in the map, for example after LogOutAll.
int CMultisiteHelper::GetServerOrder(const std::string &address, int port) {
  const QString key = KeyOf(address, port);
  std::lock_guard<std::mutex> guard(serverMapLock);
  auto found = serverMap.find(key);
  return found == serverMap.end() ? -1 : found->second.iOrder;
}

bool CMultisiteHelper::HasEnabledServer() {
  AddressBook book;
  GetAddressBook(book);
  return std::any_of(book.begin(), book.end(), [](const SAddressBookRecord &record) { return record.bEnable; });
}

// Host "fe80::1" with port 80 gives the folder name "fe80%3A%3A1_80" below the root; a slash would
// become %2F.
QString CMultisiteHelper::SettingsFolderOf(const std::string &address, int port) {
  QString root = QString::fromStdString(SysUtils::settings().multisiteSettingsRoot);
  if (root.isEmpty()) root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/multisite";
  // Percent-encoded, so that no host or user name can name another folder.
  return root + "/" + QString::fromLatin1(QByteArray::fromStdString(address).toPercentEncoding()) + "_" +
         QString::number(port);
}

// A user "a/b" gives "a%2Fb.ini", so users of one server share a folder but not a file.
QString CMultisiteHelper::SettingsFileOf(const std::string &address, int port, const std::string &user) {
  return SettingsFolderOf(address, port) + "/" +
         QString::fromLatin1(QByteArray::fromStdString(user).toPercentEncoding()) + ".ini";
}

bool CMultisiteHelper::IsHostText(const std::string &host) {
  // An embedded NUL has to be refused here, since inet_pton reads a C string and would judge just
  // the part in front of it.
  if (host.empty() || host.size() > 253 || host.find('\0') != std::string::npos) return false;
  in6_addr v6;
  // Tried before the label scan, which refuses colons.
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return true;
  // A host name; an IPv4 literal is one too.
  size_t labelStart = 0;
  // Runs one step past the end, so that the last label is closed by the same branch as the others.
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      const size_t length = i - labelStart;
      // The length test comes first and keeps both index reads inside the label. "a..b" fails with
      // a label of length 0, "a-.b" on its trailing hyphen, and "host." on the empty label after
      // the dot.
      if (length == 0 || length > 63 || host[labelStart] == '-' || host[i - 1] == '-') return false;
      labelStart = i + 1;
      continue;
    }
    const char c = host[i];
    // Explicit ASCII ranges do not depend on the locale; an underscore or a non-ASCII byte is
    // refused.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// May be called from any thread. The command is built and queued under the lock, and the
// notification follows after its release, so the woken thread need not wait for it.
void CMultisiteHelper::PostCommand(int code, const QVariant &argument, quint64 extra) {
  {
    std::lock_guard<std::mutex> guard(queueLock);
    SHelperCommand command;
    command.code = code;
    // A copy that shares nothing with the caller's: a shared one would be
    // released on two threads through a count the thread checkers cannot
    // see.
    command.argument = QVariant(argument.userType(), argument.constData());
    command.extra = extra;
    queue.push_back(std::move(command));
  }
  queueCondition.notify_one();
}

// Returns a copy, so callers can do slow work on a consistent set of login data without holding
// mainLock.
CMultisiteHelper::SMainServer CMultisiteHelper::Main() const {
  std::lock_guard<std::mutex> guard(mainLock);
  return mainServer;
}

void CMultisiteHelper::BookOf(const SMainServer &login, AddressBook &book) {
  if (login.addressBookMode)
    book = login.givenBook;
  else
    LoadAddressBook(login, book);
}

// ---- The helper thread ----

void CMultisiteHelper::run() {
  // Each pass moves the queue into workingBatch under the lock and handles the batch without it,
  // so threads that post are not held up by a probe or a logout. stopFlag is tested between
  // commands, and what is left of the batch is then dropped.
  while (!stopFlag.load()) {
    // Asked outside the queue lock; the manager's lock may be taken inside
    // ours, but needs not be.
    const bool threadsToDelete = !confirmManager->IsFinishedListEmpty();
    {
      // With finished check threads waiting for deletion the wait is skipped, and the pass goes on
      // to the clean-up even if no command has come.
      std::unique_lock<std::mutex> lock(queueLock);
      while (!stopFlag.load() && queue.empty() && !threadsToDelete) queueCondition.wait(lock);
      for (SHelperCommand &command : queue) workingBatch.push_back(std::move(command));
      queue.clear();
    }
    while (!workingBatch.empty() && !stopFlag.load()) {
      // Moved out before the switch because DoLogIn empties workingBatch; a reference into the
      // list would then point to a deleted element.
      const SHelperCommand command = std::move(workingBatch.front());
      workingBatch.pop_front();
      switch (command.code) {
        case kCmdLogIn:
          DoLogIn();
          break;
        case kCmdIPConfirmed:
          DoIPConfirmed(RecordFromVariant<SIPInfo>(command.argument));
          break;
        case kCmdCheckAllServersError:
          DoCheckAllServersError();
          break;
        case kCmdSetAddressBook:
          DoSetAddressBook(command.argument.value<AddressBook>());
          break;
        case kCmdCancelLogIn:
          LogOutAll();
          break;
        default:
          break;
      }
    }
    confirmManager->CleanUpFinishedThreads();
  }
  workingBatch.clear();
  std::lock_guard<std::mutex> guard(queueLock);
  // Set under the lock as the last step, so that the destructor's final wait finds it true.
  runEnded = true;
  queueCondition.notify_all();
}

// Picks the source of the book from the probe result, logs in to the main server unless a book was
// given, and then starts the address checks.
void CMultisiteHelper::DoLogIn() {
  // Lowers the flag that LogIn or LogInByAddressBook raised; from here on reports count again.
  cancelFlag.store(false);
  // Confirmations and error checks left from an earlier login would act on the new login's data,
  // so the batch and the queue are both emptied.
  workingBatch.clear();
  {
    std::lock_guard<std::mutex> guard(queueLock);
    queue.clear();
  }
  const SMainServer login = Main();
  AddressBook book;
  if (login.addressBookMode) {
    book = login.givenBook;
  } else {
    ServerSiteType siteType = kSiteTypeSecondGeneration;
    // No reply means a first-generation site and leaves the book empty; an unreachable server
    // falls back on the stored book. With another error the book stays empty too, but the login
    // below is still tried, so the failure can arrive as a dispatcher report.
    const int probe = ProbeMainServer(login);
    if (probe == kProbeNoReply) {
      siteType = kSiteTypeFirstGeneration;
    } else if (probe == kProbeUnreachable) {
      LoadAddressBook(login, book);
    } else if (probe == kRpcResultOk) {
      // A fetched book replaces the stored one. The two no-book codes give an empty book without a
      // save, while other failures fall back on the stored book.
      const int fetched = FetchAddressBook(login, book);
      if (fetched == kRpcResultOk)
        SaveAddressBook(login, book);
      else if (fetched == kFetchNoBookA || fetched == kFetchNoBookB)
        book.clear();
      else
        LoadAddressBook(login, book);
    }
    // Both signals run directly on this thread, so the release has returned before the new login
    // starts. Order 0 marks the main server.
    emit TriggerReset();
    emit TriggerLogIn(login.address, login.port, login.user, login.password, login.role, 0, siteType);
  }
  // Comes after the main server's login, so its map entry exists before the first confirmed
  // address can add another.
  StartConfirmations(book);
}

int CMultisiteHelper::ProbeMainServer(const SMainServer &login) {
  Devices::RpcContext context(QByteArray::fromStdString(login.user), QByteArray::fromStdString(login.password));
  mgmt::OEMStringCodeList codes;
  SoapBindings::ManagementCalls::oemCodeList(&codes);
  mgmt::rp__getSyncOEMStringResponse answer;
  const int rc =
      context.Call(RpcEndpointOf(login.address, login.port), mgmt::soap_call_rp__getSyncOEMString, codes, answer);
  const int code = GetRpcResultCode(&context, rc);
  // A server that does not know the method has still answered, and for the probe an answer is
  // enough.
  return code == SOAP_NO_METHOD ? kRpcResultOk : code;
}

std::string CMultisiteHelper::RpcEndpointOf(const std::string &host, int port) {
  return SoapContextWrapper::RpcEndpoint(KeyOf(host, port).toStdString());
}

void CMultisiteHelper::StartConfirmations(const AddressBook &book) {
  // Whole milliseconds: 2500 microseconds become 2, and less than 1000 become 0.
  const int delayMillis = static_cast<int>(SysUtils::settings().multisiteConfirmDelayMicros / 1000);
  int order = 0;
  for (const SAddressBookRecord &record : book) {
    // Counted before the bEnable test, so the order is the place in the book: if the first record
    // is disabled, the second still has order 2.
    ++order;
    if (!record.bEnable) continue;
    // Tested for each enabled record, since another thread may cancel while the book is being
    // worked through.
    if (cancelFlag.load() || stopFlag.load()) return;
    AddressList lan;
    AddressList wan;
    bool refused = false;
    // Becomes true once an address with both host and port is accepted. A bad LAN address beside
    // an empty WAN address leaves it false and the record is skipped; beside a good WAN address
    // the record is still checked, with that one alone.
    bool checkable = false;
    const auto add = [&](const std::string &host, int port, const char *which, AddressList &list) {
      if (AddressUsable(host, port)) {
        list.append(qMakePair(QByteArray::fromStdString(host), port));
        checkable = checkable || (!host.empty() && port != 0);
        return;
      }
      refused = true;
      SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                               "Address book record %d: the %s address is not a host name or IP address with a "
                               "port from 1 to 65535; it is not checked\n",
                               order, which);
      emit IPConfirmResult(host, port, kResultBadAddress);
    };
    add(record.sLanAddress, record.iLanPort, "LAN", lan);
    add(record.sWanAddress, record.iWanPort, "WAN", wan);
    // A record left with nothing to check would keep its group pending for
    // good, and with it the all-servers check.
    if (refused && !checkable) continue;
    confirmManager->AddIPConfirm(delayMillis, QByteArray::fromStdString(record.sAccount),
                                 QByteArray::fromStdString(record.sPassword), lan, wan, this,
                                 &CMultisiteHelper::OnIPConfirmReport);
  }
}

// Does no login itself: it posts a command, so the login and the book lookup run on the helper
// thread.
void CMultisiteHelper::OnIPConfirmReport(SIPConfirmReport *report) {
  if (!report || !report->pContext) return;
  // Goes back through QThread, the base type under which the context is expected; a void pointer
  // must be cast to the type it was made from before the downcast.
  auto *helper = static_cast<CMultisiteHelper *>(static_cast<QThread *>(report->pContext));
  if (helper->cancelFlag.load()) return;
  // A failed check is posted as well, because it may have been the last thing the all-servers
  // check was waiting for.
  if (report->bConfirmed)
    helper->PostCommand(kCmdIPConfirmed, QVariant::fromValue(ConfirmedAddressOf(*report)));
  else
    helper->PostCommand(kCmdCheckAllServersError);
  if (!report->ip.isEmpty() && report->port != 0)
    emit helper->IPConfirmResult(report->ip.toStdString(), report->port, report->iResult);
}

// Finds the record of the confirmed address and logs in there, with the LAN address going before
// the WAN address of the same record. A WAN result is ignored if a LAN agent is known; a LAN
// result replaces a WAN login.
void CMultisiteHelper::DoIPConfirmed(const SIPInfo &info) {
  if (cancelFlag.load() || !dispatcher) return;
  const SMainServer login = Main();
  AddressBook book;
  BookOf(login, book);
  IDeviceManager *devices = dispatcher->GetDeviceManager();
  // An address without host or port names no server; the site model's
  // management agent has neither before its login.
  const auto known = [devices](const std::string &host, int port) {
    return devices && !host.empty() && port != 0 &&
           devices->FindServerAgentByAddress(QString::fromStdString(host), port);
  };
  const std::string host = info.host.toStdString();
  int order = 0;
  for (const SAddressBookRecord &record : book) {
    // Counts from 1 as in StartConfirmations, so the map, the book and the error list use the same
    // numbers.
    ++order;
    if (info.iListKind == CIPConfirmThread::kSecondList) {
      if (record.sWanAddress != host || record.iWanPort != info.port) continue;
      // The server is already reached at its LAN address.
      if (known(record.sLanAddress, record.iLanPort)) return;
    } else if (info.iListKind == CIPConfirmThread::kFirstList) {
      if (record.sLanAddress != host || record.iLanPort != info.port) continue;
      {
        // The WAN entry goes before the logout, so that its logout or error is not counted against
        // the LAN login that replaces it. The lock ends here because a report arriving directly
        // during Logout would ask for the same mutex.
        std::lock_guard<std::mutex> guard(serverMapLock);
        serverMap.erase(KeyOf(record.sWanAddress, record.iWanPort));
      }
      if (known(record.sWanAddress, record.iWanPort))
        dispatcher->Logout(QString::fromStdString(record.sWanAddress), record.iWanPort);
    } else {
      return;
    }
    emit TriggerLogIn(host, info.port, record.sAccount, record.sPassword, login.role, order,
                      static_cast<ServerSiteType>(info.eSiteType));
    // The first matching record decides; a later one with the same address brings no second login.
    return;
  }
}

void CMultisiteHelper::OnTriggerLogIn(const std::string &address, int port, const std::string &user,
                                      const std::string &password, LoginRoleParam loginRoleParam, int iOrder,
                                      ServerSiteType eSiteType) {
  // A cancel may arrive between the confirmation and this point; the login is then neither entered
  // nor started.
  if (cancelFlag.load()) return;
  {
    std::lock_guard<std::mutex> guard(serverMapLock);
    // Entered before Login, since OnLoggedIn ignores addresses without an entry and a report may
    // come while Login is still running.
    serverMap[KeyOf(address, port)].iOrder = iOrder;
  }
  if (dispatcher) dispatcher->Login(address, port, user, password, loginRoleParam, eSiteType);
}

void CMultisiteHelper::OnTriggerReset() {
  // Only the dispatcher center has dispatchers to release; a plain
  // dispatcher has nothing to do here.
  if (!dispatcher || dispatcher->metaObject()->indexOfMethod("ReleaseAllDispatchers()") < 0) return;
  // Direct, so the dispatchers are released by the time OnTriggerReset returns and DoLogIn emits
  // the login.
  QMetaObject::invokeMethod(dispatcher, "ReleaseAllDispatchers", Qt::DirectConnection);
}

// ---- Login reports of the dispatcher's threads ----

void CMultisiteHelper::OnLoggedIn(std::string ip, int port) {
  // Shared, so several reports can run side by side; the destructor alone takes the gate
  // exclusively.
  std::shared_lock<std::shared_mutex> gate(slotGate);
  if (slotsClosed) return;
  std::lock_guard<std::mutex> guard(serverMapLock);
  auto found = serverMap.find(KeyOf(ip, port));
  if (found != serverMap.end()) found->second.bLoggedIn = true;
}

void CMultisiteHelper::OnLoggedOut(std::string ip, int port) {
  std::shared_lock<std::shared_mutex> gate(slotGate);
  if (slotsClosed) return;
  size_t loggedOut = 0;
  size_t entries = 0;
  {
    std::lock_guard<std::mutex> guard(serverMapLock);
    auto found = serverMap.find(KeyOf(ip, port));
    if (found != serverMap.end()) found->second.bLoggedOut = true;
    for (const auto &entry : serverMap) loggedOut += entry.second.bLoggedOut ? 1 : 0;
    entries = serverMap.size();
  }
  // With three entries, the first two logouts give 1 < 3 and 2 < 3 and are passed on singly; the
  // third gives 3 < 3 and becomes a kick-out. An empty map gives 0 < 0 and takes that path too.
  if (loggedOut < entries) {
    emit LoggedOut(ip, port);
    return;
  }
  emit KickOut(kKickOutAllLoggedOut);
  if (!confirmManager->IsConfirmListEmpty()) {
    // Asks once and naps once, whereas StopConfirmations repeats until the list is empty.
    confirmManager->StopAllConfirm();
    SysUtils::Clock::nap(SysUtils::settings().multisiteStopPollMicros);
  }
}

void CMultisiteHelper::OnErrorOccurred(std::string ip, int port, int error) {
  std::shared_lock<std::shared_mutex> gate(slotGate);
  if (slotsClosed) return;
  const SMainServer login = Main();
  const SMainServerKickOut *kickOut = MainServerKickOut(error);
  // The code ends the session only when it comes from the main server while the dispatcher is
  // logged in. From another server, or during the login, the same code is an ordinary error.
  if (kickOut && ip == login.address && port == login.port && dispatcher &&
      dispatcher->GetLoginState() == kLoginStateLoggedIn) {
    // Removed before the signal, so a receiver that reacts to the kick-out finds the file already
    // dealt with.
    if (kickOut->removesSettingsFile) RemoveSettingsFile(login);
    emit KickOut(error);
    return;
  }
  emit ErrorOccurred(ip, port, error);
  {
    std::lock_guard<std::mutex> guard(serverMapLock);
    serverMap[KeyOf(ip, port)].iError = error;
  }
  // Called after the map lock is released, because TakeServersIfAllFailed takes the same mutex,
  // which is not recursive.
  DoCheckAllServersError();
}

void CMultisiteHelper::OnServerAddressBookChanged(std::string ip, int port) {
  std::shared_lock<std::shared_mutex> gate(slotGate);
  if (slotsClosed) return;
  const SMainServer login = Main();
  // A change reported by a server other than the main one does not end the session.
  if (ip == login.address && port == login.port) emit KickOut(kKickOutAddressBookChanged);
}

// ---- When every server has failed ----

bool CMultisiteHelper::TakeServersIfAllFailed(std::list<SLoginErrorRecord> &errors) {
  // Checked and emptied in one hold of the lock: the helper thread and a
  // dispatcher thread may both ask, and only one may report.
  std::lock_guard<std::mutex> guard(serverMapLock);
  for (const auto &entry : serverMap)
    if (entry.second.iError == 0 || entry.second.bLoggedIn) return false;
  if (confirmManager->HasPendingGroup()) return false;
  // The extra one is the main server's entry: with two confirmed groups the map needs three
  // entries. Fewer means that a confirmed address has not been entered by OnTriggerLogIn yet.
  if (serverMap.size() != static_cast<size_t>(confirmManager->GetConfirmedGroupCount()) + 1) return false;
  for (const auto &entry : serverMap) {
    QString host;
    quint32 port = 0;
    SplitHttpUrl(entry.first, host, port);
    errors.push_back({host.toStdString(), static_cast<int>(port), entry.second.iError, entry.second.iOrder});
  }
  // Emptying the map makes the report happen once: a second caller finds size 0, which cannot
  // equal the group count plus one.
  serverMap.clear();
  return true;
}

// Addresses that failed their check got no login and so have no map entry. They are taken from the
// manager, and their order is looked up in the book; one that is not in the book is left out.
void CMultisiteHelper::AppendFailedAddresses(std::list<SLoginErrorRecord> &errors) {
  AddressBook book;
  BookOf(Main(), book);
  QList<QPair<QString, int> > failed;
  confirmManager->GetFailedAddresses(failed);
  for (const auto &address : failed) {
    QString hostText;
    quint32 port = 0;
    SplitHttpUrl(address.first, hostText, port);
    const std::string host = hostText.toStdString();
    int order = 0;
    for (const SAddressBookRecord &record : book) {
      ++order;
      const bool lan = record.sLanAddress == host && record.iLanPort == static_cast<int>(port);
      const bool wan = record.sWanAddress == host && record.iWanPort == static_cast<int>(port);
      if (!lan && !wan) continue;
      errors.push_back({host, static_cast<int>(port), address.second, order});
      // Stops at the first match, so an address that stands in two records is listed once, with
      // the lower order.
      break;
    }
  }
}

// Runs on the helper thread and on dispatcher threads. It returns without a report while a server
// is logged in, still has no error or waits for its check.
void CMultisiteHelper::DoCheckAllServersError() {
  std::list<SLoginErrorRecord> errors;
  if (!TakeServersIfAllFailed(errors)) return;
  AppendFailedAddresses(errors);
  // std::list::sort is stable: equal orders keep the order of collection.
  errors.sort([](const SLoginErrorRecord &a, const SLoginErrorRecord &b) { return a.iOrder < b.iOrder; });
  // Emitted with no lock held, so a receiver may call back into the helper, for instance to ask
  // for the book.
  emit AllServersErrorOccurred(errors);
  std::string text = "all server error :\n";
  for (const SLoginErrorRecord &record : errors)
    text += std::to_string(record.iOrder) + " : " + record.sAddress + ":" + std::to_string(record.iPort) +
            " / error : " + std::to_string(record.iError) + "\n";
  SysUtils::engineConsole(SysUtils::kEngineStdout, text.c_str());
  if (dispatcher) dispatcher->LogoutAll();
}

// Blocks the calling thread: the stop request is repeated after each nap until the manager's list
// is empty.
void CMultisiteHelper::StopConfirmations() {
  while (!confirmManager->IsConfirmListEmpty()) {
    confirmManager->StopAllConfirm();
    SysUtils::Clock::nap(SysUtils::settings().multisiteStopPollMicros);
  }
}

// Runs on the helper thread for a cancel and on the destroying thread in the teardown. The checks
// are stopped first, as one still running could add to the groups and the map that are cleared
// next.
void CMultisiteHelper::LogOutAll() {
  StopConfirmations();
  confirmManager->ClearConfirmGroups();
  bool hadServers = false;
  {
    std::lock_guard<std::mutex> guard(serverMapLock);
    // Remembered before the map is cleared, so that a cancel with no login under way does not
    // reach the dispatcher.
    hadServers = !serverMap.empty();
    serverMap.clear();
  }
  if (hadServers && dispatcher) {
    SysUtils::engineConsole(SysUtils::kEngineStdout, "LogOutAll() by DoCancelLogIn()");
    // Called after the lock is released, since logout reports that arrive directly take
    // serverMapLock themselves.
    dispatcher->LogoutAll();
  }
}
