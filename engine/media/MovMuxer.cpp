/*
 * Passes export requests to an MP4 muxer object created by a plug-in library. The constructor
 * checks the plug-in's file, loads it and calls its entry point; if a step fails, muxer_ stays
 * null and later requests fail or do nothing. Opening hands over the audio format first, then
 * opens the file, then picks the video codec from the FourCC, which puts the codec before the
 * first write. Results of closing and writing are translated to MuxerResult values.
 */
#include "engine/media/MovMuxer.h"

#include <dlfcn.h>

#include "engine/media/FFmpegLog.h"
#include "engine/media/MediaSettings.h"
#include "engine/media/PluginFile.h"
#include "sysutils/Log.h"

namespace rodex {
namespace {

constexpr int32_t FourCC(char a, char b, char c, char d) {
  // The first character lands in the lowest byte: H, 2, 6, 4 gives 0x34363248. The uint8_t casts
  // keep a negative char from spreading its sign into the higher bytes.
  return static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
      (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24));
}

}  // namespace

int32_t CMovMuxer::MapPluginResult(int32_t result) {
  // Disk full is itself negative (-4), so it must be tested before the general case: -1 gives
  // MUXER_FAILED, 0 gives MUXER_OK.
  if (result == MP4_RESULT_DISK_FULL) return MUXER_DISK_FULL;
  return result < 0 ? MUXER_FAILED : MUXER_OK;
}

CMovMuxer::CMovMuxer() {
  const std::string path = PluginPath(settings().mp4MuxerPluginName);
  if (path.empty()) return;
  if (!PluginFileIsTrusted(path)) {
    SysUtils::logMsg("MP4 muxer plug-in %s is missing or could be replaced by others; not loaded\n", path.c_str());
    return;
  }
  // The plug-in's libavformat is the process's: its messages take our route.
  routeFFmpegLog();
  library_ = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!library_) return;
  auto create = reinterpret_cast<CreateRoMP4MuxerFn>(::dlsym(library_, MP4MUXER_CREATE_SYMBOL));
  if (create) muxer_ = create();
}

CMovMuxer::~CMovMuxer() {
  // The object's code lives in the library: delete it before closing that.
  delete muxer_;
  muxer_ = nullptr;
  if (library_) ::dlclose(library_);
}

int32_t CMovMuxer::open(int32_t, const wchar_t* fileName, int32_t width, int32_t height, uint64_t value, uint8_t flag,
                        uint8_t withAudio, float framesPerSecond, const AudioFormatRecord* audio, int32_t fourCC) {
  if (!muxer_ || !fileName) return MUXER_FAILED;
  if (withAudio && audio) {
    // The plug-in reads parameters through an int32_t pointer, so the record's 16-bit channel
    // count needs a copy of that width.
    const int32_t rate = static_cast<int32_t>(audio->sampleRate);
    const int32_t channels = audio->channels;
    muxer_->setParameter(MP4_PARAM_AUDIO_SAMPLE_RATE, &rate);
    muxer_->setParameter(MP4_PARAM_AUDIO_CHANNELS, &channels);
  }
  // A file that cannot be made is a failed open, not an open muxer whose
  // writes all go nowhere.
  if (muxer_->open(fileName, fileName, width, height, value, flag, withAudio, framesPerSecond) < 0) return MUXER_FAILED;
  // Any other FourCC sets no codec here; setVideoCodec can still do so before the first write.
  if (fourCC == FourCC('R', 'O', 'M', 'J'))
    setVideoCodec(MUXER_CODEC_MJPEG);
  else if (fourCC == FourCC('R', 'O', 'M', '4'))
    setVideoCodec(MUXER_CODEC_MPEG4);
  else if (fourCC == FourCC('H', '2', '6', '4'))
    setVideoCodec(MUXER_CODEC_H264);
  open_ = 1;
  return MUXER_OK;
}

int32_t CMovMuxer::close() {
  if (!muxer_) return MUXER_FAILED;
  const int32_t result = muxer_->close();
  // Cleared even when the plug-in reports an error, so isOpen() is then false.
  open_ = 0;
  return MapPluginResult(result);
}

int32_t CMovMuxer::writeVideo(const uint8_t* data, int32_t width, int32_t height, int32_t timeMs, int64_t* written,
                              int32_t size) {
  if (!muxer_) return MUXER_FAILED;
  return MapPluginResult(muxer_->writeVideo(data, width, height, timeMs, written, size));
}

int32_t CMovMuxer::writeAudio(const uint8_t* data, int32_t size, int32_t timeMs, int64_t* written, uint8_t flag) {
  if (!muxer_) return MUXER_FAILED;
  return MapPluginResult(muxer_->writeAudio(data, size, timeMs, written, flag ? 1 : 0));
}

void CMovMuxer::setAudioFormat(int32_t channels, int32_t, int32_t sampleRate) {
  if (!muxer_ || channels <= 0 || sampleRate <= 0) return;
  muxer_->setParameter(MP4_PARAM_AUDIO_SAMPLE_RATE, &sampleRate);
  muxer_->setParameter(MP4_PARAM_AUDIO_CHANNELS, &channels);
}

void CMovMuxer::setVideoCodec(int32_t codec) {
  if (!muxer_) return;
  int32_t value;
  // The two numberings differ: H.264 is 3 for callers but 1 for the plug-in.
  switch (codec) {
    case MUXER_CODEC_MJPEG:
      value = MP4_VIDEO_MJPEG;
      break;
    case MUXER_CODEC_H264:
      value = MP4_VIDEO_H264;
      break;
    case MUXER_CODEC_MPEG4:
      value = MP4_VIDEO_MPEG4;
      break;
    default:
      return;
  }
  muxer_->setParameter(MP4_PARAM_VIDEO_CODEC, &value);
}

}  // namespace rodex
