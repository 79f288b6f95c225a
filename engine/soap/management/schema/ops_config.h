// Configuration commits and server migration, the failover log, value
// ranges and sync times, failover groups and their simulation, the e-mail
// address book and settings, connected clients, per-user server address
// books, the OEM string and the address confirmation. The three requests
// without a session (`getServerAddressBook`, `getSyncOEMString`,
// `managementServiceAddressConfirm`) travel with HTTP Basic credentials only.

struct FailoverGroupItem {
  @unsigned int Id;
  std::string name;
  bool isDefault;
  struct BITS64_IDList memberServerIdList;
};
struct FailoverGroupList {
  std::vector<struct FailoverGroupItem> item;
};
struct AddressBookItem {
  @unsigned int Id;
  std::string name;
  std::string email;
  std::string phone;
};
struct AddressBook {
  std::vector<struct AddressBookItem> item;
};
struct ClientConnectStatusItem {
  std::string userName;
  std::string ip;
  unsigned int appType;
  std::string appName;
};
struct ClientConnectStatus {
  std::vector<struct ClientConnectStatusItem> item;
};
// Shared by rp__testEmail and rp__setConfigEmail, so the same settings can be tried out before
// they are stored.
struct EMailSetting {
  std::string smtp;
  unsigned int port;
  std::string userName;
  std::string password;
  std::string sender;
  std::string subject;
  std::string content;
  unsigned char securityMode;
  // Separate from `securityMode`. The spelling is the element name on the wire, so renaming the
  // member would change the message.
  bool enableSMTPAuthenticaton;
};
struct OEMStringCodeList {
  std::vector<std::string> code;
};
struct MigrateItem {
  struct ServerIDItem source;
  struct ServerIDItem target;
};
struct MigrateItemList {
  std::vector<struct MigrateItem> item;
};
struct FailoverLogPeriodItem {
  ULONG64 failoverServerId;
  LONG64 startTime;
  LONG64 endTime;
};
struct FailoverLog {
  std::vector<struct FailoverLogPeriodItem> item;
};
// Two server ids are involved: `serverId` here and `failoverServerId` in each period. A server 7
// with two periods takes one item here, with two FailoverLogPeriodItem entries in `log`.
struct FailoverLogItem {
  ULONG64 serverId;
  struct FailoverLog log;
};
struct FailoverLogList {
  std::vector<struct FailoverLogItem> item;
};
struct TimeListItem {
  unsigned int type;
  ULONG64 time;
};
struct TimeList {
  std::vector<struct TimeListItem> item;
};
// Type and id are both attributes and together name the server; the times, each with its own
// `type`, are nested in timeList.
struct ConfigSyncTimeItem {
  @unsigned int serverType;
  @ULONG64 serverId;
  struct TimeList timeList;
};
struct ConfigSyncTimeList {
  std::vector<struct ConfigSyncTimeItem> item;
};
struct rp__stopFailoverSimulateResponse { };
// There is no simulation id; the server id given to rp__doFailoverSimulate is what picks the run
// to stop.
int rp__stopFailoverSimulate(unsigned int sessionId, ULONG64 serverId,
                             struct rp__stopFailoverSimulateResponse &r);
struct rp__doFailoverSimulateResponse { };
// Runs outside a commit: it takes no commitId, and its empty response gives no handle to keep.
int rp__doFailoverSimulate(unsigned int sessionId, ULONG64 serverId, unsigned int simulateTotalTime,
                           struct rp__doFailoverSimulateResponse &r);
struct rp__setConfigFailoverResponse { };
// Groups are sent as one list with no per-group failure report, so the return code covers the
// whole list.
int rp__setConfigFailover(unsigned int sessionId, unsigned int commitId,
                          struct FailoverGroupList *failoverGroupList,
                          struct rp__setConfigFailoverResponse &r);
struct rp__getConfigFailoverResponse {
  struct FailoverGroupList *failoverGroupList;
};
int rp__getConfigFailover(unsigned int sessionId, struct rp__getConfigFailoverResponse &r);
struct rp__setConfigAddressBookResponse { };
int rp__setConfigAddressBook(unsigned int sessionId, unsigned int commitId, struct AddressBook *addressBook,
                             struct rp__setConfigAddressBookResponse &r);
struct rp__getConfigAddressBookResponse {
  struct AddressBook *addressBook;
};
int rp__getConfigAddressBook(unsigned int sessionId, struct rp__getConfigAddressBookResponse &r);
struct rp__getClientConnectStatusResponse {
  struct ClientConnectStatus *clientConnectStatus;
};
int rp__getClientConnectStatus(unsigned int sessionId, struct rp__getClientConnectStatusResponse &r);
// No field reports the test outcome, so a caller can learn it only from the call's return code or
// the SOAP fault.
struct rp__getTestEmailResultResponse { };
int rp__getTestEmailResult(unsigned int sessionId, unsigned int testId,
                           struct rp__getTestEmailResultResponse &r);
// rp__testEmail itself only hands out a number; pass it to rp__getTestEmailResult to learn how the
// test went.
struct rp__testEmailResponse {
  unsigned int testId;
};
int rp__testEmail(unsigned int sessionId, struct EMailSetting *emailSetting, unsigned int testTotalTime,
                  struct rp__testEmailResponse &r);
struct rp__setConfigEmailResponse { };
int rp__setConfigEmail(unsigned int sessionId, unsigned int commitId, struct EMailSetting *emailConfig,
                       struct rp__setConfigEmailResponse &r);
struct rp__getConfigEmailResponse {
  struct EMailSetting *emailConfig;
};
int rp__getConfigEmail(unsigned int sessionId, struct rp__getConfigEmailResponse &r);
struct rp__setConfigServerAddressBookResponse {
  struct FailConfigItemList *failList;
};
// Covers several users in one call, hence a failList where rp__setConfigAddressBook has none.
int rp__setConfigServerAddressBook(unsigned int sessionId, unsigned int commitId,
                                   UserServerAddressBookList *userServerAddressBookList,
                                   struct rp__setConfigServerAddressBookResponse &r);
struct rp__getConfigServerAddressBookResponse {
  struct FailConfigItemList *failList;
  UserServerAddressBookList *userServerAddressBookList;
};
int rp__getConfigServerAddressBook(unsigned int sessionId, struct BITS64_IDList *userIdList,
                                   struct rp__getConfigServerAddressBookResponse &r);
struct rp__getSyncOEMStringResponse {
  std::string syncOEMString;
};
// gSOAP treats the last parameter as the response and the ones before it as the request, so the
// codes go in and one string comes back for the whole list.
int rp__getSyncOEMString(struct OEMStringCodeList oemStringCodeList, struct rp__getSyncOEMStringResponse &r);
struct rp__getServerAddressBookResponse {
  struct ServerAddressBook *serverAddressBook;
};
// Has no input at all, not even a user id, so the server can tell callers apart only by the HTTP
// credentials.
int rp__getServerAddressBook(struct rp__getServerAddressBookResponse &r);
struct rp__managementServiceAddressConfirmResponse { };
// Nothing goes in and nothing comes out: a successful return is the whole answer.
int rp__managementServiceAddressConfirm(struct rp__managementServiceAddressConfirmResponse &r);
struct rp__beginCommitResponse {
  // Handed to the calls that change data and finally to rp__endCommit. If it is 12, the order is
  // rp__beginCommit, rp__setConfigEmail with 12, rp__endCommit with 12.
  unsigned int commitId;
};
int rp__beginCommit(unsigned int sessionId, struct rp__beginCommitResponse &r);
struct rp__endCommitResponse { };
int rp__endCommit(unsigned int sessionId, unsigned int commitId, struct rp__endCommitResponse &r);
struct rp__migrateServerResponse {
  // One list per side of the MigrateItem pairs. Both are values, not pointers, so they are present
  // even when they are empty.
  struct FailConfigItem6List failSourceList;
  struct FailConfigItem6List failTargetList;
};
int rp__migrateServer(unsigned int sessionId, struct MigrateItemList serverIdList,
                      struct rp__migrateServerResponse &r);
struct rp__getFailoverLogResponse {
  struct FailConfigItemList failList;
  struct FailoverLogList failoverLogList;
};
int rp__getFailoverLog(unsigned int sessionId, struct BITS64_IDList standardServerIdList, LONG64 startTime,
                       LONG64 endTime, struct rp__getFailoverLogResponse &r);
struct rp__getSpecificConfigItemValueRangeResponse {
  // The ranges are signed 64-bit, while fields such as `preRecordTime` are unsigned int, so
  // compare in 64 bits before narrowing. A value of -1 cast to unsigned int would turn into
  // 4294967295.
  struct SIGNED_BITS64_ValueRange ptzPriorityRange;
  struct SIGNED_BITS64_ValueRange talkPriorityRange;
  struct SIGNED_BITS64_ValueRange viewPriorityRange;
  struct SIGNED_BITS64_ValueRange matrixPriorityRange;
  struct SIGNED_BITS64_ValueRange retentionRange;
  struct SIGNED_BITS64_ValueRange metadataEventTriggerCompareConditionValueRange;
  struct SIGNED_BITS64_ValueRange metadataEventTriggerFrequencyCountRange;
  struct SIGNED_BITS64_ValueRange metadataEventTriggerFrequencyPeriodRange;
  struct SIGNED_BITS64_ValueRange metadataTransactionTimeOutRange;
  struct SIGNED_BITS64_ValueRange closeEventTimeRange;
  struct SIGNED_BITS64_ValueRange preRecordTimeRange;
  struct SIGNED_BITS64_ValueRange postRecordTimeRange;
};
int rp__getSpecificConfigItemValueRange(unsigned int sessionId,
                                        struct rp__getSpecificConfigItemValueRangeResponse &r);
struct rp__getConfigSyncTimeResponse {
  ULONG64 syncFlag;
  struct ConfigSyncTimeList configSyncTimeList;
};
int rp__getConfigSyncTime(unsigned int sessionId, struct rp__getConfigSyncTimeResponse &r);
