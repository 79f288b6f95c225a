#include "sysutils/ReaderInput.h"

#include <apr_errno.h>

#include <algorithm>
#include <cstring>

#include "sysutils/Settings.h"
#include "sysutils/TcpConnect.h"

namespace SysUtils {

ReaderInput::ReaderInput()
    : buffer_(static_cast<size_t>(std::max(4096, settings().readerReceiveBlockBytes))) {}

bool ReaderInput::sync(TcpConnect* connection) {
  if (!connection) return false;
  const uint64_t g = connection->generation();
  if (bound_ && g == generation_) return false;
  const bool changed = bound_;
  bound_ = true;
  generation_ = g;
  clear();
  return changed;
}

ReaderInput::Result ReaderInput::receive(TcpConnect* connection, char* dst, size_t room, size_t& got) {
  got = 0;
  if (feed_ || !connection) {
    if (!feedLength_ || !room) return kAgain;
    got = std::min(room, feedLength_);
    std::memcpy(dst, feed_, got);
    feed_ += got;
    feedLength_ -= got;
    return kOk;
  }
  size_t n = room;
  const apr_status_t rv = connection->recv(dst, &n);
  if (APR_STATUS_IS_EAGAIN(rv)) return kAgain;
  if (APR_STATUS_IS_EOF(rv) || (rv == APR_SUCCESS && n == 0)) return kEnd;
  if (rv != APR_SUCCESS) return kError;
  got = n;
  return kOk;
}

ReaderInput::Result ReaderInput::fill(TcpConnect* connection) {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) return kOk;
  size_t got = 0;
  const Result r = receive(connection, buffer_.data() + end_, buffer_.size() - end_, got);
  end_ += got;
  return r;
}

ReaderInput::Scan ReaderInput::takeUntil(std::string& text, const char* terminator, size_t limit) {
  const size_t tlen = std::strlen(terminator);
  const char last = terminator[tlen - 1];
  while (begin_ < end_) {
    if (text.size() >= limit) return kLimit;
    // Copy up to the next candidate end byte in one go.
    const size_t room = std::min(end_ - begin_, limit - text.size());
    const char* from = buffer_.data() + begin_;
    const void* hit = std::memchr(from, last, room);
    const size_t take = hit ? static_cast<size_t>(static_cast<const char*>(hit) - from) + 1 : room;
    text.append(from, take);
    begin_ += take;
    if (hit && text.size() >= tlen && text.compare(text.size() - tlen, tlen, terminator) == 0) return kFound;
  }
  return text.size() >= limit ? kLimit : kMore;
}

ReaderInput::Result ReaderInput::read(TcpConnect* connection, char* dst, size_t need, size_t& got) {
  got = std::min(need, kept());
  if (got) {
    std::memcpy(dst, buffer_.data() + begin_, got);
    begin_ += got;
    if (begin_ == end_) begin_ = end_ = 0;
  }
  if (got == need) return kOk;
  const size_t rest = need - got;
  size_t n = 0;
  Result r;
  if (rest >= buffer_.size() / 2) {
    // Large bodies go straight from the socket into their buffer.
    r = receive(connection, dst + got, rest, n);
    got += n;
  } else {
    r = fill(connection);
    n = std::min(rest, kept());
    std::memcpy(dst + got, buffer_.data() + begin_, n);
    begin_ += n;
    got += n;
  }
  // Bytes moved count as progress even when the receive found nothing more.
  return got > 0 && r == kAgain ? kOk : r;
}

void ReaderInput::skipAny(const char* chars) {
  while (begin_ < end_ && std::strchr(chars, buffer_[begin_]) && buffer_[begin_] != '\0') ++begin_;
}

ReaderInput::Result ReaderInput::readByte(TcpConnect* connection, char& byte) {
  if (!kept()) {
    const Result r = fill(connection);
    if (!kept()) return r == kOk ? kAgain : r;
  }
  byte = buffer_[begin_++];
  return kOk;
}

}  // namespace SysUtils
