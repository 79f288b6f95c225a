/*
 * Parses one complete XML reply with the APR parser and turns it into events for the owning
 * protocol. onData picks the path by root name: a known transaction root holding a transaction
 * list goes to processItems, which builds frames, sorts them and sends them one by one before a
 * list-end event. Other roots, and replies that begin with an error code, are handed over as the
 * parsed tree. Tree and parser live in the reader's pool, which is cleared at the end of onData,
 * so handlers must copy what they want to keep.
 */
#include "sysutils/XmlReader.h"

#include <apr_base64.h>
#include <apr_xml.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "sysutils/BaseProtocol.h"
#include "sysutils/EngineLog.h"
#include "sysutils/Holder.h"
#include "sysutils/SourceFrame.h"

namespace SysUtils {

namespace {

const char* const kTransactionRoots[] = {"nextTransactionResponse", "prevTransactionResponse",
                                         "seekTransactionResponse", "exportResponse"};
const char kTransactionList[] = "transactionList";
const char kErrorCode[] = "errorCode";
const char kItem[] = "item";
const char kSourceNodeId[] = "sourceNodeId";
const char kServerNode[] = "server";
const char kDeviceNode[] = "device";
const char kStartTime[] = "startTime";
const char kEndTime[] = "endTime";
const char kContent[] = "content";
const char kLineInfoList[] = "lineInfoList";
const char kLineTime[] = "time";
const char kStartPos[] = "startPos";
const char kEndPos[] = "endPos";
const char kItemMimeType[] = "application/octet-stream";

// Compares the element name alone, not its namespace, and accepts a null element, so callers can
// pass a missing node.
bool named(const apr_xml_elem* e, const char* name) { return e && e->name && std::strcmp(e->name, name) == 0; }

// Joins the text pieces before the first child element; the parser may split one value into
// several. Text after a child is not read: <a>12<b/>34</a> yields "12".
std::string textOf(const apr_xml_elem* e) {
  std::string text;
  for (const apr_text* t = e->first_cdata.first; t; t = t->next)
    if (t->text) text += t->text;
  return text;
}

// Whitespace counts as text, so an element holding a single blank is not empty and its number
// parses as 0.
bool isEmpty(const apr_xml_elem* e) { return !e->first_child && textOf(e).empty(); }

void logEmpty(const apr_xml_elem* e, const apr_xml_elem* root) {
  engineLogWide(L"[%s] <%s> field of %s is empty.\n", "parse", e->name ? e->name : "", root->name ? root->name : "");
}

}  // namespace

XmlReader::XmlReader(BaseProtocol* protocol)
    : StreamReader(protocol, kReaderNameXml), allocator_(ExtBufMgrAllocator::instance()) {}

// Takes ownership and destroys the reader on return, so the caller must not use the pointer
// afterwards.
void XmlReader::addSubReader(StreamReader* reader) { std::unique_ptr<StreamReader> dropped(reader); }
void XmlReader::onConnectionEvent(const ConnectionEvent*) {}

void XmlReader::send(int code, void* data) {
  if (protocol_) protocol_->onReaderEvent(this, code, data);
}

void XmlReader::onData() {
  apr_xml_parser* parser = apr_xml_parser_create(pool_.get());
  apr_xml_doc* doc = nullptr;
  // A null buffer or negative length becomes zero bytes; a negative int cast to apr_size_t would
  // be a huge count.
  const int length = input_ && inputLength_ > 0 ? inputLength_ : 0;
  if (!parser || apr_xml_parser_feed(parser, input_ ? input_ : "", static_cast<apr_size_t>(length)) != APR_SUCCESS) {
    char message[1024];
    if (parser) apr_xml_parser_geterror(parser, message, sizeof message);
    send(kXmlDocument, nullptr);
  } else if (apr_xml_parser_done(parser, &doc) != APR_SUCCESS || !doc || !doc->root) {
    // Reached when the bytes were well formed so far but the document did not end, for instance a
    // reply cut off before its closing root tag.
    send(kXmlItem, nullptr);
  } else {
    apr_xml_elem* root = doc->root;
    bool transaction = false;
    for (const char* name : kTransactionRoots) transaction = transaction || named(root, name);
    if (!transaction) {
      send(kXmlDocument, root);
    } else {
      apr_xml_elem* first = root->first_child;
      if (!first) {
        send(kXmlItem, nullptr);
      } else if (named(first, kTransactionList)) {
        // The first child alone selects the path; siblings after it are not looked at here.
        processItems(root, first);
      } else if (named(first, kErrorCode)) {
        send(kXmlDocument, root);
      }
    }
  }
  pool_.clear();
}

// Collects the frames first and sends them afterwards, so delivery follows the map order and not
// the order in the document.
void XmlReader::processItems(const apr_xml_elem* root, const apr_xml_elem* list) {
  if (!list->first_child) send(kXmlItem, nullptr);
  // Outer key is server id then device id, inner key is start time: frames come out grouped by
  // source and ascending in time within a source.
  std::map<std::pair<uint64_t, uint64_t>, std::map<int64_t, SourceFrame>> items;
  for (const apr_xml_elem* item = list->first_child; item; item = item->next) {
    if (!named(item, kItem)) continue;
    SourceFrame frame;
    int64_t start = 0, end = 0;
    for (const apr_xml_elem* field = item->first_child; field; field = field->next) {
      if (isEmpty(field)) {
        logEmpty(field, root);
        continue;
      }
      if (named(field, kSourceNodeId)) {
        for (const apr_xml_elem* id = field->first_child; id; id = id->next) {
          if (!named(id, kServerNode) && !named(id, kDeviceNode)) continue;
          if (isEmpty(id)) {
            logEmpty(id, root);
            continue;
          }
          const uint64_t v = std::strtoull(textOf(id).c_str(), nullptr, 10);
          (named(id, kServerNode) ? frame.sourceServerId : frame.sourceDeviceId) = v;
        }
      } else if (named(field, kStartTime)) {
        start = std::strtoll(textOf(field).c_str(), nullptr, 10);
      } else if (named(field, kEndTime)) {
        end = std::strtoll(textOf(field).c_str(), nullptr, 10);
      } else if (named(field, kContent)) {
        const std::string text = textOf(field);
        // The bound includes the terminating zero that decoding appends: "QUJD" decodes to three
        // bytes and needs 4.
        const int bound = apr_base64_decode_len(text.c_str());
        char* buffer = bound > 0 ? static_cast<char*>(allocator_.alloc(static_cast<uint32_t>(bound))) : nullptr;
        if (buffer) {
          std::memset(buffer, 0, static_cast<size_t>(bound));
          apr_base64_decode(buffer, text.c_str());
          frame.size = static_cast<int32_t>(strnlen(buffer, static_cast<size_t>(bound)));
          frame.data = RefcntPointer(Holder::create(buffer, &allocator_));
        }
      } else if (named(field, kLineInfoList)) {
        int count = 0;
        // Counts children whatever their name; the fill loop below walks the same children, which
        // keeps i below count.
        for (const apr_xml_elem* c = field->first_child; c; c = c->next) ++count;
        // The 16 must equal sizeof(LineInfo), the stride of the copy below. Three children take 48
        // bytes, with records at 0, 16 and 32.
        char* lines = count > 0 ? static_cast<char*>(allocator_.alloc(static_cast<uint32_t>(16 * count))) : nullptr;
        if (!lines) continue;
        int i = 0;
        for (const apr_xml_elem* c = field->first_child; c; c = c->next, ++i) {
          // Starts at zero so that a missing or empty value leaves 0 in the record.
          LineInfo line{0, 0, 0};
          for (const apr_xml_elem* v = c->first_child; v; v = v->next) {
            if (isEmpty(v)) {
              logEmpty(v, root);
              continue;
            }
            const std::string t = textOf(v);
            if (named(v, kLineTime))
              line.time = std::strtoll(t.c_str(), nullptr, 10);
            else if (named(v, kStartPos))
              line.startPos = static_cast<int32_t>(std::strtol(t.c_str(), nullptr, 10));
            else if (named(v, kEndPos))
              line.endPos = static_cast<int32_t>(std::strtol(t.c_str(), nullptr, 10));
          }
          // Pooled buffers are 4-byte aligned: copy, never address a record in place.
          std::memcpy(lines + sizeof(LineInfo) * i, &line, sizeof line);
        }
        frame.lineInfoCount = count;
        frame.lineInfo = RefcntPointer(Holder::create(lines, &allocator_));
      }
    }
    // Zero stands for a missing, empty or non-numeric time, and such an item is dropped.
    if (start == 0 || end == 0) continue;
    frame.time = start;
    // Subtracts as unsigned because signed overflow is undefined. Start 1000 and end 4000 give
    // 3000.
    frame.duration = static_cast<int64_t>(static_cast<uint64_t>(end) - static_cast<uint64_t>(start));
    frame.mimeType = kItemMimeType;
    // A later item with the same source and start time replaces the earlier one.
    items[{frame.sourceServerId, frame.sourceDeviceId}][start] = frame;
  }
  // The pointer sent refers to an entry of the local map and is dead once this method returns.
  for (auto& key : items)
    for (auto& entry : key.second) send(kXmlItem, &entry.second);
  // Also sent for an empty list, after the null item.
  send(kXmlListEnd, nullptr);
}

}  // namespace SysUtils
