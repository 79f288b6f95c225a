// Remote-file commands: SETUPFILEINFO opens the kept connection, NEXTFRAME,
// SEEK, DROPFRAME and DROPAUDIO travel over it; USERLOGOUT on its own.
#include <ios>

#include "engine/textprotocols/ropp/FileInfo.h"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/rosp/PrivacyMask.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

const char kFileUrl[] = "ropp://%s/";
// The last %s takes either nothing or a whole Select-Time-Seq line with its own line end, so the
// header closes with exactly one blank line in both cases.
const char kSetupFileInfo[] =
    "SETUPFILEINFO %s ROPP/1.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nStart-Date-Time: %d/%d/%d;%d:%d:%d\r\n"
    "End-Date-Time: %d/%d/%d;%d:%d:%d\r\nPrivacy-Mask: 1\r\nCamera-Index: %u\r\nRecord-Index: %u\r\n%s\r\n";
const char kSelectTimeSeq[] = "Select-Time-Seq: %d-%d\r\n";
const char kNextFrame[] = "NEXTFRAME %s ROPP/1.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\n\r\n";
const char kSeek[] = "SEEK %s ROPP/1.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nSeek-Time: %d\r\n\r\n";
const char kDropFrame[] = "DROPFRAME %s ROPP/1.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nDrop-Mode: %d\r\n\r\n";
const char kDropAudio[] = "DROPAUDIO %s ROPP/1.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nDrop-Audio: %d\r\n\r\n";
const char kUserLogout[] = "USERLOGOUT %s ROPP/1.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\n\r\n";
const char kFileCountKey[] = "File-Count:";
const char kPrivacyMaskKey[] = "Privacy-Mask:";
const char kFrameLengthKey[] = "Frame-Length:";
const char kFrameCountKey[] = "Frame-Count:";
const char kHeaderLengthKey[] = "Header-Length:";
const char kSeekTimeKey[] = "Seek-Time:";

// Builds the number low byte first, whatever the byte order of the host: the bytes 01 02 00 00
// give 513. Exactly four bytes leave the stream, so the next read starts at the field that
// follows.
uint32_t ReceiveU32(CRpSocketHelper& socket, uint32_t timeoutMs) {
  uint8_t raw[4];
  socket.ReceiveExact(raw, 4, timeoutMs);
  return static_cast<uint32_t>(raw[0]) | (static_cast<uint32_t>(raw[1]) << 8) | (static_cast<uint32_t>(raw[2]) << 16) |
         (static_cast<uint32_t>(raw[3]) << 24);
}

// A length a peer announced, bounded before it drives an allocation.
uint32_t Bounded(uint64_t length, uint64_t limit) {
  // The comparison is made on 64 bits before the cast: with a limit of 1000, 4294967297 is refused
  // and not cut down to 1. A length equal to the limit passes. The throw ends in the caller's
  // handler for transport errors, which resets the session number.
  if (length > limit) throw RpTransportError(kRpReplyOverLimit);
  return static_cast<uint32_t>(length);
}

// Replaces the old content of the vector. A length of zero leaves it empty without touching the
// socket.
void ReceiveBytes(CRpSocketHelper& socket, std::vector<uint8_t>* out, uint32_t length, uint32_t timeoutMs) {
  out->resize(length);
  if (length > 0) socket.ReceiveExact(out->data(), static_cast<int>(length), timeoutMs);
}

}  // namespace

// Reads the answer strictly in wire order: text header, one length and record per file, stream
// header, mask flag, then the optional mask table and texts. The socket moves to m_remoteFile only
// after the last of these reads, so a failed setup does not replace an older kept connection.
// m_host and m_url are overwritten at once, before the outcome is known.
bool CROPPClient::SetupFileInfo(const ST_Rp_DataTime& start, const ST_Rp_DataTime& end, uint32_t cameraIndex,
                                uint64_t recordIndex, std::vector<uint8_t>* streamHeader,
                                std::vector<FileInfo>* files) {
  const TextProtocols::Settings& config = TextProtocols::settings();
  m_host = m_info.GetHost();
  FormatString(&m_url, kFileUrl, m_host.c_str());
  // The URL stands in the request line, where a space would split it into an extra field.
  if (!IsSafeHeaderValue(m_url) || m_url.find(' ') != std::string::npos) return false;
  CNetHelper request;
  request.Connect(m_host, static_cast<uint16_t>(m_port), config.requestConnectTimeoutMs);
  if (!request.HasSocket()) return false;
  try {
    std::string selectTime;
    // The range check comes first because cameraIndex then indexes the select arrays. A channel
    // beyond them is still requested, just without the Select-Time-Seq line.
    if (cameraIndex < kSelectTimeChannels && m_selectEnabled[cameraIndex] != 0)
      FormatString(&selectTime, kSelectTimeSeq, static_cast<int>(m_selectFirst[cameraIndex]),
                   static_cast<int>(m_selectLast[cameraIndex]));
    std::string text;
    FormatString(&text, kSetupFileInfo, m_url.c_str(), static_cast<int>(m_info.NextCSeq()), m_info.GetSessionNo(),
                 start.year, start.month, start.day, start.hour, start.minute, start.second, end.year, end.month,
                 end.day, end.hour, end.minute, end.second, cameraIndex, static_cast<uint32_t>(recordIndex),
                 selectTime.c_str());
    request.SendRequest(text);
    if (!request.WaitReadable(config.remoteFileSetupWaitMs)) throw RpTransportError(kRpWaitTimedOut);
    std::string reply;
    request.ReadHeader(&reply, RpWire::kHeaderEnd, config.remoteFileTimeoutMs);
    // A status other than OK returns before any file is added and keeps the session number, unlike
    // the handlers at the end, which set it to 0.
    if (FindInt(reply, RoppWire::kToken10) != kRpStatusOk) return false;
    const uint32_t wait = config.remoteFileTimeoutMs;
    const uint64_t fileCount = Bounded(FindUInt64(reply, kFileCountKey), config.maxTextCount);
    for (uint64_t i = 0; i < fileCount; ++i) {
      // Each file record is preceded by its own four-byte length. The member buffer is reused from
      // record to record, so its content must be decoded before the next pass.
      const uint32_t length = Bounded(ReceiveU32(request, wait), config.maxHeaderBytes);
      ReceiveBytes(request, &m_fileInfoBuffer, length, wait);
      FileInfo info;
      if (!DecodeFileInfo(m_fileInfoBuffer.data(), length, &info)) throw RpTransportError(kRpReplyUnusable);
      files->push_back(info);
    }
    const uint32_t headerLength = Bounded(ReceiveU32(request, wait), config.maxBodyBytes);
    ReceiveBytes(request, streamHeader, headerLength, wait);
    // The flag is read even when no masks follow. Left unread, its four bytes would be taken for
    // the start of the next reply on the kept connection.
    const uint32_t privacyFlag = ReceiveU32(request, wait);
    bool withMasks = false;
    try {
      // Masks are expected only when the binary flag is 1 and the text header confirms them. The
      // header is searched only after the flag has matched, and a missing Privacy-Mask line counts
      // as no masks.
      withMasks = privacyFlag == 1 && FindBool(reply, kPrivacyMaskKey);
    } catch (const exceptionFindNothing&) {
      withMasks = false;
    }
    if (withMasks && fileCount > 0) {
      std::vector<uint8_t> lengths;
      // All mask lengths come first as one table of four bytes per file, then the texts in the
      // same file order. Three files give a table of 12 bytes.
      ReceiveBytes(request, &lengths, static_cast<uint32_t>(fileCount * 4), wait);
      for (uint64_t i = 0; i < fileCount; ++i) {
        const uint8_t* p = lengths.data() + i * 4;
        const uint32_t length = Bounded(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                            (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24),
                                        config.maxHeaderBytes);
        std::vector<uint8_t> maskText;
        ReceiveBytes(request, &maskText, length, wait);
        PrivacyMaskMap map;
        if (!ParsePrivacyMaskText(std::string(maskText.begin(), maskText.end()), &map))
          throw RpTransportError(kRpReplyUnusable);
        // One mask text belongs to one file, so it may name one device at most. An empty map is
        // accepted and leaves the file's masks as they were.
        if (map.size() > 1) throw RpTransportError(kRpReplyUnusable);
        // Counts from the end of the list, since the caller's vector may already hold entries.
        // With two old and three new files the size is 5, so i = 0 reaches index 5 - 3 + 0 = 2,
        // the first new one.
        if (map.size() == 1) (*files)[files->size() - fileCount + i].privacyMasks = map.begin()->second;
      }
    }
    // Detaching has to wait until here, as all the reads above go through request.
    apr_socket_t* socket = nullptr;
    apr_pool_t* pool = nullptr;
    request.Detach(&socket, &pool);
    // The new connection takes the place of an older one, which is closed.
    m_remoteFile.Attach(socket, pool);
    m_remoteFile.open = true;
    return true;
  } catch (const RpTransportError&) {
    // No partly read answer is left behind: the whole list is emptied, including entries it held
    // before the call.
    files->clear();
    m_info.SetSessionNo(0);
    return false;
  } catch (const RpReplyError&) {
    files->clear();
    m_info.SetSessionNo(0);
    return false;
  }
}

// Returns 0 with a frame set, 1 when the reply carries only the frame set header, and 2 when
// nothing is open, the status is not OK or the exchange fails. frameSetHeader needs room for
// kFrameSetHeaderBytes. frameValues is appended to, so the caller empties it between calls if it
// wants one set only. Only received may be null.
int CROPPClient::NextFrame(std::unique_ptr<uint8_t[]>* buffer, uint32_t* capacity, uint8_t* frameSetHeader,
                           std::vector<uint32_t>* frameValues, std::vector<uint8_t>* streamHeader, uint32_t* received) {
  if (received) *received = 0;
  const TextProtocols::Settings& config = TextProtocols::settings();
  if (!m_remoteFile.open) return 2;
  const uint32_t wait = config.remoteFileTimeoutMs;
  try {
    std::string text;
    FormatString(&text, kNextFrame, m_url.c_str(), static_cast<int>(m_info.NextCSeq()), m_info.GetSessionNo());
    m_remoteFile.SendRequest(text);
    std::string reply;
    m_remoteFile.ReadUntil(&reply, RpWire::kHeaderEnd, wait);
    if (FindInt(reply, RoppWire::kToken10) != kRpStatusOk) return 2;
    int frameLength = 0;
    try {
      // A missing length is treated as zero, which leads to the reply without frames below and is
      // not an error.
      frameLength = FindInt(reply, kFrameLengthKey);
    } catch (const exceptionFindNothing&) {
      frameLength = 0;
    }
    int frameCount = 0;
    bool hasCount = true;
    try {
      frameCount = FindInt(reply, kFrameCountKey);
    } catch (const exceptionFindNothing&) {
      hasCount = false;
    }
    if (!hasCount || frameLength <= 0 || frameCount <= 0) {
      // The frame set header follows even without frames and must be taken off the stream, or the
      // next reply would start in the middle of it.
      m_remoteFile.ReceiveExact(frameSetHeader, RoppWire::kFrameSetHeaderBytes, wait);
      return 1;
    }
    // Only the throw matters here, so the result is dropped. The cast to unsigned keeps the value
    // because zero and negative lengths have already returned above.
    Bounded(static_cast<uint32_t>(frameLength), config.maxBodyBytes);
    // Every frame of a set holds at least one byte.
    Bounded(static_cast<uint32_t>(frameCount), static_cast<uint32_t>(frameLength));
    // Doubles the capacity until the set fits: from 0, a length of 5 goes through 1, 2 and 4 to 8.
    // The old content is not kept, as the whole set is read afresh, and a buffer that is already
    // large enough is reused.
    while (*capacity < static_cast<uint32_t>(frameLength)) {
      const uint32_t grown = *capacity == 0 ? 1 : *capacity * 2;
      buffer->reset(new uint8_t[grown]);
      *capacity = grown;
    }
    m_remoteFile.ReceiveExact(buffer->get(), frameLength, wait);
    // Set before the remaining reads, so it can be nonzero although the call then returns 2. The
    // return value decides whether the data counts.
    if (received) *received = static_cast<uint32_t>(frameLength);
    m_remoteFile.ReceiveExact(frameSetHeader, RoppWire::kFrameSetHeaderBytes, wait);
    // One 32-bit value per frame follows the frame set header, so frameCount decides how many
    // bytes are consumed here.
    for (int i = 0; i < frameCount; ++i) frameValues->push_back(ReceiveU32(m_remoteFile, wait));
    uint64_t headerLength = 0;
    bool hasHeader = true;
    try {
      headerLength = FindUInt64(reply, kHeaderLengthKey);
    } catch (const exceptionFindNothing&) {
      hasHeader = false;
    }
    // A stream header comes last and only if the reply announces its length. Otherwise the
    // caller's vector keeps its content.
    if (hasHeader) ReceiveBytes(m_remoteFile, streamHeader, Bounded(headerLength, config.maxBodyBytes), wait);
    return 0;
  } catch (const RpTransportError&) {
    m_info.SetSessionNo(0);
    return 2;
  } catch (const RpReplyError&) {
    m_info.SetSessionNo(0);
    return 2;
  }
}

// Shared exchange of Seek, DropFrame and DropAudio. True only means that a status number was
// found; the callers still compare it with OK. A transport failure resets the session number, a
// reply without a status does not.
bool CROPPClient::RemoteFileCommand(const std::string& text, std::string* reply, int* status) {
  try {
    m_remoteFile.SendRequest(text);
    m_remoteFile.ReadUntil(reply, RpWire::kHeaderEnd, TextProtocols::settings().remoteFileTimeoutMs);
  } catch (const RpTransportError&) {
    m_info.SetSessionNo(0);
    return false;
  }
  return GetHeaderInt(reply->c_str(), RoppWire::kToken10, status);
}

// The time is both input and output: on success it may be replaced by the position the reply
// reports, and on failure it is unchanged.
bool CROPPClient::Seek(int64_t* time) {
  if (!m_remoteFile.open) return false;
  std::string text, reply;
  FormatString(&text, kSeek, m_url.c_str(), static_cast<int>(m_info.NextCSeq()), m_info.GetSessionNo(),
               static_cast<int32_t>(static_cast<uint32_t>(*time)));
  int status = 0;
  if (!RemoteFileCommand(text, &reply, &status) || status != kRpStatusOk) return false;
  int position = 0;
  // A reply without the position leaves the asked time in place.
  if (GetHeaderInt(reply.c_str(), kSeekTimeKey, &position)) *time = position;
  return true;
}

// The mode is sent as given, with no range check on this side. True needs both a completed
// exchange and an OK status.
bool CROPPClient::DropFrame(int mode) {
  if (!m_remoteFile.open) return false;
  std::string text, reply;
  FormatString(&text, kDropFrame, m_url.c_str(), static_cast<int>(m_info.NextCSeq()), m_info.GetSessionNo(), mode);
  int status = 0;
  return RemoteFileCommand(text, &reply, &status) && status == kRpStatusOk;
}

bool CROPPClient::DropAudio(int drop) {
  if (!m_remoteFile.open) return false;
  std::string text, reply;
  FormatString(&text, kDropAudio, m_url.c_str(), static_cast<int>(m_info.NextCSeq()), m_info.GetSessionNo(), drop);
  int status = 0;
  return RemoteFileCommand(text, &reply, &status) && status == kRpStatusOk;
}

// Any failure of the logout, a refusing status included, is reported as kRpNoConnection.
int CROPPClient::UserLogout() {
  const std::string url = Concat(RoppWire::kUrlPrefix, m_info.GetHost());
  return SendUserLogout(url.c_str(), m_info.GetSessionNo()) ? kRpOk : kRpNoConnection;
}

// Uses a short connection of its own and leaves m_remoteFile alone. It does overwrite m_url and
// m_host, and m_url is also what the remote-file commands put into their request lines. A null url
// is taken as an empty one.
bool CROPPClient::SendUserLogout(const char* url, uint32_t sessionNo) {
  const TextProtocols::Settings& config = TextProtocols::settings();
  m_url = url ? url : "";
  SplitUrlHost(m_url, &m_host);
  if (m_host.empty() || !IsSafeHeaderValue(m_url) || m_url.find(' ') != std::string::npos) return false;
  CNetHelper request;
  request.Connect(m_host, static_cast<uint16_t>(m_port), config.requestConnectTimeoutMs);
  if (!request.HasSocket()) return false;
  try {
    std::string text;
    FormatString(&text, kUserLogout, m_url.c_str(), static_cast<int>(m_info.NextCSeq()), sessionNo);
    request.SendRequest(text);
    std::string reply;
    request.ReadHeader(&reply, RpWire::kHeaderEnd, config.headerTimeoutMs);
    int status = 0;
    return GetHeaderInt(reply.c_str(), RoppWire::kToken10, &status) && status == kRpStatusOk;
  } catch (const RpTransportError&) {
    m_info.SetSessionNo(0);
    return false;
  }
}
