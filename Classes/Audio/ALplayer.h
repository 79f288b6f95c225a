// The audio output of an opened site: decoded PCM blocks of the live view and
// of playback wait in a short queue, and a 10 ms tick on the main thread moves
// one block at a time into an OpenAL buffer queued on one streaming source,
// restarts the source once it has run dry and reclaims the buffers it played.
// Blocks arrive on the engine's threads; the queue has a lock of its own.
//
// A change of sample rate or format, and a queue that grows past 50 blocks,
// drop the audio still waiting: late audio is never played. Without an output
// device the player is disabled and every call does nothing.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <QByteArray>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/Audio/AlContext.h"
#include "Classes/Audio/MainThreadTick.h"
#include "Classes/Bridge/BridgeServices.h"

namespace sb {

class ALplayer : public AudioOutput {
 public:
  static constexpr int kMaxWaitingBlocks = 50;
  static constexpr int kTickMs = 10;

  struct Options {
    // Opens the device to play on; none: the default output device.
    std::function<ALCdevice *()> openDevice;
    // The context's zero-terminated attribute list; empty: none.
    std::vector<ALCint> contextAttributes;
    // Feed the source from a repeating main-thread timer; off: the owner
    // calls updataQueueBuffer.
    bool tick = true;
  };

  ALplayer();
  explicit ALplayer(Options options);
  ~ALplayer() override;
  ALplayer(const ALplayer &) = delete;
  ALplayer &operator=(const ALplayer &) = delete;

  // AudioOutput
  void initOpenAL() override;
  void updateAudioDataToQueue(const AudioData &data) override;
  void cleanQueueBuffer() override;
  void stopSound() override;
  void cleanUpOpenALID() override;
  void cleanUpOpenAL() override;

  // Moves the oldest waiting block into the source.
  void getNextBuffer();
  // One tick: false when nothing waited or the source had to be started.
  bool updataQueueBuffer();
  void playSound();

  // False when no device could be opened, or after cleanUpOpenAL.
  bool isEnabled() const;
  int waitingBlocks() const;
  ALenum format() const;
  int32_t sampleRate() const;
  // The OpenAL name of the source; 0 when there is none.
  ALuint source() const { return outSourceID; }

 private:
  // Unqueues and deletes the buffers the source has finished. Inside a Scope.
  void reclaimProcessed();

  Options options_;
  std::unique_ptr<AlContext> context_;
  ALuint outSourceID = 0;
  mutable std::mutex ticketCondition;  // guards the queue, ALFormat and ALSampleRate
  std::deque<QByteArray> AudioBufferList;
  ALenum ALFormat = 0;
  int32_t ALSampleRate = 0;
  std::unique_ptr<MainThreadTick> tick_;
};

}  // namespace sb
