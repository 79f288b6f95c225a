// The desktop entry that registers the client for its launch URLs: the one
// the build installs, and the one scripts/install-desktop-entry.sh writes
// for a build of this tree, name the scheme the client's launch-URL reader
// was made for, and start the client with the URL.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include "Classes/Rules/LaunchUrlText.h"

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
    // The desktop's own tools are not run from a test.
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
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
  EXPECT_EQ(entry.value(QStringLiteral("Exec")),
            QStringLiteral("\"/opt/my builds/sentrova\" \"--data\" \"/home/u/demo data\" %u"));
  EXPECT_TRUE(entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';')).contains(schemeHandler()));
  EXPECT_EQ(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));

  ASSERT_TRUE(QFile::remove(written));
  for (const QString &refused : {QStringLiteral("/opt/$HOME/sentrova"), QStringLiteral("/opt/a\"b/sentrova"),
                                 QStringLiteral("/opt/50%/sentrova"), QStringLiteral("/opt/a\\b/sentrova")}) {
    EXPECT_EQ(install({refused}), 0) << refused.toStdString();
    EXPECT_FALSE(QFile::exists(written)) << refused.toStdString();
  }
}

}  // namespace
