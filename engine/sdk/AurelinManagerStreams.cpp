// A site's live streams, playback and recording logs.
#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QTime>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "engine/core/IEventDispatcher.h"
#include "engine/devices/agents/DeviceAgentInterfaces.h"
#include "engine/devices/logs/LogRequestTracker.h"
#include "engine/devices/manager/IDeviceManager.h"
#include "engine/devices/playback/PlaybackControllerManager.h"
#include "engine/devices/servers/IServerAgent.h"
#include "engine/devices/support/Time64.h"
#include "engine/sdk/AurelinManager.h"
#include "engine/sdk/BridgeSettings.h"
#include "engine/sdk/PlaybackContext.h"
#include "engine/sdk/RecordLogCallbackManager.h"
#include "engine/sdk/SiteConversions.h"
#include "engine/sdk/StreamCallbackManager.h"
#include "engine/streaming/live/IStreamAgent.h"
#include "engine/streaming/live/LiveStreamClient.h"
#include "engine/streaming/playback/PlaybackStreamClient.h"
#include "sysutils/Clock.h"

namespace rosdk {

namespace {

// One recording query's own account of the site's log signals. The
// bridge's record-log manager and the device manager's signals are shared
// by every query of the bridge, and by the fetches that an earlier query
// which timed out left queued on its servers: only the failures of the
// fetches this query asked for, and the finishes of the servers it asked
// for the day it asked, count, and only records of its day are kept. A
// server's finish of a day comes once every fetch of that day waiting on
// it has ended, this query's among them, unless it was already on its way
// as this query asked. Shared with the signal
// connections, which may still run on an agent's thread after the query
// has disconnected them and returned.
struct RecordQuery {
  // The number its fetches carry (LogFetchAsker), one of its own.
  quint64 asker = 0;
  // The local day asked, in UTC ticks, and the UTC day under which its
  // fetches report their ends and failures.
  time64_t start = 0;
  time64_t end = 0;
  QDate fetchDay;
  long long fetchDayStart = 0;
  // The servers asked, each with the devices asked of it.
  std::map<qulonglong, QSet<qulonglong>> asked;

  std::mutex lock;
  std::condition_variable changed;
  std::set<qulonglong> finished;
  // Servers whose fetch failed or was dropped unasked.
  std::set<qulonglong> failed;
  std::vector<ST_Rp_RecordLogExt> records;
};

// A failed fetch names who asked for it, the devices it asked for and the
// UTC day of its start; it is this query's when this query asked for it and
// one of its unfinished servers was asked for exactly those devices that
// day. A fetch of the same day and devices that another query asked for (a
// query made at once, one that timed out and left it queued) is not.
void NoteFailure(RecordQuery& query, const QList<unsigned long long>& devices, const QDate& day, quint64 asker) {
  if (asker != query.asker || devices.isEmpty() || day != query.fetchDay) return;
  std::lock_guard<std::mutex> l(query.lock);
  for (const auto& server : query.asked) {
    if (query.finished.count(server.first) || query.failed.count(server.first)) continue;
    const auto askedOf = [&server](unsigned long long device) { return server.second.contains(device); };
    if (std::all_of(devices.begin(), devices.end(), askedOf)) {
      query.failed.insert(server.first);
      return;
    }
  }
}

// A server's fetches for the day ended: the device manager files the end
// under the UTC day of their start, or, when it answered from what it held,
// under the range asked.
void NoteFinish(RecordQuery& query, qulonglong serverId, LogType type, long long from) {
  if (type != LogTypeRecording || (from != query.fetchDayStart && from != query.start)) return;
  std::lock_guard<std::mutex> l(query.lock);
  if (!query.asked.count(serverId)) return;
  query.finished.insert(serverId);
  query.changed.notify_all();
}

// The records in arrival order, each once: two queries of the same day
// (one of them left over) deliver the same records to both.
std::vector<ST_Rp_RecordLogExt> Distinct(const std::vector<ST_Rp_RecordLogExt>& records) {
  std::set<std::array<uint64_t, 4>> seen;
  std::vector<ST_Rp_RecordLogExt> kept;
  for (const ST_Rp_RecordLogExt& record : records) {
    const std::array<uint64_t, 4> key{record.ID.centralID, record.ID.localID,
                                      static_cast<uint64_t>(LocalDataTimeToTime64(record.startTime)),
                                      static_cast<uint64_t>(LocalDataTimeToTime64(record.endTime))};
    if (seen.insert(key).second) kept.push_back(record);
  }
  return kept;
}

IPlaybackController* DefaultController(IPlaybackControllerManager* manager) {
  return manager ? manager->GetMainController() : nullptr;
}

// A command to the default controller: 4 when there is none.
template <typename Command>
int32_t Control(IPlaybackControllerManager* manager, Command command) {
  IPlaybackController* controller = DefaultController(manager);
  if (!controller) return RoSDK_EFAIL;
  command(controller);
  return RoSDK_OK;
}

}  // namespace

int32_t AurelinManager::StartStream(RoSDKStreamRequest* request) {
  if (!request || !m_streamManager) return RoSDK_EFAIL;
  if (request->kind == kPlaybackStream) {
    IDeviceManager* devices = m_center && m_playbackManager ? DeviceManager() : nullptr;
    IDeviceAgent* agent = devices ? devices->FindDeviceAgent(request->id0, request->id1) : nullptr;
    auto* streamAgent = dynamic_cast<Streaming::IStreamAgent*>(agent);
    IPlaybackController* controller = DefaultController(m_playbackManager);
    IPlaybackStreamClient* client = streamAgent && controller ? controller->GetStreamClient(streamAgent, 0) : nullptr;
    request->streamClient = client ? client->AsStreamClient() : nullptr;
  } else if (request->kind == kLiveStream) {
    request->streamClient = FindLiveStreamClient(request);
  }
  return m_streamManager->AddStream(request) ? RoSDK_OK : RoSDK_EFAIL;
}

int32_t AurelinManager::StopStream(RoSDKStreamRequest* request) {
  if (!request || !m_streamManager) return RoSDK_EFAIL;
  return m_streamManager->RemoveStream(request) ? RoSDK_OK : RoSDK_EFAIL;
}

int32_t AurelinManager::CloseLiveView(const int32_t* kind) {
  if (!m_streamManager) return RoSDK_EFAIL;
  m_streamManager->RemoveStreamsOfKind(kind ? *kind : kLiveStream);
  return RoSDK_OK;
}

int32_t AurelinManager::EnableAudio(RoSDKStreamRequest* request) {
  if (!m_streamManager) return RoSDK_EFAIL;
  return m_streamManager->EnableStreamAudio(request) ? RoSDK_OK : RoSDK_EFAIL;
}

int32_t AurelinManager::DisableAudio(RoSDKStreamRequest*) {
  if (!m_streamManager) return RoSDK_EFAIL;
  m_streamManager->DisableAllStreamAudio();
  return RoSDK_OK;
}

int32_t AurelinManager::GetCurrentFrame(RoSDKStreamRequest* request, ST_Rp_Frame* frame) {
  if (!m_streamManager || !frame) return RoSDK_EFAIL;
  SysUtils::RefcntPointer picture;
  int32_t width = 0;
  int32_t height = 0;
  int32_t size = 0;
  if (!m_streamManager->GetLastPicture(request, &picture, &width, &height, &size)) return RoSDK_EFAIL;
  delete[] frame->data;
  *frame = ST_Rp_Frame();
  frame->data = new uint8_t[static_cast<size_t>(size)];
  memcpy(frame->data, picture.buffer(), static_cast<size_t>(size));
  frame->length = size;
  frame->width = width;
  frame->height = height;
  return RoSDK_OK;
}

int32_t AurelinManager::OpenPlayback() {
  ClosePlayback();
  if (!m_center) return RoSDK_EFAIL;
  m_playbackManager = m_center->GetPlaybackControllerManager(0);
  if (!DefaultController(m_playbackManager)) return RoSDK_EFAIL;
  // The controller here has no viewing limit to switch on: its player
  // serves every recording the site's account may see.
  IDeviceManager* devices = DeviceManager();
  IManagementServerAgent* management = devices ? devices->GetManagementServerInterface() : nullptr;
  CExportController* exporter = management ? m_center->GetExportController(management->GetServerId()) : nullptr;
  m_playbackContext = new PlaybackContext(devices, exporter);
  return RoSDK_OK;
}

int32_t AurelinManager::ClosePlayback() {
  if (!m_playbackManager) return RoSDK_EFAIL;
  if (m_streamManager) m_streamManager->RemoveStreamsOfKind(kPlaybackStream);
  delete m_playbackContext;
  m_playbackContext = nullptr;
  return RoSDK_OK;
}

int32_t AurelinManager::PlaybackSeek(ST_Rp_DataTime time) {
  // Stands at the time, facing forward, until the next play command.
  return Control(m_playbackManager, [&](IPlaybackController* c) { c->PauseAt(LocalDataTimeToTime64(time)); });
}

int32_t AurelinManager::PlaybackPlay() {
  return Control(m_playbackManager, [](IPlaybackController* c) { c->Play(); });
}

int32_t AurelinManager::PlaybackReversePlay() {
  return Control(m_playbackManager, [](IPlaybackController* c) { c->ReversePlay(); });
}

int32_t AurelinManager::PlaybackPause() {
  // The player's stop keeps its position: it is the pause of this engine.
  return Control(m_playbackManager, [](IPlaybackController* c) { c->Stop(); });
}

int32_t AurelinManager::PlaybackNextFrame() {
  return Control(m_playbackManager, [](IPlaybackController* c) { c->NextFrame(nullptr); });
}

int32_t AurelinManager::PlaybackPreviousFrame() {
  return Control(m_playbackManager, [](IPlaybackController* c) { c->PreviousFrame(nullptr); });
}

int32_t AurelinManager::PlaybackSetSpeed(double speed) {
  return Control(m_playbackManager, [speed](IPlaybackController* c) { c->SetSpeed(speed); });
}

int32_t AurelinManager::PlaybackGetSpeed(double* speed) {
  if (!speed) return RoSDK_EFAIL;
  return Control(m_playbackManager, [speed](IPlaybackController* c) { *speed = c->GetSpeed(); });
}

int32_t AurelinManager::PlaybackGetTime(ST_Rp_DataTime* time) {
  if (!time) return RoSDK_EFAIL;
  return Control(m_playbackManager, [time](IPlaybackController* c) { *time = Time64ToLocalDataTime(c->GetTime()); });
}

int32_t AurelinManager::QueryRecordLogs(ST_Rp_DataTime day, ST_Rp_RecordLogListExt* list, int32_t* unanswered) {
  IDeviceManager* devices = DeviceManager();
  if (!devices || !list || !m_recordLogManager) return RoSDK_EFAIL;
  const QDate date(day.year, day.month, day.day);
  if (!date.isValid()) return RoSDK_EFAIL;
  const QDateTime start = QDateTime(date, QTime(0, 0), Qt::LocalTime).toUTC();
  const QDateTime end = start.addDays(1);
  list->size = 0;
  list->items = nullptr;

  auto query = std::make_shared<RecordQuery>();
  static std::atomic<quint64> askers{0};
  query->asker = ++askers;
  query->start = QDateTimeToTime64(start);
  query->end = QDateTimeToTime64(end);
  query->fetchDay = start.date();
  query->fetchDayStart = Time64OfUtcDay(query->fetchDay);
  QList<QPair<qulonglong, qulonglong>> pairs;
  int32_t unreachable = 0;
  for (IRecordingServerAgent* server : devices->GetRecordingServerAgents()) {
    const qulonglong serverId = server->GetServerId();
    QList<QPair<qulonglong, qulonglong>> own;
    for (IDeviceUnitAgent* unit : devices->GetDeviceUnitAgents(serverId)) {
      if (unit->GetUnitKind() != 0) continue;
      for (ICameraAgent* camera : unit->GetCameraAgents()) own.append(qMakePair(serverId, camera->GetDeviceId()));
    }
    if (own.isEmpty()) continue;
    // A disconnected server's agent drops the query and reports it failed:
    // it is not asked, and the others' cameras still answer.
    if (!ServerConnected(serverId)) {
      ++unreachable;
      continue;
    }
    QSet<qulonglong>& askedOf = query->asked[serverId];
    for (const auto& pair : own) askedOf.insert(pair.second);
    pairs.append(own);
  }
  const int32_t servers = static_cast<int32_t>(query->asked.size());
  // Every server with cameras is down: the day would look empty.
  if (servers == 0 && unreachable > 0) {
    list->size = -1;
    return RoSDK_ENETWORK;
  }

  std::unique_ptr<RoSDKCallbackEntry> entry(RoSDKCallbackEntry::Make(&AurelinManager::RecordCallback, query.get()));
  m_recordLogManager->AddCallback(entry.get());
  const QMetaObject::Connection failures =
      QObject::connect(devices, &IDeviceManager::GetLogFailed,
                       [query](QList<unsigned long long> ids, QDate failedDay, int, quint64 asker) {
                         NoteFailure(*query, ids, failedDay, asker);
                       });
  const QMetaObject::Connection finishes = QObject::connect(
      devices, &IDeviceManager::GetLogFinished, [query](qulonglong serverId, LogType type, long long from, long long) {
        NoteFinish(*query, serverId, type, from);
      });
  if (servers > 0) {
    devices->SetLogUpdateTimerActive(false);
    devices->SetLogCacheEnabled(false);
    const LogFetchAsker asking(query->asker);
    devices->GetLogs(pairs, start, end);
  }
  bool finished;
  {
    std::unique_lock<std::mutex> l(query->lock);
    finished = SysUtils::Clock::waitFor(l, query->changed, bridgeSettings().recordLogLimitMicros,
                                        [&] { return static_cast<int32_t>(query->finished.size()) == servers; });
  }
  QObject::disconnect(failures);
  QObject::disconnect(finishes);
  m_recordLogManager->RemoveCallback(entry.get());
  if (!finished) return RoSDK_EFAIL;

  std::lock_guard<std::mutex> l(query->lock);
  const int32_t failed = static_cast<int32_t>(query->failed.size());
  // No server answered after all (each dropped or failed its fetch): not
  // asked is not the same as nothing recorded.
  if (servers > 0 && failed >= servers) {
    list->size = -1;
    return RoSDK_ENETWORK;
  }
  const std::vector<ST_Rp_RecordLogExt> records = Distinct(query->records);
  if (!records.empty()) {
    list->items = new ST_Rp_RecordLogExt[records.size()];
    std::copy(records.begin(), records.end(), list->items);
    list->size = static_cast<int32_t>(records.size());
  }
  if (unanswered) *unanswered = unreachable + failed;
  return RoSDK_OK;
}

IStreamClient* AurelinManager::FindLiveStreamClient(const RoSDKStreamRequest* request) {
  IDeviceManager* devices = m_center ? DeviceManager() : nullptr;
  IDeviceAgent* agent = devices ? devices->FindDeviceAgent(request->id0, request->id1) : nullptr;
  IDeviceUnitAgent* unit = agent ? devices->FindDeviceUnitAgent(request->id0, agent->GetParentDeviceId()) : nullptr;
  if (!unit) return nullptr;
  const QList<ICameraAgent*> cameras = unit->GetCameraAgents();
  const auto camera = std::find_if(cameras.begin(), cameras.end(), [request](ICameraAgent* c) {
    return c->GetServerId() == request->id0 && c->GetDeviceId() == request->id1;
  });
  if (camera == cameras.end()) return nullptr;
  // Profiles 1 to 3 ask for the server's streams 0 to 2, numbered as
  // GetCameraProfiles reports them: the server's stream index, whatever
  // place the stream has in the camera's list. Any other number finds none.
  const int32_t wanted = request->profile - 1;
  for (const StreamProfileInfo& profile : (*camera)->GetStreamProfiles()) {
    if (profile.streamIndex >= 0 && profile.streamIndex < 3 && profile.streamIndex == wanted)
      return dynamic_cast<IStreamClient*>((*camera)->GetLiveVideoStreamClient(profile.streamIndex));
  }
  return nullptr;
}

void AurelinManager::RecordCallback(int32_t kind, int32_t count, const ST_Rp_RecordLogExt* records, void* query) {
  // Failures come to the query with the devices they name (NoteFailure).
  if (!query || kind != 0 || count <= 0 || !records) return;
  auto* q = static_cast<RecordQuery*>(query);
  std::lock_guard<std::mutex> l(q->lock);
  for (int32_t i = 0; i < count; ++i) {
    const time64_t from = LocalDataTimeToTime64(records[i].startTime);
    const time64_t to = LocalDataTimeToTime64(records[i].endTime);
    // Another query's day is not this one's.
    if (from < q->end && (to > q->start || from >= q->start)) q->records.push_back(records[i]);
  }
}

}  // namespace rosdk
