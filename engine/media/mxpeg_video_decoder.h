// MxPEG decoder filter over the MxPEG codec plug-in, loaded at run time from
// the executable's own folder. Without the plug-in it refuses every part.
#pragma once

#include <string>

#include "engine/media/BaseFilter.h"

namespace rodex {

class IMxpegCodec;

class mxpeg_video_decoder : public BaseFilter {
 public:
  mxpeg_video_decoder(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator);
  ~mxpeg_video_decoder() override;

  // FILTER_TAKEN when a picture was handed on.
  int process(FrameBuffer* frame) override;

  bool hasCodec() const { return codec_ != nullptr; }
  bool libraryLoaded() const { return library_ != nullptr; }

 private:
  void* library_ = nullptr;
  IMxpegCodec* codec_ = nullptr;
};

}  // namespace rodex
