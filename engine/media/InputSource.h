// Byte sources for the header probes. Running past either end throws a
// HeaderReadError that only the probes catch, so a short buffer ends a probe,
// never a read outside the buffer.
#pragma once

#include <cstdint>

#include "sysutils/CodedError.h"

namespace Streaming {

// Code of a byte source that has no byte left (or none to step back to).
enum InputSourceError : int { INPUT_SOURCE_END = 1 };

// What the byte sources and the bit reader throw; code() tells which.
class HeaderReadError : public SysUtils::CodedError {
 public:
  using CodedError::CodedError;
  const char* what() const noexcept override { return "header ends early or holds a bad code"; }
};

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
    if (position_ < 0 || position_ >= size_) throw HeaderReadError(INPUT_SOURCE_END);
    return data_[position_++];
  }
  void StepBack() override {
    if (position_ <= 0) throw HeaderReadError(INPUT_SOURCE_END);
    --position_;
  }
  int32_t position() const { return position_; }

 private:
  const uint8_t* data_;
  int32_t size_;
  int32_t position_ = 0;
};

}  // namespace Streaming
