// The graph's factory reaches the audio filters through these two entry
// points; this library's link options keep them in every program that links it.
#include "engine/media/audio/AudioDecoder.h"
#include "engine/media/audio/ffmpeg_audio_encoder.h"

extern "C" rodex::BaseFilter* rodexCreateAudioDecoderFilter(rodex::FilterCallback callback, void* userData,
                                                            SysUtils::IAllocator* allocator)
{
    return new rodex::AudioDecoder(callback, userData, allocator);
}

extern "C" rodex::BaseFilter* rodexCreateAacEncoderFilter(rodex::FilterCallback callback, void* userData,
                                                          SysUtils::IAllocator* allocator)
{
    return new rodex::ffmpeg_audio_encoder(callback, userData, allocator);
}
