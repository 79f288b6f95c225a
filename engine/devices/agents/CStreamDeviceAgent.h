// A device agent that owns live stream clients (a camera, a metadata node):
// it shows the clients its identity through Streaming::IStreamAgent and
// restarts the clients in use when its session id or address changes, so
// that they reconnect with the new values; the others pick them up when
// they next open.
#pragma once

#include "engine/devices/agents/CDeviceAgent.h"
#include "engine/streaming/live/IStreamAgent.h"

class CStreamDeviceAgent : public CDeviceAgent, public Streaming::IStreamAgent {
 public:
  void SetSessionId(uint32_t sessionId) override {
    CDeviceAgent::SetSessionId(sessionId);
    RestartClientsInUse();
  }
  void SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId, uint64_t targetServerId) override {
    CDeviceAgent::SetBasicInfo(host, port, originalServerId, targetServerId);
    RestartClientsInUse();
  }

  // Streaming::IStreamAgent: the same identity, seen by the live clients.
  void FillConnectInfo(SConnectInfo *info) override { CDeviceAgent::FillConnectInfo(info); }
  QString GetHost() override { return CDeviceAgent::GetHost(); }
  int GetPort() override { return CDeviceAgent::GetPort(); }
  uint64_t GetServerId() override { return CDeviceAgent::GetServerId(); }
  uint64_t GetSecondaryId() override { return GetTargetServerId(); }
  uint64_t GetDeviceId() override { return CDeviceAgent::GetDeviceId(); }
  QString GetName() override { return CDeviceAgent::GetName(); }

 protected:
  // Restarts the clients that have receivers.
  virtual void RestartClientsInUse() = 0;
};
