// Reader of first-generation playback and export replies: ordinary HTTP/1.1
// responses, one after another on the same connection, with either an XML
// body (possibly chunked) or a multipart body whose parts carry frames or
// file data. Large part bodies are delivered in pieces.
#pragma once

#include <cstdint>
#include <string>

#include "sysutils/PartReaderBase.h"

namespace SysUtils {

// Events of the first-generation playback reader ("http").
enum PlaybackReaderEvent : int {
  kPlaybackStatus = -93,        // int*: status of a response header block
  kPlaybackFileName = -90,      // std::string*: File-Name of a part
  kPlaybackFrame = -94,         // SourceFrame*: a part, or a piece of one
  kPlaybackMultipartEnd = -91,  // the multipart terminator line was read
  kPlaybackBroken = -95,        // stream broken; the connection is set to 16
  kPlaybackConsumed = -100,     // what the connection held is consumed, no failure
};

// The reader's public face (onData, addSubReader, onConnectionEvent, feed)
// is PartReaderBase's.
class PlaybackReaderBorea : public PartReaderBase {
 public:
  explicit PlaybackReaderBorea(BaseProtocol* protocol);
  ~PlaybackReaderBorea() override;

 private:
  enum Mode { kNone = 0, kXml = 1, kMultipart = 2 };
  enum ChunkState { kChunkLine, kChunkData };

  void run() override;
  void reset() override;
  Step step();
  int parseResponseHeader();
  Step readPartHeader(bool& terminator);
  bool parsePartHeader();
  bool prepareBody(int64_t length);
  bool deliverPart();
  Step readChunked();

  std::string header_;
  int mode_ = kNone;
  int64_t contentLength_ = 0;
  int status_ = 0;
  bool headerDone_ = false;
  bool partHeaderDone_ = false;
  std::string partText_;
  std::string boundary_;
  std::string terminator_;
  std::string transferCoding_;
  int64_t partContentLength_ = 0;
  int64_t time_ = 0;
  bool keyFrame_ = false;
  bool flip_ = false;
  int32_t immervisionSetting_ = -1;
  int32_t immervisionSdkId_ = 0;
  std::string fileName_;
  std::string partContentType_;
  int64_t total_ = 0;
  // Chunked XML bodies, collected across calls.
  ChunkState chunkState_ = kChunkLine;
  std::string chunkLine_;
  std::string chunkBody_;
  size_t chunkNeed_ = 0;
};

}  // namespace SysUtils
