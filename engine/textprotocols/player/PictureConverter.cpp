/*
 * Scales pictures and converts them between packed 24-bit BGR or RGB and planar YUV 4:2:0 with
 * libswscale. Convert takes one contiguous buffer, has SourcePlanes work out where its planes lie,
 * and hands over to ConvertPlanes, which callers with separate planes can use directly.
 * ConvertPlanes checks its arguments, obtains the scaling context, sets its colour handling and
 * then scales. The context stays in the object between calls and is changed by each of them, so
 * two threads must not convert through one object at the same time.
 */
#include "engine/textprotocols/player/PictureConverter.h"

#include <cstring>

#include "engine/media/FFmpegLog.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

// Indexed directly by the format number, so the order matters, and the 0 to 2 check in
// ConvertPlanes has to follow the array's size.
const AVPixelFormat kFormats[3] = {AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB24, AV_PIX_FMT_YUV420P};

}  // namespace

CPictureConverter::~CPictureConverter() {
  if (m_context) sws_freeContext(m_context);
}

// Only the source size counts, and both sides must be under the limit: 704x576 takes the fast
// bilinear filter, 800x400 already takes area averaging.
int CPictureConverter::ScaleAlgorithm(int srcWidth, int srcHeight) {
  return (srcWidth < 800 && srcHeight < 600) ? SWS_FAST_BILINEAR : SWS_AREA;
}

PicturePlanes CPictureConverter::SourcePlanes(const uint8_t* src, int H, int S, int srcFormat, bool flip) {
  PicturePlanes p;
  if (srcFormat == kPictureYUV420P) {
    if (!flip) {
      // With S = 8 and H = 4, luma fills bytes 0 to 31, the second plane starts at 32 and the
      // third at 40, each with rows of 4 bytes.
      p.data[0] = src;
      p.stride[0] = S;
      p.data[1] = src + static_cast<int64_t>(S) * H;
      p.stride[1] = S / 2;
      p.data[2] = src + (5 * static_cast<int64_t>(S) * H) / 4;
      p.stride[2] = S / 2;
    } else {
      // Flipping copies nothing: the pointer starts at the last row and the negative stride walks
      // upwards.
      p.data[0] = src + static_cast<int64_t>(S) * (H - 1);
      p.stride[0] = -S;
      p.data[1] = src + static_cast<int64_t>((5 * H) / 4) * S - S / 2;
      p.stride[1] = -(S / 2);
      p.data[2] = src + static_cast<int64_t>((6 * H) / 4) * S - S / 2;
      p.stride[2] = -(S / 2);
    }
  } else {
    p.data[0] = flip ? src + static_cast<int64_t>(S) * (H - 1) : src;
    p.stride[0] = flip ? -S : S;
  }
  return p;
}

void CPictureConverter::ApplyColour(int dstFormat, int srcFormat, rodex::PictureColour colour) {
  const bool srcYuv = srcFormat == kPictureYUV420P;
  const bool dstYuv = dstFormat == kPictureYUV420P;
  // YUV to YUV keeps the values as they are, whatever their colour.
  if (srcYuv == dstYuv) return;
  const int yuvRange = colour.range == rodex::COLOUR_RANGE_FULL ? 1 : 0;
  const int* yuvTable =
      sws_getCoefficients(colour.matrix == rodex::COLOUR_MATRIX_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  // The RGB side is always treated as full range; the picture's own range applies only to the YUV
  // side.
  const int wantIn = srcYuv ? yuvRange : 1;
  const int wantOut = dstYuv ? yuvRange : 1;
  int* inTable = nullptr;
  int* outTable = nullptr;
  int inRange = 0, outRange = 0, brightness = 0, contrast = 0, saturation = 0;
  // Setting rebuilds libswscale's tables: only when the colour changed.
  if (sws_getColorspaceDetails(m_context, &inTable, &inRange, &outTable, &outRange, &brightness, &contrast,
                               &saturation) >= 0 &&
      inRange == wantIn && outRange == wantOut && std::memcmp(inTable, yuvTable, 4 * sizeof(int)) == 0 &&
      std::memcmp(outTable, yuvTable, 4 * sizeof(int)) == 0)
    return;
  sws_setColorspaceDetails(m_context, yuvTable, wantIn, yuvTable, wantOut, 0, 1 << 16, 1 << 16);
}

bool CPictureConverter::Convert(uint8_t* dst, int dstWidth, int dstHeight, int dstStride, int dstFormat,
                                const uint8_t* src, int srcWidth, int srcHeight, int srcStride, int srcFormat,
                                bool flip, rodex::PictureColour colour) {
  // Must come before SourcePlanes: a flipped null source would gain an offset and pass the null
  // check in ConvertPlanes.
  if (!src) return false;
  return ConvertPlanes(dst, dstWidth, dstHeight, dstStride, dstFormat,
                       SourcePlanes(src, srcHeight, srcStride, srcFormat, flip), srcWidth, srcHeight, srcFormat,
                       colour);
}

bool CPictureConverter::ConvertPlanes(uint8_t* dst, int dstWidth, int dstHeight, int dstStride, int dstFormat,
                                      const PicturePlanes& in, int srcWidth, int srcHeight, int srcFormat,
                                      rodex::PictureColour colour) {
  if (dstFormat < 0 || dstFormat > 2 || srcFormat < 0 || srcFormat > 2 || !dst || !in.data[0]) return false;
  if (srcFormat == kPictureYUV420P && (!in.data[1] || !in.data[2])) return false;
  if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return false;
  if (!m_context) rodex::routeFFmpegLog();
  // One cached context: the result equals a fresh context per call, without
  // rebuilding the filter tables for every picture of a stream.
  m_context = sws_getCachedContext(m_context, srcWidth, srcHeight, kFormats[srcFormat], dstWidth, dstHeight,
                                   kFormats[dstFormat], ScaleAlgorithm(srcWidth, srcHeight), nullptr, nullptr, nullptr);
  if (!m_context) return false;
  // Colour is not among the values the cached context is matched on, so it has to be checked for
  // every picture.
  ApplyColour(dstFormat, srcFormat, colour);
  uint8_t* out[4] = {dst, nullptr, nullptr, nullptr};
  int outStride[4] = {dstStride, 0, 0, 0};
  if (dstFormat == kPictureYUV420P) {
    out[1] = dst + static_cast<int64_t>(dstStride) * dstHeight;
    out[2] = dst + static_cast<int64_t>(dstStride) * dstHeight * 5 / 4;
    outStride[1] = outStride[2] = dstStride / 2;
  }
  const uint8_t* const inData[4] = {in.data[0], in.data[1], in.data[2], nullptr};
  const int inStride[4] = {in.stride[0], in.stride[1], in.stride[2], 0};
  sws_scale(m_context, inData, inStride, 0, srcHeight, out, outStride);
  return true;
}
