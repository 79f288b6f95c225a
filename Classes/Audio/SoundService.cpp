/*
 * Plays a short synthesised tone for events, on a context of its own that is opened only when the
 * first allowed sound is due. open() loads the samples of tone() into one buffer and attaches it
 * to one source, which playEventSound then restarts for each event. The switch for sounds lives in
 * options_.defaults when given, otherwise in allowed_.
 */
#include "Classes/Audio/SoundService.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "Classes/Platform/UserDefaults.h"

namespace sb {

const char SoundService::kSoundsAllowed[] = "soundsAllowed";

SoundService::SoundService() : SoundService(Options()) {}

SoundService::SoundService(Options options) : options_(std::move(options)) {}

SoundService::~SoundService() {
  if (!context_) return;
  {
    AlContext::Scope scope(*context_);
    if (scope) {
      // The source goes before the buffer, because a buffer still attached to a source cannot be
      // deleted.
      if (source_) {
        alSourceStop(source_);
        alDeleteSources(1, &source_);
      }
      if (buffer_) alDeleteBuffers(1, &buffer_);
      AlContext::check("releasing the event tone");
    }
  }
  context_.reset();
}

bool SoundService::soundsAllowed() const {
  // Sounds count as allowed until a value has been stored.
  if (options_.defaults) return options_.defaults->value(QString::fromLatin1(kSoundsAllowed), true).toBool();
  return allowed_;
}

void SoundService::setSoundsAllowed(bool allowed) {
  if (options_.defaults)
    options_.defaults->setValue(QString::fromLatin1(kSoundsAllowed), allowed);
  else
    allowed_ = allowed;
}

std::vector<int16_t> SoundService::tone() {
  const int count = kSampleRate * kToneMs / 1000;
  const int fade = kSampleRate / 200;  // 5 ms in and out, so the tone does not click
  std::vector<int16_t> samples(static_cast<size_t>(count));
  const double pi = std::acos(-1.0);
  for (int i = 0; i < count; ++i) {
    // The smallest of the three wins: 0 at the first and last sample, 1 in the middle. Halfway
    // through a fade it is 0.5, which limits the amplitude to 6000 of 12000.
    const double envelope = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(count - 1 - i) / fade});
    samples[static_cast<size_t>(i)] =
        static_cast<int16_t>(std::lround(12000.0 * envelope * std::sin(2.0 * pi * kToneHz * i / kSampleRate)));
  }
  return samples;
}

bool SoundService::open() {
  // The device is tried once; later calls only report whether the context and the source exist.
  if (context_) return context_->valid() && source_ != 0;
  ALCdevice *device = options_.openDevice ? options_.openDevice() : alcOpenDevice(nullptr);
  if (!device) qWarning("OpenAL: no output device; event sounds are silent");
  context_ = std::make_unique<AlContext>(device, options_.contextAttributes);
  AlContext::Scope scope(*context_);
  if (!scope) return false;
  const std::vector<int16_t> samples = tone();
  alGenBuffers(1, &buffer_);
  if (!AlContext::check("making the event tone")) {
    buffer_ = 0;
    return false;
  }
  alBufferData(buffer_, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * sizeof(int16_t)),
               kSampleRate);
  alGenSources(1, &source_);
  if (!AlContext::check("making the event source")) {
    source_ = 0;
    return false;
  }
  alSourcei(source_, AL_BUFFER, static_cast<ALint>(buffer_));
  return AlContext::check("loading the event tone");
}

bool SoundService::playEventSound() {
  if (!soundsAllowed() || !open()) return false;
  AlContext::Scope scope(*context_);
  if (!scope) return false;
  // A tone still sounding is cut off and begins anew, so events in quick succession never overlap.
  alSourceStop(source_);
  alSourcePlay(source_);
  return AlContext::check("playing the event tone");
}

}  // namespace sb
