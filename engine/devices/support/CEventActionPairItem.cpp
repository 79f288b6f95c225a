/*
 * Builds and copies event-action links, each owning its parameter through a unique_ptr. Both copy
 * operations get theirs from CopyParameter, so a copy and its source never share one. Declaring
 * them leaves the class without implicit moves, so moving a link copies it too.
 */
#include "engine/devices/support/CEventActionPairItem.h"

#include <utility>

CEventActionPairItem::CEventActionPairItem(uint64_t serverId, uint64_t sourceDeviceId, int32_t eventId,
                                           int32_t actionTypeId, std::unique_ptr<CActionParameter> actionParameter,
                                           uint8_t closeActionType, uint32_t closeActionTime)
    : serverId(serverId),
      sourceDeviceId(sourceDeviceId),
      eventId(eventId),
      actionTypeId(actionTypeId),
      actionParameter(std::move(actionParameter)),
      closeActionType(closeActionType),
      closeActionTime(closeActionTime) {}

CEventActionPairItem::CEventActionPairItem(const CEventActionPairItem &other)
    : serverId(other.serverId),
      sourceDeviceId(other.sourceDeviceId),
      eventId(other.eventId),
      actionTypeId(other.actionTypeId),
      actionParameter(CopyParameter(other)),
      closeActionType(other.closeActionType),
      closeActionTime(other.closeActionTime) {}

CEventActionPairItem &CEventActionPairItem::operator=(const CEventActionPairItem &other) {
  // Without this check, assigning a link to itself would drop a parameter that CopyParameter does
  // not copy.
  if (this == &other) return *this;
  serverId = other.serverId;
  sourceDeviceId = other.sourceDeviceId;
  eventId = other.eventId;
  actionTypeId = other.actionTypeId;
  closeActionType = other.closeActionType;
  closeActionTime = other.closeActionTime;
  // Replacing the pointer frees the parameter held before.
  actionParameter = CopyParameter(other);
  return *this;
}

CEventActionPairItem::~CEventActionPairItem() = default;

std::unique_ptr<CActionParameter> CEventActionPairItem::CopyParameter(const CEventActionPairItem &source) {
  if (source.actionTypeId != kVideoPopup) return nullptr;
  // The type number does not prove the parameter's class; the cast gives null for a missing or
  // different one.
  const auto *popup = dynamic_cast<const CVideoPopupActionParameter *>(source.actionParameter.get());
  if (!popup) return nullptr;
  return std::make_unique<CVideoPopupActionParameter>(*popup);
}
