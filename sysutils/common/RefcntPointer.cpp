/*
 * Shares a counted holder and, with it, the handle of a loaded library. Each pointer with a holder
 * owns one reference: a copy adds one, a move carries it over and empties the source. The last
 * release deletes the holder and closes the library.
 */
#include "sysutils/RefcntPointer.h"

#include <dlfcn.h>

#include <utility>

namespace SysUtils {

RefcntPointer::RefcntPointer(IHolder* holder, void* libraryHandle) : libraryHandle_(libraryHandle), holder_(holder) {
  if (holder_) holder_->addRef();
}

RefcntPointer::RefcntPointer(const RefcntPointer& other)
    : libraryHandle_(other.libraryHandle_), holder_(other.holder_) {
  if (holder_) holder_->addRef();
}

RefcntPointer::RefcntPointer(RefcntPointer&& other) noexcept
    : libraryHandle_(std::exchange(other.libraryHandle_, nullptr)), holder_(std::exchange(other.holder_, nullptr)) {}

RefcntPointer& RefcntPointer::operator=(const RefcntPointer& other) {
  // Covers self-assignment: releasing first could delete the very holder about to be shared.
  if (holder_ == other.holder_) return *this;
  releaseOwn();
  libraryHandle_ = other.libraryHandle_;
  holder_ = other.holder_;
  if (holder_) holder_->addRef();
  return *this;
}

RefcntPointer& RefcntPointer::operator=(RefcntPointer&& other) noexcept {
  if (this == &other) return *this;
  releaseOwn();
  libraryHandle_ = std::exchange(other.libraryHandle_, nullptr);
  holder_ = std::exchange(other.holder_, nullptr);
  return *this;
}

RefcntPointer::~RefcntPointer() { releaseOwn(); }

void RefcntPointer::reset() {
  releaseOwn();
  holder_ = nullptr;
  libraryHandle_ = nullptr;
}

// Clears the members only when this was the last reference. Otherwise holder_ still points to the
// shared holder, so callers must overwrite it or be ending the object.
void RefcntPointer::releaseOwn() {
  if (holder_ && holder_->release() == 0) {
    // The holder frees its buffer with code that may live in the library,
    // so the library goes last.
    delete holder_;
    holder_ = nullptr;
    if (libraryHandle_) {
      dlclose(libraryHandle_);
      libraryHandle_ = nullptr;
    }
  }
}

}  // namespace SysUtils
