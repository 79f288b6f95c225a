// What a server pushes on the second-generation event channel: session
// stream bytes through the channel's reader into the session, and the same
// bytes as one document through each message reader (login answers,
// kickouts, events with their parameters). Nothing may crash, and no count
// from the input may size an allocation.
#include <apr_pools.h>
#include <apr_xml.h>

#include <cstddef>
#include <cstdint>

#include "engine/streaming/event/EventMessages.h"
#include "engine/streaming/event/EventSession.h"
#include "sysutils/AppInstance.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/XmlReader.h"

namespace {

void readDocument(const uint8_t* data, size_t size) {
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, SysUtils::AppInstance::globalPool());
  apr_xml_parser* parser = apr_xml_parser_create(pool);
  apr_xml_doc* doc = nullptr;
  if (apr_xml_parser_feed(parser, reinterpret_cast<const char*>(data), size) == APR_SUCCESS &&
      apr_xml_parser_done(parser, &doc) == APR_SUCCESS && doc && doc->root) {
    uint32_t id = 1;
    for (int32_t kind : {0, 1, 2}) Streaming::ReadLoginAnswer(doc->root, kind != 2, kind, &id);
    Streaming::ReadKickout(doc->root);
    Streaming::EventRecord record;
    Streaming::ReadEventNotify(doc->root, &record);
    if (record.info.parameterType == 1) {
      const auto* p = static_cast<const EventItemListParameter*>(record.info.parameter);
      volatile uint64_t sum = 0;
      for (uint32_t i = 0; i < p->itemCount; ++i) sum = sum + p->items[i];
    }
  }
  apr_pool_destroy(pool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once: it holds a connection task of the shared reactor (never connected).
  static Streaming::EventSession* session = new Streaming::EventSession();
  SysUtils::RoStreamReader reader(session);
  reader.addSubReader(new SysUtils::XmlReader(session));
  reader.feed(reinterpret_cast<const char*>(data), size);
  readDocument(data, size);
  return 0;
}
