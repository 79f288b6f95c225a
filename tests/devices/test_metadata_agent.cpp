// Metadata-source agent: the display settings a new node shows, the names
// of its custom events, its plug-in node id, and its one live metadata
// client, which reconnects with new values only while someone receives.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <map>

#include "engine/devices/agents/CMetadataAgent.h"
#include "engine/streaming/live/LiveSettings.h"
#include "engine/streaming/live/LiveStreamClient.h"
#include "peers/StreamingPeer.h"
#include "streaming/live/LiveReceiver.h"

namespace metadata_agent_test {

// Makes the application object on the first call and keeps it until the process ends. The
// arguments are static because QCoreApplication holds on to them for its whole life. Where an
// instance already exists, none is made and null is returned, so the result cannot be relied on.
QCoreApplication *App() {
  static int argc = 1;
  static char name[] = "devices_metadata_agent";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return instance;
}

TEST(MetadataAgent, ANewNodeShowsTheServersDefaults) {
  CMetadataAgent node;
  EXPECT_EQ(node.GetFont(), QStringLiteral("Tahoma"));
  EXPECT_EQ(node.GetFontSize(), 10u);
  EXPECT_FALSE(node.IsBoldFace());
  EXPECT_EQ(node.GetTextColor(), 0x000000FFu);
  EXPECT_EQ(node.GetTextEdgeColor(), 0xFFFFFFFFu);
  EXPECT_EQ(node.GetBackgroundColor(), 0x0026FF80u);
  // QRectF takes x, y, width and height, so this zone starts at the origin.
  EXPECT_EQ(node.GetDisplayZone(), QRectF(0, 0, 0.4, 0.4));
  EXPECT_EQ(node.GetDisplayFreshMode(), 0u);
  EXPECT_EQ(node.GetDisplayTimeout(), 10u);
  EXPECT_TRUE(node.IsDisplayWithAssociateCamera());
  EXPECT_TRUE(node.GetPluginNodeId().isEmpty());
  EXPECT_TRUE(node.GetCustomEventNames().empty());
}

// The values stored here all differ from the defaults checked above, so a setter that did nothing
// would be noticed.
TEST(MetadataAgent, SettingsReadBackAsStored) {
  CMetadataAgent node;
  node.SetFont(QStringLiteral("Sans"));
  node.SetFontSize(14);
  node.SetBoldFace(true);
  node.SetTextColor(0x11223344);
  node.SetTextEdgeColor(0x55667788);
  node.SetBackgroundColor(0x99AABBCC);
  node.SetDisplayFreshMode(2);
  node.SetDisplayTimeout(0);
  node.SetDisplayWithAssociateCamera(false);
  node.SetPluginNodeId(QStringLiteral("lpr.lane"));
  // The server gives top 0.1, left 0.2: the zone keeps left first.
  node.SetDisplayZone(0.2, 0.1, 0.5, 0.3);
  EXPECT_EQ(node.GetFont(), QStringLiteral("Sans"));
  EXPECT_EQ(node.GetFontSize(), 14u);
  EXPECT_TRUE(node.IsBoldFace());
  EXPECT_EQ(node.GetTextColor(), 0x11223344u);
  EXPECT_EQ(node.GetTextEdgeColor(), 0x55667788u);
  EXPECT_EQ(node.GetBackgroundColor(), 0x99AABBCCu);
  EXPECT_EQ(node.GetDisplayFreshMode(), 2u);
  EXPECT_EQ(node.GetDisplayTimeout(), 0u);
  EXPECT_FALSE(node.IsDisplayWithAssociateCamera());
  EXPECT_EQ(node.GetPluginNodeId(), QStringLiteral("lpr.lane"));
  // The four numbers differ from one another, so swapping left with top or width with height would
  // show.
  const QRectF zone = node.GetDisplayZone();
  EXPECT_DOUBLE_EQ(zone.x(), 0.2);
  EXPECT_DOUBLE_EQ(zone.y(), 0.1);
  EXPECT_DOUBLE_EQ(zone.width(), 0.5);
  EXPECT_DOUBLE_EQ(zone.height(), 0.3);
}

TEST(MetadataAgent, CustomEventNames) {
  CMetadataAgent node;
  // The first name contains a two-byte UTF-8 character, which comes out right only if the lookup
  // decodes the stored bytes as UTF-8.
  node.SetCustomEventNames({{8003, QByteArray("Plate \xc3\xa9")}, {8050, QByteArray("Gate")}});
  // Without a stored name, 8001, 8005 and 8020 are generic, while 7999, 8000 and 8021 are unnamed,
  // so both edges of the range are tried from either side. In both cases the caller's string keeps
  // what it held.
  const struct {
    uint32_t id;
    int result;
    const char *name;  // what the name reads afterwards
  } kRows[] = {
      {8003, kCustomEventNamed, "Plate \xc3\xa9"},
      {8050, kCustomEventNamed, "Gate"},  // named, even outside the custom range
      {8005, kCustomEventGeneric, "kept"},
      {8001, kCustomEventGeneric, "kept"},
      {8020, kCustomEventGeneric, "kept"},
      {8021, kCustomEventUnnamed, "kept"},
      {7999, kCustomEventUnnamed, "kept"},
      {8000, kCustomEventUnnamed, "kept"},
  };
  for (const auto &row : kRows) {
    // Set again for each row, so a name written by an earlier row cannot pass as untouched text.
    QString name = QStringLiteral("kept");
    EXPECT_EQ(node.GetCustomEventName(row.id, &name), row.result) << row.id;
    EXPECT_EQ(name, QString::fromUtf8(row.name)) << row.id;
  }
  // The map is sorted by id, so 8003 comes first. Its size shows that looking up unknown ids added
  // no entries.
  const std::map<uint32_t, QByteArray> names = node.GetCustomEventNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names.begin()->first, 8003u);

  // Setting names replaces the whole set: 8003 and 8050 are gone, and one entry is left.
  node.SetCustomEventNames({{8004, QByteArray("Only")}});
  EXPECT_EQ(node.GetCustomEventNames().size(), 1u);
  node.SetCustomEventNames({});
  EXPECT_TRUE(node.GetCustomEventNames().empty());
  QString name;
  // 8004 has lost its name and falls back to generic, since it lies inside the custom range.
  EXPECT_EQ(node.GetCustomEventName(8004, &name), kCustomEventGeneric);
}

// Counts how often connection data is read from the agent through the virtual call, then lets the
// base class fill it. The counter is atomic, so it stays right if that call comes from another
// thread.
class CountingNode : public CMetadataAgent {
 public:
  void FillConnectInfo(SConnectInfo *info) override {
    ++fills;
    CMetadataAgent::FillConnectInfo(info);
  }
  std::atomic<int> fills{0};
};

class MetadataLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // No live-view configuration file of the machine's, and short waits
    // when a receiver goes.
    Streaming::liveSettings().configFile = ::testing::TempDir() + "/no-liveview.ini";
    Streaming::liveSettings().waitIdleSleepMillis = 10;
  }
  // The live settings are shared by the whole process, so the defaults are put back for later
  // tests.
  void TearDown() override { Streaming::liveSettings() = Streaming::LiveSettings(); }
  // The last argument of SetBasicInfo is read back as the profile below, and device 31 and session
  // 5 appear in the connection info too.
  static void Configure(CMetadataAgent &node, uint16_t port) {
    node.SetDeviceId(31);
    node.SetSessionId(5);
    node.SetBasicInfo("127.0.0.1", port, 2, 1);
    node.SetAccount("operator", "secret");
  }
};

TEST_F(MetadataLiveTest, OneClientMadeOnFirstUseForTheMetadataStream) {
  CMetadataAgent node;
  // Nothing has to listen on port 1, because making the client does not open it.
  Configure(node, 1);
  node.DumpLiveStreamState();  // no client yet: nothing to dump
  ILiveMetadataStreamClient *first = node.GetLiveMetadataStreamClient();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(node.GetLiveMetadataStreamClient(), first);
  auto *client = dynamic_cast<CLiveMetadataStreamClient *>(first);
  ASSERT_NE(client, nullptr);
  // The node's values are in the connection info before there is any receiver.
  const SConnectInfo &info = client->ConnectInfo();
  EXPECT_EQ(info.streamKind, Streaming::kStreamKindMetadata);
  EXPECT_EQ(info.profile, 1);
  EXPECT_EQ(info.deviceId, 31u);
  EXPECT_EQ(info.sessionId, 5u);
  EXPECT_STREQ(info.host, "127.0.0.1");
  EXPECT_FALSE(client->IsOpen());
  // The cast gives both sides the same pointer type, since a base class pointer may differ from
  // the address of the whole node.
  EXPECT_EQ(client->GetAgent(), static_cast<Streaming::IStreamAgent *>(&node));
}

TEST_F(MetadataLiveTest, NewValuesRestartTheClientOnlyWhileItHasReceivers) {
  // Locals are destroyed in reverse order, so the peer outlives the node and its client.
  Peers::StreamingPeer peer;
  LiveReceiver receiver;  // before the node: its client may call it until it goes
  CountingNode node;
  Configure(node, peer.port());
  auto *client = dynamic_cast<CLiveMetadataStreamClient *>(node.GetLiveMetadataStreamClient());
  ASSERT_NE(client, nullptr);

  node.SetSessionId(6);  // nobody receives: only the stored id changes
  node.SetBasicInfo("127.0.0.1", peer.port(), 2, 3);
  // Neither making the client nor storing new values has gone through the virtual call so far.
  EXPECT_EQ(node.fills.load(), 0);
  EXPECT_FALSE(client->IsOpen());
  EXPECT_EQ(node.GetSessionId(), 6u);

  // The first receiver starts the client, which reads the agent once and so picks up session 6 and
  // the new profile.
  client->AddReceiver(&receiver, LiveReceiver::frameSlot(), LiveReceiver::audioSlot(), LiveReceiver::errorSlot());
  EXPECT_EQ(node.fills.load(), 1);
  node.SetSessionId(9);
  EXPECT_EQ(node.fills.load(), 2);  // restarted once, reading the agent again
  EXPECT_EQ(client->ConnectInfo().sessionId, 9u);
  node.DumpLiveStreamState();
  // The receiver is taken off before the locals go out of scope.
  client->RemoveReceiver(&receiver, true);
}

}  // namespace metadata_agent_test
