// What the audio tests share: OpenAL-soft on its null output (unless the
// caller chose a driver), an application object for the main-thread timers,
// and a loopback device that renders a player's output into memory.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstdlib>
#include <vector>

#include "support/AgentTestApp.h"

namespace audio_tests {

// Before the first OpenAL call of the program: the null output.
inline const bool kNullDriver = (setenv("ALSOFT_DRIVERS", "null", 0), true);

// A loopback device rendering float samples, one channel at `rate` Hz;
// openDevice() hands it to a player, render() takes its output.
class Loopback {
 public:
  explicit Loopback(ALCint rate) : rate_(rate) {
    open_ = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  }
  bool available() const { return open_ && render_; }

  ALCdevice *openDevice() {
    device_ = open_ ? open_(nullptr) : nullptr;
    return device_;
  }
  std::vector<ALCint> attributes() const {
    return {ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT, ALC_FORMAT_TYPE_SOFT,
            ALC_FLOAT_SOFT,           ALC_FREQUENCY, rate_,
            ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,     0};
  }
  std::vector<float> render(int frames) {
    std::vector<float> out(static_cast<size_t>(frames));
    render_(device_, out.data(), frames);
    return out;
  }

 private:
  ALCint rate_;
  LPALCLOOPBACKOPENDEVICESOFT open_ = nullptr;
  LPALCRENDERSAMPLESSOFT render_ = nullptr;
  ALCdevice *device_ = nullptr;
};

}  // namespace audio_tests
