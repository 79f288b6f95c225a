// A site's live streams, playback and recording logs.
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/IEventDispatcher.h"
#include "engine/devices/agents/DeviceAgentInterfaces.h"
#include "engine/devices/manager/IDeviceManager.h"
#include "engine/devices/playback/PlaybackControllerManager.h"
#include "engine/devices/servers/IServerAgent.h"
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

// What the recording-log callback gathers while a query waits.
struct RecordCollector {
  std::mutex lock;
  std::vector<ST_Rp_RecordLogExt> records;
  // Fetches that failed, or that their server dropped unasked.
  int32_t failures = 0;
};

// Wakes the query's wait at each finished log fetch; shared with the signal
// connection, which may still run on the device manager's thread after the
// query has disconnected it and returned.
struct FinishWaiter {
  std::mutex lock;
  std::condition_variable changed;
};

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

int32_t AurelinManager::QueryRecordLogs(ST_Rp_DataTime day, ST_Rp_RecordLogListExt* list) {
  IDeviceManager* devices = DeviceManager();
  if (!devices || !list || !m_recordLogManager) return RoSDK_EFAIL;
  const QDate date(day.year, day.month, day.day);
  if (!date.isValid()) return RoSDK_EFAIL;
  const QDateTime start = QDateTime(date, QTime(0, 0), Qt::LocalTime).toUTC();
  const QDateTime end = start.addDays(1);
  list->size = 0;
  list->items = nullptr;

  QList<QPair<qulonglong, qulonglong>> pairs;
  int32_t servers = 0;
  bool unreachable = false;
  for (IRecordingServerAgent* server : devices->GetRecordingServerAgents()) {
    const qulonglong serverId = server->GetServerId();
    QList<QPair<qulonglong, qulonglong>> own;
    for (IDeviceUnitAgent* unit : devices->GetDeviceUnitAgents(serverId)) {
      if (unit->GetUnitKind() != 0) continue;
      for (ICameraAgent* camera : unit->GetCameraAgents()) own.append(qMakePair(serverId, camera->GetDeviceId()));
    }
    if (own.isEmpty()) continue;
    // A disconnected server's agent drops the query and reports it finished
    // with nothing: it is not asked, and the others' cameras still answer.
    if (!ServerConnected(serverId)) {
      unreachable = true;
      continue;
    }
    pairs.append(own);
    ++servers;
  }
  // Every server with cameras is down: the day would look empty.
  if (servers == 0 && unreachable) {
    list->size = -1;
    return RoSDK_ENETWORK;
  }

  RecordCollector collector;
  std::unique_ptr<RoSDKCallbackEntry> entry(RoSDKCallbackEntry::Make(&AurelinManager::RecordCallback, &collector));
  m_recordLogManager->AddCallback(entry.get());
  auto waiter = std::make_shared<FinishWaiter>();
  // The record-log manager connected first, so its count has grown by the
  // time this wakes the wait.
  const QMetaObject::Connection woken =
      QObject::connect(devices, &IDeviceManager::GetLogFinished, [waiter](qulonglong, LogType, long long, long long) {
        std::lock_guard<std::mutex> l(waiter->lock);
        waiter->changed.notify_all();
      });
  if (servers > 0) {
    devices->SetLogUpdateTimerActive(false);
    devices->SetLogCacheEnabled(false);
    devices->GetLogs(pairs, start, end);
  }
  bool finished;
  {
    std::unique_lock<std::mutex> l(waiter->lock);
    finished = SysUtils::Clock::waitFor(l, waiter->changed, bridgeSettings().recordLogLimitMicros,
                                        [&] { return m_recordLogManager->GetLogFinishedCountIs(servers); });
  }
  QObject::disconnect(woken);
  m_recordLogManager->RemoveCallback(entry.get());
  if (!finished) return RoSDK_EFAIL;

  std::lock_guard<std::mutex> l(collector.lock);
  // No server answered after all (each dropped or failed its fetch): not
  // asked is not the same as nothing recorded.
  if (servers > 0 && collector.failures >= servers) {
    list->size = -1;
    return RoSDK_ENETWORK;
  }
  if (!collector.records.empty()) {
    list->items = new ST_Rp_RecordLogExt[collector.records.size()];
    std::copy(collector.records.begin(), collector.records.end(), list->items);
    list->size = static_cast<int32_t>(collector.records.size());
  }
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

void AurelinManager::RecordCallback(int32_t kind, int32_t count, const ST_Rp_RecordLogExt* records, void* collector) {
  if (!collector) return;
  auto* c = static_cast<RecordCollector*>(collector);
  if (kind == 2) {
    std::lock_guard<std::mutex> l(c->lock);
    ++c->failures;
    return;
  }
  if (kind != 0 || count <= 0 || !records) return;
  std::lock_guard<std::mutex> l(c->lock);
  c->records.insert(c->records.end(), records, records + count);
}

}  // namespace rosdk
