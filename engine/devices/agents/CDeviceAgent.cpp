#include "engine/devices/agents/CDeviceAgent.h"

#include <cstring>

namespace {

// Up to the first zero byte; empty, never null.
QString DecodeStored(const QByteArray &bytes) {
  QString text = QString::fromUtf8(bytes.constData(), static_cast<int>(qstrnlen(bytes.constData(), bytes.size())));
  return text.isNull() ? QString(QLatin1String("")) : text;
}

// The stored texts never share their buffers: a reader's copy is made whole
// under the agent's lock, and a new text is copied whole before it is
// stored. A stored buffer is then released only by the assignment that
// replaces it, after every read the lock ordered before it.
QByteArray OwnCopy(const QByteArray &bytes) { return QByteArray(bytes.constData(), bytes.size()); }

}  // namespace

QString CDeviceAgent::GetHost() { return DecodeStored(GetHostBytes()); }

QString CDeviceAgent::GetName() { return DecodeStored(GetNameBytes()); }

QByteArray CDeviceAgent::GetHostBytes() const {
  std::lock_guard<std::mutex> guard(textLock);
  return OwnCopy(host);
}

QByteArray CDeviceAgent::GetNameBytes() const {
  std::lock_guard<std::mutex> guard(textLock);
  return OwnCopy(name);
}

QByteArray CDeviceAgent::GetUser() {
  std::lock_guard<std::mutex> guard(textLock);
  return OwnCopy(user);
}

QByteArray CDeviceAgent::GetPassword() {
  std::lock_guard<std::mutex> guard(textLock);
  return OwnCopy(password);
}

void CDeviceAgent::SetName(const QByteArray &name) {
  const QByteArray stored = OwnCopy(name);
  std::lock_guard<std::mutex> guard(textLock);
  this->name = stored;
}

void CDeviceAgent::SetSessionId(uint32_t sessionId) { this->sessionId = sessionId; }

void CDeviceAgent::SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId,
                                uint64_t targetServerId) {
  const QByteArray stored = OwnCopy(host);
  std::lock_guard<std::mutex> guard(textLock);
  this->host = stored;
  this->port = port;
  this->originalServerId = originalServerId;
  this->targetServerId = targetServerId;
}

void CDeviceAgent::SetServerIds(uint64_t originalServerId, uint64_t targetServerId) {
  // Under the lock, so that a fill never pairs these with a half-changed address.
  std::lock_guard<std::mutex> guard(textLock);
  this->originalServerId = originalServerId;
  this->targetServerId = targetServerId;
}

void CDeviceAgent::SetAccount(const QByteArray &user, const QByteArray &password) {
  const QByteArray storedUser = OwnCopy(user);
  const QByteArray storedPassword = OwnCopy(password);
  std::lock_guard<std::mutex> guard(textLock);
  this->user = storedUser;
  this->password = storedPassword;
}

void CDeviceAgent::SetAlarm(uint64_t sourceServerId, uint64_t sourceDeviceId, uint32_t eventType, bool on) {
  const AlarmKey key{sourceServerId, sourceDeviceId, eventType};
  std::lock_guard<std::mutex> guard(alarmLock);
  if (on)
    activeAlarms.insert(key);
  else
    activeAlarms.erase(key);
}

void CDeviceAgent::FillConnectInfo(SConnectInfo *info) {
  // Whatever the record held before, the values it was built with included.
  std::memset(static_cast<void *>(info), 0, sizeof(*info));
  info->originalServerId = GetServerId();
  info->targetServerId = GetTargetServerId();
  info->deviceId = GetDeviceId();
  QByteArray hostText, userText, passwordText;
  {
    std::lock_guard<std::mutex> guard(textLock);
    hostText = OwnCopy(host);
    info->port = port;
    userText = OwnCopy(user);
    passwordText = OwnCopy(password);
  }
  Streaming::CopyConnectText(info->host, DecodeStored(hostText).toUtf8().constData());
  Streaming::CopyConnectText(info->userName, userText.constData());
  Streaming::CopyConnectText(info->password, passwordText.constData());
  info->sessionId = sessionId;
  info->protocolGeneration = protocolGeneration;
}

bool CDeviceAgent::IsInAlarm() {
  std::lock_guard<std::mutex> guard(alarmLock);
  return !activeAlarms.empty();
}
