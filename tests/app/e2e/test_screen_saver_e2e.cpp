// The display stays awake while video is on show: the client holds the
// desktop's screen saver off through the idle inhibition service of the
// session bus while a live grid, one camera or a playback is on show, and
// lets go on the way back to the site list and at its end. The bus is a
// private one of the test's own (dbus-daemon), the service a stand-in on it
// that records what it is asked; the client is the shell with its real
// session bridge over the loopback fake recorder.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Platform/ScreenSaverInhibitor.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/uikit/support/WidgetTestApp.h"
#include "ShellRun.h"

namespace {

const int kScreenSaverWaitMs = 60000;
const char kScreenSaverPath[] = "/org/freedesktop/ScreenSaver";
const char kScreenSaverInterface[] = "org.freedesktop.ScreenSaver";

// A session bus of the test's own; the client finds it through the
// environment as it finds the desktop's, which is put back afterwards.
class PrivateSessionBus {
 public:
  PrivateSessionBus() : before_(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments(
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    daemon_.start();
    if (!daemon_.waitForStarted(10000)) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = daemon_.readLine().trimmed();
    if (!address_.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", address_);
  }
  ~PrivateSessionBus() {
    qputenv("DBUS_SESSION_BUS_ADDRESS", before_);
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  const QByteArray &address() const { return address_; }

 private:
  const QByteArray before_;
  QProcess daemon_;
  QByteArray address_;
};

// The idle inhibition service as the desktop offers it: each Inhibit gets a
// cookie of its own, and UnInhibit names one; both are recorded.
class ScreenSaverStandIn : public QDBusVirtualObject {
 public:
  explicit ScreenSaverStandIn(const QByteArray &address)
      : bus_(QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("screen-saver-stand-in"))) {
    registered_ = bus_.isConnected() && bus_.registerService(QString::fromLatin1(kScreenSaverInterface)) &&
                  bus_.registerVirtualObject(QString::fromLatin1(kScreenSaverPath), this);
  }
  ~ScreenSaverStandIn() override {
    bus_.unregisterObject(QString::fromLatin1(kScreenSaverPath));
    bus_.unregisterService(QString::fromLatin1(kScreenSaverInterface));
    QDBusConnection::disconnectFromBus(QStringLiteral("screen-saver-stand-in"));
  }
  bool registered() const { return registered_; }

  QStringList calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // The cookies held now: given and not yet let go of.
  QList<uint> held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }

  QString introspect(const QString &) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.ScreenSaver\">"
        "<method name=\"Inhibit\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
        "<arg direction=\"out\" type=\"u\"/></method>"
        "<method name=\"UnInhibit\"><arg direction=\"in\" type=\"u\"/></method></interface>");
  }

  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    if (message.interface() != QLatin1String(kScreenSaverInterface)) return false;
    const QList<QVariant> args = message.arguments();
    std::lock_guard<std::mutex> lock(mutex_);
    if (message.member() == QLatin1String("Inhibit") && args.size() == 2) {
      const uint cookie = next_++;
      calls_ << QStringLiteral("Inhibit %1 %2").arg(args[0].toString()).arg(cookie);
      held_ << cookie;
      connection.send(message.createReply(QVariant::fromValue(cookie)));
      return true;
    }
    if (message.member() == QLatin1String("UnInhibit") && args.size() == 1) {
      const uint cookie = args[0].toUInt();
      calls_ << QStringLiteral("UnInhibit %1").arg(cookie);
      held_.removeAll(cookie);
      connection.send(message.createReply());
      return true;
    }
    return false;
  }

 private:
  QDBusConnection bus_;
  bool registered_ = false;
  mutable std::mutex mutex_;
  QStringList calls_;
  QList<uint> held_;
  uint next_ = 7;
};

// The client on a data folder naming the fake recorder (two cameras with
// live video), on the test's bus.
struct ScreenSaverRig {
  ScreenSaverRig() : recorder(sb::test::twoCameraRecorder("Kel Vandor")) {
    RegisterServerAgentMetaTypes();
    const Peers::FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(40, true);
    EXPECT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
    recorder.setLiveChannel(1, channel);
    recorder.setLiveChannel(2, channel);
  }
  ~ScreenSaverRig() {
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    app.reset();
    sb::ControlHelper::finishSessionThreads();
  }

  void start() {
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon gave no bus";
    ASSERT_TRUE(recorder.start());
    auto site = sb::test::siteOf(recorder, 0);
    site->serverName = QStringLiteral("Hall");
    ASSERT_NO_FATAL_FAILURE(sb::test::storeSites(folder.path(), {site}));
    sb::LiveViewAppDelegate::Options options;
    options.dataFolder = folder.path();
    sb::test::launchShell(options, app);
  }

  sb::NavigationController &nav() { return *app->navigationController(); }
  template <class T>
  T *top() {
    return qobject_cast<T *>(nav().topScreen());
  }

  sb::LiveViewController *openGrid() {
    app->favoriteSiteController()->openServerViewAtIndexPath(0);
    if (!sb::test::pumpUntil([&] { return top<sb::LiveViewController>() != nullptr; }, kScreenSaverWaitMs))
      return nullptr;
    return top<sb::LiveViewController>();
  }

  PrivateSessionBus bus;
  QTemporaryDir folder;
  Peers::FakeRecorder recorder;
  std::unique_ptr<sb::LiveViewAppDelegate> app;
};

TEST(ScreenSaverEndToEnd, HeldWhileVideoIsOnShowAndLetGoOfOnTheWayBackAndAtTheEnd) {
  ScreenSaverRig rig;
  ScreenSaverStandIn service(rig.bus.address());
  ASSERT_TRUE(service.registered()) << "the stand-in did not take the service's name";
  ASSERT_NO_FATAL_FAILURE(rig.start());
  EXPECT_TRUE(service.calls().isEmpty()) << "held over the site list";

  // The grid: held once.
  sb::LiveViewController *live = rig.openGrid();
  ASSERT_NE(live, nullptr) << "the site's grid did not open";
  ASSERT_TRUE(sb::test::pumpUntil([&] { return service.held().size() == 1; }, kScreenSaverWaitMs))
      << service.calls().join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(service.calls(), QStringList{QStringLiteral("Inhibit sentrova 7")});

  // One camera over it: still the one hold.
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] {
        if (rig.top<sb::SingleCamViewController>()) return true;
        if (sb::SinglePageViewController_Base *page = live->pageAt(live->currentPage()))
          page->openSingleViewAtPosition(0);
        sb::test::pumpEvents(20);
        return false;
      },
      kScreenSaverWaitMs))
      << "no single camera opened";
  EXPECT_EQ(service.calls(), QStringList{QStringLiteral("Inhibit sentrova 7")});

  // The shell's way back to the site list (a server down, a launch URL):
  // let go of.
  rig.app->popToRootView();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return service.held().isEmpty(); }, kScreenSaverWaitMs))
      << service.calls().join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(service.calls(), (QStringList{QStringLiteral("Inhibit sentrova 7"), QStringLiteral("UnInhibit 7")}));

  // The grid's own Back: held, then let go of.
  live = rig.openGrid();
  ASSERT_NE(live, nullptr);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return service.held() == QList<uint>{8}; }, kScreenSaverWaitMs))
      << service.calls().join(QStringLiteral(", ")).toStdString();
  live->backButton()->trigger();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return service.held().isEmpty(); }, kScreenSaverWaitMs))
      << service.calls().join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(service.calls().last(), QStringLiteral("UnInhibit 8"));
  EXPECT_EQ(rig.nav().topScreen(), rig.nav().rootScreen());

  // Held again with the next grid; the client's end lets go of it.
  ASSERT_NE(rig.openGrid(), nullptr);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return service.held() == QList<uint>{9}; }, kScreenSaverWaitMs))
      << service.calls().join(QStringLiteral(", ")).toStdString();
  rig.app->applicationWillTerminate();
  rig.app.reset();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return service.held().isEmpty(); }, kScreenSaverWaitMs))
      << service.calls().join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(service.calls().last(), QStringLiteral("UnInhibit 9"));
  EXPECT_EQ(service.calls().size(), 6);
}

// A bus without the service, and no bus at all: the video plays and the
// way back works as ever, and nothing is said.
TEST(ScreenSaverEndToEnd, NoServiceOrNoBusChangesNothing) {
  for (const bool withBus : {true, false}) {
    SCOPED_TRACE(withBus ? "a bus without the service" : "no bus");
    ScreenSaverRig rig;
    if (!withBus) qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    ASSERT_NO_FATAL_FAILURE(rig.start());
    sb::LiveViewController *live = rig.openGrid();
    ASSERT_NE(live, nullptr);
    live->backButton()->trigger();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.nav().topScreen() == rig.nav().rootScreen(); }));
    EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());
    ASSERT_NE(rig.openGrid(), nullptr);
  }
}

// The inhibitor on its own: wishes asked faster than the bus answers end in
// the last one, and its end lets go of a hold.
TEST(ScreenSaverInhibitor, AHoldAndAReleaseAskedTogetherCancelOut) {
  PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  ScreenSaverStandIn service(bus.address());
  ASSERT_TRUE(service.registered());
  {
    sb::ScreenSaverInhibitor inhibitor;
    inhibitor.setHeld(true);
    inhibitor.setHeld(false);
    inhibitor.setHeld(true);
    EXPECT_TRUE(inhibitor.isHeld());
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !service.held().isEmpty(); }, kScreenSaverWaitMs));
    inhibitor.setHeld(false);
    ASSERT_TRUE(sb::test::pumpUntil([&] { return service.held().isEmpty(); }, kScreenSaverWaitMs));
    inhibitor.setHeld(true);
    ASSERT_TRUE(sb::test::pumpUntil([&] { return service.held().size() == 1; }, kScreenSaverWaitMs));
  }
  // Its end lets go of what it holds.
  ASSERT_TRUE(sb::test::pumpUntil([&] { return service.held().isEmpty(); }, kScreenSaverWaitMs));
  for (const QString &call : service.calls())
    EXPECT_TRUE(call.startsWith(QLatin1String("Inhibit sentrova ")) || call.startsWith(QLatin1String("UnInhibit ")))
        << call.toStdString();
}

}  // namespace
