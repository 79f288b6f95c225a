#include "engine/devices/agents/CDeviceAgent.h"

#include <cstring>

namespace {

// Up to the first zero byte; empty, never null.
QString DecodeStored(const QByteArray &bytes) {
  QString text = QString::fromUtf8(bytes.constData(), static_cast<int>(qstrnlen(bytes.constData(), bytes.size())));
  return text.isNull() ? QString(QLatin1String("")) : text;
}

}  // namespace

QString CDeviceAgent::GetHost() { return DecodeStored(host); }

QString CDeviceAgent::GetName() { return DecodeStored(name); }

void CDeviceAgent::SetSessionId(uint32_t sessionId) { this->sessionId = sessionId; }

void CDeviceAgent::SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId,
                                uint64_t targetServerId) {
  this->host = host;
  this->port = port;
  this->originalServerId = originalServerId;
  this->targetServerId = targetServerId;
}

void CDeviceAgent::SetAccount(const QByteArray &user, const QByteArray &password) {
  this->user = user;
  this->password = password;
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
  Streaming::CopyConnectText(info->host, GetHost().toUtf8().constData());
  info->port = GetPort();
  Streaming::CopyConnectText(info->userName, GetUser().constData());
  Streaming::CopyConnectText(info->password, GetPassword().constData());
  info->sessionId = sessionId;
  info->protocolGeneration = protocolGeneration;
}

bool CDeviceAgent::IsInAlarm() {
  std::lock_guard<std::mutex> guard(alarmLock);
  return !activeAlarms.empty();
}
