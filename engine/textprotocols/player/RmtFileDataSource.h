// Per-channel source of recorded frames of the remote-file player: its own
// ROPP client and remote-file connection, the stream header and recorded files
// that SETUPFILEINFO described, and the frame buffer NEXTFRAME fills.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/textprotocols/DateTime.h"
#include "engine/textprotocols/ropp/FileInfo.h"
#include "engine/textprotocols/rosp/PrivacyMask.h"

class CROPPClient;
class RoServerInfo;

struct RmtPictureSize {
  int32_t width = 0;
  int32_t height = 0;
};

class CRmtFileDataSource {
 public:
  explicit CRmtFileDataSource(const RoServerInfo& info);
  virtual ~CRmtFileDataSource();
  CRmtFileDataSource(const CRmtFileDataSource&) = delete;
  CRmtFileDataSource& operator=(const CRmtFileDataSource&) = delete;

  virtual uint32_t GetCodec() const;
  virtual bool HasPrivacyMasks() const;
  // Masks of the file holding t; the file becomes the current one. When the
  // search fails the current file's masks are returned.
  virtual PrivacyMask MasksAt(const CDateTimeSpan& t);
  // False in `ok` when the search failed.
  virtual bool SameFile(const CDateTimeSpan& a, const CDateTimeSpan& b, bool* ok);
  virtual int NextFrame(uint8_t* frameSetHeader, std::vector<uint32_t>* frameValues);
  virtual bool Seek(int64_t* timeMs);
  virtual bool CanSeek() const { return true; }
  virtual bool DropFrame(int mode);
  virtual bool DropAudio(int drop);
  virtual uint8_t* GetFrameBuffer() { return m_buffer.get(); }
  // Bytes of frame data the last NEXTFRAME received.
  uint32_t FrameLength() const { return m_frameLength; }
  // Throws exceptionFindNothing for a codec without a known header layout.
  virtual RmtPictureSize GetPictureSize() const;

  // The file search from the current file; false when a span is not valid.
  bool FindFile(const CDateTimeSpan& t, uint64_t* index) const;

  CROPPClient& Client() { return *m_client; }
  std::vector<uint8_t>& StreamHeader() { return m_streamHeader; }
  std::vector<FileInfo>& Files() { return m_files; }
  uint32_t Capacity() const { return m_capacity; }
  uint64_t CurrentFile() const { return m_currentFile; }
  void SetCurrentFile(uint64_t index) { m_currentFile = index; }

 private:
  std::unique_ptr<CROPPClient> m_client;
  uint64_t m_currentFile = 0;
  std::vector<uint8_t> m_streamHeader;
  std::unique_ptr<uint8_t[]> m_buffer;
  uint32_t m_capacity = 0;
  uint32_t m_frameLength = 0;
  std::vector<FileInfo> m_files;
};
