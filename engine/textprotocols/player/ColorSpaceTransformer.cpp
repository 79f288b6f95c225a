/*
 * Turns decoded YUV 4:2:0 pictures into the chosen output form and holds the latest result in one
 * pooled buffer. A conversion checks sizes, fits the masks to the picture, paints them before any
 * colour conversion and then records the time and size, so readers see values that belong
 * together. Public instance calls take the recursive lock; the private helpers expect it to be
 * held. A length of -1 means that no picture is held.
 */
#include "engine/textprotocols/player/ColorSpaceTransformer.h"

#include <algorithm>
#include <cstring>

#include "sysutils/ExtBufMgr.h"

namespace {

// Luma 0 with both chroma planes at their neutral 128 paints the masked area black.
const uint8_t kMaskLuma = 0;
const uint8_t kMaskChroma = 128;

SysUtils::ExtBufMgrAllocator& Allocator() { return SysUtils::ExtBufMgrAllocator::instance(); }

}  // namespace

color_space_transformer::color_space_transformer(int32_t option) : m_option(option), m_masks(PrivacySize{0, 0}) {}

// The copy gets a buffer of its own, since each object frees its picture in the destructor. When
// the allocation fails, the copy simply holds no picture: m_length keeps its initial -1. The
// converter and the lock are not copied but start fresh.
color_space_transformer::color_space_transformer(const color_space_transformer& other)
    : m_option(other.m_option),
      m_masks(other.m_masks),
      m_time(other.m_time),
      m_height(other.m_height),
      m_width(other.m_width) {
  if (other.m_picture && other.m_length > 0) {
    m_picture = static_cast<uint8_t*>(Allocator().alloc(static_cast<uint32_t>(other.m_length)));
    if (m_picture) {
      memcpy(m_picture, other.m_picture, static_cast<size_t>(other.m_length));
      m_length = other.m_length;
      m_capacity = other.m_length;
    }
  }
}

color_space_transformer::~color_space_transformer() { DropPicture(); }

void color_space_transformer::DropPicture() {
  if (m_picture) Allocator().free(m_picture);
  m_picture = nullptr;
  m_length = -1;
  m_capacity = 0;
}

bool color_space_transformer::Reserve(int64_t capacity) {
  // The buffer only grows, so pictures of a steady size reuse it without a new allocation.
  if (m_picture && m_capacity >= capacity) return true;
  // The old picture goes before the new buffer is requested, so after a failure nothing is held.
  // After a success m_length is still -1, and the caller has to set it.
  DropPicture();
  m_picture = static_cast<uint8_t*>(Allocator().alloc(static_cast<uint32_t>(capacity)));
  if (!m_picture) return false;
  m_capacity = capacity;
  return true;
}

void color_space_transformer::SetOption(int32_t option) {
  SysUtils::MutexLocker locker(m_lock);
  // A picture in the old form must not be read as one in the new form, so readers find none until
  // the next conversion.
  DropPicture();
  m_option = option;
}

void color_space_transformer::Reset() {
  SysUtils::MutexLocker locker(m_lock);
  DropPicture();
  m_time.Clear();
  m_height = -1;
  m_width = -1;
}

void color_space_transformer::SetMasks(const PrivacyMask& masks) {
  SysUtils::MutexLocker locker(m_lock);
  m_masks = masks;
}

void color_space_transformer::PaintMasks(uint8_t* picture, int32_t width, int32_t height, const PrivacyMask& masks) {
  if (!picture || width <= 0 || height <= 0) return;
  // The planes lie one after another: for 640 x 480 luma takes 307200 bytes, U starts at 307200
  // and V at 384000.
  const int64_t area = static_cast<int64_t>(width) * height;
  uint8_t* u = picture + area;
  uint8_t* v = picture + (area & ~static_cast<int64_t>(3)) * 5 / 4;
  const int64_t chromaStride = width / 2;
  const int64_t chromaRows = height / 2;
  for (size_t i = 0; i < masks.RectCount(); ++i) {
    const PrivacyRect r = masks.RectAt(i);
    // Rectangles come from the recorder: clip every edge to the picture.
    const int64_t x0 = std::max<int64_t>(0, r.left);
    // Adding in 64 bits keeps a huge left plus width from overflowing. A rectangle with left -10
    // and width 50 covers columns 0 to 39; a negative width counts as 0 and is skipped below.
    const int64_t x1 = std::min<int64_t>(width, static_cast<int64_t>(r.left) + std::max(0, r.width));
    const int64_t y0 = std::max<int64_t>(0, r.top);
    const int64_t y1 = std::min<int64_t>(height, static_cast<int64_t>(r.top) + std::max(0, r.height));
    if (x1 <= x0 || y1 <= y0) continue;
    const int64_t w = x1 - x0;
    for (int64_t row = y0; row < y1; ++row) {
      memset(picture + row * width + x0, kMaskLuma, static_cast<size_t>(w));
      // One chroma row serves two luma rows, so it is painted once, on the even one: luma row 10
      // paints chroma row 5.
      if (row % 2 == 0 && row / 2 < chromaRows) {
        const int64_t c0 = x0 / 2;
        // Half as many chroma samples as luma columns, cut at the end of the chroma row so that
        // the fill cannot run into the next one.
        const int64_t count = std::min<int64_t>(w / 2, chromaStride - c0);
        if (count > 0) {
          memset(u + (row / 2) * chromaStride + c0, kMaskChroma, static_cast<size_t>(count));
          memset(v + (row / 2) * chromaStride + c0, kMaskChroma, static_cast<size_t>(count));
        }
      }
    }
  }
}

int32_t color_space_transformer::ConvertLocked(uint8_t* picture, uint32_t pictureLength, int32_t width, int32_t height,
                                               bool flip, rodex::PictureColour colour) {
  if (!picture || width <= 0 || height <= 0) return -1;
  const int64_t area = static_cast<int64_t>(width) * height;
  // Room for the whole picture, the V plane at its rounded offset included.
  const int64_t needed =
      std::max<int64_t>(area * 3 / 2, (area & ~static_cast<int64_t>(3)) * 5 / 4 + (width / 2) * (height / 2));
  // For 640 x 480 both sizes come to 460800 bytes. The second test keeps the RGB length, three
  // bytes per pixel, within the int32_t that is returned.
  if (static_cast<int64_t>(pictureLength) < needed || area * 3 > 0x7FFFFFFF) return -1;

  PrivacySize size{height, width};
  if (m_masks.OutputSize() != size) m_masks.SetOutputSize(size);
  // Painting before the conversion puts the masks into every output form; it also changes the
  // caller's own picture.
  PaintMasks(picture, width, height, m_masks);

  int64_t length;
  if (m_option == kTransformBGR24 || m_option == kTransformRGB24)
    length = area * 3;
  else if (!flip)
    length = area * 3 / 2;
  else
    return m_length;

  // A length equal to the last one means the buffer already fits, so it is overwritten in place.
  if (length != m_length || !m_picture) {
    if (!Reserve(length)) return -1;
    m_length = static_cast<int32_t>(length);
  }
  if (m_option == kTransformBGR24 || m_option == kTransformRGB24) {
    const int format = m_option == kTransformBGR24 ? kPictureBGR24 : kPictureRGB24;
    if (!m_converter.Convert(m_picture, width, height, width * 3, format, picture, width, height, width,
                             kPictureYUV420P, flip, colour))
      return -1;
  } else {
    memcpy(m_picture, picture, static_cast<size_t>(length));
  }
  return m_length;
}

int32_t color_space_transformer::Convert(uint8_t* picture, uint32_t pictureLength, int32_t width, int32_t height,
                                         const CDateTime& time, rodex::PictureColour colour) {
  SysUtils::MutexLocker locker(m_lock);
  const int32_t length = ConvertLocked(picture, pictureLength, width, height, false, colour);
  // Time and size change only on success, so a refused picture does not relabel the one still
  // held.
  if (length > 0) {
    m_time = time;
    m_width = width;
    m_height = height;
  }
  return length;
}

int32_t color_space_transformer::ConvertPlanes(const PicturePlanes& planes, int32_t width, int32_t height,
                                               const CDateTime& time, rodex::PictureColour colour) {
  SysUtils::MutexLocker locker(m_lock);
  if (!planes.data[0] || !planes.data[1] || !planes.data[2] || width <= 0 || height <= 0) return -1;
  const int64_t area = static_cast<int64_t>(width) * height;
  if (area * 3 > 0x7FFFFFFF) return -1;
  const int64_t chromaWidth = (width + 1) / 2;
  const int64_t chromaHeight = (height + 1) / 2;
  // The planes one after another, as a pooled copy of the picture lays them.
  const int64_t packed = area + 2 * chromaWidth * chromaHeight;
  // Copies row by row to drop the padding of each stride. For 640 x 480 this packs 307200 + 2 *
  // 320 * 240 = 460800 bytes, however wide the source strides are.
  const auto pack = [&](uint8_t* to) {
    const int64_t rows[3] = {height, chromaHeight, chromaHeight};
    const int64_t widths[3] = {width, chromaWidth, chromaWidth};
    for (int p = 0; p < 3; ++p)
      for (int64_t row = 0; row < rows[p]; ++row, to += widths[p])
        memcpy(to, planes.data[p] + row * planes.stride[p], static_cast<size_t>(widths[p]));
  };
  PrivacySize size{height, width};
  if (m_masks.OutputSize() != size) m_masks.SetOutputSize(size);
  int32_t length = -1;
  if (m_option != kTransformBGR24 && m_option != kTransformRGB24) {
    // Reserves the full packed size, because pack writes the chroma planes with their width and
    // height rounded up.
    if (!Reserve(packed)) return -1;
    pack(m_picture);
    PaintMasks(m_picture, width, height, m_masks);
    m_length = static_cast<int32_t>(area * 3 / 2);
    length = m_length;
  } else if (m_masks.RectCount() == 0) {
    if (!Reserve(area * 3)) return -1;
    const int format = m_option == kTransformBGR24 ? kPictureBGR24 : kPictureRGB24;
    if (!m_converter.ConvertPlanes(m_picture, width, height, width * 3, format, planes, width, height, kPictureYUV420P,
                                   colour))
      return -1;
    // Only a converted picture changes the length the reader is given.
    m_length = static_cast<int32_t>(area * 3);
    length = m_length;
  } else {
    // The masks go into a copy of the source before the conversion.
    uint8_t* copy = static_cast<uint8_t*>(Allocator().alloc(static_cast<uint32_t>(packed)));
    if (!copy) return -1;
    pack(copy);
    // ConvertLocked reports failure by its result, so the temporary copy is freed below in either
    // case.
    length = ConvertLocked(copy, static_cast<uint32_t>(packed), width, height, false, colour);
    Allocator().free(copy);
  }
  if (length > 0) {
    m_time = time;
    m_width = width;
    m_height = height;
  }
  return length;
}

CDateTime color_space_transformer::GetPictureTime() {
  SysUtils::MutexLocker locker(m_lock);
  return m_time;
}

std::vector<uint8_t> color_space_transformer::GetPicture() {
  SysUtils::MutexLocker locker(m_lock);
  if (!m_picture || m_length <= 0) return std::vector<uint8_t>();
  // Returns a copy, since the next conversion overwrites or frees the buffer once the lock is
  // released.
  return std::vector<uint8_t>(m_picture, m_picture + m_length);
}

int32_t color_space_transformer::GetLength() {
  SysUtils::MutexLocker locker(m_lock);
  return m_length;
}

int32_t color_space_transformer::GetWidth() {
  SysUtils::MutexLocker locker(m_lock);
  return m_width;
}

int32_t color_space_transformer::GetHeight() {
  SysUtils::MutexLocker locker(m_lock);
  return m_height;
}

int color_space_transformer::CopyCurrent(ST_Rp_Frame* frame) {
  SysUtils::MutexLocker locker(m_lock);
  // 6 stands for no picture: a null frame, nothing converted yet or a time that is not valid. In
  // the last two cases the frame has been cleared first, so its data is not a stale pointer.
  if (!frame) return 6;
  *frame = ST_Rp_Frame();
  if (!m_picture || m_length <= 0 || !m_time.IsValid()) return 6;
  // Allocated with new[] and not kept here, so the receiver of the frame has to release it with
  // delete[].
  frame->data = new uint8_t[static_cast<size_t>(m_length)];
  memcpy(frame->data, m_picture, static_cast<size_t>(m_length));
  frame->length = m_length;
  frame->width = m_width;
  frame->height = m_height;
  m_time.ToDataTime(&frame->time);
  return 0;
}

std::vector<uint8_t> color_space_transformer::ConvertOnce(int32_t option, uint8_t* picture, uint32_t pictureLength,
                                                          int32_t width, int32_t height, bool flip) {
  color_space_transformer transformer(option);
  SysUtils::MutexLocker locker(transformer.m_lock);
  if (transformer.ConvertLocked(picture, pictureLength, width, height, flip, rodex::PictureColour()) <= 0)
    return std::vector<uint8_t>();
  // Copies the result out before the local transformer frees its buffer on return.
  return std::vector<uint8_t>(transformer.m_picture, transformer.m_picture + transformer.m_length);
}
