/*
 * Holds received bytes for parsers that take them by terminator, by count or one at a time. Unread
 * bytes are buffer_[begin_, end_): taking moves begin_ forward, and fill() shifts the rest to the
 * front and receives behind it. New bytes come through receive(), from the memory feed or the
 * connection, with the outcome reduced to kOk, kAgain, kEnd or kError. sync() belongs before
 * reading from a connection, so that bytes of an earlier socket are dropped.
 */
#include "sysutils/ReaderInput.h"

#include <apr_errno.h>

#include <algorithm>
#include <cstring>

#include "sysutils/Settings.h"
#include "sysutils/TcpConnect.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace SysUtils {

namespace {

// Skips the first and last byte, which the callers have already compared.
bool sameMiddle(const char* at, const char* term, size_t tlen) {
  for (size_t k = 1; k + 1 < tlen; ++k)
    if (at[k] != term[k]) return false;
  return true;
}

// Where the first occurrence of `term` (tlen >= 1) wholly inside s[0, n)
// ends, or 0 when there is none.
size_t findEnd(const char* s, size_t n, const char* term, size_t tlen) {
  if (n < tlen) return 0;
  if (tlen == 1) {
    const void* hit = std::memchr(s, term[0], n);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - s) + 1 : 0;
  }
  const size_t starts = n - tlen + 1;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen starts at a time: those with the terminator's first and last
  // byte in place; the bytes between are compared one by one.
  const __m128i first = _mm_set1_epi8(term[0]);
  const __m128i last = _mm_set1_epi8(term[tlen - 1]);
  // The bound keeps the second load inside the text. With 20 bytes and a terminator of 4 there are
  // 17 starts: one round covers starts 0 to 15 and reads up to byte 18, and start 16 is left to
  // the plain loop.
  for (; i + 16 <= starts; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + tlen - 1));
    for (unsigned bits =
             static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
         bits; bits &= bits - 1) {
      // The lowest set bit is the earliest start, so the first match found is the first in the
      // text.
      const size_t at = i + static_cast<size_t>(__builtin_ctz(bits));
      if (sameMiddle(s + at, term, tlen)) return at + tlen;
    }
  }
#endif
  for (; i < starts; ++i)
    if (s[i] == term[0] && s[i + tlen - 1] == term[tlen - 1] && sameMiddle(s + i, term, tlen)) return i + tlen;
  return 0;
}

}  // namespace

ReaderInput::ReaderInput() : buffer_(static_cast<size_t>(std::max(4096, settings().readerReceiveBlockBytes))) {}

// True only when a generation seen before has been replaced, which tells the caller to drop a part
// in progress. The first binding also clears the buffer but returns false.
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
    // A used-up feed is kAgain, not kEnd: more may come with the next one.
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
  // Receiving with no room would yield 0 bytes, which receive() takes for the end of the stream.
  if (end_ == buffer_.size()) return kOk;
  size_t got = 0;
  const Result r = receive(connection, buffer_.data() + end_, buffer_.size() - end_, got);
  end_ += got;
  return r;
}

// Moves bytes into text up to and including the terminator, never letting it grow beyond limit.
// Without a match all bytes looked at are moved, so text may end in the first part of a
// terminator.
ReaderInput::Scan ReaderInput::takeUntil(std::string& text, std::string_view terminator, size_t limit) {
  if (text.size() >= limit) return kLimit;
  if (begin_ == end_) return kMore;
  const size_t tlen = terminator.size();
  const size_t old = text.size();
  const size_t room = std::min(end_ - begin_, limit - old);
  const char* const from = buffer_.data() + begin_;
  const char* const term = terminator.data();
  size_t take = room;
  bool found = tlen == 0;
  if (found) take = 0;
  // An end whose first bytes are already in the text (a block cut between
  // two receives); these ends come before any that lies wholly in new bytes.
  for (size_t j = 1; !found && j < tlen && j <= room; ++j) {
    // For the terminator "\r\n\r\n", a text ending in "\r\n" and new bytes "\r\nX", j = 2 matches:
    // two bytes come from each side and only two are taken.
    const size_t head = tlen - j;
    if (old >= head && std::memcmp(text.data() + old - head, term, head) == 0 &&
        std::memcmp(from, term + head, j) == 0) {
      take = j;
      found = true;
    }
  }
  if (!found) {
    const size_t end = findEnd(from, room, term, tlen);
    if (end) {
      take = end;
      found = true;
    }
  }
  text.append(from, take);
  begin_ += take;
  if (found) return kFound;
  return text.size() >= limit ? kLimit : kMore;
}

// Gives a view into buffer_ without copying; it holds until the next fill(), which may move or
// overwrite the bytes. On false nothing is consumed, so takeUntil() can go on from the same place.
bool ReaderInput::takeBlock(std::string_view terminator, size_t limit, std::string_view& block) {
  if (terminator.empty() || begin_ == end_) return false;
  const char* const from = buffer_.data() + begin_;
  const size_t end = findEnd(from, std::min(end_ - begin_, limit), terminator.data(), terminator.size());
  if (!end) return false;
  block = std::string_view(from, end);
  begin_ += end;
  return true;
}

// Receives at most once, so kOk may come with fewer bytes than needed and callers must loop. got
// also counts when the result is kEnd or kError.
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
  // The buffer is empty by now, so receiving past it keeps the byte order. With a buffer of 4096,
  // a rest of 2048 or more goes direct; a smaller one goes through the buffer, which keeps any
  // surplus.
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
    // A fill that succeeds but brings no byte is reported as kAgain, so kOk always means that byte
    // was set.
    if (!kept()) return r == kOk ? kAgain : r;
  }
  byte = buffer_[begin_++];
  return kOk;
}

}  // namespace SysUtils
