// The class of each codec kind: its decoder and, where talk can send it, its
// encoder. One row per kind.
#include "engine/media/audio/AudioDecoderAAC.h"
#include "engine/media/audio/AudioDecoderADPCM_MS.h"
#include "engine/media/audio/AudioDecoderAMR.h"
#include "engine/media/audio/AudioDecoderG711.h"
#include "engine/media/audio/AudioDecoderG7221.h"
#include "engine/media/audio/AudioDecoderG726.h"
#include "engine/media/audio/AudioDecoderG72x2_ICanTek.h"
#include "engine/media/audio/AudioDecoderGSM0610.h"
#include "engine/media/audio/AudioDecoderIMA_ADPCM.h"
#include "engine/media/audio/AudioDecoderPCM.h"
#include "engine/media/audio/AudioEncoders.h"

#include <algorithm>
#include <iterator>

namespace {

using DecoderMaker = CAudioDecoderBase* (*)(uint32_t kind);
using EncoderMaker = CAudioEncoderBase* (*)(uint32_t kind);

// Ties a kind to the functions that construct its classes. Every row has a decoder, and
// NewAudioDecoderByKind calls it without a null check, so a new row must have one too.
struct KindRow {
  uint32_t kind;
  DecoderMaker decoder;
  EncoderMaker encoder;  // null: talk never sends this kind
};

// Turns a class into a plain function that fits the table; T needs a constructor taking just the
// kind.
template <typename T>
CAudioDecoderBase* decoder(uint32_t kind) {
  return new T(kind);
}

template <typename T>
CAudioEncoderBase* encoder(uint32_t kind) {
  return new T(kind);
}

// Two kinds share one decoder class and differ in a second constructor argument, which the decoder
// template cannot pass.
CAudioDecoderBase* imaWithHeader(uint32_t kind) { return new CAudioDecoderIMA_ADPCM(kind, true); }
CAudioDecoderBase* imaHeaderless(uint32_t kind) { return new CAudioDecoderIMA_ADPCM(kind, false); }

// Row order does not matter while each kind appears once; the search stops at the first match, so
// a second row for a kind would never be used.
const KindRow kKinds[] = {
    {AUDIO_KIND_AAC, decoder<CAudioDecoderAAC>, nullptr},
    {AUDIO_KIND_ADPCM_MS, decoder<CAudioDecoderADPCM_MS>, nullptr},
    {AUDIO_KIND_G711, decoder<CAudioDecoderG711>, encoder<CAudioEncoderG711>},
    {AUDIO_KIND_G726, decoder<CAudioDecoderG726>, encoder<CAudioEncoderG726>},
    {AUDIO_KIND_AMR, decoder<CAudioDecoderAMR>, nullptr},
    {AUDIO_KIND_PCM, decoder<CAudioDecoderPCM>, encoder<CAudioEncoderPCM>},
    {AUDIO_KIND_IMA_ADPCM, imaWithHeader, encoder<CAudioEncoderIMA_ADPCM>},
    {AUDIO_KIND_IMA_ADPCM_HEADERLESS, imaHeaderless, nullptr},
    {AUDIO_KIND_G7221, decoder<CAudioDecoderG7221>, encoder<CAudioEncoderG7221>},
    {AUDIO_KIND_G721_NIBBLE, decoder<CAudioDecoderG72x2_ICanTek>, nullptr},
    {AUDIO_KIND_GSM0610, decoder<CAudioDecoderGSM0610>, encoder<CAudioEncoderGSM0610>},
};

const KindRow* rowOf(uint32_t kind) {
  const KindRow* end = std::end(kKinds);
  const KindRow* at = std::find_if(std::begin(kKinds), end, [kind](const KindRow& row) { return row.kind == kind; });
  // The end position is no row, so it is turned into null for the callers to test.
  return at != end ? at : nullptr;
}

}  // namespace

// The object comes from plain new and passes to the caller; an unknown kind gives null.
CAudioDecoderBase* NewAudioDecoderByKind(uint32_t kind) {
  const KindRow* row = rowOf(kind);
  return row != nullptr ? row->decoder(kind) : nullptr;
}

// Null has two meanings here: an unknown kind, or one that can only be decoded, such as
// AUDIO_KIND_AAC.
CAudioEncoderBase* NewAudioEncoderByKind(uint32_t kind) {
  const KindRow* row = rowOf(kind);
  return row != nullptr && row->encoder != nullptr ? row->encoder(kind) : nullptr;
}
