/*
 * Flattens the recording service's device-status answer into engine records that own their data,
 * and works out the time bounds of a month's request. The two jobs are independent and share no
 * state.
 */
#include "engine/agents/RecordingReplies.h"

#include <QDateTime>
#include <QTime>

#include "engine/devices/support/Time64.h"

namespace rec = OrvoBoreaRecordingService;

namespace RecordingReplies {

namespace {

void CopyStatusList(const rec::DeviceStatusList &from, std::map<std::string, std::string> &to) {
  for (const rec::DeviceStatus &s : from.item) to[s.name] = s.value;
}

}  // namespace

std::vector<SDeviceStatusInfo> DeviceStatusFromReply(const rec::rp__getDeviceStatusResponse &r) {
  std::vector<SDeviceStatusInfo> list;
  list.reserve(r.unitDeviceList.item.size());
  for (const rec::UnitDeviceItem &unit : r.unitDeviceList.item) {
    SDeviceStatusInfo info;
    info.id = unit.id;
    CopyStatusList(unit.statusList, info.statusList);
    info.childDeviceList.reserve(unit.childDeviceList.item.size());
    for (const rec::DeviceStatusInfo &child : unit.childDeviceList.item) {
      SDeviceStatusInfo c;
      c.id = child.id;
      CopyStatusList(child.statusList, c.statusList);
      // The child is moved, not copied, and `c` is built anew on each pass, so nothing carries
      // over to the next child.
      info.childDeviceList.push_back(std::move(c));
    }
    list.push_back(std::move(info));
  }
  return list;
}

std::pair<int64_t, int64_t> RecordingDatesPeriod(const QDate &startDate, int offsetMinutes) {
  // UTC date-times hold the calendar fields unchanged, which is what the
  // server reads; the offset is applied by hand.
  const qint64 shift = -60LL * offsetMinutes;
  // With startDate 1 March 2024 and an offset of 120, the shift is -7200 seconds, giving 29
  // February 22:00 to 31 March 22:00.
  const QDateTime from = QDateTime(startDate, QTime(0, 0), Qt::UTC).addSecs(shift);
  const QDateTime to = QDateTime(startDate.addMonths(1), QTime(0, 0), Qt::UTC).addSecs(shift);
  return {QDateTimeToTime64(from), QDateTimeToTime64(to)};
}

}  // namespace RecordingReplies
