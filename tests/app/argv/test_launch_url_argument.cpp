// The launch URL carries a site's password, and a process's arguments are
// readable by every local user (/proc/PID/cmdline). The program is held
// inside the making of its QApplication (the window system's connection and
// plug-ins, a tenth of a second): its plug-in log goes into a pipe of one
// page that the test does not read yet, so its first write past that page
// blocks it there. Its arguments then no longer hold the URL, for a first
// start and for a start that hands the URL over to the running client.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// version=1&sid=Gate7&username=admin&pwd=hunter2-secret
const QByteArray kQuery = QByteArray("version=1&sid=Gate7&username=admin&pwd=hunter2-secret").toBase64();
const QByteArray kUrl = "sentrova://import?" + kQuery;

QByteArray argumentsOf(pid_t pid) {
  QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  QByteArray text = file.readAll();
  text.replace('\0', ' ');
  return text;
}

bool waitFor(const std::function<bool()> &done, int ms = 30000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// In the sanitizer tree: the program's own end reports a block of a library
// already unloaded then (an unknown module, which no suppression can name);
// the in-process tests check the client's leaks, these its arguments and
// status.
void leaveLeaksUnchecked() {
  const QByteArray options = qgetenv("ASAN_OPTIONS");
  if (!options.isEmpty()) ::setenv("ASAN_OPTIONS", (options + ":detect_leaks=0").constData(), 1);
}

// One run of the program: its log (stderr) into a pipe of one page that the
// test reads when it chooses, its output into a file.
class ProgramRun {
 public:
  ProgramRun(const std::vector<QByteArray> &arguments, const QString &output) {
    int log[2];
    if (::pipe2(log, O_CLOEXEC) != 0) return;
    ::fcntl(log[0], F_SETPIPE_SZ, 4096);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(log[1], 2);
      const int out = ::open(QFile::encodeName(output).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) ::dup2(out, 1);
      ::setenv("QT_DEBUG_PLUGINS", "1", 1);
      leaveLeaksUnchecked();
      std::vector<char *> argv;
      static char program[] = SENTROVA_PROGRAM;
      argv.push_back(program);
      for (const QByteArray &argument : arguments) argv.push_back(const_cast<char *>(argument.constData()));
      argv.push_back(nullptr);
      ::execv(program, argv.data());
      ::_exit(127);
    }
    ::close(log[1]);
    log_ = log[0];
  }
  ~ProgramRun() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      drain();
      ::waitpid(pid_, nullptr, 0);
    }
    if (log_ >= 0) ::close(log_);
  }

  pid_t pid() const { return pid_; }
  // Whether the program waits to write its log (the pipe is full, and its
  // main thread sleeps in the pipe's write).
  bool blockedOnItsLog() const {
    int queued = 0;
    if (::ioctl(log_, FIONREAD, &queued) != 0 || queued < 2048) return false;
    QFile channel(QStringLiteral("/proc/%1/wchan").arg(pid_));
    return channel.open(QIODevice::ReadOnly) && channel.readAll().contains("pipe_write");
  }
  // Reads the log on a thread of its own from now on.
  void drain() {
    if (draining_.joinable() || log_ < 0) return;
    draining_ = std::thread([fd = log_] {
      char buffer[4096];
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
    });
  }
  int wait() {
    drain();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    draining_.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int log_ = -1;
  bool reaped_ = false;
  std::thread draining_;
};

}  // namespace

TEST(LaunchUrlArgument, IsGoneFromTheProcessListBeforeTheWindowSystemIsReached) {
  QTemporaryDir folder;
  const QByteArray data = QFile::encodeName(folder.filePath(QStringLiteral("data")));
  const auto check = [&](ProgramRun &run, const char *which) {
    SCOPED_TRACE(which);
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(waitFor([&] { return run.blockedOnItsLog(); })) << "the program never logged its plug-ins";
    const QByteArray arguments = argumentsOf(run.pid());
    EXPECT_FALSE(arguments.contains(kQuery) || arguments.contains("sentrova://"))
        << "the launch URL is in the process's arguments: " << arguments.constData();
    EXPECT_TRUE(arguments.contains("--data")) << "other arguments went too: " << arguments.constData();
  };
  const QString firstOutput = folder.filePath(QStringLiteral("first.txt"));
  ProgramRun first({"--data", data, kUrl}, firstOutput);
  check(first, "the first start");
  first.drain();
  ASSERT_TRUE(waitFor([&] {
    QFile out(firstOutput);
    return out.open(QIODevice::ReadOnly) && out.readAll().contains("secrets kept in");
  })) << "the client did not start";

  const QString handOverOutput = folder.filePath(QStringLiteral("second.txt"));
  ProgramRun second({"--data", data, "--", kUrl}, handOverOutput);
  check(second, "a start that hands over");
  EXPECT_EQ(second.wait(), 0);
  QFile out(handOverOutput);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_TRUE(out.readAll().contains("handed over")) << "the URL was not handed to the running client";
  // The first client has it: its arguments never did after the start.
  EXPECT_FALSE(argumentsOf(first.pid()).contains(kQuery));
  ::kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.wait(), 0);
}
