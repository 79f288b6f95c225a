// What a server answers to a video-log query, in both generations: session
// stream bytes through the second generation's reader, the first
// generation's playback reader, and the same bytes as one document through
// both reply walks. Nothing may crash.
#include <apr_pools.h>
#include <apr_xml.h>

#include <cstddef>
#include <cstdint>

#include "engine/streaming/query/QueryReplies.h"
#include "sysutils/AppInstance.h"
#include "sysutils/BaseProtocol.h"
#include "sysutils/PlaybackReaderBorea.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/XmlReader.h"

namespace {

// Each store to a volatile must really happen, so the compiler cannot drop the reads of the
// records that feed it.
volatile uint64_t sink;
// Both reply walks get this same fixed window, so a run depends on the input bytes alone.
constexpr time64_t kStart = 133000000000000000LL;
constexpr time64_t kEnd = kStart + 36000000000LL;

void count(const Streaming::VideoLogPieces& pieces) {
  for (const VideoLogRecord& r : pieces.kept) sink = sink + static_cast<uint64_t>(r.startTime) + r.duration;
}

// Sends the same tree through both walks whichever reader it came from, so each walk also meets
// replies shaped for the other. The tree is only read, which is why the second walk can reuse it.
void walk(const apr_xml_elem* root) {
  Streaming::WalkVideoLogReply(
      root, kStart, kEnd,
      [](uint64_t s, uint64_t d, Streaming::VideoLogPieces& p) {
        sink = sink + s + d;
        count(p);
      },
      [](long code) { sink = sink + static_cast<uint64_t>(code); });
  Streaming::WalkMultiSourceLogReply(
      root, kStart, kEnd,
      [](uint64_t d, Streaming::VideoLogPieces& p) {
        sink = sink + d;
        count(p);
      },
      [](long code) { sink = sink + static_cast<uint64_t>(code); });
}

// Turns reader events into walks: a finished XML document goes to walk while its tree is still at
// hand, and other events are dropped.
struct Walker : SysUtils::BaseProtocol {
  Walker() : SysUtils::BaseProtocol(false) {}
  void onConnectionState() override {}
  void onReaderEvent(SysUtils::StreamReader*, int code, void* data) override {
    // The real type behind data depends on the code, so the cast holds only after the code has
    // been checked.
    if (code == SysUtils::kXmlDocument && data) walk(static_cast<const apr_xml_elem*>(data));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Declared before the readers because they are given its address and must be gone before it is.
  Walker walker;
  {
    SysUtils::RoStreamReader reader(&walker);
    reader.addSubReader(new SysUtils::XmlReader(&walker));
    reader.feed(reinterpret_cast<const char*>(data), size);
  }
  {
    SysUtils::PlaybackReaderBorea reader(&walker);
    reader.addSubReader(new SysUtils::XmlReader(&walker));
    reader.feed(reinterpret_cast<const char*>(data), size);
  }
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, SysUtils::AppInstance::globalPool());
  apr_xml_parser* parser = apr_xml_parser_create(pool);
  apr_xml_doc* doc = nullptr;
  // The conditions run in order: a failed feed skips the finishing call, and the root is touched
  // only when a document came out.
  if (apr_xml_parser_feed(parser, reinterpret_cast<const char*>(data), size) == APR_SUCCESS &&
      apr_xml_parser_done(parser, &doc) == APR_SUCCESS && doc && doc->root)
    walk(doc->root);
  // The document lives in this pool, so the walk has to be over by now.
  apr_pool_destroy(pool);
  return 0;
}
