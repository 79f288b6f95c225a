// The default microphone through OpenAL's capture extension.
#pragma once

#include <AL/alc.h>

#include "Classes/Audio/CaptureSource.h"

namespace sb {

// Owns the capture device from a successful open() until close() or destruction; start() and
// read() deliver nothing without it, and opening again replaces it.
class OpenAlCaptureSource : public CaptureSource {
 public:
  ~OpenAlCaptureSource() override;
  bool open(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) override;
  void close() override;
  bool start() override;
  void stop() override;
  int32_t read(uint8_t *out, int32_t maxFrames) override;

 private:
  ALCdevice *device_ = nullptr;
};

}  // namespace sb
