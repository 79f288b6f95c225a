// Planar YUV 4:2:0 (I420) pictures to RGB24 bytes and to images: the live
// pictures and snapshots the engine delivers, turned into what the screens
// draw.
#pragma once

#include <cstdint>

#include "Classes/Utility/PicturePool.h"
#include "Classes/Utility/RgbImage.h"
#include "Classes/Utility/VideoColour.h"

namespace sb {

// Converts the I420 picture `data` (width * height * 3 / 2 bytes: the luma
// plane, the U plane from width * height on and the V plane from
// width * height + width * height / 4 on, each chroma plane
// (width / 2) * (height / 2) bytes) into `out`: row
// r of the picture goes to output row r, or height - 1 - r with `flip`,
// `stride` bytes apart; each pixel takes bits / 8 bytes of which R, G and B
// are the first three. Nothing is written for a picture smaller than 2 * 2,
// fewer than 24 bits per pixel or a stride too short for a row. In a
// picture of odd width or height the last column or row takes the chroma of
// the one before it. The values are read in `colour`, the colour the
// picture declares.
void yuv420ToRGB24(const uint8_t *data, int width, int height, uint8_t *out, int stride, int bits, bool flip,
                   VideoColour colour = VideoColour());

// An image holding a copy of width * height RGB24 pixels (rows of width * 3
// bytes); the caller may reuse `rgb` at once. A null image for a size
// that is not positive or too large to hold.
RgbImage imageFromAVPicture(const uint8_t *rgb, int width, int height);
// The same, the copy made in a buffer of `pool`: a stream's hand-over.
RgbImage imageFromAVPicture(const uint8_t *rgb, int width, int height, PicturePool &pool);
// An image of the I420 picture `yuv` of `colour`, converted without flip.
RgbImage imageFromYUVBuffer(const uint8_t *yuv, int width, int height, VideoColour colour = VideoColour());

}  // namespace sb
