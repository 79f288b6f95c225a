/*
 * Checks a center that joins the managers of several sites behind the interface of one. Most tests
 * register recording managers under an address and port, call the center, and then read which site
 * was reached, in what order and with which arguments. One fixture starts with bare sites; a
 * second, derived from it, fills three sites with servers, units and cameras. Two rules run
 * through the tests: the main site answers for things that exist once, such as the maps, while
 * joined lists and look-ups by id go through the sites in the order of their keys.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/manager/CDeviceManagerCenter.h"

namespace {

// Creates the application object once and leaves it alive to the end of the process; where one
// exists already, the result is null. QCoreApplication keeps referring to argc and argv, so they
// are static like the object itself.
QCoreApplication *CenterApp() {
  static int argc = 1;
  static char name[] = "device_manager_center";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return instance;
}

// A pair is a server id and a device id, for example {11, 1102}.
typedef QList<QPair<qulonglong, qulonglong> > Sources;

// A site's manager that also writes down what the center hands it.
class SiteManager : public CDeviceManager {
 public:
  // One record serves four kinds of call, told apart by `what`. Fields a call has no value for
  // stay null or 0, so a "dates" record has a month but no start or end.
  struct LogCall {
    std::string what;
    Sources sources;
    QDateTime start, end;
    QDate month;
    int flag = 0;
  };
  std::vector<LogCall> logCalls;
  // Every call appends its value, so comparing with {false, true} checks the number and order of
  // the calls as well as the last setting.
  std::vector<bool> cacheEnabled, timerActive;
  std::vector<qulonglong> startedQueries, stoppedQueries, connectedQueries;
  int disconnects = 0, clearedDates = 0;

  // Like the other overrides here, this one records and does not call the base class. The request
  // ends here, and the tests can use sources and times without a server behind them.
  void GetLogs(const Sources &sources, const QDateTime &start, const QDateTime &end) override {
    logCalls.push_back({"recording", sources, start, end, QDate(), 0});
  }
  void GetEventLogs(const Sources &sources, const QDateTime &start, const QDateTime &end) override {
    logCalls.push_back({"event", sources, start, end, QDate(), 0});
  }
  void SetLogCacheSources(const Sources &sources) override {
    logCalls.push_back({"cache", sources, QDateTime(), QDateTime(), QDate(), 0});
  }
  void GetRecordingDates(const Sources &sources, const QDate &month, int flag) override {
    logCalls.push_back({"dates", sources, QDateTime(), QDateTime(), month, flag});
  }
  void SetLogCacheEnabled(bool enabled) override { cacheEnabled.push_back(enabled); }
  void SetLogUpdateTimerActive(bool active) override { timerActive.push_back(active); }
  void ClearRecordingDatesCache() override { ++clearedDates; }
  // The map of queried agents is left as it came; tests look at startedQueries instead.
  void StartEventQuery(const SQueryEventParam &query, QMap<IServerAgent *, int> &) override {
    startedQueries.push_back(query.serverId);
  }
  void StopEventQuery(qulonglong serverId, qulonglong, qulonglong) override { stoppedQueries.push_back(serverId); }
  void ConnectQueryEventSignals(qulonglong serverId, qulonglong, qulonglong, QObject *,
                                const QMap<QString, const char *> &) override {
    connectedQueries.push_back(serverId);
  }
  void DisconnectQueryEventSignals(QObject *) override { ++disconnects; }
};

// Fills in just the kind, id and name; the other fields keep their defaults.
SEMapIndicatorInfo Map(uint64_t id, const char *name) {
  SEMapIndicatorInfo record;
  record.kind = kEMapIndicator;
  record.id = id;
  record.name = name;
  return record;
}

// Keeps the order of the list, so a comparison also covers the order of the maps.
QStringList Names(const QList<IEMapDataWrapper *> &maps) {
  QStringList names;
  for (IEMapDataWrapper *map : maps) names << map->GetName();
  return names;
}

// The sites hold maps of different names, so the names the center returns tell which site it
// asked. Nothing is registered yet: each test chooses the addresses and the order itself. Members
// are built from top to bottom, and a new member that needs the application object must stand
// below it.
class DeviceManagerCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterServerAgentMetaTypes();
    siteA.SetEMapTreeList({Map(1, "A map")});
    siteB.SetEMapTreeList({Map(2, "B map")});
  }

  QCoreApplication *app = CenterApp();  // before the managers and their timers
  CDeviceManagerCenter center;
  SiteManager siteA, siteB, siteC;
};

// With no site there is no main site and nothing to search, so each kind of answer has its own
// empty form: an empty list, a null pointer, a count of 0, or false for a right.
TEST_F(DeviceManagerCenterTest, WithoutSitesListsAreEmptyLookUpsNullAndRightsDenied) {
  EXPECT_TRUE(center.GetServerAgents().isEmpty());
  EXPECT_TRUE(center.GetRecordingServerAgents().isEmpty());
  EXPECT_TRUE(center.GetMetadataServerAgents().isEmpty());
  EXPECT_TRUE(center.GetManagementServerAgents().isEmpty());
  EXPECT_TRUE(center.GetServerAgentsOfManagementServer(1).isEmpty());
  EXPECT_TRUE(center.GetDeviceUnitAgents(1).isEmpty());
  EXPECT_TRUE(center.GetDeviceAgents(1).isEmpty());
  EXPECT_TRUE(center.GetAssociatedCameras(1, 2).isEmpty());
  EXPECT_TRUE(center.GetEMapList().isEmpty());
  EXPECT_TRUE(center.GetPanoramaList().isEmpty());
  EXPECT_TRUE(center.GetDefaultEntryList().isEmpty());
  EXPECT_EQ(center.FindServerAgentByAddress("127.0.0.1", 80), nullptr);
  EXPECT_EQ(center.FindServerAgentById(1), nullptr);
  EXPECT_EQ(center.FindDeviceAgent(1, 2), nullptr);
  EXPECT_EQ(center.FindDeviceUnitAgent(1, 2), nullptr);
  EXPECT_EQ(center.FindAssociatedCameraAgent(1, 2), nullptr);
  EXPECT_EQ(center.FindEMap(1), nullptr);
  EXPECT_EQ(center.CreateEMap(0), nullptr);
  EXPECT_EQ(center.CreatePanorama(), nullptr);
  EXPECT_EQ(center.CountPanoramasNamed("x"), 0);
  EXPECT_EQ(center.GetManagementServerInterface(), nullptr);
  EXPECT_EQ(center.GetRemoteInfoGetter(), nullptr);
  EXPECT_FALSE(center.CheckAccessRight(1, 2, 3, 4));
  EXPECT_FALSE(center.CheckAnyAccessRight(1, 2));
  // Operations without an answer reach nobody and do no harm.
  center.GetLogs({qMakePair(1ull, 2ull)}, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
  center.PurgeRemovedAgents();
  center.DeleteEMap(1);
  center.StopEventQuery(0, 0, 0);
}

TEST_F(DeviceManagerCenterTest, TheFirstSiteIsMainAndASecondManagerUnderItsAddressIsIgnored) {
  // Address and port together are the key. The second manager has the same key, so the first one
  // stays and the second gets no connection to the center.
  center.AddDeviceManager(&siteA, "127.0.0.1", 8080);
  center.AddDeviceManager(&siteB, "127.0.0.1", 8080);
  EXPECT_EQ(Names(center.GetEMapList()), QStringList{"A map"});

  // siteB was never registered: removing it changes nothing and its signals
  // do not reach the center.
  int alarms = 0;
  QObject::connect(&center, &IDeviceManager::AlarmChanged, [&](qulonglong, qulonglong, bool) { ++alarms; });
  emit siteB.AlarmChanged(1, 2, true);
  EXPECT_EQ(alarms, 0);
  center.RemoveDeviceManagerObject(&siteB);
  EXPECT_EQ(Names(center.GetEMapList()), QStringList{"A map"});
  // The counterpart to the check above: the same signal from the registered site does arrive, so
  // the earlier 0 did not come from a counter that was never connected.
  emit siteA.AlarmChanged(1, 2, true);
  EXPECT_EQ(alarms, 1);
}

// A site becomes main when it is added to an empty center. Removing the main site hands the role
// to nobody, and adding it back while another site is present does not restore it.
TEST_F(DeviceManagerCenterTest, RemovingTheMainSiteLeavesNoMainUntilTheCenterIsEmptyAgain) {
  center.AddDeviceManager(&siteA, "127.0.0.1", 8080);
  center.AddDeviceManager(&siteB, "127.0.0.2", 8080);
  ASSERT_EQ(Names(center.GetEMapList()), QStringList{"A map"});

  center.RemoveDeviceManager("127.0.0.1", 8080);
  EXPECT_TRUE(center.GetEMapList().isEmpty());
  EXPECT_EQ(center.FindEMap(2), nullptr);  // siteB has it, but is not main
  center.AddDeviceManager(&siteA, "127.0.0.1", 8080);
  EXPECT_TRUE(center.GetEMapList().isEmpty());  // the center was not empty

  // Removal by object this time, where the one above went by address. With both gone the center is
  // empty, and the next site added, B, becomes main.
  center.RemoveDeviceManagerObject(&siteA);
  center.RemoveDeviceManagerObject(&siteB);
  center.AddDeviceManager(&siteB, "127.0.0.2", 8080);
  EXPECT_EQ(Names(center.GetEMapList()), QStringList{"B map"});
  // A new map is created at the main site: B held one map and now has two.
  ASSERT_NE(center.CreateEMap(0), nullptr);
  EXPECT_EQ(siteB.GetEMapList().size(), 2);
}

// The center remembers both settings, hands them to a site when it is added, and passes later
// changes on to the sites it has.
TEST_F(DeviceManagerCenterTest, LogCacheSettingsReachEverySiteAlsoThoseAddedLater) {
  center.SetLogCacheEnabled(false);
  center.SetLogUpdateTimerActive(false);
  center.AddDeviceManager(&siteA, "127.0.0.1", 8080);
  // Exactly one entry: the value was set while the center had no site and was delivered when A
  // came in.
  EXPECT_EQ(siteA.cacheEnabled, std::vector<bool>{false});
  EXPECT_EQ(siteA.timerActive, std::vector<bool>{false});

  center.SetLogCacheEnabled(true);
  center.AddDeviceManager(&siteB, "127.0.0.2", 8080);
  // A has received the first value on joining and the change afterwards. B joined after the change
  // and so gets just the current value, true, while its timer setting is still the false from the
  // start.
  EXPECT_EQ(siteA.cacheEnabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(siteB.cacheEnabled, std::vector<bool>{true});
  EXPECT_EQ(siteB.timerActive, std::vector<bool>{false});

  center.ClearRecordingDatesCache();
  center.DisconnectQueryEventSignals(nullptr);
  // The sum stands for one call at each of the two sites.
  EXPECT_EQ(siteA.clearedDates + siteB.clearedDates, 2);
  EXPECT_EQ(siteA.disconnects + siteB.disconnects, 2);
}

// ---- Every signal of every site, once, with its arguments ----

bool Same(const SPatrolConstraints &a, const SPatrolConstraints &b) {
  // These structs are compared field by field. Being plain functions, the overloads win over the
  // template below when the types match exactly.
  return a.maxPatrolAmount == b.maxPatrolAmount && a.maxPatrolNameLength == b.maxPatrolNameLength;
}
bool Same(const SPatrolStatus &a, const SPatrolStatus &b) {
  return a.doingPatrol == b.doingPatrol && a.appliedPatrolIndex == b.appliedPatrolIndex;
}
// Compares the number of patrols and not their contents, which is enough to tell the one-item list
// sent here from an empty one.
bool Same(const SPatrolSettings &a, const SPatrolSettings &b) { return a.patrolList.size() == b.patrolList.size(); }
template <typename T>
bool Same(const T &a, const T &b) {
  // Covers the types that have their own operator==, such as numbers, QString, QDate and the lists
  // of log items. A struct without one needs an overload, placed above SameAll: an overload
  // declared later in this unnamed namespace would not be found for a type from another namespace.
  return a == b;
}

template <typename Tuple, size_t... I>
bool SameAll(const Tuple &a, const Tuple &b, std::index_sequence<I...>) {
  // The fold stops at the first pair that differs. For a signal without arguments the pack is
  // empty and the result is true, so GetLogSucceeded passes on its hit count alone.
  return (Same(std::get<I>(a), std::get<I>(b)) && ...);
}

// Emits `signal` on the site with `values` and counts what the center emits
// in turn.
template <typename... Args>
void ExpectRelayed(const char *name, IDeviceManager &site, IDeviceManager &center,
                   void (IDeviceManager::*signal)(Args...), std::decay_t<Args>... values) {
  SCOPED_TRACE(name);
  // Args is deduced from the signal's type alone, because decay_t hides it in the value
  // parameters; a literal such as 1000 is then converted to what the signal takes. Stripped of
  // references, the tuple owns its values.
  typedef std::tuple<std::decay_t<Args>...> Values;
  Values sent(values...);
  int hits = 0;
  bool same = false;
  // The comparison runs inside the slot, while the references handed to it are valid. A second
  // delivery raises hits to 2 and fails the count below even if the values match.
  const QMetaObject::Connection connection = QObject::connect(&center, signal, [&](Args... got) {
    ++hits;
    same = SameAll(Values(got...), sent, std::index_sequence_for<Args...>());
  });
  // Some signals take their lists by non-const reference, so they need variables to bind to and a
  // receiver could alter them. Emitting a copy keeps `sent` as the untouched value to compare
  // with.
  Values args = sent;
  std::apply([&](auto &...a) { emit(site.*signal)(a...); }, args);
  // The slot refers to local variables, and the same center is used for the next signal, so the
  // connection must end before this function returns.
  QObject::disconnect(connection);
  EXPECT_EQ(hits, 1);
  EXPECT_TRUE(same);
}

// Emits the signals one after another on one site and expects each from the center exactly once.
// Another site may be registered at the same time. A signal that the center is to relay needs a
// line here as well, since nothing finds it automatically.
void ExpectEverySignalRelayedOnce(IDeviceManager &site, IDeviceManager &center) {
  // LogArrival has three overloads; its address is ambiguous until a cast to one of these pointer
  // types picks one.
  typedef void (IDeviceManager::*RecordingLogSignal)(qulonglong, qulonglong, QDate, QList<RecordingLogItem> &);
  typedef void (IDeviceManager::*EventLogSignal)(qulonglong, qulonglong, QDate, QList<EventLogItem> &);
  const QDate day(2026, 3, 10);
  RecordingLogItem recording;
  recording.logServerId = 7;
  recording.startTime = 1234;
  EventLogItem event;
  event.logServerId = 8;
  event.time = 99;
  SPatrolConstraints constraints;
  constraints.maxPatrolAmount = 9;
  SPatrolStatus status;
  // The structs get values of their own, so that a relay which passed on a freshly built struct
  // instead of the sent one would be noticed.
  status.doingPatrol = true;
  status.appliedPatrolIndex = 3;
  SPatrolSettings settings;
  settings.patrolList.append(SPatrolItem());

  ExpectRelayed("LogArrival(recording)", site, center, static_cast<RecordingLogSignal>(&IDeviceManager::LogArrival),
                1ull, 2ull, day, QList<RecordingLogItem>{recording});
  ExpectRelayed("LogArrival(event)", site, center, static_cast<EventLogSignal>(&IDeviceManager::LogArrival), 1ull, 2ull,
                day, QList<EventLogItem>{event});
  typedef void (IDeviceManager::*BothLogsSignal)(qulonglong, qulonglong, QDate, QList<RecordingLogItem> &,
                                                 QList<EventLogItem> &);
  ExpectRelayed("LogArrival(both)", site, center, static_cast<BothLogsSignal>(&IDeviceManager::LogArrival), 1ull, 2ull,
                day, QList<RecordingLogItem>{recording}, QList<EventLogItem>{event});
  ExpectRelayed("LogUpdate", site, center, &IDeviceManager::LogUpdate, 1ull, 2ull, QList<RecordingLogItem>{recording},
                QList<EventLogItem>{event});
  ExpectRelayed("GetLogSucceeded", site, center, &IDeviceManager::GetLogSucceeded);
  ExpectRelayed("UpdateLogSucceeded", site, center, &IDeviceManager::UpdateLogSucceeded);
  ExpectRelayed("UpdateLogFailed", site, center, &IDeviceManager::UpdateLogFailed, QList<unsigned long long>{4, 5},
                1004);
  ExpectRelayed("GetLogFinished", site, center, &IDeviceManager::GetLogFinished, 3ull, LogTypeEvent, 10ll, 20ll);
  // A local log is also announced as a recording log by the site itself;
  // the center relays each of the two once.
  ExpectRelayed("LocalLogArrival", site, center, &IDeviceManager::LocalLogArrival, 1ull, 2ull, day,
                QList<RecordingLogItem>{recording});
  ExpectRelayed("RecordingDatesArrival", site, center, &IDeviceManager::RecordingDatesArrival, 1ull, 2ull, day,
                QString("1,2,3"));
  ExpectRelayed("RecordingDatesFailed", site, center, &IDeviceManager::RecordingDatesFailed, 1ull, 2ull, day, 1004);
  ExpectRelayed("GetLogFailed", site, center, &IDeviceManager::GetLogFailed, QList<unsigned long long>{4, 5}, day, 1004,
                quint64{9});
  ExpectRelayed("DeviceUpdated", site, center, &IDeviceManager::DeviceUpdated, 6ull);
  ExpectRelayed("StartRecording", site, center, &IDeviceManager::StartRecording, 1ull, 2ull, true);
  ExpectRelayed("StartManualRecording", site, center, &IDeviceManager::StartManualRecording, 1ull, 2ull, false);
  ExpectRelayed("GetPresetsFinished", site, center, &IDeviceManager::GetPresetsFinished, 1000);
  ExpectRelayed("SetPresetsFinished", site, center, &IDeviceManager::SetPresetsFinished, 1001);
  ExpectRelayed("RemovePresetsFinished", site, center, &IDeviceManager::RemovePresetsFinished, 1002);
  ExpectRelayed("GetPatrolConstraintsFinished", site, center, &IDeviceManager::GetPatrolConstraintsFinished, 1000, 1ull,
                2ull, constraints);
  ExpectRelayed("GetPatrolStatusFinished", site, center, &IDeviceManager::GetPatrolStatusFinished, 1000, 1ull, 2ull,
                status);
  ExpectRelayed("GetPatrolSettingsFinished", site, center, &IDeviceManager::GetPatrolSettingsFinished, 1000, 1ull, 2ull,
                settings);
  ExpectRelayed("SetPatrolSettingsFinished", site, center, &IDeviceManager::SetPatrolSettingsFinished, 1000, 1ull,
                2ull);
  // These four signals have the same signature, so the compiler would accept a mix-up between
  // them. Here it shows as 0 hits, because the slot listens to the one signal of the same name.
  ExpectRelayed("StartPatrolFinished", site, center, &IDeviceManager::StartPatrolFinished, 1);
  ExpectRelayed("StopPatrolFinished", site, center, &IDeviceManager::StopPatrolFinished, 2);
  ExpectRelayed("StartAutoPanFinished", site, center, &IDeviceManager::StartAutoPanFinished, 3);
  ExpectRelayed("StopAutoPanFinished", site, center, &IDeviceManager::StopAutoPanFinished, 4);
  ExpectRelayed("GetPTZSpeedParameterFinished", site, center, &IDeviceManager::GetPTZSpeedParameterFinished, 1000, 1ull,
                2ull, 3ull, 4u, QString("speed"));
  ExpectRelayed("SetPTZSpeedParameterFinished", site, center, &IDeviceManager::SetPTZSpeedParameterFinished, 1000, 1ull,
                2ull, 3ull, 4u);
  ExpectRelayed("UpdatePTZControlLock", site, center, &IDeviceManager::UpdatePTZControlLock, 1ull, 2ull, true,
                QString("locked by admin"));
  ExpectRelayed("SetPTZControlLockFinished", site, center, &IDeviceManager::SetPTZControlLockFinished, false,
                QString("free"));
  ExpectRelayed("EMapImageHasDownloaded", site, center, &IDeviceManager::EMapImageHasDownloaded, 11ull);
  ExpectRelayed("ControlDigitalOutputFinished", site, center, &IDeviceManager::ControlDigitalOutputFinished, 1ull, 2ull,
                true, false, 1027);
  ExpectRelayed("HandleServerStorageStatus", site, center, &IDeviceManager::HandleServerStorageStatus, 1ull, 5u);
  ExpectRelayed("ServerConnectionChanged", site, center, &IDeviceManager::ServerConnectionChanged, 1ull);
  ExpectRelayed("failoverOperationFinished", site, center, &IDeviceManager::failoverOperationFinished, 2ull);
  ExpectRelayed("ServerFailoverStatusChanged", site, center, &IDeviceManager::ServerFailoverStatusChanged, 3ull);
  ExpectRelayed("AlarmChanged", site, center, &IDeviceManager::AlarmChanged, 1ull, 2ull, true);
  ExpectRelayed("IOStateUpdated", site, center, &IDeviceManager::IOStateUpdated, 1ull, 2ull, false);
  ExpectRelayed("RoFisheyeCalibrationUpdated", site, center, &IDeviceManager::RoFisheyeCalibrationUpdated, 1ull, 2ull);
  ExpectRelayed("SavePrivateViewsFinished", site, center, &IDeviceManager::SavePrivateViewsFinished, true, 0);
  ExpectRelayed("SaveSharedViewsFinished", site, center, &IDeviceManager::SaveSharedViewsFinished, false, 1);
  ExpectRelayed("SavePrivateProfilesFinished", site, center, &IDeviceManager::SavePrivateProfilesFinished, true, 2);
  ExpectRelayed("SaveSharedProfilesFinished", site, center, &IDeviceManager::SaveSharedProfilesFinished, false, 3);
  ExpectRelayed("LocallyGotData", site, center, &IDeviceManager::LocallyGotData,
                IServerAgent::GotDataType_EMapTreeList);
}

// With two sites registered, a relay connected twice would give 2 hits and one connected to the
// first site alone would give 0 for the second. The third round covers connections left over from
// before a removal.
TEST_F(DeviceManagerCenterTest, EverySignalOfEverySiteIsEmittedOnceWithItsArguments) {
  center.AddDeviceManager(&siteA, "127.0.0.1", 8080);
  center.AddDeviceManager(&siteB, "127.0.0.2", 8080);
  ExpectEverySignalRelayedOnce(siteA, center);
  ExpectEverySignalRelayedOnce(siteB, center);
  // Added again after its removal, a site is still relayed only once.
  center.RemoveDeviceManagerObject(&siteB);
  center.AddDeviceManager(&siteB, "127.0.0.2", 8080);
  ExpectEverySignalRelayedOnce(siteB, center);
}

// ---- Sites with a model ----

struct CenterServer {
  // What a test site needs to know of one server; FillSite turns it into model entries.
  uint64_t id;
  int32_t kind;  // EEntryKind
  QByteArray host;
  int32_t port;
};

SServerEntry ServerEntry(const CenterServer &server) {
  SServerEntry entry;
  entry.kind = server.kind;
  entry.id = server.id;
  entry.name = "Server " + QByteArray::number(static_cast<qulonglong>(server.id));
  // The same host and port go into both address pairs of the interface, so the agent ends up with
  // this address whichever pair is used.
  entry.interfaceList.push_back({server.host, server.port, server.host, server.port, ""});
  return entry;
}

// One unit (id server * 100 + 1) with one camera (server * 100 + 2) under
// every recording server.
void FillSite(CDeviceManager &site, const CenterServer &management, const std::vector<CenterServer> &servers) {
  // The agent has to be created before it can be fetched and given its address and session. The
  // server list follows, and the device lists come last because each names the server it belongs
  // to by id.
  site.CreateManagementServerAgent(kSiteGenerationSecond);
  IManagementServerAgent *agent = site.GetManagementServerAgent();
  agent->SetServerInfo(management.host, management.port, management.id, management.id);
  agent->SetLoginSessionId(1);
  // The management server is itself an entry of the server list, in front of the others.
  std::vector<SServerEntry> list{ServerEntry(management)};
  for (const CenterServer &server : servers) list.push_back(ServerEntry(server));
  site.UpdateServerList(list);
  for (const CenterServer &server : servers) {
    // Metadata servers get no units. For recording server 21 the ids are 2101 for the unit and
    // 2102 for the camera. Server 77 exists at two sites, and so do 7701 and 7702.
    if (server.kind != kEntryRecordingServer) continue;
    SDeviceEntry unit;
    unit.kind = kEntryVideoDevice;
    unit.id = server.id * 100 + 1;
    unit.name = "Unit";
    SDeviceEntry camera;
    camera.kind = kEntryCamera;
    camera.id = server.id * 100 + 2;
    camera.name = "Camera";
    unit.childList.push_back(camera);
    site.UpdateDeviceList(server.id, {unit});
  }
}

// Leaves the order as it is, for tests of the order in which sites are joined.
std::vector<uint64_t> ServerIds(const QList<IServerAgent *> &agents) {
  std::vector<uint64_t> ids;
  for (IServerAgent *agent : agents) ids.push_back(agent->GetServerId());
  return ids;
}
template <typename Agent>
std::vector<uint64_t> SortedIds(const QList<Agent *> &agents) {
  // Sorted for checks where the order within a site does not matter. Duplicates stay in, so an id
  // known to two sites appears twice.
  std::vector<uint64_t> ids;
  for (Agent *agent : agents) ids.push_back(agent->GetServerId());
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Lets a test write its sources as a braced list; order and duplicates are kept as given.
Sources Pairs(std::initializer_list<std::pair<qulonglong, qulonglong> > pairs) {
  Sources sources;
  for (const auto &pair : pairs) sources.append(qMakePair(pair.first, pair.second));
  return sources;
}

// Site A (127.0.0.1:8001): management 1, recording 11, 12 and 77, metadata
// 13. Site B ("localhost":8002): management 2, recording 21. Site C
// (127.0.0.3:8003): management 3, recording 31 and 77. C is added first
// and so is main; the key order is A, C, B ("http://1..." before
// "http://l...").
class DeviceManagerCenterSitesTest : public DeviceManagerCenterTest {
 protected:
  void SetUp() override {
    // The base class sets the maps of A and B first. The sites are filled before they are added,
    // so the center meets them with their servers and addresses in place.
    DeviceManagerCenterTest::SetUp();
    FillSite(siteA, {1, kEntryManagementServer, "127.0.0.1", 8001},
             {{11, kEntryRecordingServer, "127.0.0.1", 9011},
              {12, kEntryRecordingServer, "127.0.0.1", 9012},
              {77, kEntryRecordingServer, "127.0.0.1", 9077},
              {13, kEntryMetadataServer, "127.0.0.1", 9013}});
    FillSite(siteB, {2, kEntryManagementServer, "localhost", 8002}, {{21, kEntryRecordingServer, "localhost", 9021}});
    FillSite(siteC, {3, kEntryManagementServer, "127.0.0.3", 8003},
             {{31, kEntryRecordingServer, "127.0.0.3", 9031}, {77, kEntryRecordingServer, "127.0.0.3", 9077}});
    siteC.SetEMapTreeList({Map(3, "C map")});
    center.AddDeviceManager(&siteC, "127.0.0.3", 8003);
    center.AddDeviceManager(&siteA, "127.0.0.1", 8001);
    center.AddDeviceManager(&siteB, "localhost", 8002);
  }
};

TEST_F(DeviceManagerCenterSitesTest, ListsAreJoinedInKeyOrderAndLookUpsTakeTheFirstSiteThatAnswers) {
  const std::vector<uint64_t> all = ServerIds(center.GetServerAgents());
  // A has five agents (1, 11, 12, 77, 13), C three (3, 31, 77) and B two (2, 21). In key order A
  // takes places 0 to 4, C 5 to 7 and B 8 and 9, which the indexes below rely on.
  ASSERT_EQ(all.size(), 5u + 2u + 3u);
  EXPECT_EQ(all[0], 1u);  // each site's management agent first
  EXPECT_EQ(all[5], 3u);
  EXPECT_EQ(std::vector<uint64_t>(all.begin() + 8, all.end()), (std::vector<uint64_t>{2, 21}));
  // The management server's own agent is part of its list. Server 21 is a recording server, so
  // asking for it as a management server gives nothing.
  EXPECT_EQ(ServerIds(center.GetServerAgentsOfManagementServer(2)), (std::vector<uint64_t>{2, 21}));
  EXPECT_TRUE(center.GetServerAgentsOfManagementServer(21).isEmpty());
  EXPECT_EQ(SortedIds(center.GetRecordingServerAgentsOfManagementServer(1)), (std::vector<uint64_t>{11, 12, 77}));
  EXPECT_EQ(SortedIds(center.GetMetadataServerAgentsOfManagementServer(1)), std::vector<uint64_t>{13});
  EXPECT_TRUE(center.GetMetadataServerAgentsOfManagementServer(3).isEmpty());
  EXPECT_EQ(SortedIds(center.GetMetadataServerAgents()), std::vector<uint64_t>{13});
  std::vector<uint64_t> managementIds;
  for (IManagementServerAgent *agent : center.GetManagementServerAgents())
    managementIds.push_back(agent->GetServerId());
  EXPECT_EQ(managementIds, (std::vector<uint64_t>{1, 3, 2}));
  const std::vector<uint64_t> recording = SortedIds(center.GetRecordingServerAgents());
  // Joining does not remove duplicates: 77 is listed once for A and once for C.
  EXPECT_EQ(recording, (std::vector<uint64_t>{11, 12, 21, 31, 77, 77}));

  // CenterServer 77 is in A and C: A comes first in key order, though C is main.
  EXPECT_EQ(center.FindRecordingServerAgentById(77), siteA.FindRecordingServerAgentById(77));
  EXPECT_EQ(center.FindServerAgentById(77), siteA.FindServerAgentById(77));
  EXPECT_EQ(center.FindRecordingServerAgentById(31), siteC.FindRecordingServerAgentById(31));
  EXPECT_EQ(center.FindServerAgentById(13), siteA.FindServerAgentById(13));
  EXPECT_EQ(center.FindServerAgentById(2), siteB.FindServerAgentById(2));
  EXPECT_EQ(center.FindManagementServerAgentById(3), siteC.GetManagementServerAgents().value(0));
  EXPECT_EQ(center.GetManagementServerAgentOfServer(21), siteB.GetManagementServerAgents().value(0));
  EXPECT_EQ(center.FindDeviceAgent(21, 2102), siteB.FindDeviceAgent(21, 2102));
  EXPECT_EQ(center.GetDeviceUnitAgent(31, 3101), siteC.GetDeviceUnitAgent(31, 3101));
  EXPECT_EQ(center.FindDeviceUnitAgent(11, 1101), siteA.FindDeviceUnitAgent(11, 1101));
  // A list, unlike a single look-up, takes in every site that knows the server: the unit 7701 of A
  // followed by the unit 7701 of C.
  EXPECT_EQ(center.GetDeviceUnitAgents(77), siteA.GetDeviceUnitAgents(77) + siteC.GetDeviceUnitAgents(77));
  EXPECT_EQ(center.GetDeviceAgents(21), siteB.GetDeviceAgents(21));
  EXPECT_EQ(center.FindServerAgentById(99), nullptr);

  // The site-wide answers: the main site's, or the first site's.
  EXPECT_EQ(Names(center.GetEMapList()), QStringList{"C map"});
  EXPECT_EQ(center.GetManagementServerInterface(), siteC.GetManagementServerInterface());
  EXPECT_EQ(center.GetRemoteInfoGetter(), siteC.GetRemoteInfoGetter());
  EXPECT_EQ(center.GetDefaultEntryList().size(), 3);
}

TEST_F(DeviceManagerCenterSitesTest, OnlyTheManagementLookUpByAddressIgnoresLetterCase) {
  IManagementServerAgent *b = siteB.GetManagementServerAgents().value(0);
  EXPECT_EQ(center.FindManagementServerAgentByAddress("LocalHost", 8002), b);
  // The port must match as well; 8003 belongs to site C.
  EXPECT_EQ(center.FindManagementServerAgentByAddress("localhost", 8003), nullptr);
  // The general look-up finds B's management agent in spite of the capitals, because that part of
  // the search ignores case. For a recording server, below, the same spelling finds nothing.
  EXPECT_EQ(center.FindServerAgentByAddress("LOCALHOST", 8002), b);

  IRecordingServerAgent *recorder = siteB.FindRecordingServerAgentById(21);
  EXPECT_EQ(center.FindRecordingServerAgentByAddress("localhost", 9021), recorder);
  EXPECT_EQ(center.FindRecordingServerAgentByAddress("LocalHost", 9021), nullptr);
  EXPECT_EQ(center.FindServerAgentByAddress("LocalHost", 9021), nullptr);
  // A recording agent comes before a management agent at the same address.
  EXPECT_EQ(center.FindServerAgentByAddress("127.0.0.3", 9077), siteC.FindRecordingServerAgentById(77));
  // Both servers 77 listen on port 9077, so here the host alone decides between C's and A's.
  EXPECT_EQ(center.FindServerAgentByAddress("127.0.0.1", 9077), siteA.FindRecordingServerAgentById(77));
  EXPECT_EQ(center.FindMetadataServerAgentByAddress("127.0.0.1", 9013), siteA.FindMetadataServerAgentById(13));
}

TEST_F(DeviceManagerCenterSitesTest, LogRequestsReachEachSiteOnceWithItsOwnSources) {
  int finished = 0, failed = 0;
  // The slots take no arguments, which Qt allows: they merely count.
  QObject::connect(&center, &IDeviceManager::GetLogFinished, [&] { ++finished; });
  QObject::connect(&center, &IDeviceManager::GetLogFailed, [&] { ++failed; });
  const QDateTime start(QDate(2026, 3, 10), QTime(0, 0), Qt::UTC), end = start.addSecs(3600);
  // The sources of A are spread around one of B and one that no site knows. Each site must get its
  // own in the order given, so A receives 11, 12, 77.
  const Sources sources = Pairs({{11, 1102}, {21, 2102}, {999, 1}, {12, 1202}, {77, 7702}});

  center.GetLogs(sources, start, end);
  center.GetEventLogs(sources, start, end);
  center.GetRecordingDates(sources, QDate(2026, 3, 1), 5);
  center.SetLogCacheSources(Pairs({{21, 2102}}));
  const Sources ofA = Pairs({{11, 1102}, {12, 1202}, {77, 7702}}), ofB = Pairs({{21, 2102}});
  // Three requests reached both sites. The cache sources named server 21 alone, so B has a fourth
  // call, and A was not called with an empty list.
  ASSERT_EQ(siteA.logCalls.size(), 3u);
  ASSERT_EQ(siteB.logCalls.size(), 4u);
  EXPECT_TRUE(siteC.logCalls.empty());  // also for 77: A owns it
  const char *kinds[] = {"recording", "event", "dates"};
  // The index works for both sites because the calls were made in the order of `kinds`.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kinds[i]);
    EXPECT_EQ(siteA.logCalls[i].what, kinds[i]);
    EXPECT_EQ(siteA.logCalls[i].sources, ofA);
    EXPECT_EQ(siteB.logCalls[i].what, kinds[i]);
    EXPECT_EQ(siteB.logCalls[i].sources, ofB);
  }
  EXPECT_EQ(siteA.logCalls[0].start, start);
  EXPECT_EQ(siteA.logCalls[1].end, end);
  EXPECT_EQ(siteB.logCalls[2].month, QDate(2026, 3, 1));
  EXPECT_EQ(siteB.logCalls[2].flag, 5);
  EXPECT_EQ(siteB.logCalls[3].what, "cache");
  // CenterServer 999 belongs to no site: dropped without a word.
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(failed, 0);
}

// Starting a query reaches every site that knows the server, while connecting to its signals stops
// at the first one in key order. Server 77, known to A and C, shows the difference.
TEST_F(DeviceManagerCenterSitesTest, EventQueriesGoToTheSitesThatKnowTheServer) {
  QMap<IServerAgent *, int> queried;
  SQueryEventParam query;
  query.serverId = 21;
  center.StartEventQuery(query, queried);
  query.serverId = 77;
  center.StartEventQuery(query, queried);
  query.serverId = 999;
  center.StartEventQuery(query, queried);
  EXPECT_EQ(siteA.startedQueries, std::vector<qulonglong>{77});
  EXPECT_EQ(siteB.startedQueries, std::vector<qulonglong>{21});
  EXPECT_EQ(siteC.startedQueries, std::vector<qulonglong>{77});

  // A server id of 0 stands for all servers, so each site gets the call and is handed the 0
  // unchanged. With id 1 only A is called.
  center.StopEventQuery(1, 0, 0);  // A's management server
  center.StopEventQuery(0, 0, 0);  // every server of every site
  EXPECT_EQ(siteA.stoppedQueries, (std::vector<qulonglong>{1, 0}));
  EXPECT_EQ(siteB.stoppedQueries, std::vector<qulonglong>{0});
  EXPECT_EQ(siteC.stoppedQueries, std::vector<qulonglong>{0});

  QObject receiver;
  center.ConnectQueryEventSignals(77, 0, 0, &receiver, {});
  center.ConnectQueryEventSignals(999, 0, 0, &receiver, {});
  // Just A for server 77. The call for 999 leaves no trace at any site.
  EXPECT_EQ(siteA.connectedQueries, std::vector<qulonglong>{77});
  EXPECT_TRUE(siteC.connectedQueries.empty());
}

TEST_F(DeviceManagerCenterSitesTest, RightsAreAskedOfTheManagementServerOfTheItemsServer) {
  struct Ask {
    int itemType, rightKey;
    uint64_t serverId, deviceId;
  };
  // A notes what it is asked and refuses, B grants and C refuses. A granted right can therefore
  // only have come from B.
  std::vector<Ask> askedA;
  siteA.GetManagementServerAgent()->SetAccessCheck([&](int32_t type, int32_t key, uint64_t server, uint64_t device) {
    askedA.push_back({type, key, server, device});
    return false;
  });
  siteB.GetManagementServerAgent()->SetAccessCheck([](int32_t, int32_t, uint64_t, uint64_t) { return true; });
  siteC.GetManagementServerAgent()->SetAccessCheck([](int32_t, int32_t, uint64_t, uint64_t) { return false; });

  EXPECT_FALSE(center.CheckAccessRight(4, 7, 11, 1102));
  // Asked once, with the four values in the order in which the center received them.
  ASSERT_EQ(askedA.size(), 1u);
  EXPECT_EQ(askedA[0].itemType, 4);
  EXPECT_EQ(askedA[0].rightKey, 7);
  EXPECT_EQ(askedA[0].serverId, 11u);
  EXPECT_EQ(askedA[0].deviceId, 1102u);
  EXPECT_TRUE(center.CheckAccessRight(4, 7, 21, 2102));
  // Server 2 is B's management server itself; it too leads to B's rights.
  EXPECT_TRUE(center.CheckAccessRight(4, 7, 2, 0));
  // No site knows server 999: the main site (C) decides.
  EXPECT_FALSE(center.CheckAccessRight(4, 7, 999, 1));
  EXPECT_TRUE(center.CheckAnyAccessRight(4, 7));  // B grants it
  // The new check replaces the granting one. With all three sites refusing, no grant is left.
  siteB.GetManagementServerAgent()->SetAccessCheck([](int32_t, int32_t, uint64_t, uint64_t) { return false; });
  EXPECT_FALSE(center.CheckAnyAccessRight(4, 7));
}

// The address a site was registered under has to be enough to remove it, because its agent may
// have forgotten that address by then.
TEST_F(DeviceManagerCenterSitesTest, TheMainSiteLeavesAlsoWhenItsManagementAgentLostItsAddress) {
  // A logged-out site's management agent no longer has the site's address.
  siteC.GetManagementServerAgent()->ClearFetchedData();
  center.RemoveDeviceManager("127.0.0.3", 8003);
  // C was main, and no other site takes over, so the answers that come from the main site are
  // empty although A and B are still there.
  EXPECT_TRUE(center.GetEMapList().isEmpty());
  EXPECT_EQ(center.GetManagementServerInterface(), nullptr);
  EXPECT_EQ(center.FindRecordingServerAgentById(31), nullptr);
  EXPECT_EQ(center.FindRecordingServerAgentById(21), siteB.FindRecordingServerAgentById(21));

  // Removal by object: the key's address is used.
  center.RemoveDeviceManagerObject(&siteB);
  EXPECT_EQ(center.FindRecordingServerAgentById(21), nullptr);
  // The five are management server 1 and the servers 11, 12, 77 and 13.
  EXPECT_EQ(ServerIds(center.GetServerAgents()).size(), 5u);  // site A's alone
}

TEST_F(DeviceManagerCenterSitesTest, RemovedAgentsOfEverySiteArePurged) {
  // Removing a unit or a server only takes its agents out of the model; the manager keeps them
  // until they are purged, which the two assertions make sure of. Without them, a purge that did
  // nothing could pass.
  siteA.RemoveDevice(11, 1101);
  siteB.RemoveServer(21);
  ASSERT_GT(siteA.RemovedAgentCount(), 0u);
  ASSERT_GT(siteB.RemovedAgentCount(), 0u);
  center.PurgeRemovedAgents();
  EXPECT_EQ(siteA.RemovedAgentCount(), 0u);
  EXPECT_EQ(siteB.RemovedAgentCount(), 0u);
  // Camera 1102 belonged to the removed unit 1101 and went with it.
  EXPECT_EQ(center.FindDeviceAgent(11, 1102), nullptr);
}

// Sites come and go on the dispatcher center's thread while the user
// interface asks the center.
TEST_F(DeviceManagerCenterSitesTest, SitesComeAndGoWhileAnotherThreadAsks) {
  std::atomic<bool> done{false};
  // The answers are ignored, as they depend on whether B is registered at that moment; what counts
  // is that the calls can overlap with adding and removing. Of the recording vectors, this thread
  // writes siteB.logCalls and the main thread cacheEnabled and timerActive, so none is written by
  // both.
  std::thread asker([&] {
    while (!done.load()) {
      center.GetServerAgents();
      center.FindRecordingServerAgentById(21);
      center.GetEMapList();
      center.GetLogs(Pairs({{21, 2102}}), QDateTime(), QDateTime());
    }
  });
  // Each round ends with B registered, so the look-up after the loop has a definite answer. No
  // ASSERT belongs between here and the join: it would return with the thread still running, and
  // destroying a joinable std::thread ends the process.
  for (int i = 0; i < 200; ++i) {
    center.RemoveDeviceManagerObject(&siteB);
    center.AddDeviceManager(&siteB, "localhost", 8002);
    center.SetLogCacheEnabled(i % 2 == 0);
  }
  // Must come before the join, as the other thread loops until it sees the flag.
  done = true;
  asker.join();
  EXPECT_EQ(center.FindRecordingServerAgentById(21), siteB.FindRecordingServerAgentById(21));
}

}  // namespace
