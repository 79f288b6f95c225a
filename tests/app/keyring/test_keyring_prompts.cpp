// The keyring's unlock prompts as a user meets them: GNOME Keyring on a
// private session bus with its real prompter (gcr-prompter) on the test's
// virtual display (scripts/with-keyring.sh --prompter). The test sees the
// prompt windows on the display (xwininfo) and answers them as the user
// would, with the keyboard (xdotool): one prompt per action of the user, a
// dismissed prompt is not raised again by itself, the end raises none and
// does not wait for one. A prompt still on show when the client ends stays
// for the user with GNOME Keyring, whose daemon aborts on its dismissal (the
// client leaves it alone there); the daemon outlives every case.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "Classes/App/AppPaths.h"
#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Platform/DesktopKeyring.h"
#include "Classes/Platform/LinuxPlatform.h"
#include "Classes/Platform/SecretStore.h"
#include "Classes/Store/SiteStore.h"
#include "tests/app/keyring/SecretServiceCalls.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

// The password scripts/with-keyring.sh made the keyring with.
constexpr char kKeyringPassword[] = "throwaway";

QString run(const QString &program, const QStringList &arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(10000)) return QString();
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The prompter's windows on show (viewable), by window id.
QStringList promptWindows() {
  QStringList shown;
  const QStringList lines =
      run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).split(QLatin1Char('\n'));
  static const QRegularExpression window(QStringLiteral("^\\s*(0x[0-9a-f]+)\\s.*\\(\"gcr-prompter\""));
  for (const QString &line : lines) {
    const QRegularExpressionMatch match = window.match(line);
    if (!match.hasMatch()) continue;
    const QString id = match.captured(1);
    if (run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).contains(QLatin1String("IsViewable"))) shown << id;
  }
  return shown;
}

bool promptShown(int ms = 30000) {
  return sb::test::pumpUntil([] { return !promptWindows().isEmpty(); }, ms);
}
bool noPromptShown(int ms = 15000) {
  return sb::test::pumpUntil([] { return promptWindows().isEmpty(); }, ms);
}
// No prompt comes up while the loop runs for `ms`: the answer to "is one
// raised by itself?", which has no event to wait for.
bool noPromptFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (!promptWindows().isEmpty()) return false;
    sb::test::pumpUntil([] { return false; }, 50);
  }
  return true;
}

// The user's keys on the prompt shown: Escape dismisses it, the password and
// Return unlock the keyring.
void answerPrompt(bool unlock) {
  const QStringList shown = promptWindows();
  ASSERT_FALSE(shown.isEmpty());
  run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), shown.first()});
  if (unlock) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QLatin1String(kKeyringPassword)});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
  } else {
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
  }
}

class KeyringPrompts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("SENTROVA_KEYRING_PROMPTER") != QLatin1String("1"))
      GTEST_SKIP() << "no prompter on a display (run under scripts/with-keyring.sh --prompter)";
    ASSERT_TRUE(sb::test::pumpUntil([] { return sb::DesktopKeyring::serviceRunning(); }, 30000));
    keyring_ = sb::DesktopKeyring::ifRunning();
    ASSERT_NE(keyring_, nullptr);
    data_ = folder_.filePath(QStringLiteral("data"));
    // A run on the open keyring stores a site with its password.
    auto app = makeClient();
    sb::SiteStore &store = app->favoriteSiteController()->store();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !store.secretsPending(); }, 30000));
    store.addObject(keyringSite(QStringLiteral("Depot"), QStringLiteral("10.0.0.1"), QStringLiteral("depot-pw")));
    ASSERT_TRUE(sb::test::pumpUntil([&] { return held().contains("depot-pw"); }, 30000));
    app.reset();
    ASSERT_TRUE(service_.lock());
    ASSERT_TRUE(promptWindows().isEmpty());
    owner_ = service_.owner();
    ASSERT_FALSE(owner_.empty());
  }
  void TearDown() override {
    if (owner_.empty()) return;
    if (!promptWindows().isEmpty()) answerPrompt(false);
    EXPECT_TRUE(noPromptShown());
    EXPECT_EQ(service_.owner(), owner_) << "the Secret Service went (crashed) during the case";
  }

  std::unique_ptr<sb::LiveViewAppDelegate> makeClient() {
    sb::LiveViewAppDelegate::Options options;
    options.dataFolder = data_;
    options.keyring = keyring_;
    auto app = std::make_unique<sb::LiveViewAppDelegate>(options);
    app->didFinishLaunching();
    return app;
  }
  QString secretsName() const { return QFileInfo(sb::AppPaths::secretsFile(data_)).absoluteFilePath(); }
  QByteArray held() {
    QByteArray text;
    return keyring_->read(secretsName(), &text) == sb::Keyring::Outcome::Found ? text : QByteArray();
  }

  std::shared_ptr<sb::DesktopKeyring> keyring_;
  QTemporaryDir folder_;
  QString data_;
  SecretServiceCalls service_;
  std::string owner_;
};

TEST_F(KeyringPrompts, OnePromptPerActionOfTheUserAndADismissedOneComesBackOnlyWhenAsked) {
  auto app = makeClient();
  ASSERT_TRUE(sb::test::showAndWait(app->window()));
  sb::SiteStore &store = app->favoriteSiteController()->store();
  auto *note = app->window()->findChild<QLabel *>(QStringLiteral("secretsNote"));
  ASSERT_NE(note, nullptr);
  // The start reads the locked keyring: its prompt. The user dismisses it.
  ASSERT_TRUE(promptShown()) << "no unlock prompt at the start";
  EXPECT_EQ(promptWindows().size(), 1);
  answerPrompt(false);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return note->isVisible(); }, 30000));
  ASSERT_TRUE(noPromptShown());
  // What no user asked for raises none: a device identifier of the run's own.
  EXPECT_FALSE(sb::LinuxPlatform(sb::AppPaths::secretsFile(data_), keyring_).deviceIdentifier().isEmpty());
  EXPECT_TRUE(noPromptFor(1500)) << "a dismissed prompt came back by itself";

  // A save: one prompt, dismissed again; none follows it.
  store.addObject(keyringSite(QStringLiteral("Annex"), QStringLiteral("10.0.0.2"), QStringLiteral("annex-pw")));
  ASSERT_TRUE(promptShown()) << "a save did not ask the keyring again";
  EXPECT_EQ(promptWindows().size(), 1);
  answerPrompt(false);
  ASSERT_TRUE(noPromptShown());
  EXPECT_TRUE(noPromptFor(1500)) << "a second prompt followed the dismissed one";
  EXPECT_TRUE(service_.isLocked());

  // The note's link asks again: the user unlocks the keyring this time, and
  // the stored passwords come with the run's.
  EXPECT_TRUE(note->text().contains(QStringLiteral("did not give the saved passwords")));
  Q_EMIT note->linkActivated(QStringLiteral("keyring:ask-again"));
  ASSERT_TRUE(promptShown()) << "the note's link did not ask the keyring again";
  answerPrompt(true);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !store.displayedObjects().front()->userPassword.isEmpty(); }, 30000))
      << "the stored passwords never came back";
  EXPECT_EQ(store.displayedObjects().front()->userPassword, QStringLiteral("depot-pw"));
  EXPECT_TRUE(sb::test::pumpUntil([&] { return held().contains("annex-pw"); }, 30000));
  EXPECT_FALSE(service_.isLocked());
  EXPECT_FALSE(note->isVisible());
  app.reset();
  EXPECT_TRUE(promptWindows().isEmpty());
}

TEST_F(KeyringPrompts, TheEndWaitsForNoPromptAndRaisesNone) {
  // Ended with the prompt of its start up: the end does not wait for it, and
  // the daemon stays. The user's answer after the end comes back to no one.
  {
    auto app = makeClient();
    ASSERT_TRUE(promptShown());
    QElapsedTimer clock;
    clock.start();
    app->applicationWillTerminate();
    app.reset();
    EXPECT_LT(clock.elapsed(), 5000) << "the end waited for the prompt";
    EXPECT_EQ(service_.owner(), owner_) << "the Secret Service went with the prompt";
    if (!promptWindows().isEmpty()) answerPrompt(false);
    EXPECT_TRUE(noPromptShown());
    EXPECT_TRUE(noPromptFor(1000)) << "a prompt came after the end";
  }
  // Dismissed, then a site typed: the end's save and last write ask nothing.
  {
    auto app = makeClient();
    ASSERT_TRUE(promptShown());
    answerPrompt(false);
    ASSERT_TRUE(noPromptShown());
    sb::SiteStore &store = app->favoriteSiteController()->store();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return store.displayedObjects().size() == 1; }));
    store.displayedObjects().push_back(
        keyringSite(QStringLiteral("Annex"), QStringLiteral("10.0.0.2"), QStringLiteral("annex-pw")));
    app->applicationWillTerminate();
    app.reset();
    EXPECT_TRUE(noPromptFor(1500)) << "the end raised a prompt over an empty screen";
  }
  EXPECT_TRUE(service_.isLocked());
  ASSERT_TRUE(service_.unlock());
  EXPECT_TRUE(held().contains("depot-pw")) << "a stored password was lost";
}

// The program itself: SIGTERM while its start's prompt is up ends it at
// once with status 0, no thread of its waiting for the prompt.
TEST_F(KeyringPrompts, TheProgramEndedWhileItsPromptIsUpEndsAtOnce) {
  QProcess client;
  client.setProcessChannelMode(QProcess::MergedChannels);
  // In the sanitizer tree the program's own end reports a block of a library
  // already unloaded then (an unknown module, which no suppression can
  // name); the in-process cases check the client's leaks.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
  client.setProcessEnvironment(environment);
  client.start(QStringLiteral(SENTROVA_PROGRAM), {QStringLiteral("--data"), data_});
  ASSERT_TRUE(client.waitForStarted(10000));
  ASSERT_TRUE(promptShown()) << client.readAll().constData();
  ::kill(pid_t(client.processId()), SIGTERM);
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(client.waitForFinished(30000));
  EXPECT_LT(clock.elapsed(), 5000) << "the end waited for the prompt";
  EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(client.exitCode(), 0) << client.readAll().constData();
  EXPECT_EQ(service_.owner(), owner_) << "the Secret Service went with the prompt";
  if (!promptWindows().isEmpty()) answerPrompt(false);
  EXPECT_TRUE(noPromptShown());
  EXPECT_TRUE(noPromptFor(1000)) << "a prompt came after the end";
}

}  // namespace
