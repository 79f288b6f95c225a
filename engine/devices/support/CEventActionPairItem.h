// One (source device, event, action) link of a management server's
// event-action configuration, and the parameter of its only action that has
// one, the video pop-up.
#pragma once

#include <QList>
#include <QMetaType>
#include <cstdint>
#include <memory>

// A device of the site: (server id, device id).
struct SDeviceIDItem {
  uint64_t serverId = 0;
  uint64_t deviceId = 0;
  bool operator==(const SDeviceIDItem &other) const { return serverId == other.serverId && deviceId == other.deviceId; }
};
Q_DECLARE_METATYPE(SDeviceIDItem)

// The monitors of one matrix that a video pop-up uses.
struct SVideoPopupMatrixItem {
  uint64_t matrixId = 0;
  QList<uint32_t> monitorList;
  bool operator==(const SVideoPopupMatrixItem &other) const {
    return matrixId == other.matrixId && monitorList == other.monitorList;
  }
};

class CActionParameter {
 public:
  virtual ~CActionParameter() = default;
};

// Where a video pop-up shows which cameras. The lists are implicitly shared
// Qt lists: a copied parameter holds the same contents, independently.
class CVideoPopupActionParameter : public CActionParameter {
 public:
  QList<uint32_t> &GetMonitorList() { return monitorList; }
  QList<SVideoPopupMatrixItem> &GetMatrixMonitorList() { return matrixMonitorList; }
  QList<SDeviceIDItem> &GetCameraList() { return cameraList; }
  const QList<uint32_t> &GetMonitorList() const { return monitorList; }
  const QList<SVideoPopupMatrixItem> &GetMatrixMonitorList() const { return matrixMonitorList; }
  const QList<SDeviceIDItem> &GetCameraList() const { return cameraList; }

  void AddMonitor(uint32_t monitor) { monitorList.append(monitor); }
  void AddMatrixMonitor(const SVideoPopupMatrixItem &item) { matrixMonitorList.append(item); }
  void AddCamera(const SDeviceIDItem &camera) { cameraList.append(camera); }

 private:
  QList<uint32_t> monitorList;
  QList<SVideoPopupMatrixItem> matrixMonitorList;
  QList<SDeviceIDItem> cameraList;
};

// Held by value in the device manager's per-device lists and the
// dispatcher's queue of timed actions, so copies own their parameter.
class CEventActionPairItem {
 public:
  // Action type numbers of the schema's action typeId.
  enum : int32_t {
    kNoAction = 0,    // an event configured without any action
    kVideoPopup = 6,  // the only action with a parameter
  };
  // closeActionType: the action closes once closeActionTime has run out.
  static constexpr uint8_t kCloseAfterTime = 1;

  CEventActionPairItem() = default;
  CEventActionPairItem(uint64_t serverId, uint64_t sourceDeviceId, int32_t eventId, int32_t actionTypeId,
                       std::unique_ptr<CActionParameter> actionParameter, uint8_t closeActionType,
                       uint32_t closeActionTime);
  // Copy only a video pop-up's parameter (a new one with the same lists);
  // any other parameter stays behind.
  CEventActionPairItem(const CEventActionPairItem &other);
  CEventActionPairItem &operator=(const CEventActionPairItem &other);
  virtual ~CEventActionPairItem();

  uint64_t serverId = 0;
  uint64_t sourceDeviceId = 0;
  int32_t eventId = 0;
  int32_t actionTypeId = kNoAction;
  std::unique_ptr<CActionParameter> actionParameter;
  uint8_t closeActionType = 0;
  uint32_t closeActionTime = 0;  // seconds

 private:
  static std::unique_ptr<CActionParameter> CopyParameter(const CEventActionPairItem &source);
};
