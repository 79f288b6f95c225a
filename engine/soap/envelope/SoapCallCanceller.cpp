/*
 * Hooks the connect and close callbacks of a SOAP context so that another thread can cut its
 * connections. A Scope sets a thread-local pointer, and watch() registers a plugin that ties a
 * context to that canceller. Then open() adds a connected socket's number to the canceller's set,
 * close() takes it out, and cancel() shuts down what the set holds, with lock_ guarding set and
 * flag.
 */
#include "engine/soap/envelope/SoapCallCanceller.h"

#include <stdsoap2.h>
#include <sys/socket.h>
#include <unistd.h>

namespace SoapBindings {

namespace {

const char kCancelWatchId[] = "sentrova-call-cancel";
thread_local SoapCallCanceller *tlsCurrent = nullptr;

}  // namespace

struct CancelHooks {
  struct Watch {
    SoapCallCanceller *canceller;
    SOAP_SOCKET (*fopen)(struct soap *, const char *, const char *, int);
    int (*fclosesocket)(struct soap *, SOAP_SOCKET);
    SOAP_SOCKET fd;
  };

  static SOAP_SOCKET open(struct soap *soap, const char *endpoint, const char *host, int port) {
    auto *w = static_cast<Watch *>(soap_lookup_plugin(soap, kCancelWatchId));
    if (!w || w->canceller->cancelled()) {
      soap_set_receiver_error(soap, "call cancelled", nullptr, SOAP_TCP_ERROR);
      return SOAP_INVALID_SOCKET;
    }
    const SOAP_SOCKET fd = w->fopen(soap, endpoint, host, port);
    if (soap_valid_socket(fd)) {
      w->canceller->attach(fd);
      w->fd = fd;
    }
    return fd;
  }

  static int close(struct soap *soap, SOAP_SOCKET fd) {
    auto *w = static_cast<Watch *>(soap_lookup_plugin(soap, kCancelWatchId));
    // remove() leaves this hook in the context, so a close that comes after the Watch is deleted
    // goes straight to the system.
    if (!w) return ::close(fd) == 0 ? SOAP_OK : SOAP_EOF;
    w->canceller->detach(fd);
    if (w->fd == fd) w->fd = SOAP_INVALID_SOCKET;
    return w->fclosesocket(soap, fd);
  }

  static void remove(struct soap *, struct soap_plugin *p) {
    auto *w = static_cast<Watch *>(p->data);
    // The socket may be closed after the plugin is gone: it leaves the
    // canceller now, while its number is still its own.
    if (soap_valid_socket(w->fd)) w->canceller->detach(w->fd);
    delete w;
  }

  static int copy(struct soap *, struct soap_plugin *dst, struct soap_plugin *src) {
    auto *w = new Watch(*static_cast<Watch *>(src->data));
    // With the original's number, the copy's remove() would detach a socket that the original
    // still uses.
    w->fd = SOAP_INVALID_SOCKET;
    dst->data = w;
    return SOAP_OK;
  }

  static int create(struct soap *soap, struct soap_plugin *p, void *arg) {
    p->id = kCancelWatchId;
    p->data = new Watch{static_cast<SoapCallCanceller *>(arg), soap->fopen, soap->fclosesocket, SOAP_INVALID_SOCKET};
    p->fdelete = remove;
    p->fcopy = copy;
    soap->fopen = open;
    soap->fclosesocket = close;
    return SOAP_OK;
  }
};

void SoapCallCanceller::cancel() {
  std::lock_guard<std::mutex> l(lock_);
  cancelled_ = true;
  // shutdown() ends a blocked send or receive but keeps the number taken; the lock holds back
  // detach(), and so the close after it, until the loop is done.
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

bool SoapCallCanceller::cancelled() const {
  std::lock_guard<std::mutex> l(lock_);
  return cancelled_;
}

void SoapCallCanceller::attach(int fd) {
  std::lock_guard<std::mutex> l(lock_);
  open_.insert(fd);
  // A cancel() during the connect found no number to shut down, so the flag is read again here.
  if (cancelled_) ::shutdown(fd, SHUT_RDWR);
}

void SoapCallCanceller::detach(int fd) {
  std::lock_guard<std::mutex> l(lock_);
  // Erasing by iterator drops one entry: with 7 held twice, one 7 stays.
  auto it = open_.find(fd);
  if (it != open_.end()) open_.erase(it);
}

// Keeping the former pointer lets scopes nest; they must end in reverse order.
SoapCallCanceller::Scope::Scope(SoapCallCanceller &canceller) : previous_(tlsCurrent) { tlsCurrent = &canceller; }

SoapCallCanceller::Scope::~Scope() { tlsCurrent = previous_; }

SoapCallCanceller *SoapCallCanceller::current() { return tlsCurrent; }

void SoapCallCanceller::watch(struct soap *soap) {
  if (!soap || !tlsCurrent || soap_lookup_plugin(soap, kCancelWatchId)) return;
  soap_register_plugin_arg(soap, CancelHooks::create, tlsCurrent);
}

}  // namespace SoapBindings
