/*
 * Sorts out the status codes that end an event session for good and registers the records with
 * Qt's meta-type system. Registration has to run before a queued signal or call carries one of
 * them between threads.
 */
#include "engine/core/CoreRecords.h"

#include <mutex>

bool IsSessionEndingStatus(int32_t code) {
  switch (code) {
    case kStatusServerError1009:
    case kStatusServerError1010:
    case kStatusKickoutAccountDeleted:
    case kStatusKickoutPasswordChanged:
    case kStatusKickoutOutOfSchedule:
    case kStatusKickoutSystem:
    case kStatusKickoutAccountDisabled:
      return true;
    default:
      return false;
  }
}

void RegisterCoreMetaTypes() {
  static std::once_flag once;
  // A concurrent caller waits here until the first has registered the whole set.
  std::call_once(once, [] {
    qRegisterMetaType<LoginRoleParam>("LoginRoleParam");
    qRegisterMetaType<SEventInfo>("SEventInfo");
    qRegisterMetaType<SLoginInfo>("SLoginInfo");
    qRegisterMetaType<SPostLogInParam>("SPostLogInParam");
    qRegisterMetaType<SIPInfo>("SIPInfo");
    qRegisterMetaType<ServerSiteType>("ServerSiteType");
    qRegisterMetaType<SPopupDeviceIDItem>("SPopupDeviceIDItem");
    qRegisterMetaType<QList<SPopupDeviceIDItem> >("QList<SPopupDeviceIDItem>");
    qRegisterMetaType<QList<unsigned int> >("QList<unsigned int>");
  });
}
