// Feeds arbitrary elementary-stream bytes through a decoder and scaler chain.
// Input: one byte choosing the decoder, one byte choosing the scaler request,
// then the stream, cut into parts by libavcodec's parser.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "engine/media/BaseFilter.h"
#include "engine/media/FilterChain.h"
#include "engine/media/FilterManager.h"
#include "engine/media/MediaSettings.h"
#include "engine/media/MimeCodecTable.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Holder.h"

namespace {

// Pairs the chain's codec with the libavcodec parser that cuts the stream for it, so both must
// name the same format.
struct Choice {
  rodex::VideoCodecId codec;
  AVCodecID parser;
};
constexpr Choice kChoices[] = {
    {rodex::VIDEO_CODEC_H264, AV_CODEC_ID_H264},
    {rodex::VIDEO_CODEC_MPEG4, AV_CODEC_ID_MPEG4},
    {rodex::VIDEO_CODEC_MJPEG, AV_CODEC_ID_MJPEG},
};

int64_t sink(int32_t, rodex::FrameBuffer* frame, void*) {
  // Touch the whole picture the way a receiver would.
  const rodex::FrameAttributes& a = frame->attributes();
  const uint8_t* p = static_cast<const uint8_t*>(a.data.buffer());
  volatile uint8_t x = 0;
  // Reading the first and last byte shows up a size larger than the buffer behind it; the volatile
  // target keeps the compiler from dropping the reads.
  if (p && a.size > 0) x = static_cast<uint8_t>(x + p[0] + p[a.size - 1]);
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  // Bounds the picture size a stream header can ask for, which keeps time and memory per run
  // small.
  rodex::settings().videoDecoderMaxPixels = 1024 * 1024;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two choice bytes and at least one byte of stream are needed.
  if (size < 3) return 0;
  const Choice& choice = kChoices[data[0] % 3];
  SysUtils::IAllocator* alloc = &SysUtils::ExtBufMgrAllocator::instance();
  rodex::ChainRequest request(rodex::makeMediaCode(rodex::MEDIA_KIND_VIDEO, choice.codec),
                              rodex::ChainOutput::kScaledPictures, &sink, nullptr, alloc);
  // The fields share one byte, and mode reuses the two lowest width bits. 0xB5 gives width 5 * 24
  // = 120, height 3 * 24 = 72, mode 1 and RGB on; zero sizes are possible too.
  request.scale.width = (data[1] & 0x0F) * 24;
  request.scale.height = ((data[1] >> 4) & 0x07) * 24;
  request.scale.mode = data[1] & 0x03;
  request.scale.convertToRgb = data[1] >> 7;
  rodex::FilterManager manager;
  manager.setFirst(rodex::BuildFilters(request));

  AVCodecParserContext* parser = av_parser_init(choice.parser);
  AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
  std::vector<uint8_t> stream(data + 2, data + size);
  const size_t length = stream.size();
  // libavcodec may read past the end of its input, so zeroed padding must follow the stream;
  // length is taken before and leaves it out.
  stream.resize(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const uint8_t* p = stream.data();
  int left = static_cast<int>(length);
  // guard caps the rounds and also numbers the parts pushed into the chain.
  for (int guard = 0; parser && ctx && guard < 4096; ++guard) {
    uint8_t* out = nullptr;
    int outSize = 0;
    // Once the stream is used up, a null input of length 0 makes the parser give out the frame it
    // still holds.
    const int used =
        av_parser_parse2(parser, ctx, &out, &outSize, left > 0 ? p : nullptr, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize > 0) {
      // The parser's output is only good until its next call, so the part is copied into a buffer
      // of its own, held with the allocator it came from.
      void* buf = alloc->alloc(static_cast<uint32_t>(outSize));
      std::copy(out, out + outSize, static_cast<uint8_t*>(buf));
      SysUtils::RefcntPointer part(SysUtils::Holder::create(buf, alloc));
      manager.push(part, outSize, guard, 0, false);
    }
    // While flushing, used says nothing about progress, so the end is an empty output instead.
    if (left == 0) {
      if (outSize == 0) break;
      continue;
    }
    // Without progress the same bytes would be parsed again until guard runs out.
    if (used <= 0) break;
    p += used;
    left -= used;
  }
  // Both calls accept a null parser or context, so a failed allocation above needs no branch of
  // its own.
  av_parser_close(parser);
  avcodec_free_context(&ctx);
  return 0;
}
