// What all agents share: identity, address, account, protocol generation,
// session id, their event-action items and their active alarms; and the
// connection record each fills for a streaming session opened for it.
#pragma once

#include <QList>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>

#include "engine/devices/agents/IAgent.h"
#include "engine/devices/support/CEventActionPairItem.h"
#include "engine/streaming/live/ConnectInfo.h"

// One alarm raised on an agent. Ordered member by member, each unsigned.
struct AlarmKey {
  uint64_t sourceServerId = 0;
  uint64_t sourceDeviceId = 0;
  uint32_t eventType = 0;
  bool operator<(const AlarmKey &other) const {
    return std::tie(sourceServerId, sourceDeviceId, eventType) <
           std::tie(other.sourceServerId, other.sourceDeviceId, other.eventType);
  }
};

class LiveAgentSet;

// Where an agent's requests and streams go and with which account. Never
// changed once an agent holds it: a change makes a new one, so a reader
// keeps a host with its own port and a user with its own password however
// long it holds the record. Agents given the same values may share one.
struct SAgentAddress {
  QByteArray host;  // UTF-8
  int32_t port = 0;
  QByteArray user;
  QByteArray password;
};
typedef std::shared_ptr<const SAgentAddress> AgentAddressPtr;

// Address confirmation and failover moves rewrite an agent's address and
// account on the dispatcher's thread while the agent's worker and its stream
// clients read them for every call: they are kept as one record replaced
// whole, which a reader takes by pointer without copying a text.
class CDeviceAgent : public virtual IDeviceAgent {
 public:
  CDeviceAgent();
  CDeviceAgent(const CDeviceAgent &) = delete;
  CDeviceAgent &operator=(const CDeviceAgent &) = delete;
  virtual ~CDeviceAgent() = default;

  uint64_t GetServerId() override { return originalServerId; }
  uint64_t GetTargetServerId() override { return targetServerId; }
  QString GetHost() override;
  int32_t GetPort() override;
  QString GetName() override;
  QByteArray GetUser() override;
  QByteArray GetPassword() override;
  uint32_t GetUiOrder() override { return uiOrder; }
  uint64_t GetDeviceId() override { return deviceId; }
  uint64_t GetParentDeviceId() override { return parentDeviceId; }
  bool IsInAlarm() override;

  // Agents with stream clients or children extend these two.
  virtual void SetSessionId(uint32_t sessionId);
  virtual void SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId, uint64_t targetServerId);
  // The two ids alone, the address as it stands (a failover switch).
  void SetServerIds(uint64_t originalServerId, uint64_t targetServerId);

  void SetUiOrder(uint32_t order) { uiOrder = order; }
  void SetDeviceId(uint64_t id) { deviceId = id; }
  void SetParentDeviceId(uint64_t id) { parentDeviceId = id; }
  void SetName(const QByteArray &name);
  void SetAccount(const QByteArray &user, const QByteArray &password);
  void SetProtocolGeneration(int32_t generation) { protocolGeneration = generation; }
  int32_t GetProtocolGeneration() const { return protocolGeneration; }
  uint32_t GetSessionId() const { return sessionId; }
  // The stored UTF-8 texts, for comparing without decoding (they share the
  // stored buffers: nothing is allocated).
  QByteArray GetHostBytes() const;
  QByteArray GetNameBytes() const;
  bool HasName(const QByteArray &name) const;

  // The address and account as they stand, all from one reading; never null.
  AgentAddressPtr GetAgentAddress() const;
  // Whether the agent holds this very record (not merely equal values),
  // without taking the lock: a caller that keeps the record alive compares
  // many agents with it for the price of a load each.
  bool HoldsAgentAddress(const SAgentAddress *record) const { return addressSeen.load() == record; }
  // Host and port from one reading, the host as GetHost gives it.
  void GetHostAndPort(QString *host, int32_t *port) const;
  // Whether the agent is reached at this host and port (from one reading).
  bool HasHostAndPort(const QString &host, int32_t port, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive) const;
  // The endpoint base of the address (MakeHttpUrl), host and port from one
  // reading.
  QString GetHttpUrl() const;
  // Takes this record as the address and account, sharing it, with the two
  // server ids; for an agent no other thread knows yet (its extensions of
  // SetBasicInfo are not run). The device manager starts a new device from
  // its server's or unit's record, so that the agents of one server share
  // one.
  void ShareAgentAddress(const AgentAddressPtr &record, uint64_t originalServerId, uint64_t targetServerId);
  // What a new agent holds: empty texts and port 0.
  static const AgentAddressPtr &NoAgentAddress();

  // The agent's own list, for the device manager to clear and refill.
  QList<CEventActionPairItem> &GetEventActionList() { return eventActions; }

  // Raises (on) or clears one alarm; raising one twice or clearing one that
  // is not raised changes nothing.
  void SetAlarm(uint64_t sourceServerId, uint64_t sourceDeviceId, uint32_t eventType, bool on);

  // Clears the whole record, then fills the ids (through the virtual
  // queries, so a subclass decides them), host, port, account, session id
  // and protocol generation. Texts are cut to the record's 259 bytes. The
  // stream client sets its own fields afterwards.
  void FillConnectInfo(SConnectInfo *info);

 private:
  // The numbers are read by look-ups of other threads (the user interface,
  // the center) while a login or a failover switch sets them.
  std::atomic<uint32_t> sessionId{0};
  std::atomic<uint32_t> uiOrder{0};
  std::atomic<uint64_t> deviceId{0};
  std::atomic<uint64_t> parentDeviceId{0};
  std::atomic<uint64_t> originalServerId{0};
  std::atomic<uint64_t> targetServerId{0};
  std::atomic<int32_t> protocolGeneration{Streaming::kGenerationSecond};
  QList<CEventActionPairItem> eventActions;
  // Guards the address record, the name and the alarms, which the manager
  // changes from the dispatcher's threads while workers and the user
  // interface read them. A reader holds it for a pointer copy or a
  // comparison only: it shares the record or the name's buffer.
  mutable std::mutex stateLock;
  AgentAddressPtr address;  // replaced whole, never changed in place
  // The record's address, set with it: only compared, never followed.
  std::atomic<const SAgentAddress *> addressSeen{nullptr};
  QByteArray name;  // UTF-8
  std::set<AlarmKey> activeAlarms;

  // Under stateLock.
  void ReplaceAddress(SAgentAddress &&values);

  // Where the set that owns the agent keeps it (under that set's owner's
  // lock); SIZE_MAX while no set holds it.
  friend class LiveAgentSet;
  size_t liveSlot = SIZE_MAX;
};
