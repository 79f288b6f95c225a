// Remote-file player: plays the recordings of one recorder, up to 20 channels
// on one clock, over the ROPP remote-file requests. Every control call posts
// a message that the player's own thread carries out between its delivery
// cycles; pictures, audio and status codes go to C callbacks per channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/textprotocols/DateTime.h"
#include "engine/textprotocols/RpTypes.h"
#include "engine/textprotocols/player/ColorSpaceTransformer.h"
#include "engine/textprotocols/player/PlayerFilters.h"
#include "engine/textprotocols/player/RmtFileDataSource.h"
#include "engine/textprotocols/ropp/IRemoteFilePlayer.h"
#include "engine/textprotocols/transport/RoServerInfo.h"
#include "engine/textprotocols/transport/RpThread.h"
#include "sysutils/RecursiveMutex.h"

class CROPPClient;

// The caller's handle of a registered channel.
struct PlayerChannelRequest {
  uint32_t channel = 0;
  uint32_t reserved = 0;
};

struct PlayerOpenRequest {
  enum { kChannels = 96 };
  ST_Rp_DataTime start;
  ST_Rp_DataTime end;
  CDateTime unused;
  uint32_t unusedValues[3] = {1, 0, 0};
  uint64_t channelMask[2] = {0, 0};  // bit n: channel number n
  int32_t selectFirst[kChannels] = {};
  int32_t selectLast[kChannels] = {};
  int32_t selectEnabled[kChannels] = {};
};

typedef void (*PlayerVideoCallback)(ST_Rp_DataTime time, uint8_t* picture, int32_t length, int32_t width,
                                    int32_t height, void* user);
typedef void (*PlayerAudioCallback)(ST_Rp_DataTime time, uint8_t* pcm, int32_t size, int32_t bitsPerSample,
                                    int32_t sampleRate, int32_t channels, void* user);
typedef void (*PlayerStatusCallback)(int32_t code, void* user);
typedef void (*ExportProgressCallback)(uint64_t id, int32_t code, int32_t percent, int32_t extra, void* user);

// Copy of one channel's range into MP4 files (message 14); owned by the
// player once posted.
struct RmtExportRequest {
  uint64_t id = 0;  // low 32 bits: the channel number
  ST_Rp_DataTime start;
  ST_Rp_DataTime end;
  uint8_t withoutAudio = 0;
  std::string path;
  uint32_t mode = 4;
  ExportProgressCallback progress = nullptr;
  void* progressUser = nullptr;
  void* pictureCallback = nullptr;  // not used by the MP4 export
  void* pictureUser = nullptr;
};

struct RO_THREAD_MESSAGE {
  uint32_t code = 0;
  int32_t value = 0;
  uint64_t argument = 0;
  // What an open or an export message carries; a message dropped unread
  // takes it along.
  std::unique_ptr<PlayerOpenRequest> open;
  std::unique_ptr<RmtExportRequest> exportRequest;
};

class CRoMsgQueue : public std::list<RO_THREAD_MESSAGE> {
 public:
  virtual ~CRoMsgQueue() = default;
  // With `replace`, queued messages of the same code are first turned into
  // code 0 (dropped when taken), so repeated steps and seeks do not pile up.
  void Post(uint32_t code, int32_t value, uint64_t argument, bool replace);
  void Post(RO_THREAD_MESSAGE message);
  bool Take(RO_THREAD_MESSAGE* message);

 private:
  // Only covers the queue.
  std::mutex m_lock;
};

enum PlayerStatusCode : int32_t {
  kPlayerOpened = 1001,
  kPlayerOpenFailed = 1002,
  kPlayerReadFailed = 1007,
  kPlayerEndOfFile = 1008,
  kPlayerUnknownCodec = 1009,
  kPlayerExactNextStarted = 1501,
  kPlayerExactNextFound = 1502,
  kPlayerExactNextFailed = 1503,
  kPlayerExactPreviousStarted = 1511,
  kPlayerExactPreviousDone = 1512,
};

enum PlayerMessage : uint32_t {
  kMsgPlay = 1,
  kMsgPause = 2,
  kMsgStop = 3,
  kMsgReversePlay = 4,
  kMsgNextFrame = 5,
  kMsgPreviousFrame = 6,
  kMsgSeek = 7,
  kMsgReset = 8,
  kMsgOpen = 10,
  kMsgExport = 14,
  kMsgSpeed = 18,
  kMsgDropAudio = 22,
  kMsgExactPrevious = 27,
  kMsgExactNext = 28,
};

enum PlayerState : uint32_t { kPlayerStopped = 0, kPlayerPaused = 1, kPlayerPlaying = 2 };

enum ExportProgressCode : int32_t {
  kExportDone = 0,
  kExportProgress = 1,
  kExportNotOpened = 3,
  kExportEmptyRange = 4,
  kExportFailed = 6,
  kExportNextPart = 10,
};

class CH264Player : public CRpThread, public IRemoteFilePlayer {
 public:
  enum { kSlots = 20, kChannels = 96 };

  explicit CH264Player(const RoServerInfoW& info);
  ~CH264Player() override;

  bool Start();
  void Stop() override;

  void Play(int channel, bool forward);
  void ReversePlay();
  void Pause(int channel);
  void NextFrame();
  void PreviousFrame();
  void SetSpeed(float speed);
  void Seek(const ST_Rp_DataTime& time);
  int OpenFileInfo(const PlayerOpenRequest* request);
  void ResetChannel(int slot);
  // Posts an export (message 14); the player owns the request from here on.
  void PostExport(RmtExportRequest* request);

  float GetSpeed() const { return m_speed.load(); }
  void GetTime(ST_Rp_DataTime* out);
  void GetState(int* state) const { *state = static_cast<int>(m_state.load()); }
  bool IsConnected() const { return m_connected.load() != 0; }
  void SetConnected(uint8_t connected) { m_connected = connected; }
  void SetClient(CROPPClient* client) { m_client = client; }
  CROPPClient* GetClient() const { return m_client; }
  void SetChannelCallbacks(uint32_t channel, PlayerVideoCallback video, void* videoUser, PlayerAudioCallback audio,
                           void* audioUser, PlayerStatusCallback status, void* statusUser);
  void SetChannelTransformOption(uint32_t channel, int option);
  void AddChannel(PlayerChannelRequest* request, const uint64_t* recordIndex);
  void RemoveChannel(PlayerChannelRequest* request);
  int GetCurrentFrame(uint32_t channel, ST_Rp_Frame* frame);
  // The declared colour of the picture the channel's video callback is
  // receiving (or received last); limited-range BT.601 before the first.
  rodex::PictureColour ChannelColour(uint32_t channel) const;

  // The millisecond clock the player paces by (the monotonic clock unless
  // replaced before Start, as tests do to step time by hand).
  void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }
  // Export cancel: checked after every progress report.
  void CancelExport() { m_exportCancel = 1; }
  uint32_t GetDuration() const { return m_duration.load(); }
  uint32_t GetPosition() const { return m_position.load(); }
  int GetDropMode() const { return static_cast<int>(m_dropMode.load()); }
  bool IsReverse() const { return m_reverse.load() != 0; }
  uint32_t GetCycleSleepMs() const { return m_cycleSleep.load(); }

 protected:
  int Run() override;

 private:
  struct ChannelRecord {
    uint64_t channel = 0;
    uint8_t endOfFile = 0;
    std::unique_ptr<CRmtFileDataSource> source;
    int32_t height = 0;
    int32_t width = 0;
  };
  struct ChannelSlot {
    ChannelMedia media;
    uint8_t stillFrame = 0;
    int64_t lastDelivered = 0;
    int64_t seekTarget = 0;
    uint64_t recordIndex = 0;
    ChannelRecord records[2];
    bool direct = false;  // the video chain runs on the reading thread (export)
    // Backward play shows each key picture once, newest first: the last
    // one shown, the last one read for it (-1: none yet), and whether the
    // recorder has nothing older to give.
    int64_t backShown = -1;
    int64_t backFetched = -1;
    bool backDone = false;
    ChannelRecord& current() { return records[recordIndex]; }
    bool active() { return current().source != nullptr; }
  };
  struct Callbacks {
    PlayerVideoCallback video = nullptr;
    void* videoUser = nullptr;
    PlayerAudioCallback audio = nullptr;
    void* audioUser = nullptr;
    PlayerStatusCallback status = nullptr;
    void* statusUser = nullptr;
  };
  enum SeekMode { kReadOne, kCatchUp, kCatchUpKeepMode, kCatchUpWithAudio };

  uint32_t Now();
  void UpdateClock();
  void Handle(RO_THREAD_MESSAGE& message);
  void HandlePlay(int value);
  void HandlePause(int value);
  void HandleReversePlay();
  void HandleNextFrame(uint64_t step);
  void HandlePreviousFrame(uint64_t step);
  void HandleSpeed(float speed);
  void HandleDropAudio(int value, int64_t slot);
  void HandleExactPrevious(uint64_t channel);
  void HandleExactNext(uint64_t channel);
  void OpenRecord(std::unique_ptr<PlayerOpenRequest> request);
  void ReturnToNormalSpeed();
  void SetDropMode(uint32_t mode);
  void SeekAll(uint32_t target, bool catchUp);
  void SeekChannel(int slot, int64_t target, SeekMode mode);
  void CatchUp(int slot, int64_t target, bool changeMode, bool skipAudio);
  bool ReadFrame(int slot, bool skipKey, bool skipNonKey, bool skipAudio, int64_t* setTime = nullptr,
                 bool* headerChanged = nullptr);
  void FillChannels();
  void FetchBackward(int slot);
  void ForgetBackward(ChannelSlot& slot, int64_t shown);
  void DeliverAudio();
  void DeliverVideo();
  void DeliverPicture(ChannelSlot& slot, rodex::FrameAttributes* picture);
  void StopPlayback(int value);
  void ResetSlots(int value);
  void ResetSlot(ChannelSlot& slot);
  void RestartSlot(int slot, int64_t target, SeekMode mode);
  void SendStatus(uint64_t channel, int32_t code);
  bool RebuildChain(ChannelSlot& slot);

  // Export (message 14).
  void HandleExport(std::unique_ptr<RmtExportRequest> request);
  enum PartResult { kPartFailed, kPartRefused, kPartDone, kPartNext };
  // finishedPart: the part before this one, announced once this one's file
  // is open (-1 for the first part).
  PartResult ExportPart(int slot, RmtExportRequest& request, const std::string& path, int64_t* t1, int64_t t2,
                        bool* opened, int32_t finishedPart);
  void LogExport(const RmtExportRequest& request, int type);
  void ReportExport(RmtExportRequest& request, int32_t code, int32_t percent, int32_t extra);

  std::atomic<uint8_t> m_reverse{0};
  uint8_t m_clockTouched = 0;
  std::atomic<uint8_t> m_connected{0};
  std::atomic<uint8_t> m_exportCancel{0};
  uint8_t m_positionJumped = 0;
  uint64_t m_recordIndex[kChannels] = {};
  CRoMsgQueue m_queue;
  ChannelSlot m_slots[kSlots];
  std::atomic<uint32_t> m_state{kPlayerStopped};
  std::atomic<uint32_t> m_position{0};
  uint32_t m_lastTick = 0;
  std::atomic<uint32_t> m_dropMode{0};
  std::atomic<uint32_t> m_cycleSleep{1};
  CDateTime m_start;
  CDateTime m_end;
  // The callbacks run after it is let go.
  std::mutex m_timeLock;  // start and end, read by GetTime
  RoServerInfo m_info;
  std::atomic<uint32_t> m_duration{0};
  std::atomic<float> m_speed{1.0f};
  PlayerOpenRequest m_openRequest;
  uint64_t m_addedChannels[2] = {0, 0};
  // Calls the user's video, audio and status callbacks under the lock, so a
  // channel cannot go while one runs; re-entry from the callbacks is allowed.
  SysUtils::RecursiveMutex m_callbackLock;
  Callbacks m_callbacks[kChannels];
  // Range in the low byte, matrix above it: written before each picture
  // callback, read without a lock.
  std::atomic<uint32_t> m_colours[kChannels]{};
  CROPPClient* m_client = nullptr;
  std::vector<std::unique_ptr<PlayerChannelRequest>> m_channelRequests;
  std::vector<std::unique_ptr<color_space_transformer>> m_transformers;
  uint8_t m_raw[kChannels] = {};
  std::function<uint32_t()> m_clock;
};
