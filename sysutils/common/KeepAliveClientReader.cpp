/*
 * Recognises keep-alive replies in a fixed input buffer and reports them to the protocol as
 * events. Bytes come from the socket through onData() or from a caller through feed(), and both
 * hand them to consume(), which moves position_ past them. A complete message is cut from the
 * front before its event is raised, while an incomplete one stays until more bytes arrive.
 */
#include "sysutils/KeepAliveClientReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "sysutils/BaseProtocol.h"
#include "sysutils/HeaderFields.h"
#include "sysutils/TcpConnect.h"

namespace SysUtils {

namespace {
const char kReplyLine[] = "HTTP/1.0 200 OK\r\n\r\n";
constexpr int kReplyLineBytes = 19;
const char kMessageEnd[] = "\r\n\r\n";
}  // namespace

KeepAliveClientReader::KeepAliveClientReader(BaseProtocol* protocol) : HttpClientReader(protocol) {
  input_ = static_cast<char*>(allocator_.alloc(kBufferBytes));
  if (input_) std::memset(input_, 0, kBufferBytes);
  inputLength_ = input_ ? kBufferBytes : 0;
  position_ = 0;
}

void KeepAliveClientReader::onData() {
  int got = 0;
  const Receive r = receiveStep(got);
  if (r == kNothing) return;
  if (r == kFailed) {
    ReaderStatus status{nullptr, 0, kBufferBytes, true};
    if (protocol_) protocol_->onReaderEvent(this, kKeepAliveFailure, &status);
    // A full buffer also ends up here, because receiveStep() fails when no space is left; dropping
    // the content makes room again.
    position_ = 0;
    return;
  }
  consume(got);
}

void KeepAliveClientReader::feed(const char* data, int length) {
  while (length > 0 && input_) {
    if (position_ >= inputLength_) {
      ReaderStatus status{nullptr, 0, kBufferBytes, true};
      if (protocol_) protocol_->onReaderEvent(this, kKeepAliveFailure, &status);
      position_ = 0;
    }
    // At least 1 after the reset above, so the loop moves on even when data is larger than the
    // buffer.
    const int n = std::min(length, inputLength_ - position_);
    std::memcpy(input_ + position_, data, static_cast<size_t>(n));
    data += n;
    length -= n;
    consume(n);
  }
}

// n must not exceed position_. The bytes behind the removed ones move to the start, and the n
// places freed at the end are zeroed.
void KeepAliveClientReader::removeFront(int n) {
  std::memmove(input_, input_ + n, static_cast<size_t>(position_ - n));
  position_ -= n;
  std::memset(input_ + position_, 0, static_cast<size_t>(n));
}

bool KeepAliveClientReader::otherHead() {
  const std::string_view text(input_, static_cast<size_t>(position_));
  if (!HeaderFields::startsWithNoCase(text, HttpText::kHttpPrefix)) return false;
  const size_t end = text.find(kMessageEnd);
  // True although nothing was removed: the head is incomplete, and consume() must not try its
  // other forms on it.
  if (end == std::string_view::npos) return true;
  // "HTTP/x.y NNN reason": a status line without three digits reads as 0.
  int status = 0;
  size_t p = text.find(' ');
  if (p < end) {
    while (p < end && text[p] == ' ') ++p;
    int digits = 0;
    while (digits < 3 && p + digits < end && std::isdigit(static_cast<unsigned char>(text[p + digits]))) ++digits;
    // A fourth digit voids the status: "404 " gives 404, but "4040" gives 0.
    const bool more = p + 3 < end && std::isdigit(static_cast<unsigned char>(text[p + 3]));
    if (digits == 3 && !more) status = (text[p] - '0') * 100 + (text[p + 1] - '0') * 10 + (text[p + 2] - '0');
  }
  removeFront(static_cast<int>(end + 4));
  if (protocol_) protocol_->onReaderEvent(this, kKeepAliveStatus, &status);
  return true;
}

void KeepAliveClientReader::consume(int received) {
  position_ += received;
  // Tested before otherHead(), so this exact reply raises kKeepAliveMessage and not
  // kKeepAliveStatus.
  if (position_ >= kReplyLineBytes && std::memcmp(input_, kReplyLine, kReplyLineBytes) == 0) {
    removeFront(kReplyLineBytes);
    if (protocol_) protocol_->onReaderEvent(this, kKeepAliveMessage, nullptr);
    if (connection_) connection_->stampActivity();
    // Anything behind the reply line waits for the next call.
    return;
  }
  if (otherHead()) return;
  while (position_ >= 4) {
    // Stopping at position_ - 4 keeps the four compared bytes within what was received. With "12"
    // and the blank line, position_ is 6, p stops at 2 and all six bytes are removed.
    int p = 0;
    while (p < position_ - 4 && std::isdigit(static_cast<unsigned char>(input_[p]))) ++p;
    if (std::memcmp(input_ + p, kMessageEnd, 4) != 0) break;
    removeFront(p + 4);
    if (protocol_) protocol_->onReaderEvent(this, kKeepAliveMessage, nullptr);
    if (connection_) connection_->stampActivity();
  }
}

}  // namespace SysUtils
