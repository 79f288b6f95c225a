// What a server streams back to an event query: session stream bytes through
// the query's reader into the reply walk, and the same bytes as one document.
// Nothing may crash, and the records stay within their fields.
#include <apr_pools.h>
#include <apr_xml.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/streaming/query/QueryReplies.h"
#include "sysutils/AppInstance.h"
#include "sysutils/BaseProtocol.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/XmlReader.h"

namespace {

volatile uint64_t sink;

void walk(const apr_xml_elem* root) {
  Streaming::WalkQueryEventReply(
      root,
      [](std::vector<QueryEventRecord>& batch) {
        for (const QueryEventRecord& r : batch)
          sink = sink + std::strlen(r.sourceName) + std::strlen(r.description) + static_cast<uint64_t>(r.occurTime);
      },
      [](long code) { sink = sink + static_cast<uint64_t>(code); });
}

struct Walker : SysUtils::BaseProtocol {
  Walker() : SysUtils::BaseProtocol(false) {}
  void onConnectionState() override {}
  void onReaderEvent(SysUtils::StreamReader*, int code, void* data) override {
    if (code == SysUtils::kXmlDocument && data) walk(static_cast<const apr_xml_elem*>(data));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Walker walker;
  {
    SysUtils::RoStreamReader reader(&walker);
    reader.addSubReader(new SysUtils::XmlReader(&walker));
    reader.feed(reinterpret_cast<const char*>(data), size);
  }
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, SysUtils::AppInstance::globalPool());
  apr_xml_parser* parser = apr_xml_parser_create(pool);
  apr_xml_doc* doc = nullptr;
  if (apr_xml_parser_feed(parser, reinterpret_cast<const char*>(data), size) == APR_SUCCESS &&
      apr_xml_parser_done(parser, &doc) == APR_SUCCESS && doc && doc->root)
    walk(doc->root);
  apr_pool_destroy(pool);
  return 0;
}
