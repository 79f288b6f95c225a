// Export muxers: the abstract muxer, the MOV muxer over the MP4 muxer
// plug-in, and the worker thread that carries out every muxer request.
#pragma once

#include <cstdint>

namespace rodex {

// Audio format of an exported file, in the layout callers fill.
struct AudioFormatRecord {
  uint16_t formatTag = 1;  // PCM
  uint16_t channels = 1;
  uint32_t sampleRate = 16000;
  uint32_t bytesPerSecond = 32000;
  uint16_t blockAlign = 2;
  uint16_t bitsPerSample = 16;
  uint16_t extraSize = 0;
};

// Results of open, close and the writes.
enum MuxerResult : int32_t {
  MUXER_FAILED = 0,
  MUXER_OK = 1,
  MUXER_DISK_FULL = 2,
};

// Muxer video codec numbers.
enum MuxerVideoCodec : int32_t {
  MUXER_CODEC_MPEG4 = 2,
  MUXER_CODEC_H264 = 3,
  MUXER_CODEC_MJPEG = 4,
};

class IMuxer {
 public:
  virtual ~IMuxer() = default;
  virtual bool isOpen() = 0;
  virtual int32_t open(int32_t first, const wchar_t* fileName, int32_t width, int32_t height, uint64_t value,
                       uint8_t flag, uint8_t withAudio, float framesPerSecond, const AudioFormatRecord* audio,
                       int32_t fourCC) = 0;
  virtual int32_t close() = 0;
  virtual int32_t writeVideo(const uint8_t* data, int32_t width, int32_t height, int32_t timeMs, int64_t* written,
                             int32_t size) = 0;
  virtual int32_t writeAudio(const uint8_t* data, int32_t size, int32_t timeMs, int64_t* written, uint8_t flag) = 0;
  virtual void setValue(int32_t value) = 0;
  virtual void setAudioFormat(int32_t channels, int32_t bitsPerSample, int32_t sampleRate) = 0;
  virtual void setVideoCodec(int32_t codec) = 0;
};

}  // namespace rodex
