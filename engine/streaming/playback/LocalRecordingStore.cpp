/*
 * Keeps recording readers by key and runs the local export's readings over them. OpenFolder and
 * AddReader fill the same map, and Find serves it, taking key 0 as the folder opened last. Archive
 * readers stay in owned_ even when their key is given to another reader, so a pointer handed out
 * earlier still holds for the store's lifetime. lock_ guards the maps but not the reading itself,
 * which runs on an ExportReading that its caller holds from OpenReader to CloseReader.
 */
#include "engine/streaming/playback/LocalRecordingStore.h"

#include "engine/streaming/playback/LocalArchiveReader.h"
#include "engine/streaming/playback/LocalPlaybackHandle.h"
#include "sysutils/ExtBufMgr.h"

namespace Streaming {

namespace {

// One reading of the local export: the handle hands its frames to the sink.
struct ExportReading {
  ILocalRecordingRegistry::FrameSink sink = nullptr;
  void* user = nullptr;
  bool endSent = false;
  // Calls back with this object's address as its user data, so the object must stay where it was
  // allocated while the handle lives.
  std::unique_ptr<LocalPlaybackHandle> handle;

  static void OnData(const uint8_t* data, uint32_t size, time64_t time, const char* mime, bool keyFrame, bool flip,
                     int32_t fisheye1, int32_t fisheye2, const char* fileName, void* self) {
    ExportReading* r = static_cast<ExportReading*>(self);
    if (!data) {
      // The end of the stored data is marked once, however often it is met again.
      if (r->endSent) return;
      r->endSent = true;
      r->sink(nullptr, 0, 0, mime, false, false, -1, -1, fileName, r->user);
      return;
    }
    // The handle's payloads are at most kLocalPayloadLimit bytes: the count fits.
    r->sink(data, static_cast<int32_t>(size), time, mime, keyFrame, flip, fisheye1, fisheye2, fileName, r->user);
  }
};

}  // namespace

LocalRecordingStore::LocalRecordingStore(SysUtils::IAllocator* allocator) : allocator_(allocator) {}

LocalRecordingStore::~LocalRecordingStore() = default;

void LocalRecordingStore::AddFile(const LocalFileRecord&, int32_t, int64_t) {}

// Only the pointer is kept: the reader remains its owner's and must outlive its use here. The
// default key does not change.
void LocalRecordingStore::AddReader(uint64_t key, LocalRecordingReader* reader, const std::string& name) {
  if (!reader) return;
  std::lock_guard<std::mutex> lock(lock_);
  Entry& e = readers_[key];
  if (!e.reader) ++count_;
  e.reader = reader;
  e.name = name;
  // A folder formerly open under this key would otherwise still be listed by Channels, though Find
  // now gives another reader.
  archives_.erase(key);
}

int LocalRecordingStore::OpenFolder(const std::string& folder, uint64_t key) {
  // Built before the lock is taken, since listing the folder reads the disk and would hold up
  // other callers.
  std::unique_ptr<LocalArchiveReader> reader(new LocalArchiveReader(folder));
  const int channels = static_cast<int>(reader->Channels().size());
  std::lock_guard<std::mutex> lock(lock_);
  Entry& e = readers_[key];
  // A key in use is replaced, not counted again. A folder that cannot be read is registered all
  // the same and returns 0 channels.
  if (!e.reader) ++count_;
  e.reader = reader.get();
  e.name = folder;
  archives_[key] = reader.get();
  owned_.push_back(std::move(reader));
  defaultKey_ = key;
  return channels;
}

// Lists opened folders only; readers given to AddReader do not appear. archiveId is the key under
// which Find knows the folder.
std::vector<LocalChannel> LocalRecordingStore::Channels() const {
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<LocalChannel> out;
  for (const auto& archive : archives_) {
    for (const LocalArchiveReader::Channel& c : archive.second->Channels()) {
      LocalChannel channel;
      channel.archiveId = archive.first;
      channel.channelId = c.id;
      channel.deviceName = c.deviceName;
      channel.channelName = c.channelName;
      out.push_back(channel);
    }
  }
  return out;
}

uint64_t LocalRecordingStore::DefaultKey() const {
  std::lock_guard<std::mutex> lock(lock_);
  return defaultKey_;
}

int32_t LocalRecordingStore::Count() const {
  std::lock_guard<std::mutex> lock(lock_);
  return count_;
}

LocalRecordingReader* LocalRecordingStore::Find(uint64_t key) const {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = readers_.find(key == 0 ? defaultKey_ : key);
  return it == readers_.end() ? nullptr : it->second.reader;
}

void* LocalRecordingStore::OpenReader(uint64_t serverId, uint32_t deviceHigh, uint32_t deviceLow, FrameSink sink,
                                      void* user, int32_t) {
  // The reader asked for is told its own key, not the one opened last.
  const uint64_t key = serverId == 0 ? DefaultKey() : serverId;
  LocalRecordingReader* reader = Find(key);
  // OnData calls the sink unchecked, so a reading without one is refused here.
  if (!reader || !sink) return nullptr;
  LocalRecordingReader::OpenRequest request;
  request.key = key;
  request.deviceHigh = deviceHigh;
  request.deviceLow = deviceLow;
  std::unique_ptr<ExportReading> reading(new ExportReading);
  reading->sink = sink;
  reading->user = user;
  SysUtils::IAllocator* allocator = allocator_ ? allocator_ : &SysUtils::ExtBufMgrAllocator::instance();
  reading->handle.reset(
      new LocalPlaybackHandle(reader, request, &ExportReading::OnData, reading.get(), nullptr, allocator));
  // A camera the recording does not hold is no recording either.
  if (!reading->handle->IsOpen()) return nullptr;
  // The caller owns the reading from here on and gives it back through CloseReader, exactly once.
  return reading.release();
}

void LocalRecordingStore::ReadNextForward(void* handle) {
  if (ExportReading* reading = static_cast<ExportReading*>(handle)) reading->handle->ReadBlockFrames();
}

void LocalRecordingStore::CloseReader(void* handle) { delete static_cast<ExportReading*>(handle); }

// limit counts bytes of the result, without a terminator.
std::string Utf8FromWide(const wchar_t* text, size_t limit) {
  std::string out;
  if (!text) return out;
  for (; *text; ++text) {
    uint32_t c = static_cast<uint32_t>(*text);
    // Surrogates and values above 0x10FFFF have no UTF-8 form and become the replacement
    // character; a negative wchar_t turns into a huge value and lands here too.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    char bytes[4];
    size_t n;
    if (c < 0x80) {
      bytes[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (c >> 6));
      bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      // For example 0x20AC gives E2 82 AC.
      bytes[0] = static_cast<char>(0xE0 | (c >> 12));
      bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | (c >> 18));
      bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
      n = 4;
    }
    // Stops before a character that would not fit whole, so the text is never cut inside one: "a"
    // and 0x20AC need 4 bytes, and a limit of 3 leaves just "a".
    if (out.size() + n > limit) break;
    out.append(bytes, n);
  }
  return out;
}

}  // namespace Streaming
