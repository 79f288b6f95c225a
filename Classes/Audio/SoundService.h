// The short tone an incoming event plays while the user allows notification
// sounds. It has an OpenAL context of its own beside the site's audio output;
// without an output device it stays silent.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <functional>
#include <memory>
#include <vector>

#include "Classes/Audio/AlContext.h"

namespace sb {

class UserDefaults;

class SoundService {
 public:
  // The user-defaults key of the "sounds allowed" setting (default YES).
  static const char kSoundsAllowed[];  // "soundsAllowed"
  static constexpr int kToneHz = 880;
  static constexpr int kToneMs = 150;
  static constexpr int kSampleRate = 22050;

  struct Options {
    // Opens the device to play on; none: the default output device.
    std::function<ALCdevice *()> openDevice;
    std::vector<ALCint> contextAttributes;
    // Where the setting is kept; none: allowed unless set otherwise here.
    UserDefaults *defaults = nullptr;
  };

  SoundService();
  explicit SoundService(Options options);
  ~SoundService();
  SoundService(const SoundService &) = delete;
  SoundService &operator=(const SoundService &) = delete;

  bool soundsAllowed() const;
  void setSoundsAllowed(bool allowed);

  // Plays the event tone once (again from its start when it is still
  // playing); false when sounds are not allowed or there is no device.
  bool playEventSound();

  // The tone's samples (16-bit mono at kSampleRate).
  static std::vector<int16_t> tone();

 private:
  bool open();

  Options options_;
  bool allowed_ = true;  // without defaults
  std::unique_ptr<AlContext> context_;
  ALuint source_ = 0;
  ALuint buffer_ = 0;
};

}  // namespace sb
