#include "sysutils/HeaderFields.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>

namespace SysUtils {
namespace HeaderFields {

namespace {
bool blank(char c) { return c == ' ' || c == '\t'; }

template <class Word>
bool sameFolded(const char* text, const char* lower, const char* fold) {
  Word t, l, f;
  std::memcpy(&t, text, sizeof t);
  std::memcpy(&l, lower, sizeof l);
  std::memcpy(&f, fold, sizeof f);
  return static_cast<Word>(t | f) == l;
}

// The n bytes at text equal the lower-case name with letter case ignored:
// OR-ing 0x20 into the text where the name has a letter folds case, and
// bytes of the name that are no letters must be equal as they are.
bool nameAt(const char* text, const char* lower, const char* fold, size_t n) {
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
      if (!sameFolded<uint64_t>(text + i, lower + i, fold + i)) return false;
    return i == n || sameFolded<uint64_t>(text + n - 8, lower + n - 8, fold + n - 8);
  }
  if (n >= 4)
    return sameFolded<uint32_t>(text, lower, fold) && sameFolded<uint32_t>(text + n - 4, lower + n - 4, fold + n - 4);
  for (size_t i = 0; i < n; ++i)
    if (static_cast<char>(text[i] | fold[i]) != lower[i]) return false;
  return true;
}
// Field names are ASCII; the locale plays no part in comparing them.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The value behind a name that ends at p: blanks, ':', blanks, then up to the
// next CR or LF.
Lookup valueAfter(std::string_view block, size_t p, std::string_view& value) {
  value = std::string_view();
  const size_t size = block.size();
  const char* const s = block.data();
  while (p < size && blank(s[p])) ++p;
  if (p >= size || s[p] != ':') return kMalformed;
  ++p;
  while (p < size && blank(s[p])) ++p;
  size_t end = p;
  while (end < size && s[end] != '\r' && s[end] != '\n') ++end;
  if (end == size) return kAbsent;
  if (end == p || static_cast<unsigned char>(s[p]) > 127) return kMalformed;
  value = block.substr(p, end - p);
  return kPresent;
}
}  // namespace

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
  return true;
}

Names::Names(const char* const* names, size_t count)
    : count_(std::min(count, kMax)), shortest_(std::numeric_limits<size_t>::max()) {
  std::fill(std::begin(byFirst_), std::end(byFirst_), 0u);
  std::fill(std::begin(bySecond_), std::end(bySecond_), 0u);
  for (size_t k = 0; k < count_; ++k) {
    length_[k] = std::strlen(names[k]);
    lower_[k].assign(names[k], length_[k]);
    fold_[k].assign(length_[k], '\0');
    for (size_t i = 0; i < length_[k]; ++i) {
      const char c = lowerAscii(lower_[k][i]);
      lower_[k][i] = c;
      if (c >= 'a' && c <= 'z') fold_[k][i] = 0x20;
    }
    for (size_t i = 0; i < length_[k]; ++i)
      if (digit(names[k][i])) digitFree_ = false;
    if (length_[k] == 0) continue;
    const uint32_t bit = 1u << k;
    all_ |= bit;
    shortest_ = std::min(shortest_, length_[k]);
    const char first = lower_[k][0];
    byFirst_[static_cast<unsigned char>(first)] |= bit;
    byFirst_[static_cast<unsigned char>(upperAscii(first))] |= bit;
    if (length_[k] == 1) {
      oneByte_ |= bit;
      for (uint32_t& m : bySecond_) m |= bit;
    } else {
      const char second = lower_[k][1];
      bySecond_[static_cast<unsigned char>(second)] |= bit;
      bySecond_[static_cast<unsigned char>(upperAscii(second))] |= bit;
    }
  }
  vector_ = all_ != 0 && oneByte_ == 0;
  for (size_t k = 0; k < count_ && vector_; ++k) {
    if (length_[k] == 0) continue;
    const unsigned char a = static_cast<unsigned char>(lower_[k][0]);
    const unsigned char b = static_cast<unsigned char>(lower_[k][1]);
    if (!(a & 0x20) || !(b & 0x20)) vector_ = false;
    size_t j = 0;
    while (j < pairCount_ && (pairFirst_[j][0] != a || pairSecond_[j][0] != b)) ++j;
    if (j < pairCount_) continue;
    std::fill(std::begin(pairFirst_[j]), std::end(pairFirst_[j]), a);
    std::fill(std::begin(pairSecond_[j]), std::end(pairSecond_[j]), b);
    ++pairCount_;
  }
}

Block::Block(std::string_view text, size_t from, const Names& names) : text_(text), count_(names.count_) {
  scan(from, names);
}

namespace {
// 0xFF where the text has a digit, else 0.
void markDigits(const std::string& text, std::string& marks) {
  marks.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) marks[i] = digit(text[i]) ? '\xFF' : '\0';
}

// `b` has the kept text's length, and every byte of it is the kept one, or
// a digit where the kept text has a digit.
bool sameButDigits(const std::string& kept, const std::string& keptDigits, std::string_view b) {
  const size_t n = kept.size();
  if (b.size() != n) return false;
  size_t i = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    // Every window's verdict is gathered in one register and looked at once.
    __m128i all = _mm_set1_epi8(-1);
    auto window = [&](size_t at) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept.data() + at));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + at));
      const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keptDigits.data() + at));
      // d <= 9 as unsigned bytes: a digit.
      const __m128i dy = _mm_sub_epi8(y, zero);
      const __m128i digits = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(dy, nine), dy), marks);
      all = _mm_and_si128(all, _mm_or_si128(_mm_cmpeq_epi8(x, y), digits));
    };
    for (; i + 16 <= n; i += 16) window(i);
    // The rest in one window that ends with the texts (bytes seen twice
    // are judged the same way twice).
    if (i < n) window(n - 16);
    return _mm_movemask_epi8(all) == 0xFFFF;
  }
#endif
  for (; i < n; ++i)
    if (kept[i] != b[i] && !(keptDigits[i] && digit(b[i]))) return false;
  return true;
}
}  // namespace

size_t BlockMemo::predict(std::string_view input, size_t limit, int& entry) const {
  entry = -1;
  for (unsigned i = 0; i < kEntries; ++i) {
    const unsigned at = (last_ + i) % kEntries;
    const Entry& e = entries_[at];
    const size_t n = e.text.size();
    if (!e.names || n == 0 || n > limit || n > input.size()) continue;
    if (sameButDigits(e.text, e.digits, input.substr(0, n))) {
      entry = static_cast<int>(at);
      return n;
    }
  }
  return 0;
}

Block::Block(std::string_view text, size_t from, const Names& names, BlockMemo& memo, int knownEntry)
    : text_(text), count_(names.count_) {
  if (names.digitFree_) {
    for (unsigned i = 0; i < BlockMemo::kEntries; ++i) {
      const unsigned at = (memo.last_ + i) % BlockMemo::kEntries;
      const BlockMemo::Entry& e = memo.entries_[at];
      if (e.names == &names && e.from == from && e.count == count_ &&
          (static_cast<int>(at) == knownEntry ? e.text.size() == text.size() : sameButDigits(e.text, e.digits, text))) {
        lookupAt_ = e.lookup;
        startAt_ = e.start;
        lengthAt_ = e.length;
        memo.last_ = at;
        // The kept text stays: it differs from this block in digits only,
        // which is all a later comparison looks at.
        return;
      }
    }
  }
  scan(from, names);
  memo.last_ = (memo.last_ + 1) % BlockMemo::kEntries;
  BlockMemo::Entry& e = memo.entries_[memo.last_];
  e.text.assign(text.data(), text.size());
  markDigits(e.text, e.digits);
  e.from = from;
  e.names = &names;
  e.count = count_;
  std::copy(lookup_, lookup_ + count_, e.lookup);
  std::copy(start_, start_ + count_, e.start);
  std::copy(length_, length_ + count_, e.length);
}

void Block::scan(size_t from, const Names& names) {
  const char* const s = text_.data();
  const size_t size = text_.size();
  uint32_t pending = names.all_;
  size_t first[kMaxNames];
  size_t shortest = names.shortest_;
  // No name still missing fits at or after `end`.
  size_t end = size >= shortest ? size - shortest + 1 : 0;

  // Records the names that start at p; false once none is left to find.
  auto matchAt = [&](size_t p) {
    const uint32_t second = p + 1 < size ? names.bySecond_[static_cast<unsigned char>(s[p + 1])] : names.oneByte_;
    uint32_t candidates = names.byFirst_[static_cast<unsigned char>(s[p])] & second & pending;
    while (candidates) {
      const int k = __builtin_ctz(candidates);
      candidates &= candidates - 1;
      const size_t n = names.length_[k];
      if (p + n > size) continue;
      if (!nameAt(s + p, names.lower_[k].data(), names.fold_[k].data(), n)) continue;
      first[k] = p + n;  // where the name ends
      pending &= ~(1u << k);
      if (n == shortest) {
        shortest = std::numeric_limits<size_t>::max();
        for (uint32_t rest = pending; rest; rest &= rest - 1)
          shortest = std::min(shortest, names.length_[__builtin_ctz(rest)]);
        end = size >= shortest ? size - shortest + 1 : 0;
      }
    }
    return pending != 0;
  };

  size_t p = from;
#if defined(__SSE2__)
  if (names.vector_) {
    // Sixteen positions at a time: those whose two bytes, case folded, are
    // the first two of some name; matchAt() sorts out the rest exactly.
    const __m128i fold = _mm_set1_epi8(0x20);
    const size_t pairs = names.pairCount_;
    auto pairAt = [&](size_t j, __m128i a, __m128i b) {
      return _mm_and_si128(_mm_cmpeq_epi8(a, _mm_load_si128(reinterpret_cast<const __m128i*>(names.pairFirst_[j]))),
                           _mm_cmpeq_epi8(b, _mm_load_si128(reinterpret_cast<const __m128i*>(names.pairSecond_[j]))));
    };
    auto hits = [&](const char* at) {
      const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), fold);
      const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)), fold);
      // Two running ORs halve the chain of dependent steps.
      __m128i hit0 = _mm_setzero_si128();
      __m128i hit1 = _mm_setzero_si128();
      size_t j = 0;
      for (; j + 1 < pairs; j += 2) {
        hit0 = _mm_or_si128(hit0, pairAt(j, a, b));
        hit1 = _mm_or_si128(hit1, pairAt(j + 1, a, b));
      }
      if (j < pairs) hit0 = _mm_or_si128(hit0, pairAt(j, a, b));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(hit0, hit1)));
    };
    // Hits at or beyond `end` are never names that fit.
    auto take = [&](size_t at, unsigned bits) {
      for (; bits; bits &= bits - 1) {
        const size_t q = at + static_cast<size_t>(__builtin_ctz(bits));
        if (q >= end || !matchAt(q)) break;
      }
    };
    for (; pending && p < end && p + 17 <= size; p += 16) take(p, hits(s + p));
    if (pending && p < end && size >= 17) {
      // The last positions from one more window that ends with the block
      // (overlapping the one before; positions already seen are masked).
      // Only a one-byte name could start on the last byte, and sets with
      // such names never take this path.
      const size_t last = size - 17;
      const unsigned seen = p > last ? (1u << (p - last)) - 1 : 0;
      take(last, hits(s + last) & ~seen);
      p = end;
    }
  }
#endif
  for (; p < end && pending; ++p) matchAt(p);

  const uint32_t found = names.all_ & ~pending;
  for (size_t k = 0; k < count_; ++k) {
    std::string_view value;
    lookup_[k] = found & (1u << k) ? valueAfter(text_, first[k], value) : kAbsent;
    start_[k] = value.empty() ? 0 : static_cast<size_t>(value.data() - text_.data());
    length_[k] = value.size();
  }
}

Lookup Block::find(size_t index, std::string& value) const {
  std::string_view v;
  const Lookup r = find(index, v);
  value.assign(v.data(), v.size());
  return r;
}

namespace {
// Up to eight bytes of text as one little-endian word (the first byte
// lowest), without reading past the text; bytes beyond it are zero.
[[gnu::always_inline]] inline uint64_t loadUpTo8(const char* s, size_t n) {
  uint64_t x = 0;
  if (n >= 8) {
    std::memcpy(&x, s, 8);
  } else if (n >= 4) {
    // Two overlapping words: the bytes they share are the same in both.
    uint32_t lo, hi;
    std::memcpy(&lo, s, 4);
    std::memcpy(&hi, s + n - 4, 4);
    x = lo | static_cast<uint64_t>(hi) << (8 * (n - 4));
  } else if (n >= 2) {
    uint16_t lo, hi;
    std::memcpy(&lo, s, 2);
    std::memcpy(&hi, s + n - 2, 2);
    x = lo | static_cast<uint64_t>(hi) << (8 * (n - 2));
  } else if (n == 1) {
    x = static_cast<unsigned char>(s[0]);
  }
  return x;
}

// The leading decimal digits of a word of up to eight bytes: how many, and
// their value. Eight digits at once, with neither a loop nor a branch per
// byte: a header line holds a time and a length per part.
[[gnu::always_inline]] inline unsigned digitsOf(uint64_t x, uint64_t& value) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t t = x - '0' * kOnes;
  // A byte that is no digit has its top bit set in t itself (below '0') or
  // after adding 118 (above '9'). A borrow or carry can only disturb the
  // bytes after the first such byte, which are not counted.
  const uint64_t notDigit = ((t + 118 * kOnes) | t) & (0x80 * kOnes);
  const unsigned count = notDigit ? static_cast<unsigned>(__builtin_ctzll(notDigit)) / 8 : 8;
  if (count == 0) {
    value = 0;
    return 0;
  }
  // The digits moved to the top bytes: the zero bytes below are leading
  // zeros, and the bytes after the digits drop out.
  uint64_t d = count == 8 ? t : t << (8 * (8 - count));
  d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;
  d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;
  d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;
  value = d;
  return count;
}

// Both number readers share one copy of the reading, inlined into each.
[[gnu::always_inline]] inline uint64_t readUnsigned(std::string_view value) {
  const char* const s = value.data();
  const size_t n = value.size();
  // Up to sixteen digits in two words (no overflow below twenty digits).
  uint64_t first = 0;
  const unsigned firstCount = digitsOf(loadUpTo8(s, n), first);
  if (firstCount < 8 || n == 8) return first;
  uint64_t second = 0;
  const unsigned secondCount = digitsOf(loadUpTo8(s + 8, n - 8), second);
  static constexpr uint64_t kPowers[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  if (secondCount < 8 || n == 16) return first * kPowers[secondCount] + second;
  // Sixteen digits read: the rest one by one from there. Nineteen digits
  // never exceed 2^64 - 1: no overflow check for them.
  uint64_t v = first * kPowers[8] + second;
  size_t i = 16;
  for (const size_t fast = std::min<size_t>(n, 19); i < fast; ++i) {
    const unsigned d = static_cast<unsigned char>(s[i]) - static_cast<unsigned>('0');
    if (d > 9) return v;
    v = v * 10 + d;
  }
  for (; i < n; ++i) {
    const unsigned d = static_cast<unsigned char>(s[i]) - static_cast<unsigned>('0');
    if (d > 9) break;
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::numeric_limits<uint64_t>::max();
    v = v * 10 + d;
  }
  return v;
}
}  // namespace

int64_t toInt64(std::string_view value) {
  const bool sign = !value.empty() && (value[0] == '-' || value[0] == '+');
  const bool negative = sign && value[0] == '-';
  const uint64_t cap = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  const uint64_t v = std::min(readUnsigned(value.substr(sign ? 1 : 0)), cap);
  return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

uint64_t toUInt64(std::string_view value) { return readUnsigned(value); }

}  // namespace HeaderFields
}  // namespace SysUtils
