// Stream codec ids to audio format codes, and format codes to the decoder
// kind, PCM format and parameters they need, as the codec table has them.
#include "engine/media/audio/AudioDecoderBase.h"

#include <cstddef>
#include <cstring>

#include "engine/media/CodecTable.h"
#include "engine/media/MimeCodecTable.h"

// Rejects negative ids before the cast, which would turn them into huge codes; 0 stands for no
// known format.
uint32_t AudioFormatCodeForCodecId(int32_t codecId) {
  if (codecId < 0) {
    return 0;
  }
  const rodex::CodecDescriptor* row =
      rodex::findCodec(rodex::makeMediaCode(rodex::MEDIA_KIND_AUDIO, static_cast<uint32_t>(codecId)));
  return row ? row->formatCode : 0;
}

// Replaces what an earlier codec left in info. For an unknown code, rate and bits become 0 but
// kind and channels keep the caller's values, so a caller that reuses info has to reset kind
// first.
void GetAudioFormatInfo(uint32_t formatCode, AudioFormatInfo* info) {
  if (info == nullptr) {
    return;
  }
  info->bitsPerSample = 0;
  info->sampleRate = 0;
  info->clearParams();
  const rodex::CodecDescriptor* codec = rodex::findCodecByFormat(formatCode);
  if (codec == nullptr) {
    return;
  }
  const rodex::AudioDecoding* row = &codec->audio;
  info->kind = row->decoderKind;
  info->bitsPerSample = row->bits;
  info->sampleRate = row->sampleRate;
  info->channels = row->channels;
  int count = 0;
  // The list ends at the first null name or after three entries.
  while (count < 3 && row->params[count].name != nullptr) {
    ++count;
  }
  if (count > 0) {
    info->params = new AudioParam[count];
    info->paramCount = count;
    for (int i = 0; i < count; ++i) {
      // Zeroing first and copying at most one byte less than the field keeps a shortened name
      // terminated.
      std::memset(info->params[i].name, 0, sizeof info->params[i].name);
      std::strncpy(info->params[i].name, row->params[i].name, sizeof info->params[i].name - 1);
      info->params[i].value = row->params[i].value;
    }
  }
}

CAudioDecoderBase* CreateAudioDecoderForCodecId(int32_t codecId, AudioFormatInfo* info) {
  if (info == nullptr) {
    return nullptr;
  }
  GetAudioFormatInfo(AudioFormatCodeForCodecId(codecId), info);
  CAudioDecoderBase* decoder = NewAudioDecoderByKind(info->kind);
  if (decoder == nullptr) {
    return nullptr;
  }
  // Parameters go in before Open; one the decoder does not accept is passed over, as the result is
  // not tested.
  for (int i = 0; i < info->paramCount; ++i) {
    decoder->SetParameter(info->params[i].name, info->params[i].value);
  }
  if (!decoder->Open(static_cast<int>(info->channels), static_cast<int>(info->bitsPerSample),
                     static_cast<int>(info->sampleRate))) {
    // The decoder belongs to this function until it is returned, so a failed Open must give it
    // back here.
    decoder->Release();
    return nullptr;
  }
  return decoder;
}
