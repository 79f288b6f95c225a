#include "engine/media/mxpeg_video_decoder.h"

#include <dlfcn.h>
#include <climits>
#include <cstring>

#include "engine/media/AvcodecFrame.h"
#include "engine/media/FFmpegLog.h"
#include "engine/media/MediaSettings.h"
#include "engine/media/MxpegCodec.h"
#include "engine/media/PluginFile.h"
#include "sysutils/Holder.h"
#include "sysutils/Log.h"

namespace rodex {
namespace {

constexpr int32_t kMaxPluginDimension = 16384;

}  // namespace

mxpeg_video_decoder::mxpeg_video_decoder(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator)
    : BaseFilter(callback, userData, allocator) {
  // The plug-in is code: taken only from our own installation folder, and
  // only when nobody but its owner could have put it there.
  const std::string path = PluginPath(settings().mxpegPluginName);
  if (path.empty()) return;
  if (!PluginFileIsTrusted(path)) {
    SysUtils::logMsg("MxPEG decoder plug-in %s is missing or could be replaced by others; not loaded\n", path.c_str());
    return;
  }
  // The plug-in's libavcodec is the process's: its messages take our route.
  routeFFmpegLog();
  library_ = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!library_) return;
  auto create = reinterpret_cast<CreateMxPEGCodecFn>(::dlsym(library_, MXPEG_CREATE_SYMBOL));
  if (!create) return;
  codec_ = create();
  if (codec_) codec_->initialise();
}

mxpeg_video_decoder::~mxpeg_video_decoder() {
  if (codec_) codec_->finish();
  if (library_) {
    auto release = reinterpret_cast<ReleaseMxPEGCodecFn>(::dlsym(library_, MXPEG_RELEASE_SYMBOL));
    if (release && codec_) release(codec_);
    ::dlclose(library_);
  }
}

int mxpeg_video_decoder::process(FrameBuffer* frame) {
  if (!frame || !codec_) return FILTER_REFUSED;
  const FrameAttributes& in = frame->attributes();
  const uint8_t* bytes = frame->bytes();
  if (!bytes || in.size <= 0) return FILTER_REFUSED;

  MxpegDecodeResult result{nullptr, 0, 0, 0};
  if (codec_->decode(bytes, in.size, &result) < 0) return FILTER_REFUSED;
  const int32_t w = result.width;
  const int32_t h = result.height;
  if (!result.picture || w <= 0 || h <= 0 || w > kMaxPluginDimension || h > kMaxPluginDimension) return FILTER_REFUSED;
  const int64_t luma = int64_t{w} * h;
  const int64_t chroma = int64_t{(w + 1) / 2} * ((h + 1) / 2);
  // The plane offsets below come from the size; a count that does not cover
  // all three planes would send the copy past the plug-in's picture.
  if (result.size < luma + 2 * chroma) return FILTER_REFUSED;

  SysUtils::IAllocator* allocator = outputAllocator();
  uint8_t* block = static_cast<uint8_t*>(allocator->alloc(static_cast<uint32_t>(result.size)));
  if (!block) return FILTER_REFUSED;
  // The plug-in gives V before U; frames carry Y, U, V.
  std::memcpy(block, result.picture, static_cast<size_t>(luma));
  std::memcpy(block + luma, result.picture + luma + chroma, static_cast<size_t>(chroma));
  std::memcpy(block + luma + chroma, result.picture + luma, static_cast<size_t>(chroma));
  const int64_t rest = result.size - (luma + 2 * chroma);
  if (rest > 0) std::memcpy(block + luma + 2 * chroma, result.picture + luma + 2 * chroma, static_cast<size_t>(rest));

  FrameAttributes attributes = in;
  attributes.data = SysUtils::RefcntPointer(SysUtils::Holder::create(block, allocator));
  attributes.size = result.size;
  attributes.compressed = false;
  attributes.pixelFormat = PIXEL_FORMAT_I420;
  attributes.width = w;
  attributes.height = h;
  attributes.keyFrame = true;
  AvcodecFrame* out = new AvcodecFrame;
  out->setAttributes(attributes);
  deliver(out);
  out->release();
  return FILTER_TAKEN;
}

}  // namespace rodex
