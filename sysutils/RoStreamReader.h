// Reader of a second-generation session stream: one long-lived HTTP response
// whose body is a sequence of parts, each a header block and a body of known
// length. Media and data parts go to the protocol as SourceFrames, XML bodies
// to the "xml" sub-reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sysutils/HeaderFields.h"
#include "sysutils/PartReaderBase.h"

namespace SysUtils {

// Events of the session stream reader ("http").
enum RoStreamEvent : int {
  kStreamFailure = 4,    // header block too long, oversized body, receive failure; connection set to 16
  kStreamFrame = 5,      // SourceFrame*: a media or data part (or piece)
  kStreamStatus = 6,     // int*: status code of an "HTTP/" header block
  kStreamFrameDone = 8,  // right after each kStreamFrame
  kStreamFileName = 9,   // std::string*: File-Name of a part
};

// The reader's public face (onData, addSubReader, onConnectionEvent, feed)
// is PartReaderBase's.
class RoStreamReader : public PartReaderBase {
 public:
  explicit RoStreamReader(BaseProtocol* protocol);
  ~RoStreamReader() override;

  // Delivers application/octet-stream bodies in pieces of at most this many bytes (0: whole).
  virtual void setPieceSize(int limit);

 private:
  enum Kind { kNone = 0, kXml = 1, kOther = 2 };
  // What the content type contains, worked out once per part.
  enum TypeMark : unsigned {
    kMarkXml = 1u << 0,
    kMarkAudio = 1u << 1,
    kMarkVideo = 1u << 2,
    kMarkImage = 1u << 3,
    kMarkOctetStream = 1u << 4,
  };

  void run() override;
  void reset() override;
  void resetPart();
  Step step();
  // `memoEntry`: the header memo's block that this one was recognised as (-1: none).
  int parseHeader(std::string_view block, int memoEntry = -1);
  bool prepareBody();
  bool handleMimeRecvDone();

  std::string header_;
  int kind_ = kNone;
  int64_t contentLength_ = 0;
  int status_ = 0;
  bool headerDone_ = false;
  int64_t time_ = 0;
  bool keyFrame_ = false;
  bool flip_ = false;
  int32_t immervisionSetting_ = -1;
  int32_t immervisionSdkId_ = -1;
  std::string contentType_;    // of the last part that named one
  unsigned contentMarks_ = 0;  // TypeMark bits of contentType_
  unsigned typeMarks_ = 0;     // of this part (0 until its header is read)
  std::string configType_;
  uint64_t configServerId_ = 0;
  bool last_ = false;
  int pieceLimit_ = 0;
  size_t headerLimit_ = 0;  // of this pass over the input
  int64_t bodyLimit_ = 0;
  std::string lastAudioType_;
  // The last header block's field lookups (the next block mostly differs in
  // numbers only).
  HeaderFields::BlockMemo headerMemo_;
};

}  // namespace SysUtils
