#pragma once

#include "engine/media/audio/AudioDecoderBase.h"

// AMR-NB through opencore-amr, one frame per call.
class CAudioDecoderAMR : public CAudioDecoderBase {
 public:
  explicit CAudioDecoderAMR(uint32_t kind) : CAudioDecoderBase(kind, 1, 8000, 16) {}

  // Release is the way to destroy a decoder; a plain delete still frees the library state.
  ~CAudioDecoderAMR() override;
  void Release() override;
  bool Open(int channels, int bitsPerSample, int sampleRate) override;
  bool Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;
  bool SetParameter(const char* name, int value) override;
  bool GetParameters(AudioFormatInfo* info) override;

  // Speech bytes of a frame type (the frame header byte not counted).
  static int speechBytes(int frameType);
  // Mode of a bit rate in bit/s; 9 for a rate AMR-NB does not have.
  static int modeForBitrate(int bitrate);

 private:
  void closeState();

  void* state_ = nullptr;
  int hasFrameHeader_ = 0;
  int bitrate_ = 0;
};
