// Fixed-point basic operators on 16-bit words and 32-bit accumulators, with
// the saturation, shifting and rounding rules of the ITU-T software tool
// library that the coder's arithmetic is defined in. Each instance keeps its
// own overflow indicator, so coders on different threads share nothing.
#pragma once

#include <cstdint>

namespace g7221 {

// Every operation that can clip is a non-static member and sets overflow. The flag is sticky,
// since nothing here clears it, so a caller that tests it must reset it first. The static members
// never touch it: negate and abs_s turn -32768 into 32767 silently.
class BasicOps {
 public:
  bool overflow = false;

  int16_t saturate(int32_t v) {
    if (v > 32767) {
      overflow = true;
      return 32767;
    }
    if (v < -32768) {
      overflow = true;
      return -32768;
    }
    return static_cast<int16_t>(v);
  }
  int16_t add(int16_t a, int16_t b) { return saturate(static_cast<int32_t>(a) + b); }
  int16_t sub(int16_t a, int16_t b) { return saturate(static_cast<int32_t>(a) - b); }
  static int16_t negate(int16_t a) { return a == -32768 ? int16_t(32767) : static_cast<int16_t>(-a); }
  static int16_t abs_s(int16_t a) { return a == -32768 ? int16_t(32767) : (a < 0 ? static_cast<int16_t>(-a) : a); }
  // The right shift rounds toward minus infinity, so -3 shifted by 1 gives -2. From 15 places on
  // only the sign is left.
  int16_t shr(int16_t a, int16_t n) {
    if (n < 0) {
      return shl(a, static_cast<int16_t>(-n));
    }
    if (n >= 15) {
      return a < 0 ? int16_t(-1) : int16_t(0);
    }
    return static_cast<int16_t>(a >> n);
  }
  int16_t shl(int16_t a, int16_t n) {
    if (n < 0) {
      return shr(a, static_cast<int16_t>(-n));
    }
    // Multiplying avoids left-shifting a negative value, and the cap at 15 keeps the product
    // within 32 bits (at the extreme -32768 * 32768 = -2^30).
    const int32_t r = static_cast<int32_t>(a) * (static_cast<int32_t>(1) << (n > 15 ? 15 : n));
    if ((n > 15 && a != 0) || r != static_cast<int16_t>(r)) {
      overflow = true;
      return a > 0 ? int16_t(32767) : int16_t(-32768);
    }
    return static_cast<int16_t>(r);
  }
  // Fractional product: 16384 * 16384 gives 8192. Only -32768 * -32768 reaches 32768 and is
  // clipped.
  int16_t mult(int16_t a, int16_t b) { return saturate((static_cast<int32_t>(a) * b) >> 15); }
  int32_t L_mult(int16_t a, int16_t b) {
    const int32_t p = static_cast<int32_t>(a) * b;
    // Both operands are -32768 only here; doubling this product would give 2^31, one past the
    // 32-bit range.
    if (p != 0x40000000) {
      return p * 2;
    }
    overflow = true;
    return INT32_MAX;
  }
  static int32_t L_mult0(int16_t a, int16_t b) { return static_cast<int32_t>(a) * b; }
  int32_t L_add(int32_t a, int32_t b) { return saturate32(static_cast<int64_t>(a) + b); }
  int32_t L_sub(int32_t a, int32_t b) { return saturate32(static_cast<int64_t>(a) - b); }
  int32_t L_mac(int32_t acc, int16_t a, int16_t b) { return L_add(acc, L_mult(a, b)); }
  int32_t L_msu(int32_t acc, int16_t a, int16_t b) { return L_sub(acc, L_mult(a, b)); }
  int32_t L_mac0(int32_t acc, int16_t a, int16_t b) { return L_add(acc, L_mult0(a, b)); }
  int32_t L_shl(int32_t a, int16_t n) {
    if (n <= 0) {
      return L_shr(a, static_cast<int16_t>(-n));
    }
    // Shifting one place at a time catches the first step that would leave the range. The bounds
    // are the last values that still double exactly: -0x40000000 becomes INT32_MIN.
    for (; n > 0; --n) {
      if (a > 0x3fffffff) {
        overflow = true;
        return INT32_MAX;
      }
      if (a < -0x40000000) {
        overflow = true;
        return INT32_MIN;
      }
      a *= 2;
    }
    return a;
  }
  int32_t L_shr(int32_t a, int16_t n) {
    if (n < 0) {
      return L_shl(a, static_cast<int16_t>(-n));
    }
    if (n >= 31) {
      return a < 0 ? -1 : 0;
    }
    return a >> n;
  }
  static int16_t extract_h(int32_t a) { return static_cast<int16_t>(a >> 16); }
  static int16_t extract_l(int32_t a) { return static_cast<int16_t>(static_cast<uint32_t>(a) & 0xFFFFu); }
  // Adds half of the upper word's last place: 0x18000 gives 2. The saturating add keeps values
  // near the top at 32767 instead of wrapping negative.
  int16_t round(int32_t a) { return extract_h(L_add(a, 0x8000)); }
  // Left shifts that bring the value up to bit 14: 1 gives 14 and 0x4000 gives 0. Zero also gives
  // 0, so a caller must tell the two cases apart itself.
  static int16_t norm_s(int16_t a) {
    if (a == 0) {
      return 0;
    }
    if (a == -1) {
      return 15;
    }
    int32_t v = a < 0 ? ~static_cast<int32_t>(a) : a;
    int16_t n = 0;
    while (v < 0x4000) {
      v <<= 1;
      ++n;
    }
    return n;
  }

 private:
  int32_t saturate32(int64_t v) {
    if (v > INT32_MAX) {
      overflow = true;
      return INT32_MAX;
    }
    if (v < INT32_MIN) {
      overflow = true;
      return INT32_MIN;
    }
    return static_cast<int32_t>(v);
  }
};

}  // namespace g7221
