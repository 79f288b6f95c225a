/*
 * Turns interleaved 16-bit PCM into AAC through libavcodec. process opens the encoder on the first
 * frame, gathers bytes in store_ and cuts them into encoder-sized frames; encodeOne converts and
 * sends one, and receive passes finished packets to emit. blocks_ and sent_ carry the input times
 * alongside, so a delayed packet can be traced back to the block its samples came from. flush
 * drains the rest, then close returns the filter to its unopened state.
 */
#include "engine/media/audio/ffmpeg_audio_encoder.h"

#include "engine/media/CodecLock.h"
#include "engine/media/FFmpegLog.h"
#include "engine/media/audio/AudioSettings.h"
#include "sysutils/Holder.h"
#include "sysutils/Log.h"
#include "sysutils/RefcntPointer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstring>
#include <mutex>

namespace rodex {
namespace {
const char kEncodeFailed[] = "Encode failed...bufsize: %u\n";
const char kStoreFull[] = "AAC encoder: %u unread bytes, dropping a block of %u\n";
const int kBytesPerSample = 2;
}  // namespace

ffmpeg_audio_encoder::ffmpeg_audio_encoder(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator)
    : BaseFilter(callback, userData, allocator) {}

ffmpeg_audio_encoder::~ffmpeg_audio_encoder() { close(); }

void ffmpeg_audio_encoder::setOption(int32_t optionId, const void* value) {
  // The context is built from these values on the first frame, so later changes are ignored until
  // close clears opened_.
  if (value == nullptr || opened_) {
    return;
  }
  const int32_t v = *static_cast<const int32_t*>(value);
  switch (optionId) {
    case OPTION_AUDIO_SAMPLE_RATE:
      sampleRate_ = v;
      // Kept twice because open may fill sampleRate_ from the first frame; close restores the
      // option, so one stream's rate does not stick to the next. The channel count works the same
      // way.
      optionRate_ = v;
      break;
    case OPTION_AUDIO_BIT_RATE:
      bitRate_ = v;
      break;
    case OPTION_AUDIO_CHANNELS:
      channels_ = v;
      optionChannels_ = v;
      break;
    default:
      break;
  }
}

// Set options win over the first frame's attributes. On failure context_ is null, which is what
// process tests.
bool ffmpeg_audio_encoder::open(const FrameAttributes& first) {
  if (sampleRate_ == 0) {
    sampleRate_ = first.sampleRate;
  }
  if (channels_ == 0) {
    channels_ = first.channels;
  }
  if (sampleRate_ <= 0 || channels_ <= 0 || channels_ > 8) {
    return false;
  }
  routeFFmpegLog();
  std::lock_guard<std::mutex> lock(codecLock());
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) {
    return false;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (ctx == nullptr) {
    return false;
  }
  ctx->bit_rate = bitRate_;
  ctx->sample_rate = sampleRate_;
  av_channel_layout_default(&ctx->ch_layout, channels_);
  // libavcodec's AAC encoder takes float planar samples only.
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ctx->time_base = AVRational{1, sampleRate_};
  // Without a fixed frame_size, process would have no size to cut the store by.
  if (avcodec_open2(ctx, codec, nullptr) < 0 || ctx->frame_size <= 0) {
    avcodec_free_context(&ctx);
    return false;
  }
  context_ = ctx;
  // For example 1024 samples in stereo take 1024 * 2 * 2 = 4096 bytes.
  frameBytes_ = ctx->frame_size * channels_ * kBytesPerSample;
  store_.resize(static_cast<size_t>(frameBytes_));
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (frame_ == nullptr || packet_ == nullptr) {
    // Only the context is freed here; close frees frame_ and packet_, whichever of them exists.
    avcodec_free_context(&context_);
    return false;
  }
  frame_->nb_samples = ctx->frame_size;
  frame_->format = ctx->sample_fmt;
  frame_->sample_rate = ctx->sample_rate;
  av_channel_layout_copy(&frame_->ch_layout, &ctx->ch_layout);
  if (av_frame_get_buffer(frame_, 0) < 0) {
    avcodec_free_context(&context_);
    return false;
  }
  return true;
}

// Copies the payload into a block of fixed size. A packet that does not fit, or a failed
// allocation, drops the output without telling the caller.
void ffmpeg_audio_encoder::emit(const FrameAttributes& attributes, const uint8_t* bytes, int size) {
  const uint32_t blockBytes = audioSettings().encodedBlockBytes;
  if (size < 0 || static_cast<uint32_t>(size) > blockBytes) {
    return;
  }
  SysUtils::IAllocator* allocator = outputAllocator();
  void* block = allocator->alloc(blockBytes);
  if (block == nullptr) {
    return;
  }
  SysUtils::RefcntPointer data(SysUtils::Holder::create(block, allocator));
  // The empty frame from encodeOne comes with a null pointer, which must not reach memcpy.
  if (size > 0) {
    std::memcpy(block, bytes, static_cast<size_t>(size));
  }
  FrameAttributes out = attributes;
  out.data = data;
  out.size = size;
  out.compressed = true;
  FrameBuffer* encoded = new FrameBuffer();
  encoded->setAttributes(out);
  callOutput(encoded);
  encoded->release();
}

// A count of 0 or less means a full encoder frame; flush passes the shorter rest.
int ffmpeg_audio_encoder::encodeOne(const uint8_t* samples, const FrameAttributes& attributes, int count) {
  const int n = count > 0 ? count : context_->frame_size;
  frame_->nb_samples = n;
  // The encoder may still hold a reference to the previous samples; this gives the frame its own
  // buffer before they are overwritten.
  int r = av_frame_make_writable(frame_);
  if (r < 0) {
    return r;
  }
  for (int c = 0; c < channels_; ++c) {
    float* plane = reinterpret_cast<float*>(frame_->extended_data[c]);
    for (int i = 0; i < n; ++i) {
      int16_t s;
      // Picks channel c out of the interleaved bytes; memcpy avoids any alignment demand on the
      // store. Dividing by 32768 maps -32768 to -1.0.
      std::memcpy(&s, samples + (static_cast<size_t>(i) * channels_ + c) * kBytesPerSample, sizeof s);
      plane[i] = static_cast<float>(s) / 32768.0f;
    }
  }
  // Must run before nextPts_ moves on, as it looks up the block of this frame's first sample.
  remember(nextPts_);
  frame_->pts = nextPts_;
  nextPts_ += n;
  r = avcodec_send_frame(context_, frame_);
  if (r < 0) {
    return r;
  }
  // The encoder holds its first frames back; such a call gives an empty frame,
  // so every frame of samples still yields one output.
  r = receive(attributes);
  if (r < 0) {
    return r;
  }
  if (r == 0) {
    emit(attributes, nullptr, 0);
  }
  return 0;
}

void ffmpeg_audio_encoder::remember(int64_t pts) {
  // The block that holds sample `pts`: the last one that starts at or before it.
  while (blocks_.size() > 1 && blocks_[1].firstSample <= pts) {
    blocks_.pop_front();
  }
  if (blocks_.empty()) {
    return;
  }
  // With blocks starting at samples 0 and 1500, the frame at pts 2048 belongs to the second one at
  // offset 548.
  sent_.push_back(SentFrame{pts, blocks_.front().time, pts - blocks_.front().firstSample});
}

int ffmpeg_audio_encoder::receive(const FrameAttributes& attributes) {
  int emitted = 0;
  for (;;) {
    const int r = avcodec_receive_packet(context_, packet_);
    // Both are normal ends: the encoder wants more input, or it is fully drained.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
      break;
    }
    if (r < 0) {
      return r;
    }
    // A packet starts at the first sample of the frame with its pts; the
    // packet of the encoder's delay lies that many samples before the first.
    FrameAttributes out = attributes;
    while (sent_.size() > 1 && sent_[1].pts <= packet_->pts) {
      sent_.pop_front();
    }
    if (!sent_.empty()) {
      out.time = sent_.front().time;
      // The offset counts samples from the start of the block whose time is used. A packet with
      // pts -1024 before a first frame at 0 gives -1024.
      out.auxValue = sent_.front().offset + (packet_->pts - sent_.front().pts);
    }
    emit(out, packet_->data, packet_->size);
    av_packet_unref(packet_);
    ++emitted;
  }
  return emitted;
}

void ffmpeg_audio_encoder::flush() {
  if (context_ != nullptr) {
    const size_t sampleBytes = static_cast<size_t>(channels_) * kBytesPerSample;
    // Whole samples only: 1002 bytes in stereo give 250, and the last 2 bytes are dropped.
    const int rest = static_cast<int>(held_ / sampleBytes);
    FrameAttributes last;
    last.sampleRate = sampleRate_;
    last.channels = channels_;
    last.bitsPerSample = 16;
    if (!blocks_.empty()) {
      // A fallback time; receive replaces it when sent_ has an entry.
      last.time = blocks_.back().time;
    }
    // The encoder takes a short last frame.
    const bool ok = rest <= 0 || encodeOne(store_.data(), last, rest) >= 0;
    // A null frame puts the encoder into draining, after which it takes no more samples; that is
    // why close follows and the next frame opens a new one.
    if (ok && avcodec_send_frame(context_, nullptr) >= 0) {
      receive(last);
    }
  }
  close();
  BaseFilter::flush();
}

// Also runs from the destructor and after a half-finished open, so it must cope with null members;
// FFmpeg's free functions do and reset the pointers. store_ keeps its size, but held_ at 0 makes
// its content void.
void ffmpeg_audio_encoder::close() {
  if (context_ != nullptr) {
    std::lock_guard<std::mutex> lock(codecLock());
    avcodec_free_context(&context_);
  }
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  opened_ = false;
  sampleRate_ = optionRate_;
  channels_ = optionChannels_;
  held_ = 0;
  nextPts_ = 0;
  samplesIn_ = 0;
  blocks_.clear();
  sent_.clear();
}

int ffmpeg_audio_encoder::process(FrameBuffer* frame) {
  if (frame == nullptr) {
    return FILTER_REFUSED;
  }
  const FrameAttributes in = frame->attributes();
  if (!opened_) {
    // Set before the attempt, so a failed open is logged once and later frames are refused until
    // close.
    opened_ = true;
    if (!open(in)) {
      SysUtils::logMsg("AAC encoder could not be opened (%d Hz, %d channels)\n", sampleRate_, channels_);
    }
  }
  if (context_ == nullptr) {
    return FILTER_REFUSED;
  }
  // A bit depth of 0 is accepted and read as 16-bit.
  if (in.size < 0 || (in.size > 0 && frame->bytes() == nullptr) || (in.bitsPerSample != 0 && in.bitsPerSample != 16)) {
    return FILTER_REFUSED;
  }
  const size_t size = static_cast<size_t>(in.size);
  if (held_ + size > audioSettings().encoderStoreLimitBytes) {
    // Logged once in the object's life, as close does not reset the flag. The refused block is not
    // stored.
    if (!overflowLogged_) {
      overflowLogged_ = true;
      SysUtils::logMsg(kStoreFull, static_cast<unsigned>(held_), static_cast<unsigned>(size));
    }
    return FILTER_REFUSED;
  }
  if (held_ + size > store_.size()) {
    store_.resize(held_ + size);
  }
  if (size > 0) {
    std::memcpy(store_.data() + held_, frame->bytes(), size);
    // A decoder may hand one part's samples out in pieces, each with the
    // part's time: the pieces continue the part.
    if (blocks_.empty() || blocks_.back().time != in.time) {
      blocks_.push_back(Origin{samplesIn_, in.time});
    }
    // Counts samples per channel, the unit of pts: 4096 bytes in stereo add 1024.
    samplesIn_ += static_cast<int64_t>(size / (static_cast<size_t>(channels_) * kBytesPerSample));
  }
  held_ += size;

  size_t read = 0;
  const size_t step = static_cast<size_t>(frameBytes_);
  int result = FILTER_TAKEN;
  int32_t reportedSize = in.size;
  // With 10000 bytes held and a step of 4096, two frames go out and 1808 bytes wait for the next
  // call.
  while (held_ - read >= step) {
    const int error = encodeOne(store_.data() + read, in);
    if (error < 0) {
      // libavcodec's codes are negated errno values where a system error lies behind them.
      errno = error > -4096 ? -error : EIO;
      SysUtils::logWarnErrno(kEncodeFailed, static_cast<unsigned>(reportedSize));
      result = FILTER_REFUSED;
      break;
    }
    read += step;
  }
  if (read > 0) {
    // Also runs after a failure: frames already encoded leave the store, and the failed one stays
    // at the front.
    std::memmove(store_.data(), store_.data() + read, held_ - read);
    held_ -= read;
  }
  return result;
}

}  // namespace rodex
