/*
 * Hands each non-null frame straight to deliver and reports it taken.
 */
#include "engine/media/BypassFilter.h"

namespace rodex {

int BypassFilter::process(FrameBuffer* frame) {
  if (!frame) return FILTER_REFUSED;
  deliver(frame);
  return FILTER_TAKEN;
}

}  // namespace rodex
