// What every object of the site model that stands for a server or a device
// answers: its identity, address and account. The agent interfaces inherit
// IDeviceAgent virtually, so an agent holds exactly one whatever interfaces
// it offers.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

class IAgent {
 public:
  // Id of the agent's own (original) server.
  virtual uint64_t GetServerId() = 0;
  // Id of the server that serves the agent now: a failover server standing
  // in, or the own server.
  virtual uint64_t GetTargetServerId() = 0;
  virtual QString GetHost() = 0;
  virtual int32_t GetPort() = 0;
  virtual QString GetName() = 0;
  virtual QByteArray GetUser() = 0;
  virtual QByteArray GetPassword() = 0;

 protected:
  // Agents are deleted by their owner through their own class, never
  // through this interface.
  ~IAgent() = default;
};

class IDeviceAgent : public virtual IAgent {
 public:
  virtual uint32_t GetUiOrder() = 0;
  // The device's own id (a server agent's: the server id).
  virtual uint64_t GetDeviceId() = 0;
  // The device unit that holds the device (a device unit's own id).
  virtual uint64_t GetParentDeviceId() = 0;
  // True while at least one alarm is raised on the agent.
  virtual bool IsInAlarm() = 0;

 protected:
  ~IDeviceAgent() = default;
};

// How a camera, digital I/O or PTZ agent asks the device unit that holds it.
// The child does not own its unit.
class IDeviceUnitMediator {
 public:
  virtual bool HasPTZMotor() = 0;
  virtual int32_t GetUnitValue() = 0;
  virtual int32_t GetUnitExtraValue() = 0;

 protected:
  ~IDeviceUnitMediator() = default;
};
