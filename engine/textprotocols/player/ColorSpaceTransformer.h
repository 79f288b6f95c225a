// Per-channel picture converter of the players: paints privacy masks into a
// decoded YUV 4:2:0 picture, converts it to the output form the user
// interface asked for and keeps the result as the channel's current picture.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/textprotocols/RpTypes.h"
#include "engine/textprotocols/DateTime.h"
#include "engine/textprotocols/player/PictureConverter.h"
#include "engine/textprotocols/rosp/PrivacyMask.h"
#include "sysutils/RecursiveMutex.h"

enum TransformOption : int32_t {
  kTransformYUV420 = 0,
  kTransformRGB24 = 1,
  kTransformBGR24 = 2,
};

class color_space_transformer {
 public:
  explicit color_space_transformer(int32_t option);
  color_space_transformer(const color_space_transformer& other);
  color_space_transformer& operator=(const color_space_transformer&) = delete;
  virtual ~color_space_transformer();

  void SetOption(int32_t option);
  void Reset();
  void SetMasks(const PrivacyMask& masks);
  // `picture` is planar YUV 4:2:0 of `width` x `height` in `pictureLength`
  // bytes, in `colour`; masks are painted into it. Returns the converted
  // length, -1 when no buffer could be had or the picture is too short for
  // its size.
  int32_t Convert(uint8_t* picture, uint32_t pictureLength, int32_t width, int32_t height, const CDateTime& time,
                  rodex::PictureColour colour = rodex::PictureColour());
  // The same for a YUV 4:2:0 picture in three planes with strides of their
  // own, such as a decoder's picture where it lies: the planes are only
  // read (a decoder refers back to them), and the masks are painted into
  // the one copy made, the transformer's own picture.
  int32_t ConvertPlanes(const PicturePlanes& planes, int32_t width, int32_t height, const CDateTime& time,
                        rodex::PictureColour colour = rodex::PictureColour());

  CDateTime GetPictureTime();
  // Copy of the current picture (empty when none).
  std::vector<uint8_t> GetPicture();
  // Hands the current picture to `read` under the lock, without a copy;
  // false when there is none.
  template <typename Read>
  bool ReadPicture(Read read) {
    SysUtils::MutexLocker locker(m_lock);
    if (!m_picture || m_length <= 0) return false;
    read(static_cast<const uint8_t*>(m_picture), m_length);
    return true;
  }
  int32_t GetLength();
  int32_t GetWidth();
  int32_t GetHeight();
  int CopyCurrent(ST_Rp_Frame* frame);

  // A transformer made for one conversion (flip reads the picture bottom row first).
  static std::vector<uint8_t> ConvertOnce(int32_t option, uint8_t* picture, uint32_t pictureLength, int32_t width,
                                          int32_t height, bool flip);

  // Paints the regions into a YUV 4:2:0 picture, clipped to it.
  static void PaintMasks(uint8_t* picture, int32_t width, int32_t height, const PrivacyMask& masks);

 private:
  int32_t ConvertLocked(uint8_t* picture, uint32_t pictureLength, int32_t width, int32_t height, bool flip,
                        rodex::PictureColour colour);
  void DropPicture();
  // Makes the picture buffer hold at least `capacity` bytes; false when none could be had.
  bool Reserve(int64_t capacity);

  int32_t m_option;
  uint8_t* m_picture = nullptr;
  int32_t m_length = -1;
  int64_t m_capacity = 0;  // bytes of m_picture
  PrivacyMask m_masks;
  // Recursive: ReadPicture hands the picture to its caller under the lock (the
  // live view delivers it to the user's callback from there); re-entry from
  // that callback is allowed.
  SysUtils::RecursiveMutex m_lock;
  CDateTime m_time;
  int32_t m_height = -1;
  int32_t m_width = -1;
  CPictureConverter m_converter;
};
