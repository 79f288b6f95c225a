// Login and logout of a site, its event callbacks, the camera-key
// translation and the site queries.
#include "engine/sdk/AurelinManager.h"

#include <QVector>
#include <algorithm>
#include <functional>

#include "engine/core/CoreRecords.h"
#include "engine/core/IEventDispatcher.h"
#include "engine/core/RoAgentCore.h"
#include "engine/devices/manager/IDeviceManager.h"
#include "engine/sdk/BridgeSettings.h"
#include "engine/sdk/EventCallbackManager.h"
#include "engine/sdk/PlaybackContext.h"
#include "engine/sdk/QueryEventCallbackManager.h"
#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/RecordDateCallbackManager.h"
#include "engine/sdk/RecordLogCallbackManager.h"
#include "engine/sdk/SiteConversions.h"
#include "engine/sdk/StreamCallbackManager.h"
#include "sysutils/Clock.h"

namespace rosdk {

namespace {

// The two login states the wait tells apart by name; any other value counts as a login under way.
constexpr int kLoggedOut = 0, kLoggedIn = 2;
// The role every bridge login asks for.
constexpr quint64 kBridgeRole = 7;
// The rights table's output item and its control right.
constexpr int kOutputItemClass = 15, kOutputControlRight = 301;
// The management agent's step that fetches a server's device list.
constexpr int kDeviceListStep = 2;
constexpr int kStepAccepted = 1000;

// Bits that GetCameraCapability joins with OR: audio, PTZ and IO together give 1 + 4 + 8 = 13.
constexpr uint64_t kCapabilityAudio = 1, kCapabilityTalk = 2, kCapabilityPtz = 4, kCapabilityIo = 8;

std::string Utf8(const std::wstring& text) { return WStringToQString(text).toStdString(); }

// An empty text (one zero unit), as every description the bridge hands out.
wchar_t* EmptyText() { return NewWideCString(std::wstring()); }

// The name and the description are allocated anew for each record and go out with it; nothing here
// releases them.
ST_Rp_SubDevice_Ext SubDevice(IDeviceAgent* agent) {
  ST_Rp_SubDevice_Ext out{};
  out.ID = {agent->GetServerId(), agent->GetDeviceId()};
  out.name = NewWideCString(agent->GetName());
  out.description = EmptyText();
  return out;
}

// Serves camera, PTZ and IO agents alike. Null agents are sorted out before anything is sized, so
// size counts just the filled items and a reader finds no blank record in between.
template <typename Agent>
ST_Rp_SubDevice_Ext_List SubDevices(const QList<Agent*>& agents) {
  ST_Rp_SubDevice_Ext_List list{};
  std::vector<Agent*> kept;
  for (Agent* agent : agents)
    if (agent) kept.push_back(agent);
  list.size = kept.size();
  list.items = NewItems<ST_Rp_SubDevice_Ext>(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) list.items[i] = SubDevice(kept[i]);
  return list;
}

ST_Rp_Device_Ext Device(IDeviceUnitAgent* unit) {
  ST_Rp_Device_Ext out{};
  out.ID = {unit->GetServerId(), unit->GetDeviceId()};
  out.name = NewWideCString(unit->GetName());
  out.description = EmptyText();
  out.SensorDevices = SubDevices(unit->GetCameraAgents());
  out.PTZDevices = SubDevices(unit->GetPTZAgents());
  // Inputs and outputs come from the agents in one list; the direction each agent reports decides
  // which of the two lists it joins.
  QList<IDIOAgent*> inputs, outputs;
  for (IDIOAgent* io : unit->GetDIOAgents())
    if (io) (io->IsInput() ? inputs : outputs).append(io);
  out.DIDevices = SubDevices(inputs);
  out.DODevices = SubDevices(outputs);
  return out;
}

ST_Rp_Device_Ext_List Devices(const std::vector<IDeviceUnitAgent*>& units) {
  ST_Rp_Device_Ext_List list{};
  list.size = units.size();
  list.items = NewItems<ST_Rp_Device_Ext>(units.size());
  for (size_t i = 0; i < units.size(); ++i) list.items[i] = Device(units[i]);
  return list;
}

// One group per server: video units as Devices, any other unit as IODevices.
ST_Rp_DeviceGroup_Ext Group(IDeviceManager* model, IRecordingServerAgent* server) {
  ST_Rp_DeviceGroup_Ext group{};
  group.name = NewWideCString(server->GetName());
  group.description = EmptyText();
  std::vector<IDeviceUnitAgent*> video, io;
  for (IDeviceUnitAgent* unit : model->GetDeviceUnitAgents(server->GetServerId()))
    if (unit) (unit->GetUnitKind() == 0 ? video : io).push_back(unit);
  group.Devices = Devices(video);
  group.IODevices = Devices(io);
  return group;
}

// The group records are copied as they are, so their strings and nested arrays pass to the list
// and the vector must not release them. What the list held before is overwritten without being
// released. The logical group is left empty.
void SetGroups(ST_Rp_DeviceList_Ext* list, const std::vector<ST_Rp_DeviceGroup_Ext>& groups) {
  list->PhysicalGroup.size = groups.size();
  list->PhysicalGroup.items = NewItems<ST_Rp_DeviceGroup_Ext>(groups.size());
  std::copy(groups.begin(), groups.end(), list->PhysicalGroup.items ? list->PhysicalGroup.items : nullptr);
  list->LogicalGroup = {0, nullptr};
}

// Whole milliseconds, the time stamp that ControlPTZ puts on each command.
uint64_t NowMillis() { return static_cast<uint64_t>(SysUtils::Clock::nowMicros() / 1000); }

// The four axes of a move record: direction 1 or 2 names the axis.
bool Names(int32_t direction) { return direction == 1 || direction == 2; }
// Pan has the opposite sign of the other axes: direction 1 gives -1 here but +1 in Axis, and
// direction 2 gives +1 here but -1 there. Any other direction gives 0, no movement on that axis.
int Pan(int32_t direction) { return direction == 2 ? 1 : direction == 1 ? -1 : 0; }
int Axis(int32_t direction) { return direction == 1 ? 1 : direction == 2 ? -1 : 0; }

}  // namespace

// The relay entry is filled once and lives as long as this object; CreateManagers registers it
// with the new event manager after each login. RelayEvent gets this object back through the
// context pointer.
AurelinManager::AurelinManager() {
  m_relay.callback = reinterpret_cast<RoSDKCallbackEntry::Function>(&AurelinManager::RelayEvent);
  m_relay.context = this;
}

// Without a login, Logout returns its error at once and there is nothing to undo.
AurelinManager::~AurelinManager() { Logout(); }

// Null while there is no center, which the queries below turn into their error code. The center is
// set before the login is complete, so a model found here does not prove that the site is logged
// in.
IDeviceManager* AurelinManager::DeviceManager() const { return m_center ? m_center->GetDeviceManager() : nullptr; }

// Loops over the login state until the session can be used, the login ends, a cancel arrives or
// the time limit passes. Between two looks it sleeps on m_loginChanged, which the site's reports
// and CancelLogin notify. The poll interval bounds the sleep, so readiness that no signal
// announces is noticed too.
bool AurelinManager::WaitForLogin() {
  const BridgeSettings& settings = bridgeSettings();
  // Fixed once before the loop, so that reports waking the wait do not extend the limit.
  const int64_t deadline = SysUtils::Clock::nowMicros() + settings.loginLimitMicros;
  bool started = false;
  for (;;) {
    if (m_loginCancelled) return false;
    // Read without the wait's lock, which the site's reports take on the
    // dispatcher's thread; a report missed in between costs one poll.
    const int state = m_center->GetLoginState();
    // Logged in, the session is of use once its lists are in and its
    // recording servers' sessions are up (or their addresses all failed):
    // before that, the device list is empty and commands would be dropped.
    if (state == kLoggedIn && m_center->IsSiteReady()) return true;
    // Stays true once set: a later return to the logged-out state then means that the login has
    // ended, not that it has yet to begin.
    started = started || state != kLoggedOut;
    // A management agent that exists while the site is logged out has seen
    // its login end, once the login was seen under way or the site has
    // reported: the dispatcher makes the agent before the agent enters its
    // login, and a look in between must not end the wait.
    IDeviceManager* model = DeviceManager();
    if (state == kLoggedOut && model && model->GetManagementServerInterface() && (started || m_loginReported))
      return false;
    // At the limit a site logged in is kept as far as it is ready: what it
    // cannot carry out yet answers an error of its own.
    const int64_t left = deadline - SysUtils::Clock::nowMicros();
    if (left <= 0) return state == kLoggedIn;
    std::unique_lock<std::mutex> lock(m_loginLock);
    // A cancel told between the look above and this lock has woken nobody.
    if (m_loginCancelled) return false;
    // The sleep is the shorter of the poll interval and the time left. With 20000 microseconds
    // left and a poll of 50000, it lasts 20000, so the limit is not overrun by a whole poll.
    const int64_t poll = state == kLoggedIn ? settings.readyPollMicros : settings.loginPollMicros;
    SysUtils::Clock::waitFor(lock, m_loginChanged, std::min(left, poll));
  }
}

// Blocks the calling thread until the site is logged in or the login has failed. It makes the
// center, hooks the wake-up to the center's reports, starts the login and leaves the verdict to
// WaitForLogin. The managers are created after success only; a failure puts m_center back to null.
int32_t AurelinManager::Login(const std::wstring& host, int32_t port, const std::wstring& user,
                              const std::wstring& password, bool modificationEvents) {
  // One login at a time: a second call fails until Logout has cleared m_center. A cancel told
  // before the login counts as well and makes it fail here.
  if (m_center || m_loginCancelled) return RoSDK_EFAIL;
  IRoAgentCore* factory = RoAgentCore::Instance();
  IEventDispatcher* center = nullptr;
  if (!factory->CreateEventDispatcher(&center) || !center) return RoSDK_EFAIL;
  // Set before the login starts, because WaitForLogin reads the state through m_center.
  m_center = center;
  const std::string& cacheFolder = bridgeSettings().cacheFolder;
  if (!cacheFolder.empty()) {
    center->SetNameTexts(0, QString::fromStdString(cacheFolder), QStringLiteral("EMap"));
    center->SetNameTexts(1, QString::fromStdString(cacheFolder), QStringLiteral("Setting"));
  }
  // Every report of the site wakes the wait, which then reads the state.
  m_loginReported = false;
  // The flag is raised before the notify, so the woken wait already sees it when it judges a
  // logged-out state.
  auto wake = [this] {
    m_loginReported = true;
    std::lock_guard<std::mutex> guard(m_loginLock);
    m_loginChanged.notify_all();
  };
  // Direct connections run wake in the thread that emits the signal. A queued call would need an
  // event loop, and this thread is about to block in WaitForLogin.
  const QList<QMetaObject::Connection> wakers = {
      QObject::connect(center, &IEventDispatcher::LoggedIn, center, wake, Qt::DirectConnection),
      QObject::connect(center, &IEventDispatcher::LoggedOut, center, wake, Qt::DirectConnection),
      QObject::connect(center, &IEventDispatcher::ErrorOccurred, center, wake, Qt::DirectConnection),
      QObject::connect(center, &IEventDispatcher::BgLoggedIn, center, wake, Qt::DirectConnection),
      QObject::connect(center, &IEventDispatcher::ChangeServerConnection, center, wake, Qt::DirectConnection)};
  center->SetModificationEventEnabled(modificationEvents);
  LoginRoleParam role;
  role.appRoleType = kBridgeRole;
  center->Login(Utf8(host), port, Utf8(user), Utf8(password), role, kSiteTypeUnprobed);
  const bool loggedIn = WaitForLogin();
  // The wake-ups serve the wait alone. They are cut on both outcomes, before the logout of a
  // failed login can emit further reports into them.
  for (const QMetaObject::Connection& waker : wakers) QObject::disconnect(waker);
  if (!loggedIn) {
    // A login given up at its limit is still running: end it before the
    // center goes.
    center->LogoutAll();
    factory->ReleaseEventDispatcher(center);
    m_center = nullptr;
    return RoSDK_EFAIL;
  }
  CreateManagers();
  return RoSDK_OK;
}

// Meant for another thread while Login blocks. The flag is set under the lock the wait holds when
// it checks it for the last time, so the cancel is either seen there or wakes the sleep. Login
// itself then logs out and releases the center.
void AurelinManager::CancelLogin() {
  std::lock_guard<std::mutex> guard(m_loginLock);
  m_loginCancelled = true;
  m_loginChanged.notify_all();
}

// Runs at the end of a successful login and builds the objects that turn the site's signals into
// callbacks. They take the model's pointer, so they belong to this one session and Logout must
// take them down with it.
void AurelinManager::CreateManagers() {
  IDeviceManager* model = DeviceManager();
  delete m_eventManager;
  m_eventManager = new EventCallbackManager(model);
  // Direct slots run on the thread that emits, which means that event callbacks arrive on the
  // site's threads and not on the one that called Login. It is also why Logout ends those threads
  // before it deletes the managers.
  const auto direct = Qt::DirectConnection;
  QObject::connect(m_center, &IEventDispatcher::EventNotified, m_eventManager, &EventCallbackManager::EventCallback,
                   direct);
  QObject::connect(m_center, &IEventDispatcher::ServerSettingUpdate, m_eventManager,
                   &EventCallbackManager::ServerSettingUpdateCallback, direct);
  // Without a model the center's own signals are still connected; just the three signals of the
  // model are left out.
  if (model) {
    QObject::connect(model, &IDeviceManager::StartRecording, m_eventManager,
                     &EventCallbackManager::StartRecordingCallback, direct);
    QObject::connect(model, &IDeviceManager::StartManualRecording, m_eventManager,
                     &EventCallbackManager::StartManualRecordingCallback, direct);
    QObject::connect(model, &IDeviceManager::UpdatePTZControlLock, m_eventManager,
                     &EventCallbackManager::UpdatePTZControlLockCallback, direct);
  }
  QObject::connect(m_center, &IEventDispatcher::ServerConnectionChanged, m_eventManager,
                   &EventCallbackManager::ServerConnectionChangedCallback, direct);
  // From here on site events reach RelayEvent, which passes them to the entries in
  // m_eventCallbacks.
  m_eventManager->AddCallback(&m_relay);
  m_streamManager = new StreamCallbackManager();
  m_recordLogManager = new RecordLogCallbackManager(model);
  m_recordDateManager = new RecordDateCallbackManager(model);
  m_queryEventManager = new QueryEventCallbackManager(model);
}

// Call it after the center's release, when no slot can be running any more. The stream manager is
// not among these, as Logout has to delete it earlier, while the model still exists.
void AurelinManager::DeleteManagers() {
  // Deleting a QObject drops every connection to it.
  delete m_eventManager;
  m_eventManager = nullptr;
  delete m_recordLogManager;
  m_recordLogManager = nullptr;
  delete m_recordDateManager;
  m_recordDateManager = nullptr;
  delete m_queryEventManager;
  m_queryEventManager = nullptr;
}

// Drops the callbacks and the streams but leaves the session itself alone: the center and the
// managers stay. The managers are tested for null because they exist only between a login and its
// logout.
void AurelinManager::SilenceCallbacks() {
  m_eventCallbacks.Clear(false);
  if (m_eventManager) m_eventManager->RemoveAllCallbacks();
  if (m_streamManager) m_streamManager->RemoveAllStreams();
}

// Takes the session down in a fixed order: first what uses the site model, then the center with
// its threads, last the managers that the center's signals call. Moving a step risks a use of the
// model after its end or a slot running in a deleted manager. Without a login it returns an error
// and changes nothing.
int32_t AurelinManager::Logout() {
  if (!m_center) return RoSDK_EFAIL;
  // What refers to the site model goes while the model is there: the stream
  // clients and the playback's export belong to it.
  delete m_streamManager;
  m_streamManager = nullptr;
  // Detached while the model is there, but deleted in DeleteManagers, since it must outlast the
  // threads that may still call it.
  if (m_queryEventManager) m_queryEventManager->Detach();
  ClosePlayback();
  // The center owns it.
  m_playbackManager = nullptr;
  m_center->LogoutAll();
  // The release ends the site's threads, the emitters of every signal the
  // managers take; only then can they go without a slot still running.
  RoAgentCore::Instance()->ReleaseEventDispatcher(m_center);
  // Nulled so that DeviceManager() gives null from now on, queries answer with an error and a new
  // Login is accepted.
  m_center = nullptr;
  DeleteManagers();
  return RoSDK_OK;
}

// These entries are kept by this object and not by the session, so they can be added before a
// login and are still there after a logout. RelayEvent feeds them the short record with a camera
// key.
int32_t AurelinManager::AddEventCallback(RoSDKCallbackEntry* entry) {
  if (!entry) return RoSDK_EFAIL;
  m_eventCallbacks.Add(entry);
  return RoSDK_OK;
}

int32_t AurelinManager::RemoveEventCallback(RoSDKCallbackEntry* entry) {
  if (!entry) return RoSDK_EFAIL;
  m_eventCallbacks.Remove(entry);
  return RoSDK_OK;
}

// These entries sit in the session's event manager: adding one needs a login, and a logout deletes
// the list with its manager. They get the site's own record, without the step through RelayEvent.
int32_t AurelinManager::AddSiteEventCallback(RoSDKCallbackEntry* entry) {
  if (!entry || !m_eventManager) return RoSDK_EFAIL;
  m_eventManager->AddCallback(entry);
  return RoSDK_OK;
}

// Unlike RemoveEventCallback, this one answers with an error when the entry was not registered.
int32_t AurelinManager::RemoveSiteEventCallback(RoSDKCallbackEntry* entry) {
  if (!entry || !m_eventManager) return RoSDK_EFAIL;
  return m_eventManager->RemoveCallback(entry) ? RoSDK_OK : RoSDK_EFAIL;
}

// Turns the site's event into the short record: the pair of server and device ids becomes a camera
// key, the other fields are taken over. The record lives on this stack frame, so a callback must
// copy what it wants to keep after it returns.
void AurelinManager::RelayEvent(const ST_Rp_Event_Ext* event, void* bridge) {
  auto* self = static_cast<AurelinManager*>(bridge);
  if (!event || !self) return;
  ST_Rp_Event out{};
  out.occurTime = event->occurTime;
  out.eventID = event->eventID;
  out.auxiliaryCode = event->auxiliaryCode;
  out.description = event->description;
  out.sourceName = event->sourceName;
  // Sources outside the recording servers (the management server itself, a
  // setting update) get the key {0, 0}.
  out.sourceID = {0, 0};
  // The result may be ignored because a failed translation leaves the key untouched, which is what
  // keeps the {0, 0} set above.
  self->IdsToCameraKey(&out.sourceID, event->sourceID.centralID, event->sourceID.localID);
  // The callbacks must not register or unregister.
  self->m_eventCallbacks.ForEach(
      [&](const RoSDKCallbackEntry& entry) { entry.As<RoSDK_EventCallback>()(&out, entry.context); });
}

// Splits a camera key: the low 32 bits are the server's position in the model's list, the high 32
// bits the device id. Key 0x0000000500000001 gives the id of the second server in ids[0] and 5 in
// ids[1]. The device is not looked up, so success does not prove that it exists.
int32_t AurelinManager::CameraKeyToIds(uint64_t ids[2], uint64_t key) {
  IDeviceManager* model = DeviceManager();
  if (!model || !ids) return RoSDK_EFAIL;
  const int32_t position = static_cast<int32_t>(static_cast<uint32_t>(key));
  const QList<IRecordingServerAgent*> servers = model->GetRecordingServerAgents();
  // A low half with its top bit set reads as a negative position and is refused like one past the
  // end of the list.
  if (position < 0 || position >= servers.size() || !servers[position]) return RoSDK_EFAIL;
  ids[0] = servers[position]->GetServerId();
  // The high half is taken as signed and widened: 5 stays 5, while 0xFFFFFFFF becomes
  // 0xFFFFFFFFFFFFFFFF.
  ids[1] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(key >> 32))));
  return RoSDK_OK;
}

// The way back from CameraKeyToIds: the server's id becomes its position, and the device id keeps
// its low 32 bits. Server ids are compared in list order, so a key is good only as long as the
// servers keep their places. On failure the key is not written.
int32_t AurelinManager::IdsToCameraKey(ST_Rp_ID* key, uint64_t serverId, uint64_t deviceId) {
  IDeviceManager* model = DeviceManager();
  if (!model || !key) return RoSDK_EFAIL;
  const QList<IRecordingServerAgent*> servers = model->GetRecordingServerAgents();
  for (int position = 0; position < servers.size(); ++position)
    if (servers[position] && servers[position]->GetServerId() == serverId) {
      key->centralID = position;
      key->localID = static_cast<int32_t>(static_cast<uint32_t>(deviceId));
      return RoSDK_OK;
    }
  return RoSDK_EFAIL;
}

// Builds a full copy of the site's servers, units and devices. A site without servers gives
// success and a list of size 0; the error is kept for a missing model or list.
int32_t AurelinManager::GetDeviceList(ST_Rp_DeviceList_Ext* list) {
  IDeviceManager* model = DeviceManager();
  if (!model || !list) return RoSDK_ENOSITE;
  std::vector<ST_Rp_DeviceGroup_Ext> groups;
  for (IRecordingServerAgent* server : model->GetRecordingServerAgents())
    if (server) groups.push_back(Group(model, server));
  SetGroups(list, groups);
  return RoSDK_OK;
}

// The same group as in GetDeviceList, for one server. The list is blanked before the server is
// looked up, so an unknown id returns the error with an empty list; whatever the list held before
// must have been released by then.
int32_t AurelinManager::GetServerCameras(uint64_t serverId, ST_Rp_DeviceList_Ext* list) {
  if (!m_center || !list) return RoSDK_ENOSITE;
  *list = ST_Rp_DeviceList_Ext{};
  IDeviceManager* model = DeviceManager();
  IRecordingServerAgent* server = model ? model->FindRecordingServerAgentById(serverId) : nullptr;
  if (!server) return RoSDK_ENOSITE;
  SetGroups(list, {Group(model, server)});
  return RoSDK_OK;
}

int32_t AurelinManager::GetServerList(ST_Rp_ServerList* list) {
  IDeviceManager* model = DeviceManager();
  if (!model || !list) return RoSDK_ENOSITE;
  std::vector<IRecordingServerAgent*> servers;
  for (IRecordingServerAgent* server : model->GetRecordingServerAgents())
    if (server) servers.push_back(server);
  list->size = static_cast<int32_t>(servers.size());
  list->items = NewItems<ST_Rp_Server>(servers.size());
  for (size_t i = 0; i < servers.size(); ++i) {
    // The device half is 0 because the entry stands for the server itself.
    list->items[i].ID = {servers[i]->GetServerId(), 0};
    list->items[i].number = static_cast<int32_t>(servers[i]->GetUiOrder());
    list->items[i].name = NewWideCString(servers[i]->GetName());
    list->items[i].description = EmptyText();
  }
  return RoSDK_OK;
}

// The value is the device's place in the user interface order, as its agent reports it.
int32_t AurelinManager::GetDeviceValue(uint64_t serverId, uint64_t deviceId, uint32_t* value) {
  IDeviceManager* model = DeviceManager();
  IDeviceAgent* agent = model ? model->FindDeviceAgent(serverId, deviceId) : nullptr;
  if (!agent || !value) return RoSDK_ENOSITE;
  *value = agent->GetUiOrder();
  return RoSDK_OK;
}

// Goes from the device to the unit that carries it: the agent names its parent device, and the
// unit is looked up under that id on the same server. Null when either step finds nothing.
IDeviceUnitAgent* AurelinManager::FindUnitOf(uint64_t serverId, uint64_t deviceId) {
  IDeviceManager* model = DeviceManager();
  IDeviceAgent* agent = model ? model->FindDeviceAgent(serverId, deviceId) : nullptr;
  return agent ? model->FindDeviceUnitAgent(serverId, agent->GetParentDeviceId()) : nullptr;
}

// Profiles are appended, so the caller passes an empty vector if it wants these alone. A device
// whose unit is not found gives success with nothing added, whereas a unit without a camera is an
// error. The profiles are those of the unit's first camera, whichever of its devices was asked
// for.
int32_t AurelinManager::GetCameraProfiles(uint64_t serverId, uint64_t deviceId,
                                          std::vector<ST_Rp_StreamProfile>* profiles) {
  if (!DeviceManager() || !profiles) return RoSDK_ENOSITE;
  IDeviceUnitAgent* unit = FindUnitOf(serverId, deviceId);
  if (!unit) return RoSDK_OK;
  const QList<ICameraAgent*> cameras = unit->GetCameraAgents();
  if (cameras.isEmpty() || !cameras.first()) return RoSDK_ENOSITE;
  auto text = [](const QByteArray& utf8) { return QStringToWString(QString::fromUtf8(utf8)); };
  for (const StreamProfileInfo& info : cameras.first()->GetStreamProfiles()) {
    // Stream indexes 0 to 2 go out as profiles 1 to 3; an index of 3 or a negative one is left
    // out.
    if (info.streamIndex < 0 || info.streamIndex > 2) continue;
    ST_Rp_StreamProfile profile;
    profile.profile = info.streamIndex + 1;
    profile.frameRate = text(info.frameRate);
    profile.bitRate = text(info.bitRate);
    profile.resolution = text(info.resolution);
    profile.videoFormat = text(info.codec);
    profile.quality = text(info.quality);
    profiles->push_back(profile);
  }
  return RoSDK_OK;
}

// A server counts as connected through its own session or, while it reports a failover, through
// the server that stands in for it. That target is judged by its own connection alone, so a chain
// of failovers is not followed.
bool AurelinManager::ServerConnected(uint64_t serverId) {
  IDeviceManager* model = DeviceManager();
  IRecordingServerAgent* server = model ? model->FindRecordingServerAgentById(serverId) : nullptr;
  if (!server) return false;
  const auto up = [](IRecordingServerAgent* agent) {
    return agent && agent->GetConnectStatus() == IServerAgent::ConnectStatus_Connected;
  };
  if (up(server)) return true;
  return server->GetFailoverStatus() != 0 && up(model->FindRecordingServerAgentById(server->GetTargetServerId()));
}

// Searches the IO agents of every unit on every server and compares the ids that the agent itself
// reports. The cost grows with the whole site, not with the one server named.
IDIOAgent* AurelinManager::FindIOAgent(uint64_t serverId, uint64_t deviceId) {
  IDeviceManager* model = DeviceManager();
  if (!model) return nullptr;
  for (IRecordingServerAgent* server : model->GetRecordingServerAgents()) {
    if (!server) continue;
    for (IDeviceUnitAgent* unit : model->GetDeviceUnitAgents(server->GetServerId())) {
      if (!unit) continue;
      for (IDIOAgent* io : unit->GetDIOAgents())
        if (io && io->GetServerId() == serverId && io->GetDeviceId() == deviceId) return io;
    }
  }
  return nullptr;
}

int32_t AurelinManager::QueryIOState(uint64_t serverId, uint64_t deviceId, uint8_t* state) {
  IDIOAgent* io = FindIOAgent(serverId, deviceId);
  if (!io || !state) return RoSDK_ENOSITE;
  *state = io->GetState() ? 1 : 0;
  return RoSDK_OK;
}

// A missing right is not an error: the call succeeds and the answer is 0.
int32_t AurelinManager::GetOutputPrivilege(uint64_t serverId, uint64_t deviceId, uint8_t* privilege) {
  IDIOAgent* io = FindIOAgent(serverId, deviceId);
  IDeviceManager* model = DeviceManager();
  if (!io || !model || !privilege) return RoSDK_ENOSITE;
  *privilege =
      model->CheckAccessRight(kOutputItemClass, kOutputControlRight, io->GetServerId(), io->GetDeviceId()) ? 1 : 0;
  return RoSDK_OK;
}

int32_t AurelinManager::SetOutput(uint64_t serverId, uint64_t deviceId, uint64_t state) {
  IDIOAgent* io = FindIOAgent(serverId, deviceId);
  if (!io) return RoSDK_ENOSITE;
  // The connection is asked for outputs alone. The test comes before the command, as it is the one
  // way this method can tell the caller that the server is out of reach.
  if (!io->IsInput() && !ServerConnected(io->GetServerId())) return RoSDK_ENETWORK;
  io->ControlOutput(state != 0);
  return RoSDK_OK;
}

// Reads the presets through the first motor of the device's unit. The vector is cleared only once
// the server has returned presets; after an empty answer or an error it still holds what the
// caller put in.
int32_t AurelinManager::GetPresets(uint64_t serverId, uint64_t deviceId, std::vector<ST_Rp_PTZPreset>* presets) {
  IDeviceUnitAgent* unit = FindUnitOf(serverId, deviceId);
  if (!unit || !presets) return RoSDK_EFAIL;
  const QList<IPTZAgent*> motors = unit->GetPTZAgents();
  if (motors.isEmpty() || !motors.first()) return RoSDK_EFAIL;
  // A disconnected server would drop the fetch and the answer would be the
  // list as it was, not the server's.
  if (!ServerConnected(motors.first()->GetServerId())) return RoSDK_ENETWORK;
  // The presets are asked for under the device id the caller gave, while ControlPTZ sends its
  // commands under the motor's own id.
  const SPtzPresetList list = motors.first()->GetPresets(deviceId, true);
  if (list.presets.isEmpty()) return RoSDK_OK;
  presets->clear();
  for (const SPtzPresetItem& item : list.presets) {
    // Presets without a name are left out and the others keep their numbers, so the numbers handed
    // out can have gaps.
    if (item.presetName.isEmpty()) continue;
    ST_Rp_PTZPreset preset;
    preset.presetNo = item.presetNo;
    preset.name = QStringToWString(item.presetName);
    presets->push_back(preset);
  }
  return RoSDK_OK;
}

// Sends one command to the first motor of the device's unit. Success means that the command was
// handed to the motor's agent, not that the camera has moved.
int32_t AurelinManager::ControlPTZ(uint64_t serverId, uint64_t deviceId, const ST_Rp_PTZCommand* command) {
  if (!command) return RoSDK_EFAIL;
  IDeviceUnitAgent* unit = FindUnitOf(serverId, deviceId);
  if (!unit) return RoSDK_EFAIL;
  const QList<IPTZAgent*> motors = unit->GetPTZAgents();
  IPTZAgent* motor = motors.isEmpty() ? nullptr : motors.first();
  if (!motor) return RoSDK_EFAIL;
  const uint64_t id = motor->GetDeviceId(), now = NowMillis(), parent = motor->GetParentDeviceId();
  // Two views of the same untyped argument. The command decides which one fits, and neither may be
  // read before send has checked that the argument is there.
  const auto* move = static_cast<const ST_Rp_PTZMove*>(command->argument);
  const auto* preset = static_cast<const ST_Rp_PTZPreset_CS*>(command->argument);
  // Told before anything is queued: a disconnected server's agent drops the
  // command, which must not be reported as sent.
  const bool sendable = ServerConnected(motor->GetServerId());
  // The order of the tests sets the answer: a missing record is reported ahead of a missing
  // connection. The call runs after both have passed, which is why the lambdas below can read move
  // and preset without a test of their own.
  const auto send = [&](bool needsRecord, const std::function<void()>& call) {
    if (needsRecord && !command->argument) return RoSDK_EFAIL;
    if (!sendable) return RoSDK_ENETWORK;
    call();
    return RoSDK_OK;
  };
  switch (command->command) {
    case RoSDK_PTZ_STOP:
      // Stop takes a yes or no per axis instead of a direction: a record with pan 2 and zeros
      // elsewhere stops the pan and leaves the other axes alone.
      return send(true, [&] {
        motor->StopMove(id, now, parent, 0, Names(move->pan), Names(move->tilt), Names(move->zoom), Names(move->focus));
      });
    case RoSDK_PTZ_MOVE:
      // A record with pan 1 and tilt 1 goes out as pan -1, tilt +1, zoom 0 and focus 0.
      return send(true, [&] {
        motor->MoveContinuous(id, now, parent, 0, Pan(move->pan), Axis(move->tilt), Axis(move->zoom),
                              Axis(move->focus));
      });
    case RoSDK_PTZ_AUTOFOCUS:
      return send(false, [&] { motor->AutoFocus(id, now, parent, 0); });
    case RoSDK_PTZ_HOME:
      return send(false, [&] { motor->GoHome(id, now, parent, 0); });
    case RoSDK_PTZ_PRESET_GO:
      return send(true, [&] { motor->GoToPreset(id, now, parent, 0, preset->presetNo); });
    case RoSDK_PTZ_PRESET_SET:
      // A preset may come without a name; it is then stored with an empty one.
      return send(true, [&] {
        motor->SetPreset(id, now, parent, 0, preset->presetNo,
                         preset->name ? WStringToQString(preset->name) : QString());
      });
    case RoSDK_PTZ_PRESET_CLEAR:
      return send(true, [&] { motor->ClearPreset(id, now, parent, 0, preset->presetNo); });
    // An unknown command is refused whether or not the server is connected.
    default:
      return RoSDK_EFAIL;
  }
}

// Collects the bits from all agents of the unit. Audio is set for every unit found; a unit that
// also has a motor and an associated input gives 1 + 4 + 8 = 13. On failure the capability is not
// written.
int32_t AurelinManager::GetCameraCapability(uint64_t serverId, uint64_t deviceId, uint64_t* capability) {
  IDeviceManager* model = DeviceManager();
  IDeviceAgent* agent = model ? model->FindDeviceAgent(serverId, deviceId) : nullptr;
  // The unit is looked up by the camera's own id.
  IDeviceUnitAgent* unit = agent ? model->FindDeviceUnitAgent(serverId, deviceId) : nullptr;
  if (!unit || !capability) return RoSDK_EFAIL;
  uint64_t bits = kCapabilityAudio;
  for (IPTZAgent* motor : unit->GetPTZAgents()) {
    if (!motor) continue;
    if (motor->HasPTZMotor()) bits |= kCapabilityPtz;
    // Talk is read from the PTZ agents, so a unit without any reports no talk.
    if (motor->GetSecondGenerationFlag1()) bits |= kCapabilityTalk;
  }
  // One associated input or output on any camera of the unit is enough for the IO bit.
  for (ICameraAgent* camera : unit->GetCameraAgents())
    if (camera && (!camera->GetAssociatedDigitalInputs().isEmpty() || !camera->GetAssociatedOutputRelays().isEmpty()))
      bits |= kCapabilityIo;
  *capability = bits;
  return RoSDK_OK;
}

// Asks for the device list of the given devices. Only the local half of each id is passed on. A
// count of 0 needs no array and sends an empty list, while a count without an array is refused.
int32_t AurelinManager::RequestRemoteInfo(uint64_t firstWord, uint32_t count, const ST_Rp_ID_Ext* ids) {
  IDeviceManager* model = DeviceManager();
  IRemoteInfoGetter* getter = model ? model->GetRemoteInfoGetter() : nullptr;
  if (!getter || (count && !ids)) return RoSDK_EFAIL;
  QList<qulonglong> devices;
  for (uint32_t i = 0; i < count; ++i) devices.append(ids[i].localID);
  // Success says that the step was accepted; the information itself is not returned by this call.
  return getter->GetRemoteInfoList(kDeviceListStep, devices, firstWord) == kStepAccepted ? RoSDK_OK : RoSDK_EFAIL;
}

}  // namespace rosdk
