// The MOV muxer: IMuxer over the MP4 muxer plug-in, loaded from the
// executable's folder when the muxer is made.
#pragma once

#include "engine/media/Muxer.h"
#include "engine/media/Mp4MuxerPlugin.h"

namespace rodex {

class CMovMuxer : public IMuxer {
 public:
  CMovMuxer();
  ~CMovMuxer() override;
  CMovMuxer(const CMovMuxer&) = delete;
  CMovMuxer& operator=(const CMovMuxer&) = delete;

  bool isOpen() override { return open_ != 0; }
  int32_t open(int32_t first, const wchar_t* fileName, int32_t width, int32_t height, uint64_t value, uint8_t flag,
               uint8_t withAudio, float framesPerSecond, const AudioFormatRecord* audio, int32_t fourCC) override;
  int32_t close() override;
  int32_t writeVideo(const uint8_t* data, int32_t width, int32_t height, int32_t timeMs, int64_t* written,
                     int32_t size) override;
  int32_t writeAudio(const uint8_t* data, int32_t size, int32_t timeMs, int64_t* written, uint8_t flag) override;
  void setValue(int32_t) override {}
  // The AAC track must carry the encoder's real rate and channels, or audio
  // of other rates plays at the wrong speed: handed on to the plug-in.
  void setAudioFormat(int32_t channels, int32_t bitsPerSample, int32_t sampleRate) override;
  void setVideoCodec(int32_t codec) override;

  bool hasPlugin() const { return muxer_ != nullptr; }
  // A plug-in's write or close result as this muxer answers it.
  static int32_t MapPluginResult(int32_t result);

 private:
  void* library_ = nullptr;  // the plug-in library, null when none was loaded
  IRoMP4Muxer* muxer_ = nullptr;
  int32_t open_ = 0;
};

}  // namespace rodex
