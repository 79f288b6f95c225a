// The agent of a site's management server, as far as the site model needs
// it: the login session, the account, the generation of its protocol, the
// access checks of the current role and the failover-log callback that it
// hands fetched failover logs to. The fetches themselves belong to the
// management agents of each generation.
#pragma once

#include <QByteArray>
#include <QList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/agents/CServerAgent.h"

class CDeviceManager;

class CManagementServerAgent : public CServerAgent, public virtual IManagementServerAgent, public IRemoteInfoGetter {
 public:
  explicit CManagementServerAgent(CDeviceManager *deviceManager);
  ~CManagementServerAgent() override;

  CDeviceManager *GetDeviceManager() const { return deviceManager; }

  void SetFailoverLogCallback(FailoverLogCallback callback, void *context) override;
  FailoverLogCallback GetFailoverLogCallback();
  void *GetFailoverLogContext();

  uint32_t GetLoginSessionId() override { return loginSessionId.load(); }
  void SetLoginSessionId(uint32_t sessionId) override { loginSessionId.store(sessionId); }
  void SetServerInfo(const QByteArray &host, int32_t port, uint64_t id, uint64_t targetId) override;
  void ClearFetchedData() override;

  // Nothing is granted while no role is held.
  bool CheckAccessRight(int32_t itemType, int32_t rightKey, uint64_t serverId, uint64_t deviceId) override;
  bool CheckAnyAccessRight(int32_t itemType, int32_t rightKey) override;
  void GetPresentServerBasicStatus() override;
  bool GetDisconnectedServerList(QList<qulonglong> &out) override;
  void SetAccessCheck(AccessCheck check) override;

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

// One server's entry in the management service's connection-status answer.
struct SServerConnectionStatus {
  uint64_t id = 0;
  uint32_t serverType = 0;
  uint32_t status = 0;
  uint64_t failoverTargetId = 0;
  uint64_t launchedTime = 0;
};

class CManagementServerAgentTwoX : public CManagementServerAgent {
 public:
  explicit CManagementServerAgentTwoX(CDeviceManager *deviceManager);
  ~CManagementServerAgentTwoX() override;
  bool IsSecondGeneration() override { return true; }

  void GetPresentServerBasicStatus() override;
  // Appends one record per server the service reports, in its order; the
  // result code (1000 on success).
  int GetServerConnectionStatus(std::vector<SServerConnectionStatus> &out);
  bool GetDisconnectedServerList(QList<qulonglong> &out) override;

 private:
  std::string Endpoint();
};
