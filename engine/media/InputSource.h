// Byte sources for the header probes. Running past either end throws an int
// that only the probes catch, so a short buffer ends a probe, never a read
// outside the buffer.
#pragma once

#include <cstdint>

namespace Streaming {

// Thrown by a byte source that has no byte left (or none to step back to).
enum InputSourceError : int { INPUT_SOURCE_END = 1 };

class CInputSource {
 public:
  virtual uint8_t ReadByte() = 0;
  virtual void StepBack() = 0;
  virtual ~CInputSource() = default;
};

class CMemInputSource : public CInputSource {
 public:
  CMemInputSource(const uint8_t* data, int32_t size) : data_(data), size_(data ? size : 0) {}

  uint8_t ReadByte() override {
    if (position_ < 0 || position_ >= size_) throw static_cast<int>(INPUT_SOURCE_END);
    return data_[position_++];
  }
  void StepBack() override {
    if (position_ <= 0) throw static_cast<int>(INPUT_SOURCE_END);
    --position_;
  }
  int32_t position() const { return position_; }

 private:
  const uint8_t* data_;
  int32_t size_;
  int32_t position_ = 0;
};

}  // namespace Streaming
