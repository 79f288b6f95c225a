// The per-frame information record every stream client carries with a
// decoded frame (FrameGot), copied by value, and the playback player's
// interface that it is scoped in.
#pragma once

#include <cstdint>

#include "engine/streaming/live/ConnectInfo.h"
#include "sysutils/RefcntPointer.h"

namespace Streaming {
class BaseSession;
}

// A playback player: one clock shared by the playback sessions added to it.
// The live layer needs only its frame record.
class IPBPlayer {
 public:
  struct frameInfo {
    int32_t immervisionSetting = -1;  // -1: the frame carries none
    int32_t immervisionSdkId = 0;
    // The decoded picture's declared colour, rodex::ColourRange and
    // rodex::ColourMatrix values: limited-range BT.601 unless it says otherwise.
    int32_t colourRange = 0;
    int32_t colourMatrix = 0;
    uint8_t reserved[152] = {};
    int32_t lineInfoCount = 0;
    SysUtils::RefcntPointer lineInfo;  // text-line items of a metadata part
    int64_t reserved2[2] = {0, 0};
  };

  using Session = Streaming::BaseSession;
  // Decoded picture (or metadata block) due on the clock.
  typedef void (*VideoCallback)(time64_t time, SysUtils::RefcntPointer* data, int32_t size, int32_t width,
                                int32_t height, const frameInfo* info, void* user);
  // Decoded PCM block.
  typedef void (*AudioCallback)(time64_t time, SysUtils::RefcntPointer* data, int32_t size, int32_t bitsPerSample,
                                int32_t samplesPerSecond, int32_t channels, void* user);
  typedef void (*StatusCallback)(int32_t code, void* user);

  virtual ~IPBPlayer() = default;

  // Placeholders of the local mode.
  virtual void LocalCommand() {}
  virtual int LocalQuery() { return 0; }
  virtual int LocalRecordFlags(time64_t /*start*/, time64_t /*end*/, uint8_t* /*flags*/, int /*count*/) { return 0; }

  // Creates, starts and connects a session (kind 2 camera, 3 metadata). A
  // record of another kind creates nothing: true, with *session null.
  virtual bool AddSession(Session** session, const SConnectInfo* info, VideoCallback video, void* videoUser,
                          AudioCallback audio, void* audioUser, StatusCallback status, void* statusUser) = 0;
  // Replaces the thumbnail session; it sees only times posted by SeekThumbnail.
  virtual bool AddThumbnailSession(Session** session, const SConnectInfo* info, VideoCallback video, void* videoUser,
                                   StatusCallback status, void* statusUser) = 0;
  // Disconnects and deletes a registered (or the thumbnail) session and
  // clears the caller's pointer; false for anything else.
  virtual bool RemoveSession(Session** session) = 0;

  virtual void Play() = 0;
  virtual void ReversePlay() = 0;
  virtual void Stop() = 0;
  virtual void PauseAt(time64_t time) = 0;
  virtual void StepForward() = 0;
  virtual void StepBackward() = 0;
  virtual void NextFrame(Session* session) = 0;
  virtual void PreviousFrame(Session* session) = 0;
  virtual void JumpForward() = 0;
  virtual void JumpBackward() = 0;
  virtual float GetSpeed() = 0;
  virtual void SetSpeed(float speed) = 0;
  virtual void SetJumpInterval(time64_t interval) = 0;
  virtual time64_t GetTime() = 0;
  virtual float GetSessionFrameRate(Session* session) = 0;
  virtual float GetSessionBitRate(Session* session) = 0;
  // `out` holds at least 8 bytes; nothing is written without a video handler.
  virtual void GetSessionCodecName(Session* session, char* out) = 0;
  virtual bool SetMainSession(Session* session) = 0;
  virtual bool IsMainSession(Session* session) = 0;
  virtual void SeekThumbnail(time64_t time) = 0;
  // Local mode: lists a folder of local recordings, adds a local file to the
  // store (neither keeps anything in this system), and the store's default key.
  virtual void ScanLocalFolder(const wchar_t* path) = 0;
  virtual void AddLocalFile(const wchar_t* path, int64_t datum) = 0;
  virtual uint64_t GetLocalDefaultKey() = 0;
};
