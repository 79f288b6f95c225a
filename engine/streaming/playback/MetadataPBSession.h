// Playback of a metadata source: the session asks the server for
// transactions (seek, next and previous transaction requests), keeps about
// ten seconds of them ahead of the clock, and its handler hands each record
// to the session's video callback as soon as it is ready.
#pragma once

#include <atomic>
#include <memory>

#include "engine/streaming/playback/PBHandlers.h"
#include "engine/streaming/playback/PBSession.h"

namespace Streaming {

extern const char kMetadataCallbackTag[];  // "MetadataPBSession data callback"

class PBMetadataHandler : public BaseHandler {
 public:
  using StatusFn = void (*)(int32_t code, void* user);
  PBMetadataHandler(SessionStatus* status, const PlaybackCallbacks& callbacks, PlaybackPlayer* player,
                    StatusFn statusFn, void* statusUser);
  ~PBMetadataHandler() override;

  // A step against the counter's sign first resets it to 0.
  void AddStepCount(int n);
  int32_t StepCount() const { return stepCount_.load(); }

 protected:
  void DoDecode(const std::atomic<bool>* stop) override;
  void DeliverLoop(const std::atomic<bool>* stop) override;
  void OnFilterOutput(int32_t error, rodex::FrameBuffer* frame) override;

 private:
  SessionStatus* status_;
  PlaybackCallbacks callbacks_;
  PlaybackPlayer* player_;
  StatusFn statusFn_;
  void* statusUser_;
  std::atomic<int32_t> stepCount_{0};
};

class MetadataPBSession : public PBSession {
 public:
  MetadataPBSession(PlaybackPlayer* player, const SConnectInfo* info, const PlaybackCallbacks& callbacks);
  // Stops the session thread and the connection, then the handler.
  ~MetadataPBSession() override;

  void Start() override;
  void AddStepCount(int n) override;
  bool SendPrev();

  void responseSourceFrameGot(int flag, const SysUtils::SourceFrame* item) override;
  void responseDone(int notPicture) override;

  // For checks.
  int32_t StepCount() const { return steps_.load(); }

 protected:
  // Second generation, whatever the record names.
  IPBProtocol* CreateProtocol() override;
  // Playing forwards, after what was received before the connection was lost.
  time64_t ConnectTarget(time64_t clock) override;

 private:
  static void MetaRunEntry(const std::atomic<bool>* stop, void* self);
  static void MetaStatus(int32_t code, void* self);
  void MetaRun(const std::atomic<bool>* stop);

  std::unique_ptr<PBMetadataHandler> meta_;
  std::atomic<bool> emptyResult_{false};
  // The player asked for something new (a direction or a seek) while a
  // request was on its way: its answer, even an empty one, lets the thread
  // act on it at once instead of holding the next request.
  std::atomic<bool> playerMoved_{false};
  std::atomic<bool> prevRequested_{false};
  std::atomic<bool> nextRequested_{false};
  std::atomic<int32_t> steps_{0};
  // Forwards, where the transactions received for the current position end
  // (the target of its last seek until one comes); not used in reverse.
  std::atomic<time64_t> resumeAt_{0};
};

}  // namespace Streaming
