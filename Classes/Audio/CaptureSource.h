// Where talk audio comes from: a microphone (OpenAlCaptureSource) or, for
// tests and demonstrations, a WAV file played at the pace of a microphone
// (WavFileSource). The talk capture polls it from a thread of its own.
#pragma once

#include <cstdint>

namespace sb {

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  // Prepares capture in this format (bits per sample 16: signed integers; 32:
  // floats); false when the source cannot give it.
  virtual bool open(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) = 0;
  virtual void close() = 0;
  virtual bool start() = 0;
  virtual void stop() = 0;
  // Copies at most `maxFrames` captured frames into `out`; the frames copied.
  virtual int32_t read(uint8_t *out, int32_t maxFrames) = 0;
};

}  // namespace sb
