/*
 * Wraps each pushed part in a new FrameBuffer marked as compressed, runs it through the first
 * filter and releases it whatever the result.
 */
#include "engine/media/FilterManager.h"

namespace rodex {

FilterManager::~FilterManager() { delete first_; }

int FilterManager::push(const SysUtils::RefcntPointer& data, int32_t size, int64_t time, int64_t auxValue,
                        bool keyFrame, const StreamInfo* info) {
  // Checked before the frame is made, so a refusal here leaves nothing to release.
  if (!first_) return FILTER_REFUSED;
  FrameBuffer* frame = new FrameBuffer;
  FrameAttributes attributes;
  attributes.data = data;
  attributes.size = size;
  attributes.time = time;
  attributes.auxValue = auxValue;
  attributes.keyFrame = keyFrame;
  attributes.compressed = true;
  // Without `info` the frame keeps the default stream info.
  if (info) attributes.streamInfo = *info;
  frame->setAttributes(attributes);
  const int result = first_->process(frame);
  frame->release();
  return result;
}

FilterManager* CreateFilterManager() { return new FilterManager; }

void ReleaseFilterManager(FilterManager* manager) { delete manager; }

}  // namespace rodex
