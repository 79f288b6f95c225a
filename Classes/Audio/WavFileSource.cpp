/*
 * Hands out the sample bytes of a WAV file at the pace of a clock, as a recording device would.
 * open() loads the whole file, has parse() find the format and the samples, and accepts them only
 * if the format matches the request exactly. start() notes the time, and read() turns the time
 * passed since then into a number of frames and copies those now due. The order is open, start,
 * read: start() fails with nothing loaded, and read() gives 0 while stopped.
 */
#include "Classes/Audio/WavFileSource.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "sysutils/Clock.h"

namespace sb {

namespace {
constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;
}  // namespace

WavFileSource::WavFileSource(QString path) : path_(std::move(path)) {}

// Walks the RIFF chunks from byte 12 until it meets the data chunk, which must come after a usable
// format chunk. The format may be partly filled in when the result is false, so read it only after
// true.
bool WavFileSource::parse(const QByteArray &file, Format *format, QByteArray *samples) {
  const auto *bytes = reinterpret_cast<const uchar *>(file.constData());
  const int64_t size = file.size();
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return false;
  bool haveFormat = false;
  for (int64_t at = 12; at + 8 <= size;) {
    const uint32_t chunk = qFromLittleEndian<quint32>(bytes + at + 4);
    const int64_t body = at + 8;
    const int64_t length = std::min<int64_t>(chunk, size - body);  // a cut file keeps what it has
    if (std::memcmp(bytes + at, "fmt ", 4) == 0 && length >= 16) {
      uint16_t tag = qFromLittleEndian<quint16>(bytes + body);
      // An extensible header keeps the real tag in the first two bytes of its sub-format field at
      // offset 24, hence the 26 bytes needed.
      if (tag == kExtensible && length >= 26) tag = qFromLittleEndian<quint16>(bytes + body + 24);
      format->channels = qFromLittleEndian<quint16>(bytes + body + 2);
      format->sampleRate = static_cast<int32_t>(qFromLittleEndian<quint32>(bytes + body + 4));
      format->bitsPerSample = qFromLittleEndian<quint16>(bytes + body + 14);
      format->isFloat = tag == kFloat;
      haveFormat = (tag == kPcm || tag == kFloat) && format->channels > 0 && format->sampleRate > 0 &&
                   format->bitsPerSample > 0 && format->bitsPerSample % 8 == 0;
    } else if (std::memcmp(bytes + at, "data", 4) == 0) {
      if (!haveFormat) return false;
      *samples = file.mid(static_cast<int>(body), static_cast<int>(length));
      return true;
    }
    // Chunks start at even offsets: a 5-byte body at 20 puts the next header at 26. The declared
    // size is used here, so a cut chunk moves past the end and stops the loop.
    at = body + chunk + (chunk & 1);
  }
  return false;
}

bool WavFileSource::open(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
  close();
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return false;
  Format format;
  QByteArray samples;
  if (!parse(file.readAll(), &format, &samples)) return false;
  // A depth other than 16 is taken as a request for 32-bit float.
  const bool wantFloat = bitsPerSample != 16;
  if (format.sampleRate != sampleRate || format.channels != channels || format.bitsPerSample != (wantFloat ? 32 : 16) ||
      format.isFloat != wantFloat)
    return false;
  frameBytes_ = channels * format.bitsPerSample / 8;
  // Drops an incomplete last frame: with 4-byte frames, 1003 bytes become 1000.
  samples_ = samples.left(samples.size() - samples.size() % frameBytes_);
  sampleRate_ = sampleRate;
  return true;
}

void WavFileSource::close() {
  stop();
  samples_.clear();
  frameBytes_ = 0;
}

bool WavFileSource::start() {
  if (!frameBytes_) return false;
  startMicros_ = SysUtils::Clock::nowMicros();
  framesTaken_ = 0;
  return true;
}

void WavFileSource::stop() { startMicros_ = -1; }

int32_t WavFileSource::read(uint8_t *out, int32_t maxFrames) {
  if (startMicros_ < 0 || maxFrames <= 0) return 0;
  // At 16000 Hz, 20 ms after start() gives 320 frames. With maxFrames 160, this read returns 160
  // and the next one the rest, so a late reader loses nothing.
  const int64_t captured = (SysUtils::Clock::nowMicros() - startMicros_) * sampleRate_ / 1000000;
  const int64_t total = samples_.size() / frameBytes_;
  const int64_t frames = std::min<int64_t>({captured, total, framesTaken_ + maxFrames}) - framesTaken_;
  if (frames <= 0) return 0;
  std::memcpy(out, samples_.constData() + framesTaken_ * frameBytes_, static_cast<size_t>(frames * frameBytes_));
  framesTaken_ += frames;
  return static_cast<int32_t>(frames);
}

}  // namespace sb
