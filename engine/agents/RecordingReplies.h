// Answers of the recording service turned into the engine's records, and the
// period of a month's recording-dates request. Pure functions, so the fuzz
// targets and tests reach them without a server.
#pragma once

#include <QDate>
#include <cstdint>
#include <utility>
#include <vector>

#include "OrvoBoreaRecordingServiceH.h"
#include "engine/agents/BasicStatusIdentity.h"
#include "engine/devices/agents/DeviceStatusInfo.h"
#include "engine/devices/servers/ServerEntries.h"

namespace RecordingReplies {

// The numbers and volumes of a basic-status answer; the identity fields
// (name, id, address, time zone) are the agent's to fill. Every service that
// offers the operation (recording, server status) answers with the same
// record, each in its own binding's namespace.
template <typename Reply>
stArchiveBasicStatus BasicStatusFromReply(const Reply &r) {
  stArchiveBasicStatus status;
  status.bitrateUnit = r.bitrateUnit;
  status.validBitMask = r.validBitMask;
  status.ulBitrate1 = r.ulBitrate1;
  status.dlBitrate1 = r.dlBitrate1;
  status.ulBitrate2 = r.ulBitrate2;
  status.dlBitrate2 = r.dlBitrate2;
  status.cpuTemperature = r.cpuTemperature;
  status.systemTemperature = r.systemTemperature;
  status.cpuFanSpeed = r.cpuFanSpeed;
  status.systemFanSpeed = r.systemFanSpeed;
  status.cpuLoading = r.cpuLoading;
  status.volumeCapacityList.reserve(static_cast<int>(r.volumeCapacityList.item.size()));
  for (const auto &item : r.volumeCapacityList.item) {
    stVolumeCapacity volume;
    volume.index = item.index;
    volume.capacity = item.capacity;
    status.volumeCapacityList.append(volume);
  }
  return status;
}

// The same with the identity fields filled from the agent that asked.
template <typename Reply, typename Agent>
stArchiveBasicStatus AgentBasicStatus(const Reply &r, Agent &agent) {
  return WithAgentIdentity(BasicStatusFromReply(r), agent);
}

// One record per unit of the answer, in order, each with its children (one
// level: the engine keeps no deeper tree). A status name that repeats keeps
// its last value.
std::vector<SDeviceStatusInfo> DeviceStatusFromReply(const OrvoBoreaRecordingService::rp__getDeviceStatusResponse &r);

// The Time64 bounds of the month that starts at `startDate`: its midnight and
// the midnight one calendar month later (the day clamped to a shorter
// month), as calendar fields, moved back by `offsetMinutes` so that a server
// east of UTC is asked for its own local days.
std::pair<int64_t, int64_t> RecordingDatesPeriod(const QDate &startDate, int offsetMinutes);

}  // namespace RecordingReplies
