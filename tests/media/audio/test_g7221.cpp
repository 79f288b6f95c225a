// The wide-band transform coder: frame sizes and capacity rules of both
// wrappers, determinism, and round trips of the speech-like signal.
#include "engine/media/audio/AudioDecoderBase.h"
#include "engine/media/audio/AudioEncoderBase.h"
#include "engine/media/audio/g7221/G7221Core.h"
#include "tests/media/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace audio_test;

namespace {

DecoderPtr g7221Decoder(int bitRate, int bandwidth)
{
    DecoderPtr d(NewAudioDecoderByKind(AUDIO_KIND_G7221));
    EXPECT_TRUE(d->SetParameter("bitrate", bitRate));
    EXPECT_TRUE(d->SetParameter("bandwidth", bandwidth));
    EXPECT_TRUE(d->Open(1, 16, 16000));
    return d;
}

std::vector<uint8_t> encodeAll(int bitRate, int bandwidth, const std::vector<int16_t>& pcm)
{
    g7221::Encoder enc;
    EXPECT_TRUE(enc.open(bitRate, bandwidth));
    const int n = enc.frame().samplesPerFrame;
    const int words = enc.frame().wordsPerFrame;
    std::vector<uint8_t> out;
    uint16_t frame[g7221::kMaxWords];
    for (size_t at = 0; at + static_cast<size_t>(n) <= pcm.size(); at += static_cast<size_t>(n)) {
        enc.encodeFrame(&pcm[at], frame);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(frame);
        out.insert(out.end(), b, b + 2 * words);
    }
    return out;
}

std::vector<int16_t> decodeAll(int bitRate, int bandwidth, const std::vector<uint8_t>& coded)
{
    g7221::Decoder dec;
    EXPECT_TRUE(dec.open(bitRate, bandwidth));
    const size_t frameBytes = 2 * static_cast<size_t>(dec.frame().wordsPerFrame);
    std::vector<int16_t> out;
    uint16_t words[g7221::kMaxWords];
    int16_t pcm[g7221::kMaxSamples];
    for (size_t at = 0; at + frameBytes <= coded.size(); at += frameBytes) {
        std::memcpy(words, &coded[at], frameBytes);
        dec.decodeFrame(words, pcm);
        out.insert(out.end(), pcm, pcm + dec.frame().samplesPerFrame);
    }
    return out;
}

}  // namespace

TEST(AudioG7221, DecoderFrameAndCapacityRules)
{
    DecoderPtr d = g7221Decoder(24000, 7000);
    std::vector<uint8_t> in(130, 0xFF);
    std::vector<uint8_t> out(2000);
    struct Case {
        int inBytes;
        int capacity;
        bool ok;
        int written;
    };
    const Case cases[] = {
        {120, 2000, true, 1280}, {130, 2000, false, 1280}, {120, 1000, false, 640},
        {59, 2000, false, 0},    {0, 2000, true, 0},
    };
    for (const Case& c : cases) {
        int len = c.capacity;
        EXPECT_EQ(c.ok, d->Decode(in.data(), c.inBytes, out.data(), &len)) << c.inBytes << "/" << c.capacity;
        EXPECT_EQ(c.written, len) << c.inBytes << "/" << c.capacity;
    }
}

TEST(AudioG7221, ParametersAndOpening)
{
    DecoderPtr d(NewAudioDecoderByKind(AUDIO_KIND_G7221));
    EXPECT_FALSE(d->SetParameter("bitrate", 48000));
    EXPECT_FALSE(d->SetParameter("bandwidth", 8000));
    EXPECT_FALSE(d->SetParameter("bitrate", 16000));  // the decoder does not take the talk rate
    EXPECT_TRUE(d->SetParameter("BITRATE", 32000));
    AudioFormatInfo info;
    ASSERT_TRUE(d->GetParameters(&info));
    ASSERT_EQ(2, info.paramCount);
    EXPECT_STREQ("bitrate", info.params[0].name);
    EXPECT_EQ(32000, info.params[0].value);
    EXPECT_EQ(7000, info.params[1].value);

    EXPECT_FALSE(d->Open(1, 16, 8000));
    uint8_t in[80] = {};
    uint8_t out[1280];
    int len = sizeof out;
    EXPECT_FALSE(d->Decode(in, 80, out, &len));
    EXPECT_EQ(static_cast<int>(sizeof out), len);

    CAudioEncoderBase* enc = NewAudioEncoderByKind(AUDIO_KIND_G7221);
    EXPECT_FALSE(enc->Open());
    EXPECT_FALSE(enc->SetParameter("bitrate", 48000));
    ReleaseAudioEncoder(enc);
}

TEST(AudioG7221, TalkEncoderPacketSizes)
{
    CAudioEncoderBase* enc = nullptr;
    ASSERT_TRUE(CreateAudioEncoder(&enc, TALK_AUDIO_G7221_16K));
    std::vector<uint8_t> pcm(1400, 0x20);
    uint8_t out[16000];
    int len = sizeof out;
    EXPECT_TRUE(EncodeAudio(enc, pcm.data(), 640, out, &len));
    EXPECT_EQ(40, len);
    len = sizeof out;
    EXPECT_FALSE(EncodeAudio(enc, pcm.data(), 700, out, &len));
    EXPECT_EQ(40, len);
    len = 60;
    EXPECT_FALSE(EncodeAudio(enc, pcm.data(), 1280, out, &len));
    EXPECT_EQ(40, len);
    ReleaseAudioEncoder(enc);
}

TEST(AudioG7221, RoundTripAndDeterminism)
{
    const std::vector<int16_t> input = toSamples(readWav(speechWav(16000)).data);
    ASSERT_GT(input.size(), 16000u);
    struct Case {
        int bitRate;
        int bandwidth;
        double minSnr;
    };
    const Case cases[] = {{16000, 7000, 18.0}, {24000, 7000, 18.0}, {32000, 7000, 18.0},
                          {24000, 14000, 18.0}, {32000, 14000, 18.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bitRate) + "/" + std::to_string(c.bandwidth));
        const std::vector<uint8_t> coded = encodeAll(c.bitRate, c.bandwidth, input);
        const int n = c.bandwidth == 7000 ? 320 : 640;
        EXPECT_EQ(input.size() / n * (c.bitRate / 400), coded.size());
        EXPECT_EQ(coded, encodeAll(c.bitRate, c.bandwidth, input));
        const std::vector<int16_t> decoded = decodeAll(c.bitRate, c.bandwidth, coded);
        EXPECT_EQ(decoded, decodeAll(c.bitRate, c.bandwidth, coded));
        for (int16_t s : decoded) {
            ASSERT_EQ(0, s & 3);
        }
        // The transform delays the signal by one frame.
        const double snr = snrDb(input, decoded, n, static_cast<size_t>(n));
        std::printf("G.722.1-style coder %d bit/s, %d Hz band: round-trip SNR %.1f dB\n", c.bitRate, c.bandwidth, snr);
        EXPECT_GT(snr, c.minSnr);
    }
}

TEST(AudioG7221, CorruptFramesAreConcealed)
{
    const std::vector<int16_t> input = toSamples(readWav(speechWav(16000)).data);
    std::vector<uint8_t> coded = encodeAll(24000, 7000, input);
    std::mt19937 rng(7);
    // Scramble every fifth frame: the decoder repeats or mutes, never runs away.
    for (size_t f = 0; f * 60 < coded.size(); f += 5) {
        for (size_t i = 0; i < 60 && f * 60 + i < coded.size(); ++i) {
            coded[f * 60 + i] = static_cast<uint8_t>(rng());
        }
    }
    DecoderPtr d = g7221Decoder(24000, 7000);
    std::vector<uint8_t> out(coded.size() * 11);
    int len = static_cast<int>(out.size());
    EXPECT_TRUE(d->Decode(coded.data(), static_cast<int>(coded.size()), out.data(), &len));
    EXPECT_EQ(static_cast<int>(coded.size() / 60 * 640), len);
}
