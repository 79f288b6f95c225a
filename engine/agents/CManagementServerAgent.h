// The agent of a site's management server, as far as the site model needs
// it: the login session, the account, the generation of its protocol, the
// access checks of the current role and the failover-log callback that it
// hands fetched failover logs to. The fetches themselves belong to the
// management agents of each generation.
#pragma once

#include <QByteArray>
#include <atomic>
#include <functional>
#include <mutex>

#include "engine/agents/CServerAgent.h"

class CDeviceManager;

// Receives each fetched failover log with the registered context.
typedef void (*FailoverLogCallback)(const void *failoverLogList, void *context);

class CManagementServerAgent : public CServerAgent, public virtual IManagementServerAgent, public IRemoteInfoGetter {
 public:
  // The access check of a fetched role: (item type, right key, server id,
  // device id) -> granted; a device id and server id of 0 ask for any device.
  typedef std::function<bool(int32_t, int32_t, uint64_t, uint64_t)> AccessCheck;

  explicit CManagementServerAgent(CDeviceManager *deviceManager);
  ~CManagementServerAgent() override;

  CDeviceManager *GetDeviceManager() const { return deviceManager; }

  void SetFailoverLogCallback(FailoverLogCallback callback, void *context);
  FailoverLogCallback GetFailoverLogCallback();
  void *GetFailoverLogContext();

  uint32_t GetLoginSessionId() override { return loginSessionId.load(); }
  void SetLoginSessionId(uint32_t sessionId) { loginSessionId.store(sessionId); }

  // SetBasicInfo on the agent itself.
  void SetServerInfo(const QByteArray &host, int32_t port, uint64_t id, uint64_t targetId);
  // Back to the logged-out state: no session, id, host, name, account or
  // port; no role.
  void ClearFetchedData();

  // Nothing is granted while no role is held.
  bool CheckAccessRight(int32_t itemType, int32_t rightKey, uint64_t serverId, uint64_t deviceId) override;
  bool CheckAnyAccessRight(int32_t itemType, int32_t rightKey) override;
  void GetPresentServerBasicStatus() override;
  // The role's check; an empty one stands for no role.
  void SetAccessCheck(AccessCheck check);

 private:
  CDeviceManager *const deviceManager;
  std::atomic<uint32_t> loginSessionId{0};
  std::mutex managementLock;  // guards what follows
  FailoverLogCallback failoverLogCallback = nullptr;
  void *failoverLogContext = nullptr;
  AccessCheck accessCheck;
};

class CManagementServerAgentOneX : public CManagementServerAgent {
 public:
  explicit CManagementServerAgentOneX(CDeviceManager *deviceManager);
  bool IsSecondGeneration() override { return false; }
};

class CManagementServerAgentTwoX : public CManagementServerAgent {
 public:
  explicit CManagementServerAgentTwoX(CDeviceManager *deviceManager);
  bool IsSecondGeneration() override { return true; }
};
