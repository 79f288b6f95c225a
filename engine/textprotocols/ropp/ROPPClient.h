// Client of the ROPP text protocol (recordings): the login, the camera list,
// the system log, the recorded days and record logs of a day.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/textprotocols/DateTime.h"
#include "engine/textprotocols/RpTypes.h"
#include "engine/textprotocols/ropp/IRemoteFilePlayer.h"
#include "engine/textprotocols/ropp/ROPPLogs.h"
#include "engine/textprotocols/transport/RoServerInfo.h"
#include "engine/textprotocols/transport/RpSocketHelper.h"

// The status tokens of ROPP's replies, by protocol version, and what the
// requests of the client's files share.
namespace RoppWire {
inline constexpr char kToken10[] = "ROPP/1.0";
inline constexpr char kToken20[] = "ROPP/2.0";
inline constexpr char kUrlPrefix[] = "ropp://";
inline constexpr int kSupportChannelCount = 96;
// The header before each set of frames of a remote file.
inline constexpr int kFrameSetHeaderBytes = 12;
}  // namespace RoppWire

// Inserts the client's address into the second and the sixth field of a
// system-log record (the ADDSYSTEMLOG rewrite).
std::string RewriteSystemLogRecord(const std::string& record, const std::string& address);

struct FileInfo;

class CROPPClient {
 public:
  enum { kSelectTimeChannels = 96 };

  explicit CROPPClient(const RoServerInfoW& info);
  ~CROPPClient();
  CROPPClient(const CROPPClient&) = delete;
  CROPPClient& operator=(const CROPPClient&) = delete;

  int Login();
  int GetLoginHandshakingKey(const char* url, const std::string& user, const std::string& password, uint32_t* key);
  int UserLogin(const char* url, const std::string& user, const std::string& password, uint32_t* sessionNo,
                int* serverKind, std::string* channelNumbers, std::string* cameraNames, std::string* cameraModels,
                std::string* cameraIds, uint32_t clientCodepageCap, uint32_t key);

  // Camera list of the compact recorder; true on success.
  bool GetCameraInfo(const char* url, uint32_t sessionNo, std::vector<ST_Rp_Device>* cameras);
  // Camera list from the comma-separated texts of the login reply.
  void ParseCameraLists(const std::string& channelNumbers, const std::string& cameraNames,
                        const std::string& cameraIds);
  int GetCameraList(ST_Rp_DeviceList* out);
  void SetSelectTimeSeq(int channel, uint32_t first, uint32_t last, uint32_t enabled);
  bool AddSystemLog(int logType, const std::vector<std::string>& records);

  // Recorded ranges and record logs of one day (0 success, 1/3 refused,
  // 4 invalid date, 7 transport, 9 not logged in).
  int GetRecordDays(const ST_Rp_DataTime& day, ST_Rp_ScheduleLogListList* out);
  int GetDayRecordLogs(const ST_Rp_DataTime& date, ST_Rp_RecordLogListExt* out);
  int GetDayRecordLogsExt(const ST_Rp_DataTime& date, ST_Rp_RecordLogListListExt* out);

  // Inner steps of the queries, public for the tests and the fuzz target.
  int GetDayLogs();
  void FindDayLog(const CDateTime& day, DayEntries* entries);
  void ReadDayLog(CDateTime* dayTime, DayEntries* entries);
  int ListRecordRanges(const ST_Rp_DataTime& day, ST_Rp_ScheduleLogListList* out);
  void BuildScheduleLogList(const CDateTime& day, const ChannelEntries& entries, ST_Rp_ScheduleLogList* out);
  int GetRecLog(const ST_Rp_DataTime& date);
  void ParseRecordLogs(ST_Rp_RecordLogListListExt* out);

  // Remote-file commands over the kept connection that SetupFileInfo opens.
  bool SetupFileInfo(const ST_Rp_DataTime& start, const ST_Rp_DataTime& end, uint32_t cameraIndex, uint64_t recordIndex,
                     std::vector<uint8_t>* streamHeader, std::vector<FileInfo>* files);
  // 0 a frame set was read, 1 no more frames, 2 failure. The buffer grows by
  // doubling while a frame set does not fit.
  int NextFrame(std::unique_ptr<uint8_t[]>* buffer, uint32_t* capacity, uint8_t* frameSetHeader,
                std::vector<uint32_t>* frameValues, std::vector<uint8_t>* streamHeader, uint32_t* received = nullptr);
  bool Seek(int64_t* time);
  bool DropFrame(int mode);
  bool DropAudio(int drop);
  int UserLogout();
  bool SendUserLogout(const char* url, uint32_t sessionNo);
  bool IsRemoteFileOpen() const { return m_remoteFile.open; }
  void SetPort(uint32_t port) { m_port = port; }
  // The player that plays this client's files; owned from here on. The one
  // it replaces (also with null) is forgotten, not deleted: whoever takes
  // it back stops and deletes it.
  void SetPlayer(IRemoteFilePlayer* player) {
    (void)m_player.release();
    m_player.reset(player);
  }
  IRemoteFilePlayer* GetPlayer() const { return m_player.get(); }

  RoServerInfoW GetServerInfo() const { return RoServerInfoW(m_info); }
  const std::string& GetHost() const { return m_host; }
  const std::string& GetUrl() const { return m_url; }
  uint32_t GetPort() const { return m_port; }
  uint32_t GetCSeq() const { return m_cseq; }
  int32_t GetServerKind() const { return m_serverKind; }
  const std::string& GetServerDescription() const { return m_serverDescription; }
  uint32_t GetServerCodepageCap() const { return m_serverCodepageCap; }
  uint32_t GetClientCodepageCap() const { return m_clientCodepageCap; }
  uint64_t GetChannelCount() const { return m_channelCount; }
  const std::vector<ST_Rp_Device>& GetCameras() const { return m_cameraGroup.cameras; }
  ROPP_dayLog& DayLog() { return m_dayLog; }
  ROPP_logRec& RecordLog() { return m_recordLog; }
  RoServerInfo& Info() { return m_info; }
  // The channel a camera of the list plays on: the n-th flagged channel for
  // the n-th camera. -1 when no camera has `id` or its place has no channel.
  int ChannelOfCamera(const ST_Rp_ID& id) const;
  uint32_t GetSelectTimeFirst(int channel) const;
  uint32_t GetSelectTimeLast(int channel) const;
  uint32_t GetSelectTimeEnabled(int channel) const;

 private:
  // The camera of a flagged channel: the n-th camera for the n-th flagged
  // channel; null when the list holds no camera at that position.
  const ST_Rp_Device* CameraOfChannel(uint64_t channel) const;
  // One request and its header on the remote-file connection; the status
  // or false. Transport failures clear the session number.
  bool RemoteFileCommand(const std::string& text, std::string* reply, int* status);

  uint32_t m_selectFirst[kSelectTimeChannels] = {};
  uint32_t m_selectLast[kSelectTimeChannels] = {};
  uint32_t m_selectEnabled[kSelectTimeChannels] = {};
  uint64_t m_channelCount = 64;
  ROPP_dayLog m_dayLog;
  ROPP_logRec m_recordLog;
  uint32_t m_cseq = 0;
  std::string m_host;
  std::string m_url;
  uint32_t m_port = 5160;
  std::vector<uint8_t> m_fileInfoBuffer;
  CNetHelper m_remoteFile;
  std::string m_serverDescription;
  int32_t m_serverKind = -1;
  uint32_t m_serverCodepageCap = 0;
  uint32_t m_clientCodepageCap = 65001;
  RoServerInfo m_info;
  ST_Rp_DeviceGroup m_cameraGroup;
  std::unique_ptr<IRemoteFilePlayer> m_player;
};
