// Common ground of the readers that take header blocks and bodies of known
// length from a connection (the first-generation playback reader and the
// session stream reader): the bound connection, the "xml" sub-reader, the
// buffered input, the body buffer received piece by piece, and the way a
// broken stream is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "sysutils/ExtBufMgr.h"
#include "sysutils/ReaderInput.h"
#include "sysutils/RefcntPointer.h"
#include "sysutils/StreamReader.h"

namespace SysUtils {

class TcpConnect;
struct SourceFrame;

class PartReaderBase : public StreamReader {
 public:
  ~PartReaderBase() override;

  void onData() override;
  // Takes a reader named "xml" (under id 0); deletes any other.
  void addSubReader(StreamReader* reader) override;
  void onConnectionEvent(const ConnectionEvent* event) override;

  // Processes bytes from memory as if they had been received, for a reader
  // without a connection (the fuzz targets feed the parsers this way).
  void feed(const char* data, size_t length);

 protected:
  // kFailed: the failure has been reported and the reader reset.
  enum Step { kContinue, kStop, kFailed };

  // `failureEvent` is what the protocol hears when the stream breaks;
  // with `notifyOnLoss` it also hears onConnectionState() once more after a
  // receive failure moved the connection on.
  PartReaderBase(BaseProtocol* protocol, int failureEvent, bool notifyOnLoss);

  // Takes what is there; called by onData() and feed().
  virtual void run() = 0;
  // Forgets the response or part in progress (resetBody() included).
  virtual void reset() = 0;

  // The header-block limit of the settings, within its hard bounds.
  static size_t headerLimit();
  static bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
  }

  bool closed() const;
  void send(int code, void* data, bool evenWhenClosed = false);
  // Reports the failure event, marks the connection broken, drops input.
  Step errorStep();
  Step receiveFailure(ReaderInput::Result r);
  // Appends input to `text` until it ends with `terminator`; kContinue once it does.
  Step readUntil(std::string& text, std::string_view terminator, size_t limit);
  // readUntil() for a whole block: on kContinue `block` is the block, a view
  // of the kept input when it arrived in one piece (valid until the next
  // receive), else of `text`.
  Step readBlock(std::string& text, std::string_view terminator, size_t limit, std::string_view& block);
  // Receives the current piece; kContinue once it is complete.
  Step receiveBody();
  // Body bytes count as the connection's activity. They are stamped when
  // the first of a pass over the input arrive and once more when the pass
  // ends (or before a failure changes the connection's state), not once per
  // part: a clock read each, and a pass over a fast stream holds many parts.
  void stampBodyActivity();
  // Hands a body to the "xml" sub-reader, if there is one.
  void toXml(char* body, int length);
  // Receives the body whole, hands it over as XML and resets the reader.
  Step receiveXmlBody();
  // The body buffer goes to `frame` (size included).
  void takeBody(SourceFrame& frame);
  // Once the protocol has seen a frame made by takeBody(): when no consumer
  // kept a reference to its buffer, the reader keeps it (and its holder) for
  // the next body instead of giving it back and taking another. Call before
  // the next body buffer is taken; the frame's buffer may then be gone.
  void recycleBody(SourceFrame& frame);
  // Takes the body buffer of a piece of `length` bytes (the one before goes);
  // false when none could be had.
  bool newBody(int64_t length);
  // Buffer of the next piece of a body of `total` bytes cut into pieces of
  // `pieceSize` (the last one the rest); false when none could be had.
  bool nextPiece(int64_t total, int64_t pieceSize);
  void resetBody();

  ExtBufMgrAllocator& allocator_;
  TcpConnect* connection_ = nullptr;
  SubReaderTable subReaders_;
  std::mutex mutex_;
  int remainingPieces_ = 0;
  char* body_ = nullptr;
  int received_ = 0;
  int pieceLength_ = 0;
  ReaderInput input_;

 private:
  // Gives body_ back, unless it is the kept block.
  void releaseBody();

  const int failureEvent_;
  const bool notifyOnLoss_;
  bool bodyArrived_ = false;
  // A body block that the last frame's consumers let go of, with its holder
  // and the only reference to it. Blocks up to kSpareLimit bytes are kept.
  static constexpr uint32_t kSpareLimit = 64 * 1024;
  RefcntPointer spare_;
  uint32_t spareCapacity_ = 0;   // bytes it holds
  bool bodyIsSpare_ = false;     // body_ is spare_'s block
  IHolder* handed_ = nullptr;    // the holder takeBody() put into the last frame
  uint32_t handedCapacity_ = 0;  // its bytes when it was the kept block, else 0
};

}  // namespace SysUtils
