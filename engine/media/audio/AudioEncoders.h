// The talk encoder classes, one per codec kind.
#pragma once

#include "engine/media/audio/AudioEncoderBase.h"
#include "engine/media/audio/g726/G726.h"
#include "engine/media/audio/g7221/G7221Core.h"

class CAudioEncoderPCM : public CAudioEncoderBase {
 public:
  explicit CAudioEncoderPCM(uint32_t kind) : CAudioEncoderBase(kind) {}
  bool Open() override { return true; }
  bool Encode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;
};

class CAudioEncoderG711 : public CAudioEncoderBase {
 public:
  explicit CAudioEncoderG711(uint32_t kind) : CAudioEncoderBase(kind) {}
  bool SetParameter(const char* name, int value) override;
  bool GetParameters(AudioFormatInfo* info) override;
  // G.711 codes every sample on its own, so there is no stream state to prepare.
  bool Open() override { return true; }
  bool Encode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;

 private:
  int type_ = 1;
};

// G.726 adapts to the signal as it goes and coder_ is held by value, so one object serves one
// stream; sharing it would mix their adaptation.
class CAudioEncoderG726 : public CAudioEncoderBase {
 public:
  explicit CAudioEncoderG726(uint32_t kind) : CAudioEncoderBase(kind) {}
  bool SetParameter(const char* name, int value) override;
  bool GetParameters(AudioFormatInfo* info) override;
  bool Open() override;
  bool Encode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;

 private:
  CG726Encoder coder_;
  int bitRate_ = 0;
  int bigEndian_ = 0;
  bool opened_ = false;
};

// channels_ picks the block layout. Encode restarts the prediction on each call, so a lost block
// does not disturb the next.
class CAudioEncoderIMA_ADPCM : public CAudioEncoderBase {
 public:
  explicit CAudioEncoderIMA_ADPCM(uint32_t kind) : CAudioEncoderBase(kind) {}
  bool SetParameter(const char* name, int value) override;
  bool GetParameters(AudioFormatInfo* info) override;
  bool Open() override;
  bool Encode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;

 private:
  // Both helpers count on Encode having checked the pointers and the sign of inLen. A failed call
  // leaves *outLen as it was, though out may already be partly written.
  bool encodeStereo(const uint8_t* in, int inLen, uint8_t* out, int* outLen);
  bool encodeMono(const uint8_t* in, int inLen, uint8_t* out, int* outLen);

  int channels_ = 1;
  // The last 4-bit code of each channel, not the last sample: EncodeADPCMC applies it to the state
  // before it chooses the next code.
  int16_t previousLeft_ = 0;
  int16_t previousRight_ = 0;
};

// G.722.1 transforms overlapping frames, so core_ must stay with a single stream.
class CAudioEncoderG7221 : public CAudioEncoderBase {
 public:
  explicit CAudioEncoderG7221(uint32_t kind) : CAudioEncoderBase(kind) {}
  bool SetParameter(const char* name, int value) override;
  bool GetParameters(AudioFormatInfo* info) override;
  bool Open() override;
  bool Encode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;

 private:
  g7221::Encoder core_;
  int bitRate_ = 0;
  int bandwidth_ = 0;
  bool opened_ = false;
};

class CAudioEncoderGSM0610 : public CAudioEncoderBase {
 public:
  explicit CAudioEncoderGSM0610(uint32_t kind) : CAudioEncoderBase(kind) {}
  ~CAudioEncoderGSM0610() override;
  void Release() override;
  bool Open() override;
  bool Encode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;

 private:
  // Untyped, so this header needs no gsm header. A generated destructor would not free what a raw
  // pointer refers to, hence the declared one.
  void* state_ = nullptr;  // gsm
};
