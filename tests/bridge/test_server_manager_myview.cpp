// ServerManager over a My View: reconciliation of the stored camera set at
// login, its channel maps, server-down handling, order changes, saving and
// the session hand-over with the My View editor.
#include <gtest/gtest.h>

#include <QByteArray>
#include <map>
#include <memory>
#include <vector>

#include "Classes/Bridge/ServerManager.h"
#include "tests/bridge/support/RecordingListeners.h"

namespace {

using sb::ControlHelper;
using sb::ServerManager;

// A camera of a recorder: the My View names it by its first sensor's ids.
rosdk::ST_Rp_Device recorderCamera(int32_t central, int32_t local) {
  rosdk::ST_Rp_Device device;
  // The device's own id differs from its sensor's (camera 10 is device 1010), so a lookup that
  // compared device ids with the stored ones would find nothing.
  device.ID = {central, 1000 + local};
  rosdk::ST_Rp_SubDevice sensor;
  sensor.ID = {central, local};
  device.SensorDevices.push_back(sensor);
  return device;
}

// The view stores ids as decimal text while the session reports them as numbers, so matching has
// to convert. The order is the camera's channel in the view.
std::shared_ptr<sb::MyViewCameraInfo> viewCamera(int32_t central, int32_t local, int32_t order) {
  auto camera = std::make_shared<sb::MyViewCameraInfo>();
  camera->camCentralID = QString::number(central);
  camera->camLocalID = QString::number(local);
  camera->cameraOrder = order;
  return camera;
}

// One server of the view: its cameras as (local id, order), the local ids
// the server still reports, and whether its login succeeds.
struct ServerScript {
  QString id;
  std::vector<std::pair<int32_t, int32_t>> cameras;
  std::vector<int32_t> reported;
  // Defaulted so that a script names it only for a server whose login fails.
  bool running = true;
};

struct View {
  // The stored view, shared between the test and the manager. The manager edits a working copy,
  // myViewBackupInfo, and the tests compare the two to see what was saved.
  std::shared_ptr<sb::MyViewInfo> info = std::make_shared<sb::MyViewInfo>();
  std::unique_ptr<ServerManager> manager = std::make_unique<ServerManager>();
  sbtest::RecordingSiteListener site;
  sbtest::RecordingDisplayListener display;

  explicit View(const std::vector<ServerScript> &servers) {
    info->viewName = QStringLiteral("Lobby");
    for (const auto &server : servers) {
      auto entry = std::make_shared<sb::MyViewServerInfo>();
      entry->serverID = server.id;
      // Central id 1 is used for every camera, as in the reported lists, so the local id alone
      // tells the cameras apart.
      for (const auto &camera : server.cameras) entry->cameraList.push_back(viewCamera(1, camera.first, camera.second));
      info->serverList.push_back(entry);
    }
    manager->isMyViewMode = true;
    manager->myViewInfo = info;
    manager->setSiteDelegate(&site);
    manager->setDisplayDelegate(&display);
    manager->setAllServer(info->serverList);
  }

  // The sessions answer their logins as the scripts say.
  void login(const std::vector<ServerScript> &servers) {
    // Sessions are matched to scripts by position, so the scripts must be the ones the view was
    // built from, in the same order.
    for (size_t i = 0; i < servers.size(); ++i) {
      auto &helper = *manager->m_ControlHelperArray[i];
      helper.serverInfo = std::make_shared<sb::ServerInfo>();
      helper.serverInfo->serverID = servers[i].id;
      // The alerts name servers by this text, which is why the expected dialogs read "Server B
      // disconnected."
      helper.serverInfo->serverName = servers[i].id;
      if (!servers[i].running) {
        // A failed login gets neither a device list nor isRunning; the manager has just the stored
        // cameras to go by for this server.
        manager->controlHelperCantConnectToServer(helper);
        continue;
      }
      // The list is filled before the login is reported, because the report carries just a count
      // and the manager reconciles the stored cameras against the list.
      helper.updateLists([&](sb::DeviceLists &lists) {
        for (int32_t local : servers[i].reported) lists.m_vecCheckedDevice.push_back(recorderCamera(1, local));
      });
      helper.isRunning = true;
      manager->controlHelperConnectToServer(helper, static_cast<int32_t>(servers[i].reported.size()));
    }
  }

  // Local id -> order of every camera of the working copy.
  std::map<int32_t, int32_t> orders() const {
    // Keyed by local id alone, so a script that used the same id on two servers would lose one of
    // them here. The working copy must exist, which is so after login.
    std::map<int32_t, int32_t> result;
    for (const auto &entry : manager->myViewBackupInfo->serverList)
      for (const auto &camera : entry->cameraList) result[camera->camLocalID.toInt()] = camera->cameraOrder;
    return result;
  }
};

// Cameras that a running server no longer reports are dropped and the later ones move up: without
// 11, cameras 12 and 13 go from orders 2 and 3 to 1 and 2. A failed server's cameras are kept and
// counted, since their absence proves nothing: in the third case 20 stays at 3, leaving 2 empty,
// and the total is 2 + 1 = 3. A failure alone saves nothing.
TEST(ServerManagerMyView, LoginReconcilesTheStoredCameraSet) {
  struct Case {
    const char *name;
    std::vector<ServerScript> servers;
    std::map<int32_t, int32_t> orders;  // local id -> order after login
    bool saved;
    QStringList dialogs;
    int32_t total;
  };
  const Case cases[] = {
      {"everything still there",
       {{"A", {{10, 0}, {11, 1}}, {10, 11}}, {"B", {{20, 2}}, {20}}},
       {{10, 0}, {11, 1}, {20, 2}},
       false,
       {},
       3},
      {"a removed camera closes the gap",
       {{"A", {{10, 0}, {11, 1}, {12, 2}, {13, 3}}, {10, 12, 13}}},
       {{10, 0}, {12, 1}, {13, 2}},
       true,
       {QStringLiteral("Some cameras are disabled/deleted.")},
       3},
      {"a failed server above every kept order keeps its order",
       {{"A", {{10, 0}, {11, 1}, {12, 2}}, {10, 12}}, {"B", {{20, 3}}, {}, false}},
       {{10, 0}, {12, 1}, {20, 3}},
       true,
       {QStringLiteral("Server B disconnected."), QStringLiteral("Some cameras are disabled/deleted.")},
       3},
      {"two failed servers in one alert",
       {{"A", {{10, 0}}, {10}}, {"B", {{20, 1}}, {}, false}, {"C", {{30, 2}}, {}, false}},
       {{10, 0}, {20, 1}, {30, 2}},
       false,
       {QStringLiteral("Server B C disconnected.")},
       3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    View view(c.servers);
    view.login(c.servers);
    ASSERT_TRUE(view.manager->myViewBackupInfo);
    EXPECT_EQ(view.orders(), c.orders);
    // The orders above are already settled when login returns; the dialogs and the save notice are
    // read after the posted calls have run.
    sbtest::RunPostedCalls();
    EXPECT_EQ(view.display.dialogs, c.dialogs);
    EXPECT_EQ(view.display.savedLayouts, c.saved ? 1 : 0);
    // The reconciliation has saved its own changes, so nothing is left for the user to save.
    EXPECT_FALSE(view.manager->isChangeMyViewLayout);
    EXPECT_EQ(view.site.cameraCount, c.total);
    EXPECT_EQ(view.manager->getCameraTotalNum(), c.total);
    // Failed servers wait for the watcher; the others keep running.
    for (size_t i = 0; i < c.servers.size(); ++i)
      EXPECT_EQ(bool(view.manager->m_ControlHelperArray[i]->isServerDisconnected), !c.servers[i].running);
    const bool anyFailed = view.manager->m_ControlHelperLoginFailedArray.size() > 0;
    ASSERT_TRUE(view.manager->m_checkServerConnectionThread);
    // The watcher exists after each login but runs just when some server has failed.
    EXPECT_EQ(view.manager->m_checkServerConnectionThread->isExecuting(), anyFailed);
    // The stored view took over the saved copy only when something changed.
    size_t stored = 0;
    for (const auto &entry : view.info->serverList) stored += entry->cameraList.size();
    size_t kept = 0;
    for (const auto &entry : view.manager->myViewBackupInfo->serverList) kept += entry->cameraList.size();
    if (c.saved) {
      // In the second case the stored view began with four cameras and must now hold three, like
      // the working copy.
      EXPECT_EQ(stored, kept);
    }
  }
}

TEST(ServerManagerMyView, ChannelsAreCameraOrders) {
  // Two steps are traced here: the channel picks the camera with that order, and the camera index
  // is its place in the session's reported list. Channel 1 is camera 20 of server B, which B
  // reports last of three, so its index is 2.
  const std::vector<ServerScript> servers = {{"A", {{10, 2}, {11, 0}}, {10, 11}},
                                             {"B", {{20, 1}, {21, 3}, {22, 4}}, {22, 21, 20}}};
  View view(servers);
  view.login(servers);
  struct Case {
    int32_t channel, server, camera;
  };
  // Server B reports its cameras in another order than the view stores.
  const Case cases[] = {{0, 0, 1}, {1, 1, 2}, {2, 0, 0}, {3, 1, 1}, {4, 1, 0}, {5, -1, -1}, {-1, -1, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(view.manager->getIndexOfServerByChannel(c.channel), c.server);
    EXPECT_EQ(view.manager->getIndexOfCameraByChannel(c.channel), c.camera);
    if (c.server >= 0) {
      // The way back, from session and camera index to channel, must undo the lookup above for
      // each camera found.
      EXPECT_EQ(view.manager->getIndexOfChannelByServer(
                    view.manager->m_ControlHelperArray[static_cast<size_t>(c.server)].get(), c.camera),
                c.channel);
    }
  }
  // A camera index outside the session's list maps nowhere.
  EXPECT_EQ(view.manager->getIndexOfChannelByServer(view.manager->m_ControlHelperArray[0].get(), 2), -1);
  EXPECT_EQ(view.manager->getIndexOfChannelByServer(view.manager->m_ControlHelperArray[0].get(), -1), -1);

  // Frames of camera 2 of the second server arrive with that camera's order.
  auto &second = *view.manager->m_ControlHelperArray[1];
  // Six bytes are a whole 2x2 picture: four of luma and one for each chroma plane.
  view.manager->controlHelperDidRefreshImagesBuf(second, 2, QByteArray(6, '\0'), 2, 2, sb::VideoColour());
  view.manager->controlHelperDidRefreshImagesBuf(second, 7, QByteArray(6, '\0'), 2, 2, sb::VideoColour());
  // Camera index 2 is camera 20, whose order is 1. Index 7 is past the three reported cameras, so
  // its frame is dropped.
  EXPECT_EQ(view.display.frameChannels, (std::vector<int32_t>{1}));
  EXPECT_FALSE(view.manager->isConnectionWithP2PServer());
  EXPECT_EQ(view.manager->getServerManagerTitle(), QStringLiteral("Lobby"));
}

TEST(ServerManagerMyView, ServerDownMarksOnlyThatServer) {
  const std::vector<ServerScript> servers = {{"A", {{10, 0}}, {10}}, {"B", {{20, 1}}, {20}}};
  View view(servers);
  view.login(servers);
  rosdk::ST_Rp_Event event{};
  event.eventID = 3112;
  // Held by its own pointer, so the reference passed to the manager stays valid even if the
  // manager lets the session go.
  auto second = view.manager->m_ControlHelperArray[1];
  view.manager->controlHelperEventHandleFromServer(*second, event);
  sbtest::RunPostedCalls();
  EXPECT_TRUE(second->isServerDisconnected);
  EXPECT_FALSE(view.manager->m_ControlHelperArray[0]->isServerDisconnected);
  // Another round for calls that were themselves posted during the first one, before the alert is
  // looked for.
  sbtest::RunPostedCalls();
  EXPECT_EQ(view.display.dialogs, QStringList{QStringLiteral("Server B disconnected.")});
  // Losing one server is shown as an alert and left to the watcher; the screens get no server-down
  // report, which would end the whole view.
  EXPECT_TRUE(view.display.serverDowns.empty());
  ASSERT_TRUE(view.manager->m_checkServerConnectionThread);
  EXPECT_TRUE(view.manager->m_checkServerConnectionThread->isExecuting());

  // A settings change still logs the whole view out.
  event.eventID = 6001;
  view.manager->controlHelperEventHandleFromServer(*second, event);
  sbtest::RunPostedCalls();
  // The pair is the server's index in the list and the event's id.
  EXPECT_EQ(view.display.serverDowns, (std::vector<std::pair<int32_t, int32_t>>{{1, 6001}}));
  EXPECT_FALSE(view.manager->m_checkServerConnectionThread);
}

TEST(ServerManagerMyView, OrderChangesAndSave) {
  const std::vector<ServerScript> servers = {{"A", {{10, 0}, {11, 1}, {12, 2}}, {10, 11, 12}},
                                             {"B", {{20, 3}, {21, 4}}, {20, 21}}};
  View view(servers);
  view.login(servers);
  struct Case {
    int32_t from, to;
    bool changes;
  };
  // A move is a swap, also across servers: with 1 to 4, camera 11 of A takes order 4 and camera 21
  // of B takes 1, while the others stay. Equal ends change nothing, nor does an end without a
  // camera, such as 9 or -1, even when the other end is valid.
  const Case cases[] = {{1, 4, true}, {2, 2, false}, {0, 9, false}, {-1, 3, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
    const auto before = view.orders();
    // Cleared by hand, as the first case leaves it set and would hide what the later ones do. The
    // swaps add up, so the expected orders start from the current ones.
    view.manager->isChangeMyViewLayout = false;
    view.manager->changeCameraOrderFrom(c.from, c.to);
    EXPECT_EQ(bool(view.manager->isChangeMyViewLayout), c.changes);
    auto expected = before;
    if (c.changes)
      for (auto &camera : expected)
        camera.second = camera.second == c.from ? c.to : camera.second == c.to ? c.from : camera.second;
    EXPECT_EQ(view.orders(), expected);
  }

  // Saving drops a server whose cameras were all removed and takes the
  // working copy's layout even when the stored one changed meanwhile.
  view.manager->myViewBackupInfo->serverList[1]->cameraList.clear();
  view.manager->myViewBackupInfo->myViewLayoutType = 3;
  // The two copies now disagree, 3 against 9, and the save has to settle on 3.
  view.manager->setLayoutType(9);
  view.manager->saveMyViewLayout();
  ASSERT_EQ(view.info->serverList.size(), 1u);
  EXPECT_EQ(view.info->serverList[0]->serverID, QStringLiteral("A"));
  EXPECT_EQ(view.info->myViewLayoutType, 3);
  EXPECT_EQ(view.manager->getLayoutType(), 3);
  EXPECT_FALSE(view.manager->isChangeMyViewLayout);
  // The login found every camera and saved nothing, so this one notice comes from the call above.
  EXPECT_EQ(view.display.savedLayouts, 1);
  // The stored view does not share cameras with the working copy.
  view.info->serverList[0]->cameraList[0]->cameraOrder = 42;
  EXPECT_NE(view.manager->myViewBackupInfo->serverList[0]->cameraList[0]->cameraOrder, 42);
}

TEST(ServerManagerMyView, SessionHandOverWithTheEditor) {
  const std::vector<ServerScript> servers = {{"A", {{10, 0}, {11, 1}}, {10, 11}}};
  View view(servers);
  view.login(servers);
  auto own = view.manager->m_ControlHelperArray[0];
  own->serverInfo->serverIP = QStringLiteral("10.0.0.5");
  own->serverInfo->serverPort = QStringLiteral("80");
  own->cameraCount = 2;

  // Copies of the record, so changing the port or connection type leaves the session's own
  // untouched. Each differs from it in at most one field, which shows what a match depends on.
  auto sameSite = std::make_shared<sb::ServerInfo>(*own->serverInfo);
  auto otherPort = std::make_shared<sb::ServerInfo>(*own->serverInfo);
  otherPort->serverPort = QStringLiteral("81");
  auto byServerId = std::make_shared<sb::ServerInfo>(*own->serverInfo);
  byServerId->connectionType = 1;
  std::vector<std::shared_ptr<ControlHelper>> editor(3);
  view.manager->matchServerHandler(editor, {otherPort, sameSite, byServerId});
  // Slots answer the records by position. A different port is no match, and neither is a different
  // connection type at the same address and port.
  EXPECT_EQ(editor, (std::vector<std::shared_ptr<ControlHelper>>{nullptr, own, nullptr}));

  view.manager->removeServerHandlerInCurrentView(editor);
  // The editor gives up the session that the current view holds, so the two do not both keep it;
  // the slots remain, empty.
  EXPECT_EQ(editor, (std::vector<std::shared_ptr<ControlHelper>>(3)));

  // The edited view has two servers, of which only A has an open session.
  auto edited = std::make_shared<sb::MyViewInfo>();
  for (const char *id : {"A", "Z"}) {
    auto entry = std::make_shared<sb::MyViewServerInfo>();
    entry->serverID = QString::fromLatin1(id);
    entry->cameraList.push_back(viewCamera(1, 10, 0));
    edited->serverList.push_back(entry);
  }
  // Its server id is in neither entry of the edited view, so nothing there can claim it.
  auto stranger = std::make_shared<ControlHelper>();
  stranger->serverInfo = std::make_shared<sb::ServerInfo>();
  stranger->serverInfo->serverID = QStringLiteral("Y");
  editor = {stranger, own, nullptr};
  view.manager->updateServerHandlerForNewView(edited, editor);
  // A session moves to the view when its server id matches an entry. Z has none and gets no empty
  // slot in the array, so positions here need not match those in the edited server list.
  EXPECT_EQ(view.manager->m_ControlHelperArray, (std::vector<std::shared_ptr<ControlHelper>>{own}));
  // The count is the session's two cameras, not the single one that the edited view stores for A.
  EXPECT_EQ(view.manager->m_CameraCountArray, (std::vector<int32_t>{2}));
  EXPECT_EQ(view.manager->getCameraTotalNum(), 2);
  // The claimed slot is emptied, which leaves one holder for the session; the stranger stays with
  // the editor.
  EXPECT_EQ(editor, (std::vector<std::shared_ptr<ControlHelper>>{stranger, nullptr, nullptr}));
  EXPECT_EQ(own->myViewServerInfo, edited->serverList[0]);
  EXPECT_TRUE(view.manager->isChangeMyViewLayout);
  // The edited view itself becomes the working copy, not a duplicate, and counts as a change still
  // to be saved.
  EXPECT_EQ(view.manager->myViewBackupInfo, edited);
  EXPECT_EQ(view.display.refreshedLayouts, 1);
}

}  // namespace
