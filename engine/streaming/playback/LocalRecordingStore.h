// The local mode's store of recordings: readers of local recordings keyed by
// the server id a session's record names. Local sessions open their reading
// handle through it. This system ships no reader of local recordings: adding
// a file keeps nothing, and only a reader added as such fills the store.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace SysUtils {
class IAllocator;
}

namespace Streaming {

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

// A local file as the store is handed it.
struct LocalFileRecord {
  int32_t kind = 0;
  char path[260] = {};
};

class LocalRecordingStore {
 public:
  explicit LocalRecordingStore(SysUtils::IAllocator* allocator) : allocator_(allocator) {}
  LocalRecordingStore(const LocalRecordingStore&) = delete;
  LocalRecordingStore& operator=(const LocalRecordingStore&) = delete;

  // Keeps nothing: no reader of local recordings exists in this system.
  void AddFile(const LocalFileRecord& record, int32_t value, int64_t datum);
  // A reader of local recordings, found under key (not owned; it outlives
  // the sessions that use it).
  void AddReader(uint64_t key, LocalRecordingReader* reader, const std::string& name);
  uint64_t DefaultKey() const { return defaultKey_; }
  // The reader stored under exactly `key` (0: the default key); null when none.
  LocalRecordingReader* Find(uint64_t key) const;
  int32_t Count() const { return count_; }
  SysUtils::IAllocator* Allocator() const { return allocator_; }

 private:
  struct Entry {
    LocalRecordingReader* reader = nullptr;
    std::string name;
  };
  int32_t count_ = 0;
  SysUtils::IAllocator* allocator_;
  uint64_t defaultKey_ = 0;
  std::map<uint64_t, Entry> readers_;
};

// Wide text to UTF-8, cut at whole characters to at most `limit` bytes; a
// value that is no character becomes U+FFFD. The process locale is not involved.
std::string Utf8FromWide(const wchar_t* text, size_t limit);

}  // namespace Streaming
