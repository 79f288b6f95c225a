#include "engine/streaming/playback/LocalRecordingStore.h"

namespace Streaming {

void LocalRecordingStore::AddFile(const LocalFileRecord&, int32_t, int64_t) {}

void LocalRecordingStore::AddReader(uint64_t key, LocalRecordingReader* reader, const std::string& name) {
  if (!reader) return;
  Entry& e = readers_[key];
  if (!e.reader) ++count_;
  e.reader = reader;
  e.name = name;
}

LocalRecordingReader* LocalRecordingStore::Find(uint64_t key) const {
  auto it = readers_.find(key == 0 ? defaultKey_ : key);
  return it == readers_.end() ? nullptr : it->second.reader;
}

std::string Utf8FromWide(const wchar_t* text, size_t limit) {
  std::string out;
  if (!text) return out;
  for (; *text; ++text) {
    uint32_t c = static_cast<uint32_t>(*text);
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
    if (out.size() + n > limit) break;
    out.append(bytes, n);
  }
  return out;
}

}  // namespace Streaming
