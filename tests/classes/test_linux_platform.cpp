/*
 * Checks the Linux side of device identity, device name and host reachability against real files
 * and the real resolver. The identity tests build a platform object on a path, read the
 * identifier, then build another on the same path, so agreement between the two can come only from
 * the file.
 */
#include "Classes/Platform/LinuxPlatform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <string>

#include "support/AgentTestApp.h"

namespace {

// Gives the permission bits without the file type. A failed `stat` gives 0, which cannot pass for
// the expected 0600.
mode_t modeOf(const QString &path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Permissions are set after the file is written, so the umask has no say in them. The function
// returns void because `ASSERT_TRUE` needs that.
void writeText(const QString &path, const QByteArray &text, QFileDevice::Permissions permissions) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
  f.close();
  f.setPermissions(permissions);
}

TEST(LinuxPlatform, TheDeviceIdentifierIsMadeOnceAndKeptInAFileOnlyTheUserReads) {
  QTemporaryDir dir;
  // The folder "profile" does not exist yet, so the platform has to create it as well.
  const QString file = dir.filePath("profile/identity");
  QString first;
  {
    sb::LinuxPlatform platform(file);
    first = platform.deviceIdentifier();
    EXPECT_FALSE(QUuid::fromString(first).isNull()) << first.toStdString();
    EXPECT_EQ(platform.deviceIdentifier(), first);
  }
  EXPECT_EQ(modeOf(file), 0600u);
  sb::LinuxPlatform later(file);
  EXPECT_EQ(later.deviceIdentifier(), first) << "a restart keeps the identifier";
}

TEST(LinuxPlatform, AnIdentityFileOpenToOthersIsClosedAndAnUnreadableOneReplaced) {
  QTemporaryDir dir;
  const QString open = dir.filePath("open");
  const QString kept = "0f8e2a4c-5b6d-4e7f-8a9b-0c1d2e3f4a5b";
  writeText(open, "id=" + kept.toLatin1() + "\n",
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  EXPECT_EQ(sb::LinuxPlatform(open).deviceIdentifier(), kept);
  EXPECT_EQ(modeOf(open), 0600u);

  const QString garbled = dir.filePath("garbled");
  // The length of 16 covers the 14 bytes up to the newline and the two control bytes after it.
  writeText(garbled, QByteArray("id=not-a-uuid\n\x01\x02", 16), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QString made = sb::LinuxPlatform(garbled).deviceIdentifier();
  EXPECT_FALSE(QUuid::fromString(made).isNull());
  // A second object giving the same identifier shows that the replacement was written to the file.
  EXPECT_EQ(sb::LinuxPlatform(garbled).deviceIdentifier(), made);
}

TEST(LinuxPlatform, TheDeviceNameIsTheHostName) {
  // One byte is held back and stays zero, because `gethostname` need not terminate a name it cuts
  // short.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(sb::LinuxPlatform(QString()).deviceName().toStdString(), std::string(host));
}

TEST(LinuxPlatform, AHostIsReachableWhenItsNameResolves) {
  AgentTestApp();
  struct Case {
    const char *host;
    sb::Reachability expected;
  };
  const Case cases[] = {
      {"127.0.0.1", sb::Reachability::ReachableViaWiFi},
      {"localhost", sb::Reachability::ReachableViaWiFi},
      {"", sb::Reachability::NotReachable},
      // The .invalid domain never resolves.
      {"no-such-recorder.invalid", sb::Reachability::NotReachable},
  };
  // The braces matter: `platform(QString())` would declare a function instead of an object.
  sb::LinuxPlatform platform(QString{});
  for (const Case &c : cases) EXPECT_EQ(platform.reachability(c.host), c.expected) << c.host;
}

}  // namespace
