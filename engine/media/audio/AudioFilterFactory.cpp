// Registers the audio filters with the graph's factory. This file is its own
// small library, linked whole into every program that links media_audio (see
// CMakeLists.txt), so the registration runs once at start-up without anyone
// having to call it.
#include "engine/media/BaseFilter.h"
#include "engine/media/audio/AudioDecoder.h"
#include "engine/media/audio/ffmpeg_audio_encoder.h"

namespace {

rodex::BaseFilter* makeAudioDecoder(rodex::FilterCallback callback, void* userData, SysUtils::IAllocator* allocator) {
  return new rodex::AudioDecoder(callback, userData, allocator);
}

rodex::BaseFilter* makeAacEncoder(rodex::FilterCallback callback, void* userData, SysUtils::IAllocator* allocator) {
  return new rodex::ffmpeg_audio_encoder(callback, userData, allocator);
}

const bool registered = [] {
  rodex::RegisterFilterFactory(rodex::FILTER_AUDIO_DECODER, &makeAudioDecoder);
  rodex::RegisterFilterFactory(rodex::FILTER_AAC_ENCODER, &makeAacEncoder);
  return true;
}();

}  // namespace
