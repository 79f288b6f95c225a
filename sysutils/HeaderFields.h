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
  uint32_t all_ = 0;      // the names that can occur (non-empty)
  size_t shortest_;       // length of the shortest of them
  uint32_t oneByte_ = 0;  // names of a single byte (no second byte to match)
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

// What the last block read with it held, for a reader whose blocks repeat
// with other numbers (times, lengths): a block that differs from the one
// before only where both have a digit gets that block's results without a
// scan. Names hold no digits (a set with a digit in a name never takes this
// path), and a digit is no blank, colon or line end, so such a change can
// neither make nor unmake an occurrence of a name, nor move a colon, the
// start or the end of a value, nor change whether a value starts above 127.
class BlockMemo {
 private:
  friend class Block;
  std::string text_;
  size_t from_ = 0;
  const void* names_ = nullptr;
  size_t count_ = 0;
  int lookup_[Names::kMax];
  size_t start_[Names::kMax];
  size_t length_[Names::kMax];
};

// A block prepared for a set of field names: one pass finds the first
// occurrence of every name at or after `from` (the rule above) and its
// value, so looking a field up costs no further search. The block's text
// must outlive it, and values found are views into that text.
class Block {
 public:
  static constexpr size_t kMaxNames = Names::kMax;
  Block(std::string_view text, size_t from, const Names& names);
  // The same, taking the results of the memo's block when this one differs
  // from it only in digits; the memo then holds this block.
  Block(std::string_view text, size_t from, const Names& names, BlockMemo& memo);
  // The field names[index] by the rule above.
  Lookup find(size_t index, std::string& value) const;
  Lookup find(size_t index, std::string_view& value) const;

 private:
  // Looks every name up: lookup_, start_ and length_ of each.
  void scan(size_t from, const Names& names);

  std::string_view text_;
  size_t count_;
  int lookup_[kMaxNames];  // Lookup of each name
  size_t start_[kMaxNames];   // its value (kPresent only)
  size_t length_[kMaxNames];
};

bool startsWithNoCase(std::string_view text, std::string_view prefix);
// Leading decimal digits (an optional sign first); saturates instead of overflowing.
int64_t toInt64(std::string_view value);
uint64_t toUInt64(std::string_view value);

}  // namespace HeaderFields
}  // namespace SysUtils
