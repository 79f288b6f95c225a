// Owner of one filter chain: pushes compressed parts into its first filter.
#pragma once

#include <cstdint>

#include "engine/media/BaseFilter.h"
#include "engine/media/FrameBuffer.h"
#include "sysutils/RefcntPointer.h"

namespace rodex {

class FilterManager {
 public:
  FilterManager() = default;
  FilterManager(const FilterManager&) = delete;
  FilterManager& operator=(const FilterManager&) = delete;
  // Deletes the first filter and with it the whole chain.
  virtual ~FilterManager();

  // Feeds one compressed part (shared, never copied) into the chain: the
  // first filter's process() result, FILTER_REFUSED without a first filter.
  // `info`, when given, travels unchanged with every frame derived from it.
  virtual int push(const SysUtils::RefcntPointer& data, int32_t size, int64_t time, int64_t auxValue, bool keyFrame,
                   const StreamInfo* info = nullptr);
  // Makes `filter` the first of the chain (owned from now on); a previous
  // first filter is not deleted, it stays with whoever else holds it.
  virtual void setFirst(BaseFilter* filter) { first_ = filter; }

  BaseFilter* first() const { return first_; }

 private:
  BaseFilter* first_ = nullptr;
};

// A new manager without a first filter.
FilterManager* CreateFilterManager();
// Deletes the manager and its chain; null is ignored.
void ReleaseFilterManager(FilterManager* manager);

}  // namespace rodex
