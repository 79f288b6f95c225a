// Leaving the loading page while a site logs in, through the shell with its
// real session bridge against the loopback peers of each server family: a
// peer holds the login's answer, the user goes back, the page goes at once,
// the login ends on its own thread and the server hears nothing more of the
// session; the site then opens as before. A first-generation site whose
// event connection is refused fails its login at once, with the message of
// every failed login.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/Platform/Localisation.h"
#include "Classes/Screens/Sites/LoadingPage.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "PlaybackRun.h"
#include "engine/devices/servers/IServerAgent.h"
#include "engine/sdk/BridgeSettings.h"
#include "peers/EventPeer.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/FakeRecorder.h"
#include "peers/SiteFrontPeer.h"
#include "peers/management/FirstGenSite.h"
#include "peers/management/FrontedSite.h"
#include "sdk/SiteSession.h"
#include "tests/bridge/ControlHelperOwner.h"

namespace playback_e2e {
namespace {

using Peers::FakeRecorder;

// A first-generation site: the second-generation service answers only the
// generation probe (with a fault that is not its "unknown session"), the
// first-generation one the rest; the event subscription and keep-alive go
// to `events` behind the same port.
struct FirstGenerationSite {
  explicit FirstGenerationSite(uint16_t eventsPort)
      : management(SiteRig::ReachableBothSite()), firstGen("admin", "admin"), front(firstGen.port()) {
    serveFirstGenSite(firstGen, SiteRig::ReachableBothSite());
    front.route("/api/RPC", management.port());
    front.route("/api/event", eventsPort);
    front.route("/api/keepAlive", eventsPort);
    management.failAlways("beginCommit", FakeManagementServer::Failure{
                                             FakeManagementServer::Failure::Kind::kFault, 1009, "refused", {}, 0});
  }
  FakeManagementServer management;
  FakeFirstGenServer firstGen;
  Peers::SiteFrontPeer front;
};

// The peers of one server family, holding the login's answer until told.
class HeldLogin {
 public:
  virtual ~HeldLogin() = default;
  virtual std::shared_ptr<sb::ServerInfo> site() = 0;
  // The peer holds the login's answer now.
  virtual bool holding() = 0;
  // After the user went back: the peer answers from now on.
  virtual void release() = 0;
  // The channels the login opened have all ended.
  virtual bool channelsEnded() = 0;
  // The login's thread and channels have ended.
  virtual void noteEnded() {}
  // What the server heard of the session after the login was held, beyond
  // its end; empty when nothing.
  virtual std::string heardAfterHold() = 0;
  // The site, opened again, logged in: the picker or the live grid shows.
  static bool opened(ClientRun &run) {
    return run.top<sb::RecordingServerListController>() != nullptr || run.top<sb::LiveViewController>() != nullptr;
  }
};

// A site's event peer, silent: the subscription (first generation) or the
// event-session login (second generation) is never answered, and the
// keep-alive channel subscribes again every period.
class HeldSiteEvents : public HeldLogin {
 public:
  bool holding() override { return events().count(eventPath(), "") > 0; }
  void release() override { events().setSilent(false); }
  bool channelsEnded() override {
    for (int i = 0; i < events().connections(); ++i)
      if (!events().waitClosed(i, std::chrono::milliseconds(0))) return false;
    return true;
  }
  void noteEnded() override { connectionsAtEnd_ = events().connections(); }
  std::string heardAfterHold() override {
    // Every connection of the session has closed; nothing may have come on
    // one made since.
    std::string heard;
    for (const auto &request : events().requests())
      if (request.connection >= connectionsAtEnd_) heard += request.path + "\n";
    return heard;
  }

 protected:
  virtual Peers::EventPeer &events() = 0;
  virtual std::string eventPath() = 0;

 private:
  int connectionsAtEnd_ = 0;
};

class HeldFirstGeneration : public HeldSiteEvents {
 public:
  HeldFirstGeneration() : site_(events_.port()) { events_.setSilent(true); }
  std::shared_ptr<sb::ServerInfo> site() override { return sb::test::frontedSiteOf(site_.front.port()); }

 protected:
  Peers::EventPeer &events() override { return events_; }
  std::string eventPath() override { return "/api/event"; }

 private:
  Peers::EventPeer events_;
  FirstGenerationSite site_;
};

class HeldSecondGeneration : public HeldSiteEvents {
 public:
  HeldSecondGeneration() : site_(SiteRig::ReachableBothSite()) { site_.events.setSilent(true); }
  std::shared_ptr<sb::ServerInfo> site() override { return sb::test::frontedSiteOf(site_.port()); }

 protected:
  Peers::EventPeer &events() override { return site_.events; }
  std::string eventPath() override { return "/api/event_session"; }

 private:
  SiteRig::FrontedSite site_;
};

// A recorder whose answer to the first login waits until released: its
// login runs to its own end, after which the session asks for nothing.
class HeldRecorder : public HeldLogin {
 public:
  HeldRecorder() {
    recorder_.setHandler([this](const Peers::RecorderRequest &request, Peers::RecorderReply *) {
      if (request.command != "USERLOGIN") return false;
      std::unique_lock<std::mutex> lock(mutex_);
      if (!held_) {
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
      }
      return false;
    });
    started_ = recorder_.start();
  }
  ~HeldRecorder() override { release(); }
  std::shared_ptr<sb::ServerInfo> site() override {
    EXPECT_TRUE(started_);
    return sb::test::siteOf(recorder_, 0);
  }
  bool holding() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  void release() override {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool channelsEnded() override { return !recorder_.textSessionOpen(); }
  std::string heardAfterHold() override {
    // The held login's own logout ends the session; nothing else may come.
    std::string heard;
    bool afterLogin = false;
    for (const auto &request : recorder_.requests()) {
      if (afterLogin && request.command != "USERLOGOUT") heard += request.command + "\n";
      afterLogin = afterLogin || request.command == "USERLOGIN";
    }
    return heard;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  // Last: its threads, which run the handler, end before the above go.
  FakeRecorder recorder_;
  bool started_ = false;
};

struct BackCase {
  const char *name;
  std::function<std::unique_ptr<HeldLogin>()> make;
};

class BackDuringLogin : public ::testing::TestWithParam<BackCase> {};

TEST_P(BackDuringLogin, EndsTheLoginAndTheSiteOpensAgain) {
  RegisterServerAgentMetaTypes();
  QTemporaryDir folder;
  SiteTest::BridgeSettingsScope bridgeSettings(folder);
  // A login left to run would outlast every wait below by far.
  rosdk::bridgeSettings().loginLimitMicros = 600000000;
  ShortClocks clocks;
  std::unique_ptr<HeldLogin> held = GetParam().make();

  ClientRun run;
  ASSERT_NO_FATAL_FAILURE(run.start(folder.filePath(QStringLiteral("data")), held->site()));
  sb::SiteListController *list = run.app->favoriteSiteController();
  list->openServerViewAtIndexPath(0);
  auto *loading = run.top<sb::LoadingPage>();
  ASSERT_NE(loading, nullptr);
  std::vector<std::weak_ptr<sb::ControlHelper>> leftBehind;
  for (const auto &helper : list->m_ServerMgr()->m_ControlHelperArray) leftBehind.push_back(helper);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return held->holding(); }, 60000)) << "the login never reached the peer";

  // The user goes back: the page goes at once and the main thread runs on.
  ASSERT_FALSE(loading->leftBarItems().isEmpty());
  loading->leftBarItems().first()->trigger();
  EXPECT_EQ(run.nav().viewControllers().size(), 1u);
  EXPECT_EQ(list->m_ServerMgr(), nullptr);
  bool posted = false;
  QTimer::singleShot(0, [&] { posted = true; });
  EXPECT_TRUE(sb::test::pumpUntil([&] { return posted; }));
  held->release();

  // The login's thread ends, and with it every channel of the session (the
  // login's own limit lies far beyond this wait).
  EXPECT_TRUE(sb::test::pumpUntil(
      [&] {
        return std::all_of(leftBehind.begin(), leftBehind.end(), [](const auto &s) { return s.expired(); }) &&
               held->channelsEnded();
      },
      60000))
      << "the login went on after the user left";
  held->noteEnded();
  EXPECT_EQ(held->heardAfterHold(), std::string());
  EXPECT_TRUE(sb::AlertController::openAlerts().empty()) << ClientRun::alerts().toStdString();

  // The same site opens again.
  list->openServerViewAtIndexPath(0);
  EXPECT_TRUE(sb::test::pumpUntil([&] { return HeldLogin::opened(run); }, 60000)) << ClientRun::alerts().toStdString();
  if (list->m_ServerMgr())
    for (const auto &helper : list->m_ServerMgr()->m_ControlHelperArray) run.sessions.push_back(helper);
  run.end();
}

INSTANTIATE_TEST_SUITE_P(
    EachFamily, BackDuringLogin,
    ::testing::Values(
        BackCase{"FirstGenerationSite", [] { return std::unique_ptr<HeldLogin>(new HeldFirstGeneration); }},
        BackCase{"SecondGenerationSite", [] { return std::unique_ptr<HeldLogin>(new HeldSecondGeneration); }},
        BackCase{"Recorder", [] { return std::unique_ptr<HeldLogin>(new HeldRecorder); }}),
    [](const ::testing::TestParamInfo<BackCase> &i) { return std::string(i.param.name); });

// The event connection of a first-generation site is refused (the front
// finds nothing listening behind it) or the site's events are turned away:
// the login fails with the message of a failed login, and the client keeps
// no session.
TEST(LoginEndToEnd, AFirstGenerationSiteWhoseEventConnectionIsRefusedFailsAtOnce) {
  RegisterServerAgentMetaTypes();
  QTemporaryDir folder;
  SiteTest::BridgeSettingsScope bridgeSettings(folder);
  rosdk::bridgeSettings().loginLimitMicros = 600000000;
  ShortClocks clocks;
  Peers::EventPeer nobody(/*listening*/ false);
  FirstGenerationSite peers(nobody.port());

  ClientRun run;
  ASSERT_NO_FATAL_FAILURE(
      run.start(folder.filePath(QStringLiteral("data")), sb::test::frontedSiteOf(peers.front.port())));
  sb::SiteListController *list = run.app->favoriteSiteController();
  list->openServerViewAtIndexPath(0);
  ASSERT_NE(run.top<sb::LoadingPage>(), nullptr);
  std::vector<std::weak_ptr<sb::ControlHelper>> sessions;
  for (const auto &helper : list->m_ServerMgr()->m_ControlHelperArray) sessions.push_back(helper);
  const QString message = sb::localized(QStringLiteral("Can't connect to server"));
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] {
        for (sb::AlertController *alert : sb::AlertController::openAlerts())
          if (alert->message() == message) return true;
        return false;
      },
      60000))
      << ClientRun::alerts().toStdString();
  EXPECT_EQ(run.nav().viewControllers().size(), 1u);
  for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismissWithIndex(0);
  run.sessions = sessions;
  run.end();
}

}  // namespace
}  // namespace playback_e2e
