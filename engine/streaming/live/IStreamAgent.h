// What the stream clients use of the device agent that owns them (a camera
// or a metadata source). The site model implements it; the streaming layer
// sits below the site model and never sees the agents' own classes.
#pragma once

#include <cstdint>

#include <QString>

#include "engine/streaming/live/ConnectInfo.h"

namespace Streaming {

class IStreamAgent {
 public:
  virtual ~IStreamAgent() = default;

  // Clears the record, then fills session id, target server id (the agent's
  // second identifier), original server id (its server id), device id, host,
  // port, user name, password and protocol generation.
  virtual void FillConnectInfo(SConnectInfo* info) = 0;
  virtual QString GetHost() = 0;
  virtual int GetPort() = 0;
  virtual uint64_t GetServerId() = 0;
  virtual uint64_t GetSecondaryId() = 0;  // the agent's fourth identifier
  virtual uint64_t GetDeviceId() = 0;
  virtual QString GetName() = 0;
  // True for a metadata source (its playback streams are metadata streams).
  virtual bool IsMetadataSource() { return false; }

  // Immervision values of a camera agent; other agents keep none.
  virtual void SetImmervisionSetting(int) {}
  virtual void SetImmervisionSdkId(int) {}
  virtual int GetImmervisionSetting() { return -1; }
  virtual int GetImmervisionSdkId() { return -1; }
};

}  // namespace Streaming
