// Interface of the MP4 muxer plug-in ("lib" + name + ".so" with the entry
// point CreateRoMP4Muxer), shared by the MOV muxer and the plug-in itself.
#pragma once

#include <cstdint>

namespace rodex {

// Parameters of setParameter. The video codec must be set before the first
// write; the audio format before open when the file gets audio.
enum Mp4MuxerParameter : int32_t {
  MP4_PARAM_VIDEO_CODEC = 0x10001,        // MP4_VIDEO_*
  MP4_PARAM_AUDIO_SAMPLE_RATE = 0x10002,  // of the AAC audio
  MP4_PARAM_AUDIO_CHANNELS = 0x10003,
};

enum Mp4MuxerVideoCodec : int32_t {
  MP4_VIDEO_MPEG4 = 0,
  MP4_VIDEO_H264 = 1,
  MP4_VIDEO_MJPEG = 2,
};

// Results: 0 or more success; this one when the disk is full.
constexpr int32_t MP4_RESULT_DISK_FULL = -4;

class IRoMP4Muxer {
 public:
  virtual ~IRoMP4Muxer() = default;
  // Names are zero-terminated wide texts (the same name twice). The audio
  // flag says the file gets an AAC track.
  virtual int32_t open(const wchar_t* name, const wchar_t* name2, int32_t width, int32_t height, uint64_t value,
                       uint8_t flag, uint8_t withAudio, float framesPerSecond) = 0;
  virtual int32_t close() = 0;
  // Times in milliseconds from the file's start; `written` receives the
  // bytes the write added to the file.
  virtual int32_t writeVideo(const uint8_t* data, int32_t width, int32_t height, int32_t timeMs, int64_t* written,
                             int32_t size) = 0;
  virtual int32_t writeAudio(const uint8_t* data, int32_t size, int32_t timeMs, int64_t* written, int32_t flag) = 0;
  virtual int32_t setParameter(int32_t id, const int32_t* value) = 0;
};

}  // namespace rodex

extern "C" {
typedef rodex::IRoMP4Muxer* (*CreateRoMP4MuxerFn)();
}

#define MP4MUXER_CREATE_SYMBOL "CreateRoMP4Muxer"
