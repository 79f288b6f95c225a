/*
 * Receives bytes for an HTTP client from a bound connection and passes connection events on to up
 * to two sub-readers. A bind event has to come first, since receiveStep() fails without a
 * connection. Each step does one read into input_ behind position_ and leaves it to the caller to
 * advance position_.
 */
#include "sysutils/HttpClientReader.h"

#include <apr_errno.h>

#include <cstring>

#include "sysutils/TcpConnect.h"

namespace SysUtils {

HttpClientReader::HttpClientReader(BaseProtocol* protocol)
    : StreamReader(protocol, kReaderNameHttp), allocator_(ExtBufMgrAllocator::instance()) {}

HttpClientReader::~HttpClientReader() { allocator_.free(input_); }

void HttpClientReader::addSubReader(StreamReader* reader) {
  std::unique_ptr<StreamReader> owned(reader);  // one of another kind is dropped
  if (!owned) return;
  if (std::strcmp(owned->name(), kReaderNameXml) == 0) {
    subReaders_.set(0, std::move(owned));
  } else if (std::strcmp(owned->name(), kReaderNameMime) == 0) {
    subReaders_.set(1, std::move(owned));
  }
}

void HttpClientReader::onConnectionEvent(const ConnectionEvent* event) {
  if (!event) return;
  if (event->type == ConnectionEvent::kBind && event->flag == 1) connection_ = static_cast<TcpConnect*>(event->source);
  // Events of type 0 stop here; the others go on to whichever sub-reader slots are filled.
  if (event->type == 0) return;
  for (int id = 0; id < subReaders_.size(); ++id)
    if (StreamReader* r = subReaders_.get(id)) r->onConnectionEvent(event);
}

HttpClientReader::Receive HttpClientReader::receiveStep(int& got) {
  got = 0;
  if (!input_ || position_ >= inputLength_) return kFailed;
  if (!connection_) return kFailed;
  // n goes in as the free space and comes back as the bytes received.
  size_t n = static_cast<size_t>(inputLength_ - position_);
  const apr_status_t rv = connection_->recv(input_ + position_, &n);
  if (APR_STATUS_IS_EAGAIN(rv)) return kNothing;
  // Success with zero bytes counts as the peer having closed, just like EOF.
  if (APR_STATUS_IS_EOF(rv) || (rv == APR_SUCCESS && n == 0)) {
    connection_->setState(TCP_PEER_CLOSED);
    return kFailed;
  }
  if (rv != APR_SUCCESS) {
    connection_->setState(TCP_ERROR);
    return kFailed;
  }
  connection_->stampActivity();
  got = static_cast<int>(n);
  return kReceived;
}

}  // namespace SysUtils
