// A picture of 8-bit R, G, B bytes, rows packed (width * 3 bytes each), no
// alpha. Copies share the bytes, which live as long as any copy does and
// never change.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace sb {

class RgbImage {
 public:
  RgbImage() = default;
  RgbImage(int width, int height, std::shared_ptr<const std::vector<uint8_t>> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}

  bool isNull() const { return !pixels_ || pixels_->empty(); }
  int width() const { return width_; }
  int height() const { return height_; }
  int bytesPerLine() const { return width_ * 3; }
  const uint8_t *bits() const { return pixels_ ? pixels_->data() : nullptr; }
  // The R, G, B bytes of one pixel.
  const uint8_t *pixel(int x, int y) const { return bits() + size_t(y) * size_t(bytesPerLine()) + size_t(x) * 3; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<const std::vector<uint8_t>> pixels_;
};

}  // namespace sb
