/*
 * Counts references atomically and hands out attribute copies that share their buffers.
 */
#include "engine/media/FrameBuffer.h"

namespace rodex {

uint32_t FrameBuffer::addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t FrameBuffer::release() {
  // Acquire-release makes writes by earlier holders visible to the thread that deletes.
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

void FrameBuffer::setAttributes(const FrameAttributes& attributes) { attributes_ = attributes; }

void FrameBuffer::getAttributes(FrameAttributes* out) const {
  if (out) *out = attributes_;
}

}  // namespace rodex
