// Playback controllers: the engine object behind one playback view. Owns a
// player and its clock, a registry of the view's playback stream clients,
// forwards the transport commands to the player, and moves camera streams
// between a recording server and its failover server when the site's
// failover detector says so.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

#include "engine/streaming/live/FrameInfo.h"
#include "sysutils/Time64.h"

namespace Streaming {
class IStreamAgent;
}
class IStreamClient;
class IPlaybackStreamClient;
class CPlaybackStreamClient;
class CPlaybackThumbnailStreamClient;

// What the site dispatcher answers for the controllers (it implements these
// callbacks; the streaming layer sits below it and never sees its classes).
struct FailoverSegment {
  uint64_t serverId = 0;         // the server asked about
  uint64_t servingServerId = 0;  // the server holding the piece: a failover server or the server itself
  uint64_t deviceId = 0;
  time64_t start = 0;
  time64_t end = 0;
};
// Writes the host and port under which a server of the site is reached;
// writes nothing for a server the site does not have.
typedef void (*ServerAddressLookup)(uint64_t serverId, QString* host, int* port, void* user);
// Splits [start, end] of one source into the pieces recorded by one server each.
typedef void (*FailoverSegmentQuery)(QList<FailoverSegment>* out, uint64_t serverId, uint64_t deviceId, time64_t start,
                                     time64_t end, void* user);

struct PlaybackPosition {
  time64_t time = 0;
  double speed = 1.0;
  bool reverse = false;
};

// What the failover detector calls on every registered controller. The maps
// go from failover server id to recording server id.
class IFailoverHandler {
 public:
  virtual void GetPlaybackPosition(PlaybackPosition* out) = 0;
  virtual void PrepareFailover(const QMap<qulonglong, qulonglong>& map) = 0;
  virtual void ApplyFailover(const QMap<qulonglong, qulonglong>& map) = 0;
  virtual ~IFailoverHandler() = default;
};

class IPlaybackController {
 public:
  virtual ~IPlaybackController() = default;
  virtual void LogStatistics() = 0;
  // The agent must not be null.
  virtual IPlaybackStreamClient* GetStreamClient(Streaming::IStreamAgent* agent, int profile) = 0;
  virtual void RefreshServerAddresses() = 0;
  virtual void Play() = 0;
  virtual void CloseAll() = 0;
  virtual void ReversePlay() = 0;
  virtual void Stop() = 0;
  virtual void PauseAt(time64_t t) = 0;
  virtual void NextFrame(IPBPlayer::Session* session) = 0;
  virtual void PreviousFrame(IPBPlayer::Session* session) = 0;
  virtual void JumpForward() = 0;
  virtual void JumpBackward() = 0;
  virtual void SetJumpInterval(time64_t interval) = 0;
  virtual void SetSpeed(double speed) = 0;
  virtual double GetSpeed() = 0;
  virtual time64_t GetTime() = 0;
  virtual void SetTimeRange(bool enabled, time64_t start, time64_t end) = 0;
  virtual void GetTimeRange(bool* enabled, time64_t* start, time64_t* end) = 0;
  virtual bool IsWithinTimeRange() = 0;
  virtual bool RemoveSession(IPBPlayer::Session** session) = 0;
  virtual IPlaybackStreamClient* CreateThumbnailClient(Streaming::IStreamAgent* agent) = 0;
  virtual void ReleaseThumbnailClient() = 0;
  virtual void SeekThumbnail(time64_t t) = 0;
};

class IRemotePlaybackController : public virtual IPlaybackController {
 public:
  // Device id to the client's bit rate.
  virtual bool GetBitRates(std::map<uint64_t, float>& out) = 0;
};

// What the local-mode operations carry; the player of this system gives them
// no meaning (its local placeholders do nothing).
struct LocalCommandRecord {
  int32_t code = 0;
  int64_t value = 0;
};

// The ask for the recorded ranges of one device that the local store holds.
struct LocalVideoLogRequest {
  uint64_t reserved = 0;  // always 0
  uint64_t deviceId = 0;
  uint64_t unused[4] = {0, 0, 0, 0};
};

// One recorded range of the local store: the server that recorded it, its
// start and length in Time64 units.
struct LocalVideoLogItem {
  uint64_t serverId = 0;
  int64_t start = 0;
  int64_t length = 0;
  int64_t reserved = 0;
};

// The answer: the caller asks first with no array for the number of items,
// then again with an array of that many.
struct LocalVideoLogResult {
  uint64_t unused[2] = {0, 0};
  LocalVideoLogItem* items = nullptr;
  int32_t count = 0;
};

// One channel of an opened recording set, as the local archive site lists them.
struct LocalChannelRecord {
  uint64_t archiveId = 0;
  uint64_t channelId = 0;  // the upper 32 bits identify the channel's device
  // UTF-8: the device name, a line feed, the channel name; zero-terminated.
  char name[260] = {};
};

class ILocalPlaybackController : public virtual IPlaybackController {
 public:
  // Opens a folder of recordings (LocalArchiveReader.h) for playback and
  // export under the archive id; its cameras are played and exported with
  // that id as their target server id and a channel id as their device id.
  virtual void OpenFolder(const QString& folder, uint64_t archiveId) = 0;
  // Without a buffer writes the number of channels of the opened folders to
  // *count; with one fills at most *count records and writes how many.
  virtual void ListChannels(LocalChannelRecord* buffer, int32_t* count) = 0;
  // Sets `result.count` and, when `result.items` is given, fills at most
  // that many items of the day (year, month, day) of the device.
  virtual void QueryLocalVideoLog(const LocalVideoLogRequest& request, int32_t year, int32_t month, int32_t day,
                                  LocalVideoLogResult& result) = 0;
  virtual void AddLocalFile(const QString& path, int64_t datum) = 0;
  virtual void ScanLocalFolder(const QString& path, int64_t datum) = 0;
  virtual void LocalCommand(LocalCommandRecord record, int64_t a, int64_t b, int64_t c, int64_t d) = 0;
  virtual int LocalQuery(int64_t a, int64_t b) = 0;
  // One character per flag of the local day ("1" set, "0" not), `offset`
  // minutes east of UTC; the player's answer.
  virtual int GetLocalRecordFlags(const QDate& day, int offset, std::string& out) = 0;
  // A fresh local-mode player in place of the current one.
  virtual void ResetPlayer() = 0;
};

class CPlaybackController : public IFailoverHandler, public virtual IPlaybackController {
 public:
  CPlaybackController();
  // Releases the thumbnail client, closes every client and the player.
  ~CPlaybackController() override;
  CPlaybackController(const CPlaybackController&) = delete;
  CPlaybackController& operator=(const CPlaybackController&) = delete;

  void SetCallbacks(ServerAddressLookup lookup, void* lookupUser, FailoverSegmentQuery query, void* queryUser);
  void ClearCallbacks();
  IPBPlayer* GetPlayer() { return player_; }

  void GetPlaybackPosition(PlaybackPosition* out) override;
  void PrepareFailover(const QMap<qulonglong, qulonglong>& map) override;
  void ApplyFailover(const QMap<qulonglong, qulonglong>& map) override;

  void LogStatistics() override;
  IPlaybackStreamClient* GetStreamClient(Streaming::IStreamAgent* agent, int profile) override;
  void RefreshServerAddresses() override;
  void Play() override;
  void CloseAll() override;
  void ReversePlay() override;
  void Stop() override;
  void PauseAt(time64_t t) override;
  void NextFrame(IPBPlayer::Session* session) override;
  void PreviousFrame(IPBPlayer::Session* session) override;
  void JumpForward() override;
  void JumpBackward() override;
  void SetJumpInterval(time64_t interval) override;
  void SetSpeed(double speed) override;
  double GetSpeed() override;
  time64_t GetTime() override;
  void SetTimeRange(bool enabled, time64_t start, time64_t end) override;
  void GetTimeRange(bool* enabled, time64_t* start, time64_t* end) override;
  bool IsWithinTimeRange() override;
  bool RemoveSession(IPBPlayer::Session** session) override;
  IPlaybackStreamClient* CreateThumbnailClient(Streaming::IStreamAgent* agent) override;
  void ReleaseThumbnailClient() override;
  void SeekThumbnail(time64_t t) override;

  // For checks: the registry's keys in order.
  QList<QString> ClientKeys();

 protected:
  // Writes the host and port of `serverId` into the record (unchanged without a lookup).
  void ResolveAddress(uint64_t serverId, SConnectInfo* record);

  IPBPlayer* player_ = nullptr;
  std::mutex registryLock_;
  std::map<QString, std::unique_ptr<CPlaybackStreamClient>> registry_;
  bool rangeEnabled_ = false;
  time64_t rangeStart_ = 0;
  time64_t rangeEnd_ = 0;
  // Set by the transport commands, read by the failover detector's thread.
  std::atomic<bool> reverse_{false};
  std::mutex callbackLock_;
  ServerAddressLookup lookup_ = nullptr;
  void* lookupUser_ = nullptr;
  FailoverSegmentQuery query_ = nullptr;
  void* queryUser_ = nullptr;
  std::unique_ptr<CPlaybackThumbnailStreamClient> thumbnail_;
};

class CRemotePlaybackController : public CPlaybackController, public IRemotePlaybackController {
 public:
  // With a remote-mode player.
  CRemotePlaybackController();
  bool GetBitRates(std::map<uint64_t, float>& out) override;
};

class CLocalPlaybackController : public CPlaybackController, public ILocalPlaybackController {
 public:
  // With a local-mode player.
  CLocalPlaybackController();
  void OpenFolder(const QString& folder, uint64_t archiveId) override;
  void ListChannels(LocalChannelRecord* buffer, int32_t* count) override;
  void AddLocalFile(const QString& path, int64_t datum) override;
  void ScanLocalFolder(const QString& path, int64_t datum) override;
  void LocalCommand(LocalCommandRecord record, int64_t a, int64_t b, int64_t c, int64_t d) override;
  int LocalQuery(int64_t a, int64_t b) override;
  int GetLocalRecordFlags(const QDate& day, int offset, std::string& out) override;
  // The local player keeps no video log: the result stays as given.
  void QueryLocalVideoLog(const LocalVideoLogRequest& request, int32_t year, int32_t month, int32_t day,
                          LocalVideoLogResult& result) override;
  // Clients still registered would refer to the released player: they are
  // closed first.
  void ResetPlayer() override;
};
