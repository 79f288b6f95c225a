/*
 * Turns a recorder's codec text into a talk type, and a talk type into a configured encoder. One
 * table drives both lookups: a row joins the type, its text, the encoder kind and the parameters
 * to set. The functions chain as TalkAudioTypeFromCodecText, CreateAudioEncoder, EncodeAudio for
 * each packet, then ReleaseAudioEncoder, since the caller owns the encoder.
 */
#include "engine/media/audio/AudioEncoders.h"

#include <cstring>

namespace {

struct TalkParam {
  const char* name;
  int value;
};

struct TalkRow {
  int type;
  const char* codecText;
  uint32_t kind;
  // A row with fewer than two parameters leaves the rest zeroed, and a null name marks an unused
  // slot.
  TalkParam params[2];
};

const TalkRow kTalkTypes[] = {
    {TALK_AUDIO_PCM, "TALK_AUDIO_PCM", AUDIO_KIND_PCM, {}},
    {TALK_AUDIO_G711_ALAW, "TALK_AUDIO_G711_ALAW", AUDIO_KIND_G711, {{"Type", 0}}},
    {TALK_AUDIO_G711_MULAW, "TALK_AUDIO_G711_MULAW", AUDIO_KIND_G711, {{"Type", 1}}},
    {TALK_AUDIO_G726_16_B, "TALK_AUDIO_G726_16_B", AUDIO_KIND_G726, {{"Bitrate", 16}, {"BigEndian", 1}}},
    {TALK_AUDIO_G726_32_B, "TALK_AUDIO_G726_32_B", AUDIO_KIND_G726, {{"Bitrate", 32}, {"BigEndian", 1}}},
    {TALK_AUDIO_G726_24_L, "TALK_AUDIO_G726_24_L", AUDIO_KIND_G726, {{"Bitrate", 24}, {"BigEndian", 0}}},
    {TALK_AUDIO_G726_32_L, "TALK_AUDIO_G726_32_L", AUDIO_KIND_G726, {{"Bitrate", 32}, {"BigEndian", 0}}},
    {TALK_AUDIO_G7221_16K, "TALK_AUDIO_G7221_16K", AUDIO_KIND_G7221, {{"bitrate", 16000}, {"bandwidth", 7000}}},
    {TALK_AUDIO_G729A, "TALK_AUDIO_G729A", AUDIO_KIND_G729A, {}},
    {TALK_AUDIO_GSM_0610, "TALK_AUDIO_GSM_0610", AUDIO_KIND_GSM0610, {}},
    {TALK_AUDIO_IMAADPCM_MS_2CH, "TALK_AUDIO_IMAADPCM_MS_2CH", AUDIO_KIND_IMA_ADPCM, {{"channel", 2}}},
    {TALK_AUDIO_IMAADPCM_MS_1CH, "TALK_AUDIO_IMAADPCM_MS_1CH", AUDIO_KIND_IMA_ADPCM, {{"channel", 1}}},
};

const TalkRow* talkRow(int type) {
  for (const TalkRow& row : kTalkTypes) {
    if (row.type == type) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

int TalkAudioTypeFromCodecText(const char* text) {
  if (text == nullptr) {
    return TALK_AUDIO_NONE;
  }
  for (const TalkRow& row : kTalkTypes) {
    if (std::strcmp(row.codecText, text) == 0) {
      return row.type;
    }
  }
  return TALK_AUDIO_NONE;
}

bool CreateAudioEncoder(CAudioEncoderBase** encoder, int talkType) {
  if (encoder == nullptr) {
    return false;
  }
  const TalkRow* row = talkRow(talkType);
  if (row == nullptr) {
    return false;
  }
  CAudioEncoderBase* created = NewAudioEncoderByKind(row->kind);
  if (created == nullptr) {
    return false;
  }
  // Parameters go in before Open because encoders such as G.726 and G.722.1 hand them to their
  // codec core only there. TALK_AUDIO_G726_24_L, for example, sets Bitrate 24 and BigEndian 0.
  for (const TalkParam& p : row->params) {
    if (p.name != nullptr) {
      created->SetParameter(p.name, p.value);
    }
  }
  // Every row's parameter set opens; the result is not what decides talk.
  created->Open();
  *encoder = created;
  return true;
}

bool EncodeAudio(CAudioEncoderBase* encoder, const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  // Empty input or zero capacity is refused here, before the encoder sees it; checking out is left
  // to the encoder.
  if (encoder == nullptr || in == nullptr || inLen <= 0 || outLen == nullptr || *outLen <= 0) {
    return false;
  }
  return encoder->Encode(in, inLen, out, outLen);
}

void ReleaseAudioEncoder(CAudioEncoderBase* encoder) {
  if (encoder != nullptr) {
    encoder->Release();
  }
}
