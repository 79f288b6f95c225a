// One export: asks the recorder for one camera's media between two times,
// takes the parts from the export protocol, writes them as received or
// decoded into one or more files (split on a picture size or codec change,
// a gap, or a size limit), and has every file sealed before it reports the
// end. Stepped by a player's clock thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "engine/media/FilterManager.h"
#include "engine/streaming/common/SourceFrameQueue.h"
#include "engine/streaming/export/EPProtocol.h"
#include "engine/streaming/export/ExportFileWriter.h"
#include "engine/streaming/export/ExportTypes.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "sysutils/AprCond.h"
#include "sysutils/AprThread.h"
#include "sysutils/Time64.h"

namespace Streaming {

// One closed file waiting for its seal.
struct ExportFileJob {
  std::string fileName;
  int32_t kind = -1;
  time64_t firstFrame = 0;
  time64_t lastFrame = 0;
  std::string watermarkText;
};

// Session states.
enum ExportSessionState : int32_t {
  kEPStateIdle = 0,
  kEPStateConnecting = 1,
  kEPStateExporting = 2,
  kEPStateRefused = 8,
  kEPStateAllReceived = 9,
  kEPStateStopRequested = 10,
};

class EPSession : public IEPProtocolOwner, public IClockTask {
 public:
  // writer null: the writer of the request's kind (none in deliver-only mode).
  EPSession(const EPCallbacks& callbacks, const SExportParam& param, bool deliverOnly,
            std::unique_ptr<IExportFileWriter> writer = nullptr);
  // Stops both threads (queued seals are dropped), closes an open file so
  // what was written stays readable, then drops the protocol.
  ~EPSession() override;
  EPSession(const EPSession&) = delete;
  EPSession& operator=(const EPSession&) = delete;

  void ClockStep() override { step(); }

  virtual void step();
  void onStatus(int32_t code) override;
  virtual void onConnectReply(int failed);
  virtual void onDisconnected(int flag);
  void pushSourceFrame(int32_t flag, const SysUtils::SourceFrame* frame) override;
  void onEnd(int32_t code) override;
  virtual void connect();
  virtual void stop();
  // kValuePartCounter (int32) or kValueLastWrittenTime (int64); 1, or 0 for another id or null.
  virtual int getValue(int32_t id, void* value);
  virtual void createProtocol();
  // Nothing more reaches the callbacks: the session was released from inside
  // one of them and waits to be deleted on another thread.
  void Silence() { silenced_.store(true); }

  // For checks.
  int32_t State() const { return status_.load(); }
  int32_t Phase() const { return phase_.load(); }
  IEPProtocol* Protocol() { return protocol_.get(); }

  // Picture conversion of a decoded export: I420 (chroma rows of ceil(w/2))
  // to 24-bit blue, green, red, bottom row first.
  static void ConvertI420ToBgrBottomUp(const uint8_t* i420, int32_t width, int32_t height, uint8_t* out);

  // Audio of an ASF file: one block of decoded audio (8- or 16-bit, any
  // channel count and rate) to 8000 Hz, 16-bit, one channel. Converts from
  // the start of the block until the input ends or the output (capacity
  // bytes) is full; returns the bytes written to out and puts the input
  // bytes used in *consumed. Rates that neither divide nor are multiples of
  // 8000 go through a step table that restarts with every call.
  static int32_t convertAudioBlock(const uint8_t* data, int32_t size, int32_t channels, int32_t bitsPerSample,
                                   int32_t sampleRate, uint8_t* out, int32_t capacity, int32_t* consumed);

 protected:
  void Report(int32_t code);
  void SetState(int32_t state);
  // Returns 1 when the export has finished.
  int ProcessExportFinish();
  bool DispatcherEnded() const { return !dispatcher_.isRunning(); }

  const SExportParam param_;
  const bool deliverOnly_;
  std::atomic<int32_t> phase_{0};
  std::atomic<int32_t> status_{kEPStateIdle};
  std::atomic<bool> failureReported_{false};
  std::mutex stateLock_;
  std::mutex protocolLock_;
  std::unique_ptr<IEPProtocol> protocol_;

 private:
  static void DispatcherEntry(const std::atomic<bool>* stop, void* self);
  static void FinisherEntry(const std::atomic<bool>* stop, void* self);
  static int64_t VideoOutput(int32_t error, rodex::FrameBuffer* frame, void* self);
  static int64_t AudioOutput(int32_t error, rodex::FrameBuffer* frame, void* self);
  void Dispatch(const std::atomic<bool>* stop);
  void Finish(const std::atomic<bool>* stop);
  void HandleFrame(SysUtils::SourceFrame* frame);
  void HandleVideo(SysUtils::SourceFrame* frame, uint32_t codec);
  void HandleAudio(SysUtils::SourceFrame* frame, uint32_t codec);

  // Writing (dispatcher thread; the last file also on the clock thread once the dispatcher ended).
  int writeVideoFrame(const rodex::FrameAttributes& frame, bool codecChanged);
  // soundTime: when the frame's first sample was recorded.
  void writeAudioFrame(const rodex::FrameAttributes& frame, time64_t soundTime);
  // Hands out the audio the chain still holds (into the open file) and drops the chain.
  void FlushAudio();
  void startNewPart(time64_t time);
  int openPartFile(bool passThrough, int32_t fourCC, int32_t width, int32_t height);
  void CloseAndQueue();
  void ReportWriteFailureOnce();

  EPCallbacks callbacks_;
  std::atomic<bool> silenced_{false};
  std::unique_ptr<IExportFileWriter> writer_;
  ExportAudioFormat audioFormat_;

  SourceFrameQueue media_{-1};
  SysUtils::AprCond mediaReady_;
  std::mutex takenLock_;
  std::condition_variable taken_;
  SysUtils::AprThread dispatcher_;

  std::mutex jobsLock_;
  std::deque<ExportFileJob> jobs_;
  SysUtils::AprCond jobReady_;
  SysUtils::AprThread finisher_;
  int64_t lastWatermarkLog_ = 0;

  uint32_t videoCodec_ = 0;
  std::unique_ptr<rodex::FilterManager> videoChain_;
  uint32_t audioCodec_ = 0;
  std::unique_ptr<rodex::FilterManager> audioChain_;

  std::string fileName_;
  bool partOpen_ = false;
  time64_t firstFrame_ = 0;
  std::atomic<time64_t> lastWritten_{0};
  int32_t fileWidth_ = 0;
  int32_t fileHeight_ = 0;
  std::atomic<bool> accepting_{true};
  std::atomic<int32_t> partCounter_{0};
  uint64_t bytesWritten_ = 0;
  int64_t negativeGaps_ = 0;
  time64_t sessionStart_ = 0;
  std::atomic<bool> writeFailureReported_{false};
};

}  // namespace Streaming
