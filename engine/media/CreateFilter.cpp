#include "engine/media/BaseFilter.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "engine/media/BypassFilter.h"
#include "engine/media/ThreadControl.h"
#include "engine/media/ffmpeg_swscale.h"
#include "engine/media/ffmpeg_video_decoder.h"
#include "engine/media/mxpeg_video_decoder.h"

// Defined by the audio codec library when the program links it.
extern "C" rodex::BaseFilter* rodexCreateAudioDecoderFilter(rodex::FilterCallback, void*, SysUtils::IAllocator*)
    __attribute__((weak));
extern "C" rodex::BaseFilter* rodexCreateAacEncoderFilter(rodex::FilterCallback, void*, SysUtils::IAllocator*)
    __attribute__((weak));

namespace rodex {
namespace {

using Factory = BaseFilter* (*)(FilterCallback, void*, SysUtils::IAllocator*);

struct FilterRow {
  FilterType type;
  Factory create;
};

template <AVCodecID codec>
BaseFilter* makeVideoDecoder(FilterCallback cb, void* user, SysUtils::IAllocator* allocator) {
  return new ffmpeg_video_decoder(cb, user, allocator, codec);
}

template <class FilterClass>
BaseFilter* make(FilterCallback cb, void* user, SysUtils::IAllocator* allocator) {
  return new FilterClass(cb, user, allocator);
}

BaseFilter* makeAudioDecoder(FilterCallback cb, void* user, SysUtils::IAllocator* allocator) {
  return rodexCreateAudioDecoderFilter ? rodexCreateAudioDecoderFilter(cb, user, allocator) : nullptr;
}

BaseFilter* makeAacEncoder(FilterCallback cb, void* user, SysUtils::IAllocator* allocator) {
  return rodexCreateAacEncoderFilter ? rodexCreateAacEncoderFilter(cb, user, allocator) : nullptr;
}

constexpr FilterRow kFilterRows[] = {
    {FILTER_THREAD, &make<ThreadControl>},
    {FILTER_H264_DECODER, &makeVideoDecoder<AV_CODEC_ID_H264>},
    {FILTER_MPEG4_DECODER, &makeVideoDecoder<AV_CODEC_ID_MPEG4>},
    {FILTER_MJPEG_DECODER, &makeVideoDecoder<AV_CODEC_ID_MJPEG>},
    {FILTER_MXPEG_DECODER, &make<mxpeg_video_decoder>},
    {FILTER_SCALER, &make<ffmpeg_swscale>},
    {FILTER_AUDIO_DECODER, &makeAudioDecoder},
    {FILTER_AAC_ENCODER, &makeAacEncoder},
    {FILTER_BYPASS, &make<BypassFilter>},
};

}  // namespace

BaseFilter* CreateFilter(uint32_t type, FilterCallback callback, void* userData, SysUtils::IAllocator* allocator) {
  for (const FilterRow& row : kFilterRows) {
    if (row.type == type) return row.create(callback, userData, allocator);
  }
  return nullptr;
}

}  // namespace rodex
