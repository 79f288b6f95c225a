// Identity heads of configurable objects, and the users, user groups, roles
// and matrix servers built on them.

// Short form returned by list operations.
class SysConfigBasicSimpleItem {
 public:
  ULONG64 id;
  unsigned int order;
};
// Base members come first, so `id` and `order` precede the texts in each item built on this head.
class SysConfigReadBasicSimpleItem : public SysConfigBasicSimpleItem {
 public:
  std::string name;
  std::string info;
  unsigned int accessType;
  unsigned char defaultDataType;
};
// Deriving this from SysConfigReadBasicSimpleItem would move `enable` behind the other members, so
// the four shared members are repeated instead. ManagementCalls::ownUserId compares `name` in a
// list of these and hands out the inherited `id`.
class SysConfigReadSwitchableSimpleItem : public SysConfigBasicSimpleItem {
 public:
  bool enable;
  std::string name;
  std::string info;
  unsigned int accessType;
  unsigned char defaultDataType;
};
class SysConfigBasicSimpleItemList {
 public:
  std::vector<SysConfigBasicSimpleItem *> item;
};
class SysConfigReadBasicSimpleItemList {
 public:
  std::vector<SysConfigReadBasicSimpleItem *> item;
};
class SysConfigReadSwitchableSimpleItemList {
 public:
  // Entries are pointers and may be null; ownUserId checks each one before it reads the name.
  std::vector<SysConfigReadSwitchableSimpleItem *> item;
};

// Head of a full configuration object. Note the order: `info` before `name`
// here, `name` before `info` in the simple items.
class SysConfigBasicDetailItem {
 public:
  ULONG64 id;
  std::string info;
  std::string name;
  unsigned char defaultDataType;
};
class SysConfigSwitchableDetailItem : public SysConfigBasicDetailItem {
 public:
  bool enable;
};

class Role : public SysConfigBasicDetailItem {
 public:
  bool isAutoConnectMatrixServer;
  ULONG64 defaultViewProfileId;
  unsigned int priorityPTZ;
  unsigned int priorityTalk;
  unsigned int priorityView;
  unsigned int priorityMatrix;
  bool applyPlaybackTimeLimit;
  ULONG64 playbackTimeLimit;
  // One character per general right, "1" for granted. AccessRights::generalRight takes the
  // position from the access-right table, so the string means nothing without that table.
  std::string generalItemAccessBitStream;
  // Fallback strings by device type. AccessRights::deviceRight reads them only when the device's
  // own string does not reach the right's position, so an explicit "0" there beats a "1" here.
  struct DefaultDeviceAccessBitStreamList defaultDeviceAccessBitStreamList;
  // May be null. Then no server right is granted, and device rights rest on the default strings
  // alone.
  struct ServerListForBitStream *serverList;
};
class User : public SysConfigSwitchableDetailItem {
 public:
  std::string password;
  bool isSameAsUserGroup;
  ULONG64 whichUserGroup;
  bool isLogOnSchedule;
  struct AttributedScheduleList logonSchedules;
  ULONG64 roleId;
};
class UserGroup : public SysConfigSwitchableDetailItem {
 public:
  bool isLogOnSchedule;
  struct AttributedScheduleList logonSchedules;
  ULONG64 roleId;
};
class Matrix : public SysConfigBasicDetailItem {
 public:
  std::string ip;
  unsigned int port;
  unsigned int monitorNumbers;
  bool isShowInfo;
  unsigned int infoMask;
};
class RoleList {
 public:
  std::vector<Role *> item;
};
class UserList {
 public:
  std::vector<User *> item;
};
class UserGroupList {
 public:
  std::vector<UserGroup *> item;
};
class MatrixList {
 public:
  std::vector<Matrix *> item;
};
