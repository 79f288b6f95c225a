// The audio output: what reaches the device is exactly the PCM queued, one
// block per tick, and what a flush or a change of format drops is never heard.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "Classes/Audio/ALplayer.h"
#include "Classes/Platform/MainThread.h"

namespace {

// The loopback device and the blocks share this rate, so no resampling takes place and the tests
// can compare rendered samples for exact equality.
constexpr int32_t kRate = 8000;
constexpr int kFrames = 80;  // 10 ms

// kFrames 16-bit samples, each block its own ramp starting at `base`.
std::vector<int16_t> block(int16_t base) {
  std::vector<int16_t> samples(kFrames);
  // The slope makes every sample of a block differ from its neighbours, so a lost, repeated or
  // shifted sample shows. A ramp climbs 37 * 79 = 2923 above its base: block(9000) ends at 11923.
  // A base above 29844 would no longer fit 16 bits.
  for (int i = 0; i < kFrames; ++i) samples[static_cast<size_t>(i)] = static_cast<int16_t>(base + 37 * i);
  return samples;
}

// Wraps the samples without copying them: `data` points into the vector, which must outlive the
// use of the result. The length counts bytes, so one mono block of 80 samples gives 160.
sb::AudioData dataOf(const std::vector<int16_t> &samples, int32_t rate = kRate, int32_t channels = 1) {
  sb::AudioData data;
  data.data = reinterpret_cast<const char *>(samples.data());
  data.length = static_cast<int32_t>(samples.size() * sizeof(int16_t));
  data.sampleRate = rate;
  data.bitsPerSample = 16;
  data.channels = channels;
  return data;
}

class PlayerOnLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(audio_tests::kNullDriver);
    ASSERT_TRUE(loopback.available()) << "OpenAL-soft without its loopback device";
    sb::ALplayer::Options options;
    options.openDevice = [this] { return loopback.openDevice(); };
    // These attributes make the device render mono floats at kRate, the layout render() expects,
    // with the output limiter off so that it cannot alter the levels.
    options.contextAttributes = loopback.attributes();
    // Without the player's own tick, each updataQueueBuffer() call in a test is exactly one tick,
    // and the counts between calls are predictable.
    options.tick = false;
    player = std::make_unique<sb::ALplayer>(options);
    player->initOpenAL();
    ASSERT_TRUE(player->isEnabled());
  }

  // The samples as the device plays them.
  static std::vector<float> heard(const std::vector<std::vector<int16_t>> &blocks) {
    // Dividing a 16-bit value by 32768 is exact in a float (100 becomes 0.0030517578125), which is
    // why the tests can use EXPECT_EQ on whole vectors instead of a tolerance.
    std::vector<float> out;
    for (const auto &b : blocks)
      for (int16_t s : b) out.push_back(static_cast<float>(s) / 32768.0f);
    return out;
  }

  // Declared before the player so that it is destroyed after it: the player's device came from
  // this object.
  audio_tests::Loopback loopback{kRate};
  std::unique_ptr<sb::ALplayer> player;
};

TEST_F(PlayerOnLoopback, PlaysExactlyTheQueuedBlocksOnePerTick) {
  const std::vector<std::vector<int16_t>> blocks = {block(100), block(-3000), block(9000)};
  for (const auto &b : blocks) player->updateAudioDataToQueue(dataOf(b));
  EXPECT_EQ(player->waitingBlocks(), 3);

  // The result tells whether the source was already playing when the block was added. False
  // therefore covers two cases, a source just started and an empty queue; the waiting count tells
  // them apart.
  EXPECT_FALSE(player->updataQueueBuffer()) << "the first block starts the source";
  EXPECT_EQ(player->waitingBlocks(), 2);
  EXPECT_TRUE(player->updataQueueBuffer());
  EXPECT_TRUE(player->updataQueueBuffer());
  EXPECT_EQ(player->waitingBlocks(), 0);
  EXPECT_FALSE(player->updataQueueBuffer()) << "nothing waits";

  // The loopback's time moves only when render() is called, so all three blocks are on the source
  // before the first frame is played.
  EXPECT_EQ(loopback.render(3 * kFrames), heard(blocks));
  EXPECT_EQ(loopback.render(kFrames), std::vector<float>(kFrames, 0.0f)) << "nothing more was queued";
}

TEST_F(PlayerOnLoopback, AFlushDropsWaitingBlocksAndWhatTheStopCutOff) {
  const auto a = block(1000), b = block(2000), c = block(3000), fresh = block(-5000);
  for (const auto *x : {&a, &b, &c}) player->updateAudioDataToQueue(dataOf(*x));
  player->updataQueueBuffer();  // a on the source
  // Stops 40 frames into a block of 80, which leaves a remainder of `a` for the stop to cut off
  // while `b` and `c` still wait.
  const std::vector<float> half = loopback.render(kFrames / 2);
  const std::vector<float> whole = heard({a});
  EXPECT_EQ(half, std::vector<float>(whole.begin(), whole.begin() + kFrames / 2));

  // What the bridge does when the audio source changes.
  player->cleanQueueBuffer();
  // The two calls cover different blocks: cleanQueueBuffer() empties the waiting queue, while
  // stopSound() silences what the source already holds.
  player->stopSound();
  EXPECT_EQ(player->waitingBlocks(), 0);
  EXPECT_EQ(loopback.render(kFrames), std::vector<float>(kFrames, 0.0f));
  EXPECT_FALSE(player->updataQueueBuffer()) << "a tick with nothing waiting leaves the stopped source alone";

  // The next block starts the source again, and only it is heard.
  player->updateAudioDataToQueue(dataOf(fresh));
  EXPECT_FALSE(player->updataQueueBuffer());
  // Rendering twice the block's length also checks what follows it: a remainder of `a` would show
  // up in place of the 80 zeros.
  EXPECT_EQ(loopback.render(2 * kFrames), heard({fresh, std::vector<int16_t>(kFrames, 0)}));
}

TEST_F(PlayerOnLoopback, ASourceThatRanDryIsNotHeardTwice) {
  const auto a = block(500), b = block(700), later = block(-700);
  player->updateAudioDataToQueue(dataOf(a));
  player->updateAudioDataToQueue(dataOf(b));
  player->updataQueueBuffer();
  player->updataQueueBuffer();
  // The third block's worth of frames has no data behind it, so the source runs out and stops by
  // itself.
  EXPECT_EQ(loopback.render(3 * kFrames), heard({a, b, std::vector<int16_t>(kFrames, 0)}));

  player->updateAudioDataToQueue(dataOf(later));
  EXPECT_FALSE(player->updataQueueBuffer()) << "the source had stopped";
  // OpenAL restarts a stopped source from the first buffer still attached to it, so the played
  // buffers of `a` and `b` must be gone before the restart or they would be heard again here.
  EXPECT_EQ(loopback.render(kFrames), heard({later}));
}

TEST_F(PlayerOnLoopback, AFormatChangeDropsTheWaitingBlocksAndPlaysInTheNewFormat) {
  const auto mono = block(100);
  std::vector<int16_t> stereo(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    // Stereo samples are interleaved: frame i has its left sample at 2 * i and its right one at 2
    // * i + 1.
    stereo[static_cast<size_t>(2 * i)] = static_cast<int16_t>(4000 + i);
    stereo[static_cast<size_t>(2 * i + 1)] = 0;
  }
  player->updateAudioDataToQueue(dataOf(mono));
  player->updateAudioDataToQueue(dataOf(mono));
  player->updateAudioDataToQueue(dataOf(stereo, kRate, 2));
  // Three blocks were handed over, but the change from one channel to two drops both mono ones, so
  // only the stereo block waits.
  EXPECT_EQ(player->waitingBlocks(), 1);
  EXPECT_EQ(player->format(), AL_FORMAT_STEREO16);
  player->updataQueueBuffer();
  // The mono device adds the two channels: the ramp of the left one, silence
  // on the right.
  std::vector<float> ramp;
  for (int i = 0; i < kFrames; ++i) ramp.push_back((4000 + i) / 32768.0f);
  EXPECT_EQ(loopback.render(kFrames), ramp);
}

// The queue's rules, one row each: the blocks handed over, then what waits.
TEST(PlayerQueue, KeepsAtMostFiftyBlocksAndDropsOnRateOrFormatChanges) {
  ASSERT_TRUE(audio_tests::kNullDriver);
  const auto samples = block(0);
  std::vector<uint8_t> eightBit(kFrames, 0x80);
  auto bits8 = [&] {
    sb::AudioData d;
    d.data = reinterpret_cast<const char *>(eightBit.data());
    // One byte per sample here, so the byte length equals the frame count.
    d.length = kFrames;
    d.sampleRate = kRate;
    d.bitsPerSample = 8;
    d.channels = 1;
    return d;
  };
  // Changes a copy of an acceptable block, so each refused row differs from it in a single field
  // and the refusal can only come from that field.
  auto with = [&](std::function<void(sb::AudioData &)> change) {
    sb::AudioData d = dataOf(samples);
    change(d);
    return d;
  };
  const sb::AudioData plain = dataOf(samples);
  // The format and rate are those expected after the last block; a refused block must leave the
  // ones set by the block before it.
  struct Row {
    const char *name;
    std::vector<sb::AudioData> blocks;
    int waiting;
    ALenum format;
    int32_t rate;
  };
  const std::vector<Row> rows = {
      {"fifty wait", std::vector<sb::AudioData>(50, plain), 50, AL_FORMAT_MONO16, kRate},
      {"the 51st empties the queue first", std::vector<sb::AudioData>(51, plain), 1, AL_FORMAT_MONO16, kRate},
      {"8000 Hz then 16000 Hz",
       {plain, plain, with([](sb::AudioData &d) { d.sampleRate = 16000; })},
       1,
       AL_FORMAT_MONO16,
       16000},
      {"16-bit then 8-bit", {plain, bits8()}, 1, AL_FORMAT_MONO8, kRate},
      {"24-bit is refused", {plain, with([](sb::AudioData &d) { d.bitsPerSample = 24; })}, 1, AL_FORMAT_MONO16, kRate},
      {"three channels are refused",
       {plain, with([](sb::AudioData &d) { d.channels = 3; })},
       1,
       AL_FORMAT_MONO16,
       kRate},
      {"half a sample is refused", {plain, with([](sb::AudioData &d) { d.length = 3; })}, 1, AL_FORMAT_MONO16, kRate},
      {"no bytes are refused", {plain, with([](sb::AudioData &d) { d.data = nullptr; })}, 1, AL_FORMAT_MONO16, kRate},
      {"a rate of 0 is refused", {plain, with([](sb::AudioData &d) { d.sampleRate = 0; })}, 1, AL_FORMAT_MONO16, kRate},
  };
  for (const Row &row : rows) {
    sb::ALplayer::Options options;
    options.tick = false;
    // The queue's rules hold with no device open, and with the tick off nothing drains the queue
    // before it is counted.
    options.openDevice = [] { return static_cast<ALCdevice *>(nullptr); };
    sb::ALplayer player(options);
    player.initOpenAL();
    for (const sb::AudioData &d : row.blocks) player.updateAudioDataToQueue(d);
    EXPECT_EQ(player.waitingBlocks(), row.waiting) << row.name;
    EXPECT_EQ(player.format(), row.format) << row.name;
    EXPECT_EQ(player.sampleRate(), row.rate) << row.name;
  }
}

TEST(PlayerWithoutDevice, IsDisabledAndItsCallsDoNothing) {
  ASSERT_TRUE(audio_tests::kNullDriver);
  sb::ALplayer::Options options;
  options.openDevice = [] { return static_cast<ALCdevice *>(nullptr); };
  sb::ALplayer player(options);
  player.initOpenAL();
  EXPECT_FALSE(player.isEnabled());
  const auto samples = block(1);
  player.updateAudioDataToQueue(dataOf(samples));
  EXPECT_FALSE(player.updataQueueBuffer());
  player.playSound();
  player.cleanQueueBuffer();
  player.stopSound();
  player.cleanUpOpenALID();
  player.cleanUpOpenAL();
  // This count comes after cleanQueueBuffer(), so it does not tell whether the block was taken in
  // the first place.
  EXPECT_EQ(player.waitingBlocks(), 0);
}

// The default device (the null output here) fed by the player's own 10 ms
// main-thread tick, with blocks arriving from another thread.
TEST(PlayerOnDefaultDevice, ItsTickFeedsTheSourceUntilNothingWaits) {
  ASSERT_TRUE(audio_tests::kNullDriver);
  AgentTestApp();
  sb::MainThread::attach();
  sb::ALplayer player;
  player.initOpenAL();
  ASSERT_TRUE(player.isEnabled());
  const auto samples = block(100);
  std::thread engine([&] {
    for (int i = 0; i < 5; ++i) player.updateAudioDataToQueue(dataOf(samples));
  });
  // Joining before any events are processed means that all five blocks have been handed over
  // before the main thread's timer can run.
  engine.join();
  // The time limit turns a tick that never comes into a failed count below instead of a test that
  // hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (player.waitingBlocks() > 0 && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(player.waitingBlocks(), 0);
  player.cleanUpOpenALID();
  player.cleanUpOpenAL();
  EXPECT_FALSE(player.isEnabled());
}

}  // namespace
