// The desktop client: the site list first; from it the user opens sites
// into live view.
//   sentrova [--data DIR] [--profile NAME] [--walk DIR] [--push FILE] [URL]
// URL: a site's launch URL (its QR code), imported at start.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Classes/App/AppPaths.h"
#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/App/ScreenWalk.h"
#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Platform/DesktopKeyring.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/SingleInstance.h"
#include "Classes/Platform/ThreadReaper.h"

namespace {

// How long a later start waits at least for a client that holds the data
// folder and does not answer; one that is ending says how long its end's
// writes may take, and the wait is as long as that.
constexpr int kEndingClientWaitMs = 15000;
// Shown and printed while a later start waits for the folder.
constexpr char kWaitingText[] = "Waiting for the previous run of Sentrova to finish saving its data…";
// The wait shows its window once it has lasted this long (a quick hand-over
// shows none).
constexpr int kWaitingWindowAfterMs = 300;

// Takes the data folder from a client that is ending (it answers no more):
// the user, who sees no output of a desktop start, is told in a small
// window why nothing else shows yet. False once the wait is over and the
// folder is still held.
bool acquireFromEndingClient(sb::SingleInstance &instance, const QString &folder) {
  const int waitMs = instance.waitForEndingClientMs(kEndingClientWaitMs);
  std::fprintf(stdout, "sentrova: %s (%s, up to %d s)\n", kWaitingText, qPrintable(folder), (waitMs + 999) / 1000);
  std::fflush(stdout);
  std::unique_ptr<QLabel> window;
  QElapsedTimer waited;
  waited.start();
  QTimer poll;
  poll.start(50);
  for (;;) {
    if (instance.acquire()) return true;
    if (waited.elapsed() >= waitMs) return false;
    if (!window && waited.elapsed() >= kWaitingWindowAfterMs) {
      window = std::make_unique<QLabel>(QString::fromUtf8(kWaitingText));
      window->setObjectName(QStringLiteral("waitingForPreviousRun"));
      window->setWindowTitle(QStringLiteral("Sentrova: waiting for the previous run"));
      window->setMargin(16);
      window->setWordWrap(true);
      window->setMinimumWidth(320);
      window->show();
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

// The options whose value is the next argument; every other argument that
// is not an option is the launch URL.
bool takesValue(const char *option) {
  for (const char *name : {"--data", "--profile", "--walk", "--push"})
    if (std::strcmp(option, name) == 0) return true;
  return false;
}

// The launch URL carries a site's password, and the process's own arguments
// are what any local user reads in the process list (/proc/PID/cmdline) for
// as long as the process runs: the launch URL is wiped from them (a stray
// value of one of Qt's own options with it, which Qt reads from the copy).
void wipeLaunchUrl(int argc, char **argv) {
  bool positional = false;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    if (!positional && std::strcmp(argv[i], "--") == 0) {
      positional = true;
      continue;
    }
    if (!positional && argv[i][0] == '-') {
      if (takesValue(argv[i])) ++i;
      continue;
    }
    std::memset(argv[i], 0, std::strlen(argv[i]));
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Before anything else runs (the window system's connection and plug-ins
  // take a tenth of a second): Qt and the parser read a copy.
  std::vector<std::string> arguments(argv, argv + argc);
  std::vector<char *> copy;
  for (std::string &argument : arguments) copy.push_back(&argument[0]);
  copy.push_back(nullptr);
  int copyCount = argc;
  wipeLaunchUrl(argc, argv);
  QApplication app(copyCount, copy.data());
  QCoreApplication::setOrganizationName(QStringLiteral("Sentrova"));
  QCoreApplication::setApplicationName(QStringLiteral("sentrova"));
  QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Sentrova: live video of network video recorders and sites."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption data(QStringLiteral("data"),
                                QStringLiteral("The data folder (site lists, secrets, settings)."),
                                QStringLiteral("DIR"), sb::AppPaths::defaultDataFolder());
  const QCommandLineOption walk(QStringLiteral("walk"),
                                QStringLiteral("Walk the main screens, save a screenshot of each into DIR, exit."),
                                QStringLiteral("DIR"));
  const QCommandLineOption push(QStringLiteral("push"),
                                QStringLiteral("Start as from a tap on a push notification: the delivery in FILE (the "
                                               "payload, or {\"payload\": ..., \"state\": ...})."),
                                QStringLiteral("FILE"));
  const QCommandLineOption profile(QStringLiteral("profile"),
                                   QStringLiteral("The device form of the screens: phone, phone568 or tablet (else the "
                                                  "SENTROVA_DEVICE_PROFILE variable, else the setting deviceProfile, "
                                                  "else tablet)."),
                                   QStringLiteral("NAME"));
  parser.addOption(data);
  parser.addOption(profile);
  parser.addOption(walk);
  parser.addOption(push);
  parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("A site's launch URL (its QR code) to import."),
                               QStringLiteral("[URL]"));
  parser.process(app);

  sb::LiveViewAppDelegate::Options options;
  options.dataFolder = QDir(parser.value(data)).absolutePath();
  options.version = QCoreApplication::applicationVersion();
  options.playEventTone = true;
  options.profile = parser.value(profile);
  if (parser.isSet(push)) {
    QFile file(parser.value(push));
    if (!file.open(QIODevice::ReadOnly) || file.size() > sb::PushService::kMaxMessageBytes) {
      std::fprintf(stderr, "sentrova: cannot read the push delivery %s\n", qPrintable(parser.value(push)));
      return 2;
    }
    options.launchPush = file.readAll();
  }
  if (!parser.positionalArguments().isEmpty()) {
    options.launchUrl = parser.positionalArguments().constFirst();
  }
  // One client per data folder: a later start hands what it was started
  // with to the running client and ends. A client that is ending answers
  // no more and keeps the folder until its last write is over: this start
  // waits for it, then takes the folder.
  sb::SingleInstance instance(options.dataFolder);
  if (!instance.acquire()) {
    if (instance.sendToRunning(sb::LiveViewAppDelegate::handOverMessage(options.launchUrl, options.launchPush))) {
      std::fprintf(stdout, "sentrova: handed over to the client running on %s\n", qPrintable(options.dataFolder));
      return 0;
    }
    if (!acquireFromEndingClient(instance, options.dataFolder)) {
      std::fprintf(stderr, "sentrova: another client holds %s and does not answer\n", qPrintable(options.dataFolder));
      return 1;
    }
  }
  // Secrets go to the desktop's keyring where a Secret Service runs, else
  // to the data folder's 0600 file (a session without one: CI, the headless
  // walk). Whether the keyring answers is not asked here: its answer may
  // wait for the user to unlock it, and one that refuses keeps the secrets
  // in memory for the run, never in the file.
  if (sb::DesktopKeyring::serviceRunning())
    options.keyring = std::make_shared<sb::DesktopKeyring>(sb::DesktopKeyring::Settings());
  std::fprintf(stdout, "sentrova: secrets kept in %s\n",
               options.keyring ? "the desktop's keyring" : "the data folder's secrets file");
  int status;
  {
    sb::LiveViewAppDelegate delegate(options);
    delegate.didFinishLaunching();
    instance.received = [&delegate](const QByteArray &message) { delegate.handOver(message); };

    std::unique_ptr<sb::ScreenWalk> walker;
    if (parser.isSet(walk)) {
      walker = std::make_unique<sb::ScreenWalk>(delegate, QDir(parser.value(walk)).absolutePath(),
                                                sb::ScreenWalk::Settings());
      walker->start([](int code) { QCoreApplication::exit(code); });
    }
    status = app.exec();
    instance.received = nullptr;
    // A later start waits for the folder from here on, as long as the end
    // may write.
    instance.stopAnswering(delegate.endBoundMs());
    delegate.finishRun();
    // Every write of this run has ended or passed its bound: a new start
    // takes the folder while this one lets go of what is left.
    instance.release();
  }
  // Logouts started last end before the engine's runtime does, at the
  // process's end; a worker the reaper joins may let go of a session last,
  // whose end runs on this thread and hands its threads on: until none is
  // left.
  for (;;) {
    sb::ControlHelper::finishSessionThreads();
    sb::ThreadReaper::finish();
    if (!sb::MainThread::runPending() && !sb::ControlHelper::sessionThreadsRunning() &&
        sb::ThreadReaper::pending() == 0)
      break;
  }
  return status;
}
