/*
 * Bundles a stream reader, an HTTP writer and one TCP connection task for a live protocol. The
 * constructor wires them together: the connection feeds the reader, and the writer sends through
 * the connection. Every operation goes through connection_, which is null once Shutdown has run,
 * so each one checks it first.
 */
#include "engine/streaming/live/LVStreamHolder.h"

#include "sysutils/TcpConnect.h"
#include "sysutils/XmlReader.h"

namespace Streaming {

const char kLivePath[] = "/api/live";
const char kLiveContentType[] = "text/xml";
const char kLiveTaskName[] = "live protocol";

// The writer takes raw pointers into user_ and password_, which works because both are declared
// before writer_ and are therefore constructed first.
LVStreamHolder::LVStreamHolder(SysUtils::BaseProtocol* protocol, const char* user, const char* password,
                               const char* path, const char* taskName, bool reopenClosed)
    : user_(user ? user : ""),
      password_(password ? password : ""),
      reader_(protocol),
      writer_(user_.c_str(), password_.c_str()),
      reopenClosed_(reopenClosed) {
  reader_.addSubReader(new SysUtils::XmlReader(protocol));
  writer_.setPath(path);
  writer_.setContentType(kLiveContentType);
  connection_ = new SysUtils::TcpConnect(protocol, &reader_, taskName);
  writer_.setConnection(connection_);
}

LVStreamHolder::~LVStreamHolder() { Shutdown(); }

void LVStreamHolder::Shutdown() {
  if (!connection_) return;
  // The writer lets go of the connection before it is destroyed, so it is never left with a
  // dangling pointer.
  writer_.setConnection(nullptr);
  connection_->destroy();
  connection_ = nullptr;
}

int LVStreamHolder::Connect(const char* host, int port) {
  if (!connection_) return -1;
  if (connection_->state() == SysUtils::TCP_CLOSED) {
    if (!reopenClosed_) return -1;
    connection_->reset();
  }
  // The outcome of the attempt is not examined: 0 means only that it was made.
  connection_->connect(host, port, -1);
  return 0;
}

void LVStreamHolder::Close() {
  if (connection_) connection_->close();
}
void LVStreamHolder::Reset() {
  if (connection_) connection_->reset();
}
bool LVStreamHolder::IsIdleTimedOut() { return connection_ && connection_->isIdleTimedOut(); }
int LVStreamHolder::GetState() { return connection_ ? connection_->state() : SysUtils::TCP_CLOSED; }
std::string LVStreamHolder::GetHost() { return connection_ ? connection_->host() : std::string(); }
int LVStreamHolder::GetPort() { return connection_ ? connection_->port() : 0; }

}  // namespace Streaming
