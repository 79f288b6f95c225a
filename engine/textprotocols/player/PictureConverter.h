// Converts one picture between packed BGR24, packed RGB24 and planar YUV 4:2:0,
// with scaling, over libswscale. YUV is read and written in the colour the
// caller says it is in (limited-range BT.601 unless told otherwise).
#pragma once

#include <cstdint>

#include "engine/media/FrameBuffer.h"

struct SwsContext;

enum PictureFormatIndex : int {
  kPictureBGR24 = 0,
  kPictureRGB24 = 1,
  kPictureYUV420P = 2,
};

struct PicturePlanes {
  const uint8_t* data[3] = {nullptr, nullptr, nullptr};
  int stride[3] = {0, 0, 0};
};

class CPictureConverter {
 public:
  CPictureConverter() = default;
  ~CPictureConverter();
  CPictureConverter(const CPictureConverter&) = delete;
  CPictureConverter& operator=(const CPictureConverter&) = delete;

  bool Convert(uint8_t* dst, int dstWidth, int dstHeight, int dstStride, int dstFormat, const uint8_t* src,
               int srcWidth, int srcHeight, int srcStride, int srcFormat, bool flip,
               rodex::PictureColour colour = rodex::PictureColour());
  // The same from a source whose planes lie apart, each with its own stride
  // (a decoder's picture where it lies).
  bool ConvertPlanes(uint8_t* dst, int dstWidth, int dstHeight, int dstStride, int dstFormat, const PicturePlanes& src,
                     int srcWidth, int srcHeight, int srcFormat, rodex::PictureColour colour = rodex::PictureColour());

  // libswscale algorithm flag chosen for a source size.
  static int ScaleAlgorithm(int srcWidth, int srcHeight);
  static PicturePlanes SourcePlanes(const uint8_t* src, int srcHeight, int srcStride, int srcFormat, bool flip);

 private:
  // Tells the context the colour of the YUV side; RGB is full range.
  void ApplyColour(int dstFormat, int srcFormat, rodex::PictureColour colour);

  SwsContext* m_context = nullptr;
};
