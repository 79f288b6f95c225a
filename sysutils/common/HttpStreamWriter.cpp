#include "sysutils/HttpStreamWriter.h"

#include <apr_base64.h>
#include <apr_errno.h>
#include <apr_time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sysutils/Settings.h"
#include "sysutils/TcpConnect.h"
#include "sysutils/Platform.h"

namespace SysUtils {

namespace {
const char kHeadFormat[] =
    "%s HTTP/1.1\r\nConnection: Keep-Alive\r\nAuthorization: Basic %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n";
const char kHeadEnd[] = "\r\n";
const char kGet[] = "GET ";
const char kPost[] = "POST ";
constexpr uint32_t kFirstBufferBytes = 1024;
}  // namespace

HttpStreamWriter::HttpStreamWriter(const char* user, const char* password) {
  const std::string u = user ? user : "";
  const std::string p = password ? password : "";
  const std::string plain = u + ":" + p;
  std::vector<char> encoded(static_cast<size_t>(apr_base64_encode_len(static_cast<int>(plain.size()))));
  apr_base64_encode(encoded.data(), plain.data(), static_cast<int>(plain.size()));
  authorization_ = encoded.data();
}

HttpStreamWriter::~HttpStreamWriter() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::free(buffer_);
  buffer_ = nullptr;
}

void HttpStreamWriter::ignored(int) {}
// Under the writer's lock: a holder that lets go of its connection waits for
// a request being written on another thread, and no later one reaches it.
void HttpStreamWriter::setConnection(TcpConnect* connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  connection_ = connection;
}
void HttpStreamWriter::setGetMode(int getMode) {
  std::lock_guard<std::mutex> lock(mutex_);
  getMode_ = getMode;
}
void HttpStreamWriter::setPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
}
void HttpStreamWriter::setContentType(const std::string& contentType) {
  std::lock_guard<std::mutex> lock(mutex_);
  contentType_ = contentType;
}

long HttpStreamWriter::write(const char* body, unsigned length, const char* extraHeaders, int useExtra) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!body) length = 0;
  std::string target = getMode_ ? kGet + path_ : kPost + path_;
  if (getMode_ && body) target.append(body, length);

  const int headLen = std::snprintf(nullptr, 0, kHeadFormat, target.c_str(), authorization_.c_str(),
                                    contentType_.c_str(), static_cast<int>(length));
  if (headLen < 0) return -1;
  std::string head(static_cast<size_t>(headLen) + 1, '\0');
  std::snprintf(&head[0], head.size(), kHeadFormat, target.c_str(), authorization_.c_str(), contentType_.c_str(),
                static_cast<int>(length));
  head.resize(static_cast<size_t>(headLen));
  if (extraHeaders && useExtra) head += extraHeaders;
  head += kHeadEnd;

  // The buffer is kept across requests; it is replaced when too small or
  // more than twice the size needed.
  const uint64_t needed = head.size() + static_cast<uint64_t>(length) + 1;
  if (needed > 0xFFFFFFFFu) return -1;
  if (!buffer_) {
    buffer_ = static_cast<char*>(std::malloc(kFirstBufferBytes));
    capacity_ = buffer_ ? kFirstBufferBytes : 0;
  }
  if (!buffer_ || capacity_ < needed || capacity_ > 2 * needed) {
    char* fresh = static_cast<char*>(std::malloc(needed));
    if (!fresh) return -1;
    std::free(buffer_);
    buffer_ = fresh;
    capacity_ = static_cast<uint32_t>(needed);
  }
  std::memcpy(buffer_, head.data(), head.size());
  // In GET mode the announced bytes are the query itself, never whatever an
  // earlier request left in the buffer.
  if (length) std::memcpy(buffer_ + head.size(), body, length);

  if (!connection_) return -1;
  const size_t total = head.size() + length;
  size_t offset = 0;
  int64_t patience = settings().writerPatienceMicros;
  const int64_t nap = std::max<int64_t>(1, settings().writerRetrySleepMicros);
  while (offset < total) {
    size_t n = total - offset;
    const apr_status_t rv = connection_->send(buffer_ + offset, &n);
    if (n > 0) {
      offset += n;
      patience = settings().writerPatienceMicros;
    }
    if (rv == APR_SUCCESS) continue;
    if (!APR_STATUS_IS_EAGAIN(rv)) return -1;
    // The socket drains in real time; the patience is spent on the engine's
    // clock.
    const int64_t before = monotonicMicros();
    systemNap(nap);
    patience -= monotonicMicros() - before;
    if (patience < 1) return -1;
  }
  return static_cast<long>(total);
}

}  // namespace SysUtils
