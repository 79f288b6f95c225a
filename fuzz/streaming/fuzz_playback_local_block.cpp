// A block file of a local recording: the first input byte picks the block's
// codec, the rest is the block. It is walked frame by frame as a playback
// session reads it, and whole as the local export does. Nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/streaming/playback/LocalPlaybackHandle.h"
#include "engine/streaming/playback/LocalRecordingStore.h"
#include "sysutils/ExtBufMgr.h"

namespace {

volatile uint64_t sink;

// Hands out the input as the one block of a recording, as often as opened.
class InputReader : public Streaming::LocalRecordingReader {
 public:
  std::string block;
  uint32_t codec = 0;
  bool served = false;
  void* Open(const OpenRequest&, int) override {
    served = false;
    return this;
  }
  void Close(void*) override {}
  bool ReadBlock(void*, uint8_t* buffer, uint32_t capacity, int32_t* needed, uint32_t* length,
                 uint32_t* code) override {
    *length = 0;
    *needed = served ? 0 : static_cast<int32_t>(block.size());
    if (!buffer || served) return true;
    served = true;
    if (capacity < block.size()) return false;
    std::memcpy(buffer, block.data(), block.size());
    *length = static_cast<uint32_t>(block.size());
    *code = codec;
    return true;
  }
};

void Frame(const uint8_t* data, uint32_t size, time64_t time, const char* mime, bool key, bool flip, int32_t f1,
           int32_t f2, const char* name, void*) {
  if (data && size) sink = sink + data[0] + data[size - 1];
  sink = sink + static_cast<uint64_t>(time) + std::strlen(mime) + std::strlen(name) + key + flip +
         static_cast<uint64_t>(f1) + static_cast<uint64_t>(f2);
}

uint32_t Code(const char* text) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  return v;
}

const char* const kCodecs[] = {"H264", "ROM4", "MXPG", "ROMJ", "462H", "none"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  InputReader reader;
  reader.codec = Code(kCodecs[data[0] % (sizeof kCodecs / sizeof kCodecs[0])]);
  reader.block.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  Streaming::LocalRecordingReader::OpenRequest request;
  Streaming::LocalPlaybackHandle handle(&reader, request, &Frame, nullptr, nullptr,
                                        &SysUtils::ExtBufMgrAllocator::instance());
  // One frame per read, as many reads as there can be entries, then a seek.
  for (size_t i = 0; i <= size / 32 + 1; ++i) handle.ReadFrame(false);
  handle.SeekTo(static_cast<time64_t>(size));
  handle.Reopen();
  handle.ReadBlockFrames();
  handle.ReadBlockFrames();
  return 0;
}
