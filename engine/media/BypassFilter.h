// Passes every frame on unchanged (metadata parts take this road so they
// reach the same output callback as pictures).
#pragma once

#include "engine/media/BaseFilter.h"

namespace rodex {

class BypassFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  int process(FrameBuffer* frame) override;
};

}  // namespace rodex
