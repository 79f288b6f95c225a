/*
 * Passes frames and flushes down a tree of filters, each owning those behind it, until a filter
 * without successors calls the output callback.
 */
#include "engine/media/BaseFilter.h"

#include "sysutils/ExtBufMgr.h"

namespace rodex {

BaseFilter::~BaseFilter() {
  for (BaseFilter* filter : downstream_) delete filter;
}

void BaseFilter::addDownstream(BaseFilter* filter) {
  if (filter) downstream_.push_back(filter);
}

void BaseFilter::deliver(FrameBuffer* frame) {
  if (downstream_.empty()) {
    callOutput(frame);
    return;
  }
  // All get the same frame object, and a refusal by one does not keep it from the next.
  for (BaseFilter* filter : downstream_) filter->process(frame);
}

void BaseFilter::flush() {
  for (BaseFilter* filter : downstream_) filter->flush();
}

void BaseFilter::callOutput(FrameBuffer* frame) {
  if (callback_) callback_(0, frame, userData_);
}

SysUtils::IAllocator* BaseFilter::outputAllocator() const {
  return allocator_ ? allocator_ : &SysUtils::ExtBufMgrAllocator::instance();
}

}  // namespace rodex
