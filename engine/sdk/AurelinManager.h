// The object behind a site handle (types 3 and 5): one logged-in
// second-generation site, reached through a dispatcher center of the engine
// factory. It turns the engine's signals into the interface's callbacks
// through its callback managers, translates camera keys to the engine's id
// pairs, answers the site queries from the site model and serves the site's
// live streams, playback and recording logs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sdk/BridgeRecords.h"
#include "engine/sdk/CallbackList.h"
#include "engine/sdk/rosdk.hpp"

class IDeviceManager;
class IDeviceUnitAgent;
class IDIOAgent;
class IEventDispatcher;
class IPlaybackControllerManager;
class IStreamClient;

namespace rosdk {

class EventCallbackManager;
class PlaybackContext;
class QueryEventCallbackManager;
class RecordDateCallbackManager;
class RecordLogCallbackManager;
class StreamCallbackManager;

class AurelinManager {
 public:
  AurelinManager();
  virtual ~AurelinManager();
  AurelinManager(const AurelinManager&) = delete;
  AurelinManager& operator=(const AurelinManager&) = delete;

  // --- Login and logout (AurelinManager.cpp) ---
  int32_t Login(const std::wstring& host, int32_t port, const std::wstring& user, const std::wstring& password,
                bool modificationEvents);
  int32_t Logout();
  // Ends the login under way on another thread, or the next one, at once:
  // it answers RoSDK_EFAIL, having ended what it started. From any thread.
  void CancelLogin();
  // Ends every callback of the session at once, without ending the site's
  // threads: after it returns no callback starts any more, and those on
  // other threads have returned. For a logout asked for from inside a
  // callback, whose own thread the teardown cannot wait for.
  void SilenceCallbacks();

  // --- Event callbacks (AurelinManager.cpp) ---
  // Type-3 event callbacks all hang off one relay, registered with the event
  // callback manager at login: each event reaches each entry once.
  int32_t AddEventCallback(RoSDKCallbackEntry* entry);
  int32_t RemoveEventCallback(RoSDKCallbackEntry* entry);
  int32_t AddSiteEventCallback(RoSDKCallbackEntry* entry);
  int32_t RemoveSiteEventCallback(RoSDKCallbackEntry* entry);
  // The relay registered with the event callback manager: hands each site
  // event, its source as a camera key, to every entry of the bridge's list.
  static void RelayEvent(const ST_Rp_Event_Ext* event, void* bridge);

  // --- Identifier translation (AurelinManager.cpp) ---
  int32_t CameraKeyToIds(uint64_t ids[2], uint64_t key);
  int32_t IdsToCameraKey(ST_Rp_ID* key, uint64_t serverId, uint64_t deviceId);

  // --- Site queries (AurelinManager.cpp) ---
  int32_t GetDeviceList(ST_Rp_DeviceList_Ext* list);
  int32_t GetServerCameras(uint64_t serverId, ST_Rp_DeviceList_Ext* list);
  int32_t GetServerList(ST_Rp_ServerList* list);
  int32_t GetDeviceValue(uint64_t serverId, uint64_t deviceId, uint32_t* value);
  int32_t GetCameraProfiles(uint64_t serverId, uint64_t deviceId, std::vector<ST_Rp_StreamProfile>* profiles);
  int32_t QueryIOState(uint64_t serverId, uint64_t deviceId, uint8_t* state);
  int32_t GetOutputPrivilege(uint64_t serverId, uint64_t deviceId, uint8_t* privilege);
  int32_t SetOutput(uint64_t serverId, uint64_t deviceId, uint64_t state);
  int32_t GetPresets(uint64_t serverId, uint64_t deviceId, std::vector<ST_Rp_PTZPreset>* presets);
  int32_t ControlPTZ(uint64_t serverId, uint64_t deviceId, const ST_Rp_PTZCommand* command);
  int32_t GetCameraCapability(uint64_t serverId, uint64_t deviceId, uint64_t* capability);
  int32_t RequestRemoteInfo(uint64_t firstWord, uint32_t count, const ST_Rp_ID_Ext* ids);

  // --- Streams, playback and recording logs (AurelinManagerStreams.cpp) ---
  int32_t StartStream(RoSDKStreamRequest* request);
  int32_t StopStream(RoSDKStreamRequest* request);
  int32_t CloseLiveView(const int32_t* kind);
  int32_t EnableAudio(RoSDKStreamRequest* request);
  int32_t DisableAudio(RoSDKStreamRequest* request);
  int32_t GetCurrentFrame(RoSDKStreamRequest* request, ST_Rp_Frame* frame);
  int32_t OpenPlayback();
  int32_t ClosePlayback();
  int32_t PlaybackSeek(ST_Rp_DataTime time);
  int32_t PlaybackPlay();
  int32_t PlaybackReversePlay();
  int32_t PlaybackPause();
  int32_t PlaybackNextFrame();
  int32_t PlaybackPreviousFrame();
  int32_t PlaybackSetSpeed(double speed);
  int32_t PlaybackGetSpeed(double* speed);
  int32_t PlaybackGetTime(ST_Rp_DataTime* time);
  // The recordings of a local day on every recording server with cameras;
  // on RoSDK_OK `unanswered` (when given) receives how many of those
  // servers are missing from the list (not asked, or their fetch failed).
  int32_t QueryRecordLogs(ST_Rp_DataTime day, ST_Rp_RecordLogListExt* list, int32_t* unanswered = nullptr);

 private:
  // Login helpers (AurelinManager.cpp).
  IDeviceManager* DeviceManager() const;
  // Waits until the login has ended (true for success) or the login limit
  // has passed.
  bool WaitForLogin();
  void CreateManagers();
  void DeleteManagers();
  // The agents the site queries address by (server id, device id).
  IDIOAgent* FindIOAgent(uint64_t serverId, uint64_t deviceId);
  // The device's agent and the unit that holds it, or null.
  IDeviceUnitAgent* FindUnitOf(uint64_t serverId, uint64_t deviceId);
  // Whether the recording server that carries a device's requests has its
  // session up (during a failover, the server standing in): the agent of a
  // disconnected server drops what it is asked to send.
  bool ServerConnected(uint64_t serverId);

  // Stream helpers (AurelinManagerStreams.cpp).
  IStreamClient* FindLiveStreamClient(const RoSDKStreamRequest* request);
  static void RecordCallback(int32_t kind, int32_t count, const ST_Rp_RecordLogExt* records, void* query);

  IEventDispatcher* m_center = nullptr;
  IPlaybackControllerManager* m_playbackManager = nullptr;
  EventCallbackManager* m_eventManager = nullptr;
  StreamCallbackManager* m_streamManager = nullptr;
  RecordLogCallbackManager* m_recordLogManager = nullptr;
  RecordDateCallbackManager* m_recordDateManager = nullptr;
  QueryEventCallbackManager* m_queryEventManager = nullptr;
  PlaybackContext* m_playbackContext = nullptr;
  // The type-3 event callbacks, in order of registration; not owned.
  CallbackList m_eventCallbacks;
  // The one relay entry of the bridge in the event callback manager.
  RoSDKCallbackEntry m_relay;
  // Wakes the login wait when the site reports.
  std::mutex m_loginLock;
  std::condition_variable m_loginChanged;
  std::atomic<bool> m_loginReported{false};
  std::atomic<bool> m_loginCancelled{false};
};

}  // namespace rosdk
