// Day logs and record logs of a ROPP recorder: the client's copies of the last
// GETDAYLOGS and GETRECLOG bodies, and the free functions of the result lists.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/textprotocols/RpTypes.h"
#include "engine/textprotocols/DateTime.h"
#include "engine/textprotocols/transport/RpText.h"

struct ROPP_dayLog {
  ROPP_dayLog();

  uint64_t kindCount = 0;      // record kinds per channel in the body
  int32_t contentLength = -1;  // body length of the last reply (0 while a fetch runs)
  uint32_t capacity = 0;
  std::unique_ptr<uint8_t[]> buffer;
  CByteReader body;  // consumed by the search for a day
  uint64_t channelCount = 64;
};

class ROPP_log {
 public:
  virtual ~ROPP_log() = default;

  uint64_t kindCount = 0;
  int32_t bodyLength = 0;
  std::unique_ptr<uint8_t[]> body;
  uint64_t channelCount = 64;
};

class ROPP_logRec : public ROPP_log {
 public:
  ~ROPP_logRec() override = default;
};

// One (time, type) point of a day log; per record kind, per channel, a list.
struct DayLogEntry {
  CDateTime time;
  uint32_t type = 0;
};
typedef std::vector<std::vector<DayLogEntry>> ChannelEntries;  // per channel
typedef std::vector<ChannelEntries> DayEntries;                // per record kind

// Reads one 16-byte time of the logs: i32 state, 4 bytes not read, i64 ticks.
bool ReadLogTime(CByteReader& reader, CDateTime* time);

int FreeRecordDayList(ST_Rp_RecordLogListExt* list);
int FreeRecordLogList(ST_Rp_RecordLogListListExt* list);
int FreeRecordDayBuffer(ST_Rp_ScheduleLogList* list);
int FreeRecordLogBuffers(ST_Rp_ScheduleLogListList* list);
