#include "sysutils/PartReaderBase.h"

#include <algorithm>
#include <cstring>

#include "sysutils/BaseProtocol.h"
#include "sysutils/Holder.h"
#include "sysutils/Settings.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/TcpConnect.h"

namespace SysUtils {

PartReaderBase::PartReaderBase(BaseProtocol* protocol, int failureEvent, bool notifyOnLoss)
    : StreamReader(protocol, kReaderNameHttp),
      allocator_(ExtBufMgrAllocator::instance()),
      failureEvent_(failureEvent),
      notifyOnLoss_(notifyOnLoss) {}

PartReaderBase::~PartReaderBase() { releaseBody(); }

void PartReaderBase::addSubReader(StreamReader* reader) {
  std::unique_ptr<StreamReader> owned(reader);  // one of another kind is dropped
  if (owned && std::strcmp(owned->name(), kReaderNameXml) == 0) subReaders_.set(0, std::move(owned));
}

void PartReaderBase::onConnectionEvent(const ConnectionEvent* event) {
  if (event && event->type == ConnectionEvent::kBind && event->flag == 1)
    connection_ = static_cast<TcpConnect*>(event->source);
}

void PartReaderBase::onData() {
  if (!connection_) return;
  // Bytes kept from an earlier socket of the connection belong to a stream
  // that is gone; so does a part in progress.
  if (input_.sync(connection_)) reset();
  run();
  stampBodyActivity();
}

void PartReaderBase::feed(const char* data, size_t length) {
  input_.setFeed(data, length);
  run();
  stampBodyActivity();
  input_.setFeed(nullptr, 0);
}

void PartReaderBase::stampBodyActivity() {
  if (!bodyArrived_) return;
  bodyArrived_ = false;
  if (connection_) connection_->stampActivity();
}

size_t PartReaderBase::headerLimit() {
  return static_cast<size_t>(std::clamp(settings().readerHeaderBlockLimit, 5, Settings::kReaderHeaderHardCap));
}

bool PartReaderBase::closed() const { return connection_ && connection_->state() == TCP_CLOSED; }

void PartReaderBase::send(int code, void* data, bool evenWhenClosed) {
  if (!protocol_ || (!evenWhenClosed && closed())) return;
  protocol_->onReaderEvent(this, code, data);
}

PartReaderBase::Step PartReaderBase::errorStep() {
  stampBodyActivity();
  if (!closed()) {
    send(failureEvent_, nullptr);
    if (connection_) connection_->setState(TCP_ERROR);
  }
  reset();
  input_.clear();
  return kFailed;
}

PartReaderBase::Step PartReaderBase::receiveFailure(ReaderInput::Result r) {
  stampBodyActivity();
  reset();
  if (connection_ && !closed()) {
    connection_->setState(r == ReaderInput::kEnd ? TCP_PEER_CLOSED : TCP_ERROR);
    if (notifyOnLoss_ && protocol_) protocol_->onConnectionState();
  }
  return errorStep();
}

PartReaderBase::Step PartReaderBase::readUntil(std::string& text, std::string_view terminator, size_t limit) {
  for (;;) {
    const ReaderInput::Scan scan = input_.takeUntil(text, terminator, limit);
    if (scan == ReaderInput::kFound) return kContinue;
    if (scan == ReaderInput::kLimit) return errorStep();
    const ReaderInput::Result r = input_.fill(connection_);
    if (r == ReaderInput::kAgain) return kStop;
    if (r != ReaderInput::kOk) return receiveFailure(r);
  }
}

PartReaderBase::Step PartReaderBase::readBlock(std::string& text, std::string_view terminator, size_t limit,
                                               std::string_view& block) {
  // Most blocks arrive whole within one receive: read them in place.
  if (text.empty() && input_.takeBlock(terminator, limit, block)) return kContinue;
  const Step s = readUntil(text, terminator, limit);
  if (s == kContinue) block = text;
  return s;
}

PartReaderBase::Step PartReaderBase::receiveBody() {
  while (received_ < pieceLength_) {
    size_t got = 0;
    const ReaderInput::Result r =
        input_.read(connection_, body_ + received_, static_cast<size_t>(pieceLength_ - received_), got);
    if (got) {
      received_ += static_cast<int>(got);
      if (!bodyArrived_) {
        // The first body bytes of a pass: stamped before anything of them
        // is handed on, and again when the pass ends.
        bodyArrived_ = true;
        if (connection_) connection_->stampActivity();
      }
    }
    if (r == ReaderInput::kAgain) return kStop;
    if (r != ReaderInput::kOk) return receiveFailure(r);
  }
  return kContinue;
}

void PartReaderBase::toXml(char* body, int length) {
  if (StreamReader* xml = subReaders_.get(0)) {
    xml->setInput(body, length);
    xml->setPosition(0);
    xml->onData();
  }
}

PartReaderBase::Step PartReaderBase::receiveXmlBody() {
  const Step s = receiveBody();
  if (s != kContinue) return s;
  toXml(body_, received_);
  reset();
  return kContinue;
}

void PartReaderBase::takeBody(SourceFrame& frame) {
  // The kept block goes with its own reference: no count changes hands.
  if (bodyIsSpare_) {
    frame.data = std::move(spare_);
  } else if (body_) {
    frame.data = RefcntPointer(Holder::create(body_, &allocator_));
  }
  handed_ = body_ ? frame.data.holder() : nullptr;
  handedCapacity_ = bodyIsSpare_ ? spareCapacity_ : 0;
  body_ = nullptr;  // the frame owns it now
  bodyIsSpare_ = false;
  frame.size = pieceLength_;
}

void PartReaderBase::recycleBody(SourceFrame& frame) {
  IHolder* const handed = handed_;
  handed_ = nullptr;
  // A consumer may have moved the buffer out of the frame or put another
  // one in: only the holder handed out is looked at, and only while the
  // frame's reference is the last one (a consumer that kept a copy owns the
  // block from now on; it goes back when that copy goes).
  if (!handed || frame.data.holder() != handed || static_cast<Holder*>(handed)->count() != 1) return;
  uint64_t capacity = handedCapacity_;
  if (!capacity) {
    capacity = ExtBufMgr::blockCapacityFor(static_cast<uint32_t>(frame.size));
    if (capacity <= ExtBufMgr::kHeaderBytes || capacity > kSpareLimit) return;
    capacity -= ExtBufMgr::kHeaderBytes;
  }
  spare_ = std::move(frame.data);
  spareCapacity_ = static_cast<uint32_t>(capacity);
}

bool PartReaderBase::newBody(int64_t length) {
  releaseBody();
  if (spare_ && length <= spareCapacity_) {
    body_ = static_cast<char*>(spare_.buffer());
    bodyIsSpare_ = true;
  } else {
    body_ = static_cast<char*>(allocator_.alloc(static_cast<uint32_t>(length)));
  }
  received_ = 0;
  pieceLength_ = body_ ? static_cast<int>(length) : 0;
  return body_ != nullptr;
}

bool PartReaderBase::nextPiece(int64_t total, int64_t pieceSize) {
  --remainingPieces_;
  // Pieces before the last are pieceSize long, the last one the rest.
  int64_t rest = total % pieceSize;
  if (rest == 0) rest = pieceSize;
  return newBody(remainingPieces_ > 0 ? pieceSize : rest);
}

void PartReaderBase::releaseBody() {
  if (body_ && !bodyIsSpare_) allocator_.free(body_);
  body_ = nullptr;
  bodyIsSpare_ = false;
}

void PartReaderBase::resetBody() {
  remainingPieces_ = 0;
  received_ = 0;
  pieceLength_ = 0;
  // Mostly none: the part before handed its buffer to its frame.
  releaseBody();
}

}  // namespace SysUtils
