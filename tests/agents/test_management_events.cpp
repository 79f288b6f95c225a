// The second-generation management agent's matrices, event-action items,
// event tables and metadata settings against the fake management server,
// with a real device manager taking what goes to the site model: matrix
// records kept in place and per matrix in the cache, pairs per device with
// their pop-up parameters, event couples, the supported events of each
// server and of the site, and the per-metadata-server fetches with their
// own rules for a failed server.
#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/management/support/SoapObjectXml.h"
#include "tests/agents/TwoXSiteModel.h"

namespace management_events_test {

using Fake = FakeManagementServer;
using namespace TwoXSiteModel;
using SoapBindings::ManagementTypeId;
using Kinds = std::vector<IServerAgent::ERemotelyGotDataType>;
namespace mgmt = OrvoBoreaManagementService;

// The pair test tells these types apart: a pair of the pop-up type must carry an action parameter,
// while pairs of the other two must have none.
constexpr unsigned int kPopupAction = 6;
constexpr unsigned int kOutputAction = 3;
constexpr unsigned int kPresetAction = 4;

Fake::Matrix MatrixOf(uint64_t id, const char *name, unsigned int monitors) {
  Fake::Matrix m;
  m.id = id;
  m.name = name;
  m.info = std::string(name) + " info";
  m.ip = "10.0.0." + std::to_string(id);
  m.port = 4000 + static_cast<unsigned int>(id);
  m.monitorNumbers = monitors;
  m.isShowInfo = true;
  m.infoMask = 3;
  return m;
}

// Monitors and cameras matter only to the pop-up action here. The defaults leave them empty for
// the others.
Fake::Action ActionOf(unsigned int typeId, std::vector<unsigned int> monitors = {},
                      std::vector<Fake::DeviceRef> cameras = {}) {
  Fake::Action a;
  a.typeId = typeId;
  a.monitors = std::move(monitors);
  a.cameras = std::move(cameras);
  return a;
}

// The shared starting site. The tests compare against its literal values, so changing one here
// means changing the expectations too. A test that needs other data alters its own copy before
// handing it to a fake server.
Fake::Site EventSite() {
  Fake::Site site = EmptySite();
  site.matrices = {MatrixOf(31, "Wall", 4), MatrixOf(32, "Desk", 2)};
  // After the server, device, event id and name come the actions and then the two close values,
  // such as 1 and 30. Event 5 has close values but no actions, and event 9 belongs to the
  // management server itself with device 0. Both are cases the pair tests rely on.
  site.eventActions = {
      {kRecording,
       kCamera,
       2,
       "motion",
       {ActionOf(kPopupAction, {1, 2}, {{kRecording, kOtherCamera}}), ActionOf(kOutputAction), ActionOf(kPresetAction)},
       1,
       30},
      {kRecording, kCamera, 5, "lost", {}, 1, 20},
      {kRecording, kInput, 7, "input", {ActionOf(kOutputAction)}, 0, 0},
      {kManagement, 0, 9, "server", {ActionOf(kOutputAction)}, 0, 0},
  };
  // The couple of 5 with itself checks that an event can be its own partner. Event 6 is left out
  // on purpose, as the one without couples.
  site.eventCouples = {{5, 7}, {5, 5}, {8, 9}};
  site.customEvents = {{kMetadata, kNode, 8001, "Door"}, {kMetadata, kNode, 8002, "Plate"}};
  site.nodeDisplays = {{kMetadata, kNode, "Sans", 14, 0xff00ff, 5}};
  site.nodeTags = {{kMetadata, kPluginNode, "plate", 1}, {kMetadata, kPluginNode, "colour", 0}};
  site.plugins = {{kMetadata, kPlugin, "Plate reader"}, {kMetadata, "other", "Other reader"}};
  return site;
}

// A management agent of its own over a model's device manager (or none),
// whose held records the test reads.
class Probe : public CManagementServerAgentTwoX {
 public:
  // The session id is set directly, so no login request shows up among the operations the tests
  // compare. The lambda is connected without a context object and therefore runs directly within
  // the emit, which means the kind is already recorded when the emitting call goes on.
  Probe(CDeviceManager *manager, uint16_t port) : CManagementServerAgentTwoX(manager) {
    SetServerInfo("127.0.0.1", port, kManagement, kManagement);
    SetAccount(kUser, kPassword);
    SetSessionId(kSession);
    QObject::connect(this, &IServerAgent::RemotelyGotData,
                     [this](IServerAgent::ERemotelyGotDataType kind) { announced.push_back(kind); });
  }
  using CManagementServerAgentTwoX::eventNames;
  using CManagementServerAgentTwoX::matrices;
  // Grows with each signal and is not emptied by reading, so a test that checks a later call for
  // silence has to clear it first.
  Kinds announced;
};

// Keeps the requests of one name, repeats included, so that a test can count them without caring
// what else was sent in between.
std::vector<std::string> Operations(const Fake &fake, const std::string &name) {
  std::vector<std::string> out;
  for (const std::string &op : fake.operations())
    if (op == name) out.push_back(op);
  return out;
}

// The matrix kept in the cache under its id, read back as the cache's
// readers read it.
std::string CachedMatrixName(CManagementServerAgentTwoX &agent, uint64_t id) {
  // The cache holds XML text in the form of a whole getMatrixs answer, even though each entry is
  // for a single matrix.
  const std::string text = agent.GetSettingCache()->SettingText(ManagementTypeId::Matrixs, id);
  SoapContextWrapper context;
  void *out = nullptr;
  SoapObjectFromXml(context, static_cast<int>(SoapBindings::managementSoapType(ManagementTypeId::Matrixs)), &out, text);
  // The cast from void is unchecked. The type named here and the soap type passed to the parser
  // must stay a matching pair.
  const auto *answer = static_cast<mgmt::rp__getMatrixsResponse *>(out);
  if (!answer || !answer->matrixList || answer->matrixList->item.size() != 1) return "<none>";
  // The name is returned by value, so it stays usable after the local soap context is gone.
  return answer->matrixList->item[0]->name;
}

TEST(ManagementEvents, MatricesAreFetchedKeptInPlaceAndCachedOneByOne) {
  Fake first(EventSite());
  Model model(first.port());
  // The probe shares the model's device manager but keeps matrix records of its own, separate from
  // those of the model's management agent.
  Probe agent(&model.manager, first.port());
  testing::internal::CaptureStdout();
  ASSERT_EQ(agent.GetMatrixList({}), 1000);
  // One line for both calls.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "soap_call_rp__getMatrixList begin");
  // The list comes first and the records second. The list names the matrices, and the second
  // request brings their fields.
  EXPECT_EQ(first.operations(), (std::vector<std::string>{"getMatrixList", "getMatrixs"}));
  EXPECT_EQ(agent.announced, Kinds{IServerAgent::GotDataType_MatrixList});
  ASSERT_EQ(agent.matrices.size(), 2u);
  // A reference into the agent's own container, good only until the next fetch changes it. The
  // checks below use it before that happens.
  const SMatrixInfo &wall = agent.matrices[0];
  EXPECT_EQ(wall.id, 31u);
  EXPECT_EQ(wall.name, "Wall");
  EXPECT_EQ(wall.info, "Wall info");
  EXPECT_EQ(wall.ip, "10.0.0.31");
  EXPECT_EQ(wall.port, 4031u);
  EXPECT_EQ(wall.monitorNumbers, 4u);
  EXPECT_TRUE(wall.isShowInfo);
  EXPECT_EQ(wall.infoMask, 3u);
  EXPECT_EQ(agent.matrices[1].id, 32u);
  EXPECT_EQ(CachedMatrixName(agent, 31), "Wall");
  EXPECT_EQ(CachedMatrixName(agent, 32), "Desk");
  // The list is cached under id 0, while the records are cached under their own matrix ids.
  EXPECT_NE(agent.GetSettingCache()->SettingText(ManagementTypeId::MatrixList, 0), "");

  // A second server renamed both and lost the first: asked for the second
  // and an unknown id only, the first stays as it was, the second is
  // updated where it stood, the unknown id is reported failed and ignored.
  Fake::Site changed = EventSite();
  changed.matrices = {MatrixOf(32, "Desk two", 6), MatrixOf(33, "New", 1)};
  Fake second(changed);
  agent.SetServerInfo("127.0.0.1", second.port(), kManagement, kManagement);
  ASSERT_EQ(agent.GetMatrixList({32, 99}), 1000);
  // The second server also has matrix 33, but it was not asked for, so the count stays at two.
  ASSERT_EQ(agent.matrices.size(), 2u);
  EXPECT_EQ(agent.matrices[0].name, "Wall");
  EXPECT_EQ(agent.matrices[1].name, "Desk two");
  EXPECT_EQ(agent.matrices[1].monitorNumbers, 6u);
  EXPECT_EQ(CachedMatrixName(agent, 32), "Desk two");
  // An id that was reported failed and never had a record must not leave a cache entry behind
  // either.
  EXPECT_EQ(agent.GetSettingCache()->SettingText(ManagementTypeId::Matrixs, 99), "");

  // The first matrix reported failed is removed and its cache text emptied.
  ASSERT_EQ(agent.GetMatrixList({31}), 1000);
  // Matrix 31 is unknown to the second server. Unlike 99 it had a record, so here the failure
  // takes something away, and 32 moves up to index 0.
  ASSERT_EQ(agent.matrices.size(), 1u);
  EXPECT_EQ(agent.matrices[0].id, 32u);
  EXPECT_EQ(agent.GetSettingCache()->SettingText(ManagementTypeId::Matrixs, 31), "");

  // No ids: every matrix the list names, a new one appended at the end.
  ASSERT_EQ(agent.GetMatrixList({}), 1000);
  ASSERT_EQ(agent.matrices.size(), 2u);
  // Matrix 32 keeps index 0 and 33 lands behind it, although the agent had never held 33 before.
  EXPECT_EQ(agent.matrices[1].name, "New");
}

TEST(ManagementEvents, AFailedMatrixCallChangesNoRecord) {
  Fake fake(EventSite());
  Model model(fake.port());
  Probe agent(&model.manager, fake.port());
  // The sent column shows how far a fetch gets: a failed list stops it before the records are
  // requested, while a failed record request comes after a list that succeeded.
  const struct {
    const char *operation;
    std::vector<std::string> sent;
  } cases[] = {
      {"getMatrixList", {"getMatrixList"}},
      {"getMatrixs", {"getMatrixList", "getMatrixs"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.operation);
    // A fresh server for each case keeps the recorded operations and the pending fault of one case
    // out of the next. The agent is shared, so its records must still be empty after both cases.
    Fake other(EventSite());
    agent.SetServerInfo("127.0.0.1", other.port(), kManagement, kManagement);
    other.failNext(c.operation, FaultOf(1009, "matrix busy"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(agent.GetMatrixList({}), 1009);
    // The log text has no line break after "begin", so the failure message follows it directly.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "soap_call_rp__getMatrixList beginRPC Failed, error code:1009, error info:matrix busy");
    EXPECT_EQ(other.operations(), c.sent);
    EXPECT_TRUE(agent.matrices.empty());
    // In the second case the list itself had arrived, yet nothing may be announced, because the
    // fetch as a whole failed.
    EXPECT_TRUE(agent.announced.empty());
    EXPECT_EQ(agent.GetSettingCache()->SettingText(ManagementTypeId::Matrixs, 31), "");
  }
}

// One expected row. The popup flag says whether the pair must carry a parameter; the other fields
// are compared with the pair as they are.
struct PairCase {
  uint64_t device;
  int32_t eventId;
  int32_t actionTypeId;
  bool popup;
  uint8_t closeActionType;
  uint32_t closeActionTime;
};

// A device's pairs in order: one per action, none with a parameter but the
// pop-up, and one with no action for an event that has none.
TEST(ManagementEvents, EventActionItemsBecomeOnePairPerAction) {
  Fake fake(EventSite());
  Model model(fake.port());
  // The general entry point is used here instead of the named fetch. The announcement on the next
  // line confirms that this kind number leads to the event-action items.
  ASSERT_EQ(model.management->GetRemoteInfoList(18, {}, kRecording), 1000);
  EXPECT_EQ(model.Announced(), Kinds{IServerAgent::GotDataType_EventActionItemList});
  EXPECT_NE(model.management->GetSettingCache()->SettingText(ManagementTypeId::EventActionItemList, kRecording), "");
  // Event 2 has three actions and gives three pairs, each repeating its close values 1 and 30.
  // Event 5 has no action and gives one pair with action type 0. Its close values are expected as
  // 0 and 0, although the site states 1 and 20. Event 9 is absent because only the recording
  // server was asked.
  const PairCase expected[] = {
      {kCamera, 2, kPopupAction, true, 1, 30},   {kCamera, 2, kOutputAction, false, 1, 30},
      {kCamera, 2, kPresetAction, false, 1, 30}, {kCamera, 5, 0, false, 0, 0},
      {kInput, 7, kOutputAction, false, 0, 0},
  };
  // Counts the rows seen so far for each device. A missing key starts at 0, so the four camera
  // rows read indexes 0 to 3 and the input row reads index 0 of its own list.
  std::map<uint64_t, size_t> next;
  for (const PairCase &c : expected) {
    SCOPED_TRACE(std::to_string(c.device) + "/" + std::to_string(c.eventId) + "/" + std::to_string(c.actionTypeId));
    QList<CEventActionPairItem> *pairs = model.manager.GetEventActionPairs(kRecording, c.device);
    ASSERT_NE(pairs, nullptr);
    const size_t i = next[c.device]++;
    // Stops the test before an index past the end reaches at().
    ASSERT_LT(i, static_cast<size_t>(pairs->size()));
    const CEventActionPairItem &pair = pairs->at(static_cast<int>(i));
    EXPECT_EQ(pair.serverId, kRecording);
    EXPECT_EQ(pair.sourceDeviceId, c.device);
    EXPECT_EQ(pair.eventId, c.eventId);
    EXPECT_EQ(pair.actionTypeId, c.actionTypeId);
    EXPECT_EQ(pair.closeActionType, c.closeActionType);
    EXPECT_EQ(pair.closeActionTime, c.closeActionTime);
    // The cast gives null both for a missing parameter and for one of another type. The next check
    // therefore looks at the parameter itself, and the later null check settles its type.
    const auto *popup = dynamic_cast<const CVideoPopupActionParameter *>(pair.actionParameter.get());
    EXPECT_EQ(pair.actionParameter != nullptr, c.popup);
    if (!c.popup) continue;
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetMonitorList(), (QList<uint32_t>{1, 2}));
    EXPECT_EQ(popup->GetCameraList(), (QList<SDeviceIDItem>{{kRecording, kOtherCamera}}));
    // The site's pop-up names plain monitors only, so none may end up among the matrix monitors.
    EXPECT_TRUE(popup->GetMatrixMonitorList().isEmpty());
  }
  // The loop looks only at the expected rows and would miss surplus pairs at the end of a list.
  // The sizes rule them out.
  EXPECT_EQ(model.manager.GetEventActionPairs(kRecording, kCamera)->size(), 4);
  EXPECT_EQ(model.manager.GetEventActionPairs(kRecording, kInput)->size(), 1);

  // A match needs both the event and the device: event 7 is paired on the input but not on the
  // camera, and event 2 the other way round. The last two rows answer true by event id alone,
  // since 8020 is not among the site's custom events and device 999 has no pairs.
  const struct {
    int eventId;
    uint64_t device;
    bool paired;
  } questions[] = {{2, kCamera, true},
                   {5, kCamera, true},
                   {7, kInput, true},
                   {7, kCamera, false},
                   {2, kInput, false},
                   {9, kCamera, false},
                   {2, 999, false},
                   // Custom events of metadata sources count as configured.
                   {8001, kCamera, true},
                   {8020, 999, true}};
  for (const auto &q : questions) {
    SCOPED_TRACE(std::to_string(q.eventId) + " on " + std::to_string(q.device));
    EXPECT_EQ(model.management->HasEventActionPair(q.eventId, kRecording, q.device), q.paired);
  }
}

TEST(ManagementEvents, EveryServerIsAskedForItsItemsUntilOneFails) {
  Fake fake(EventSite());
  Model model(fake.port());
  ASSERT_EQ(model.management->GetAllEventActionItemLists(), 1000);
  // The management server, then the recording and the metadata server.
  EXPECT_EQ(Operations(fake, "getEventActionItemList").size(), 3u);
  // Parentheses rather than braces: this builds three equal entries, one announcement for each
  // server asked.
  EXPECT_EQ(model.Announced(), Kinds(3, IServerAgent::GotDataType_EventActionItemList));
  // The management server's own items are held under device 0.
  EXPECT_TRUE(model.management->HasEventActionPair(9, kManagement, 0));
  EXPECT_TRUE(model.management->HasEventActionPair(2, kRecording, kCamera));

  Fake failing(EventSite());
  // Only the server address changes. The pairs already in the device manager stay, which the last
  // check of this part depends on.
  model.PointAt(failing.port());
  failing.failNext("getEventActionItemList", FaultOf(1004, "gone"));
  EXPECT_EQ(model.management->GetAllEventActionItemLists(), 1004);
  // A single request shows that the first failure ends the round and the remaining servers are not
  // asked.
  EXPECT_EQ(failing.operations(), std::vector<std::string>{"getEventActionItemList"});
  EXPECT_TRUE(model.Announced().empty());
  // What the earlier fetch gave stays.
  EXPECT_TRUE(model.management->HasEventActionPair(2, kRecording, kCamera));

  // With no servers in the device manager there is nobody to ask, not even the management server.
  // The request count stays at the one from the failed round, and the answer is still 1000.
  CDeviceManager empty;
  Probe alone(&empty, failing.port());
  EXPECT_EQ(alone.GetAllEventActionItemLists(), 1000);
  EXPECT_EQ(failing.operations().size(), 1u);
}

TEST(ManagementEvents, CouplesGoBothWays) {
  Fake fake(EventSite());
  Model model(fake.port());
  CManagementServerAgentTwoX *agent = model.management;
  ASSERT_EQ(agent->GetEventCouplesList(), 1000);
  EXPECT_EQ(model.Announced(), Kinds{IServerAgent::GotDataType_EventCouplesList});
  // The couple 5 and 7 puts 7 with 5 and 5 with 7, and the couple 5 and 5 adds 5 to its own set.
  // That is why 5 has two partners and 7 has one.
  EXPECT_EQ(agent->GetEventCouples(5), (QSet<unsigned int>{5, 7}));
  EXPECT_EQ(agent->GetEventCouples(7), QSet<unsigned int>{5});
  EXPECT_EQ(agent->GetEventCouples(8), QSet<unsigned int>{9});
  EXPECT_EQ(agent->GetEventCouples(9), QSet<unsigned int>{8});
  EXPECT_FALSE(agent->HasEventCouples(6));
  EXPECT_NE(agent->GetSettingCache()->SettingText(ManagementTypeId::EventCouplesList, 0), "");

  // The same agent is asked again, so this shows that a failed answer does not clear the couples
  // already held.
  fake.failNext("getEventCouplesList", FaultOf(1007, "busy"));
  EXPECT_EQ(agent->GetEventCouplesList(), 1007);
  EXPECT_TRUE(model.Announced().empty());
  EXPECT_EQ(agent->GetEventCouples(5), (QSet<unsigned int>{5, 7}));
}

// An empty action list matters: such an event is left out of the supported lists, but its name is
// still recorded.
Fake::SupportedEvent Supported(uint64_t server, unsigned int type, unsigned int eventId, const char *name,
                               std::vector<unsigned int> actions) {
  return {server, type, eventId, name, std::move(actions)};
}

// The source device id is left at its default. As the rows compare it too, the agent's items are
// expected to carry that default.
SEventTypeItem EventType(unsigned int eventId, int32_t category, const char *name) {
  SEventTypeItem item;
  item.eventId = eventId;
  item.category = category;
  item.name = QString::fromUtf8(name);
  return item;
}

using EventRow = std::tuple<uint32_t, int32_t, std::string, uint64_t>;

// Turns the items into tuples that can be compared as a whole. The order is kept, so a comparison
// checks the sorting as well as the content.
std::vector<EventRow> Rows(const QList<SEventTypeItem> &items) {
  std::vector<EventRow> rows;
  for (const SEventTypeItem &item : items)
    rows.emplace_back(item.eventId, item.category, item.name.toStdString(), item.sourceDeviceId);
  return rows;
}

TEST(ManagementEvents, SupportedEventsPerServerAndOnceForTheSite) {
  Fake::Site site = EventSite();
  constexpr uint64_t kOtherServer = 13;
  // Categories by event id: 3010 is 0, 3250 is 1, 3500 is 3.
  site.supportedEvents = {
      Supported(kRecording, 0, 3500, "Storage", {1}),       Supported(kRecording, 0, 3250, "Motion", {1}),
      Supported(kRecording, 0, 3010, "Video lost", {1, 2}), Supported(kRecording, 0, 4000, "Named only", {}),
      Supported(kMetadata, 0, 3010, "Video lost", {1}),     Supported(kMetadata, 0, 3250, "Motion here", {1}),
      Supported(kOtherServer, 4, 3250, "Motion", {1}),      Supported(kOtherServer, 4, 3010, "First name", {}),
      Supported(kOtherServer, 4, 3010, "Second name", {}),
  };
  Fake fake(site);
  Model model(fake.port());
  // A probe rather than the model's agent, because the test reads the event names, which the probe
  // makes public.
  Probe agent(&model.manager, fake.port());
  ASSERT_EQ(agent.GetSupportedEventActionList(), 1000);
  EXPECT_EQ(agent.announced, Kinds{IServerAgent::GotDataType_SupportedEventActionList});
  // The list of one server keeps the order of the answer: 3500, 3250, 3010. Event 4000 has no
  // actions and is missing.
  EXPECT_EQ(Rows(agent.GetServerSupportedEventList(kRecording)),
            Rows({EventType(3500, 3, "Storage"), EventType(3250, 1, "Motion"), EventType(3010, 0, "Video lost")}));
  EXPECT_EQ(Rows(agent.GetServerSupportedEventList(kMetadata)),
            Rows({EventType(3010, 0, "Video lost"), EventType(3250, 1, "Motion here")}));
  // Category 1 events of a server of type 4 count as category 6.
  EXPECT_EQ(Rows(agent.GetServerSupportedEventList(kOtherServer)), Rows({EventType(3250, 6, "Motion")}));
  // Once each, by category, event id and name.
  const QList<SEventTypeItem> siteEvents = {EventType(3010, 0, "Video lost"), EventType(3250, 1, "Motion"),
                                            EventType(3250, 1, "Motion here"), EventType(3500, 3, "Storage"),
                                            EventType(3250, 6, "Motion")};
  // "Video lost" comes from two servers but appears once. Event 3250 appears three times: twice in
  // category 1, as the names differ, and once in category 6. The order is by category first, which
  // puts 3500 of category 3 ahead of 3250 of category 6.
  EXPECT_EQ(Rows(agent.GetSupportedEventList()), Rows(siteEvents));
  // Names are kept even for events without actions, which the supported lists leave out.
  EXPECT_EQ(agent.eventNames[kRecording].value(4000), QStringLiteral("Named only"));
  // The same event id came twice from this server with different names, and the later one wins.
  EXPECT_EQ(agent.eventNames[kOtherServer].value(3010), QStringLiteral("Second name"));
  EXPECT_EQ(agent.eventNames[kMetadata].size(), 2);
  QString name;
  agent.GetEventName(name, 3500, kRecording, 0);
  EXPECT_EQ(name, QStringLiteral("Storage"));

  fake.failNext("getSupportedEventActionList", FaultOf(1007, "busy"));
  // The probe's list still holds the announcement of the first fetch. Without this the check below
  // would fail even if the failed call stayed silent.
  agent.announced.clear();
  EXPECT_EQ(agent.GetSupportedEventActionList(), 1007);
  EXPECT_TRUE(agent.announced.empty());
  // The site list from the earlier fetch must survive the failure unchanged.
  EXPECT_EQ(Rows(agent.GetSupportedEventList()), Rows(siteEvents));
}

// Custom events, display settings, node tags and plug-in names reach the
// metadata server's agents and nodes.
TEST(ManagementEvents, MetadataSettingsReachTheMetadataAgents) {
  Fake fake(EventSite());
  Model model(fake.port());
  CManagementServerAgentTwoX *agent = model.management;
  ASSERT_EQ(agent->GetCustomEventList(), 1000);
  ASSERT_EQ(agent->GetMetadataSourceNodeAdditionalParameter(), 1000);
  ASSERT_EQ(agent->GetMetadataSourceNodeTag(), 1000);
  ASSERT_EQ(agent->GetSupportMetadataPluginInfo(), 1000);
  // The kinds are compared as a sequence, so they must follow the order of the four calls above.
  EXPECT_EQ(
      model.Announced(),
      (Kinds{IServerAgent::GotDataType_CustomEventList, IServerAgent::GotDataType_MetadataSourceNodeAdditionalParameter,
             IServerAgent::GotDataType_MetadataSourceNodeTag, IServerAgent::GotDataType_SupportMetadataPluginInfo}));
  // This pointer is used again after the later fetch at the end of the test, so that fetch has to
  // update the same node and not replace it.
  CMetadataAgent *node = model.Node();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetCustomEventNames(), (std::map<uint32_t, QByteArray>{{8001, "Door"}, {8002, "Plate"}}));
  EXPECT_EQ(node->GetFont(), QStringLiteral("Sans"));
  EXPECT_EQ(node->GetFontSize(), 14u);
  EXPECT_EQ(node->GetTextColor(), 0xff00ffu);
  EXPECT_EQ(node->GetDisplayTimeout(), 5u);
  // Tags are asked for by plug-in node, and they come back in the order of the answer, with the
  // format of each.
  const std::vector<SSourceNodeTag> tags = model.MetadataServer()->GetSourceNodeTags(kPluginNode);
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].name, QStringLiteral("plate"));
  EXPECT_EQ(tags[0].format, 1);
  EXPECT_EQ(tags[1].name, QStringLiteral("colour"));
  EXPECT_EQ(model.MetadataServer()->GetPluginText("other"), QByteArray("Other reader"));
  EXPECT_EQ(model.MetadataServer()->GetPluginText(kPlugin), QByteArray("Plate reader"));
  CLocalServerSettingCache *cache = agent->GetSettingCache();
  // Unlike the matrix list and the couples, which are cached under 0, these answers are cached
  // under the id of the metadata server that gave them.
  for (ManagementTypeId type :
       {ManagementTypeId::CustomEventList, ManagementTypeId::MetadataSourceNodeAdditionalParameter,
        ManagementTypeId::MetadataSourceNodeTag, ManagementTypeId::SupportMetadataPluginInfo})
    EXPECT_NE(cache->SettingText(type, kMetadata), "");

  // A later answer without custom events for the node takes its names away.
  Fake::Site quiet = EventSite();
  // The request succeeds with nothing in it. That empties the node's names, because an empty
  // answer counts as the new state.
  quiet.customEvents.clear();
  Fake other(quiet);
  model.PointAt(other.port());
  ASSERT_EQ(agent->GetCustomEventList(), 1000);
  EXPECT_TRUE(node->GetCustomEventNames().empty());
}

// A failed metadata server: the custom events and display settings still
// answer 1000 and announce, the tags answer the failure and announce, the
// plug-ins answer the failure and announce nothing. What the agents held
// stays.
TEST(ManagementEvents, AFailedMetadataServerByFetch) {
  // The four fetches are called through member pointers, so one loop can cover their differing
  // results. A new fetch needs the operation name exactly as sent, because the name also selects
  // the fault and builds the expected log text.
  const struct {
    const char *operation;
    int (CManagementServerAgentTwoX::*fetch)();
    int result;
    bool announced;
  } cases[] = {
      {"getCustomEventList", &CManagementServerAgentTwoX::GetCustomEventList, 1000, true},
      {"getMetadataSourceNodeAdditionalParameter",
       &CManagementServerAgentTwoX::GetMetadataSourceNodeAdditionalParameter, 1000, true},
      {"getMetadataSourceNodeTag", &CManagementServerAgentTwoX::GetMetadataSourceNodeTag, 1011, true},
      {"getSupportMetadataPluginInfo", &CManagementServerAgentTwoX::GetSupportMetadataPluginInfo, 1011, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.operation);
    Fake fake(EventSite());
    Model model(fake.port());
    // Puts a plug-in name in place that differs from the site's "Plate reader", so that a table
    // replaced despite the failure would be noticed.
    model.MetadataServer()->SetPluginTable({{kPlugin, "Kept"}});
    fake.failNext(c.operation, FaultOf(1011, "metadata down"));
    testing::internal::CaptureStdout();
    // The outer parentheses are required, since the call operator binds tighter than the member
    // pointer operator.
    EXPECT_EQ((model.management->*c.fetch)(), c.result);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        std::string("soap_call_rp__") + c.operation + " beginRPC Failed, error code:1011, error info:metadata down");
    EXPECT_EQ(model.Announced().size(), c.announced ? 1u : 0u);
    EXPECT_TRUE(model.Node()->GetCustomEventNames().empty());
    EXPECT_EQ(model.MetadataServer()->GetPluginText(kPlugin), QByteArray("Kept"));
    // The site does have tags for this plug-in node, so an empty result shows that the failed tag
    // fetch delivered none.
    EXPECT_TRUE(model.MetadataServer()->GetSourceNodeTags(kPluginNode).empty());
  }
}

// Without metadata servers the per-server fetches send nothing, announce
// and answer 1000.
TEST(ManagementEvents, NoMetadataServerNoRequest) {
  Fake fake(EventSite());
  // A device manager without servers, so the fetches find no metadata server to go through.
  CDeviceManager empty;
  Probe agent(&empty, fake.port());
  testing::internal::CaptureStdout();
  EXPECT_EQ(agent.GetCustomEventList(), 1000);
  EXPECT_EQ(agent.GetMetadataSourceNodeAdditionalParameter(), 1000);
  EXPECT_EQ(agent.GetMetadataSourceNodeTag(), 1000);
  EXPECT_EQ(agent.GetSupportMetadataPluginInfo(), 1000);
  // The text is not checked, but the capture has to be ended, as the framework allows only one
  // capture of the output at a time.
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fake.operations().empty());
  // The plug-in fetch announces here too: it stays silent after a failure, not when there was
  // nothing to ask.
  EXPECT_EQ(
      agent.announced,
      (Kinds{IServerAgent::GotDataType_CustomEventList, IServerAgent::GotDataType_MetadataSourceNodeAdditionalParameter,
             IServerAgent::GotDataType_MetadataSourceNodeTag, IServerAgent::GotDataType_SupportMetadataPluginInfo}));
}

}  // namespace management_events_test
