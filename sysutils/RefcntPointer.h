// A counted handle to an IHolder; the last handle deletes the holder (which
// frees the buffer) and then closes the library handle, if any, that keeps
// the buffer's code loaded. Copies are cheap; one object is not shared
// between threads, each thread holds its own copy.
#pragma once

#include "sysutils/Holder.h"

namespace SysUtils {

class RefcntPointer {
 public:
  RefcntPointer() = default;
  // Takes a reference on a non-null holder.
  explicit RefcntPointer(IHolder* holder, void* libraryHandle = nullptr);
  RefcntPointer(const RefcntPointer& other);
  RefcntPointer(RefcntPointer&& other) noexcept;
  RefcntPointer& operator=(const RefcntPointer& other);
  RefcntPointer& operator=(RefcntPointer&& other) noexcept;
  virtual ~RefcntPointer();

  // Drops this handle's reference.
  void reset();

  IHolder* holder() const { return holder_; }
  void* libraryHandle() const { return libraryHandle_; }
  void* buffer() const { return holder_ ? holder_->buffer() : nullptr; }
  explicit operator bool() const { return holder_ != nullptr; }

 private:
  void releaseOwn();

  void* libraryHandle_ = nullptr;
  IHolder* holder_ = nullptr;
};

}  // namespace SysUtils
