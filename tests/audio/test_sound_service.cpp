// The event tone: heard exactly while sounds are allowed, never otherwise,
// and the setting kept in the user defaults.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <vector>

#include "AudioTestSupport.h"
#include "Classes/Audio/SoundService.h"
#include "Classes/Platform/UserDefaults.h"

namespace {

std::vector<float> toneAsHeard(size_t frames) {
  std::vector<float> out(frames, 0.0f);
  const std::vector<int16_t> tone = sb::SoundService::tone();
  for (size_t i = 0; i < tone.size() && i < frames; ++i) out[i] = static_cast<float>(tone[i]) / 32768.0f;
  return out;
}

TEST(SoundService, PlaysTheToneOnlyWhileSoundsAreAllowed) {
  ASSERT_TRUE(audio_tests::kNullDriver);
  audio_tests::Loopback loopback(sb::SoundService::kSampleRate);
  ASSERT_TRUE(loopback.available());
  QTemporaryDir folder;
  sb::UserDefaults defaults(folder.filePath("defaults.ini"));
  sb::SoundService::Options options;
  options.openDevice = [&] { return loopback.openDevice(); };
  options.contextAttributes = loopback.attributes();
  options.defaults = &defaults;
  sb::SoundService sound(options);
  const size_t frames = sb::SoundService::tone().size() + 100;

  EXPECT_TRUE(sound.soundsAllowed()) << "allowed until the user says otherwise";
  ASSERT_TRUE(sound.playEventSound());
  EXPECT_EQ(loopback.render(static_cast<int>(frames)), toneAsHeard(frames));

  sound.setSoundsAllowed(false);
  EXPECT_FALSE(defaults.value(sb::SoundService::kSoundsAllowed).toBool());
  EXPECT_FALSE(sound.playEventSound());
  EXPECT_EQ(loopback.render(static_cast<int>(frames)), std::vector<float>(frames, 0.0f));

  // Another service over the same defaults keeps the user's choice.
  sb::SoundService::Options later = options;
  later.openDevice = [] { return static_cast<ALCdevice *>(nullptr); };
  EXPECT_FALSE(sb::SoundService(later).soundsAllowed());
}

TEST(SoundService, WithoutADeviceItIsSilent) {
  ASSERT_TRUE(audio_tests::kNullDriver);
  sb::SoundService::Options options;
  options.openDevice = [] { return static_cast<ALCdevice *>(nullptr); };
  sb::SoundService sound(options);
  EXPECT_TRUE(sound.soundsAllowed());
  EXPECT_FALSE(sound.playEventSound());
  EXPECT_FALSE(sound.playEventSound());
  // The null output of the tests is a device: the tone is played there.
  EXPECT_TRUE(sb::SoundService().playEventSound());
}

}  // namespace
