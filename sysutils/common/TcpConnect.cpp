#include "sysutils/TcpConnect.h"

#include <apr_network_io.h>

#include "sysutils/BaseProtocol.h"
#include "sysutils/Log.h"
#include "sysutils/Platform.h"
#include "sysutils/Settings.h"
#include "sysutils/StreamReader.h"
#include "sysutils/TaskMgr.h"
#include "sysutils/TaskScheduler.h"

namespace SysUtils {

TcpConnect::TcpConnect(BaseProtocol* protocol, StreamReader* reader, const char* name)
    : Task(name), reader_(reader), protocol_(protocol), idleTimeout_(settings().idleTimeoutMicros) {
  // Reference first: a pool whose last connection is going away is not
  // torn down under a connection being built.
  TaskMgr::addRef();
  TaskMgr::instance();
  resetSocket();
  if (reader_) {
    const ConnectionEvent bind{this, 0, ConnectionEvent::kBind, 1};
    reader_->onConnectionEvent(&bind);
  }
  idleWatch_ = protocol_ && protocol_->idleWatch();
}

TcpConnect::~TcpConnect() {
  close();
  MutexLocker lock(mutex_);
  socket_.reset();
}

void TcpConnect::destroy() {
  if (Task::scheduler()) {
    TaskMgr::instance()->removeTask(this);
  } else {
    delete this;
  }
  TaskMgr::release();
  TaskMgr::destroyIfUnused();
}

std::string TcpConnect::host() const {
  MutexLocker lock(mutex_);
  return host_;
}

uint16_t TcpConnect::port() const {
  MutexLocker lock(mutex_);
  return static_cast<uint16_t>(port_);
}

void TcpConnect::endpoint(std::string* host, uint16_t* port) const {
  MutexLocker lock(mutex_);
  *host = host_;
  *port = static_cast<uint16_t>(port_);
}

bool TcpConnect::moveTo(int state) {
  int current = state_.load();
  do {
    if (current == TCP_CLOSED) return false;
  } while (!state_.compare_exchange_weak(current, state));
  return true;
}

apr_socket_t* TcpConnect::currentSocket() const {
  MutexLocker lock(mutex_);
  return socket_ ? socket_->get() : nullptr;
}

void TcpConnect::notify() {
  if (protocol_) protocol_->onConnectionState();
}

void TcpConnect::connect(const char* host, int port, int schedulerIndex) {
  if (state_.load() != TCP_IDLE || !host) return;
  {
    MutexLocker lock(mutex_);
    host_ = host;
    port_ = port;
  }
  TaskScheduler* current = Task::scheduler();
  if (schedulerIndex == -1 && current) schedulerIndex = current->index();
  TaskMgr::instance()->assign(this, schedulerIndex);
}

void TcpConnect::close() {
  int current = state_.load();
  do {
    if (current == TCP_CLOSED) return;
  } while (!state_.compare_exchange_weak(current, TCP_CLOSED));
  // Lock order: ours may be held while registering with the poll set, never
  // the reverse; the scheduler's delete pass holds its list's lock around
  // the destructor, which comes here.
  if (Task::scheduler()) {
    removePoll(nullptr);
    cancelTimer();
    removeIdle();
  }
  MutexLocker lock(mutex_);
  if (socket_) socket_->shutdown();
}

void TcpConnect::resetSocket() {
  if (Task::scheduler()) {
    removePoll(nullptr);
    cancelTimer();
    removeIdle();
  }
  moveTo(TCP_IDLE);
  MutexLocker lock(mutex_);
  socket_.reset(new AprTcpSocket());
  socket_->setOption(APR_SO_NONBLOCK, 1);
  socket_->setTimeOut(0);
  generation_.fetch_add(1);
}

void TcpConnect::reset() {
  resetSocket();
  state_.store(TCP_IDLE);
}

void TcpConnect::failure(int state) {
  if (!moveTo(state)) return;
  notify();
  resetSocket();
  setTimer(settings().reconnectBackoffMicros);
  moveTo(TCP_RECONNECTING);
}

void TcpConnect::setState(int state) {
  switch (state) {
    case TCP_CONNECTED: {
      if (!moveTo(state)) return;
      cancelTimer();
      {
        // Held from reading the socket to registering it: a reset on the
        // owner's thread would otherwise free it in between.
        MutexLocker lock(mutex_);
        modifyPoll(currentSocket(), kPollIn);
      }
      addIdle();
      if (idleWatch_) lastActivity_.store(monotonicMicros());
      notify();
      break;
    }
    case TCP_CONNECTING: {
      if (!moveTo(state)) return;
      removePoll(nullptr);
      {
        MutexLocker lock(mutex_);
        addPoll(currentSocket(), kPollOut);
      }
      setTimer(settings().connectTimeoutMicros);
      notify();
      break;
    }
    case TCP_RECONNECTING: {
      if (!moveTo(state)) return;
      notify();
      resetSocket();
      if (TaskScheduler* s = Task::scheduler()) {
        moveTo(TCP_IDLE);
        s->addTask(this);
      }
      break;
    }
    case TCP_PEER_CLOSED:
    case TCP_ERROR:
      failure(state);
      break;
    default:
      moveTo(state);
      break;
  }
}

void TcpConnect::startConnect() {
  std::string host;
  int port;
  apr_status_t rv;
  {
    MutexLocker lock(mutex_);
    host = host_;
    port = port_;
    const TaskScheduler* s = Task::scheduler();
    logMsg("Scheduler[%d] Connecting to %s:%u\n", s ? s->index() : -1, host.c_str(), static_cast<unsigned>(port));
    rv = socket_ ? socket_->connect(host.c_str(), port) : APR_EINVALSOCK;
  }
  if (rv == APR_SUCCESS) {
    setState(TCP_CONNECTED);
  } else if (APR_STATUS_IS_EINPROGRESS(rv)) {
    setState(TCP_CONNECTING);
  } else {
    failure(TCP_ERROR);
  }
}

bool TcpConnect::onEvent(const apr_pollfd_t* descriptor) {
  if (!descriptor) {
    if (state_.load() == TCP_IDLE) startConnect();
  } else {
    const int16_t events = descriptor->rtnevents;
    int polled = state_.load();
    if (polled != TCP_CONNECTED && polled != TCP_CONNECTING && polled != TCP_RECEIVING) {
      // Collected by a poll that ran before the owner closed or reset the
      // connection: it belongs to a socket that is gone, never to the fresh
      // one. A registration that a racing handler put back after close goes.
      removePoll(nullptr);
    } else if (events & APR_POLLIN) {
      // Only from the state the event was taken in: a close and reset in
      // between must not start the reader on the fresh socket.
      state_.compare_exchange_strong(polled, TCP_RECEIVING);
    } else if (events & (APR_POLLERR | APR_POLLHUP)) {
      // On Linux a refused connect is reported by the poll, not by the
      // connect call: it is a connect failure, never a peer that closed.
      failure(state_.load() == TCP_CONNECTING ? TCP_ERROR : TCP_PEER_CLOSED);
    } else if (events & APR_POLLOUT) {
      setState(TCP_CONNECTED);
    } else {
      failure(TCP_ERROR);
    }
  }
  if (state_.load() == TCP_RECEIVING && reader_) reader_->onData();
  const int s = state_.load();
  return s == TCP_CONNECTED || s == TCP_CONNECTING || s == TCP_RECEIVING;
}

bool TcpConnect::onTimer() {
  if (!moveTo(TCP_RECONNECTING)) {
    cancelTimer();
    return true;
  }
  notify();
  resetSocket();
  if (TaskScheduler* s = Task::scheduler()) s->addTask(this);
  return true;
}

void TcpConnect::onClose() {
  MutexLocker lock(mutex_);
  logMsg("Network Error: socket %p's state(): %d\n", static_cast<void*>(socket_.get()), state_.load());
}

bool TcpConnect::onIdle() {
  if (!isIdleTimedOut()) return false;
  lastActivity_.store(0);
  failure(TCP_PEER_CLOSED);
  return true;
}

apr_status_t TcpConnect::recv(char* buffer, size_t* length) {
  MutexLocker lock(mutex_);
  if (!socket_) return APR_EINVALSOCK;
  return socket_->recv(buffer, length);
}

apr_status_t TcpConnect::send(const char* buffer, size_t* length) {
  MutexLocker lock(mutex_);
  if (!socket_) return APR_EINVALSOCK;
  return socket_->send(buffer, length);
}

void TcpConnect::stampActivity() {
  if (idleWatch_) lastActivity_.store(monotonicMicros());
}

bool TcpConnect::isIdleTimedOut() const {
  const int64_t last = lastActivity_.load();
  return idleWatch_ && last != 0 && monotonicMicros() - last > idleTimeout_.load();
}

void TcpConnect::setIdleTimeout(int64_t micros) {
  removeIdle();
  idleTimeout_.store(micros);
  addIdle();
}

}  // namespace SysUtils
