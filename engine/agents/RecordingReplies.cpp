#include "engine/agents/RecordingReplies.h"

#include <QDateTime>
#include <QTime>

#include "engine/devices/support/Time64.h"

namespace rec = OrvoBoreaRecordingService;

namespace RecordingReplies {

stArchiveBasicStatus BasicStatusFromReply(const rec::rp__getPresentServerBasicStatusResponse &r) {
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
  for (const rec::VolumeCapacityItem &item : r.volumeCapacityList.item) {
    stVolumeCapacity volume;
    volume.index = item.index;
    volume.capacity = item.capacity;
    status.volumeCapacityList.append(volume);
  }
  return status;
}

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
  const QDateTime from = QDateTime(startDate, QTime(0, 0), Qt::UTC).addSecs(shift);
  const QDateTime to = QDateTime(startDate.addMonths(1), QTime(0, 0), Qt::UTC).addSecs(shift);
  return {QDateTimeToTime64(from), QDateTimeToTime64(to)};
}

}  // namespace RecordingReplies
