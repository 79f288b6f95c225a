// ADPCM coder of ITU-T G.726 (G.721 at 32 kbit/s, G.723 at 24 and 40 kbit/s,
// and 16 kbit/s) on linear samples, plus a 16-bit-word G.721 decoder.
#pragma once

#include <cstddef>
#include <cstdint>

struct G72xState {
  int64_t yl;     // locked quantizer scale factor
  int yu;         // unlocked quantizer scale factor
  int dms;        // short-term average of the speed-control function
  int dml;        // long-term average
  int ap;         // speed-control parameter
  int a[2];       // pole coefficients a1, a2
  int b[6];       // zero coefficients b1 to b6
  int pk[2];      // signs of the pole prediction difference
  int16_t dq[6];  // quantized differences, 4-bit exponent, 6-bit mantissa
  int sr[2];      // reconstructed signals, same format
  int td;         // tone detector
};

// The same variables for the 16-bit-word decoder variant.
struct G721ShortState {
  int64_t yl;
  int16_t yu, dms, dml, ap;
  int16_t a[2];
  int16_t b[6];
  int16_t pk[2];
  int16_t dq[6];
  int16_t sr[2];
  int16_t td;
};

void G72xInitState(G72xState* state);
void G721ShortInitState(G721ShortState* state);

// Encoders take a 16-bit linear sample and return the code; decoders take a code
// (only its low bits are used) and return the linear sample.
int G726Encode16(int sample, G72xState* state);
int G726Encode24(int sample, G72xState* state);
int G726Encode32(int sample, G72xState* state);
int G726Decode16(int code, G72xState* state);
int G726Decode24(int code, G72xState* state);
int G726Decode32(int code, G72xState* state);
int G726Decode40(int code, G72xState* state);

int G721ShortDecode32(int code, G721ShortState* state);

class CG726Decoder {
 public:
  CG726Decoder() { Configure(16, true); }

  void Configure(int bitRate, bool bigEndian);
  void SetOutputShift(int shift) { shift_ = shift; }

  // Decoded bytes a given input length produces at the configured rate (0 for a rate
  // the decoder does not know).
  size_t OutputBytesFor(size_t inBytes) const;

  // *outLen in: capacity in bytes; out: bytes written. False for an unknown rate
  // or when the output would not fit (nothing is then written).
  bool Decode(const uint8_t* in, int inBytes, int16_t* out, size_t* outLen);

 private:
  G72xState state_{};
  int bitRate_ = 16;
  bool bigEndian_ = true;
  int shift_ = 0;
};

class CG726Encoder {
 public:
  CG726Encoder() { Configure(16, true); }

  void Configure(int bitRate, bool bigEndian);

  // Bytes `inBytes` of samples pack into at the configured rate.
  size_t OutputBytesFor(size_t inBytes) const;

  // *outLen in: capacity; out: bytes written. Missing samples of a last group
  // count as silence. False when the output would not fit.
  bool Encode(const uint8_t* in, int inBytes, uint8_t* out, size_t* outLen);

 private:
  G72xState state_{};
  int bitRate_ = 16;
  bool bigEndian_ = true;
};
