/*
 * Supplies a remote-file player with recorded frames and with what is known about them. NextFrame
 * lends the object's frame buffer and stream header to the ROPP client to fill, and the seek and
 * drop calls are passed straight to that client. The codec and the picture size are read out of
 * the stream header, so they mean something only once it has been filled. FindFile maps a time
 * counted from the requested start to a recorded file, beginning at the current file, which
 * MasksAt moves along.
 */
#include "engine/textprotocols/player/RmtFileDataSource.h"

#include <cstring>

#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/transport/RoServerInfo.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

// The first character lands in the lowest byte, the same order ReadU32LE uses: "H264" becomes
// 0x34363248. The text must have at least four characters.
uint32_t FourCC(const char* text) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
}

// Codecs whose stream header carries the picture size at bytes 6 to 9.
const char* const kSizedCodecs[] = {"H264", "ROMJ", "ROM4", "M4RP"};

uint32_t ReadU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Compares ticks alone, so the status of both spans has to be checked beforehand.
bool SpanLess(const CDateTimeSpan& a, const CDateTimeSpan& b) { return a.GetTicks() < b.GetTicks(); }

}  // namespace

// m_capacity must state the size m_buffer was allocated with, since NextFrame hands both to the
// client as a pair.
CRmtFileDataSource::CRmtFileDataSource(const RoServerInfo& info)
    : m_client(new CROPPClient(RoServerInfoW(info))),
      m_buffer(new uint8_t[TextProtocols::settings().remoteFileInitialBufferBytes]),
      m_capacity(TextProtocols::settings().remoteFileInitialBufferBytes) {}

// Defined here, where CROPPClient is a complete type; the unique_ptr needs that to delete it.
CRmtFileDataSource::~CRmtFileDataSource() = default;

uint32_t CRmtFileDataSource::GetCodec() const {
  return m_streamHeader.size() < 4 ? 0 : ReadU32LE(m_streamHeader.data());
}

bool CRmtFileDataSource::HasPrivacyMasks() const {
  for (const FileInfo& file : m_files) {
    if (file.privacyMasks.RectCount() > 0) return true;
  }
  return false;
}

bool CRmtFileDataSource::FindFile(const CDateTimeSpan& t, uint64_t* index) const {
  if (m_files.empty() || t.GetStatus() != CDateTime::Valid) return false;
  // An index left over from a longer list starts the walk at the last file instead.
  uint64_t i = m_currentFile < m_files.size() ? m_currentFile : m_files.size() - 1;
  enum { None, Forward, Backward } direction = None;
  // Each step moves one way only, so the walk ends within two passes of the list.
  for (;;) {
    // Only the files the walk passes are checked, so an invalid time in a distant entry does not
    // fail the search. The list has to be in order of offset.
    const FileInfo& file = m_files[i];
    if (file.offset.GetStatus() != CDateTime::Valid || file.start.GetStatus() != CDateTime::Valid ||
        file.end.GetStatus() != CDateTime::Valid)
      return false;
    // A time in a gap belongs to the file before the gap, from whichever side the walk comes. With
    // files at 0 to 10 s and 20 to 30 s, 15 s gives file 0: coming forward the walk returns i - 1,
    // coming backward it steps to file 0 and stops there. A time before the first file gives file
    // 0.
    if (SpanLess(t, file.offset)) {
      if (direction == Forward) {
        *index = i - 1;
        return true;
      }
      if (i == 0) {
        *index = 0;
        return true;
      }
      --i;
      direction = Backward;
      continue;
    }
    // `start` and `end` are clock times while t counts from the requested start, so only their
    // difference is used: offset 20 s and a length of 30 s end at 50 s.
    const CDateTimeSpan endOffset = file.offset + (file.end - file.start);
    if (endOffset.GetStatus() != CDateTime::Valid) return false;
    // The end itself still belongs to the file, so a time on the seam of two files stays with the
    // one the walk meets first. A time past the last file gives the last file.
    if (direction == Backward || !SpanLess(endOffset, t) || i + 1 == m_files.size()) {
      *index = i;
      return true;
    }
    ++i;
    direction = Forward;
  }
}

PrivacyMask CRmtFileDataSource::MasksAt(const CDateTimeSpan& t) {
  uint64_t index = 0;
  if (FindFile(t, &index)) m_currentFile = index;
  if (m_currentFile < m_files.size()) return m_files[m_currentFile].privacyMasks;
  return PrivacyMask();
}

// A failed search also returns false, so `ok` must be read before the result is taken to mean two
// different files.
bool CRmtFileDataSource::SameFile(const CDateTimeSpan& a, const CDateTimeSpan& b, bool* ok) {
  uint64_t first = 0, second = 0;
  *ok = FindFile(a, &first) && FindFile(b, &second);
  return *ok && first == second;
}

// The client gets the addresses of the buffer and its capacity and may replace both, so fetch
// GetFrameBuffer() again after this call.
int CRmtFileDataSource::NextFrame(uint8_t* frameSetHeader, std::vector<uint32_t>* frameValues) {
  return m_client->NextFrame(&m_buffer, &m_capacity, frameSetHeader, frameValues, &m_streamHeader, &m_frameLength);
}

bool CRmtFileDataSource::Seek(int64_t* timeMs) { return m_client->Seek(timeMs); }

bool CRmtFileDataSource::DropFrame(int mode) { return m_client->DropFrame(mode); }

bool CRmtFileDataSource::DropAudio(int drop) { return m_client->DropAudio(drop); }

RmtPictureSize CRmtFileDataSource::GetPictureSize() const {
  const uint32_t codec = GetCodec();
  bool sized = false;
  for (const char* name : kSizedCodecs) sized = sized || codec == FourCC(name);
  if (!sized) throw exceptionFindNothing();
  RmtPictureSize size;
  // A known codec with a header that is too short gives 0 by 0 and no exception; callers have to
  // expect both outcomes.
  if (m_streamHeader.size() < 10) return size;
  const uint8_t* p = m_streamHeader.data();
  // Little-endian and signed: bytes 0x80 0x02 give 640, and values from 0x8000 up come out
  // negative.
  size.width = static_cast<int16_t>(static_cast<uint16_t>(p[6] | (p[7] << 8)));
  size.height = static_cast<int16_t>(static_cast<uint16_t>(p[8] | (p[9] << 8)));
  return size;
}
