// Reader of one complete XML body (set by its owner with setInput): reports
// the parsed document, or for transaction responses each item as a
// SourceFrame in (server, device, start time) order.
#pragma once

#include "sysutils/AprPool.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/StreamReader.h"

struct apr_xml_elem;

namespace SysUtils {

// Events of the XML reader ("xml").
enum XmlReaderEvent : int {
  // data null: not well-formed; data apr_xml_elem*: the root of a document
  // other than a transaction response, or of one that carries "errorCode".
  kXmlDocument = 0,
  // data null: parse incomplete, no root, transaction response without a
  // child, or an empty transactionList; data SourceFrame*: one item.
  kXmlItem = 1,
  kXmlListEnd = 2,  // end of a transactionList
};

class XmlReader : public StreamReader {
 public:
  explicit XmlReader(BaseProtocol* protocol);
  void onData() override;
  void addSubReader(StreamReader* reader) override;
  void onConnectionEvent(const ConnectionEvent* event) override;

 private:
  void processItems(const apr_xml_elem* root, const apr_xml_elem* list);
  void send(int code, void* data);

  AprPool pool_;
  ExtBufMgrAllocator& allocator_;
};

}  // namespace SysUtils
