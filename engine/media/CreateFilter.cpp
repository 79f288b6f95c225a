/*
 * Makes filters by type number: CreateFilter looks in a fixed table first and then in a registry
 * that other libraries fill through RegisterFilterFactory. One mutex guards the registry's rows,
 * and a type found in neither place gives null.
 */
#include "engine/media/BaseFilter.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "engine/media/BypassFilter.h"
#include "engine/media/ThreadControl.h"
#include "engine/media/ffmpeg_swscale.h"
#include "engine/media/ffmpeg_video_decoder.h"
#include "engine/media/mxpeg_video_decoder.h"

#include <mutex>
#include <vector>

namespace rodex {
namespace {

using Factory = FilterFactory;

struct FilterRow {
  FilterType type;
  Factory create;
};

// Factories registered by the libraries above this one, by filter type.
// Registration happens while a program starts; the lock keeps a late one safe.
struct Registry {
  std::mutex lock;
  std::vector<FilterRow> rows;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: filters may be made during exit
  return *r;
}

Factory registered(uint32_t type) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  for (const FilterRow& row : r.rows) {
    if (row.type == type) return row.create;
  }
  return nullptr;
}

// The codec is a template argument so that each instance has the plain Factory signature and fits
// the table.
template <AVCodecID codec>
BaseFilter* makeVideoDecoder(FilterCallback cb, void* user, SysUtils::IAllocator* allocator) {
  return new ffmpeg_video_decoder(cb, user, allocator, codec);
}

template <class FilterClass>
BaseFilter* make(FilterCallback cb, void* user, SysUtils::IAllocator* allocator) {
  return new FilterClass(cb, user, allocator);
}

constexpr FilterRow kFilterRows[] = {
    {FILTER_THREAD, &make<ThreadControl>},
    {FILTER_H264_DECODER, &makeVideoDecoder<AV_CODEC_ID_H264>},
    {FILTER_MPEG4_DECODER, &makeVideoDecoder<AV_CODEC_ID_MPEG4>},
    {FILTER_MJPEG_DECODER, &makeVideoDecoder<AV_CODEC_ID_MJPEG>},
    {FILTER_MXPEG_DECODER, &make<mxpeg_video_decoder>},
    {FILTER_SCALER, &make<ffmpeg_swscale>},
    {FILTER_BYPASS, &make<BypassFilter>},
};

}  // namespace

BaseFilter* CreateFilter(uint32_t type, FilterCallback callback, void* userData, SysUtils::IAllocator* allocator) {
  for (const FilterRow& row : kFilterRows) {
    if (row.type == type) return row.create(callback, userData, allocator);
  }
  // registered() has let go of the lock by the time the factory runs, so a factory may itself call
  // CreateFilter or RegisterFilterFactory without deadlock.
  const Factory create = registered(type);
  return create ? create(callback, userData, allocator) : nullptr;
}

// Removes any row of this type before adding the new one, so a type has at most one row and the
// latest factory wins; a null factory only removes. Registering a type that kFilterRows already
// holds does not change what CreateFilter makes.
void RegisterFilterFactory(uint32_t type, FilterFactory factory) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  for (auto it = r.rows.begin(); it != r.rows.end(); ++it) {
    if (it->type == type) {
      r.rows.erase(it);
      break;
    }
  }
  if (factory) r.rows.push_back({static_cast<FilterType>(type), factory});
}

}  // namespace rodex
