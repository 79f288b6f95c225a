#include "Classes/Platform/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace sb {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// Written by the handler, read by the main thread; -1 while no instance is
// installed. The handler may run on any thread: a lock-free atomic is safe
// to read there.
int g_readEnd = -1;
std::atomic<int> g_writeEnd{-1};
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];

void onSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  // A full pipe already holds a wake-up; nothing else can be done here.
  const int fd = g_writeEnd.load();
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void(int)> received, QObject *parent)
    : QObject(parent), received_(std::move(received)) {
  int ends[2];
  if (g_readEnd >= 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_readEnd = ends[0];
  g_writeEnd = ends[1];
  installed_ = true;
  notifier_ = std::make_unique<QSocketNotifier>(g_readEnd, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::readPipe);
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

QuitSignals::~QuitSignals() {
  if (!installed_) return;
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  notifier_.reset();
  close(g_writeEnd.exchange(-1));
  close(g_readEnd);
  g_readEnd = -1;
}

void QuitSignals::readPipe() {
  unsigned char bytes[16];
  ssize_t n;
  while ((n = read(g_readEnd, bytes, sizeof(bytes))) > 0) {
    for (ssize_t i = 0; i < n; ++i)
      if (received_) received_(bytes[i]);
  }
}

}  // namespace sb
