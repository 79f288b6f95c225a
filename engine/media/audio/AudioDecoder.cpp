/*
 * Feeds each compressed part to the decoder chosen by setOption and delivers the PCM as a new
 * frame. Parts are refused until that option has built a decoder. process owns its output block
 * through a reference-counted holder, so the early returns after that point free it too.
 */
#include "engine/media/audio/AudioDecoder.h"

#include "engine/media/audio/AudioSettings.h"
#include "sysutils/Holder.h"
#include "sysutils/RefcntPointer.h"

namespace rodex {

AudioDecoder::AudioDecoder(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator)
    : BaseFilter(callback, userData, allocator) {}

AudioDecoder::~AudioDecoder() {
  ReleaseAudioDecoder(decoder_);
  decoder_ = nullptr;
}

void AudioDecoder::setOption(int32_t optionId, const void* value) {
  if (optionId != OPTION_AUDIO_CODEC || value == nullptr) {
    return;
  }
  ReleaseAudioDecoder(decoder_);
  decoder_ = nullptr;
  // Reset first, because the lookup leaves kind alone for an unknown codec and the former codec's
  // decoder would be built again.
  format_.kind = AUDIO_KIND_NONE;
  format_.bitsPerSample = 16;
  format_.sampleRate = 8000;
  format_.channels = 1;
  format_.clearParams();
  decoder_ = CreateAudioDecoderForCodecId(*static_cast<const int32_t*>(value), &format_);
}

int AudioDecoder::process(FrameBuffer* frame) {
  if (frame == nullptr || decoder_ == nullptr) {
    return FILTER_REFUSED;
  }
  const FrameAttributes& in = frame->attributes();
  if (in.size < 0 || (in.size > 0 && frame->bytes() == nullptr)) {
    return FILTER_REFUSED;
  }
  const uint32_t blockBytes = audioSettings().decodedBlockBytes;
  SysUtils::IAllocator* allocator = outputAllocator();
  void* block = allocator->alloc(blockBytes);
  if (block == nullptr) {
    return FILTER_REFUSED;
  }
  // The holder gives the block back to its allocator with the last reference.
  SysUtils::RefcntPointer data(SysUtils::Holder::create(block, allocator));
  // Starts from the input's attributes, so those not set below carry over to the PCM frame.
  FrameAttributes out = in;
  // Capacity going in, bytes written coming out.
  int len = static_cast<int>(blockBytes);
  if (!decoder_->Decode(frame->bytes(), in.size, static_cast<uint8_t*>(block), &len)) {
    return FILTER_REFUSED;
  }
  // A decode that yields no samples yet (a decoder filling its delay, a
  // header-only part) has nothing to pass on.
  if (len <= 0) {
    return FILTER_TAKEN;
  }
  out.data = data;
  out.size = len;
  out.compressed = false;
  out.sampleRate = decoder_->sampleRate();
  out.bitsPerSample = decoder_->bitsPerSample();
  out.channels = decoder_->channels();
  FrameBuffer* pcm = new FrameBuffer();
  pcm->setAttributes(out);
  deliver(pcm);
  // Drops the reference held since creation; a filter that keeps the frame, as ThreadControl does,
  // takes its own.
  pcm->release();
  return FILTER_TAKEN;
}

}  // namespace rodex
