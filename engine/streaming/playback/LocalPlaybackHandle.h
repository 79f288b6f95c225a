// Reads a local recording frame by frame: asks the reader for its blocks and
// walks the frame entries of the current block, handing each frame's payload
// to a data callback. A local playback session drives it one frame per
// request (it is told of every frame and of the end of the recording); the
// local export reads through it on its own and learns of the end from a
// callback call without data.
//
// Block layout (little-endian), a sequence of entries, each a 32-byte header
// and its payload padded with zeros to a multiple of 16 bytes:
//   2  key-frame flag      3  audio flag          4..7   payload length
//   8..11 audio codec code (low 16 bits)          12..19 time (100-ns units)
//   20 first fisheye value (255: -1)              22     second fisheye value
#pragma once

#include <cstdint>
#include <string>

#include "engine/streaming/playback/LocalRecordingStore.h"
#include "engine/streaming/playback/PlaybackTypes.h"
#include "sysutils/Time64.h"

namespace SysUtils {
class IAllocator;
struct SourceFrame;
}  // namespace SysUtils

namespace Streaming {

class IPBProtocolOwner;

extern const char kLocalHandleCallbackTag[];  // "LPBHandle error/data callback"

// Local frame entry layout.
constexpr uint32_t kLocalEntryHeaderBytes = 32;
constexpr uint32_t kLocalPayloadLimit = 0x400000;
constexpr uint32_t kLocalPaddingUnit = 16;

// MIME type of a block's video codec, a four-character code in either byte
// order ("H264", "ROM4", "MXPG", "ROMJ"); empty for any other.
std::string LocalVideoMime(uint32_t fourCC);
// MIME type of an entry's audio codec code (its low 16 bits); "audio/x-unknown-audio" for an unknown one.
std::string LocalAudioMime(uint32_t code);

// A frame read from a local recording as the sessions take their parts: the
// payload copied into a pooled buffer, audio by its MIME type. False when no
// buffer could be had.
bool CopyLocalFrame(const uint8_t* data, uint32_t size, time64_t time, const char* mime, bool keyFrame, bool flip,
                    int32_t fisheye1, int32_t fisheye2, const char* fileName, SysUtils::SourceFrame* out);

// (data, size, time, MIME type, key frame, flip, first fisheye value, second
// fisheye value, file-name text, user data); no data: the end of the recording.
typedef void (*LocalDataCallback)(const uint8_t* data, uint32_t size, time64_t time, const char* mime, bool keyFrame,
                                  bool flip, int32_t fisheye1, int32_t fisheye2, const char* fileName, void* user);

class LocalPlaybackHandle {
 public:
  // session: the session that drives the handle (told of every frame and of
  // the end), or null. The recording is opened at once; without a reader or
  // when the reader opens nothing, the handle has no recording.
  LocalPlaybackHandle(LocalRecordingReader* reader, const LocalRecordingReader::OpenRequest& request,
                      LocalDataCallback callback, void* user, IPBProtocolOwner* session,
                      SysUtils::IAllocator* allocator);
  // Closes the recording.
  ~LocalPlaybackHandle();
  LocalPlaybackHandle(const LocalPlaybackHandle&) = delete;
  LocalPlaybackHandle& operator=(const LocalPlaybackHandle&) = delete;

  bool IsOpen() const { return handle_ != nullptr; }
  // Reads and hands on one frame; skip: the rest of the current block is
  // passed over first. A reader that fails ends the step quietly; after the
  // end of the recording every read meets the end again.
  void ReadFrame(bool skip);
  // Reads the next block and hands on every frame of it: the pace of a
  // reading that nobody drives frame by frame (the local export's).
  void ReadBlockFrames();
  // Closes the recording and opens it again from its start.
  void Reopen();
  // Reopens the recording, passes over every entry before its first video
  // key frame at or after target and reads that frame (the end of the
  // recording when there is none).
  void SeekTo(time64_t target);

  // For checks.
  uint32_t Position() const { return position_; }
  uint32_t BlockLength() const { return length_; }

 private:
  // Replaces the current block; false when nothing more is to be read now
  // (*ended: the recording has ended).
  bool NextBlock(bool* ended);
  // A current block with an entry left to read, reading the next block when
  // needed (skip: in any case); false when there is none now.
  bool HaveEntry(bool skip);
  void FreeBlock();
  void End();

  LocalRecordingReader* reader_;
  LocalRecordingReader::OpenRequest request_;
  void* handle_ = nullptr;
  LocalDataCallback callback_;
  void* user_;
  IPBProtocolOwner* session_;
  SysUtils::IAllocator* allocator_;
  uint8_t* block_ = nullptr;
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  uint32_t codec_ = 0;
  // Once the recording has ended every read ends it again (until a reopen).
  bool ended_ = false;
  const char emptyText_[4] = {0, 0, 0, 0};
};

}  // namespace Streaming
