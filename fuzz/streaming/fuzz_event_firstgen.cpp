// What a first-generation server pushes on its event channel: session
// stream bytes through the channel's reader into the session, and the same
// bytes as one document through the event reader (envelope walk, calendar
// fields, source ids, id translation).
#include <apr_pools.h>
#include <apr_xml.h>

#include <cstddef>
#include <cstdint>

#include "engine/streaming/event/EventMessages.h"
#include "engine/streaming/event/EventSessionBorea.h"
#include "sysutils/AppInstance.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/XmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Streaming::EventSessionBorea* session = new Streaming::EventSessionBorea();
  SysUtils::RoStreamReader reader(session);
  reader.addSubReader(new SysUtils::XmlReader(session));
  reader.feed(reinterpret_cast<const char*>(data), size);

  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, SysUtils::AppInstance::globalPool());
  apr_xml_parser* parser = apr_xml_parser_create(pool);
  apr_xml_doc* doc = nullptr;
  if (apr_xml_parser_feed(parser, reinterpret_cast<const char*>(data), size) == APR_SUCCESS &&
      apr_xml_parser_done(parser, &doc) == APR_SUCCESS && doc && doc->root) {
    if (const apr_xml_elem* notify = Streaming::FindFirstGenEventNotify(doc->root)) {
      Streaming::EventRecord record;
      Streaming::ReadFirstGenEvent(notify, 1, 2, &record);
    }
  }
  apr_pool_destroy(pool);
  return 0;
}
