#include "engine/streaming/playback/LocalArchiveReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>

#include "engine/streaming/common/FileFinder.h"
#include "engine/streaming/playback/LocalPlaybackHandle.h"

namespace Streaming {

namespace {

struct Block {
  std::string name;
  std::string path;
  uint32_t codec = 0;
};

struct Cursor {
  std::vector<Block> blocks;
  size_t next = 0;
};

// The real path of `path` when it lies inside the folder whose real path is
// `root`; empty otherwise.
std::string Inside(const std::string& root, const std::string& path) {
  if (root.empty()) return std::string();
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return std::string();
  const std::string resolved(real);
  std::free(real);
  const std::string prefix = root.back() == '/' ? root : root + "/";
  if (resolved.size() > prefix.size() && resolved.compare(0, prefix.size(), prefix) == 0) return resolved;
  return std::string();
}

// The folder's name as shown. A line feed would split it where the listing
// joins the device and the channel name: control characters become blanks.
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return name;
}

// The folder's sub-folders inside the archive, in name order: (name, real path).
std::vector<std::pair<std::string, std::string>> Subfolders(const std::string& root, const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  std::list<std::wstring> listed;
  CFileFinder finder(folder.c_str());
  finder.ListSubfolders(&listed);
  for (const std::wstring& wide : listed) {
    const std::string path = Utf8FromWide(wide.c_str(), kFindPathBytes + 1);
    // The finder cuts longer paths: such an entry may name another folder.
    if (path.size() >= kFindPathBytes) continue;
    const std::string real = Inside(root, path);
    if (!real.empty()) out.emplace_back(NameOf(path), real);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The four-character code of a block file's name, 0 when it names no block.
uint32_t BlockCodec(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot != 5) return 0;
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) code |= static_cast<uint32_t>(static_cast<uint8_t>(name[dot + 1 + i])) << (8 * i);
  return LocalVideoMime(code).empty() ? 0 : code;
}

std::vector<Block> Blocks(const std::string& root, const std::string& folder) {
  std::vector<Block> out;
  FindData entry;
  FindHandle* search = FindFirstEntry(folder.c_str(), &entry);
  if (!search) return out;
  do {
    if (!S_ISREG(entry.status.st_mode)) continue;
    Block b;
    b.name = entry.name;
    b.codec = BlockCodec(b.name);
    const std::string path = folder + "/" + b.name;
    // The finder took the status of a cut path: it may belong to another file.
    if (!b.codec || path.size() >= kFindPathBytes) continue;
    b.path = Inside(root, path);
    if (!b.path.empty()) out.push_back(b);
  } while (FindNextEntry(search, &entry) == 1);
  CloseFind(search);
  std::sort(out.begin(), out.end(), [](const Block& a, const Block& b) { return a.name < b.name; });
  return out;
}

// The size of a block file that can be read whole; 0 for any other.
uint64_t ReadableSize(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return 0;
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  return size > kLocalBlockFileLimit ? 0 : size;
}

}  // namespace

LocalArchiveReader::LocalArchiveReader(const std::string& folder) {
  if (char* real = realpath(folder.c_str(), nullptr)) {
    root_ = real;
    std::free(real);
  }
  if (root_.empty()) return;
  uint32_t deviceNumber = 0;
  for (const auto& device : Subfolders(root_, root_)) {
    ++deviceNumber;
    uint32_t channelNumber = 0;
    for (const auto& channel : Subfolders(root_, device.second)) {
      ++channelNumber;
      Channel c;
      c.id = static_cast<uint64_t>(deviceNumber) << 32 | channelNumber;
      c.deviceName = device.first;
      c.channelName = channel.first;
      c.path = channel.second;
      channels_.push_back(c);
    }
  }
}

void* LocalArchiveReader::Open(const OpenRequest& request, int) {
  const uint64_t id = static_cast<uint64_t>(request.deviceHigh) << 32 | request.deviceLow;
  for (const Channel& c : channels_) {
    if (c.id != id) continue;
    std::unique_ptr<Cursor> cursor(new Cursor);
    cursor->blocks = Blocks(root_, c.path);
    return cursor.release();
  }
  return nullptr;
}

void LocalArchiveReader::Close(void* handle) { delete static_cast<Cursor*>(handle); }

bool LocalArchiveReader::ReadBlock(void* handle, uint8_t* buffer, uint32_t capacity, int32_t* needed, uint32_t* length,
                                   uint32_t* codec) {
  Cursor* cursor = static_cast<Cursor*>(handle);
  if (!cursor || !needed || !length || !codec) return false;
  *length = 0;
  // Files that cannot be read whole are passed over, so one bad file does
  // not end the recording.
  uint64_t size = 0;
  while (cursor->next < cursor->blocks.size() && (size = ReadableSize(cursor->blocks[cursor->next].path)) == 0)
    ++cursor->next;
  if (cursor->next >= cursor->blocks.size()) {
    *needed = 0;
    return true;
  }
  *needed = static_cast<int32_t>(size);
  if (!buffer) return true;
  const Block& block = cursor->blocks[cursor->next++];
  FILE* file = std::fopen(block.path.c_str(), "rb");
  if (!file) return false;
  const size_t got = std::fread(buffer, 1, capacity, file);
  // A file that grew past the buffer since it was sized is not cut short.
  const bool whole = got > 0 && std::fgetc(file) == EOF;
  std::fclose(file);
  if (!whole) return false;
  *length = static_cast<uint32_t>(got);
  *codec = block.codec;
  return true;
}

}  // namespace Streaming
