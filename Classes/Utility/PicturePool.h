// Reusable byte buffers for the pictures of one stream. A stream hands over
// pictures of one size many times a second; taking a fresh buffer of some
// megabytes for each costs more than the copy into it (the allocator maps
// and unmaps them, every page faults in anew). A buffer goes back to the
// pool when the last image sharing it goes and is reused only then, so an
// image's bytes never change while anyone holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/Utility/RgbImage.h"

namespace sb {

class PicturePool {
 public:
  // Keeps at most `spare` free buffers; more coming back are let go.
  explicit PicturePool(size_t spare = kDefaultSpare);

  // An image holding a copy of `bytes` RGB24 bytes of `rgb` (rows of
  // width * 3 bytes), in a free buffer of that size when there is one. The
  // caller checks the size; images may outlive the pool.
  RgbImage copyOf(const uint8_t *rgb, int width, int height, size_t bytes);
  // Free buffers waiting for the next picture.
  size_t spareCount() const;

  // A picture in the store, one on screen and one on its way to each.
  static constexpr size_t kDefaultSpare = 3;

 private:
  struct Buffers {
    std::mutex lock;
    size_t spare = 0;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> free;
  };
  // Shared with the images' deleters, which return buffers after the pool
  // is gone too.
  std::shared_ptr<Buffers> buffers_;
};

}  // namespace sb
