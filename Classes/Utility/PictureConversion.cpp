/*
 * Turns raw video pictures into RGB24 bytes or images that own their pixels. Each image function
 * checks the size through one shared helper before it allocates or copies, and answers a null
 * image on refusal. The YUV path then adds up table terms per pixel, with the table set picked
 * once per picture.
 */
#include "Classes/Utility/PictureConversion.h"

#include <algorithm>
#include <limits>
#include <new>

#include "Classes/Utility/ColourTables.h"

namespace sb {

namespace {

// A size whose RGB24 bytes fit in memory we would ever hand out, counted
// without overflow; 0 when the size is not positive.
size_t rgbBytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  // Two positive ints multiplied, times 3, stay below 2^64, so the product cannot wrap before it
  // is compared with the limit.
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * 3;
  // Row arithmetic of RgbImage is in int.
  if (uint64_t(width) * 3 > uint64_t(std::numeric_limits<int>::max()) || bytes > (uint64_t(1) << 32)) return 0;
  return size_t(bytes);
}

constexpr int32_t kHalf = colour_tables::kOne / 2;

// Sums do leave 0 to 255: limited-range luma 255 with neutral chroma gives 278 and luma 0 gives
// -19, which a bare cast would wrap to a wrong level.
uint8_t clamp(int32_t value) { return uint8_t(std::min<int32_t>(255, std::max<int32_t>(0, value))); }

}  // namespace

void yuv420ToRGB24(const uint8_t *data, int width, int height, uint8_t *out, int stride, int bits, bool flip,
                   VideoColour colour) {
  const int pixelBytes = bits / 8;
  if (!data || !out || width < 2 || height < 2 || pixelBytes < 3 || rgbBytes(width, height) == 0 ||
      int64_t(stride) < int64_t(width) * pixelBytes)
    return;
  const ColourTables::Set &terms = ColourTables::forColour(colour);
  const size_t w = size_t(width);
  const size_t h = size_t(height);
  const size_t chromaWidth = w / 2;
  const size_t chromaHeight = h / 2;
  const uint8_t *uPlane = data + w * h;
  const uint8_t *vPlane = uPlane + (w * h) / 4;
  for (size_t r = 0; r < h; ++r) {
    const uint8_t *luma = data + r * w;
    // The cap matters for odd heights: with height 5 there are two chroma rows, and r = 4 would
    // ask for row 2, so it reads row 1 again. The column index below is capped the same way.
    const size_t chromaRow = std::min(r / 2, chromaHeight - 1) * chromaWidth;
    uint8_t *pixel = out + (flip ? h - 1 - r : r) * size_t(stride);
    for (size_t c = 0; c < w; ++c, pixel += pixelBytes) {
      const size_t k = chromaRow + std::min(c / 2, chromaWidth - 1);
      const int32_t y = terms.luma[luma[c]];
      const uint8_t u = uPlane[k];
      const uint8_t v = vPlane[k];
      // Rounded once, from 1/256 units (arithmetic shift: floor).
      pixel[0] = clamp((y + terms.redFromV[v] + kHalf) >> 8);
      pixel[1] = clamp((y + terms.greenFromU[u] + terms.greenFromV[v] + kHalf) >> 8);
      pixel[2] = clamp((y + terms.blueFromU[u] + kHalf) >> 8);
    }
  }
}

RgbImage imageFromAVPicture(const uint8_t *rgb, int width, int height) {
  const size_t bytes = rgbBytes(width, height);
  if (!rgb || bytes == 0) return RgbImage();
  auto pixels = std::make_shared<std::vector<uint8_t>>(rgb, rgb + bytes);
  return RgbImage(width, height, std::move(pixels));
}

RgbImage imageFromAVPicture(const uint8_t *rgb, int width, int height, PicturePool &pool) {
  const size_t bytes = rgbBytes(width, height);
  if (!rgb || bytes == 0) return RgbImage();
  return pool.copyOf(rgb, width, height, bytes);
}

RgbImage imageFromYUVBuffer(const uint8_t *yuv, int width, int height, VideoColour colour) {
  const size_t bytes = rgbBytes(width, height);
  // The converter returns without a word for pictures under 2 x 2, which would leave the
  // zero-filled buffer to pass as a black image, so they are refused here.
  if (!yuv || bytes == 0 || width < 2 || height < 2) return RgbImage();
  auto pixels = std::make_shared<std::vector<uint8_t>>(bytes);
  yuv420ToRGB24(yuv, width, height, pixels->data(), width * 3, 24, false, colour);
  return RgbImage(width, height, std::move(pixels));
}

}  // namespace sb
