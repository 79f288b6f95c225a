/*
 * Sizes the day-log buffer, decodes the 16-byte times in log bodies and releases the result lists
 * given to callers. Nested lists lose their inner items before the outer array. The free functions
 * accept null and reset pointer and count, so a second call does no harm.
 */
#include "engine/textprotocols/ropp/ROPPLogs.h"

#include <cstring>

#include "engine/textprotocols/transport/TextProtocolSettings.h"

// The buffer's size is read from capacity, so capacity must stay declared before buffer in the
// struct: members are initialised in declaration order.
ROPP_dayLog::ROPP_dayLog()
    : capacity(TextProtocols::settings().roppDayLogInitialBytes), buffer(new uint8_t[capacity]()) {}

bool ReadLogTime(CByteReader& reader, CDateTime* time) {
  uint8_t raw[16];
  if (!reader.ReadBlock16(raw)) return false;
  int32_t state = 0;
  int64_t ticks = 0;
  memcpy(&state, raw, 4);
  memcpy(&ticks, raw + 8, 8);
  *time = CDateTime::FromTicks(ticks, state);
  return true;
}

int FreeRecordDayList(ST_Rp_RecordLogListExt* list) {
  if (list) {
    delete[] list->items;
    list->items = nullptr;
    list->count = 0;
  }
  return 0;
}

int FreeRecordLogList(ST_Rp_RecordLogListListExt* list) {
  if (list) {
    for (int32_t i = 0; list->logListList && i < list->size; ++i) FreeRecordDayList(&list->logListList[i]);
    delete[] list->logListList;
    list->logListList = nullptr;
    list->size = 0;
  }
  return 0;
}

int FreeRecordDayBuffer(ST_Rp_ScheduleLogList* list) {
  if (list) {
    delete[] list->items;
    list->items = nullptr;
    list->count = 0;
  }
  return 0;
}

int FreeRecordLogBuffers(ST_Rp_ScheduleLogListList* list) {
  if (list) {
    for (int32_t i = 0; list->logListList && i < list->size; ++i) FreeRecordDayBuffer(&list->logListList[i]);
    delete[] list->logListList;
    list->logListList = nullptr;
    list->size = 0;
  }
  return 0;
}
