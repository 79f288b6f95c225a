/*
 * Builds a chain from its decoder outwards: the requested output selects the video, audio or
 * bypass branch, and BuildFilters may then put a thread filter in front. Unique pointers hold the
 * filters until append hands each to the one before it, so an early return frees what was made so
 * far.
 */
#include "engine/media/FilterChain.h"

#include <memory>

#include "engine/media/CodecTable.h"
#include "engine/media/MimeCodecTable.h"

namespace rodex {
namespace {

using FilterPtr = std::unique_ptr<BaseFilter>;

FilterPtr make(uint32_t type, const ChainRequest& r) {
  FilterPtr filter(CreateFilter(type, r.callback, r.userData, r.allocator));
  if (filter) filter->setOutputInCall(r.outputInCall);
  return filter;
}

// Appends `next` behind `filter`; false (and nothing kept) when either is missing.
bool append(BaseFilter* filter, FilterPtr next) {
  // On failure `next` is destroyed here, while `filter` stays with the caller.
  if (!filter || !next) return false;
  filter->addDownstream(next.release());
  return true;
}

FilterPtr videoFilters(const ChainRequest& r) {
  const CodecDescriptor* codec = findCodec(r.mediaCode);
  if (!codec || codec->kind != MEDIA_KIND_VIDEO) return nullptr;
  FilterPtr decoder = make(codec->decoder, r);
  if (!decoder) return nullptr;
  if (r.output == ChainOutput::kDecodedPictures && codec->picturesFinal) return decoder;
  FilterPtr scaler = make(FILTER_SCALER, r);
  if (scaler) {
    // The request's scale counts only for scaled pictures; decoded pictures get default
    // parameters.
    const ScaleParams params = r.output == ChainOutput::kScaledPictures ? r.scale : ScaleParams();
    scaler->setOption(OPTION_SCALE_PARAMS, &params);
  }
  // A scaler that could not be made ends up here as null, and the decoder goes with it.
  if (!append(decoder.get(), std::move(scaler))) return nullptr;
  return decoder;
}

// Audio decoders take every codec id; one without a decoder refuses its parts.
FilterPtr audioFilters(const ChainRequest& r) {
  FilterPtr decoder = make(FILTER_AUDIO_DECODER, r);
  if (!decoder) return nullptr;
  const int32_t codecId = static_cast<int32_t>(codecIdOf(r.mediaCode));
  decoder->setOption(OPTION_AUDIO_CODEC, &codecId);
  if (r.output != ChainOutput::kAac) return decoder;
  FilterPtr encoder = make(FILTER_AAC_ENCODER, r);
  if (encoder) encoder->setOption(OPTION_AUDIO_BIT_RATE, &r.aacBitRate);
  // The decoder alone would deliver PCM instead of AAC, so a missing encoder fails the whole
  // chain.
  if (!append(decoder.get(), std::move(encoder))) return nullptr;
  return decoder;
}

FilterPtr decodingFilters(const ChainRequest& r) {
  switch (r.output) {
    case ChainOutput::kScaledPictures:
    case ChainOutput::kDecodedPictures:
      return videoFilters(r);
    case ChainOutput::kPcm:
    case ChainOutput::kAac:
      // Needed because audioFilters does not check the media kind itself, unlike videoFilters.
      return mediaKindOf(r.mediaCode) == MEDIA_KIND_AUDIO ? audioFilters(r) : nullptr;
    case ChainOutput::kParts:
      return make(FILTER_BYPASS, r);
  }
  return nullptr;
}

}  // namespace

BaseFilter* BuildFilters(const ChainRequest& request) {
  FilterPtr first = decodingFilters(request);
  if (!first || !request.ownThread) return first.release();
  FilterPtr thread = make(FILTER_THREAD, request);
  // With a scaler the order becomes thread, decoder, scaler.
  if (!append(thread.get(), std::move(first))) return nullptr;
  return thread.release();
}

FilterManager* BuildFilterChain(const ChainRequest& request) {
  FilterPtr first(BuildFilters(request));
  if (!first) return nullptr;
  // Without a manager the chain has no owner: it goes with the failure.
  FilterManager* manager = CreateFilterManager();
  if (!manager) return nullptr;
  manager->setFirst(first.release());
  return manager;
}

}  // namespace rodex
