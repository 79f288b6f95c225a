/*
 * Decodes AAC parts to 16-bit PCM with FAAD2. Open creates the library handle, the first Decode
 * configures it and reads the stream's header, and later calls go straight to the frame loop,
 * which may take several frames from one part. closeHandle serves Open, Release, the destructor
 * and a failed first header, and a null handle makes Decode fail until Open is called again.
 */
#include "engine/media/audio/AudioDecoderAAC.h"
#include "sysutils/EngineLog.h"

#include <neaacdec.h>

#include <cstring>

namespace {
const char kInitError[] = "Error initializing decoder library.\n";
const char kFrameError[] = "Error: %s\n";
// Channel configuration of an ADTS frame header at `data`, -1 without one.
int adtsChannelConfig(const unsigned char* data, unsigned long size) {
  // Seven bytes is the shortest ADTS header. The mask 0xF6 tests the rest of the sync word and the
  // layer bits but ignores the version and checksum bits, so F0, F1, F8 and F9 pass.
  if (size < 7 || data[0] != 0xFF || (data[1] & 0xF6) != 0xF0) {
    return -1;
  }
  // The three-bit field spans two bytes: 0x50 followed by 0x80 gives (0 << 2) | 2 = 2.
  return ((data[2] & 1) << 2) | (data[3] >> 6);
}
}  // namespace

void CAudioDecoderAAC::closeHandle() {
  if (handle_ != nullptr) {
    NeAACDecClose(static_cast<NeAACDecHandle>(handle_));
    handle_ = nullptr;
  }
}

CAudioDecoderAAC::~CAudioDecoderAAC() { closeHandle(); }

void CAudioDecoderAAC::Release() {
  closeHandle();
  delete this;
}

bool CAudioDecoderAAC::Open(int channels, int bitsPerSample, int sampleRate) {
  closeHandle();
  CAudioDecoderBase::Open(channels, bitsPerSample, sampleRate);
  initialised_ = false;
  handle_ = NeAACDecOpen();
  return handle_ != nullptr;
}

bool CAudioDecoderAAC::Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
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
    // Returns the count of header bytes to skip, or a negative value on failure.
    const long consumed = NeAACDecInit(h, data, remaining, &rate, &ch);
    if (consumed < 0 || static_cast<unsigned long>(consumed) > remaining) {
      SysUtils::engineConsole(SysUtils::kEngineStdout, kInitError);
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
    // Read before decoding, while data still points at this frame's header.
    const int config = adtsChannelConfig(data, remaining);
    void* samples = NeAACDecDecode(h, &info, data, remaining);
    if (info.error != 0) {
      SysUtils::engineConsoleF(SysUtils::kEngineStdout, kFrameError, NeAACDecGetErrorMessage(info.error));
      *outLen = static_cast<int>(produced);
      return false;
    }
    if (info.samples > 0 && samples != nullptr) {
      // The library widens a single channel to two equal ones (room for
      // implicit parametric stereo); without stereo parameters hand out
      // the one channel the stream carries.
      const bool mono = info.channels == 2 && info.ps == 0 && config == 1;
      // info.samples counts both channels: 2048 for a widened mono frame of 1024 gives 2048 bytes,
      // against 4096 for true stereo.
      const size_t bytes = static_cast<size_t>(info.samples) * (mono ? 1 : 2);
      // The frame must fit whole; on failure outLen tells how many bytes of earlier frames are in
      // out.
      if (produced + bytes > capacity || out == nullptr) {
        *outLen = static_cast<int>(produced);
        return false;
      }
      if (mono) {
        const int16_t* pairs = static_cast<const int16_t*>(samples);
        int16_t* dst = reinterpret_cast<int16_t*>(out + produced);
        for (size_t i = 0; i < bytes / 2; ++i) {
          // Takes the first sample of each pair.
          std::memcpy(dst + i, pairs + 2 * i, sizeof(int16_t));
        }
      } else {
        std::memcpy(out + produced, samples, bytes);
      }
      produced += bytes;
      if (info.samplerate > 0) {
        sampleRate_ = static_cast<int32_t>(info.samplerate);
      }
      if (info.channels > 0) {
        channels_ = mono ? 1 : info.channels;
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
