/*
 * Maps a decoder kind to a newly allocated decoder through a table of kind and creator function
 * pairs. NewAudioDecoderByKind scans the table and calls the matching creator, which passes the
 * kind on to the constructor. The object comes back with its constructor's defaults and without an
 * Open call; the caller owns it and gives it up through ReleaseAudioDecoder.
 */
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

namespace {

struct DecoderRow {
    uint32_t kind;
    CAudioDecoderBase* (*create)(uint32_t kind);
};

template <typename T>
CAudioDecoderBase* make(uint32_t kind)
{
    return new T(kind);
}

// The IMA constructor also takes a block header flag, so make<T> does not fit it; the two kinds
// share one class and differ in that flag.
CAudioDecoderBase* makeImaWithHeader(uint32_t kind) { return new CAudioDecoderIMA_ADPCM(kind, true); }
CAudioDecoderBase* makeImaHeaderless(uint32_t kind) { return new CAudioDecoderIMA_ADPCM(kind, false); }

const DecoderRow kDecoders[] = {
    {AUDIO_KIND_AAC, make<CAudioDecoderAAC>},
    {AUDIO_KIND_ADPCM_MS, make<CAudioDecoderADPCM_MS>},
    {AUDIO_KIND_G711, make<CAudioDecoderG711>},
    {AUDIO_KIND_G726, make<CAudioDecoderG726>},
    {AUDIO_KIND_AMR, make<CAudioDecoderAMR>},
    {AUDIO_KIND_PCM, make<CAudioDecoderPCM>},
    {AUDIO_KIND_IMA_ADPCM, makeImaWithHeader},
    {AUDIO_KIND_IMA_ADPCM_HEADERLESS, makeImaHeaderless},
    {AUDIO_KIND_G7221, make<CAudioDecoderG7221>},
    {AUDIO_KIND_G721_NIBBLE, make<CAudioDecoderG72x2_ICanTek>},
    {AUDIO_KIND_GSM0610, make<CAudioDecoderGSM0610>},
};

}  // namespace

CAudioDecoderBase* NewAudioDecoderByKind(uint32_t kind)
{
    for (const DecoderRow& row : kDecoders) {
        if (row.kind == kind) {
            return row.create(kind);
        }
    }
    return nullptr;
}
