// GETDAYLOGS and GETRECLOG: the recorded ranges of a day and the record logs
// of a date, as the flat interface's result lists.
#include <algorithm>
#include <cstring>

#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

const char kGetDayLogs[] =
    "GETDAYLOGS %s ROPP/2.0\r\nCSeq: %d\r\nSupport-Channel-Count: %d\r\nSupport-Record2: 1\r\n"
    "User-Session-No: %u\r\n\r\n";
const char kGetRecLog[] =
    "GETRECLOG %s ROPP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nSupport-Channel-Count: %d\r\n"
    "Support-Record2: 1\r\nDate: %d/%d/%d\r\n\r\n";
const char kChannelCountKey[] = "Channel-Count:";
const char kSupportRecord2Key[] = "Support-Record2:";
const int kDayLogStatusFloor = 600;  // statuses above this are refusals of the recorder
// Refusals reported as kRpLoginRefused; other statuses above the floor, such as 604, become
// kRpRefused.
const int kDayLogRefusals[] = {601, 602, 605, 613};

const size_t kLogTimeBytes = 16;
// A day-log entry is a time and a u32 type, 20 bytes; a record-log entry is a start and an end
// time, 32 bytes.
const size_t kDayEntryBytes = kLogTimeBytes + 4;
const size_t kRecordEntryBytes = 2 * kLogTimeBytes;

// Types of day-log entries that start a recorded range.
bool StartsRange(uint32_t type) { return type == 1 || type == 4 || type == 5 || type == 7; }

// The date-time value carries an overflowing day into the next month; a day
// query wants the calendar's own answer (30 February is no day).
bool IsCalendarDate(const ST_Rp_DataTime& day) {
  static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes the table below.
  if (day.month < 1 || day.month > 12 || day.day < 1 || day.hour > 23 || day.minute > 59 || day.second > 59 ||
      day.millisecond > 999)
    return false;
  // Gregorian rule: 2000 and 2024 are leap years, 1900 is not, so 29 February passes only for the
  // first two.
  const bool leap = (day.year % 4 == 0 && day.year % 100 != 0) || day.year % 400 == 0;
  const int days = kDaysInMonth[day.month - 1] + (day.month == 2 && leap ? 1 : 0);
  return day.day <= days;
}

ST_Rp_DataTime ToDataTime(const CDateTime& time) {
  ST_Rp_DataTime value;  // a time that is not valid stays all zero
  time.ToDataTime(&value);
  return value;
}

// Channel counts from a reply are bounded by the channels a recorder can have.
uint64_t ChannelCountOf(const char* reply) {
  int count = -1;
  // A missing or negative count falls back to 64 channels, while a count of 0 is kept and yields
  // no channels.
  if (!GetHeaderInt(reply, kChannelCountKey, &count) || count < 0) return 64;
  return std::min<uint64_t>(static_cast<uint64_t>(count), TextProtocols::settings().roppChannelLimit);
}

bool ReadI32(CByteReader& reader, int32_t* value) {
  uint32_t raw = 0;
  if (!reader.ReadU32(&raw)) return false;
  *value = static_cast<int32_t>(raw);
  return true;
}

void ConnectRequest(CNetHelper& request, const std::string& host, uint32_t port) {
  request.Connect(host, static_cast<uint16_t>(port), TextProtocols::settings().requestConnectTimeoutMs);
}

}  // namespace

// Maps a channel to its camera by counting the flagged channels before it. With channels 0, 2 and
// 5 flagged, channel 5 has two before it and gets cameras[2]; channel 3 is not flagged and gets
// null. The pointer refers into the camera list, so it must not be kept across a change of that
// list.
const ST_Rp_Device* CROPPClient::CameraOfChannel(uint64_t channel) const {
  if (channel >= kRoChannelFlagCount || !m_info.GetChannelFlag(static_cast<int>(channel))) return nullptr;
  size_t position = 0;
  for (uint64_t c = 0; c < channel; ++c) position += m_info.GetChannelFlag(static_cast<int>(c)) ? 1 : 0;
  const std::vector<ST_Rp_Device>& cameras = m_cameraGroup.cameras;
  return position < cameras.size() ? &cameras[position] : nullptr;
}

// Inverse of CameraOfChannel: finds the camera's place in the list, then counts that place down
// over the flagged channels. With channels 0, 2 and 5 flagged, the camera at place 2 passes 0 and
// 2 and gets channel 5. Both functions must keep the same order, or records get the wrong camera's
// ID.
int CROPPClient::ChannelOfCamera(const ST_Rp_ID& id) const {
  const std::vector<ST_Rp_Device>& cameras = m_cameraGroup.cameras;
  size_t position = 0;
  while (position < cameras.size() &&
         (cameras[position].ID.centralID != id.centralID || cameras[position].ID.localID != id.localID))
    ++position;
  if (position == cameras.size()) return -1;
  for (int channel = 0; channel < kRoChannelFlagCount; ++channel) {
    if (!m_info.GetChannelFlag(channel)) continue;
    if (position == 0) return channel;
    --position;
  }
  return -1;
}

// Fetches the day-log body into m_dayLog and loads its reader for FindDayLog. Transport failures,
// a timed-out wait included, clear the session number, so later queries return kRpNotLoggedIn
// until a new one is set. Refusals by status leave the session as it is.
int CROPPClient::GetDayLogs() {
  const TextProtocols::Settings& config = TextProtocols::settings();
  ROPP_dayLog& log = m_dayLog;
  log.contentLength = 0;
  if (m_info.GetSessionNo() == 0) return kRpNotLoggedIn;
  CNetHelper request;
  ConnectRequest(request, m_host, m_port);
  if (!request.HasSocket()) return kRpNoConnection;
  std::string text;
  FormatString(&text, kGetDayLogs, m_url.c_str(), static_cast<int>(m_info.NextCSeq()), RoppWire::kSupportChannelCount,
               m_info.GetSessionNo());
  try {
    request.SendRequest(text);
  } catch (const RpTransportError&) {
    m_info.SetSessionNo(0);
    return kRpNoConnection;
  }
  try {
    // Thrown rather than returned, so that a timeout takes the same path as a broken connection
    // and clears the session below.
    if (!request.WaitReadable(config.roppReplyWaitMs)) throw RpTransportError(kRpWaitTimedOut);
    std::string reply;
    request.ReadHeader(&reply, RpWire::kHeaderEnd, config.headerTimeoutMs);
    const char* r = reply.c_str();
    int status = 0;
    if (!GetHeaderInt(r, RoppWire::kToken20, &status)) return kRpRefused;
    if (status > kDayLogStatusFloor) {
      const bool known =
          std::find(std::begin(kDayLogRefusals), std::end(kDayLogRefusals), status) != std::end(kDayLogRefusals);
      return known ? kRpLoginRefused : kRpRefused;
    }
    if (status != kRpStatusOk) return kRpRefused;
    int length = 0;
    GetHeaderInt(r, RpWire::kContentLengthKey, &length);
    // The test for a positive length comes first because a negative one would turn into a huge
    // unsigned value in the cast.
    if (length <= 0 || static_cast<uint32_t>(length) > config.maxBodyBytes) return kRpNoConnection;
    log.contentLength = length;
    log.channelCount = ChannelCountOf(r);
    uint32_t record2 = 0;
    GetHeaderUIntChecked(r, kSupportRecord2Key, &record2);
    // The kind count decides how many lists ReadDayLog expects per channel; a wrong value would
    // shift every later read in the body.
    log.kindCount = record2 != 0 ? 2 : 1;
    if (log.capacity < static_cast<uint32_t>(length)) {
      // Starts from at least 1, since doubling 0 would never end. A capacity of 1000 and a length
      // of 3000 give 2000, then 4000. Old bytes are not carried over, as the new body replaces
      // them.
      uint32_t capacity = std::max<uint32_t>(log.capacity, 1);
      while (capacity < static_cast<uint32_t>(length)) capacity *= 2;  // bounded: length is at most maxBodyBytes
      log.buffer.reset(new uint8_t[capacity]());
      log.capacity = capacity;
    }
    request.ReceiveExact(log.buffer.get(), length, config.roppLogBodyTimeoutMs);
    log.body.Load(log.buffer.get(), static_cast<uint32_t>(length));
    return kRpOk;
  } catch (const RpTransportError&) {
    m_info.SetSessionNo(0);
    return kRpNoConnection;
  }
}

// Reads one day at the reader's position: its time, then for each channel and each kind an i32
// count followed by that many 20-byte entries. The body runs channel first, but the result is
// indexed kind first: two channels and two kinds arrive as [0][0], [1][0], [0][1], [1][1]. If the
// time cannot be read, the entries stay empty and the day time invalid.
void CROPPClient::ReadDayLog(CDateTime* dayTime, DayEntries* entries) {
  CByteReader& reader = m_dayLog.body;
  *dayTime = CDateTime::FromTicks(0, CDateTime::Invalid);
  entries->clear();
  if (!ReadLogTime(reader, dayTime)) return;
  const uint64_t kinds = std::min<uint64_t>(m_dayLog.kindCount, 2);
  const uint64_t channels = std::min<uint64_t>(m_dayLog.channelCount, TextProtocols::settings().roppChannelLimit);
  entries->assign(kinds, ChannelEntries(channels));
  for (uint64_t c = 0; c < channels; ++c) {
    for (uint64_t k = 0; k < kinds; ++k) {
      int32_t count = 0;
      // A count of zero or less has no entries behind it, so the list stays empty and reading goes
      // on with the next count.
      if (!ReadI32(reader, &count) || count < 1) continue;
      // A count beyond the bytes that remain cannot be filled: keep what is there.
      const size_t n = std::min<size_t>(static_cast<size_t>(count), reader.Remaining() / kDayEntryBytes + 1);
      std::vector<DayLogEntry>& list = (*entries)[k][c];
      list.assign(n, DayLogEntry());
      for (DayLogEntry& entry : list) {
        // Fallback value: ReadLogTime leaves the time untouched when its read fails.
        entry.time = CDateTime::FromTicks(0);
        ReadLogTime(reader, &entry.time);
        reader.ReadU32(&entry.type);
      }
    }
  }
}

// Searches the body, a u32 day count and then the days, for the one whose ticks equal those asked
// for. Entries are left empty when there is no match. The search uses up the reader, so each one
// needs a body freshly loaded by GetDayLogs.
void CROPPClient::FindDayLog(const CDateTime& day, DayEntries* entries) {
  entries->clear();
  uint32_t days = 0;
  if (!m_dayLog.body.ReadU32(&days)) return;
  // A day announced beyond the body's end is not there: the count alone
  // must not drive the loop.
  for (uint32_t i = 0; i < days && m_dayLog.body.Remaining() >= kLogTimeBytes; ++i) {
    CDateTime dayTime;
    // Days have no length field, so even a day that does not match must be read in full to reach
    // the next.
    ReadDayLog(&dayTime, entries);
    if (dayTime.IsValid() && dayTime.GetTicks() == day.GetTicks()) return;
    entries->clear();
  }
  entries->clear();
}

// Turns the points of one record kind into ranges. A range starts at a type accepted by
// StartsRange and ends at the next entry whose type is not 0, or at the last entry whatever its
// type. Points 08:00 type 1, 09:00 type 0 and 10:00 type 4 give 08:00 to 10:00 and 10:00 to next
// midnight.
void CROPPClient::BuildScheduleLogList(const CDateTime& day, const ChannelEntries& entries,
                                       ST_Rp_ScheduleLogList* out) {
  std::vector<ST_Rp_ScheduleLog> records;
  const CDateTime nextMidnight = day + CDateTimeSpan(1, 0, 0, 0, 0, 0, 0);
  const uint64_t channels = std::min<uint64_t>(m_channelCount, entries.size());
  for (uint64_t c = 0; c < channels; ++c) {
    const ST_Rp_Device* camera = CameraOfChannel(c);
    // A channel without a camera has no ID to report its ranges under, so they are left out.
    if (!camera) continue;
    const std::vector<DayLogEntry>& list = entries[c];
    for (size_t k = 0; k < list.size(); ++k) {
      if (!StartsRange(list[k].type)) continue;
      ST_Rp_ScheduleLog record;
      record.ID = camera->ID;
      record.start = ToDataTime(list[k].time);
      record.type = static_cast<int32_t>(list[k].type);
      // Nothing follows to close this range, so it runs to the end of the day.
      if (k + 1 == list.size()) {
        record.end = ToDataTime(nextMidnight);
      } else {
        size_t e = k + 1;
        while (e + 1 < list.size() && list[e].type == 0) ++e;
        record.end = ToDataTime(list[e].time);
      }
      records.push_back(record);
    }
  }
  out->count = static_cast<int32_t>(records.size());
  out->items = nullptr;
  if (!records.empty()) {
    out->items = new ST_Rp_ScheduleLog[records.size()];
    std::copy(records.begin(), records.end(), out->items);
  }
}

// Works on the body that GetDayLogs loaded and consumes it. The date is checked before the reader
// is touched, so an invalid date uses up nothing. A day that is not in the body gives kRpOk with
// no lists. The caller releases the result with FreeRecordLogBuffers.
int CROPPClient::ListRecordRanges(const ST_Rp_DataTime& day, ST_Rp_ScheduleLogListList* out) {
  out->size = 0;
  out->logListList = nullptr;
  CDateTime dayTime;
  if (!IsCalendarDate(day) || !dayTime.FromDataTime(day) || !dayTime.IsValid()) return kRpInvalidDate;
  DayEntries entries;
  FindDayLog(dayTime, &entries);
  if (entries.empty()) return kRpOk;
  // Running out of memory part way is no fault of the connection: the
  // exception goes on to the caller, with what was built given back.
  struct ReleaseOnThrow {
    ST_Rp_ScheduleLogListList* list;
    ~ReleaseOnThrow() {
      if (list) FreeRecordLogBuffers(list);
    }
  } release{out};
  out->logListList = new ST_Rp_ScheduleLogList[entries.size()];
  // Set before the lists are filled, because the release guard walks size entries; set afterwards,
  // a throw part way would leak the items already built.
  out->size = static_cast<int32_t>(entries.size());
  for (size_t k = 0; k < entries.size(); ++k) BuildScheduleLogList(dayTime, entries[k], &out->logListList[k]);
  // Disarms the guard: from here the lists belong to the caller.
  release.list = nullptr;
  return kRpOk;
}

int CROPPClient::GetRecordDays(const ST_Rp_DataTime& day, ST_Rp_ScheduleLogListList* out) {
  out->size = 0;
  out->logListList = nullptr;
  const int result = GetDayLogs();
  // BuildScheduleLogList is bounded by m_channelCount, so the reply's count must be copied before
  // the ranges are listed.
  m_channelCount = m_dayLog.channelCount;
  if (result != kRpOk) return result;
  return ListRecordRanges(day, out);
}

// Fetches the record logs of a date into m_recordLog for ParseRecordLogs. The previous body is
// dropped first, so neither a failure nor an empty answer can show another date's records.
// Transport failures leave the session number alone here, unlike in GetDayLogs.
int CROPPClient::GetRecLog(const ST_Rp_DataTime& date) {
  const TextProtocols::Settings& config = TextProtocols::settings();
  ROPP_logRec& log = m_recordLog;
  log.bodyLength = 0;
  log.body.reset();
  if (m_info.GetSessionNo() == 0) return kRpNotLoggedIn;
  try {
    CNetHelper request;
    ConnectRequest(request, m_info.GetHost(), m_port);
    if (!request.HasSocket()) return kRpNoConnection;
    std::string text;
    FormatString(&text, kGetRecLog, m_url.c_str(), static_cast<int>(m_info.NextCSeq()), m_info.GetSessionNo(),
                 RoppWire::kSupportChannelCount, date.year, date.month, date.day);
    request.SendRequest(text);
    if (!request.WaitReadable(config.roppReplyWaitMs)) throw RpTransportError(kRpWaitTimedOut);
    std::string reply;
    request.ReadHeader(&reply, RpWire::kHeaderEnd, config.headerTimeoutMs);
    const char* r = reply.c_str();
    int status = 0;
    // A date without recordings is answered with another status: no records, no failure.
    if (!GetHeaderInt(r, RoppWire::kToken20, &status) || status != kRpStatusOk) return kRpOk;
    int length = 0;
    if (!GetHeaderInt(r, RpWire::kContentLengthKey, &length) || length < 1 ||
        static_cast<uint32_t>(length) > config.maxBodyBytes)
      return kRpNoConnection;
    log.channelCount = ChannelCountOf(r);
    int record2 = 0;
    if (GetHeaderInt(r, kSupportRecord2Key, &record2) && record2 < 0) return kRpNoConnection;
    log.kindCount = record2 != 0 ? 2 : 1;
    // Received into a local buffer and handed over only when complete: if the transfer throws,
    // m_recordLog still has no body and a length of 0.
    std::unique_ptr<uint8_t[]> body(new uint8_t[static_cast<size_t>(length)]);
    request.ReceiveExact(body.get(), length, config.roppLogBodyTimeoutMs);
    log.body = std::move(body);
    log.bodyLength = length;
    return kRpOk;
  } catch (const RpTransportError&) {
    return kRpNoConnection;
  }
}

// Reads the body GetRecLog stored: for each channel and each kind an i32 count, then pairs of
// start and end times. Unlike the day log it has no day count or day time in front. Records are
// gathered per kind across the channels, and the camera ID tells them apart. The caller releases
// the result with FreeRecordLogList.
void CROPPClient::ParseRecordLogs(ST_Rp_RecordLogListListExt* out) {
  out->size = 0;
  out->logListList = nullptr;
  const ROPP_logRec& log = m_recordLog;
  // A date the recorder has no log for still gives its (empty) lists, so
  // callers see "nothing recorded" rather than a missing result.
  const size_t kinds = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(log.kindCount, 1), 2));
  std::vector<std::vector<ST_Rp_RecordLogExt>> lists(kinds);
  CByteReader reader;
  if (log.body && log.bodyLength > 0) reader.Load(log.body.get(), static_cast<uint32_t>(log.bodyLength));
  const uint64_t channels =
      !log.body ? 0 : std::min<uint64_t>(log.channelCount, TextProtocols::settings().roppChannelLimit);
  for (uint64_t c = 0; c < channels; ++c) {
    const ST_Rp_Device* camera = CameraOfChannel(c);
    for (size_t j = 0; j < kinds; ++j) {
      int32_t count = 0;
      if (!ReadI32(reader, &count) || count < 1) continue;
      // Limits the loop by the bytes left, not by the count alone: with 70 bytes remaining, a
      // count of 1000 gives 70 / 32 + 1 = 3 rounds.
      const size_t n = std::min<size_t>(static_cast<size_t>(count), reader.Remaining() / kRecordEntryBytes + 1);
      for (size_t i = 0; i < n; ++i) {
        CDateTime start = CDateTime::FromTicks(0), end = CDateTime::FromTicks(0);
        ReadLogTime(reader, &start);
        ReadLogTime(reader, &end);
        // Skipped only after both times are read, so that the records of a channel without a
        // camera are still consumed and the next count is read from the right place.
        if (!camera) continue;
        ST_Rp_RecordLogExt record;
        record.ID.centralID = static_cast<uint64_t>(static_cast<int64_t>(camera->ID.centralID));
        record.ID.localID = static_cast<uint64_t>(static_cast<int64_t>(camera->ID.localID));
        record.start = ToDataTime(start);
        record.end = ToDataTime(end);
        lists[j].push_back(record);
      }
    }
  }
  out->logListList = new ST_Rp_RecordLogListExt[kinds];
  out->size = static_cast<int32_t>(kinds);
  for (size_t j = 0; j < kinds; ++j) {
    out->logListList[j].count = static_cast<int32_t>(lists[j].size());
    if (!lists[j].empty()) {
      out->logListList[j].items = new ST_Rp_RecordLogExt[lists[j].size()];
      std::copy(lists[j].begin(), lists[j].end(), out->logListList[j].items);
    }
  }
}

// Asks for the day logs first, although their entries are not used here: GetRecLog answers a
// refusal status with kRpOk, so refusals reach the caller only through GetDayLogs. Unless both
// succeed, the result stays empty.
int CROPPClient::GetDayRecordLogsExt(const ST_Rp_DataTime& date, ST_Rp_RecordLogListListExt* out) {
  out->size = 0;
  out->logListList = nullptr;
  int result = GetDayLogs();
  m_channelCount = m_dayLog.channelCount;
  if (result != kRpOk) return result;
  result = GetRecLog(date);
  if (result != kRpOk) return result;
  ParseRecordLogs(out);
  return kRpOk;
}

// Returns only the first kind's list; records of a second kind are freed with the rest. The caller
// releases the items with FreeRecordDayList.
int CROPPClient::GetDayRecordLogs(const ST_Rp_DataTime& date, ST_Rp_RecordLogListExt* out) {
  out->count = 0;
  out->items = nullptr;
  ST_Rp_RecordLogListListExt all;
  const int result = GetDayRecordLogsExt(date, &all);
  if (result != kRpOk) return result;
  if (all.size > 0) {
    *out = all.logListList[0];
    // The items now belong to out. Without this reset FreeRecordLogList would delete them and
    // leave the caller a dangling pointer.
    all.logListList[0] = ST_Rp_RecordLogListExt();
  }
  FreeRecordLogList(&all);
  return kRpOk;
}
