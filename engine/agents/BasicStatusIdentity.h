// Who a basic-status record speaks of: the asking agent's name, id, address
// and time zone, beside the numbers its server answered.
#pragma once

#include "engine/devices/servers/ServerEntries.h"

template <typename Agent>
stArchiveBasicStatus WithAgentIdentity(stArchiveBasicStatus status, Agent &agent) {
  status.serverName = agent.GetName();
  status.serverId = agent.GetServerId();
  status.serverAddress = agent.GetHost();
  status.timeZone = agent.GetTimeZoneText();
  return status;
}
