/*
 * Lends byte buffers to images and takes them back through the deleter of each image's shared
 * pointer. The free list is the state shared between threads, and its lock is held only to take,
 * return or count buffers, not during the copy.
 */
#include "Classes/Utility/PicturePool.h"

#include <cstring>

namespace sb {

PicturePool::PicturePool(size_t spare) : buffers_(std::make_shared<Buffers>()) { buffers_->spare = spare; }

RgbImage PicturePool::copyOf(const uint8_t *rgb, int width, int height, size_t bytes) {
  std::unique_ptr<std::vector<uint8_t>> buffer;
  {
    std::lock_guard<std::mutex> lock(buffers_->lock);
    auto &free = buffers_->free;
    // A new size (the stream changed profile) makes the waiting buffers useless.
    while (!free.empty() && !buffer) {
      if (free.back()->size() == bytes) buffer = std::move(free.back());
      free.pop_back();
    }
  }
  if (!buffer) buffer = std::make_unique<std::vector<uint8_t>>(bytes);
  // Nobody else holds the buffer now: the copy needs no lock.
  std::memcpy(buffer->data(), rgb, bytes);
  const std::weak_ptr<Buffers> home = buffers_;
  std::shared_ptr<const std::vector<uint8_t>> pixels(buffer.release(), [home](const std::vector<uint8_t> *done) {
    // Owning the buffer first means that it is deleted on each path that does not store it, such
    // as when the pool is gone. Being declared before the lock, a surplus buffer is freed after
    // the unlock.
    std::unique_ptr<std::vector<uint8_t>> owned(const_cast<std::vector<uint8_t> *>(done));
    const std::shared_ptr<Buffers> buffers = home.lock();
    if (!buffers) return;
    std::lock_guard<std::mutex> lock(buffers->lock);
    if (buffers->free.size() < buffers->spare) buffers->free.push_back(std::move(owned));
  });
  return RgbImage(width, height, std::move(pixels));
}

size_t PicturePool::spareCount() const {
  std::lock_guard<std::mutex> lock(buffers_->lock);
  return buffers_->free.size();
}

}  // namespace sb
