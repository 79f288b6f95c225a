// Reader of a second-generation session stream: one long-lived HTTP response
// whose body is a sequence of parts, each a header block and a body of known
// length. Media and data parts go to the protocol as SourceFrames, XML bodies
// to the "xml" sub-reader.
#pragma once

#include <cstdint>
#include <string>

#include "sysutils/ExtBufMgr.h"
#include "sysutils/ReaderInput.h"
#include "sysutils/RecursiveMutex.h"
#include "sysutils/StreamReader.h"

namespace SysUtils {

class TcpConnect;

// Events of the session stream reader ("http").
enum RoStreamEvent : int {
  kStreamFailure = 4,    // header block too long, oversized body, receive failure; connection set to 16
  kStreamFrame = 5,      // SourceFrame*: a media or data part (or piece)
  kStreamStatus = 6,     // int*: status code of an "HTTP/" header block
  kStreamFrameDone = 8,  // right after each kStreamFrame
  kStreamFileName = 9,   // std::string*: File-Name of a part
};

class RoStreamReader : public StreamReader {
 public:
  explicit RoStreamReader(BaseProtocol* protocol);
  ~RoStreamReader() override;

  void onData() override;
  // Takes a reader named "xml" (under id 0); deletes any other.
  void addSubReader(StreamReader* reader) override;
  void onConnectionEvent(const ConnectionEvent* event) override;
  // Delivers application/octet-stream bodies in pieces of at most this many bytes (0: whole).
  virtual void setPieceSize(int limit);

  // Processes bytes from memory as if they had been received, for a reader
  // without a connection (the fuzz targets feed the parser this way).
  void feed(const char* data, size_t length);

 private:
  enum Kind { kNone = 0, kXml = 1, kOther = 2 };
  enum Step { kContinue, kStop };

  void run();
  Step step();
  Step errorStep();
  Step receiveFailure(ReaderInput::Result r);
  int parseHeader();
  bool prepareBody();
  Step receiveBody();
  bool handleMimeRecvDone();
  void reset();
  void send(int code, void* data, bool evenWhenClosed = false);
  bool closed() const;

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
  std::string contentType_;
  std::string configType_;
  uint64_t configServerId_ = 0;
  bool last_ = false;
  ExtBufMgrAllocator& allocator_;
  TcpConnect* connection_ = nullptr;
  SubReaderTable subReaders_;
  RecursiveMutex mutex_;
  int remainingPieces_ = 0;
  char* body_ = nullptr;
  int received_ = 0;
  int pieceLength_ = 0;
  int pieceLimit_ = 0;
  std::string lastAudioType_;
  ReaderInput input_;
};

}  // namespace SysUtils
