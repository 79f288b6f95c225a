// Scaler filter over libswscale: brings every picture to the owner's size as
// planar YUV 4:2:0, or as packed 32-bit B, G, R, A on request. The YUV
// output keeps the range the picture declares (unless the owner asks for
// limited range) and the frame carries it; the RGB output is converted with
// the picture's declared range and matrix.
#pragma once

#include <cstdint>

#include "engine/media/BaseFilter.h"

struct SwsContext;

namespace rodex {

class AvcodecFrame;

// Resize modes of ScaleParams.
enum ResizeMode : uint32_t {
  RESIZE_EXACT = 0,            // exactly the requested size
  RESIZE_SHRINK_ONLY = 1,      // the source size when it fits, else exactly the requested size
  RESIZE_FIT = 2,              // largest size with the source's aspect that fits, enlarging too
  RESIZE_FIT_SHRINK_ONLY = 3,  // as RESIZE_FIT when the source does not fit, else the source size
};

struct OutputSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

class ffmpeg_swscale : public BaseFilter {
 public:
  ffmpeg_swscale(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator);
  ~ffmpeg_swscale() override;

  // FILTER_TAKEN for every picture converted or passed on; FILTER_REFUSED for
  // a frame without a picture or one that libswscale cannot convert.
  int process(FrameBuffer* frame) override;
  // OPTION_SCALE_PARAMS (a ScaleParams); other ids are ignored.
  void setOption(int32_t optionId, const void* value) override;

  // Output size for a source of (sw, sh) under (rw, rh) and `mode`;
  // `previous` is what modes above 3 keep.
  static OutputSize computeOutputSize(uint32_t sw, uint32_t sh, uint32_t rw, uint32_t rh, uint32_t mode,
                                      OutputSize previous);
  // libswscale flags chosen for a source of that size.
  static int algorithmFor(int32_t sourceWidth, int32_t sourceHeight);
  // Packed B, G, R, A (A = 255) from an I420 picture of `colour`, rows
  // without padding.
  static void i420ToBgra(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, int width,
                         int height, uint8_t* out, PictureColour colour = PictureColour());

  // State of the conversion context, for checks.
  OutputSize currentOutputSize() const { return {outputWidth_, outputHeight_}; }
  int contextAlgorithm() const { return contextFlags_; }
  int contextsMade() const { return contextsMade_; }

 private:
  AvcodecFrame* convert(const AvcodecFrame* in);
  // The format libswscale is to read a picture of `avFormat` and `colour`
  // as, and the colour that comes out. libswscale maps the range only
  // when it knows both at its set-up; a full-range picture kept full is
  // read as its plain format, so that its values pass unchanged.
  int32_t sourceFormatFor(int32_t avFormat, PictureColour colour, PictureColour* out) const;

  uint32_t requestedWidth_ = 0;
  uint32_t requestedHeight_ = 0;
  int32_t contextSourceWidth_ = 0;
  int32_t contextSourceHeight_ = 0;
  uint32_t outputWidth_ = 0;
  uint32_t outputHeight_ = 0;
  int32_t contextSourceFormat_ = -1;
  uint32_t mode_ = RESIZE_EXACT;
  uint8_t convertToRgb_ = 0;
  uint8_t limitedRange_ = 0;
  // The colour of the pictures the context makes.
  PictureColour outputColour_;
  SwsContext* context_ = nullptr;
  int contextFlags_ = 0;
  int contextsMade_ = 0;
  bool warnedNoContext_ = false;
};

}  // namespace rodex
