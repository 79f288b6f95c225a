// The multi-site address book: read from and written to the main server,
// kept in a settings file per main server and user beside a salted hash of
// the main password, and compared with the server's when the main server
// reconnects.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <algorithm>
#include <mutex>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/core/CMultisiteHelper.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/cache/SettingsCipher.h"
#include "engine/devices/manager/IDeviceManager.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/soap/management/support/SoapObjectXml.h"
#include "sysutils/EngineLog.h"
#include "sysutils/Settings.h"

namespace mgmt = OrvoBoreaManagementService;

namespace {

// Keys of the settings file.
const char kPasswordKey[] = "pw";
const char kAddressBookKey[] = "ab";

// The stored main password: "sha256$<salt>$<digest>", both Base64.
const char kDigestScheme[] = "sha256";
constexpr int kSaltWords = 4;

// Held around every use of a settings file. Helpers of several threads (the
// helper's own, a dispatcher's, a caller's) read and write the files, and
// the settings class keeps a process-wide cache of open files whose own
// lock the thread checker cannot see. A leaf lock: nothing else is taken
// while it is held.
std::mutex settingsFileLock;

// A text that shares no buffer with `text`. The settings class keeps what
// it is given in its cache and may release it on another thread; whatever
// shares a buffer with it is made and dropped under the lock above.
QString Unshared(const QString &text) { return QString(text.constData(), text.size()); }

// A port outside the range names no address; it is never checked.
int PortOf(unsigned int port) { return port <= 65535 ? static_cast<int>(port) : 0; }
unsigned int WirePortOf(int port) { return port > 0 ? static_cast<unsigned int>(port) : 0; }

IMultisiteHelper::SAddressBookRecord RecordOf(const mgmt::ServerAddressBookItem &item) {
  IMultisiteHelper::SAddressBookRecord record;
  record.bEnable = item.enable;
  record.sWanAddress = item.wanAddress;
  record.iWanPort = PortOf(item.wanPort);
  record.sLanAddress = item.lanAddress;
  record.iLanPort = PortOf(item.lanPort);
  record.sAccount = item.account;
  record.sPassword = item.password;
  return record;
}

void BookToSoap(const std::list<IMultisiteHelper::SAddressBookRecord> &book, mgmt::ServerAddressBook &out) {
  out.item.clear();
  for (const IMultisiteHelper::SAddressBookRecord &record : book) {
    mgmt::ServerAddressBookItem item;
    item.enable = record.bEnable;
    item.wanAddress = record.sWanAddress;
    item.wanPort = WirePortOf(record.iWanPort);
    item.lanAddress = record.sLanAddress;
    item.lanPort = WirePortOf(record.iLanPort);
    item.account = record.sAccount;
    item.password = record.sPassword;
    out.item.push_back(item);
  }
}

QByteArray Digest(const QByteArray &salt, const std::string &password) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(salt);
  hash.addData(password.data(), static_cast<int>(password.size()));
  return hash.result();
}

// Compared in full whatever differs, so the time says nothing of where.
bool SameBytes(const QByteArray &a, const QByteArray &b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (int i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

int CMultisiteHelper::FetchAddressBook(const SMainServer &login, AddressBook &book) {
  book.clear();
  Devices::RpcContext context(QByteArray::fromStdString(login.user), QByteArray::fromStdString(login.password));
  mgmt::rp__getServerAddressBookResponse answer;
  const int rc =
      context.Call(RpcEndpointOf(login.address, login.port), mgmt::soap_call_rp__getServerAddressBook, answer);
  if (rc == SOAP_OK && answer.serverAddressBook) {
    for (const mgmt::ServerAddressBookItem &item : answer.serverAddressBook->item) book.push_back(RecordOf(item));
    DecryptPasswords(book);
  }
  const int code = GetRpcResultCode(&context, rc);
  return code == SOAP_NO_METHOD ? kRpcResultOk : code;
}

void CMultisiteHelper::LoadAddressBook(const SMainServer &login, AddressBook &book) {
  book.clear();
  std::string text;
  {
    std::lock_guard<std::mutex> guard(settingsFileLock);
    if (login.settingsFile.isEmpty() || !QFileInfo::exists(login.settingsFile)) return;
    QSettings file(Unshared(login.settingsFile), QSettings::IniFormat);
    if (!PasswordMatches(file.value(kPasswordKey).toString(), login.password)) return;
    text = file.value(kAddressBookKey).toString().toStdString();
  }
  AddressBookFromText(text, book);
  DecryptPasswords(book);
}

void CMultisiteHelper::SaveAddressBook(const SMainServer &login, const AddressBook &book) {
  if (login.settingsFile.isEmpty()) return;
  AddressBook copy = book;
  EncryptPasswords(copy);
  std::string text;
  AddressBookToText(copy, text);
  std::lock_guard<std::mutex> guard(settingsFileLock);
  if (!QDir().mkpath(login.settingsFolder)) {
    SysUtils::engineConsole(SysUtils::kEngineStdout, "The multi-site settings folder cannot be made\n");
    return;
  }
  // The book's passwords are only scrambled: the file is for this user only.
  QFile::setPermissions(login.settingsFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  {
    QSettings file(Unshared(login.settingsFile), QSettings::IniFormat);
    file.setValue(kPasswordKey, PasswordDigest(login.password));
    file.setValue(kAddressBookKey, QString::fromStdString(text));
    file.sync();
    if (file.status() != QSettings::NoError)
      SysUtils::engineConsole(SysUtils::kEngineStdout, "The multi-site settings file cannot be written\n");
  }
  QFile::setPermissions(login.settingsFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void CMultisiteHelper::RemoveSettingsFile(const SMainServer &login) {
  std::lock_guard<std::mutex> guard(settingsFileLock);
  if (!login.settingsFile.isEmpty() && QFileInfo::exists(login.settingsFile)) QFile::remove(login.settingsFile);
}

void CMultisiteHelper::EncryptPasswords(AddressBook &book) {
  SettingsCipher cipher(SysUtils::settings().multisiteCipherKey);
  for (SAddressBookRecord &record : book)
    record.sPassword = cipher.EncipherBytes(QByteArray::fromStdString(record.sPassword)).toBase64().toStdString();
}

void CMultisiteHelper::DecryptPasswords(AddressBook &book) {
  SettingsCipher cipher(SysUtils::settings().multisiteCipherKey);
  for (SAddressBookRecord &record : book) {
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(record.sPassword), QByteArray::AbortOnBase64DecodingErrors);
    // A password that is not ours to decipher is no password.
    record.sPassword = decoded ? cipher.DecipherBytes(decoded.decoded).toStdString() : std::string();
  }
}

void CMultisiteHelper::AddressBookToText(const AddressBook &book, std::string &text) {
  mgmt::ServerAddressBook record;
  BookToSoap(book, record);
  SoapObjectToXml(SOAP_TYPE_OrvoBoreaManagementService_ServerAddressBook, &record, text);
}

void CMultisiteHelper::AddressBookFromText(const std::string &text, AddressBook &book) {
  book.clear();
  SoapContextWrapper context;
  void *read = nullptr;
  SoapObjectFromXml(context, SOAP_TYPE_OrvoBoreaManagementService_ServerAddressBook, &read, text);
  // Text that does not read back as a book gives an empty one.
  if (!read) return;
  for (const mgmt::ServerAddressBookItem &item : static_cast<mgmt::ServerAddressBook *>(read)->item)
    book.push_back(RecordOf(item));
}

QString CMultisiteHelper::PasswordDigest(const std::string &password) {
  quint32 words[kSaltWords];
  QRandomGenerator::system()->fillRange(words, kSaltWords);
  const QByteArray salt(reinterpret_cast<const char *>(words), sizeof words);
  return QString::fromLatin1(kDigestScheme) + "$" + QString::fromLatin1(salt.toBase64()) + "$" +
         QString::fromLatin1(Digest(salt, password).toBase64());
}

bool CMultisiteHelper::PasswordMatches(const QString &stored, const std::string &password) {
  const QStringList parts = stored.split('$');
  if (parts.size() != 3 || parts[0] != QLatin1String(kDigestScheme)) return false;
  const QByteArray salt = QByteArray::fromBase64(parts[1].toLatin1());
  const QByteArray expected = QByteArray::fromBase64(parts[2].toLatin1());
  return !salt.isEmpty() && SameBytes(Digest(salt, password), expected);
}

void CMultisiteHelper::DoSetAddressBook(const AddressBook &book) {
  if (!IsBookAddressable(book)) {
    SysUtils::engineConsole(SysUtils::kEngineStdout,
                            "Address book refused: an address is not a host name or IP address with a port from 1 "
                            "to 65535\n");
    emit SetAddressBookFinished(kResultBadAddress);
    return;
  }
  IDeviceManager *devices = dispatcher ? dispatcher->GetDeviceManager() : nullptr;
  IManagementServerAgent *agent = devices ? devices->GetManagementServerInterface() : nullptr;
  // Without the user's own id the book would be written for user 0, which
  // is someone else's.
  if (!agent || agent->GetLoginState() != kLoginStateLoggedIn || agent->GetCurrentUserId() == 0) {
    emit SetAddressBookFinished(kResultNotLoggedIn);
    return;
  }
  const SMainServer login = Main();
  const unsigned int sessionId = agent->GetLoginSessionId();
  const std::string endpoint = RpcEndpointOf(login.address, login.port);
  Devices::RpcContext context(QByteArray::fromStdString(login.user), QByteArray::fromStdString(login.password));

  mgmt::rp__beginCommitResponse begun;
  int rc = context.Call(endpoint, mgmt::soap_call_rp__beginCommit, sessionId, begun);
  if (rc != SOAP_OK) {
    emit SetAddressBookFinished(GetRpcResultCode(&context, rc));
    return;
  }
  const unsigned int commitId = begun.commitId;

  AddressBook copy = book;
  EncryptPasswords(copy);
  mgmt::ServerAddressBook soapBook;
  BookToSoap(copy, soapBook);
  mgmt::UserServerAddressBookItem own;
  own.id = agent->GetCurrentUserId();
  own.serverAddressBook = &soapBook;
  mgmt::UserServerAddressBookList list;
  list.item.push_back(&own);
  context.Reset();
  mgmt::rp__setConfigServerAddressBookResponse stored;
  rc = context.Call(endpoint, mgmt::soap_call_rp__setConfigServerAddressBook, sessionId, commitId, &list, stored);
  const int setResult = GetRpcResultCode(&context, rc);

  context.Reset();
  mgmt::rp__endCommitResponse ended;
  rc = context.Call(endpoint, mgmt::soap_call_rp__endCommit, sessionId, commitId, ended);
  const int endResult = GetRpcResultCode(&context, rc);

  if (setResult != kRpcResultOk) {
    emit SetAddressBookFinished(setResult);
    return;
  }
  // A change whose commit did not close is not known to have been kept.
  if (endResult != kRpcResultOk) {
    emit SetAddressBookFinished(endResult);
    return;
  }
  SaveAddressBook(login, book);
  emit KickOut(kKickOutAddressBookChanged);
  emit SetAddressBookFinished(0);
}

void CMultisiteHelper::OnServerConnectionChanged(qulonglong serverID) {
  std::shared_lock<std::shared_mutex> gate(slotGate);
  if (slotsClosed || !dispatcher) return;
  IDeviceManager *devices = dispatcher->GetDeviceManager();
  IManagementServerAgent *agent = devices ? devices->FindManagementServerAgentById(serverID) : nullptr;
  if (!agent || agent->GetConnectStatus() != IServerAgent::ConnectStatus_Connected) return;
  const SMainServer login = Main();
  if (agent->GetHost().toStdString() != login.address || agent->GetPort() != login.port) return;
  AddressBook stored;
  LoadAddressBook(login, stored);
  AddressBook fetched;
  if (FetchAddressBook(login, fetched) != kRpcResultOk || fetched == stored) return;
  SaveAddressBook(login, fetched);
  emit KickOut(kKickOutAddressBookChanged);
}
