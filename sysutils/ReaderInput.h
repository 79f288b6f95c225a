// Buffered input of a reader: receives from the reader's connection in
// blocks instead of one byte per call, keeps what was read ahead for the next
// header or body, and forgets it when the connection's socket changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace SysUtils {

class TcpConnect;

class ReaderInput {
 public:
  enum Result {
    kOk,     // bytes arrived (or were already kept)
    kAgain,  // nothing to read now
    kEnd,    // end of stream or zero bytes
    kError,  // any other receive failure
  };
  enum Scan {
    kFound,  // the text now ends with the terminator
    kLimit,  // the text reached the limit without it
    kMore,   // kept bytes used up; receive more
  };

  ReaderInput();

  // While set, receives take their bytes from this memory instead of the
  // connection (which may then be null); kAgain once it is used up.
  void setFeed(const char* data, size_t length) {
    feed_ = data;
    feedLength_ = length;
  }

  // Drops kept bytes read from an earlier socket of `connection`; true when
  // there was such a socket change since the last call.
  bool sync(TcpConnect* connection);
  void clear() { begin_ = end_ = 0; }
  size_t kept() const { return end_ - begin_; }
  // The kept bytes (valid until the next receive or read), and dropping
  // the first n of them (n at most kept()).
  std::string_view keptView() const { return std::string_view(buffer_.data() + begin_, end_ - begin_); }
  void drop(size_t n) { begin_ += n; }

  // Receives more into the kept bytes.
  Result fill(TcpConnect* connection);
  // Moves kept bytes into `text` until it ends with `terminator` (searched
  // across earlier calls too) or holds `limit` bytes. The terminator is
  // looked for only where it ends in a byte moved by this call.
  Scan takeUntil(std::string& text, std::string_view terminator, size_t limit);
  // When kept bytes hold `terminator` within their first `limit` bytes:
  // `block` views them up to its first end (valid until the next receive or
  // read), they count as taken, and true. Otherwise nothing is taken.
  bool takeBlock(std::string_view terminator, size_t limit, std::string_view& block);
  // Moves up to `need` bytes to dst, kept bytes first, then straight from the
  // socket; `got` is what was moved.
  Result read(TcpConnect* connection, char* dst, size_t need, size_t& got);
  // Drops kept bytes that are among `chars` from the front.
  void skipAny(const char* chars);
  // One kept byte, or a receive; kAgain when none.
  Result readByte(TcpConnect* connection, char& byte);

 private:
  Result receive(TcpConnect* connection, char* dst, size_t room, size_t& got);

  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t generation_ = 0;
  bool bound_ = false;
  const char* feed_ = nullptr;
  size_t feedLength_ = 0;
};

}  // namespace SysUtils
