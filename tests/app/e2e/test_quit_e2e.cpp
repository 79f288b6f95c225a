// The client's way out, through the shell with its real session bridge over
// the loopback fake recorder: closing the window, SIGTERM and SIGINT each end
// the event loop at once, and the client's end then logs the open site out
// and saves the lists, so that no hidden client stays logged in.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/UIKit/NavigationController.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/uikit/support/WidgetTestApp.h"
#include "ShellRun.h"

namespace {

struct QuitCase {
  const char *name;
  std::function<void(sb::LiveViewAppDelegate &)> quit;
};

const QuitCase kQuitCases[] = {
    {"window closed", [](sb::LiveViewAppDelegate &app) { app.window()->close(); }},
    {"SIGTERM", [](sb::LiveViewAppDelegate &) { raise(SIGTERM); }},
    {"SIGINT", [](sb::LiveViewAppDelegate &) { raise(SIGINT); }},
};

TEST(QuitEndToEnd, WindowCloseAndSignalsLogOutAndEnd) {
  RegisterServerAgentMetaTypes();
  const Peers::FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(40, true);
  ASSERT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
  for (const QuitCase &c : kQuitCases) {
    SCOPED_TRACE(c.name);
    Peers::FakeRecorder recorder;
    recorder.setLiveChannel(1, channel);
    ASSERT_TRUE(recorder.start());
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("data"));
    std::unique_ptr<sb::LiveViewAppDelegate> app;
    ASSERT_NO_FATAL_FAILURE(sb::test::launchShellOn(data, {sb::test::siteOf(recorder, 0)}, app));
    app->favoriteSiteController()->openServerViewAtIndexPath(0);
    const auto live = [&] { return qobject_cast<sb::LiveViewController *>(app->navigationController()->topScreen()); };
    ASSERT_TRUE(sb::test::pumpUntil([&] { return live() != nullptr; }, 60000));
    ASSERT_EQ(sb::test::countRequests(recorder, "USERLOGOUT"), 0u);
    const QString siteList = QFileInfo(data + QStringLiteral("/Documents/ServerList.plist")).absoluteFilePath();
    QFile::remove(siteList);

    // The event loop runs as in the client; a guard ends it if nothing else does.
    bool guardFired = false;
    QTimer::singleShot(100, app.get(), [&] { c.quit(*app); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      guardFired = true;
      QCoreApplication::exit(1);
    });
    guard.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    guard.stop();
    EXPECT_FALSE(guardFired) << "the client went on running";
    EXPECT_TRUE(QFileInfo::exists(siteList)) << "the lists were not saved";

    // The shell's end: the screens and the session go, the logout is sent.
    app.reset();
    sb::ControlHelper::finishSessionThreads();
    EXPECT_TRUE(sb::test::pumpUntil([&] { return sb::test::countRequests(recorder, "USERLOGOUT") == 1; }, 20000));
  }
}

}  // namespace
