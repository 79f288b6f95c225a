#include "sysutils/RoStreamReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "sysutils/BaseProtocol.h"
#include "sysutils/EngineLog.h"
#include "sysutils/HeaderFields.h"
#include "sysutils/Holder.h"
#include "sysutils/Settings.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/TcpConnect.h"

namespace SysUtils {

namespace {

// Header names and wire texts of the session stream.
const char kHttpPrefix[] = "HTTP/";
const char kHeaderEnd[] = "\r\n\r\n";
const char kContentType[] = "Content-Type";
const char kContentLength[] = "Content-Length";
const char kTime[] = "Time";
const char kIsKeyFrame[] = "IsKeyFrame";
const char kIsFlip[] = "IsFlip";
const char kImmervisionSetting[] = "Immervision-Setting";
const char kImmervisionSdkId[] = "ImmervisionSDKId";
const char kFileName[] = "File-Name";
const char kConfigType[] = "Config-Type";
const char kLast[] = "Last";
const char kTrue[] = "true";
const char kXmlMark[] = "xml";
const char kAudio[] = "audio/";
const char kVideo[] = "video/";
const char kImage[] = "image/";
const char kOctetStream[] = "application/octet-stream";
const char kServer[] = "server";

// The fields of a part header, looked up in one pass.
enum Field { kFType, kFLength, kFTime, kFKey, kFFlip, kFIvSetting, kFIvSdk, kFFileName, kFConfig, kFLast, kFieldCount };
const char* const kFieldNames[kFieldCount] = {kContentType, kContentLength,    kTime,     kIsKeyFrame,
                                              kIsFlip,      kImmervisionSetting, kImmervisionSdkId, kFileName,
                                              kConfigType,  kLast};
const char kIdEquals[] = "id=";

size_t headerLimit() {
  return static_cast<size_t>(std::clamp(settings().readerHeaderBlockLimit, 5, Settings::kReaderHeaderHardCap));
}

bool contains(const std::string& text, const char* needle) { return text.find(needle) != std::string::npos; }

}  // namespace

RoStreamReader::RoStreamReader(BaseProtocol* protocol)
    : StreamReader(protocol, kReaderNameHttp), allocator_(ExtBufMgrAllocator::instance()) {
  reset();
}

RoStreamReader::~RoStreamReader() { reset(); }

void RoStreamReader::addSubReader(StreamReader* reader) {
  if (!reader) return;
  if (std::strcmp(reader->name(), kReaderNameXml) == 0) {
    subReaders_.set(0, reader);
  } else {
    delete reader;
  }
}

void RoStreamReader::onConnectionEvent(const ConnectionEvent* event) {
  if (event && event->type == ConnectionEvent::kBind && event->flag == 1)
    connection_ = static_cast<TcpConnect*>(event->source);
}

void RoStreamReader::setPieceSize(int limit) { pieceLimit_ = std::max(0, limit); }

bool RoStreamReader::closed() const { return connection_ && connection_->state() == TCP_CLOSED; }

void RoStreamReader::send(int code, void* data, bool evenWhenClosed) {
  if (!protocol_ || (!evenWhenClosed && closed())) return;
  protocol_->onReaderEvent(this, code, data);
}

void RoStreamReader::reset() {
  MutexLocker lock(mutex_);
  kind_ = kNone;
  contentLength_ = 0;
  status_ = 0;
  headerDone_ = false;
  time_ = 0;
  keyFrame_ = flip_ = last_ = false;
  immervisionSetting_ = immervisionSdkId_ = -1;
  header_.clear();
  contentType_.clear();
  configType_.clear();
  configServerId_ = 0;
  remainingPieces_ = 0;
  received_ = 0;
  pieceLength_ = 0;
  allocator_.free(body_);
  body_ = nullptr;
}

void RoStreamReader::onData() {
  if (!connection_) return;
  // Bytes kept from an earlier socket of the connection belong to a stream
  // that is gone; so does a part in progress.
  if (input_.sync(connection_)) reset();
  run();
}

void RoStreamReader::feed(const char* data, size_t length) {
  input_.setFeed(data, length);
  run();
  input_.setFeed(nullptr, 0);
}

void RoStreamReader::run() {
  while (step() == kContinue) {
  }
}

RoStreamReader::Step RoStreamReader::errorStep() {
  if (!closed()) {
    send(kStreamFailure, nullptr);
    if (connection_) connection_->setState(TCP_ERROR);
  }
  reset();
  input_.clear();
  return kStop;
}

RoStreamReader::Step RoStreamReader::receiveFailure(ReaderInput::Result r) {
  if (connection_ && !closed()) connection_->setState(r == ReaderInput::kEnd ? TCP_PEER_CLOSED : TCP_ERROR);
  return errorStep();
}

RoStreamReader::Step RoStreamReader::step() {
  if (!headerDone_ && kind_ == kNone) {
    for (;;) {
      const ReaderInput::Scan scan = input_.takeUntil(header_, kHeaderEnd, headerLimit() - 1);
      if (scan == ReaderInput::kFound) break;
      if (scan == ReaderInput::kLimit) return errorStep();
      const ReaderInput::Result r = input_.fill(connection_);
      if (r == ReaderInput::kAgain) return kStop;
      if (r != ReaderInput::kOk) return receiveFailure(r);
    }
    const int parsed = parseHeader();
    if (parsed < 0) return kStop;
    if (parsed == 0) return kContinue;
  }
  switch (kind_) {
    case kOther:
      for (;;) {
        if (pieceLength_ != 0) {
          const Step s = receiveBody();
          if (s == kStop) return kStop;
        }
        if (!handleMimeRecvDone()) return errorStep();
        const bool more = contains(contentType_, kOctetStream) && pieceLength_ != 0 &&
                          (remainingPieces_ > 0 || received_ == 0);
        if (!more) break;
      }
      reset();
      return kContinue;
    case kXml:
      if (pieceLength_ != 0 && receiveBody() == kStop) return kStop;
      if (StreamReader* xml = subReaders_.get(0)) {
        xml->setInput(body_, received_);
        xml->setPosition(0);
        xml->onData();
      }
      reset();
      return kContinue;
    default:
      reset();
      return kContinue;
  }
}

// Receives the current piece; kStop with the piece incomplete (or after a
// failure, which has already been handled), kContinue once it is complete.
RoStreamReader::Step RoStreamReader::receiveBody() {
  while (received_ < pieceLength_) {
    size_t got = 0;
    const ReaderInput::Result r =
        input_.read(connection_, body_ + received_, static_cast<size_t>(pieceLength_ - received_), got);
    if (got) {
      received_ += static_cast<int>(got);
      if (connection_) connection_->stampActivity();
    }
    if (r == ReaderInput::kAgain) return kStop;
    if (r != ReaderInput::kOk) {
      reset();
      receiveFailure(r);
      return kStop;
    }
  }
  return kContinue;
}

// 1: parsed; 0: block dropped; -1: failed (already handled).
int RoStreamReader::parseHeader() {
  header_ += "\r\n";
  size_t fieldsFrom = 0;
  if (HeaderFields::startsWithNoCase(header_, kHttpPrefix)) {
    size_t p = header_.find(' ');
    if (p == std::string::npos) p = header_.size();
    while (p < header_.size() && (header_[p] == ' ' || header_[p] == '\t')) ++p;
    size_t digits = 0;
    while (p + digits < header_.size() && std::isdigit(static_cast<unsigned char>(header_[p + digits]))) ++digits;
    int status = 0;
    if (digits == 3) {
      status = std::stoi(header_.substr(p, 3));
      p += 3;
      while (p < header_.size() && (header_[p] == ' ' || header_[p] == '\t')) ++p;
      if (p >= header_.size() || header_.find('\r', p) == std::string::npos) {
        reset();
        return 0;
      }
    }
    status_ = status;
    send(kStreamStatus, &status_);
    const size_t eol = header_.find("\r\n");
    fieldsFrom = eol == std::string::npos ? header_.size() : eol + 2;
  }

  const HeaderFields::Block block(header_, fieldsFrom, kFieldNames, kFieldCount);
  std::string value;
  if (block.find(kFType, value) != HeaderFields::kPresent) return 1;
  contentType_ = value;
  kind_ = contains(contentType_, kXmlMark) ? kXml : kOther;

  if (block.find(kFLength, value) != HeaderFields::kPresent) return 1;
  contentLength_ = HeaderFields::toInt64(value);

  if (kind_ == kOther) {
    if (block.find(kFTime, value) == HeaderFields::kPresent)
      time_ = HeaderFields::toInt64(value);
    keyFrame_ = block.find(kFKey, value) == HeaderFields::kPresent &&
                HeaderFields::startsWithNoCase(value, kTrue);
    flip_ = block.find(kFFlip, value) == HeaderFields::kPresent &&
            HeaderFields::startsWithNoCase(value, kTrue);
    if (block.find(kFIvSetting, value) == HeaderFields::kPresent)
      immervisionSetting_ = static_cast<int32_t>(HeaderFields::toInt64(value));
    if (block.find(kFIvSdk, value) == HeaderFields::kPresent)
      immervisionSdkId_ = static_cast<int32_t>(HeaderFields::toInt64(value));
    if (block.find(kFFileName, value) == HeaderFields::kPresent)
      send(kStreamFileName, &value, true);
    if (block.find(kFConfig, value) == HeaderFields::kPresent) {
      configType_ = value;
      std::string lastValue;
      last_ = block.find(kFLast, lastValue) == HeaderFields::kPresent &&
              HeaderFields::startsWithNoCase(lastValue, kTrue);
      const size_t id = configType_.find(kIdEquals);
      if (contains(configType_, kServer) && id != std::string::npos)
        configServerId_ = HeaderFields::toUInt64(configType_.substr(id + std::strlen(kIdEquals)));
    }
  }

  if (contentLength_ > 0 && !prepareBody()) {
    errorStep();
    return -1;
  }
  headerDone_ = true;
  return 1;
}

// Takes the buffer of the first piece; false (nothing allocated) when the
// announced length is beyond what a buffer may hold.
bool RoStreamReader::prepareBody() {
  const int64_t limit = std::min<int64_t>(settings().readerBodyLimitBytes, 0x7FFFFFFF);
  // Lengths are 32-bit on this stream, whatever the peer writes.
  if (contentLength_ > 0x7FFFFFFF) return false;
  int64_t piece = contentLength_;
  remainingPieces_ = 0;
  if (pieceLimit_ > 0 && contentLength_ > pieceLimit_) {
    remainingPieces_ = static_cast<int>(contentLength_ / pieceLimit_ + (contentLength_ % pieceLimit_ ? 1 : 0) - 1);
    piece = pieceLimit_;
  }
  if (piece > limit || (pieceLimit_ == 0 && contentLength_ > limit)) return false;
  allocator_.free(body_);
  body_ = static_cast<char*>(allocator_.alloc(static_cast<uint32_t>(piece)));
  received_ = 0;
  pieceLength_ = body_ ? static_cast<int>(piece) : 0;
  return body_ != nullptr;
}

bool RoStreamReader::handleMimeRecvDone() {
  const bool media = contains(contentType_, kAudio) || contains(contentType_, kVideo) ||
                     contains(contentType_, kImage);
  const bool octet = !media && contains(contentType_, kOctetStream);
  if (!media && !octet) return true;

  SourceFrame frame;
  frame.kind = contains(contentType_, kAudio) ? SourceFrame::kAudio : SourceFrame::kOther;
  frame.time = time_;
  if (body_) frame.data = RefcntPointer(Holder::create(body_, &allocator_));
  body_ = nullptr;  // the record owns it now
  frame.size = pieceLength_;
  frame.keyFrame = keyFrame_;
  frame.flip = flip_;
  frame.immervisionSetting = immervisionSetting_;
  frame.mimeType = contentType_;
  if (media) {
    frame.immervisionSdkId = immervisionSdkId_;
    frame.mediaSize = pieceLength_;
    if (frame.kind == SourceFrame::kAudio && contentType_ != lastAudioType_) {
      engineLog("[%s] Audio data received! format: %s\n", "handleMimeRecvDone", contentType_.c_str());
      lastAudioType_ = contentType_;
    }
  } else {
    frame.configType = configType_;
    frame.configServerId = configServerId_;
    frame.last = last_;
  }
  send(kStreamFrame, &frame);

  bool ok = true;
  if (remainingPieces_ > 0) {
    --remainingPieces_;
    // Pieces before the last are pieceLimit_ long, the last one the rest.
    int64_t rest = contentLength_ % pieceLimit_;
    if (rest == 0) rest = pieceLimit_;
    const int64_t length = remainingPieces_ > 0 ? pieceLimit_ : rest;
    body_ = static_cast<char*>(allocator_.alloc(static_cast<uint32_t>(length)));
    pieceLength_ = body_ ? static_cast<int>(length) : 0;
    received_ = 0;
    ok = body_ != nullptr;
  }
  send(kStreamFrameDone, nullptr);
  return ok;
}

}  // namespace SysUtils
