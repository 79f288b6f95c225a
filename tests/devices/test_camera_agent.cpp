// Camera agent: its stream profiles, fisheye calibrations and associations,
// recording control through the request queue, and its live clients, which
// deliver pictures from a second-generation streaming peer on loopback and
// reconnect when the camera's session or address changes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RequestLog.h"
#include "engine/devices/agents/CCameraAgent.h"
#include "engine/devices/agents/CDeviceUnitAgent.h"
#include "engine/streaming/live/LiveSettings.h"
#include "engine/streaming/live/LiveStreamClient.h"
#include "peers/StreamingPeer.h"
#include "streaming/live/LiveReceiver.h"
#include "streaming/live/LiveTestMedia.h"
#include "streaming/live/LiveTestSettings.h"
#include "sysutils/Settings.h"

using namespace std::chrono_literals;

namespace {

// Checks the camera agent first as a plain store of values, then as the owner of live clients. The
// live tests share a fixture that prepares a short H.264 track, serves it from a loopback peer and
// points a camera at that peer. A client starts when a receiver is added to it, so the peer and
// the camera must be set up before that. Results are then read from two sides: the pictures that
// reach the receiver and the requests that the peer has kept.
constexpr uint64_t kServer = 2;
constexpr uint64_t kTarget = 1;
constexpr uint64_t kCamera = 13;

// Makes the Qt application on the first call if the process has none yet. It returns null when one
// already existed, so callers use it for its effect and not for its result.
QCoreApplication *App() {
  // QCoreApplication keeps referring to argc and argv for as long as it lives, so they have to be
  // static as well.
  static int argc = 1;
  static char name[] = "devices_camera_agent";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return instance;
}

StreamProfileInfo Profile(int32_t position, const char *name) {
  StreamProfileInfo profile;
  // The stream index runs one ahead of the position: position 0 has index 1.
  profile.streamIndex = position + 1;
  profile.position = position;
  profile.resolution = "352x288";
  profile.codec = "H264";
  profile.name = name;
  return profile;
}

TEST(CameraAgent, NewAgentReportsNoFisheyeLensAndNoRecording) {
  CCameraAgent camera(nullptr, nullptr);
  EXPECT_EQ(camera.GetImmervisionSetting(), -1);
  EXPECT_EQ(camera.GetImmervisionSDKId(), 0);
  EXPECT_FALSE(camera.IsRecording());
  EXPECT_FALSE(camera.IsManualRecording());
  EXPECT_TRUE(camera.GetStreamProfiles().isEmpty());
  EXPECT_TRUE(camera.GetFisheyeCalibration(1920, 1080).isEmpty());
  EXPECT_EQ(camera.GetLiveBitRate(), 0.0f);
}

TEST(CameraAgent, AProfilePositionIsTakenOnce) {
  CCameraAgent camera(nullptr, nullptr);
  EXPECT_TRUE(camera.AddStreamProfile(Profile(1, "Low")));
  EXPECT_TRUE(camera.AddStreamProfile(Profile(0, "High")));
  EXPECT_FALSE(camera.AddStreamProfile(Profile(1, "Other")));
  EXPECT_EQ(camera.GetStreamProfile(1).name, QByteArray("Low"));
  // Position 1 was added before position 0, so this order shows that the list is sorted by
  // position and not by insertion.
  const QList<StreamProfileInfo> all = camera.GetStreamProfiles();
  ASSERT_EQ(all.size(), 2);
  EXPECT_EQ(all[0].name, QByteArray("High"));
  EXPECT_EQ(all[1].name, QByteArray("Low"));

  // A position without a profile gives a blank one. Its position reads 0 like that of a real first
  // profile, but its stream index of 0 sets it apart.
  const StreamProfileInfo none = camera.GetStreamProfile(5);
  EXPECT_EQ(none.streamIndex, 0);
  EXPECT_EQ(none.position, 0);
  EXPECT_TRUE(none.name.isEmpty());
  EXPECT_TRUE(none.resolution.isEmpty());
  camera.ClearStreamProfiles();
  EXPECT_TRUE(camera.GetStreamProfiles().isEmpty());
}

TEST(CameraAgent, CalibrationAppliesWithinTenPixelsEachWay) {
  CCameraAgent camera(nullptr, nullptr);
  CalibrateParameterList list;
  list.defaultCalibrate = "default";
  list.specificList.push_back({1920, 1080, "full-hd"});
  list.specificList.push_back({1915, 1085, "second"});  // also close to 1920x1080: the first wins
  list.specificList.push_back({640, 480, "vga"});
  camera.SetFisheyeCalibration(list);
  // The rows sit on both sides of the limit. 1910x1090 is exactly 10 off in each direction and
  // still matches the first entry, while 1904x1080 is 16 from the first and 11 from the second and
  // so falls back to the default. One direction out of range is enough to lose the match, as
  // 651x480 shows for the 640x480 entry.
  const struct {
    int32_t width, height;
    const char *calibration;
  } rows[] = {{1920, 1080, "full-hd"}, {1910, 1090, "full-hd"}, {1930, 1070, "full-hd"},
              {1909, 1080, "second"},  // 11 from the first, 6 from the second
              {1904, 1080, "default"}, {1920, 1096, "default"}, {650, 470, "vga"},
              {651, 480, "default"},   {0, 0, "default"},       {-640, -480, "default"}};
  for (const auto &row : rows)
    EXPECT_EQ(camera.GetFisheyeCalibration(row.width, row.height), QByteArray(row.calibration))
        << row.width << "x" << row.height;
  // An empty list replaces the earlier one completely, its default included.
  camera.SetFisheyeCalibration(CalibrateParameterList());
  EXPECT_TRUE(camera.GetFisheyeCalibration(1920, 1080).isEmpty());
}

TEST(CameraAgent, AssociationsAreSearchedExceptThePtzMotors) {
  CCameraAgent camera(nullptr, nullptr);
  camera.AddAssociatedDigitalInput(1, 20);
  camera.AddAssociatedOutputRelay(1, 21);
  camera.AddAssociatedMicrophone(1, 22);
  camera.AddAssociatedSpeaker(1, 23);
  camera.AddAssociatedMetadataNode(4, 24);
  camera.AddAssociatedPTZMotor(1, 30);
  camera.AddAssociatedPTZMotor(1, 30);  // appended as given
  for (uint64_t device : {20, 21, 22, 23}) EXPECT_TRUE(camera.IsAssociated(1, device)) << device;
  EXPECT_TRUE(camera.IsAssociated(4, 24));
  EXPECT_FALSE(camera.IsAssociated(1, 24));  // another server's device of the same id
  // The motor is stored, as the next line shows, but this lookup leaves motors out.
  EXPECT_FALSE(camera.IsAssociated(1, 30));
  EXPECT_EQ(camera.GetAssociatedPTZMotors(), (DeviceKeyList{{1, 30}, {1, 30}}));
  EXPECT_EQ(camera.GetAssociatedDigitalInputs(), (DeviceKeyList{{1, 20}}));
  EXPECT_EQ(camera.GetAssociatedOutputRelays(), (DeviceKeyList{{1, 21}}));
  EXPECT_EQ(camera.GetAssociatedMetadataNodes(), (DeviceKeyList{{4, 24}}));
  camera.ClearAssociations();
  EXPECT_FALSE(camera.IsAssociated(1, 20));
  EXPECT_TRUE(camera.GetAssociatedPTZMotors().isEmpty());
}

TEST(CameraAgent, RecordingControlIsQueuedForTheCamera) {
  RequestLog queue;
  CDeviceUnitAgent unit;
  CCameraAgent camera(&unit, &queue);
  // The queued requests name the camera by this id, so it has to be set before recording is
  // controlled.
  camera.SetDeviceId(kCamera);
  camera.ControlRecording(true);
  camera.ControlRecording(false);
  // Comparing the whole list also proves that nothing else was queued.
  EXPECT_EQ(queue.Lines(), (std::vector<std::string>{"StartRecording 13 1", "StartRecording 13 0"}));
  ICameraAgent &asCamera = camera;
  // Set through the interface and read back through the class. The non-ASCII character makes the
  // comparison hold only if the bytes are taken as UTF-8.
  asCamera.SetName("Hall \xE2\x86\x92 stairs");
  EXPECT_EQ(camera.GetName(), QString::fromUtf8("Hall \xE2\x86\x92 stairs"));
  camera.SetBrand("Brand");
  camera.SetAddress("10.1.2.3");
  EXPECT_EQ(asCamera.GetBrand(), QByteArray("Brand"));
  EXPECT_EQ(asCamera.GetAddress(), QByteArray("10.1.2.3"));
  EXPECT_EQ(camera.GetDeviceUnit(), &unit);
}

// A camera that counts the connection records its live clients ask for:
// each open of a live session asks once.
class CountingCamera : public CCameraAgent {
 public:
  using CCameraAgent::CCameraAgent;
  // Counts first and then lets the real agent fill the record, so the sessions connect as usual.
  // The counter is atomic because it may be read while sessions run on other threads.
  void FillConnectInfo(SConnectInfo *info) override {
    ++fills;
    CCameraAgent::FillConnectInfo(info);
  }
  std::atomic<int> fills{0};
};

// The live requests a peer received (a session that closes also sends its
// disconnect request), in order.
std::vector<Peers::StreamingPeer::Request> LiveRequests(const Peers::StreamingPeer &peer) {
  // A request counts as live if it is a GET or if its body holds an rp:live element; the rest,
  // such as disconnects, are skipped.
  std::vector<Peers::StreamingPeer::Request> live;
  for (const auto &request : peer.requests())
    if (request.method == "GET" || request.body.find("<rp:live") != std::string::npos) live.push_back(request);
  return live;
}

// The first live request the peer received on connection `index`, waiting
// for it (empty when none came).
std::string LiveRequestOn(const Peers::StreamingPeer &peer, int index) {
  // Each round scans what has arrived and then waits for a total one higher than the round before,
  // so requests on other connections only cause another scan. A wait that times out after 20
  // seconds ends the search; the empty result then fails the caller's text search.
  for (int seen = 1; seen < 100; ++seen) {
    for (const auto &request : LiveRequests(peer))
      if (request.connection == index) return request.body;
    if (!peer.waitForRequests(seen, std::chrono::seconds(20))) break;
  }
  return std::string();
}

// The receiver methods belong to another interface of the same object, reached by a run-time cast.
IStreamClient *Client(ILiveVideoStreamClient *live) { return dynamic_cast<IStreamClient *>(live); }

// Clients are made stopped, and adding the receiver is what opens the session. The camera's
// address, account and ids must be set by then.
void Watch(IStreamClient *client, LiveReceiver &receiver) {
  client->AddReceiver(&receiver, LiveReceiver::frameSlot(), LiveReceiver::audioSlot(), LiveReceiver::errorSlot());
}

class CameraLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // The bit rate test waits for a measuring window to end, so the period is set here before any
    // client exists.
    Streaming::liveSettings().statisticsPeriod = 2000000;
    // 50 pictures at 25 per second make a clip of two seconds, and the check below expects one
    // stream part for each picture. A failed assertion in SetUp keeps the test body from running.
    const std::string path = LiveTestMedia::h264Path(352, 288, 50, 25);
    ASSERT_FALSE(path.empty());
    track_ = Peers::StreamingPeer::H264Track(LiveTestMedia::toString(TestMedia::readFile(path)), 25.0);
    ASSERT_EQ(track_.size(), 50u);
  }
  // Without parts of its own a test gets the fixture's track; the fisheye test passes a copy with
  // extra headers.
  void Serve(Peers::StreamingPeer &peer, std::vector<Peers::StreamPart> parts = {}) {
    peer.setTrack(parts.empty() ? track_ : parts, 2000000, true);
    // These must match the account that Configure gives the camera.
    peer.setCredentials("operator", "pa:ss");
  }
  void Configure(CCameraAgent &camera, uint16_t port) {
    camera.SetDeviceId(kCamera);
    camera.SetSessionId(5);
    // In a live request kServer appears inside the camera id, as server 2, and kTarget as the
    // serverId, 1. The failover test later changes the latter to 7.
    camera.SetBasicInfo("127.0.0.1", port, kServer, kTarget);
    camera.SetAccount("operator", "pa:ss");
    camera.SetName("Lobby");
  }

  LiveTestSettings settings_;
  std::vector<Peers::StreamPart> track_;
};

TEST_F(CameraLiveTest, EachProfileHasOneClientThatDeliversPictures) {
  Peers::StreamingPeer peer;
  Serve(peer);
  LiveReceiver high, low;  // before the camera: its clients may call them until they go
  RequestLog queue;
  CCameraAgent camera(nullptr, &queue);
  Configure(camera, peer.port());

  ILiveVideoStreamClient *first = camera.GetLiveVideoStreamClient(0);
  ILiveVideoStreamClient *second = camera.GetLiveVideoStreamClient(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // Asking again for a profile returns the client already made for it.
  EXPECT_EQ(camera.GetLiveVideoStreamClient(0), first);
  const struct {
    ILiveVideoStreamClient *client;
    int profile;
  } rows[] = {{first, 0}, {second, 1}};
  for (const auto &row : rows) {
    auto *client = dynamic_cast<CLiveVideoStreamClient *>(row.client);
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(client->IsOpen());  // made stopped
    EXPECT_EQ(client->GetProfile(), row.profile);
    const SConnectInfo &info = client->ConnectInfo();
    EXPECT_EQ(info.profile, row.profile);
    EXPECT_EQ(info.streamKind, Streaming::kStreamKindCamera);
    EXPECT_EQ(info.sessionId, 5u);
    EXPECT_EQ(info.deviceId, kCamera);
    EXPECT_STREQ(info.host, "127.0.0.1");
    // The cast picks the camera's stream agent base, so that both pointers compare as the same
    // type.
    EXPECT_EQ(client->GetAgent(), static_cast<Streaming::IStreamAgent *>(&camera));
  }

  Watch(Client(first), high);
  Watch(Client(second), low);
  ASSERT_TRUE(high.waitFor([&] { return high.frames.size() >= 5; }));
  ASSERT_TRUE(low.waitFor([&] { return low.frames.size() >= 5; }));
  {
    // Frames keep coming in on the session threads.
    std::lock_guard<std::mutex> highLock(high.m);
    EXPECT_EQ(high.frames[0].width, 352);
    EXPECT_EQ(high.frames[0].height, 288);
  }
  {
    std::lock_guard<std::mutex> lowLock(low.m);
    EXPECT_EQ(low.senders[0], Client(second));
  }

  // The bit rate is measured over windows of the shortened period.
  ASSERT_TRUE(high.waitFor([&] { return camera.GetLiveBitRate() > 0.0f; }));
  // Nothing is compared here: the call only has to get through while two sessions are running.
  camera.LogLiveViewStatus();

  // Each profile's client asked for its own stream. A session may write its
  // pending request twice when its connection completes while the request
  // is queued; the peer streams once per connection.
  std::string all;
  // The set folds repeated requests together, so its size of 2 means one distinct request for each
  // profile, while the joined text serves both the search and the failure message.
  std::set<std::string> distinct;
  for (const auto &request : LiveRequests(peer)) {
    all += "[" + std::to_string(request.connection) + "] " + request.body + "\n";
    distinct.insert(request.body);
  }
  for (const char *profile : {"<profile>0</profile>", "<profile>1</profile>"})
    EXPECT_NE(all.find(std::string("<sessionId>5</sessionId><serverId>1</serverId><cameraId><server>2</server>"
                                   "<device>13</device></cameraId>") +
                       profile),
              std::string::npos)
        << profile << "\n"
        << all;
  EXPECT_EQ(distinct.size(), 2u) << all;
  Client(first)->RemoveReceiver(&high, true);
  Client(second)->RemoveReceiver(&low, true);
  // With both receivers gone no client is streaming, and the rate drops to zero at once instead of
  // keeping the last measured value.
  EXPECT_EQ(camera.GetLiveBitRate(), 0.0f);
}

TEST_F(CameraLiveTest, NewSessionIdRestartsOnlyTheClientsInUse) {
  Peers::StreamingPeer peer;
  Serve(peer);
  LiveReceiver receiver;
  CountingCamera camera(nullptr, nullptr);
  Configure(camera, peer.port());
  auto *watched = dynamic_cast<CLiveVideoStreamClient *>(camera.GetLiveVideoStreamClient(0));
  // This client never gets a receiver, so it stays closed and must not be opened by the changes of
  // session id.
  auto *idle = dynamic_cast<CLiveVideoStreamClient *>(camera.GetLiveVideoStreamClient(2));

  camera.SetSessionId(6);  // nothing in use: only the stored id changes
  EXPECT_EQ(camera.fills.load(), 0);
  EXPECT_FALSE(watched->IsOpen());
  EXPECT_FALSE(idle->IsOpen());
  EXPECT_EQ(camera.GetSessionId(), 6u);

  Watch(watched, receiver);
  ASSERT_TRUE(receiver.waitFor([&] { return receiver.frames.size() >= 2; }));
  EXPECT_EQ(camera.fills.load(), 1);
  camera.SetSessionId(9);
  // Read without waiting: the restart asks for its connection record before SetSessionId returns.
  EXPECT_EQ(camera.fills.load(), 2);  // the one client in use, once
  EXPECT_TRUE(watched->IsOpen());
  EXPECT_FALSE(idle->IsOpen());
  // Connections count from 0, so the restarted session is number 1 and must carry the new id.
  EXPECT_NE(LiveRequestOn(peer, 1).find("<sessionId>9</sessionId>"), std::string::npos);
  // Counting from here, after the new request has arrived, shows that pictures go on after the
  // restart.
  const size_t before = receiver.frameCount();
  ASSERT_TRUE(receiver.waitFor([&] { return receiver.frames.size() >= before + 2; }));
  watched->RemoveReceiver(&receiver, true);
}

TEST_F(CameraLiveTest, FailoverMoveOfTheUnitReconnectsTheCamerasStreams) {
  Peers::StreamingPeer standard, failover;
  Serve(standard);
  Serve(failover);
  LiveReceiver receiver;
  RequestLog queue;
  CDeviceUnitAgent unit;
  CCameraAgent camera(&unit, &queue);
  Configure(camera, standard.port());
  unit.SetDeviceId(12);
  // The unit passes its address on to the cameras it holds, so without this the move below would
  // not reach the camera.
  ASSERT_TRUE(unit.AddCameraAgent(&camera));
  IStreamClient *client = Client(camera.GetLiveVideoStreamClient(1));
  Watch(client, receiver);
  ASSERT_TRUE(receiver.waitFor([&] { return receiver.frames.size() >= 2; }));

  // Port and target server change together, from 1 to 7 for the target, while the server in the
  // camera's own id stays 2.
  unit.SetBasicInfo("127.0.0.1", failover.port(), kServer, 7);
  EXPECT_NE(LiveRequestOn(failover, 0)
                .find("<serverId>7</serverId><cameraId><server>2</server><device>13</device>"
                      "</cameraId><profile>1</profile>"),
            std::string::npos);
  // The failover peer has to have sent three parts on its first connection before the frames are
  // counted, so the two further frames are awaited while the new stream is running.
  ASSERT_TRUE(failover.waitForParts(0, 3, 20s));
  const size_t before = receiver.frameCount();
  ASSERT_TRUE(receiver.waitFor([&] { return receiver.frames.size() >= before + 2; }));
  // Nothing connected to the standard server again.
  for (const auto &request : LiveRequests(standard)) EXPECT_EQ(request.connection, 0);
  client->RemoveReceiver(&receiver, true);
}

TEST_F(CameraLiveTest, FisheyeValuesFlowBetweenFramesStatusAndCamera) {
  // A second-generation server's frames carry the lens values to the camera.
  auto parts = track_;
  // Each part carries the same pair, so it does not matter which frame is looked at first.
  for (auto &p : parts) p.extraHeaders = {{"Immervision-Setting", "3"}, {"ImmervisionSDKId", "5"}};
  {
    Peers::StreamingPeer peer;
    Serve(peer, parts);
    LiveReceiver receiver;
    CCameraAgent camera(nullptr, nullptr);
    Configure(camera, peer.port());
    IStreamClient *client = Client(camera.GetLiveVideoStreamClient(0));
    Watch(client, receiver);
    ASSERT_TRUE(receiver.waitFor([&] { return receiver.frames.size() >= 2; }));
    client->RemoveReceiver(&receiver, true);
    EXPECT_EQ(camera.GetImmervisionSetting(), 3);
    EXPECT_EQ(camera.GetImmervisionSDKId(), 5);
  }
  // A first-generation server's frames carry the values its status gave.
  Peers::StreamingPeer peer;
  // The parts still carry 3 and 5 in their headers. The 9 and 4 expected below can therefore only
  // come from the status, which shows that the headers do not count for this generation.
  Serve(peer, parts);
  LiveReceiver receiver;
  CDeviceUnitAgent unit;
  CCameraAgent camera(&unit, nullptr);
  camera.SetProtocolGeneration(Streaming::kGenerationFirst);
  Configure(camera, peer.port());
  ASSERT_TRUE(unit.AddCameraAgent(&camera));
  SDeviceStatusInfo status;
  // The status names the camera by its device id among the unit's children, which is why the
  // camera was added to the unit first.
  status.childDeviceList.push_back({kCamera, {{"Immervision-Setting", "9"}, {"immervisionSDKId", "4"}}, {}});
  // Given before the client opens, so that even the first frame has the values.
  unit.UpdateDeviceStatus(status);
  IStreamClient *client = Client(camera.GetLiveVideoStreamClient(0));
  Watch(client, receiver);
  ASSERT_TRUE(receiver.waitFor([&] { return receiver.frames.size() >= 2; }));
  client->RemoveReceiver(&receiver, true);
  // Searching backwards from position 0 can only match at the start, so this checks the beginning
  // of the target.
  EXPECT_EQ(LiveRequests(peer)[0].target.rfind("/api/live?sensor=13", 0), 0u);
  EXPECT_EQ(receiver.frames[0].info.immervisionSetting, 9);
  EXPECT_EQ(receiver.frames[0].info.immervisionSdkId, 4);
  EXPECT_EQ(camera.GetImmervisionSetting(), 9);
}

TEST_F(CameraLiveTest, DeletingTheCameraDeletesItsClients) {
  Peers::StreamingPeer peer;
  Serve(peer);
  LiveReceiver receiver;
  // Held by pointer so that the test can delete the camera while the receiver, declared earlier,
  // is still there for the client that streams to it.
  auto camera = std::make_unique<CCameraAgent>(nullptr, nullptr);
  Configure(*camera, peer.port());
  int destroyed = 0;
  for (int profile : {0, 1, 2})
    QObject::connect(Client(camera->GetLiveVideoStreamClient(profile)), &QObject::destroyed, [&] { ++destroyed; });
  // Profile 1 was already asked for in the loop, so this is the same client and the count below
  // stays at three.
  Watch(Client(camera->GetLiveVideoStreamClient(1)), receiver);  // one of them streaming
  ASSERT_TRUE(receiver.waitFor([&] { return receiver.frames.size() >= 1; }));
  // The receiver is deliberately still attached: deleting the camera has to end the running
  // session by itself.
  camera.reset();
  EXPECT_EQ(destroyed, 3);
  // The count is kept for the class and not for one camera, so a session left open elsewhere would
  // show up here too.
  EXPECT_EQ(CLiveStreamClient::SessionCount(), 0);
}

}  // namespace
