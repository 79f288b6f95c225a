// The abstract filter of the rodex graph, its option ids and the factory
// that builds filters by type number.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/media/FrameBuffer.h"
#include "sysutils/IAllocator.h"

namespace rodex {

// Results of process().
enum FilterResult : int { FILTER_REFUSED = 0, FILTER_TAKEN = 1 };

// Type numbers of CreateFilter.
enum FilterType : uint32_t {
  FILTER_THREAD = 0,
  FILTER_H264_DECODER = 1,
  FILTER_MPEG4_DECODER = 2,
  FILTER_MJPEG_DECODER = 3,
  FILTER_MXPEG_DECODER = 4,
  FILTER_SCALER = 5,
  FILTER_AUDIO_DECODER = 6,
  FILTER_AAC_ENCODER = 7,
  FILTER_BYPASS = 8,
};

// Option ids of setOption; a filter ignores every id that is not its own.
enum FilterOption : int32_t {
  OPTION_SCALE_PARAMS = 0x10000000,       // scaler: ScaleParams
  OPTION_AUDIO_SAMPLE_RATE = 0x10001000,  // AAC encoder: int32 Hz
  OPTION_AUDIO_BIT_RATE = 0x10001001,     // AAC encoder: int32 bit/s
  OPTION_AUDIO_CHANNELS = 0x10001002,     // AAC encoder: int32
  OPTION_AUDIO_CODEC = 0x10001003,        // audio decoder: int32 audio codec id of the MIME table
};

// Value of OPTION_SCALE_PARAMS.
struct ScaleParams {
  uint32_t width = 0;   // 0: the source width
  uint32_t height = 0;  // 0: the source height
  uint32_t mode = 0;    // ResizeMode of the scaler
  uint8_t convertToRgb = 0;
  // Non-zero: full-range pictures come out in limited range, for consumers
  // that carry no colour along (encoders). Otherwise the range stays as the
  // picture declares it, and the frame says so.
  uint8_t limitedRange = 0;
};

class BaseFilter {
 public:
  BaseFilter(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator)
      : allocator_(allocator), callback_(callback), userData_(userData) {}
  BaseFilter(const BaseFilter&) = delete;
  BaseFilter& operator=(const BaseFilter&) = delete;
  // Deletes every downstream filter, so deleting the first deletes the chain.
  virtual ~BaseFilter();

  // FILTER_TAKEN when the frame was taken (decoded, converted, queued,
  // passed on), FILTER_REFUSED when refused or nothing came of it. Never
  // takes over the caller's reference.
  virtual int process(FrameBuffer* frame) = 0;
  // Appends a filter behind this one, which owns it from now on.
  virtual void addDownstream(BaseFilter* filter);
  // Hands a produced frame on: to every downstream filter in the order they
  // were added, or, without one, to the output callback with error code 0.
  virtual void deliver(FrameBuffer* frame);
  // The end of a stream: a filter that holds frames back hands them on now,
  // then every downstream filter flushes in turn.
  virtual void flush();
  // How many pictures a decoder holds back to hand them out in display
  // order (0: each comes out with its own part).
  virtual int32_t reorderDepth() const { return 0; }
  virtual void setOption(int32_t /*optionId*/, const void* /*value*/) {}
  virtual void getOption(int32_t /*optionId*/, void* /*value*/) {}
  // Set when the output callback is done with every frame by the time it
  // returns: a filter that would otherwise copy a picture out of its own
  // memory for the callback hands over the frame it holds. Left unset, every
  // frame the callback gets owns its body and may be kept.
  void setOutputInCall(bool inCall) { outputInCall_ = inCall; }

  const std::vector<BaseFilter*>& downstream() const { return downstream_; }

 protected:
  // Hands a frame straight to the output callback (error code 0).
  void callOutput(FrameBuffer* frame);
  // The allocator for produced buffers: the owner's, or the shared pool
  // allocator when the owner gave none.
  SysUtils::IAllocator* outputAllocator() const;

  SysUtils::IAllocator* allocator_;
  FilterCallback callback_;
  void* userData_;
  std::vector<BaseFilter*> downstream_;
  bool outputInCall_ = false;
};

// A new filter of the given type (owned by the caller until it goes to
// addDownstream or FilterManager::setFirst), or null for an unknown type.
// A video decoder whose codec cannot be opened is still returned; it refuses
// every part.
BaseFilter* CreateFilter(uint32_t type, FilterCallback callback, void* userData, SysUtils::IAllocator* allocator);

// The one registration point for filters that live in libraries above this
// one: the audio codec library (target media_audio) registers its decoder and
// AAC encoder filters here when a program links it, and CreateFilter refuses
// those types (null) otherwise. A null factory removes the registration.
using FilterFactory = BaseFilter* (*)(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator);
void RegisterFilterFactory(uint32_t type, FilterFactory factory);

}  // namespace rodex
