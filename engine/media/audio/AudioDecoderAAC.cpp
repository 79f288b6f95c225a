#include "engine/media/audio/AudioDecoderAAC.h"

#include <neaacdec.h>

#include <cstdio>
#include <cstring>

namespace {
const char kInitError[] = "Error initializing decoder library.";
const char kFrameError[] = "Error: %s\n";
}  // namespace

void CAudioDecoderAAC::closeHandle()
{
    if (handle_ != nullptr) {
        NeAACDecClose(static_cast<NeAACDecHandle>(handle_));
        handle_ = nullptr;
    }
}

CAudioDecoderAAC::~CAudioDecoderAAC() { closeHandle(); }

void CAudioDecoderAAC::Release()
{
    closeHandle();
    delete this;
}

bool CAudioDecoderAAC::Open(int channels, int bitsPerSample, int sampleRate)
{
    closeHandle();
    CAudioDecoderBase::Open(channels, bitsPerSample, sampleRate);
    initialised_ = false;
    handle_ = NeAACDecOpen();
    return handle_ != nullptr;
}

bool CAudioDecoderAAC::Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen)
{
    if (outLen == nullptr || handle_ == nullptr || in == nullptr || inLen < 0) {
        return false;
    }
    NeAACDecHandle h = static_cast<NeAACDecHandle>(handle_);
    unsigned char* data = const_cast<unsigned char*>(in);
    unsigned long remaining = static_cast<unsigned long>(inLen);
    if (!initialised_) {
        NeAACDecConfigurationPtr cfg = NeAACDecGetCurrentConfiguration(h);
        cfg->defSampleRate = static_cast<unsigned long>(sampleRate_ > 0 ? sampleRate_ : 16000);
        cfg->dontUpSampleImplicitSBR = 1;
        cfg->outputFormat = FAAD_FMT_16BIT;
        NeAACDecSetConfiguration(h, cfg);
        unsigned long rate = 0;
        unsigned char ch = 0;
        const long consumed = NeAACDecInit(h, data, remaining, &rate, &ch);
        if (consumed < 0 || static_cast<unsigned long>(consumed) > remaining) {
            std::puts(kInitError);
            closeHandle();
            return false;
        }
        sampleRate_ = static_cast<int32_t>(rate);
        channels_ = ch;
        initialised_ = true;
        data += consumed;
        remaining -= static_cast<unsigned long>(consumed);
    }
    const size_t capacity = *outLen > 0 ? static_cast<size_t>(*outLen) : 0;
    size_t produced = 0;
    while (remaining > 0) {
        NeAACDecFrameInfo info;
        std::memset(&info, 0, sizeof info);
        void* samples = NeAACDecDecode(h, &info, data, remaining);
        if (info.error != 0) {
            std::printf(kFrameError, NeAACDecGetErrorMessage(info.error));
            *outLen = static_cast<int>(produced);
            return false;
        }
        if (info.samples > 0 && samples != nullptr) {
            const size_t bytes = static_cast<size_t>(info.samples) * 2;
            if (produced + bytes > capacity || out == nullptr) {
                *outLen = static_cast<int>(produced);
                return false;
            }
            std::memcpy(out + produced, samples, bytes);
            produced += bytes;
            if (info.samplerate > 0) {
                sampleRate_ = static_cast<int32_t>(info.samplerate);
            }
            if (info.channels > 0) {
                channels_ = info.channels;
            }
        }
        // A step that takes nothing would spin for ever: end with what was decoded.
        if (info.bytesconsumed == 0 || info.bytesconsumed > remaining) {
            break;
        }
        data += info.bytesconsumed;
        remaining -= info.bytesconsumed;
    }
    *outLen = static_cast<int>(produced);
    return true;
}
