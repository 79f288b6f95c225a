/*
 * Resizes pictures with libswscale and outputs packed I420 or BGRA. process either passes on an
 * I420 picture that already has the output size, or works out a new size, obtains a scaling
 * context and has convert build the result. convert reads the context, source height, output size
 * and colour from members, so process must store them first. Options take effect with the next
 * picture, because the size is computed afresh for each one that needs conversion.
 */
#include "engine/media/ffmpeg_swscale.h"

#include <algorithm>
#include <cstdarg>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "engine/media/AvcodecFrame.h"
#include "engine/media/FFmpegLog.h"
#include "sysutils/Holder.h"
#include "sysutils/Log.h"

namespace rodex {
namespace {

// Below this source size the fast bilinear filter is good enough; larger
// sources are shrunk by area averaging, which keeps fine detail readable.
constexpr int32_t kFastScaleMaxWidth = 800;
constexpr int32_t kFastScaleMaxHeight = 600;
// Outputs are sized from the owner's request; anything larger is a bad request.
constexpr uint32_t kMaxOutputDimension = 16384;

// The attribute makes the compiler check the arguments against the format string.
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SysUtils::logWrite(SysUtils::kLogWarn, -1, format, args);
  va_end(args);
}

uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// YUV to RGB in 8.8 fixed point: R = (yScale * (Y - yOffset) + vToR * V' + 128) >> 8
// and so on, with U' = U - 128 and V' = V - 128.
struct RgbCoefficients {
  // 298 is 256 * 255 / 219, which stretches limited luma from 16 to 235 over 0 to 255. Full range
  // uses 256, a factor of one.
  int yScale;
  int yOffset;
  int vToR;
  int uToG;
  int vToG;
  int uToB;
};
// Indexed by range, then matrix.
constexpr RgbCoefficients kRgbCoefficients[2][2] = {
    {{298, 16, 409, -100, -208, 516}, {298, 16, 459, -55, -136, 541}},
    {{256, 0, 359, -88, -183, 454}, {256, 0, 403, -48, -120, 475}},
};

// Any range not marked full counts as limited, and any matrix other than BT.709 uses the first
// column.
const RgbCoefficients& coefficientsFor(PictureColour colour) {
  return kRgbCoefficients[colour.range == COLOUR_RANGE_FULL ? 1 : 0][colour.matrix == COLOUR_MATRIX_BT709 ? 1 : 0];
}

}  // namespace

ffmpeg_swscale::ffmpeg_swscale(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator)
    : BaseFilter(callback, userData, allocator) {
  routeFFmpegLog();
}

// sws_freeContext accepts null, so an object that never converted anything is fine.
ffmpeg_swscale::~ffmpeg_swscale() { sws_freeContext(context_); }

void ffmpeg_swscale::setOption(int32_t optionId, const void* value) {
  if (optionId != OPTION_SCALE_PARAMS || !value) return;
  // The caller must pass a ScaleParams for this option; the cast cannot check it.
  const ScaleParams* params = static_cast<const ScaleParams*>(value);
  requestedWidth_ = params->width;
  requestedHeight_ = params->height;
  mode_ = params->mode;
  convertToRgb_ = params->convertToRgb;
  limitedRange_ = params->limitedRange;
  // Forget the old output size, or pictures of that size would keep passing
  // through unconverted after the owner asked for another one.
  if (mode_ <= RESIZE_FIT_SHRINK_ONLY) {
    // Higher modes leave the size alone, since the default case of computeOutputSize reuses it.
    outputWidth_ = 0;
    outputHeight_ = 0;
  }
}

int ffmpeg_swscale::algorithmFor(int32_t sourceWidth, int32_t sourceHeight) {
  // Both sides must be below the limits: 640x480 takes the fast filter, 800x600 already takes area
  // averaging.
  return (sourceWidth < kFastScaleMaxWidth && sourceHeight < kFastScaleMaxHeight) ? SWS_FAST_BILINEAR : SWS_AREA;
}

OutputSize ffmpeg_swscale::computeOutputSize(uint32_t sw, uint32_t sh, uint32_t rw, uint32_t rh, uint32_t mode,
                                             OutputSize previous) {
  // A request with a zero side means no scaling, whatever the mode.
  if (rw == 0 || rh == 0) return {sw, sh};
  auto fit = [&]() -> OutputSize {
    const float fx = static_cast<float>(sw) / static_cast<float>(rw);
    const float fy = static_cast<float>(sh) / static_cast<float>(rh);
    OutputSize out;
    // The side that needs the stronger reduction takes the requested size and the other follows.
    // 1600x800 into 400x400 gives ratios 4 and 2, hence 400x200.
    if (fy > fx) {
      out = {static_cast<uint32_t>(static_cast<float>(sw) / fy), rh};
    } else {
      out = {rw, static_cast<uint32_t>(static_cast<float>(sh) / fx)};
    }
    // An extreme aspect ratio must still leave a picture of one pixel.
    out.width = std::max<uint32_t>(out.width, 1);
    out.height = std::max<uint32_t>(out.height, 1);
    return out;
  };
  switch (mode) {
    case RESIZE_EXACT:
      return {rw, rh};
    case RESIZE_SHRINK_ONLY:
      // Ignores the aspect ratio once either side is too large: 1000x500 with a request of 800x600
      // becomes 800x600, where the fitting variant gives 800x400.
      return (sw <= rw && sh <= rh) ? OutputSize{sw, sh} : OutputSize{rw, rh};
    case RESIZE_FIT:
      return fit();
    case RESIZE_FIT_SHRINK_ONLY:
      return (sw > rw || sh > rh) ? fit() : OutputSize{sw, sh};
    default:
      // No previous context yet: keep the source size.
      if (previous.width == 0 || previous.height == 0) return {sw, sh};
      return previous;
  }
}

void ffmpeg_swscale::i420ToBgra(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                                int width, int height, uint8_t* out, PictureColour colour) {
  const RgbCoefficients& k = coefficientsFor(colour);
  for (int row = 0; row < height; ++row) {
    // The cast to ptrdiff_t keeps the offset from overflowing int on large pictures.
    const uint8_t* yRow = y + static_cast<ptrdiff_t>(row) * yStride;
    // One chroma row serves two luma rows, and one chroma sample two columns.
    const uint8_t* uRow = u + static_cast<ptrdiff_t>(row / 2) * uvStride;
    const uint8_t* vRow = v + static_cast<ptrdiff_t>(row / 2) * uvStride;
    uint8_t* o = out + static_cast<ptrdiff_t>(row) * width * 4;
    for (int col = 0; col < width; ++col) {
      // The 128 rounds the later shift and is shared by all three channels. Limited-range white,
      // 235, gives 298 * 219 + 128 = 65390, and >> 8 yields 255.
      const int c = k.yScale * (yRow[col] - k.yOffset) + 128;
      const int d = uRow[col / 2] - 128;
      const int e = vRow[col / 2] - 128;
      o[0] = clampByte((c + k.uToB * d) >> 8);
      o[1] = clampByte((c + k.uToG * d + k.vToG * e) >> 8);
      o[2] = clampByte((c + k.vToR * e) >> 8);
      // Alpha is fully opaque.
      o[3] = 255;
      o += 4;
    }
  }
}

AvcodecFrame* ffmpeg_swscale::convert(const AvcodecFrame* in) {
  SysUtils::IAllocator* allocator = outputAllocator();
  const int w = static_cast<int>(outputWidth_);
  const int h = static_cast<int>(outputHeight_);
  const int32_t i420Size = AvcodecFrame::pictureSize(PIXEL_FORMAT_I420, w, h);
  if (i420Size <= 0) return nullptr;
  uint8_t* i420 = static_cast<uint8_t*>(allocator->alloc(static_cast<uint32_t>(i420Size)));
  if (!i420) return nullptr;
  // Chroma rows hold ceil(w/2) samples, the same layout every reader of a
  // packed I420 buffer assumes; floor(w/2) would skew odd widths.
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  // Planes lie back to back in the order Y, U, V. For 5x3, cw is 3 and ch is 2, so U starts at 15
  // and V at 21.
  uint8_t* dst[4] = {i420, i420 + static_cast<ptrdiff_t>(w) * h,
                     i420 + static_cast<ptrdiff_t>(w) * h + static_cast<ptrdiff_t>(cw) * ch, nullptr};
  const int dstStride[4] = {w, cw, cw, 0};
  const Picture& src = in->picture();
  const int srcStride[4] = {src.linesize[0], src.linesize[1], src.linesize[2], src.linesize[3]};
  // Scales the whole picture as one slice; the height must be the one the context was made with.
  sws_scale(context_, src.data, srcStride, 0, contextSourceHeight_, dst, dstStride);

  // Starts from the input's attributes so that those not overwritten below carry over to the new
  // frame.
  FrameAttributes attributes = in->attributes();
  attributes.compressed = false;
  attributes.width = w;
  attributes.height = h;
  attributes.colour = outputColour_;
  if (convertToRgb_) {
    // process caps both sides at 16384, so the largest buffer is 2^30 bytes and fits the 32-bit
    // size.
    const int64_t rgbSize = int64_t{w} * h * 4;
    uint8_t* rgb = static_cast<uint8_t*>(allocator->alloc(static_cast<uint32_t>(rgbSize)));
    if (!rgb) {
      // No Holder owns the I420 buffer yet, so it must be freed by hand on this path and after the
      // RGB conversion.
      allocator->free(i420);
      return nullptr;
    }
    i420ToBgra(dst[0], dstStride[0], dst[1], dst[2], dstStride[1], w, h, rgb, outputColour_);
    allocator->free(i420);
    attributes.pixelFormat = PIXEL_FORMAT_BGRA32;
    attributes.size = static_cast<int32_t>(rgbSize);
    attributes.data = SysUtils::RefcntPointer(SysUtils::Holder::create(rgb, allocator));
  } else {
    attributes.pixelFormat = PIXEL_FORMAT_I420;
    attributes.size = i420Size;
    attributes.data = SysUtils::RefcntPointer(SysUtils::Holder::create(i420, allocator));
  }
  AvcodecFrame* out = new AvcodecFrame;
  out->setAttributes(attributes);
  return out;
}

int32_t ffmpeg_swscale::sourceFormatFor(int32_t avFormat, PictureColour colour, PictureColour* out) const {
  *out = colour;
  const int32_t plain = withoutRangeTag(avFormat);
  // Only a full-range source with limited output requested needs the tagged format.
  if (!limitedRange_ || colour.range != COLOUR_RANGE_FULL) return plain;
  const int32_t tagged = withRangeTag(plain);
  // Without a tagged counterpart the range is not converted, and the colour goes on saying full
  // range to match the pixels.
  if (tagged < 0) return plain;
  out->range = COLOUR_RANGE_LIMITED;
  return tagged;
}

int ffmpeg_swscale::process(FrameBuffer* frame) {
  AvcodecFrame* in = dynamic_cast<AvcodecFrame*>(frame);
  if (!in || !in->picture().data[0]) return FILTER_REFUSED;
  const FrameAttributes& a = in->attributes();
  if (a.width <= 0 || a.height <= 0) return FILTER_REFUSED;

  // A full-range picture must not take the shortcut when limited range was requested, even at the
  // right size.
  const bool keepsRange = !limitedRange_ || a.colour.range != COLOUR_RANGE_FULL;
  if (!convertToRgb_ && keepsRange && a.pixelFormat == PIXEL_FORMAT_I420 &&
      static_cast<uint32_t>(a.width) == outputWidth_ && static_cast<uint32_t>(a.height) == outputHeight_) {
    if (!downstream_.empty() || outputInCall_) {
      deliver(in);
      return FILTER_TAKEN;
    }
    // With no downstream filter and outputInCall_ unset, the callback receives a pool copy instead
    // of the caller's frame.
    AvcodecFrame* copy = in->cloneToPool(outputAllocator());
    if (!copy) return FILTER_REFUSED;
    callOutput(copy);
    copy->release();
    return FILTER_TAKEN;
  }

  const OutputSize size = computeOutputSize(static_cast<uint32_t>(a.width), static_cast<uint32_t>(a.height),
                                            requestedWidth_, requestedHeight_, mode_, {outputWidth_, outputHeight_});
  // Rejecting large sizes here also keeps the casts to int and the buffer sizes in convert within
  // range.
  if (size.width == 0 || size.height == 0 || size.width > kMaxOutputDimension || size.height > kMaxOutputDimension)
    return FILTER_REFUSED;
  const int flags = algorithmFor(a.width, a.height);
  PictureColour colour;
  const int32_t sourceFormat = sourceFormatFor(toAvPixelFormat(a.pixelFormat), a.colour, &colour);
  // Returns context_ itself when nothing has changed; otherwise it frees the old one, so the old
  // pointer must not be used after this call.
  SwsContext* context = sws_getCachedContext(context_, a.width, a.height, static_cast<AVPixelFormat>(sourceFormat),
                                             static_cast<int>(size.width), static_cast<int>(size.height),
                                             AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
  if (!context) {
    // The old context was freed by the failed call.
    context_ = nullptr;
    contextSourceFormat_ = -1;
    contextSourceWidth_ = contextSourceHeight_ = 0;
    // Logs the first failure only, so a stream of unsupported pictures does not flood the log.
    if (!warnedNoContext_) {
      logWarning("ffmpeg_swscale: cannot convert format %d at %dx%d to %ux%u\n", a.pixelFormat, a.width, a.height,
                 size.width, size.height);
      warnedNoContext_ = true;
    }
    return FILTER_REFUSED;
  }
  // Comparing pointers is not enough, as a new context may land at the address of the freed one.
  // The old values must be compared before they are overwritten below.
  if (context != context_ || contextSourceWidth_ != a.width || contextSourceHeight_ != a.height ||
      contextSourceFormat_ != a.pixelFormat || outputWidth_ != size.width || outputHeight_ != size.height)
    ++contextsMade_;
  context_ = context;
  contextFlags_ = flags;
  contextSourceWidth_ = a.width;
  contextSourceHeight_ = a.height;
  contextSourceFormat_ = a.pixelFormat;
  outputWidth_ = size.width;
  outputHeight_ = size.height;
  outputColour_ = colour;

  if (downstream_.empty()) {
    AvcodecFrame* out = convert(in);
    if (!out) return FILTER_REFUSED;
    callOutput(out);
    out->release();
    return FILTER_TAKEN;
  }
  // Each filter gets its own conversion, so no two share pixel memory. If one conversion fails,
  // the filters before it have already had their frame.
  for (BaseFilter* filter : downstream_) {
    AvcodecFrame* out = convert(in);
    if (!out) return FILTER_REFUSED;
    filter->process(out);
    out->release();
  }
  return FILTER_TAKEN;
}

}  // namespace rodex
