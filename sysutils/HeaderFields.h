// Header-field lookup shared by the stream readers: the first occurrence of
// the name anywhere in the rest of the block (letter case ignored), optional
// blanks, a colon, optional blanks, and the value up to the next CR or LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace SysUtils {
namespace HeaderFields {

enum Lookup {
  kAbsent,     // the name does not occur, or the value has no line end
  kMalformed,  // no colon after the name, or an empty value, or one starting above 127
  kPresent,
};

// A fixed set of field names, prepared once (a reader keeps its set in a
// static): every name indexed by its first two bytes in either letter case,
// so a scan looks at each byte of a block once with two table loads.
class Names {
 public:
  static constexpr size_t kMax = 16;
  // At most kMax names are taken; an empty name is never found.
  Names(const char* const* names, size_t count);
  size_t count() const { return count_; }

 private:
  friend class Block;
  size_t count_;
  uint32_t all_ = 0;       // the names that can occur (non-empty)
  size_t shortest_;        // length of the shortest of them
  uint32_t oneByte_ = 0;   // names of a single byte (no second byte to match)
  bool digitFree_ = true;  // no name holds a digit (see BlockMemo)
  size_t length_[kMax];
  std::string lower_[kMax];
  std::string fold_[kMax];  // 0x20 where the name has a letter, else 0
  uint32_t byFirst_[256];
  uint32_t bySecond_[256];
  // The distinct first-two-byte pairs in lower case, each byte repeated 16
  // times for a vector compare; used when every such byte has the 0x20 bit
  // (letters, digits, '-'), so that OR-ing 0x20 into the text folds case
  // without losing a match.
  bool vector_ = false;
  size_t pairCount_ = 0;
  alignas(16) unsigned char pairFirst_[kMax][16];
  alignas(16) unsigned char pairSecond_[kMax][16];
};

// What the last blocks read with it held, for a reader whose blocks repeat
// with other numbers (times, lengths): a block that differs from one of them
// only where both have a digit gets that block's results without a scan.
// Two blocks are kept, so that a stream that alternates between two shapes
// (key frames among other frames) still skips the scan. Names hold no
// digits (a set with a digit in a name never takes this path), and a digit is
// no blank, colon or line end, so such a change can neither make nor unmake
// an occurrence of a name, nor move a colon, the start or the end of a value,
// nor change whether a value starts above 127.
class BlockMemo {
 public:
  // For a memo whose blocks each end at their first `terminator` (blocks
  // read up to it): when the bytes at the start of `input` hold, within
  // `limit` bytes, a block that differs from a kept one only in digits, the
  // length of that block, else 0. A digit is no byte of a terminator, so the
  // first terminator in those bytes ends where the kept block's does: the
  // block is the one a search for the terminator would find. `entry` names
  // the kept block, for the Block built from exactly those bytes.
  size_t predict(std::string_view input, size_t limit, int& entry) const;

 private:
  friend class Block;
  struct Entry {
    std::string text;
    std::string digits;  // 0xFF where text has a digit, else 0
    size_t from = 0;
    const void* names = nullptr;
    size_t count = 0;
    int lookup[Names::kMax];
    size_t start[Names::kMax];
    size_t length[Names::kMax];
  };
  static constexpr unsigned kEntries = 2;
  Entry entries_[kEntries];
  unsigned last_ = 0;  // the entry used last (the other is replaced first)
};

// A block prepared for a set of field names: one pass finds the first
// occurrence of every name at or after `from` (the rule above) and its
// value, so looking a field up costs no further search. The block's text
// must outlive it, and values found are views into that text.
class Block {
 public:
  static constexpr size_t kMaxNames = Names::kMax;
  Block(std::string_view text, size_t from, const Names& names);
  // The same, taking the results of one of the memo's blocks when this one
  // differs from it only in digits; the memo then holds this block.
  // `knownEntry` (from BlockMemo::predict for these very bytes) spares the
  // comparison.
  Block(std::string_view text, size_t from, const Names& names, BlockMemo& memo, int knownEntry = -1);
  // Results may live in the memo's entry: a copy would point there too.
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  // The field names[index] by the rule above.
  Lookup find(size_t index, std::string& value) const;
  Lookup find(size_t index, std::string_view& value) const {
    value = std::string_view();
    if (index >= count_) return kAbsent;
    const Lookup r = static_cast<Lookup>(lookupAt_[index]);
    if (r == kPresent) value = std::string_view(text_.data() + startAt_[index], lengthAt_[index]);
    return r;
  }

 private:
  // Looks every name up: lookup_, start_ and length_ of each.
  void scan(size_t from, const Names& names);

  std::string_view text_;
  size_t count_;
  // The results: this block's own below, or those of the memo's entry that
  // this block matched (read in place rather than copied, for a reader that
  // builds one block per part).
  const int* lookupAt_ = lookup_;
  const size_t* startAt_ = start_;
  const size_t* lengthAt_ = length_;
  int lookup_[kMaxNames];    // Lookup of each name
  size_t start_[kMaxNames];  // its value (kPresent only)
  size_t length_[kMaxNames];
};

bool startsWithNoCase(std::string_view text, std::string_view prefix);
// Leading decimal digits (an optional sign first); saturates instead of overflowing.
int64_t toInt64(std::string_view value);
uint64_t toUInt64(std::string_view value);

}  // namespace HeaderFields

// Texts of the HTTP framing and of the media types that the multipart
// readers share.
namespace HttpText {
inline constexpr char kHttpPrefix[] = "HTTP/";
inline constexpr char kHeaderEnd[] = "\r\n\r\n";
inline constexpr char kContentType[] = "Content-Type";
inline constexpr char kContentLength[] = "Content-Length";
inline constexpr char kXmlMark[] = "xml";
inline constexpr char kAudio[] = "audio/";
inline constexpr char kVideo[] = "video/";
inline constexpr char kImage[] = "image/";
inline constexpr char kOctetStream[] = "application/octet-stream";
}  // namespace HttpText
}  // namespace SysUtils
