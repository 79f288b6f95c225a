/*
 * Ties a TCP connection, an HTTP writer and a reader into one channel that the sessions can open,
 * write to and tear down. The common part owns the writer and the connection; the two derived
 * holders add their reader and choose the path. As the reader is a member of the derived class,
 * Open() is called from the derived constructor and Shutdown() from the derived destructor. After
 * Shutdown() the methods still answer, with a closed state, an empty host or -1.
 */
#include "engine/streaming/event/EventStreamHolder.h"

#include "engine/streaming/event/EventMessages.h"
#include "sysutils/TcpConnect.h"
#include "sysutils/XmlReader.h"

namespace Streaming {

const char kEventTaskName[] = "event session";
const char kKeepAliveTaskName[] = "keepAlive";

ChannelHolder::ChannelHolder(const char* user, const char* password, const char* path)
    : user_(user ? user : ""), password_(password ? password : ""), writer_(user_.c_str(), password_.c_str()) {
  writer_.setPath(path);
  writer_.setContentType(kEventContentType);
}

void ChannelHolder::Open(SysUtils::BaseProtocol* protocol, SysUtils::StreamReader* reader, const char* taskName) {
  connection_ = new SysUtils::TcpConnect(protocol, reader, taskName);
  writer_.setConnection(connection_);
}

// The derived destructor has already shut the channel, so this call normally returns at the first
// test.
ChannelHolder::~ChannelHolder() { Shutdown(); }

void ChannelHolder::Shutdown() {
  if (!connection_) return;
  // The reactor may be writing a request while we get here; once destroy
  // returns it has let go, and the owner has joined its own writers.
  connection_->destroy();
  writer_.setConnection(nullptr);
  connection_ = nullptr;
}

int ChannelHolder::Connect(const char* host, int port) {
  if (!connection_) return -1;
  // A refused login leaves the connection closed; it is reset before it is asked to connect again.
  if (connection_->state() == SysUtils::TCP_CLOSED) connection_->reset();
  connection_->connect(host, port, -1);
  // Means that the attempt was requested; how it ends is told through the protocol's
  // onConnectionState().
  return 0;
}

void ChannelHolder::Close() {
  if (connection_) connection_->close();
}
void ChannelHolder::Reset() {
  if (connection_) connection_->reset();
}
bool ChannelHolder::IsIdleTimedOut() { return connection_ && connection_->isIdleTimedOut(); }
int ChannelHolder::GetState() { return connection_ ? connection_->state() : SysUtils::TCP_CLOSED; }
std::string ChannelHolder::GetHost() { return connection_ ? connection_->host() : std::string(); }
int ChannelHolder::GetPort() { return connection_ ? connection_->port() : 0; }

void ChannelHolder::GetHostAndPort(std::string* host, int* port) {
  // Both outputs are set even without a connection, so callers can log them unchecked.
  host->clear();
  *port = 0;
  if (!connection_) return;
  uint16_t read = 0;
  connection_->endpoint(host, &read);
  *port = read;
}

void ChannelHolder::SetIdleTimeout(int64_t micros) {
  // Kept here as well, so the last value can be read back without asking the connection.
  idleTimeout_.store(micros);
  if (connection_) connection_->setIdleTimeout(micros);
}

long ChannelHolder::Write(const std::string& body) {
  if (!connection_) return -1;
  return writer_.write(body.data(), static_cast<unsigned>(body.size()), nullptr, 0);
}

EventStreamHolder::EventStreamHolder(SysUtils::BaseProtocol* protocol, const char* user, const char* password,
                                     const char* path)
    : ChannelHolder(user, password, path ? path : kEventSessionPath), reader_(protocol) {
  // Added before Open() hands the reader to the connection.
  reader_.addSubReader(new SysUtils::XmlReader(protocol));
  Open(protocol, &reader_, kEventTaskName);
}

// The connection goes before the reader it reads into.
EventStreamHolder::~EventStreamHolder() { Shutdown(); }

KeepAliveStreamHolder::KeepAliveStreamHolder(SysUtils::BaseProtocol* protocol, const char* user, const char* password)
    : ChannelHolder(user, password, kKeepAlivePath), reader_(protocol) {
  Open(protocol, &reader_, kKeepAliveTaskName);
}

// Needed here too: the base destructor runs after reader_ is gone, too late to stop the connection
// from reading into it.
KeepAliveStreamHolder::~KeepAliveStreamHolder() { Shutdown(); }

}  // namespace Streaming
