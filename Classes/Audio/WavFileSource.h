// A WAV file (linear PCM or 32-bit float) as a microphone: once started, it
// hands out as many frames as a device would have captured since, by the
// engine's clock, until the file ends. Its format must be the one asked for.
#pragma once

#include <QByteArray>
#include <QString>

#include "Classes/Audio/CaptureSource.h"

namespace sb {

class WavFileSource : public CaptureSource {
 public:
  explicit WavFileSource(QString path);

  bool open(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) override;
  void close() override;
  bool start() override;
  void stop() override;
  int32_t read(uint8_t *out, int32_t maxFrames) override;

  struct Format {
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    bool isFloat = false;
  };
  // Reads a WAV file's format and sample bytes; false for anything else.
  static bool parse(const QByteArray &file, Format *format, QByteArray *samples);

 private:
  QString path_;
  QByteArray samples_;
  int32_t frameBytes_ = 0;
  int32_t sampleRate_ = 0;
  int64_t startMicros_ = -1;  // -1: stopped
  int64_t framesTaken_ = 0;
};

}  // namespace sb
