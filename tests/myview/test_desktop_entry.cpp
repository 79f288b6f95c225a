// The desktop entry that registers the client for its launch URLs: the one
// the build installs, and the one scripts/install-desktop-entry.sh writes
// for a build of this tree, name the scheme the client's launch-URL reader
// was made for, and start the client with the URL: the built client, opened
// by the desktop's real openers (xdg-open, gio open) from a private set of
// XDG folders with no desktop named, starts and asks to import the site.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QStandardPaths>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include "Classes/Rules/LaunchUrlText.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

using sb::LaunchUrlText;

// The keys of the "[Desktop Entry]" group; empty when the file is missing.
QMap<QString, QString> desktopEntry(const QString &path) {
  QMap<QString, QString> keys;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
  bool inGroup = false;
  for (const QByteArray &raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      inGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    const int equals = line.indexOf(QLatin1Char('='));
    if (inGroup && equals > 0) keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
  }
  return keys;
}

QString schemeHandler() { return QStringLiteral("x-scheme-handler/") + QLatin1String(LaunchUrlText::kScheme); }

TEST(DesktopEntry, TheInstalledEntryOpensTheClientsLaunchUrls) {
  const QMap<QString, QString> entry = desktopEntry(QStringLiteral(SENTROVA_DESKTOP_ENTRY));
  ASSERT_FALSE(entry.isEmpty()) << SENTROVA_DESKTOP_ENTRY;
  EXPECT_EQ(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
  EXPECT_EQ(entry.value(QStringLiteral("Exec")), QStringLiteral("sentrova %u"));
  EXPECT_TRUE(entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';')).contains(schemeHandler()))
      << entry.value(QStringLiteral("MimeType")).toStdString();
  EXPECT_FALSE(entry.value(QStringLiteral("Name")).isEmpty());
  // A URL of that scheme is one the client reads a site from.
  const QString url = QLatin1String(LaunchUrlText::kScheme) + QStringLiteral("://import?") +
                      QString::fromLatin1(QByteArray("version=1&sid=ABC123").toBase64());
  ASSERT_TRUE(LaunchUrlText::siteOfUrl(url).has_value());
  EXPECT_EQ(LaunchUrlText::siteOfUrl(url)->serverID, QStringLiteral("ABC123"));
}

// The set-up's entry for a build of this tree: the same entry with the
// built program and its arguments quoted in its Exec line; arguments the
// format would have to escape leave nothing written.
TEST(DesktopEntry, TheSetUpWritesTheEntryForTheBuiltClient) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const auto install = [&](const QStringList &arguments) {
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    // What the desktop's tools write stays in the test's own folder.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("bash"), QStringList{QStringLiteral(SENTROVA_DESKTOP_ENTRY_SCRIPT)} + arguments);
    EXPECT_TRUE(script.waitForFinished(30000));
    return script.exitCode();
  };
  const QString written = home.path() + QStringLiteral("/applications/sentrova.desktop");

  ASSERT_EQ(install({QStringLiteral("/opt/my builds/sentrova"), QStringLiteral("--data"),
                     QStringLiteral("/home/u/demo data")}),
            0);
  const QMap<QString, QString> entry = desktopEntry(written);
  // Only what holds a reserved character is quoted: a plain program path or
  // argument stays plain for launchers that split the line at its spaces.
  EXPECT_EQ(entry.value(QStringLiteral("Exec")),
            QStringLiteral("\"/opt/my builds/sentrova\" --data \"/home/u/demo data\" %u"));
  EXPECT_TRUE(entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';')).contains(schemeHandler()));
  EXPECT_EQ(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));

  struct Case {
    QStringList arguments;
    const char *exec;
  };
  const Case cases[] = {
      {{QStringLiteral("/opt/builds/sentrova"), QStringLiteral("--data"), QStringLiteral("/home/u/demo-data")},
       "/opt/builds/sentrova --data /home/u/demo-data %u"},
      {{QStringLiteral("sentrova"), QStringLiteral("--profile=phone"), QString()}, "sentrova --profile=phone \"\" %u"},
      {{QStringLiteral("/opt/s"), QStringLiteral("it's"), QStringLiteral("a(b)"), QStringLiteral("~/x"),
        QStringLiteral("a;b"), QStringLiteral("a\tb"), QStringLiteral("a#b"), QStringLiteral("a*")},
       "/opt/s \"it's\" \"a(b)\" \"~/x\" \"a;b\" \"a\tb\" \"a#b\" \"a*\" %u"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(install(c.arguments), 0) << c.exec;
    EXPECT_EQ(desktopEntry(written).value(QStringLiteral("Exec")), QString::fromUtf8(c.exec));
  }

  ASSERT_TRUE(QFile::remove(written));
  for (const QString &refused : {QStringLiteral("/opt/$HOME/sentrova"), QStringLiteral("/opt/a\"b/sentrova"),
                                 QStringLiteral("/opt/50%/sentrova"), QStringLiteral("/opt/a\\b/sentrova"),
                                 QStringLiteral("/opt/a=b/sentrova"), QStringLiteral("/opt/a\nb/sentrova")}) {
    EXPECT_EQ(install({refused}), 0) << refused.toStdString();
    EXPECT_FALSE(QFile::exists(written)) << refused.toStdString();
  }
}

// The processes of the built client whose arguments name `data`.
QList<qint64> clientsOn(const QString &data) {
  QList<qint64> found;
  const QString client = QFileInfo(QStringLiteral(SENTROVA_CLIENT)).canonicalFilePath();
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != client) continue;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    if (cmdline.readAll().split('\0').contains(data.toUtf8())) found << pid;
  }
  return found;
}

// The client's question over its site list, on the screen: its box in the
// middle of the window (the window lies at the screen's corner with no
// window manager), the list's white rows dimmed around it.
bool screenShowsTheQuestion(const QString &name) {
  QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen) return false;
  const QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  if (shot.isNull()) return false;
  const QRect area(QPoint(0, 0), QSize(768, 1024).boundedTo(shot.size()));
  const bool shown = sb::test::countNear(shot, area, QColor(248, 248, 248), 3) > 5000 &&
                     sb::test::countNear(shot, area, QColor(153, 153, 153), 6) > 100000;
  if (shown) sb::test::saveScreenshot(shot, name);
  return shown;
}

// xdg-open, with no desktop it knows, reads the entry itself; gio open
// reads it with GLib's own parser. Each starts the built client with the
// URL, which then asks to import the site.
TEST(DesktopEntry, TheDesktopsOpenersStartTheClientWithTheUrl) {
  struct Opener {
    QString program;
    QStringList arguments;
    // The client's data folder, under the private home.
    QString data;
    const char *shot;
  };
  // A data folder with a space goes in quotes, which xdg-open's own reading
  // cannot take (the set-up says so); gio reads it.
  const Opener openers[] = {
      {QStringLiteral("xdg-open"), {}, QStringLiteral("data"), "desktop_entry_xdg_open"},
      {QStringLiteral("gio"), {QStringLiteral("open")}, QStringLiteral("data"), "desktop_entry_gio_open"},
      {QStringLiteral("gio"), {QStringLiteral("open")}, QStringLiteral("my data"), "desktop_entry_gio_open_space"}};
  const QString url = QLatin1String(LaunchUrlText::kScheme) + QStringLiteral("://import?") +
                      QString::fromLatin1(QByteArray("version=1&sid=GATE-7&username=admin&pwd=pw").toBase64());
  for (const Opener &opener : openers) {
    SCOPED_TRACE(opener.shot);
    ASSERT_FALSE(QStandardPaths::findExecutable(opener.program).isEmpty())
        << opener.program.toStdString() << " is not installed (scripts/install-deps.sh installs it)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath(opener.data);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No desktop named: the openers' own reading of the entry.
    for (const char *name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "BROWSER"})
      environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    // The machine's own entries and defaults stay out of it.
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), home.filePath(QStringLiteral("system-share")));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), home.filePath(QStringLiteral("system-config")));
    // In the sanitizer tree the client's GL modules leave allocations at
    // exit that the leak checker cannot place in any module (the walks run
    // without it for the same reason); the rest of its checks stay.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!sanitizer.isEmpty())
      environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + QStringLiteral(":detect_leaks=0"));

    QProcess script;
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("bash"), {QStringLiteral(SENTROVA_DESKTOP_ENTRY_SCRIPT),
                                          QStringLiteral(SENTROVA_CLIENT), QStringLiteral("--data"), data});
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    EXPECT_EQ(script.readAllStandardError().contains("xdg-open"), opener.data.contains(QLatin1Char(' ')));
    QFile defaults(home.filePath(QStringLiteral("config/mimeapps.list")));
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly)) << "xdg-mime made no default handler";
    EXPECT_TRUE(defaults.readAll().contains("x-scheme-handler/sentrova=sentrova.desktop"));

    QProcess open;
    open.setProcessEnvironment(environment);
    const QString output = home.filePath(QStringLiteral("opener.txt"));
    // The client writes where its opener does.
    open.setStandardOutputFile(output);
    open.setStandardErrorFile(output, QIODevice::Append);
    open.start(opener.program, opener.arguments + QStringList{url});
    ASSERT_TRUE(open.waitForStarted(10000));
    QList<qint64> clients;
    const bool started = sb::test::pumpUntil(
        [&] {
          clients = clientsOn(data);
          return !clients.isEmpty() || (open.state() == QProcess::NotRunning && open.exitCode() != 0);
        },
        60000);
    const auto log = [&] {
      QFile file(output);
      return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };
    ASSERT_TRUE(started && !clients.isEmpty()) << "no client started; the opener said:\n" << log();
    EXPECT_EQ(clients.size(), 1);
    // Qt's offscreen platform (the thread sanitizer's run) has no screen to
    // grab; the X server of the other runs does.
    const bool screen = !QGuiApplication::primaryScreen()->grabWindow(0).isNull();
    EXPECT_TRUE(sb::test::pumpUntil(
        [&] { return QString::fromStdString(log()).contains(QStringLiteral("handleReceiveURL")); }, 60000))
        << log();
    if (screen) {
      EXPECT_TRUE(sb::test::pumpUntil([&] { return screenShowsTheQuestion(QString::fromLatin1(opener.shot)); }, 60000))
          << "the client asked nothing; it said:\n"
          << log();
    }
    for (qint64 pid : clients) ::kill(static_cast<pid_t>(pid), SIGTERM);
    EXPECT_TRUE(sb::test::pumpUntil([&] { return clientsOn(data).isEmpty(); }, 60000)) << "the client did not end";
    // xdg-open waits for the client, gio only for its start.
    if (open.state() != QProcess::NotRunning) {
      EXPECT_TRUE(open.waitForFinished(30000));
    }
    EXPECT_EQ(open.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(open.exitCode(), 0) << log();
  }
}

}  // namespace
