// The local mode's store of recordings: readers of local recordings keyed by
// the server id a session's record names. Local playback sessions open their
// reading handle through it, and local export sessions read through it as
// their recording registry. A folder of recordings opened into the store is
// read by a LocalArchiveReader under the archive id it was opened with;
// adding a single file keeps nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sysutils/Time64.h"

namespace SysUtils {
class IAllocator;
}

namespace Streaming {

class LocalArchiveReader;

// What a local session asks of a reader of local recordings.
class LocalRecordingReader {
 public:
  struct OpenRequest {
    uint64_t key = 0;
    uint32_t deviceHigh = 0;
    uint32_t deviceLow = 0;
  };
  virtual ~LocalRecordingReader() = default;
  virtual void* Open(const OpenRequest& request, int mode) = 0;
  virtual void Close(void* handle) = 0;
  // Reads the next block into `buffer` (none: only sizes it). `needed` gets
  // the size the next block needs, `length` the block's length (0: end of
  // the recording), `codec` its video codec (a four-character code).
  virtual bool ReadBlock(void* handle, uint8_t* buffer, uint32_t capacity, int32_t* needed, uint32_t* length,
                         uint32_t* codec) = 0;
};

// What the local export reads through: a local player's recording registry.
class ILocalRecordingRegistry {
 public:
  // Called for every stored frame of a block, and once with a count of 0 at
  // the end of the stored data. -1 marks an absent Immervision value.
  typedef void (*FrameSink)(const uint8_t* data, int32_t count, time64_t time, const char* mimeType, bool keyFrame,
                            bool flip, int32_t immervisionSetting, int32_t immervisionSdkId, const char* text,
                            void* user);
  virtual ~ILocalRecordingRegistry() = default;
  // A reading handle on one camera's recording (server 0: the default
  // server), or null when there is none. mode 1: export.
  virtual void* OpenReader(uint64_t serverId, uint32_t deviceHigh, uint32_t deviceLow, FrameSink sink, void* user,
                           int32_t mode) = 0;
  // Delivers the next block of stored frames through the handle's sink.
  virtual void ReadNextForward(void* handle) = 0;
  virtual void CloseReader(void* handle) = 0;
};

// One channel of the recording sets opened into the store.
struct LocalChannel {
  uint64_t archiveId = 0;
  uint64_t channelId = 0;  // the device's number in the upper 32 bits
  std::string deviceName;
  std::string channelName;
};

// A local file as the store is handed it.
struct LocalFileRecord {
  int32_t kind = 0;
  char path[260] = {};
};

class LocalRecordingStore : public ILocalRecordingRegistry {
 public:
  explicit LocalRecordingStore(SysUtils::IAllocator* allocator);
  ~LocalRecordingStore() override;
  LocalRecordingStore(const LocalRecordingStore&) = delete;
  LocalRecordingStore& operator=(const LocalRecordingStore&) = delete;

  // Keeps nothing: a file alone is no recording set.
  void AddFile(const LocalFileRecord& record, int32_t value, int64_t datum);
  // A reader of local recordings, found under key (not owned; it outlives
  // the sessions that use it).
  void AddReader(uint64_t key, LocalRecordingReader* reader, const std::string& name);
  // Opens the recording set in `folder` (UTF-8) under the archive id `key`,
  // which becomes the default key; returns its number of channels. A set
  // opened again under the same key replaces the earlier one for new
  // readings (readings already open go on with the earlier one).
  int OpenFolder(const std::string& folder, uint64_t key);
  // The channels of every set opened, by archive id.
  std::vector<LocalChannel> Channels() const;
  uint64_t DefaultKey() const;
  // The reader stored under exactly `key` (0: the default key); null when none.
  LocalRecordingReader* Find(uint64_t key) const;
  int32_t Count() const;
  SysUtils::IAllocator* Allocator() const { return allocator_; }

  // The registry of the local export: a reading through a LocalPlaybackHandle
  // that the export itself paces, one block per read.
  void* OpenReader(uint64_t serverId, uint32_t deviceHigh, uint32_t deviceLow, FrameSink sink, void* user,
                   int32_t mode) override;
  void ReadNextForward(void* handle) override;
  void CloseReader(void* handle) override;

 private:
  struct Entry {
    LocalRecordingReader* reader = nullptr;
    std::string name;
  };
  mutable std::mutex lock_;
  int32_t count_ = 0;
  SysUtils::IAllocator* allocator_;
  uint64_t defaultKey_ = 0;
  std::map<uint64_t, Entry> readers_;
  // Readers of opened folders: kept until the store goes, since a reading
  // may still use one that a later opening replaced.
  std::vector<std::unique_ptr<LocalRecordingReader>> owned_;
  std::map<uint64_t, const LocalArchiveReader*> archives_;  // the set each key reads now
};

// Wide text to UTF-8, cut at whole characters to at most `limit` bytes; a
// value that is no character becomes U+FFFD. The process locale is not involved.
std::string Utf8FromWide(const wchar_t* text, size_t limit);

}  // namespace Streaming
