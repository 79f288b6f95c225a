// ServerManager over sites: channel maps, login outcome, frame routing,
// server-down paths and requests on channels that map nowhere.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <atomic>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

#include "Classes/Bridge/ServerManager.h"
#include "tests/bridge/support/RecordingListeners.h"
#include "Classes/Platform/AppEvents.h"
#include "Classes/Platform/MainThread.h"

namespace {

using sb::ControlHelper;
using sb::ServerManager;

// Builds a site record without connecting anywhere. The tests pass type 5 where they need a
// multi-site server.
std::shared_ptr<sb::ServerInfo> site(const QString &name, int32_t serverType = 2) {
  auto info = std::make_shared<sb::ServerInfo>();
  info->serverName = name;
  info->serverIP = QStringLiteral("127.0.0.1");
  info->serverType = serverType;
  return info;
}

// A manager whose sessions answered their logins with these camera counts
// (a negative count is a failed login).
std::unique_ptr<ServerManager> loggedIn(const std::vector<int32_t> &counts,
                                        sbtest::RecordingSiteListener *listener = nullptr, int32_t firstType = 2) {
  // No network is involved: setAllServer provides one session per site, and the loop then calls
  // the manager's login callbacks itself. For {3, -1} the first session reports three cameras and
  // the second a failed login.
  auto manager = std::make_unique<ServerManager>();
  // Set before the callbacks below, since the login outcome is reported from within them.
  if (listener) manager->setSiteDelegate(listener);
  std::vector<std::shared_ptr<sb::ServerInfo>> sites;
  for (size_t i = 0; i < counts.size(); ++i)
    sites.push_back(site(QStringLiteral("site%1").arg(i), i == 0 ? firstType : 2));
  manager->setAllServer(sites);
  for (size_t i = 0; i < counts.size(); ++i) {
    auto &helper = *manager->m_ControlHelperArray[i];
    if (counts[i] < 0) {
      manager->controlHelperCantConnectToServer(helper);
    } else {
      // Set by hand because no real login has run that could mark the session as running.
      helper.isRunning = true;
      manager->controlHelperConnectToServer(helper, counts[i]);
    }
  }
  return manager;
}

// A logged-in one-session site that reports to `display` and whose site
// list holds one recording server, "North", central ID 77.
struct SiteWithNorth {
  explicit SiteWithNorth(sbtest::RecordingDisplayListener &display) : manager(loggedIn({2})) {
    manager->setDisplayDelegate(&display);
    helper().serverManagerDelegate.set(manager.get());
    rosdk::ST_Rp_Server recording{};
    recording.ID.centralID = 77;
    recording.name = name;
    // The list entry holds only a pointer to this struct's name buffer, so a SiteWithNorth must
    // stay where it was built: a copied or moved one would still point into the old object.
    helper().updateLists([&](sb::DeviceLists &lists) { lists.m_vecServerList = {recording}; });
  }
  ControlHelper &helper() { return *manager->m_ControlHelperArray[0]; }

  // Outlives the manager, whose site list points at it.
  wchar_t name[6] = L"North";
  // Members are destroyed in reverse order, so declaring the manager after name lets it go first,
  // while the buffer its list points at still exists.
  std::unique_ptr<ServerManager> manager;
};

TEST(ServerManagerSite, ChannelMapsOverServersWithDifferentCameraCounts) {
  auto manager = loggedIn({3, 2});
  ASSERT_EQ(manager->getCameraTotalNum(), 5);
  struct Case {
    int32_t channel, server, camera;
  };
  // Channels number the cameras of all servers in a row. With 3 and 2 cameras, channel 3 is the
  // first past server 0 and becomes server 1, camera 3 - 3 = 0; channel 5 is one past the end. The
  // two INT limits check that the subtraction and range test hold at the extremes.
  const Case cases[] = {{0, 0, 0},   {2, 0, 2},    {3, 1, 0},         {4, 1, 1},
                        {5, -1, -1}, {-1, -1, -1}, {INT_MAX, -1, -1}, {INT_MIN, -1, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(manager->getIndexOfServerByChannel(c.channel), c.server);
    EXPECT_EQ(manager->getIndexOfCameraByChannel(c.channel), c.camera);
    if (c.server >= 0) {
      const auto *helper = manager->m_ControlHelperArray[static_cast<size_t>(c.server)].get();
      // The way back must give the channel again. Only rows that map somewhere are tried, because
      // -1 would be no valid index into the session array.
      EXPECT_EQ(manager->getIndexOfChannelByServer(helper, c.camera), c.channel);
    }
  }
  // A session that is not one of the manager's has no channel.
  ControlHelper stranger;
  EXPECT_EQ(manager->getIndexOfChannelByServer(&stranger, 0), -1);
  EXPECT_EQ(manager->getIndexOfChannelByServer(nullptr, 1), -1);
}

TEST(ServerManagerSite, DigitalOutputAndInputMaps) {
  ServerManager manager;
  manager.m_DigitalOutputCountArray = {2, 3};
  // The first server has no inputs and must be skipped: input 0 belongs to server 1. Index 3 shows
  // both maps at once: as an output it is 3 - 2 = 1 on server 1, as an input 3 - 0 - 2 = 1 on
  // server 2.
  manager.m_DigitalInputCountArray = {0, 2, 3};
  struct Case {
    int32_t index, doServer, doDevice, diServer, diDevice;
  };
  const Case cases[] = {{0, 0, 0, 1, 0}, {1, 0, 1, 1, 1},     {3, 1, 1, 2, 1},
                        {4, 1, 2, 2, 2}, {5, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(manager.getIndexOfServerByDoIndex(c.index), c.doServer);
    EXPECT_EQ(manager.getIndexOfDoDeviceByIndex(c.index), c.doDevice);
    EXPECT_EQ(manager.getIndexOfServerByDiIndex(c.index), c.diServer);
    EXPECT_EQ(manager.getIndexOfDiDeviceByIndex(c.index), c.diDevice);
  }
}

TEST(ServerManagerSite, LoginOutcomeReachesTheSiteList) {
  struct Case {
    const char *name;
    std::vector<int32_t> counts;
    int32_t firstType;
    int cameraCountCalls, cameraCount, aurelin, cantConnect;
  };
  // The outcome is reported once for the whole list, not once per site: {3, -1} gives a single
  // call with 3 cameras and no failure. A failure is reported only when no site logged in, and a
  // multi-site server reports aurelin in place of a camera count. A cameraCount of -1 means that
  // no count was reported.
  const Case cases[] = {
      {"five cameras", {5}, 2, 1, 5, 0, 0},          {"no camera still finishes", {0}, 2, 1, 0, 0, 0},
      {"multi-site server", {4}, 5, 0, -1, 1, 0},    {"nothing logged in", {-1}, 2, 0, -1, 0, 1},
      {"one of two failed", {3, -1}, 2, 1, 3, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sbtest::RecordingSiteListener listener;
    auto manager = loggedIn(c.counts, &listener, c.firstType);
    EXPECT_EQ(listener.cameraCountCalls, c.cameraCountCalls);
    EXPECT_EQ(listener.cameraCount, c.cameraCount);
    EXPECT_EQ(listener.aurelin, c.aurelin);
    EXPECT_EQ(listener.cantConnect, c.cantConnect);
    // A list with at least one successful login is saved once, and one where every login failed is
    // not saved.
    EXPECT_EQ(listener.saves, c.cantConnect ? 0 : 1);
  }
}

TEST(ServerManagerSite, FramesReachTheListenersWithTheirGlobalChannel) {
  auto manager = loggedIn({3, 2});
  sbtest::RecordingDisplayListener display;
  sbtest::RecordingEventListener event;
  manager->setDisplayDelegate(&display);
  manager->setEventDelegate(&event);
  const QByteArray frame(6, '\x10');
  auto &first = *manager->m_ControlHelperArray[0];
  auto &second = *manager->m_ControlHelperArray[1];
  // The sessions pass their own camera numbers and the manager adds the cameras of the servers
  // before them: cameras 0 and 1 of the second session become channels 3 + 0 and 3 + 1.
  manager->controlHelperDidRefreshImagesBuf(first, 2, frame, 2, 2, sb::VideoColour());
  manager->controlHelperDidRefreshImagesBuf(second, 0, frame, 2, 2, sb::VideoColour());
  manager->controlHelperDidRefreshImagesBuf(second, 1, frame, 2, 2, sb::VideoColour());
  manager->controlHelperDidCameraSessionLost(second, 1);
  // This session is not in the manager's array, so its frame and its lost camera have no channel.
  // The lists below would hold an extra entry if they were passed on.
  ControlHelper stranger;
  manager->controlHelperDidRefreshImagesBuf(stranger, 0, frame, 2, 2, sb::VideoColour());
  manager->controlHelperDidCameraSessionLost(stranger, 0);
  EXPECT_EQ(display.frameChannels, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(event.frameChannels, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(display.lostChannels, (std::vector<int32_t>{4}));

  // After the delegate is cleared, a frame must no longer reach the old listener: its list stays
  // at the three entries from before.
  manager->setDisplayDelegate(nullptr);
  manager->controlHelperDidRefreshImagesBuf(first, 0, frame, 2, 2, sb::VideoColour());
  EXPECT_EQ(display.frameChannels.size(), 3u);
}

TEST(ServerManagerSite, ServerEventsOfASite) {
  struct Case {
    const char *name;
    int32_t eventID;
    bool takesDown;
  };
  // Two event numbers take the server down and the third must leave everything as it was.
  const Case cases[] = {{"server down", 3082, true}, {"settings changed", 6012, true}, {"not handled", 6003, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto manager = loggedIn({2, 1});
    sbtest::RecordingDisplayListener display;
    sbtest::RecordingEventListener event;
    manager->setDisplayDelegate(&display);
    manager->setEventDelegate(&event);
    int stopQuery = 0;
    // The lambda writes to a local counter, while the AppEvents instance is shared and lives on.
    // The disconnect below has to come before stopQuery goes out of scope.
    auto connection =
        QObject::connect(sb::AppEvents::instance(), &sb::AppEvents::stopQueryThread, [&] { ++stopQuery; });
    rosdk::ST_Rp_Event serverEvent{};
    serverEvent.eventID = c.eventID;
    // The event comes from the second session, so the reported index 1 cannot be mistaken for a
    // default of 0.
    auto &second = *manager->m_ControlHelperArray[1];
    manager->controlHelperEventHandleFromServer(second, serverEvent);
    // Runs the calls queued for the main thread; the checks below are made only once these are
    // done.
    sbtest::RunPostedCalls();
    QObject::disconnect(connection);
    if (c.takesDown) {
      EXPECT_EQ(display.serverDowns, (std::vector<std::pair<int32_t, int32_t>>{{1, c.eventID}}));
      EXPECT_EQ(event.serverDowns, (std::vector<int32_t>{c.eventID}));
      EXPECT_EQ(stopQuery, 1);
      // Logged out: the sessions report to nobody any more.
      EXPECT_FALSE(second.serverManagerDelegate.isSet());
      EXPECT_FALSE(manager->m_checkServerConnectionThread);
    } else {
      EXPECT_TRUE(display.serverDowns.empty());
      EXPECT_TRUE(event.serverDowns.empty());
      EXPECT_EQ(stopQuery, 0);
    }
  }
}

// An alert queued for the main thread by a manager that is gone before the
// main thread gets to it is dropped: it never reaches the freed manager.
TEST(ServerManagerSite, AnAlertQueuedByAManagerThatIsGoneIsDropped) {
  // Qt keeps a reference to argc for the application's lifetime, so argc is declared before
  // ownApp. An application that already exists is used as it is, since there can be only one.
  int argc = 0;
  std::unique_ptr<QCoreApplication> ownApp;
  if (!QCoreApplication::instance()) ownApp = std::make_unique<QCoreApplication>(argc, nullptr);
  sbtest::RecordingDisplayListener display;
  {
    // The inner block ends the manager between the event and the run of the queue. The same event,
    // 3082 from server 77, brings up a dialog when the manager lives, as MultiSiteServerEvents
    // shows, so an empty list here means that the queued call was dropped.
    SiteWithNorth site(display);
    rosdk::ST_Rp_Event_Ext event{};
    event.eventID = 3082;
    event.sourceID.centralID = 77;
    site.manager->controlHelperEventHandleFromServer(site.helper(), event);
  }
  sbtest::RunPostedCalls();
  EXPECT_TRUE(display.dialogs.isEmpty());
}

// A session let go last by a worker (a screen's request still running when
// the screen left) ends on the main thread, whose Qt connection and timers
// its destructor undoes: it lives until the main thread runs its queue.
TEST(ServerManagerSite, ASessionLetGoOnAWorkerEndsOnTheMainThread) {
  int argc = 0;
  std::unique_ptr<QCoreApplication> ownApp;
  if (!QCoreApplication::instance()) ownApp = std::make_unique<QCoreApplication>(argc, nullptr);
  // Held by the session's services only: it goes with the session.
  struct EndProbe {
    std::atomic<int> *endedOnMain = nullptr;
    // Records on which thread the last reference went: 1 for the main thread, 0 for another one.
    // The counter stays at -1 as long as the probe lives.
    ~EndProbe() {
      if (endedOnMain) endedOnMain->store(sb::MainThread::isCurrent() ? 1 : 0);
    }
  };
  // Declared before session, so the counter is still there when the probe writes to it, even if
  // the session ends only when the test returns.
  std::atomic<int> endedOnMain{-1};
  std::shared_ptr<ServerManager> session;
  {
    // The lambda in services carries the probe into the session. The block's own reference goes at
    // its closing brace, which leaves the session as the holder, so the probe's end marks the
    // session's end.
    auto probe = std::make_shared<EndProbe>();
    probe->endedOnMain = &endedOnMain;
    sb::BridgeServices services;
    services.makeTalkCapture = [probe] { return std::unique_ptr<sb::TalkCapture>(); };
    session = ServerManager::create(std::move(services));
  }
  // The pointer is moved into the worker, so its reset drops the last reference there. The lambda
  // is mutable because reset changes the captured pointer.
  std::thread worker([session = std::move(session)]() mutable { session.reset(); });
  // Joined before the check, so -1 means that the session outlived the worker's reset and not that
  // the worker had yet to run.
  worker.join();
  EXPECT_EQ(endedOnMain, -1) << "the session ended on the worker";
  // The worker only left the session's end in the main thread's queue; running the queue here
  // carries it out, and the probe then reports 1.
  sb::MainThread::runPending();
  EXPECT_EQ(endedOnMain, 1);
}

// One site takes all events in turn, and sourceID.centralID decides what each means: 78 is unknown
// and ignored, 77 is a recording server and gives only a dialog, 0 is the site itself. The event
// that takes the site down comes last, because the earlier checks need it still logged in.
TEST(ServerManagerSite, MultiSiteServerEvents) {
  sbtest::RecordingDisplayListener display;
  SiteWithNorth site(display);
  auto &manager = site.manager;
  auto &helper = site.helper();

  rosdk::ST_Rp_Event_Ext event{};
  event.eventID = 3082;
  event.sourceID.centralID = 78;  // not one of its recording servers
  manager->controlHelperEventHandleFromServer(helper, event);
  // Another event number from the site itself, which must bring neither a dialog nor a server-down
  // report.
  event.eventID = 10038;
  event.sourceID.centralID = 0;
  manager->controlHelperEventHandleFromServer(helper, event);
  sbtest::RunPostedCalls();
  EXPECT_TRUE(display.dialogs.isEmpty());
  EXPECT_TRUE(display.serverDowns.empty());

  event.eventID = 3082;
  event.sourceID.centralID = 77;
  manager->controlHelperEventHandleFromServer(helper, event);
  sbtest::RunPostedCalls();
  // The name in the text is looked up in the site's server list by central ID. Losing one
  // recording server leaves the site logged in, so no server-down report follows and the session
  // keeps its delegate.
  EXPECT_EQ(display.dialogs, QStringList{QStringLiteral("Recording server North is disconnected")});
  EXPECT_TRUE(display.serverDowns.empty());
  EXPECT_TRUE(helper.serverManagerDelegate.isSet());

  event.sourceID.centralID = 0;
  manager->controlHelperEventHandleFromServer(helper, event);
  sbtest::RunPostedCalls();
  // The pair is the site's index in the manager and the event number.
  EXPECT_EQ(display.serverDowns, (std::vector<std::pair<int32_t, int32_t>>{{0, 3082}}));
}

TEST(ServerManagerSite, RequestsOnChannelsThatMapNowhereDoNothing) {
  auto manager = loggedIn({2, 1});
  // Talk and push are switched on first because the loop asks to switch them off. If a bad channel
  // fell through to a real session, the checks after the loop would find them changed.
  manager->talkLine()->talkEnable = true;
  auto &first = *manager->m_ControlHelperArray[0];
  first.serverInfo->serverPushNotificationEnable = 1;
  first.isGetPresent = true;
  first.presetNameArray = QStringList{QStringLiteral("door")};
  first.updateLists([](sb::DeviceLists &lists) { lists.m_vecCamSupportSecondProfile = {true, true}; });
  // Mapped: the answers come from the sessions.
  EXPECT_TRUE(manager->getTalkStateByChIndex(1));
  EXPECT_TRUE(manager->getPushNotificationEnableByChIndex(0));
  EXPECT_EQ(manager->getPresetNameArrayByChIndex(1), first.presetNameArray);
  EXPECT_TRUE(manager->isSupportSecondProfile(1));
  // Camera 2 of the second server has no second-profile entry at all.
  EXPECT_FALSE(manager->isSupportSecondProfile(2));

  // The sites have 2 + 1 cameras, so 0 to 2 are valid and 3 is the first channel past the end.
  for (int32_t channel : {-1, 3, 1000, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(channel);
    manager->connectToCam(channel, 0);
    manager->connectToCamWithHighResolution(channel);
    manager->setPTZByChIndex(channel, QStringLiteral("left"));
    manager->setDOState(0, channel, true);
    manager->playbackStop(channel);
    manager->setPushNotificationEnableByChIndex(channel, false);
    manager->setTalkStateByChIndex(channel, false);
    EXPECT_FALSE(manager->isCamStreaming(channel));
    EXPECT_FALSE(manager->getTalkStateByChIndex(channel));
    EXPECT_FALSE(manager->getPushNotificationEnableByChIndex(channel));
    EXPECT_TRUE(manager->getPresetNameArrayByChIndex(channel).isEmpty());
    EXPECT_FALSE(manager->isSupportSecondProfile(channel));
    // The odd one out: for an index without a session the answer is true, as if that server were
    // logging out.
    EXPECT_TRUE(manager->isServerLogoutingByIndex(channel));
    EXPECT_EQ(manager->getDeviceNameByChIndex(channel), QString());
    EXPECT_EQ(manager->getDeviceCidByChIndex(channel), -1);
    // The extended lookup marks "no device" with 0, where getDeviceCidByChIndex uses -1.
    EXPECT_EQ(manager->getExtDeviceCidByChIndex(channel), 0u);
    EXPECT_FALSE(manager->playbackStartFromDate(channel, QDateTime(), QDateTime()));
    EXPECT_TRUE(manager->getDODeviceNameByChIndex(channel).isEmpty());
  }
  EXPECT_TRUE(manager->talkLine()->talkEnable);
  EXPECT_EQ(first.serverInfo->serverPushNotificationEnable, 1);
  // These sessions were given no digital outputs or inputs, so index 0 is expected to answer like
  // -1 and 5.
  for (int32_t index : {-1, 0, 5}) {
    EXPECT_FALSE(manager->getDOState(index));
    EXPECT_FALSE(manager->getDIState(index));
    manager->setDOState(index, true);
  }
  // Server-index requests are checked as well.
  for (int32_t server : {-1, 2}) {
    EXPECT_TRUE(manager->getRecordingServerByMSIndex(server).empty());
    EXPECT_FALSE(manager->getCameraListFromByMSIndex(server, rosdk::ST_Rp_ID_Ext{}));
    EXPECT_EQ(manager->getServerTypeBySrvIndex(server), 0);
  }
  EXPECT_EQ(manager->getCameraTotalNum(), 3);
}

TEST(ServerManagerSite, CameraNamesAndIdentifiersByChannel) {
  auto manager = loggedIn({1, 1});
  auto &first = *manager->m_ControlHelperArray[0];
  auto &second = *manager->m_ControlHelperArray[1];
  rosdk::ST_Rp_Device device;
  device.ID = {11, 12};
  device.name = L"Gate";
  first.updateLists([&](sb::DeviceLists &lists) { lists.m_vecCheckedDevice = {device}; });
  second.serverInfo->serverType = 5;
  rosdk::ST_Rp_SubDevice_Ext sensor{};
  // This ID is 2 to the power of 32. Cut to 32 bits it would become 0, the answer for "no device",
  // so the check below notices any narrowing on the way.
  sensor.ID = {0x100000000ull, 7};
  second.updateLists([&](sb::DeviceLists &lists) { lists.m_vecExtCheckedDevice = {sensor}; });
  EXPECT_EQ(manager->getDeviceNameByChIndex(0), QStringLiteral("Gate"));
  EXPECT_EQ(manager->getDeviceCidByChIndex(0), 11);
  EXPECT_EQ(manager->getDeviceLidByChIndex(0), 12);
  // Each kind of lookup answers only for its own kind of server: the type 2 session has no
  // extended ID, and the type 5 session no plain one.
  EXPECT_EQ(manager->getExtDeviceCidByChIndex(0), 0u);
  EXPECT_EQ(manager->getDeviceCidByChIndex(1), -1);
  EXPECT_EQ(manager->getExtDeviceCidByChIndex(1), 0x100000000ull);
  EXPECT_EQ(manager->getExtDeviceLidByChIndex(1), 7u);
  // The lists may be shorter than the counts the login reported.
  first.updateLists([](sb::DeviceLists &lists) { lists.m_vecCheckedDevice.clear(); });
  EXPECT_EQ(manager->getDeviceNameByChIndex(0), QString());
  EXPECT_EQ(manager->getDeviceCidByChIndex(0), -1);
}

TEST(ServerManagerSite, DisconnectedServerGoesToTheWatcherUntilLogout) {
  auto manager = loggedIn({2});
  sbtest::RecordingDisplayListener display;
  manager->setDisplayDelegate(&display);
  auto helper = manager->m_ControlHelperArray[0];
  // Marks the session, adds a probe for it to the login-failed array, queues the dialog and has
  // the watcher thread running; the checks below take these one by one.
  manager->insertDisconnectedServer(helper, true);
  EXPECT_TRUE(helper->isServerDisconnected);
  EXPECT_EQ(manager->m_ControlHelperLoginFailedArray.size(), 1u);
  // The probe logs in with the site's values, in a record of its own: its
  // login thread never writes into the site list's record.
  const auto &probe = manager->m_ControlHelperLoginFailedArray[0]->serverInfo;
  ASSERT_TRUE(probe);
  // Equal by value but not the same object. The comparison follows the pointers first, then
  // compares the pointers themselves.
  EXPECT_EQ(*probe, *helper->serverInfo);
  EXPECT_NE(probe, helper->serverInfo);
  sbtest::RunPostedCalls();
  EXPECT_EQ(display.dialogs, QStringList{QStringLiteral("Server site0 disconnected.")});
  ASSERT_TRUE(manager->m_checkServerConnectionThread);
  EXPECT_TRUE(manager->m_checkServerConnectionThread->isExecuting());
  // Live requests skip a disconnected server; a non-running one still
  // answers that its cameras stream, so the tiles keep waiting.
  helper->isRunning = false;
  EXPECT_TRUE(manager->isCamStreaming(1));

  // Ends the watcher thread, which the null pointer confirms.
  manager->logoutAllServer();
  EXPECT_FALSE(manager->m_checkServerConnectionThread);
  // A second logout and the destructor find no watcher to end.
  manager->logoutAllServer();
  // Destroyed here on purpose of order: display is declared after manager and would otherwise go
  // first, leaving the manager's destructor to run with its listener already gone.
  manager.reset();
}

}  // namespace
