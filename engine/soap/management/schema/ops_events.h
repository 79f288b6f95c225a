// Custom events per device, event-action items and pairs, the events each
// server and device type supports, event couples (`id-event1`/`id-event2`)
// and schedules.

struct DeviceConfigCustomEventItem {
  // Names the device that the list below belongs to, so one message can carry the events of
  // several devices, each under its own id.
  ULONG64 deviceId;
  struct ConfigCustomEventList configCustomEventList;
};
struct DeviceConfigCustomEventList {
  // gSOAP writes a vector member as a repeated element, so each entry becomes one `item` child and
  // an empty vector gives a list element without children.
  std::vector<struct DeviceConfigCustomEventItem> item;
};
// Has the same layout as DeviceConfigCustomEventItem, but the inner list is a CustomEventList. The
// two belong to different operations and cannot be exchanged.
struct DeviceCustomEventItem {
  ULONG64 deviceId;
  struct CustomEventList customEventList;
};
struct DeviceCustomEventList {
  std::vector<struct DeviceCustomEventItem> item;
};
struct ServerSupportEventActionItemByDeviceType {
  struct ServerIDItem serverId;
  struct SupportEventActionList eventActionList;
  // The only difference from ServerSupportEventActionItem. The layout lets one server stand in
  // several items, each with other device types, so serverId alone is not a unique key here.
  DeviceTypeList deviceTypeList;
};
struct ServerSupportEventActionListByDeviceType {
  std::vector<struct ServerSupportEventActionItemByDeviceType> item;
};
struct ServerSupportEventActionItem {
  struct ServerIDItem serverId;
  struct SupportEventActionList eventActionList;
};
struct ServerSupportEventActionList {
  std::vector<struct ServerSupportEventActionItem> item;
};
// One event tied to one action type, with the source device inside the record. EventActionItem
// instead holds a whole action list and leaves the device to its container.
struct EventActionPairItem {
  unsigned int actionTypeId;
  ULONG64 sourceDeviceId;
  unsigned int eventId;
  // An unsigned char is a number from 0 to 255 in gSOAP, not a character. EventActionItem repeats
  // this field and closeActionTime with the same types, so change both structs together.
  unsigned char closeActionType;
  unsigned int closeActionTime;
  // The only pointer in this record: it may be null, and the element is then left out, so test it
  // before reading.
  ActionParameter *actionParameter;
};
struct EventActionPairList {
  std::vector<struct EventActionPairItem> item;
};
// Holds no device id. The device comes from the enclosing EventActionDeviceItem, or from the
// deviceId parameter of rp__setEventActionItemList.
struct EventActionItem {
  std::string name;
  unsigned int eventId;
  struct AttributedScheduleList schedules;
  struct ActionItemList actionList;
  unsigned char closeActionType;
  unsigned int closeActionTime;
};
struct EventActionItemList {
  std::vector<struct EventActionItem> item;
};
struct EventActionDeviceItem {
  ULONG64 deviceId;
  struct EventActionItemList eventActionItemList;
};
struct EventActionDeviceList {
  std::vector<struct EventActionDeviceItem> item;
};
struct EventCouplesItem {
  // gSOAP turns a single underscore in a name into a hyphen, which is how these members get their
  // element names. Renaming one changes the message.
  unsigned int id_event1;
  unsigned int id_event2;
};
struct EventCouplesList {
  std::vector<struct EventCouplesItem> item;
};
struct rp__getCustomEventListResponse {
  // The failures stand beside the data, so an answer can report some devices as failed and still
  // bring the events of others. Read both lists.
  struct FailConfigItemList failList;
  struct DeviceCustomEventList deviceCustomEventList;
};
// The double underscore separates the namespace prefix `rp` from the operation name, and the last
// reference parameter is the answer. The int result is the gSOAP status, not data.
int rp__getCustomEventList(unsigned int sessionId, ULONG64 serverId, struct BITS64_IDList sourceDeviceIdList,
                           struct rp__getCustomEventListResponse &r);
struct rp__setConfigCustomEventListResponse {
  struct FailConfigItemList failList;
};
// Takes the type that rp__getConfigCustomEventList returns, so a list that was read can be changed
// and sent back without conversion.
int rp__setConfigCustomEventList(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                                 struct DeviceConfigCustomEventList deviceConfigCustomEventList,
                                 struct rp__setConfigCustomEventListResponse &r);
struct rp__getConfigCustomEventListResponse {
  struct FailConfigItemList failList;
  struct DeviceConfigCustomEventList deviceConfigCustomEventList;
};
int rp__getConfigCustomEventList(unsigned int sessionId, ULONG64 serverId,
                                 struct BITS64_IDList sourceDeviceIdList,
                                 struct rp__getConfigCustomEventListResponse &r);
struct rp__modifyEventActionItemsResponse {
  struct FailConfigItemList failList;
};
// Covers several devices in one call and can report failures per item, whereas
// rp__setEventActionItemList handles a single deviceId.
int rp__modifyEventActionItems(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                               struct EventActionDeviceList eventActionDeviceList,
                               struct rp__modifyEventActionItemsResponse &r);
// With no members in the answer, success or failure shows only in the result of the call.
struct rp__setEventActionItemListResponse { };
int rp__setEventActionItemList(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                               ULONG64 deviceId, struct EventActionItemList eventActionItemList,
                               struct rp__setEventActionItemListResponse &r);
struct rp__getEventActionItemListResponse {
  // There is no failList here, so the answer has no field that says which requested device could
  // not be read.
  struct EventActionDeviceList eventActionDeviceList;
};
int rp__getEventActionItemList(unsigned int sessionId, ULONG64 serverId, struct BITS64_IDList deviceIdList,
                               struct rp__getEventActionItemListResponse &r);
struct rp__getEventActionPairSettingResponse {
  struct FailConfigItem3List failList;
  struct EventActionPairList eventActionPairList;
};
// Selects by 32-bit action ids, not by device. The device of each pair comes back in its
// sourceDeviceId.
int rp__getEventActionPairSetting(unsigned int sessionId, ULONG64 serverId,
                                  struct BITS32_IDList actionIdList,
                                  struct rp__getEventActionPairSettingResponse &r);
struct rp__getSupportedEventActionListByDeviceTypeResponse {
  // The operations here that take a ServerIDItemList report failures in this type, not in the
  // FailConfigItemList used for devices.
  struct FailConfigItem6List failList;
  struct ServerSupportEventActionListByDeviceType serverSupportEventActionListByDeviceType;
};
int rp__getSupportedEventActionListByDeviceType(unsigned int sessionId, struct ServerIDItemList serverIdList,
                                                struct rp__getSupportedEventActionListByDeviceTypeResponse &r);
struct rp__getSupportedEventActionListResponse {
  struct FailConfigItem6List failList;
  struct ServerSupportEventActionList serverSupportEventActionList;
};
int rp__getSupportedEventActionList(unsigned int sessionId, struct ServerIDItemList serverIdList,
                                    struct rp__getSupportedEventActionListResponse &r);
struct rp__getEventCouplesListResponse {
  struct EventCouplesList eventCouplesList;
};
// Takes neither a server nor a filter, so the couples come back as one list for the whole
// session's view.
int rp__getEventCouplesList(unsigned int sessionId, struct rp__getEventCouplesListResponse &r);
struct rp__removeSchedulesResponse {
  // A pointer, unlike the by-value failList of the event operations above: it can be absent, so
  // check for null before walking it.
  struct FailConfigItemList *failList;
};
int rp__removeSchedules(unsigned int sessionId, unsigned int commitId, struct BITS64_IDList *scheduleIdList,
                        struct rp__removeSchedulesResponse &r);
struct rp__modifySchedulesResponse {
  struct FailConfigItemList *failList;
};
int rp__modifySchedules(unsigned int sessionId, unsigned int commitId, struct ScheduleList *scheduleList,
                        struct rp__modifySchedulesResponse &r);
struct rp__addSchedulesResponse {
  struct FailConfigItemList *failList;
};
// The answer has no separate field for allocated ids, unlike that of rp__addUnitDevices.
int rp__addSchedules(unsigned int sessionId, unsigned int commitId, struct ScheduleList *scheduleList,
                     struct rp__addSchedulesResponse &r);
struct rp__getSchedulesResponse {
  struct FailConfigItemList *failList;
  struct ScheduleList *scheduleList;
};
int rp__getSchedules(unsigned int sessionId, struct BITS64_IDList *scheduleIdList,
                     struct rp__getSchedulesResponse &r);
struct rp__setScheduleListResponse { };
// Writes a different type from the one rp__getScheduleList returns, so a list that was read must
// be converted before it is sent back.
int rp__setScheduleList(unsigned int sessionId, unsigned int commitId,
                        SysConfigBasicSimpleItemList *scheduleList, struct rp__setScheduleListResponse &r);
struct rp__getScheduleListResponse {
  SysConfigReadBasicSimpleItemList *scheduleList;
};
int rp__getScheduleList(unsigned int sessionId, struct rp__getScheduleListResponse &r);
