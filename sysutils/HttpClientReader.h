// Base of the keep-alive channel's reader: binds to its connection, owns its
// "xml" (id 0) and "mime" (id 1) sub-readers and the input buffer.
#pragma once

#include "sysutils/ExtBufMgr.h"
#include "sysutils/StreamReader.h"

namespace SysUtils {

class TcpConnect;

class HttpClientReader : public StreamReader {
 public:
  explicit HttpClientReader(BaseProtocol* protocol);
  ~HttpClientReader() override;

  void addSubReader(StreamReader* reader) override;
  // Keeps the source of the bind event as its connection and passes every
  // event of a type other than 0 on to the sub-readers.
  void onConnectionEvent(const ConnectionEvent* event) override;

 protected:
  enum Receive { kReceived, kNothing, kFailed };
  // Receives into the input buffer behind the position; `got` is the count.
  // Full buffer, end of stream and errors fail (the last two set the
  // connection to 15 / 16).
  Receive receiveStep(int& got);

  SubReaderTable subReaders_;
  TcpConnect* connection_ = nullptr;
  ExtBufMgrAllocator& allocator_;
};

}  // namespace SysUtils
