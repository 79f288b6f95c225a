// The numbers and volumes of a first-generation basic-status answer, as
// every first-generation agent reports them; the identity fields (name, id,
// address, time zone) are the asking agent's to fill.
#pragma once

#include "engine/agents/BasicStatusIdentity.h"
#include "engine/devices/servers/ServerEntries.h"
#include "engine/soap/firstgen/Borea1XResults.h"

inline stArchiveBasicStatus BasicStatusFromBoreaReply(const Borea1X::BOREA_ServerBasicStatus &answer) {
  stArchiveBasicStatus status;
  status.bitrateUnit = static_cast<quint8>(answer.bitrateUnit);
  status.validBitMask = answer.validBitMask;
  status.ulBitrate1 = answer.ulBitrate1;
  status.dlBitrate1 = answer.dlBitrate1;
  status.ulBitrate2 = answer.ulBitrate2;
  status.dlBitrate2 = answer.dlBitrate2;
  status.cpuTemperature = answer.cpuTemperature;
  status.systemTemperature = answer.systemTemperature;
  status.cpuFanSpeed = answer.cpuFanSpeed;
  status.systemFanSpeed = answer.systemFanSpeed;
  status.cpuLoading = answer.cpuLoading;
  for (const Borea1X::BOREA_VolumeCapacity &volume : answer.volumes) {
    stVolumeCapacity item;
    item.index = static_cast<quint8>(volume.index);
    item.capacity = volume.capacity;
    status.volumeCapacityList.append(item);
  }
  return status;
}

// The same with the identity fields filled from the agent that asked.
template <typename Agent>
stArchiveBasicStatus AgentBasicStatusFromBoreaReply(const Borea1X::BOREA_ServerBasicStatus &answer, Agent &agent) {
  return WithAgentIdentity(BasicStatusFromBoreaReply(answer), agent);
}
