/*
 * Parses playback responses from a byte stream and reports status, file names, frames and XML.
 * run() repeats step(), which first collects the response header and then works on the body by
 * mode: multipart parts, or one XML document, plain or chunked. Progress is kept in members, so a
 * step that runs out of bytes returns kStop and the next call resumes there. A part passes through
 * readPartHeader(), receiveBody() and deliverPart(), and a long one is split into pieces that are
 * delivered one at a time. reset() returns to waiting for a response header; transferCoding_ alone
 * waits for the next header to be cleared.
 */
#include "sysutils/PlaybackReaderBorea.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "sysutils/HeaderFields.h"
#include "sysutils/Log.h"
#include "sysutils/Settings.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/TcpConnect.h"

namespace SysUtils {

namespace {

const char kStatusPrefix[] = "Status:";
const char kLineEnd[] = "\r\n";
const char kBoundary[] = "myboundary";  // the servers' fixed boundary; the Content-Type parameter is not read
const char kMultipartUpper[] = "Multipart";
const char kMultipartLower[] = "multipart";
const char kChunked[] = "chunked";
const char kTransferEncoding[] = "Transfer-Encoding";
const char kPartContentType[] = "content-type";
const char kPartContentLength[] = "content-Length";
const char kPartFileName[] = "File-Name";
const char kPartTime[] = "time";
const char kPartIsKeyFrame[] = "isKeyFrame";
const char kPartIsFlip[] = "isFlip";
const char kPartImmervisionSetting[] = "Immervision-Setting";
const char kPartImmervisionSdkId[] = "immervisionSDKId";
const char kTextXml[] = "text/xml";
// A longer name ends the header walk. A longer value is cut at this length, and the line-end check
// behind it then stops the walk too.
constexpr size_t kMaxNameOrValue = 254;

// The fields of a part header, looked up in one pass.
enum PartField { kPType, kPLength, kPFileName, kPTime, kPKey, kPFlip, kPIvSetting, kPIvSdk, kPartFieldCount };
// Same order as PartField: the enum value is the index given to Block::find().
const char* const kPartFieldNames[kPartFieldCount] = {
    kPartContentType, kPartContentLength, kPartFileName,           kPartTime,
    kPartIsKeyFrame,  kPartIsFlip,        kPartImmervisionSetting, kPartImmervisionSdkId};
// Prepared once: every part header is scanned for the same names.
const HeaderFields::Names& partFieldNames() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static const HeaderFields::Names& names = *new HeaderFields::Names(kPartFieldNames, kPartFieldCount);
  return names;
}

}  // namespace

// A receive failure also tells the protocol of the connection's new state.
PlaybackReaderBorea::PlaybackReaderBorea(BaseProtocol* protocol) : PartReaderBase(protocol, kPlaybackBroken, true) {
  reset();
}

PlaybackReaderBorea::~PlaybackReaderBorea() { reset(); }

// Takes mutex_, a plain std::mutex, so a caller must not already hold it. Bytes waiting in input_
// stay, as they may belong to the next response.
void PlaybackReaderBorea::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = kNone;
  contentLength_ = 0;
  status_ = 0;
  headerDone_ = partHeaderDone_ = false;
  keyFrame_ = flip_ = false;
  partContentLength_ = 0;
  time_ = 0;
  immervisionSetting_ = -1;
  immervisionSdkId_ = 0;
  header_.clear();
  partText_.clear();
  boundary_.clear();
  fileName_.clear();
  partContentType_.clear();
  resetBody();
  total_ = 0;
  chunkState_ = kChunkLine;
  chunkLine_.clear();
  chunkBody_.clear();
  chunkNeed_ = 0;
}

void PlaybackReaderBorea::run() {
  for (;;) {
    const Step s = step();
    // A failed step has already reset the reader and cleared the input, so the run ends without
    // kPlaybackConsumed.
    if (s == kFailed) return;
    if (s == kStop) {
      // A response given up without a body may leave read-ahead bytes of
      // the next one; they would not wake the poll again.
      if (input_.kept() > 0) continue;
      send(kPlaybackConsumed, nullptr);
      return;
    }
  }
}

// Does one unit of work: the response header if it is still missing, then a part piece or the XML
// body. kContinue asks run() to call again at once; kStop means that bytes are missing or that a
// response was dropped.
PlaybackReaderBorea::Step PlaybackReaderBorea::step() {
  if (!headerDone_) {
    // The line end behind a multipart terminator or a zero chunk belongs to
    // the previous response, not to this header.
    while (header_.empty()) {
      // Done only while header_ is empty. Once some of the header is collected, a line end at the
      // front of the input is part of it and may belong to the closing blank line.
      input_.skipAny("\r\n");
      if (input_.kept() > 0) break;
      const ReaderInput::Result r = input_.fill(connection_);
      if (r == ReaderInput::kAgain) return kStop;
      if (r != ReaderInput::kOk) return receiveFailure(r);
    }
    const Step s = readUntil(header_, HttpText::kHeaderEnd, headerLimit() - 1);
    if (s != kContinue) return s;
    const int parsed = parseResponseHeader();
    if (parsed < 0) return kFailed;
    if (parsed == 0) {
      // Not a usable response header: the block is dropped and the search for a header starts
      // afresh with the bytes behind it.
      reset();
      return kStop;
    }
  }
  switch (mode_) {
    case kMultipart: {
      if (!partHeaderDone_) {
        bool terminator = false;
        const Step s = readPartHeader(terminator);
        if (s != kContinue) return s;
        if (terminator) {
          send(kPlaybackMultipartEnd, nullptr);
          // Back to the response header: another response may follow on the same connection, so
          // the loop goes on.
          reset();
          return kContinue;
        }
      }
      if (pieceLength_ == 0) return errorStep();
      const Step s = receiveBody();
      if (s != kContinue) return s;
      return deliverPart() ? kContinue : errorStep();
    }
    case kXml: {
      // Tested before the piece length: a chunked response need not name a Content-Length, and
      // without one pieceLength_ is 0, which the next check refuses.
      if (contains(transferCoding_, kChunked)) return readChunked();
      // An XML body is handed over whole; one beyond a piece is refused.
      if (pieceLength_ == 0 || remainingPieces_ > 0) return errorStep();
      return receiveXmlBody();
    }
    default:
      // No known content type: the status has gone out and nothing is done with a body. Bytes that
      // follow are searched for the next header.
      reset();
      return kStop;
  }
}

// 1: header complete; 0: block dropped; -1: failed (already handled).
int PlaybackReaderBorea::parseResponseHeader() {
  if (!HeaderFields::startsWithNoCase(header_, HttpText::kHttpPrefix) &&
      !HeaderFields::startsWithNoCase(header_, kStatusPrefix))
    return 0;
  size_t p = header_.find(' ');
  if (p == std::string::npos) return 0;
  ++p;
  // The status is the run of digits behind the first space and counts only with exactly three of
  // them: "HTTP/1.1 404 Not Found" gives 404, while two or four digits give 0.
  size_t digits = 0;
  while (p + digits < header_.size() && std::isdigit(static_cast<unsigned char>(header_[p + digits]))) ++digits;
  const int status = digits == 3 ? std::atoi(header_.substr(p, 3).c_str()) : 0;
  const size_t cr = header_.find('\r', p);
  if (cr == std::string::npos) return 0;
  p = cr;
  while (p < header_.size() && (header_[p] == '\r' || header_[p] == '\n')) ++p;

  // A coding applies to the response that names it, not to the ones after.
  transferCoding_.clear();
  // Fields are taken in order, and the first odd line ends the walk without undoing what came
  // before it. Order therefore matters: a Content-Length behind an unknown Content-Type is not
  // read and stays 0.
  while (p < header_.size()) {
    const size_t colon = header_.find(':', p);
    if (colon == std::string::npos || colon - p > kMaxNameOrValue) break;
    const std::string name = header_.substr(p, colon - p);
    size_t v = colon + 1;
    while (v < header_.size() && (header_[v] == ' ' || header_[v] == '\t')) ++v;
    size_t end = v;
    while (end < header_.size() && header_[end] != '\r' && end - v < kMaxNameOrValue) ++end;
    const std::string value = header_.substr(v, end - v);
    bool stop = false;
    if (strcasecmp(name.c_str(), HttpText::kContentType) == 0) {
      if (contains(value, kMultipartUpper) || contains(value, kMultipartLower)) {
        boundary_ = kBoundary;
        mode_ = kMultipart;
      } else if (contains(value, HttpText::kXmlMark)) {
        mode_ = kXml;
      } else {
        // The header lines end here, but the status still goes out: a query
        // waiting for its reply must learn of an error page. The response
        // then has no usable body (mode 0).
        logMsg("HTML parse error. Type unknown (%s)\n", value.c_str());
        break;
      }
    } else if (strcasecmp(name.c_str(), HttpText::kContentLength) == 0) {
      contentLength_ = HeaderFields::toInt64(value);
      // A length of 0 ends the walk, so fields behind it have no effect.
      stop = contentLength_ == 0;
    } else if (strcasecmp(name.c_str(), kTransferEncoding) == 0) {
      transferCoding_ = value;
    }
    if (stop) break;
    if (header_.compare(end, 4, HttpText::kHeaderEnd) == 0) break;
    if (header_.compare(end, 2, kLineEnd) != 0) {
      logMsg("HTML parse error. Incorrect ending\n");
      break;
    }
    p = end + 2;
  }
  terminator_ = "--" + boundary_ + "--";
  // Runs before the status goes out, so a refused length is reported as a failure and not as a
  // status. A multipart response with a Content-Length gets a buffer here too; its first part
  // header replaces it.
  if (contentLength_ < 0 || contentLength_ > INT_MAX || (contentLength_ > 0 && !prepareBody(contentLength_))) {
    errorStep();
    return -1;
  }
  status_ = status;
  send(kPlaybackStatus, &status_);
  headerDone_ = true;
  return 1;
}

// Collects one part header in partText_, across calls if need be. With the boundary "myboundary"
// the text first grows to the 12 characters "--myboundary", then to 14: "--myboundary--" is the
// terminator, while a line end in the last two places means that fields follow.
PlaybackReaderBorea::Step PlaybackReaderBorea::readPartHeader(bool& terminator) {
  terminator = false;
  const size_t limit = headerLimit();
  // With 12 characters or more an earlier call has got this far; searching again would run on to
  // the next boundary. The byte loop below adds what is missing.
  if (partText_.size() < boundary_.size() + 2) {
    const Step s = readUntil(partText_, boundary_.c_str(), limit);
    if (s != kContinue) return s;
  }
  while (partText_.compare(0, 2, kLineEnd) == 0) partText_.erase(0, 2);
  while (partText_.size() < boundary_.size() + 4) {
    char c;
    const ReaderInput::Result r = input_.readByte(connection_, c);
    if (r == ReaderInput::kAgain) return kStop;
    if (r != ReaderInput::kOk) return receiveFailure(r);
    partText_ += c;
  }
  if (partText_ == terminator_) {
    terminator = true;
    partHeaderDone_ = true;
    return kContinue;
  }
  const Step s = readUntil(partText_, HttpText::kHeaderEnd, limit);
  if (s != kContinue) return s;
  if (!parsePartHeader()) return errorStep();
  partHeaderDone_ = true;
  return kContinue;
}

// Only the content type and the length are required. False, for a missing one, a length out of
// range or a refused buffer, makes the caller fail the connection.
bool PlaybackReaderBorea::parsePartHeader() {
  // A part's values are its own: one without a time or Immervision field must
  // not report those of the part before it.
  time_ = 0;
  immervisionSetting_ = -1;
  immervisionSdkId_ = 0;
  fileName_.clear();
  const HeaderFields::Block block(partText_, 0, partFieldNames());
  std::string value;
  if (block.find(kPType, value) != HeaderFields::kPresent) return false;
  partContentType_ = value;
  if (block.find(kPLength, value) != HeaderFields::kPresent) return false;
  partContentLength_ = HeaderFields::toInt64(value);
  if (partContentLength_ < 0 || partContentLength_ > INT_MAX) return false;
  if (block.find(kPFileName, value) == HeaderFields::kPresent) {
    fileName_ = value;
    // Goes out before the part's data, and also when the part then turns out to be empty or too
    // large.
    send(kPlaybackFileName, &fileName_);
  }
  if (block.find(kPTime, value) == HeaderFields::kPresent) time_ = HeaderFields::toInt64(value);
  // Only a lower-case "t" at the start counts as true; "True" and "1" do not. An empty value is
  // false as well, since value[0] is then the null character.
  keyFrame_ = block.find(kPKey, value) == HeaderFields::kPresent && value[0] == 't';
  flip_ = block.find(kPFlip, value) == HeaderFields::kPresent && value[0] == 't';
  if (block.find(kPIvSetting, value) == HeaderFields::kPresent)
    immervisionSetting_ = static_cast<int32_t>(HeaderFields::toInt64(value));
  if (block.find(kPIvSdk, value) == HeaderFields::kPresent)
    immervisionSdkId_ = static_cast<int32_t>(HeaderFields::toInt64(value));
  // A length of 0 leaves no piece (the stream counts as broken), never the
  // buffer or length of the part before.
  if (partContentLength_ == 0) {
    resetBody();
    return true;
  }
  return prepareBody(partContentLength_);
}

// Sets up the buffer for the first piece of a body and counts the pieces behind it. On failure
// pieceLength_ stays 0, so no piece is left to receive into.
bool PlaybackReaderBorea::prepareBody(int64_t length) {
  const int64_t piece = std::max(1, settings().playbackPieceBytes);
  total_ = length;
  remainingPieces_ = 0;
  int64_t first = length;
  if (length > piece) {
    // Rounded up, less the first piece. For length 2500 and piece 1000: 3499 / 1000 is 3, so 2
    // remain, and nextPiece() makes them 1000 and 500 long.
    remainingPieces_ = static_cast<int>((length + piece - 1) / piece - 1);
    first = piece;
  }
  allocator_.free(body_);
  body_ = nullptr;
  received_ = 0;
  pieceLength_ = 0;
  // The limit applies to one buffer, not to the whole body: a long part passes as long as its
  // pieces fit.
  if (first > settings().readerBodyLimitBytes) return false;
  body_ = static_cast<char*>(allocator_.alloc(static_cast<uint32_t>(first)));
  if (!body_) return false;
  pieceLength_ = static_cast<int>(first);
  return true;
}

// Hands on the piece just received and prepares for what follows. Media and octet-stream pieces
// become frames, text/xml goes to the XML reader, and other types are dropped. False means that no
// buffer could be had for the next piece.
bool PlaybackReaderBorea::deliverPart() {
  const bool audio = contains(partContentType_, HttpText::kAudio);
  const bool media =
      audio || contains(partContentType_, HttpText::kVideo) || contains(partContentType_, HttpText::kImage);
  if (media || (!contains(partContentType_, kTextXml) && contains(partContentType_, HttpText::kOctetStream))) {
    SourceFrame frame;
    frame.kind = audio ? SourceFrame::kAudio : SourceFrame::kOther;
    // An octet-stream frame carries time 0 and an SDK id of -1. The pieces of a split part all
    // repeat the values of its one header.
    frame.time = media ? time_ : 0;
    // Moves the buffer into the frame and leaves body_ null, so preparing the next piece does not
    // free memory that the receiver of the frame may still hold.
    takeBody(frame);
    frame.keyFrame = keyFrame_;
    frame.flip = flip_;
    frame.immervisionSetting = immervisionSetting_;
    frame.immervisionSdkId = media ? immervisionSdkId_ : -1;
    frame.mimeType = partContentType_;
    send(kPlaybackFrame, &frame);
  } else if (contains(partContentType_, kTextXml)) {
    toXml(body_, pieceLength_);
  }
  if (remainingPieces_ == 0) {
    // The part is complete: an empty partText_ makes the next step search for a boundary again.
    partHeaderDone_ = false;
    partText_.clear();
    return true;
  }
  // The count of pieces came from this setting in prepareBody(), so both must use the same piece
  // size for the lengths to add up to total_.
  return nextPiece(total_, std::max(1, settings().playbackPieceBytes));
}

// Collects a chunked body across calls: waits for data instead of retrying,
// and refuses bodies beyond the chunked-body limit.
PlaybackReaderBorea::Step PlaybackReaderBorea::readChunked() {
  // At least 3, the room for one hex digit and its line end.
  const size_t lineLimit = static_cast<size_t>(std::max(3, settings().chunkSizeLineLimit));
  const size_t bodyLimit = static_cast<size_t>(std::max(0, settings().chunkedBodyLimit));
  for (;;) {
    if (chunkState_ == kChunkLine) {
      const Step s = readUntil(chunkLine_, kLineEnd, lineLimit);
      if (s != kContinue) return s;
      // The line end behind a chunk's data is read as an empty line here and skipped.
      if (chunkLine_ == kLineEnd) {
        chunkLine_.clear();
        continue;
      }
      char* end = nullptr;
      // Parsing stops at the first character that is not a hex digit, so "1a;x=1" gives 26 and the
      // extension is ignored. A line without leading digits fails.
      const unsigned long size = std::strtoul(chunkLine_.c_str(), &end, 16);
      if (end == chunkLine_.c_str()) return errorStep();
      chunkLine_.clear();
      // The zero chunk ends the body: the collected bytes are copied into body_, passed to the XML
      // reader in one call, and freed by reset(). An empty body is passed on as well, with length
      // 0.
      if (size == 0) {
        const int length = static_cast<int>(chunkBody_.size());
        allocator_.free(body_);
        body_ = length > 0 ? static_cast<char*>(allocator_.alloc(static_cast<uint32_t>(length))) : nullptr;
        if (length > 0 && !body_) return errorStep();
        if (length > 0) std::memcpy(body_, chunkBody_.data(), static_cast<size_t>(length));
        received_ = 0;
        pieceLength_ = length;
        toXml(body_, length);
        reset();
        return kContinue;
      }
      // The size is tested alone first: a huge value could wrap the sum around and slip under the
      // limit.
      if (size > bodyLimit || chunkBody_.size() + size > bodyLimit) return errorStep();
      chunkNeed_ = size;
      chunkState_ = kChunkData;
    }
    while (chunkNeed_ > 0) {
      const size_t old = chunkBody_.size();
      // Grown for the full need, then cut back to what arrived, so chunkBody_ holds received bytes
      // only when the method stops. With 100 needed and 40 received, it keeps the 40 and
      // chunkNeed_ becomes 60 for the next call.
      chunkBody_.resize(old + chunkNeed_);
      size_t got = 0;
      const ReaderInput::Result r = input_.read(connection_, &chunkBody_[old], chunkNeed_, got);
      chunkBody_.resize(old + got);
      chunkNeed_ -= got;
      if (got && connection_) connection_->stampActivity();
      if (r == ReaderInput::kAgain) return kStop;
      if (r != ReaderInput::kOk) return receiveFailure(r);
    }
    chunkState_ = kChunkLine;
  }
}

}  // namespace SysUtils
