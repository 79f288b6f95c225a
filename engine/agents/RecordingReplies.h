// Answers of the recording service turned into the engine's records, and the
// period of a month's recording-dates request. Pure functions, so the fuzz
// targets and tests reach them without a server.
#pragma once

#include <QDate>
#include <cstdint>
#include <utility>
#include <vector>

#include "OrvoBoreaRecordingServiceH.h"
#include "engine/devices/agents/DeviceStatusInfo.h"
#include "engine/devices/servers/ServerEntries.h"

namespace RecordingReplies {

// The numbers and volumes of a basic-status answer; the identity fields
// (name, id, address, time zone) are the agent's to fill.
stArchiveBasicStatus BasicStatusFromReply(const OrvoBoreaRecordingService::rp__getPresentServerBasicStatusResponse &r);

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
