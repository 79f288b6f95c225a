#include "sysutils/RoStreamReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "sysutils/EngineLog.h"
#include "sysutils/HeaderFields.h"
#include "sysutils/Settings.h"
#include "sysutils/SourceFrame.h"

namespace SysUtils {

namespace {

// Header names and wire texts of the session stream.
const char kTime[] = "Time";
const char kIsKeyFrame[] = "IsKeyFrame";
const char kIsFlip[] = "IsFlip";
const char kImmervisionSetting[] = "Immervision-Setting";
const char kImmervisionSdkId[] = "ImmervisionSDKId";
const char kFileName[] = "File-Name";
const char kConfigType[] = "Config-Type";
const char kLast[] = "Last";
const char kTrue[] = "true";
const char kServer[] = "server";

// The fields of a part header, looked up in one pass.
enum Field { kFType, kFLength, kFTime, kFKey, kFFlip, kFIvSetting, kFIvSdk, kFFileName, kFConfig, kFLast, kFieldCount };
const char* const kFieldNames[kFieldCount] = {
    HttpText::kContentType, HttpText::kContentLength, kTime,     kIsKeyFrame, kIsFlip,
    kImmervisionSetting,    kImmervisionSdkId,        kFileName, kConfigType, kLast};
const char kIdEquals[] = "id=";

// Prepared once: every part header is scanned for the same names.
const HeaderFields::Names& fieldNames() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static const HeaderFields::Names& names = *new HeaderFields::Names(kFieldNames, kFieldCount);
  return names;
}

bool digit(char c) { return c >= '0' && c <= '9'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

RoStreamReader::RoStreamReader(BaseProtocol* protocol) : PartReaderBase(protocol, kStreamFailure, false) { reset(); }

RoStreamReader::~RoStreamReader() { reset(); }

void RoStreamReader::setPieceSize(int limit) { pieceLimit_ = std::max(0, limit); }

void RoStreamReader::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  resetPart();
}

void RoStreamReader::resetPart() {
  kind_ = kNone;
  contentLength_ = 0;
  status_ = 0;
  headerDone_ = false;
  time_ = 0;
  keyFrame_ = flip_ = last_ = false;
  immervisionSetting_ = immervisionSdkId_ = -1;
  header_.clear();
  // contentType_ stays: it is read only for a part whose header named a
  // type, and then it holds that type.
  typeMarks_ = 0;
  configType_.clear();
  configServerId_ = 0;
  resetBody();
}

void RoStreamReader::run() {
  // The limits of the settings, read once per pass rather than per part.
  headerLimit_ = headerLimit() - 1;
  bodyLimit_ = std::min<int64_t>(settings().readerBodyLimitBytes, 0x7FFFFFFF);
  while (step() == kContinue) {
  }
}

RoStreamReader::Step RoStreamReader::step() {
  if (!headerDone_ && kind_ == kNone) {
    std::string_view block;
    const size_t limit = headerLimit_;
    // Part headers mostly repeat the one before but for their numbers: such
    // a block is recognised by comparing, without searching for its end.
    int entry = -1;
    const size_t predicted = header_.empty() ? headerMemo_.predict(input_.keptView(), limit, entry) : 0;
    if (predicted) {
      block = input_.keptView().substr(0, predicted);
      input_.drop(predicted);
    } else {
      const Step s = readBlock(header_, HttpText::kHeaderEnd, limit, block);
      if (s != kContinue) return s;
    }
    const int parsed = parseHeader(block, entry);
    if (parsed < 0) return kFailed;
    if (parsed == 0) return kContinue;
  }
  switch (kind_) {
    case kOther:
      for (;;) {
        if (pieceLength_ != 0) {
          const Step s = receiveBody();
          if (s != kContinue) return s;
        }
        if (!handleMimeRecvDone()) return errorStep();
        const bool more =
            (typeMarks_ & kMarkOctetStream) && pieceLength_ != 0 && (remainingPieces_ > 0 || received_ == 0);
        if (!more) break;
      }
      // Between parts on the reader's own thread: the lock of reset() is
      // for resets from elsewhere (teardown, a new socket).
      resetPart();
      return kContinue;
    case kXml:
      return receiveXmlBody();
    default:
      reset();
      return kContinue;
  }
}

// 1: parsed; 0: block dropped; -1: failed (already handled). The block ends
// with its blank line, so every line in it has its line end.
int RoStreamReader::parseHeader(std::string_view text, int memoEntry) {
  size_t fieldsFrom = 0;
  // Part headers outnumber status lines: most blocks fail on the first byte.
  if (!text.empty() && (text[0] == 'H' || text[0] == 'h') &&
      HeaderFields::startsWithNoCase(text, HttpText::kHttpPrefix)) {
    size_t p = text.find(' ');
    if (p == std::string_view::npos) p = text.size();
    while (p < text.size() && blank(text[p])) ++p;
    size_t digits = 0;
    while (p + digits < text.size() && digit(text[p + digits])) ++digits;
    int status = 0;
    if (digits == 3) {
      status = (text[p] - '0') * 100 + (text[p + 1] - '0') * 10 + (text[p + 2] - '0');
      p += 3;
      while (p < text.size() && blank(text[p])) ++p;
      if (p >= text.size() || text.find('\r', p) == std::string_view::npos) {
        reset();
        return 0;
      }
    }
    status_ = status;
    send(kStreamStatus, &status_);
    const size_t eol = text.find("\r\n");
    fieldsFrom = eol == std::string_view::npos ? text.size() : eol + 2;
  }

  const HeaderFields::Block block(text, fieldsFrom, fieldNames(), headerMemo_, memoEntry);
  std::string_view value;
  if (block.find(kFType, value) != HeaderFields::kPresent) return 1;
  // A stream mostly repeats one type: its text and marks are kept from the
  // part before (a value is never empty, so the first part always differs).
  if (std::string_view(contentType_) != value) {
    contentType_.assign(value.data(), value.size());
    contentMarks_ =
        (contains(value, HttpText::kXmlMark) ? kMarkXml : 0u) | (contains(value, HttpText::kAudio) ? kMarkAudio : 0u) |
        (contains(value, HttpText::kVideo) ? kMarkVideo : 0u) | (contains(value, HttpText::kImage) ? kMarkImage : 0u) |
        (contains(value, HttpText::kOctetStream) ? kMarkOctetStream : 0u);
  }
  typeMarks_ = contentMarks_;
  kind_ = typeMarks_ & kMarkXml ? kXml : kOther;

  if (block.find(kFLength, value) != HeaderFields::kPresent) return 1;
  contentLength_ = HeaderFields::toInt64(value);

  if (kind_ == kOther) {
    if (block.find(kFTime, value) == HeaderFields::kPresent) time_ = HeaderFields::toInt64(value);
    keyFrame_ = block.find(kFKey, value) == HeaderFields::kPresent && HeaderFields::startsWithNoCase(value, kTrue);
    flip_ = block.find(kFFlip, value) == HeaderFields::kPresent && HeaderFields::startsWithNoCase(value, kTrue);
    if (block.find(kFIvSetting, value) == HeaderFields::kPresent)
      immervisionSetting_ = static_cast<int32_t>(HeaderFields::toInt64(value));
    if (block.find(kFIvSdk, value) == HeaderFields::kPresent)
      immervisionSdkId_ = static_cast<int32_t>(HeaderFields::toInt64(value));
    if (block.find(kFFileName, value) == HeaderFields::kPresent) {
      std::string fileName(value);
      send(kStreamFileName, &fileName, true);
    }
    // "Last" marks the final data part whether or not the part names a
    // configuration type.
    last_ = block.find(kFLast, value) == HeaderFields::kPresent && HeaderFields::startsWithNoCase(value, kTrue);
    if (block.find(kFConfig, value) == HeaderFields::kPresent) {
      configType_.assign(value.data(), value.size());
      const size_t id = value.find(kIdEquals);
      if (contains(value, kServer) && id != std::string_view::npos)
        configServerId_ = HeaderFields::toUInt64(value.substr(id + std::strlen(kIdEquals)));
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
  const int64_t limit = bodyLimit_;
  // Lengths are 32-bit on this stream, whatever the peer writes.
  if (contentLength_ > 0x7FFFFFFF) return false;
  int64_t piece = contentLength_;
  remainingPieces_ = 0;
  if (pieceLimit_ > 0 && contentLength_ > pieceLimit_) {
    remainingPieces_ = static_cast<int>(contentLength_ / pieceLimit_ + (contentLength_ % pieceLimit_ ? 1 : 0) - 1);
    piece = pieceLimit_;
  }
  if (piece > limit || (pieceLimit_ == 0 && contentLength_ > limit)) return false;
  return newBody(piece);
}

bool RoStreamReader::handleMimeRecvDone() {
  const bool media = typeMarks_ & (kMarkAudio | kMarkVideo | kMarkImage);
  const bool octet = !media && (typeMarks_ & kMarkOctetStream);
  if (!media && !octet) return true;

  SourceFrame frame;
  frame.kind = typeMarks_ & kMarkAudio ? SourceFrame::kAudio : SourceFrame::kOther;
  frame.time = time_;
  takeBody(frame);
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
  recycleBody(frame);

  const bool ok = remainingPieces_ == 0 || nextPiece(contentLength_, pieceLimit_);
  send(kStreamFrameDone, nullptr);
  return ok;
}

}  // namespace SysUtils
