// Stream codec ids (the audio MIME table's low words) to audio format codes, and
// format codes to the decoder kind, PCM format and parameters they need.
#include "engine/media/audio/AudioDecoderBase.h"

#include <cstddef>
#include <cstring>

namespace {

struct ParamInit {
    const char* name;
    int value;
};

struct FormatRow {
    uint32_t code;
    uint32_t kind;
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t bits;
    ParamInit params[3];
};

// kind 0 rows carry a PCM format but no decoder exists for them.
const FormatRow kFormats[] = {
    {0x4000, AUDIO_KIND_G711, 8000, 1, 16, {{"Type", 1}}},
    {0x4003, AUDIO_KIND_G711, 8000, 1, 16, {{"Type", 0}}},
    {0x4006, AUDIO_KIND_G711, 8000, 2, 16, {{"Type", 1}}},
    {0x4007, AUDIO_KIND_G711, 8000, 1, 16, {{"Type", 0}, {"OutputScale", 8}}},
    {0x4008, AUDIO_KIND_G711, 8000, 1, 16, {{"Type", 1}, {"OutputScale", 8}}},
    {0x4009, AUDIO_KIND_G721_NIBBLE, 8000, 1, 16, {}},
    {0x4004, AUDIO_KIND_G7221, 16000, 1, 16, {{"bitrate", 24000}, {"bandwidth", 7000}}},
    {0x4005, AUDIO_KIND_G7221, 16000, 1, 16, {{"bitrate", 32000}, {"bandwidth", 7000}}},
    {0x1001, AUDIO_KIND_PCM, 8000, 1, 16, {}},
    {0x1005, 4, 8000, 2, 16, {}},
    {0x1006, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 16}, {"BigEndian", 1}}},
    {0x1007, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 16}, {"BigEndian", 0}}},
    {0x1002, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 24}, {"BigEndian", 0}}},
    {0x1008, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 24}, {"BigEndian", 1}}},
    {0x1003, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 32}, {"BigEndian", 1}}},
    {0x1010, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 16}, {"BigEndian", 1}, {"SetWavOutShift", 2}}},
    {0x1011, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 24}, {"BigEndian", 1}, {"SetWavOutShift", 3}}},
    {0x1009, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 32}, {"BigEndian", 0}}},
    {0x1012, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 32}, {"BigEndian", 1}, {"SetWavOutShift", 2}}},
    {0x100B, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 40}, {"BigEndian", 0}}},
    {0x100A, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 40}, {"BigEndian", 1}}},
    {0x1013, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 40}, {"BigEndian", 1}, {"SetWavOutShift", 2}}},
    {0x3000, 2, 22050, 1, 16, {}},
    {0x3002, AUDIO_KIND_IMA_ADPCM, 8000, 2, 16, {}},
    {0x3003, AUDIO_KIND_IMA_ADPCM, 16000, 2, 16, {}},
    {0x3004, AUDIO_KIND_IMA_ADPCM, 8000, 2, 16, {}},
    {0x3100, 2, 8000, 1, 8, {}},
    {0x3005, AUDIO_KIND_PCM, 8000, 1, 8, {}},
    {0x100D, AUDIO_KIND_PCM, 8000, 1, 16, {{"swapbyte", 1}}},
    {0xA017, AUDIO_KIND_PCM, 11950, 1, 16, {}},
    {0xA010, AUDIO_KIND_PCM, 12000, 1, 8, {}},
    {0xA011, AUDIO_KIND_PCM, 12000, 1, 16, {{"swapbyte", 1}}},
    {0xA016, AUDIO_KIND_PCM, 16000, 1, 16, {{"swapbyte", 1}}},
    {0xA012, AUDIO_KIND_PCM, 24000, 1, 8, {}},
    {0xA013, AUDIO_KIND_PCM, 24000, 1, 16, {{"swapbyte", 1}}},
    {0xA014, AUDIO_KIND_PCM, 48000, 1, 8, {}},
    {0xA015, AUDIO_KIND_PCM, 48000, 1, 16, {{"swapbyte", 1}}},
    {0xA01A, AUDIO_KIND_PCM, 11025, 1, 16, {}},
    {0xA018, AUDIO_KIND_IMA_ADPCM, 8000, 1, 16, {}},
    {0xA019, AUDIO_KIND_PCM, 16000, 1, 16, {}},
    {0x5000, AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 4750}}},
    {0x5001, AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 5150}}},
    {0x5002, AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 5900}}},
    {0x5003, AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 6700}}},
    {0x5004, AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 7400}}},
    {0x5005, AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 7950}}},
    {0x5006, AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 10200}}},
    {0x5007, AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 12200}}},
    {0x1004, AUDIO_KIND_AAC, 16000, 1, 16, {}},
    {0x2007, AUDIO_KIND_AAC, 44100, 2, 16, {}},
    {0x2008, AUDIO_KIND_AAC, 8000, 1, 16, {}},
    {0x2009, AUDIO_KIND_AAC, 6000, 1, 16, {}},
    {0x200A, AUDIO_KIND_AAC, 4000, 1, 16, {}},
    {0x200B, AUDIO_KIND_AAC, 3000, 1, 16, {}},
    {0x200C, AUDIO_KIND_AAC, 2000, 1, 16, {}},
    {0x200D, AUDIO_KIND_AAC, 1000, 1, 16, {}},
    {0x200E, AUDIO_KIND_AAC, 32000, 2, 16, {}},
    {0x200F, AUDIO_KIND_AAC, 48000, 2, 16, {}},
    {0x2010, AUDIO_KIND_AAC, 24000, 1, 16, {}},
    {0x2011, AUDIO_KIND_AAC, 8000, 1, 16, {}},
    {0x2012, AUDIO_KIND_AAC, 16000, 1, 16, {}},
    {0x2013, AUDIO_KIND_AAC, 32000, 1, 16, {}},
    {0x2014, AUDIO_KIND_AAC, 40000, 1, 16, {}},
    {0x2015, AUDIO_KIND_AAC, 48000, 1, 16, {}},
    {0x2016, AUDIO_KIND_AAC, 56000, 1, 16, {}},
    {0x2017, AUDIO_KIND_AAC, 64000, 1, 16, {}},
    {0x2018, AUDIO_KIND_AAC, 72000, 1, 16, {}},
    {0x2019, AUDIO_KIND_AAC, 80000, 1, 16, {}},
    {0x201A, AUDIO_KIND_AAC, 88000, 1, 16, {}},
    {0x201B, AUDIO_KIND_AAC, 96000, 1, 16, {}},
    {0x100C, AUDIO_KIND_GSM0610, 8000, 1, 16, {}},
    {0x0008, 2, 16000, 1, 16, {}},
    {0x0009, 16, 16000, 1, 16, {}},
};

// Format code of each codec id from 5 to 84, in order.
const uint32_t kCodeOfId[] = {
    /*  5 */ 0x4000, 0x4003, 0x4006, 0x4007, 0x4008,
    /* 10 */ 0x4009, 0x4004, 0x4005, 0x1001, 0x1F01,
    /* 15 */ 0x1005, 0x1006, 0x1007, 0x1002, 0x1008,
    /* 20 */ 0x1003, 0,      0x1010, 0x1011, 0x1009,
    /* 25 */ 0x1012, 0x100B, 0x100A, 0x1013, 0,
    /* 30 */ 0x3000, 0x3002, 0x3003, 0x3004, 0x3100,
    /* 35 */ 0x3005, 0x100D, 0xA017, 0xA010, 0xA011,
    /* 40 */ 0xA016, 0xA012, 0xA013, 0xA014, 0xA015,
    /* 45 */ 0xA01A, 0x3101, 0xA018, 0xA019, 0x3001,
    /* 50 */ 0x5000, 0x5001, 0x5002, 0x5003, 0x5004,
    /* 55 */ 0x5005, 0x5006, 0x5007, 0x1004, 0x2007,
    /* 60 */ 0x2008, 0x2009, 0x200A, 0x200B, 0x200C,
    /* 65 */ 0x200D, 0x200E, 0x200F, 0x2010, 0x2011,
    /* 70 */ 0x2012, 0x2013, 0x2014, 0x2015, 0x2016,
    /* 75 */ 0x2017, 0x2018, 0x2019, 0x201A, 0x201B,
    /* 80 */ 0x100C, 0x0008, 0x0009, 0x1005, 0x4006,
};

const int32_t kFirstCodecId = 5;
const int32_t kLastCodecId = 84;
static_assert(sizeof kCodeOfId / sizeof kCodeOfId[0] == kLastCodecId - kFirstCodecId + 1, "one code per id");

const FormatRow* findFormat(uint32_t code)
{
    if (code == 0) {
        return nullptr;
    }
    for (const FormatRow& row : kFormats) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

uint32_t AudioFormatCodeForCodecId(int32_t codecId)
{
    if (codecId < kFirstCodecId || codecId > kLastCodecId) {
        return 0;
    }
    return kCodeOfId[codecId - kFirstCodecId];
}

void GetAudioFormatInfo(uint32_t formatCode, AudioFormatInfo* info)
{
    if (info == nullptr) {
        return;
    }
    info->bitsPerSample = 0;
    info->sampleRate = 0;
    info->clearParams();
    const FormatRow* row = findFormat(formatCode);
    if (row == nullptr) {
        return;
    }
    info->kind = row->kind;
    info->bitsPerSample = row->bits;
    info->sampleRate = row->sampleRate;
    info->channels = row->channels;
    int count = 0;
    while (count < 3 && row->params[count].name != nullptr) {
        ++count;
    }
    if (count > 0) {
        info->params = new AudioParam[count];
        info->paramCount = count;
        for (int i = 0; i < count; ++i) {
            std::memset(info->params[i].name, 0, sizeof info->params[i].name);
            std::strncpy(info->params[i].name, row->params[i].name, sizeof info->params[i].name - 1);
            info->params[i].value = row->params[i].value;
        }
    }
}

CAudioDecoderBase* CreateAudioDecoderForCodecId(int32_t codecId, AudioFormatInfo* info)
{
    if (info == nullptr) {
        return nullptr;
    }
    GetAudioFormatInfo(AudioFormatCodeForCodecId(codecId), info);
    CAudioDecoderBase* decoder = NewAudioDecoderByKind(info->kind);
    if (decoder == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < info->paramCount; ++i) {
        decoder->SetParameter(info->params[i].name, info->params[i].value);
    }
    if (!decoder->Open(static_cast<int>(info->channels), static_cast<int>(info->bitsPerSample),
                       static_cast<int>(info->sampleRate))) {
        decoder->Release();
        return nullptr;
    }
    return decoder;
}
