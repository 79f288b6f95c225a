// Client of the ROSP text protocol: the login, the records it fills, the push
// session that inherits the login connection and the event list it feeds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/textprotocols/RpTypes.h"
#include "engine/textprotocols/rosp/TextSessionClient.h"
#include "engine/textprotocols/rosp/DeviceRecords.h"
#include "engine/textprotocols/rosp/IPrivacyMaskReceiver.h"
#include "engine/textprotocols/rosp/PrivacyMask.h"
#include "engine/textprotocols/rosp/RpEventList.h"
#include "engine/textprotocols/rosp/StreamProfile.h"
#include "engine/textprotocols/transport/RoServerInfo.h"

// The status tokens of ROSP's replies, by protocol version.
namespace RospWire {
inline constexpr char kToken10[] = "ROSP/1.0";
inline constexpr char kToken20[] = "ROSP/2.0";
}  // namespace RospWire

// The two halves of a 64-bit camera or device id of the client's calls.
namespace RospCameraId {
inline uint32_t HighHalf(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
inline uint32_t LowHalf(uint64_t v) { return static_cast<uint32_t>(v & 0xFFFFFFFFu); }
}  // namespace RospCameraId

// Server kinds the logins tell apart.
enum RpServerKind : int32_t {
  kServerKindUnknown = -1,
  kServerKindConsole = 0,
  kServerKindCompact = 1,
  kServerKindPrivileged = 2,
};

class CAudioEncoderBase;
class CNetHelper;

class CROSPClient {
 public:
  explicit CROSPClient(const RoServerInfoW& info, RpEventFunction eventFunction = nullptr, void* eventUser = nullptr);
  ~CROSPClient();
  CROSPClient(const CROSPClient&) = delete;
  CROSPClient& operator=(const CROSPClient&) = delete;

  int GetLoginHandshakingKey(uint32_t* key);
  int UserLogin();

  // Login and inventory.
  int LoginAndFetch();
  int QueryIODevices();
  int GetProfiles();
  int GetPTZInfo(uint64_t camera);
  int GetAudioInfo(uint64_t camera);
  int QuerySupportAudio(uint64_t camera, bool* supported);
  int GetPrivacyMaskInfo(PrivacyMaskMap* map);
  int GetDeviceList(ST_Rp_DeviceList* list);
  int GetStreamProfiles(uint64_t camera, std::vector<ROSPProfileRecord>* out);
  int GetCameraCapability(uint64_t camera, uint64_t* bits);

  bool IsConnected() const { return m_textSession.IsConnected(); }
  RoServerInfoW GetServerInfo() const;
  uint32_t GetSessionNo() const { return m_info.GetSessionNo(); }
  const std::vector<CCamInfo>& GetCameras() const { return m_cameras; }
  std::vector<CPTZInfo> GetPTZInfos() const { return m_ptzInfos; }
  std::vector<CAudioInfo> GetAudioInfos() const { return m_audioInfos; }
  std::vector<CDIOInfo> GetIODevices();
  std::vector<StreamProfileList> GetProfileLists();
  bool GetManualRecording();

  // PTZ.
  int ControlPTZ(uint64_t camera, const PTZCommandRecord& command);
  int ControlPTZById(uint64_t camera, const PTZCommandRecord& command);
  int GetPresets(uint64_t camera, std::vector<ST_Rp_PTZPreset>* list);
  int QueryPresetInfo(uint64_t camera, CPresetInfo* info);
  static std::string BuildStopWord(const PTZMoveParam& move);
  static std::string BuildMoveWord(const PTZMoveParam& move);

  // Digital inputs and outputs.
  int RequestPinState(const std::string& deviceName, uint32_t moduleId, CIOPinStatus* status);
  int QueryPinState(uint64_t pin, int32_t* state);
  bool MapOutputToPin(uint64_t pin, int32_t* position);
  int ForceOutput(uint64_t pin, int32_t status);
  int GetOutputPrivilege(uint64_t camera, int32_t* bits);
  bool FindModuleOfInputPin(uint32_t pin, uint32_t* moduleId);
  bool HasIODevice(uint32_t moduleId);
  // Position of the n-th pin of a list under an enable set; -1 when it has none.
  static int PinPosition(uint32_t enableSet, size_t n);

  // Talk, pushes, callbacks, logout.
  int StartTalk(uint64_t camera, ST_Rp_TalkAudioFormat* format);
  int SendTalkAudio(const uint8_t* data, uint32_t length);
  int StopTalk();
  bool IsTalking();
  int RegisterPushNotification(const PushRegistrationRecord& record);
  int UnregisterPushNotification(const PushRegistrationRecord& record);
  int SetEventCallback(RpEventCallback* entry);
  int RemoveEventCallback(RpEventCallback* entry);
  // The client owns the group from here on and deletes it with itself.
  void SetLiveViewGroup(IPrivacyMaskReceiver* group);
  IPrivacyMaskReceiver* GetLiveViewGroup() const;
  // Forgets the group if it is still the one held, and returns once no
  // pushed masks are being handed to it: the caller may then delete it.
  void ReleaseLiveViewGroup(IPrivacyMaskReceiver* group);
  int UserLogout();
  static int TalkCodecFromName(const std::string& name);

  CTextSessionClient& TextSession() { return m_textSession; }
  CRpEventList& EventList() { return m_eventList; }

  // Called by the push session on its thread.
  void OnIODeviceInfo(const char* text);
  void OnProfileInfo(const char* text);
  void OnManualRecording(bool state);
  void OnTalkBySomeone();
  void OnPrivacyMaskInfo(const char* text);

  // Readers of inventory texts; also what the pushed texts go through.
  void ParseIODevices(const std::string& text);
  bool ParseProfiles(const std::string& text);
  static int ParsePrivacyMasks(const std::string& text, PrivacyMaskMap* map);
  static void ParsePresetInfo(const std::string& text, uint64_t camera, CPresetInfo* info);
  static bool ReadIODevices(const std::string& text, std::vector<CDIOInfo>* devices);

  // I/O devices as the inventory reading fills them (under the records lock).
  void SetIODevices(const std::vector<CDIOInfo>& devices);
  PrivacyMaskMap GetPushedPrivacyMasks();

 private:
  // One request on a connection of its own: connect, send, read the reply
  // header (up to `terminator`), take the status after `token`. Transport
  // failures give kRpNoConnection. The connection stays in `net`.
  int Exchange(CNetHelper& net, const std::string& text, const char* token, uint32_t perByteMs, int* status,
               std::string* reply, const char* terminator = "\r\n\r\n");
  int SimpleExchange(const std::string& text, const char* token, int* status, std::string* reply = nullptr);
  uint16_t NextCSeq();
  const CCamInfo* FindCamera(uint32_t number) const;
  int SendTalkRequest(uint64_t camera, int enable, int* codec, ST_Rp_TalkAudioFormat* format, CNetHelper* connection);
  // Ends a talk this client holds and tells the recorder the channel is free.
  void EndTalkLocked();
  // Ends the talk here only, for a channel the recorder already gave away.
  void DropTalkLocked();
  std::string BuildPresetSet(uint32_t index, const std::wstring& name, uint64_t camera);
  std::string BuildControl(const PTZCommandRecord& command, uint64_t camera, bool byId);
  int SendPTZControl(uint32_t number, const std::string& control);
  void StopSession();
  static void IODeviceInfoThunk(const char* body, void* context);
  static void ProfileInfoThunk(const char* body, void* context);
  static void ManualRecordingThunk(bool state, void* context);
  static void TalkByOthersThunk(void* context);

  RoServerInfo m_info;
  mutable std::mutex m_cseqLock;
  CRpEventList m_eventList;
  std::vector<CCamInfo> m_cameras;
  std::vector<CPTZInfo> m_ptzInfos;
  std::vector<CAudioInfo> m_audioInfos;
  std::mutex m_recordsLock;
  std::vector<CDIOInfo> m_ioDevices;
  PrivacyMaskMap m_pushedMasks;
  std::mutex m_profileLock;
  std::vector<StreamProfileList> m_profiles;
  std::mutex m_stateLock;
  uint8_t m_manualRecording = 0;
  std::mutex m_talkLock;
  CAudioEncoderBase* m_encoder = nullptr;
  uint64_t m_talkCamera = 0;
  std::unique_ptr<CNetHelper> m_talkConnection;
  std::vector<uint8_t> m_encodeBuffer;
  // The live view group is replaced and released on the caller's thread
  // while the push session's thread hands it masks; a release waits until
  // that hand-over is done with the group.
  mutable std::mutex m_liveViewLock;
  std::condition_variable m_liveViewIdle;
  IPrivacyMaskReceiver* m_liveViewGroup = nullptr;
  IPrivacyMaskReceiver* m_liveViewInUse = nullptr;  // by the push session's thread
  // Declared last: its thread calls back into the members above, so it is
  // stopped and destroyed first.
  CTextSessionClient m_textSession;
};
