#include "engine/devices/agents/CDeviceAgent.h"

#include <cstring>

#include "engine/devices/agents/HttpUrl.h"

namespace {

// Up to the first zero byte; empty, never null.
QString DecodeStored(const QByteArray &bytes) {
  QString text = QString::fromUtf8(bytes.constData(), static_cast<int>(qstrnlen(bytes.constData(), bytes.size())));
  return text.isNull() ? QString(QLatin1String("")) : text;
}

}  // namespace

const AgentAddressPtr &CDeviceAgent::NoAgentAddress() {
  // One record for every new agent, made once and never destroyed: the
  // library's threads may still use it while the program exits.
  static const AgentAddressPtr &empty = *new AgentAddressPtr(std::make_shared<const SAgentAddress>());
  return empty;
}

CDeviceAgent::CDeviceAgent() : address(NoAgentAddress()), addressSeen(address.get()) {}

AgentAddressPtr CDeviceAgent::GetAgentAddress() const {
  std::lock_guard<std::mutex> guard(stateLock);
  return address;
}

QString CDeviceAgent::GetHost() { return DecodeStored(GetHostBytes()); }

QString CDeviceAgent::GetName() { return DecodeStored(GetNameBytes()); }

// The single parts are read under the lock without taking the record.
int32_t CDeviceAgent::GetPort() {
  std::lock_guard<std::mutex> guard(stateLock);
  return address->port;
}

QByteArray CDeviceAgent::GetHostBytes() const {
  std::lock_guard<std::mutex> guard(stateLock);
  return address->host;
}

QByteArray CDeviceAgent::GetUser() {
  std::lock_guard<std::mutex> guard(stateLock);
  return address->user;
}

QByteArray CDeviceAgent::GetPassword() {
  std::lock_guard<std::mutex> guard(stateLock);
  return address->password;
}

void CDeviceAgent::GetHostAndPort(QString *host, int32_t *port) const {
  const AgentAddressPtr held = GetAgentAddress();
  *host = DecodeStored(held->host);
  *port = held->port;
}

bool CDeviceAgent::HasHostAndPort(const QString &host, int32_t port, Qt::CaseSensitivity sensitivity) const {
  const AgentAddressPtr held = GetAgentAddress();
  return held->port == port && DecodeStored(held->host).compare(host, sensitivity) == 0;
}

QString CDeviceAgent::GetHttpUrl() const {
  const AgentAddressPtr held = GetAgentAddress();
  return MakeHttpUrl(DecodeStored(held->host), held->port);
}

QByteArray CDeviceAgent::GetNameBytes() const {
  std::lock_guard<std::mutex> guard(stateLock);
  return name;
}

bool CDeviceAgent::HasName(const QByteArray &name) const {
  std::lock_guard<std::mutex> guard(stateLock);
  return this->name == name;
}

void CDeviceAgent::SetName(const QByteArray &name) {
  // The replaced name is let go here, outside the lock, through the inline
  // release a reader's copy uses too: the thread checker then sees a reader
  // done with the buffer before it is freed.
  QByteArray replaced = name;
  std::lock_guard<std::mutex> guard(stateLock);
  this->name.swap(replaced);
}

void CDeviceAgent::SetSessionId(uint32_t sessionId) { this->sessionId = sessionId; }

void CDeviceAgent::SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId,
                                uint64_t targetServerId) {
  std::lock_guard<std::mutex> guard(stateLock);
  // Only the ids change when a failover switch or a repeated confirmation
  // gives the address the agent holds: its record, shared or not, stays.
  if (address->host != host || address->port != port)
    ReplaceAddress(SAgentAddress{host, port, address->user, address->password});
  this->originalServerId = originalServerId;
  this->targetServerId = targetServerId;
}

void CDeviceAgent::SetServerIds(uint64_t originalServerId, uint64_t targetServerId) {
  // Under the writers' lock, so that the two ids are never paired with those
  // of a concurrent SetBasicInfo.
  std::lock_guard<std::mutex> guard(stateLock);
  this->originalServerId = originalServerId;
  this->targetServerId = targetServerId;
}

void CDeviceAgent::ShareAgentAddress(const AgentAddressPtr &record, uint64_t originalServerId,
                                     uint64_t targetServerId) {
  if (!record) return;
  AgentAddressPtr replaced = record;
  std::lock_guard<std::mutex> guard(stateLock);
  address.swap(replaced);
  addressSeen = address.get();
  this->originalServerId = originalServerId;
  this->targetServerId = targetServerId;
}

void CDeviceAgent::SetAccount(const QByteArray &user, const QByteArray &password) {
  std::lock_guard<std::mutex> guard(stateLock);
  if (address->user != user || address->password != password)
    ReplaceAddress(SAgentAddress{address->host, address->port, user, password});
}

void CDeviceAgent::ReplaceAddress(SAgentAddress &&values) {
  address = std::make_shared<const SAgentAddress>(std::move(values));
  addressSeen = address.get();
}

void CDeviceAgent::SetAlarm(uint64_t sourceServerId, uint64_t sourceDeviceId, uint32_t eventType, bool on) {
  const AlarmKey key{sourceServerId, sourceDeviceId, eventType};
  std::lock_guard<std::mutex> guard(stateLock);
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
  const AgentAddressPtr held = GetAgentAddress();
  Streaming::CopyConnectText(info->host, DecodeStored(held->host).toUtf8().constData());
  info->port = held->port;
  Streaming::CopyConnectText(info->userName, held->user.constData());
  Streaming::CopyConnectText(info->password, held->password.constData());
  info->sessionId = sessionId;
  info->protocolGeneration = protocolGeneration;
}

bool CDeviceAgent::IsInAlarm() {
  std::lock_guard<std::mutex> guard(stateLock);
  return !activeAlarms.empty();
}
