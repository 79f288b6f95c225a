/*
 * Runs one export: asks the recorder for a time range, queues the media parts that come back, and
 * writes them to one or more files or hands the frames to a callback. The protocol fills the queue
 * through pushSourceFrame, the dispatcher thread empties it through the filter chains or straight
 * into writeVideoFrame, and the finisher thread seals the closed files. createProtocol and connect
 * come first; after them step has to be called again and again, as it sends the request, watches
 * for failure and drives the finish. The writing state is the dispatcher's until that thread has
 * ended; then step's thread closes the last file.
 */
#include "engine/streaming/export/EPSession.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "engine/media/BaseFilter.h"
#include "engine/media/FilterChain.h"
#include "engine/media/HeaderProbes.h"
#include "engine/media/MimeCodecTable.h"
#include "engine/streaming/common/SourceFrameMedia.h"
#include "engine/streaming/export/ExportSettings.h"
#include "engine/streaming/export/ExportWatermark.h"
#include "sysutils/EngineLog.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Log.h"
#include "sysutils/Platform.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/Clock.h"

namespace Streaming {

namespace {

// Audio of an ASF file is converted in blocks of this many bytes, each
// written this much later than the one before.
constexpr uint32_t kAudioBlockBytes = 65536;
constexpr int64_t kAudioBlockStepMs = 4000;

constexpr char kWatermarkLogFormat[] = "[%s] adding watermark for last file~. \r\n";
constexpr char kFinishTag[] = "ProcessExportFinish";

// The export request's type field: 1 asks the recorder only to deliver the parts.
constexpr int32_t kRequestTypeFile = 0;
constexpr int32_t kRequestTypeDeliver = 1;

// A kind outside the list gives an empty extension, so openPartFile then uses the path as it
// stands.
const char* ExtensionOf(int32_t kind) {
  switch (kind) {
    case kContainerAvi1:
    case kContainerAvi2:
    case kContainerAvi3:
      return ".AVI";
    case kContainerMov:
      return ".MOV";
    case kContainerAsf:
      return ".ASF";
    default:
      return "";
  }
}

constexpr int64_t kTicksPerSecond = 10000000;  // time64_t counts 100 ns
constexpr int64_t kTicksPerMilli = 10000;

// Rounds toward minus infinity: sound placed before a file's first picture
// stays before it.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// The colour sums can leave the byte range: luma 255 without colour gives 71350 >> 8 = 278, which
// a plain cast would wrap to 22.
uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

EPSession::EPSession(const EPCallbacks& callbacks, const SExportParam& param, bool deliverOnly,
                     std::unique_ptr<IExportFileWriter> writer)
    : param_(param), deliverOnly_(deliverOnly), callbacks_(callbacks), mediaReady_(false), jobReady_(false) {
  // A deliver-only export keeps writer_ empty, even if a writer was passed in; the writing code
  // tests for that.
  if (!deliverOnly_) writer_ = writer ? std::move(writer) : CreateExportFileWriter(param_.kind);
  sessionStart_ = param_.startTime;
  // The threads start last because they use the members set above as soon as they run.
  dispatcher_.start(&EPSession::DispatcherEntry, this);
  finisher_.start(&EPSession::FinisherEntry, this);
}

// The order matters. The queue is aborted and taken_ notified first, so that a reader held in
// pushSourceFrame gets out; it waits there under the protocol's session lock, which the protocol's
// destructor needs. The chains and the writer go only after both threads have been joined, since
// the dispatcher uses them without a lock. Files still waiting for their seal stay unsealed.
EPSession::~EPSession() {
  dispatcher_.stop();
  media_.Abort();
  mediaReady_.signal();
  taken_.notify_all();
  dispatcher_.join();
  media_.Clear();
  finisher_.stop();
  jobReady_.signal();
  finisher_.join();
  {
    std::lock_guard<std::mutex> lock(jobsLock_);
    jobs_.clear();
  }
  {
    // The protocol goes before the pointer is cleared: until its destructor
    // has detached us, its reader events may still read the pointer.
    std::lock_guard<std::mutex> lock(protocolLock_);
    delete protocol_.get();
    (void)protocol_.release();
  }
  videoChain_.reset();
  audioChain_.reset();
  // What was written stays a readable file, though without a seal.
  if (writer_ && writer_->IsOpen()) writer_->Close();
}

// An earlier protocol is destroyed before the new one is made, so two connections never exist side
// by side. Any generation value other than kGenerationFirst gets the "/api/export" protocol.
void EPSession::createProtocol() {
  std::lock_guard<std::mutex> lock(protocolLock_);
  protocol_.reset();
  const SConnectInfo& c = param_.connection;
  if (c.protocolGeneration != kGenerationFirst)
    protocol_.reset(new EPProtocol(this, c.userName, c.password, true));
  else
    protocol_.reset(new EPProtocolBorea(this, c.userName, c.password, true));
}

void EPSession::connect() {
  // Connecting before the connect starts: its answer may come on the
  // reactor's thread before this one goes on, and must not be overwritten.
  SetState(kEPStateConnecting);
  std::lock_guard<std::mutex> lock(protocolLock_);
  if (protocol_) protocol_->connect(param_.connection.host, param_.connection.port);
}

// A stop request that was taken leaves the connection open, and the state shows that the stop is
// pending. If requestStop returns 0, the connection is closed here and the state is idle at once.
// stateLock_ is taken inside protocolLock_, so code holding stateLock_ must not go on to take
// protocolLock_.
void EPSession::stop() {
  std::lock_guard<std::mutex> lock(protocolLock_);
  if (!protocol_) return;
  if (protocol_->requestStop()) {
    SetState(kEPStateStopRequested);
  } else {
    protocol_->close();
    SetState(kEPStateIdle);
  }
}

// The store is atomic by itself; the lock keeps it from falling between the check and the store in
// onStatus, which could otherwise overwrite a state set in the meantime.
void EPSession::SetState(int32_t state) {
  std::lock_guard<std::mutex> lock(stateLock_);
  status_.store(state);
}

// The callback runs on the calling thread, which may be the protocol's, the dispatcher's or the
// one calling step, so it must cope with calls from several threads.
void EPSession::Report(int32_t code) {
  if (callbacks_.status && !silenced_.load()) callbacks_.status(code, callbacks_.statusUser);
}

// The four codes tested here end the connection. A failed connection and fault 5001 make the state
// idle, a refusal has a state of its own, and kEPClosedWhileWaiting leaves the state alone but is
// still reported. Other codes are only passed on.
void EPSession::onStatus(int32_t code) {
  if (code == kEPConnectionFailed || code == kEPRefused || code == kEPFault5001 || code == kEPClosedWhileWaiting) {
    // No lock here: the protocol calls in under its own session lock, which
    // its destruction takes, so it stays in place for the call.
    if (protocol_) protocol_->close();
    std::lock_guard<std::mutex> lock(stateLock_);
    // Once everything has arrived, losing the connection does no harm: the code is not reported
    // and the state stays, so that step still goes on to finish the files.
    if (status_.load() == kEPStateAllReceived) return;
    if (code == kEPConnectionFailed || code == kEPFault5001)
      status_.store(kEPStateIdle);
    else if (code == kEPRefused)
      status_.store(kEPStateRefused);
  }
  Report(code);
}

void EPSession::onConnectReply(int failed) {
  SetState(failed ? kEPStateIdle : kEPStateExporting);
  Report(failed ? kEPConnectionFailed : kEPConnected);
}

void EPSession::onDisconnected(int flag) {
  Report(flag ? kEPDisconnectFailed : kEPDisconnected);
  if (protocol_) protocol_->close();
  SetState(kEPStateIdle);
}

// Copies the part, since the caller's is valid during the call only, and then may block the
// calling thread until the dispatcher has caught up.
void EPSession::pushSourceFrame(int32_t flag, const SysUtils::SourceFrame* frame) {
  if (flag != 0 || !frame) return;
  const time64_t newest = frame->time;
  if (!media_.Push(std::make_unique<SysUtils::SourceFrame>(*frame))) return;
  mediaReady_.signal();
  // Hold the reader back while the writer is more than the span behind, so a
  // slow writer slows the recorder's stream instead of filling memory.
  const int64_t span = exportSettings().queueHoldSpan;
  std::unique_lock<std::mutex> lock(takenLock_);
  for (;;) {
    // Compares this part's time with the oldest one still queued. With a span of 20,000,000 ticks
    // (2 s), a part at 10 s waits while the front is at 8 s or earlier. A part alone in the queue
    // has a difference of 0 and passes.
    time64_t oldest = 0;
    if (!dispatcher_.isRunning() || media_.IsAborted() || !media_.FrontTime(&oldest)) break;
    if (newest - oldest < span) break;
    // The wait has a time limit because taken_ is notified without takenLock_: a notification can
    // fall between the checks above and the wait, and the limit makes the loop look again.
    SysUtils::Clock::waitFor(lock, taken_, 1000);
  }
}

void EPSession::onEnd(int32_t code) {
  if (code != -1) return;
  // The state is set before the signal; the other way round, the dispatcher could wake, still see
  // the old state and sleep for another poll interval.
  SetState(kEPStateAllReceived);
  mediaReady_.signal();
}

// Returns 1 if the value was filled in, and 0 for a null pointer or an unknown id. The caller's
// variable must have the right width: int32_t for the part counter, int64_t for the last written
// time.
int EPSession::getValue(int32_t id, void* value) {
  if (!value) return 0;
  if (id == kValuePartCounter) {
    *static_cast<int32_t*>(value) = partCounter_.load();
    return 1;
  }
  if (id == kValueLastWrittenTime) {
    *static_cast<int64_t*>(value) = lastWritten_.load();
    return 1;
  }
  return 0;
}

// ---- Clock thread -----------------------------------------------------------

void EPSession::step() {
  if (!protocol_) return;
  // Phase 0 waits for the connection and sends the request, 1 receives, 2 repeats
  // ProcessExportFinish until it returns 1, and 3 is the end. Each call moves on by one phase at
  // most.
  const int32_t phase = phase_.load();
  if (phase == 0) {
    if (protocol_->isConnected()) {
      const SConnectInfo& c = param_.connection;
      // writeAudioFrame ignores sound in a deliver-only export, so the recorder is not asked for
      // it.
      const uint8_t excludeAudio = (deliverOnly_ || param_.excludeAudio) ? 1 : 0;
      // Must be read before the request goes out. Read afterwards, it could already be "all
      // received", and the exchange below would then succeed and turn that back into exporting.
      const int32_t before = status_.load();
      if (protocol_->requestExport(param_.startTime, param_.endTime, c.sessionId, c.targetServerId, c.originalServerId,
                                   c.deviceId, deliverOnly_ ? kRequestTypeDeliver : kRequestTypeFile, excludeAudio, 0,
                                   0)) {
        // The whole answer may arrive, and end, before this thread goes on:
        // the state moves to exporting only from where it was, never back
        // from all received (the export would then wait for an end that came).
        std::lock_guard<std::mutex> lock(stateLock_);
        int32_t expected = before;
        status_.compare_exchange_strong(expected, kEPStateExporting);
      }
      phase_.store(1);
    } else if (status_.load() != kEPStateConnecting && !failureReported_.load()) {
      // The connection is not up and the attempt is no longer under way, so it has failed. The
      // flag keeps later calls from reporting it again.
      Report(kEPConnectionFailed);
      failureReported_.store(true);
    }
    return;
  }
  // After a reported failure step goes no further, so it does not reach the finish; a file still
  // open is closed by the destructor.
  if (failureReported_.load()) return;
  if (phase == 1 && status_.load() == kEPStateAllReceived) {
    phase_.store(2);
    return;
  }
  if (phase == 2) {
    if (ProcessExportFinish() == 1) phase_.store(3);
    return;
  }
  // A finished export has closed its connection: nothing is watched any more.
  if (phase == 3) return;
  if (status_.load() == kEPStateIdle) {
    Report(kEPConnectionFailed);
    failureReported_.store(true);
  } else if (protocol_->isIdleTimedOut()) {
    Report(kEPConnectionFailed);
    failureReported_.store(true);
  }
}

// Called repeatedly in phase 2, and returns 0 without blocking while something is still under way:
// first the dispatcher writing what is queued, then the finisher sealing files. kEPFinished is
// reported only when both are done, so by then no file of this export is waiting for its seal.
int EPSession::ProcessExportFinish() {
  if (protocol_) protocol_->close();
  // The writing state belongs to the dispatcher until it has ended (it ends
  // once the queue is empty after everything was received).
  if (!DispatcherEnded()) return 0;
  if (!deliverOnly_ && writer_ && writer_->IsOpen()) CloseAndQueue();
  bool pending;
  {
    std::lock_guard<std::mutex> lock(jobsLock_);
    pending = !jobs_.empty();
  }
  if (pending) {
    const int64_t now = SysUtils::monotonicMicros();
    // The wait can span many calls of step; the interval keeps them from each writing a log line.
    if (now - lastWatermarkLog_ > exportSettings().watermarkLogIntervalMicros) {
      lastWatermarkLog_ = now;
      SysUtils::engineLog(kWatermarkLogFormat, kFinishTag);
    }
    return 0;
  }
  accepting_.store(false);
  Report(kEPFinished);
  return 1;
}

// ---- Dispatcher thread ------------------------------------------------------

void EPSession::DispatcherEntry(const std::atomic<bool>* stop, void* self) {
  static_cast<EPSession*>(self)->Dispatch(stop);
}

void EPSession::Dispatch(const std::atomic<bool>* stop) {
  const int64_t poll = exportSettings().dispatcherPollMicros;
  while (!stop->load()) {
    const std::unique_ptr<SysUtils::SourceFrame> frame = media_.PopFront();
    if (!frame) {
      // The state has to be read before the queue is tested again. Parts are pushed before the end
      // is announced, so once "all received" is seen, a part that came after the empty PopFront
      // shows up in IsEmpty. Tested the other way round, a last part could slip in between and be
      // lost.
      if (status_.load() == kEPStateAllReceived && media_.IsEmpty()) break;
      mediaReady_.timedWait(static_cast<uint64_t>(poll));
      continue;
    }
    // Notified before the part is handled, so that a waiting reader can go on receiving during a
    // slow write.
    taken_.notify_all();
    HandleFrame(frame.get());
  }
  taken_.notify_all();
}

void EPSession::HandleFrame(SysUtils::SourceFrame* frame) {
  const uint64_t code = rodex::GetCodecByMime(frame->mimeType.c_str());
  const uint32_t kind = rodex::mediaKindOf(code);
  // Reported before the time stamp is checked, so video parts that are dropped below count as
  // taken too.
  if (kind == rodex::MEDIA_KIND_VIDEO) Report(kEPVideoPartTaken);
  if (frame->time <= 0) {
    // One bad time stamp must not cost the rest of the clip.
    SysUtils::logMsg("export: part without a time dropped\n");
    return;
  }
  if (kind == rodex::MEDIA_KIND_AUDIO) {
    HandleAudio(frame, rodex::codecIdOf(code));
    return;
  }
  if (kind == rodex::MEDIA_KIND_VIDEO) HandleVideo(frame, rodex::codecIdOf(code));
}

void EPSession::HandleVideo(SysUtils::SourceFrame* frame, uint32_t codec) {
  const uint8_t* data = frame->bytes();
  const int32_t size = frame->size;
  if (!data || size <= 0) return;
  // For the first generation the flag is worked out again from the data where the codec allows it;
  // every JPEG picture stands alone and is therefore a key frame. The flag decides where files may
  // be split by size and when the resolution is read, and it is passed on to the decoder.
  bool key = frame->keyFrame;
  if (param_.connection.protocolGeneration == kGenerationFirst) {
    switch (codec) {
      case rodex::VIDEO_CODEC_MJPEG:
        key = true;
        break;
      case rodex::VIDEO_CODEC_MPEG4:
        key = GetMpeg4VopType(data, size) == 1;
        break;
      case rodex::VIDEO_CODEC_H264:
        key = GetH264FrameType(data, size) == 1;
        break;
      case rodex::VIDEO_CODEC_MXPEG:
        key = GetMxpegFrameType(data, size) == 1;
        break;
      default:
        break;
    }
  }
  // Pass-through writes the compressed data unchanged, so size and codec have to be found here
  // instead of coming from a decoder.
  if (param_.passThrough) {
    if (codec == rodex::VIDEO_CODEC_MXPEG) {
      Report(kEPWriteFailed);
      return;
    }
    // A file holds one codec: writeVideoFrame starts a new part when this is set and a file is
    // already open.
    const bool changed = codec != videoCodec_;
    videoCodec_ = codec;
    int w = 0;
    int h = 0;
    int32_t fourCC = 0;
    if (codec == rodex::VIDEO_CODEC_H264) {
      if (key) GetH264SpsResolution(data, size, &w, &h);
      fourCC = kFourCCH264;
    } else if (codec == rodex::VIDEO_CODEC_MPEG4) {
      if (key) GetMpeg4VolResolution(data, size, &w, &h);
      fourCC = kFourCCMpeg4;
    } else if (codec == rodex::VIDEO_CODEC_MJPEG) {
      GetJpegResolution(data, size, &w, &h);
      fourCC = kFourCCJpeg;
    }
    // Frames that gave no size of their own, such as H.264 frames between key frames, take the
    // current file's. While that is still 0, writeVideoFrame skips them, so nothing is written
    // until a size is known.
    if (w == 0) w = fileWidth_;
    if (h == 0) h = fileHeight_;
    rodex::FrameAttributes a;
    a.size = size;
    a.time = frame->time;
    a.keyFrame = key;
    a.data = frame->data;
    a.compressed = true;
    a.pixelFormat = fourCC;
    a.width = w;
    a.height = h;
    const int result = writeVideoFrame(a, changed);
    if (result == kWriteStop)
      Report(kEPWriterStop);
    else if (result == kWriteFailed)
      Report(kEPWriteFailed);
    return;
  }
  // Decoding export.
  if (videoChain_ && codec != videoCodec_) videoChain_.reset();
  if (!videoChain_) {
    rodex::ChainRequest request(rodex::makeMediaCode(rodex::MEDIA_KIND_VIDEO, codec),
                                rodex::ChainOutput::kScaledPictures, &EPSession::VideoOutput, this,
                                &SysUtils::ExtBufMgrAllocator::instance());
    // Zero or less becomes 0; a plain cast would turn -1 into 4294967295.
    request.scale.width = static_cast<uint32_t>(param_.outWidth > 0 ? param_.outWidth : 0);
    request.scale.height = static_cast<uint32_t>(param_.outHeight > 0 ? param_.outHeight : 0);
    // The encoder writes no range of its own: players read its pictures as
    // limited range.
    request.scale.limitedRange = 1;
    videoChain_.reset(rodex::BuildFilterChain(request));
    // The frame is given up, and since videoChain_ is still empty the next one tries to build the
    // chain again.
    if (!videoChain_) return;
    videoCodec_ = codec;
    Report(kEPDecoderBuilt);
  }
  videoChain_->push(frame->data, size, frame->time, frame->duration, key);
}

void EPSession::HandleAudio(SysUtils::SourceFrame* frame, uint32_t codec) {
  if (!frame->bytes() || frame->size <= 0) return;
  // The old chain is flushed before it is replaced, so the sound it still holds reaches the file.
  if (audioChain_ && codec != audioCodec_) FlushAudio();
  if (!audioChain_) {
    // MOV files get AAC, the other kinds PCM; for ASF, writeAudioFrame converts the PCM further.
    const bool mov = param_.kind == kContainerMov;
    rodex::ChainRequest request(rodex::makeMediaCode(rodex::MEDIA_KIND_AUDIO, codec),
                                mov ? rodex::ChainOutput::kAac : rodex::ChainOutput::kPcm, &EPSession::AudioOutput,
                                this, &SysUtils::ExtBufMgrAllocator::instance());
    request.aacBitRate = exportSettings().aacBitRate;
    audioChain_.reset(rodex::BuildFilterChain(request));
    if (!audioChain_) return;
    audioCodec_ = codec;
  }
  PushSourceFrame(audioChain_.get(), *frame);
}

int64_t EPSession::AudioOutput(int32_t error, rodex::FrameBuffer* frame, void* self) {
  if (error != 0 || !frame || !self) return 0;
  const rodex::FrameAttributes& a = frame->attributes();
  if (a.time == 0) return 0;
  EPSession* s = static_cast<EPSession*>(self);
  // AAC frames say where in their input block their first sample lies; the
  // encoder's delay puts the first one before the block.
  const int64_t offset =
      s->param_.kind == kContainerMov && a.sampleRate > 0 ? a.auxValue * kTicksPerSecond / a.sampleRate : 0;
  // An auxValue of -1024 at 16000 Hz gives an offset of -640,000 ticks, so the sound is placed 64
  // ms earlier. The block's own time is still passed in a, because writeAudioFrame checks the
  // export range against that.
  s->writeAudioFrame(a, a.time + offset);
  return 0;
}

// The frames pressed out of the chain go through AudioOutput to writeAudioFrame, so the file they
// belong to must still be open.
void EPSession::FlushAudio() {
  if (!audioChain_ || !audioChain_->first()) return;
  audioChain_->first()->flush();
  // A drained encoder is closed; the next part's audio starts a chain of its own.
  audioChain_.reset();
}

int64_t EPSession::VideoOutput(int32_t error, rodex::FrameBuffer* frame, void* self) {
  if (error != 0 || !frame || !self) return 0;
  const rodex::FrameAttributes& a = frame->attributes();
  if (a.time == 0) return 0;
  EPSession* s = static_cast<EPSession*>(self);
  // No codec change is passed on: for decoded pictures the source codec does not matter to the
  // file, and a new size is noticed from the picture itself.
  const int result = s->writeVideoFrame(a, false);
  if (result == kWriteFailed) s->ReportWriteFailureOnce();
  return 0;
}

void EPSession::ReportWriteFailureOnce() {
  // The exchange tests and sets the flag in one step, so callers on different threads get one
  // report out between them.
  if (!writeFailureReported_.exchange(true)) Report(kEPWriteFailed);
}

// Writes packed BGR rows, the last picture row first, and needs width * height * 3 bytes in out.
// The chroma planes are rounded up for odd sizes: a 5x3 picture has planes of 3x2.
void EPSession::ConvertI420ToBgrBottomUp(const uint8_t* i420, int32_t width, int32_t height, uint8_t* out) {
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  const uint8_t* yPlane = i420;
  const uint8_t* uPlane = i420 + static_cast<ptrdiff_t>(width) * height;
  const uint8_t* vPlane = uPlane + static_cast<ptrdiff_t>(cw) * ch;
  for (int row = 0; row < height; ++row) {
    const uint8_t* yRow = yPlane + static_cast<ptrdiff_t>(row) * width;
    const uint8_t* uRow = uPlane + static_cast<ptrdiff_t>(row / 2) * cw;
    const uint8_t* vRow = vPlane + static_cast<ptrdiff_t>(row / 2) * cw;
    uint8_t* o = out + static_cast<ptrdiff_t>(height - 1 - row) * width * 3;
    for (int col = 0; col < width; ++col) {
      // Limited-range luma is stretched to the full range: 16 gives 128 >> 8 = 0 and 235 gives
      // 65390 >> 8 = 255. The 4640 is 298 * 16 less 128, which rounds the later shift by 8.
      const int c = 298 * yRow[col] - 4640;
      const int d = uRow[col / 2] - 128;
      const int e = vRow[col / 2] - 128;
      o[0] = ClampByte((c + 516 * d) >> 8);
      o[1] = ClampByte((c - 100 * d - 208 * e) >> 8);
      o[2] = ClampByte((c + 409 * e) >> 8);
      o += 3;
    }
  }
}

// ---- Audio conversion -------------------------------------------------------

int32_t EPSession::convertAudioBlock(const uint8_t* data, int32_t size, int32_t channels, int32_t bitsPerSample,
                                     int32_t sampleRate, uint8_t* out, int32_t capacity, int32_t* consumed) {
  if (consumed) *consumed = 0;
  // Turns PCM into 8 kHz mono 16-bit little-endian samples. Input it cannot convert returns 0 with
  // consumed at 0, which ends the caller's loop.
  if (!data || size <= 0 || !out || capacity < 2 || channels <= 0 || sampleRate <= 0) return 0;
  if (bitsPerSample != 8 && bitsPerSample != 16) return 0;
  const int32_t sampleBytes = bitsPerSample / 8;
  const int64_t frameBytes = static_cast<int64_t>(channels) * sampleBytes;
  const int64_t frames = size / frameBytes;
  const int64_t room = capacity / 2;
  // One output sample from input frame k: the channels' mean, each share
  // truncated, the sum kept in 16 bits.
  auto sampleOf = [&](int64_t k) {
    const uint8_t* f = data + k * frameBytes;
    int32_t sum = 0;
    for (int32_t c = 0; c < channels; ++c) {
      int32_t v;
      if (sampleBytes == 1) {
        // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        v = (static_cast<int32_t>(f[c]) - 128) * 256;
      } else {
        v = static_cast<int16_t>(static_cast<uint16_t>(f[2 * c] | (f[2 * c + 1] << 8)));
      }
      // Dividing before adding keeps the sum in range, at the price of some rounding: two channels
      // of 3 each give 1 + 1 = 2.
      sum += v / channels;
    }
    return static_cast<int16_t>(sum);
  };
  int64_t written = 0;
  auto put = [&](int16_t v) {
    const uint16_t u = static_cast<uint16_t>(v);
    out[2 * written] = static_cast<uint8_t>(u & 0xFF);
    out[2 * written + 1] = static_cast<uint8_t>(u >> 8);
    ++written;
  };
  constexpr int32_t kRate = 8000;
  int64_t used = 0;  // input frames taken
  // For whole multiples of 8 kHz, one input frame in every step is kept: 48000 Hz takes each
  // sixth.
  if (sampleRate == kRate || sampleRate % kRate == 0) {
    const int64_t step = sampleRate / kRate;
    for (int64_t k = 0; k < frames && written < room; k += step) {
      put(sampleOf(k));
      used = std::min(frames, k + step);
    }
  } else if (kRate % sampleRate == 0) {
    const int64_t copies = kRate / sampleRate;
    // All copies of a frame must fit, so that no frame is split between two calls.
    for (int64_t k = 0; k < frames && written + copies <= room; ++k) {
      const int16_t v = sampleOf(k);
      for (int64_t i = 0; i < copies; ++i) put(v);
      used = k + 1;
    }
  } else {
    // For uneven ratios the table holds how many input frames to move on, or how many copies to
    // write, per step; it repeats after length entries. For 11025 Hz the ratio is 1.378125 and the
    // table starts 1, 1, 2, so input frames 0, 1, 2 and 4 are taken first.
    const int32_t g = std::gcd(sampleRate, kRate);
    const int32_t length = std::min(sampleRate, kRate) / g;
    const double x = static_cast<double>(std::max(sampleRate, kRate)) / std::min(sampleRate, kRate);
    std::vector<int32_t> table(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i)
      table[static_cast<size_t>(i)] =
          static_cast<int32_t>(std::trunc(x * (i + 1))) - static_cast<int32_t>(std::trunc(x * i));
    if (sampleRate < kRate) {
      for (int64_t k = 0; k < frames; ++k) {
        const int32_t copies = table[static_cast<size_t>(k % length)];
        if (written + copies > room) break;
        const int16_t v = sampleOf(k);
        for (int32_t i = 0; i < copies; ++i) put(v);
        used = k + 1;
      }
    } else {
      int64_t k = 0;
      for (int64_t j = 0; k < frames && written < room; ++j) {
        put(sampleOf(k));
        k += table[static_cast<size_t>(j % length)];
        // The last step can jump past the end of the input, hence the limit.
        used = std::min(frames, k);
      }
    }
  }
  // When all whole frames are used, a broken frame at the end counts as consumed too, or the
  // caller would come back with it. Ten bytes of 16-bit stereo are two frames and two spare bytes,
  // and consumed is 10.
  if (consumed) *consumed = static_cast<int32_t>(used < frames ? used * frameBytes : size);
  return static_cast<int32_t>(written * 2);
}

// ---- Writing ----------------------------------------------------------------

int EPSession::writeVideoFrame(const rodex::FrameAttributes& frame, bool codecChanged) {
  // Frames that are skipped return kWriteDone, so the callers do not report them as failures.
  if (!accepting_.load() || frame.width == 0 || frame.height == 0) return kWriteDone;
  const uint8_t* bytes = static_cast<const uint8_t*>(frame.data.buffer());
  const bool decoded = !param_.passThrough;
  IPBPlayer::frameInfo info;
  info.immervisionSetting = -1;
  info.immervisionSdkId = 0;
  if (deliverOnly_) {
    if (callbacks_.frame && !silenced_.load())
      callbacks_.frame(frame.time, bytes, frame.size, frame.width, frame.height, &info, callbacks_.frameUser);
    return kWriteDone;
  }
  const time64_t last = lastWritten_.load();
  // lastWritten_ is kept across files, so the gap limit below is tested only once the current file
  // has a frame of its own.
  const int64_t gap = last ? frame.time - last : 0;
  const ExportSettings& s = exportSettings();
  if (partOpen_) {
    // A split by size waits for a key frame, so that the new file can be decoded from its start;
    // until one comes, the file may grow past the limit.
    const bool sizeLimit = param_.kind >= kContainerAvi1 && param_.kind <= kContainerMov && frame.keyFrame &&
                           bytesWritten_ > s.splitSizeLimit;
    if (frame.width != fileWidth_ || frame.height != fileHeight_ || codecChanged ||
        (firstFrame_ && gap > s.splitGapLimit) || sizeLimit)
      startNewPart(frame.time);
  }
  if (!partOpen_) {
    if (!openPartFile(param_.passThrough != 0, frame.pixelFormat, frame.width, frame.height)) ReportWriteFailureOnce();
    fileWidth_ = frame.width;
    fileHeight_ = frame.height;
    // Set even if opening failed, so that the following frames do not each try to open the file
    // again.
    partOpen_ = true;
  }
  if (frame.time >= param_.endTime) return kWriteDone;
  // A decoded file starts after the frame that opened it; a frame exactly at
  // the split is written (the comparison is "before", so no frame is lost).
  if (decoded && frame.time < sessionStart_) return kWriteDone;
  // 0 stands for "no frame yet", which works because frames without a positive time do not get
  // past HandleFrame.
  if (!firstFrame_) {
    firstFrame_ = frame.time;
  } else if (gap < 0) {
    // Times that jump back are evened out so the file's clock does not run backwards. With a first
    // frame at 100 s and the last at 110 s, a frame at 107 s adds -3 s, and its file time is 107 -
    // 100 + 3 = 10 s, the same as the frame before.
    negativeGaps_ += gap;
  }
  lastWritten_.store(frame.time);
  const int64_t timeMs = (frame.time - firstFrame_ - negativeGaps_) / 10000;
  int64_t written = 0;
  int result;
  if (!writer_) {
    result = kWriteFailed;
  } else if (!decoded) {
    result = writer_->WriteVideo(bytes, frame.width, frame.height, timeMs, &written, frame.size);
  } else {
    const int64_t pictureBytes = static_cast<int64_t>(frame.width) * frame.height * 3;
    const int64_t i420 =
        static_cast<int64_t>(frame.width) * frame.height + 2LL * ((frame.width + 1) / 2) * ((frame.height + 1) / 2);
    // The conversion reads the whole I420 picture, so a shorter buffer has to be turned away
    // first. The writer takes the size as int32_t, which sets the upper limit.
    if (frame.size < i420 || !bytes || pictureBytes > INT32_MAX) return kWriteFailed;
    SysUtils::ExtBufMgrAllocator& pool = SysUtils::ExtBufMgrAllocator::instance();
    uint8_t* picture = static_cast<uint8_t*>(pool.alloc(static_cast<uint32_t>(pictureBytes)));
    if (!picture) return kWriteFailed;
    ConvertI420ToBgrBottomUp(bytes, frame.width, frame.height, picture);
    // The callback gets the converted picture, which is freed once it has been written, so the
    // pointer must not be kept.
    if (callbacks_.frame && !silenced_.load())
      callbacks_.frame(frame.time, picture, static_cast<int32_t>(pictureBytes), frame.width, frame.height, &info,
                       callbacks_.frameUser);
    result =
        writer_->WriteVideo(picture, frame.width, frame.height, timeMs, &written, static_cast<int32_t>(pictureBytes));
    pool.free(picture);
  }
  // If the writer gives no byte count, the frame's own size stands in, so the split by size still
  // works.
  bytesWritten_ += static_cast<uint64_t>(written > 0 ? written : frame.size);
  return result;
}

void EPSession::writeAudioFrame(const rodex::FrameAttributes& frame, time64_t soundTime) {
  // Sound is dropped until the file has its first picture, because its time in the file is counted
  // from there.
  if (!accepting_.load() || !partOpen_ || !firstFrame_ || param_.excludeAudio || deliverOnly_ || !writer_) return;
  if (frame.time <= sessionStart_ || frame.time >= param_.endTime) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(frame.data.buffer());
  if (!bytes || frame.size <= 0) return;
  // On the video's time base: the sound of a picture plays with it.
  int64_t timeMs = FloorDiv(soundTime - firstFrame_ - negativeGaps_, kTicksPerMilli);
  int64_t written = 0;
  if (param_.kind == kContainerAsf) {
    // Blocks of 64 KiB, each 4 s later than the one before; a block whose
    // conversion would not fit the output goes out in pieces, each piece
    // as much later as the audio before it lasts.
    const uint32_t size = static_cast<uint32_t>(frame.size);
    // 150000 bytes make two full blocks and a last one of 18928. If the size is an exact multiple,
    // the last block is empty and its inner loop does not run.
    const uint32_t fullBlocks = size >> 16;
    std::vector<uint8_t> converted(kAudioBlockBytes);
    for (uint32_t b = 0; b <= fullBlocks; ++b) {
      const int32_t blockBytes =
          b < fullBlocks ? static_cast<int32_t>(kAudioBlockBytes) : static_cast<int32_t>(size & 0xFFFF);
      const uint8_t* block = bytes + static_cast<size_t>(b) * kAudioBlockBytes;
      int64_t pieceMs = timeMs;
      // 8-bit mono at 8 kHz doubles in size, so a 64 KiB block takes two pieces, the second 65536
      // / 16 = 4096 ms after the first.
      for (int32_t done = 0; done < blockBytes;) {
        int32_t used = 0;
        const int32_t n =
            convertAudioBlock(block + done, blockBytes - done, frame.channels, frame.bitsPerSample, frame.sampleRate,
                              converted.data(), static_cast<int32_t>(converted.size()), &used);
        if (n > 0) {
          writer_->WriteAudio(converted.data(), n, pieceMs, &written);
          if (written > 0) bytesWritten_ += static_cast<uint64_t>(written);
        }
        // Without this, a format the conversion refuses would keep the loop running for ever.
        if (used <= 0) break;
        done += used;
        pieceMs += n / 16;  // 16 bytes of 8 kHz 16-bit audio per millisecond
      }
      timeMs += kAudioBlockStepMs;
    }
    return;
  }
  writer_->SetAudioFormat(frame.channels, frame.bitsPerSample, frame.sampleRate);
  writer_->WriteAudio(bytes, frame.size, timeMs, &written);
  if (written > 0) bytesWritten_ += static_cast<uint64_t>(written);
}

void EPSession::CloseAndQueue() {
  // The encoder's last frames belong to this file.
  FlushAudio();
  const int closed = writer_->Close();
  if (closed == kCloseFailed) ReportWriteFailureOnce();
  if (closed != kCloseDone) return;
  // The job carries copies because startNewPart and openPartFile change these members for the next
  // file while the finisher may still be working on this one.
  ExportFileJob job;
  job.fileName = fileName_;
  job.kind = param_.kind;
  job.firstFrame = firstFrame_;
  job.lastFrame = lastWritten_.load();
  job.watermarkText = param_.watermarkText;
  {
    std::lock_guard<std::mutex> lock(jobsLock_);
    jobs_.push_back(std::move(job));
  }
  jobReady_.signal();
}

// Only closes the old file and resets the per-file state; writeVideoFrame opens the next one in
// the same call. The frame that caused the split gives the new start time, so it is not skipped as
// too early.
void EPSession::startNewPart(time64_t time) {
  if (!deliverOnly_ && writer_ && writer_->IsOpen()) CloseAndQueue();
  partOpen_ = false;
  sessionStart_ = time;
  firstFrame_ = 0;
  bytesWritten_ = 0;
  negativeGaps_ = 0;
  partCounter_.fetch_add(1);
}

// The first file has the plain name and later ones a number: with the path "clip" and MOV they are
// "clip.MOV", "clip_1.MOV", "clip_2.MOV".
int EPSession::openPartFile(bool passThrough, int32_t fourCC, int32_t width, int32_t height) {
  std::string name = param_.path;
  const int32_t part = partCounter_.load();
  if (part >= 1) name += "_" + std::to_string(part);
  name += ExtensionOf(param_.kind);
  fileName_ = name;
  if (!writer_) return 0;
  return writer_->Open(fileName_.c_str(), width, height, !passThrough, param_.excludeAudio == 0, audioFormat_,
                       exportSettings().fileFrameRate, fourCC) != 0
             ? 1
             : 0;
}

// ---- Finisher thread --------------------------------------------------------

void EPSession::FinisherEntry(const std::atomic<bool>* stop, void* self) {
  static_cast<EPSession*>(self)->Finish(stop);
}

void EPSession::Finish(const std::atomic<bool>* stop) {
  while (!stop->load()) {
    ExportFileJob job;
    bool have = false;
    {
      std::lock_guard<std::mutex> lock(jobsLock_);
      if (!jobs_.empty()) {
        job = jobs_.front();
        have = true;
      }
    }
    if (!have) {
      jobReady_.timedWait(static_cast<uint64_t>(exportSettings().finisherPollMicros));
      continue;
    }
    // The job stays queued while its file is sealed, so the end is reported
    // only after the last seal.
    FinishExportFile(job.fileName.c_str(), job.kind, job.firstFrame, job.lastFrame,
                     job.watermarkText.empty() ? nullptr : job.watermarkText.c_str());
    // The lock is not held during the sealing, so new files can be queued meanwhile. They go to
    // the back, so the front is still the job just done.
    std::lock_guard<std::mutex> lock(jobsLock_);
    if (!jobs_.empty()) jobs_.pop_front();
  }
}

}  // namespace Streaming
