/*
 * Records from an OpenAL capture device that the caller polls: read() takes what has gathered and
 * never waits for more. The capture calls work on the device itself and need no current context,
 * so no AlContext::Scope appears here. While device_ is null, start() fails and read() gives 0
 * frames.
 */
#include "Classes/Audio/OpenAlCaptureSource.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <QtGlobal>

namespace sb {

namespace {
// Half a second of audio waits in the device between two polls at most.
constexpr int32_t kDeviceBufferDivisor = 2;
}  // namespace

OpenAlCaptureSource::~OpenAlCaptureSource() { close(); }

bool OpenAlCaptureSource::open(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
  close();
  if (sampleRate <= 0 || (channels != 1 && channels != 2)) return false;
  ALenum format;
  if (bitsPerSample == 16)
    format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  else
    format = channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32;
  // The last argument counts frames, not bytes: 48000 Hz asks for 24000.
  device_ = alcCaptureOpenDevice(nullptr, static_cast<ALCuint>(sampleRate), format, sampleRate / kDeviceBufferDivisor);
  if (!device_)
    qWarning("OpenAL: no capture device for %d Hz, %d channels, %d bits", sampleRate, channels, bitsPerSample);
  return device_ != nullptr;
}

void OpenAlCaptureSource::close() {
  if (!device_) return;
  alcCaptureStop(device_);
  alcCaptureCloseDevice(device_);
  device_ = nullptr;
}

bool OpenAlCaptureSource::start() {
  if (!device_) return false;
  alcCaptureStart(device_);
  // alcCaptureStart returns nothing, so the device's error state is the only sign of failure.
  return alcGetError(device_) == ALC_NO_ERROR;
}

void OpenAlCaptureSource::stop() {
  if (device_) alcCaptureStop(device_);
}

int32_t OpenAlCaptureSource::read(uint8_t *out, int32_t maxFrames) {
  if (!device_ || maxFrames <= 0) return 0;
  ALCint available = 0;
  alcGetIntegerv(device_, ALC_CAPTURE_SAMPLES, 1, &available);
  if (alcGetError(device_) != ALC_NO_ERROR || available <= 0) return 0;
  // Asking for more frames than are ready is an error. With 300 ready and room for 220, the other
  // 80 wait for the next read.
  const ALCint frames = available < maxFrames ? available : maxFrames;
  alcCaptureSamples(device_, out, frames);
  return alcGetError(device_) == ALC_NO_ERROR ? frames : 0;
}

}  // namespace sb
