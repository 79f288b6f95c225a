/*
 * Walks a directory with opendir and readdir, and turns the paths of its sub-folders into wide
 * text. The search functions pass a heap-allocated handle that owns the open directory, and
 * CFileFinder keeps one only while a listing runs. Paths are cut to a byte limit on a character
 * boundary before they are decoded.
 */
#include "engine/streaming/common/FileFinder.h"

#include <dirent.h>

#include <cstring>

namespace Streaming {

namespace {

constexpr size_t kWidePathMax = 260;

std::string compose(const std::string& folder, const char* name) {
  return CutUtf8(folder + "/" + name, kFindPathBytes);
}

bool dotEntry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

}  // namespace

std::string CutUtf8(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte dropped; while it is a continuation byte the cut moves back. Cutting
  // the bytes 61 C3 A9 to 2 leaves only 61.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

struct FindHandle {
  DIR* dir = nullptr;
  std::string folder;
  ~FindHandle() {
    if (dir) closedir(dir);
  }
};

FindHandle* FindFirstEntry(const char* folder, FindData* data) {
  if (!folder || !data) return nullptr;
  auto* handle = new FindHandle();
  handle->folder = CutUtf8(folder, kFindPathBytes);
  handle->dir = opendir(handle->folder.c_str());
  // The first entry comes through FindNextEntry, so both calls skip the same entries. Deleting the
  // handle on failure also closes a directory that did open.
  if (!handle->dir || !FindNextEntry(handle, data)) {
    delete handle;
    return nullptr;
  }
  return handle;
}

int FindNextEntry(FindHandle* handle, FindData* data) {
  if (!handle || !data || !handle->dir) return 0;
  while (const dirent* entry = readdir(handle->dir)) {
    if (dotEntry(entry->d_name)) continue;
    struct stat status {};
    // stat follows symbolic links, so a link to a folder counts as a folder and a dangling link is
    // skipped.
    if (stat(compose(handle->folder, entry->d_name).c_str(), &status) != 0) continue;
    data->status = status;
    std::strncpy(data->nameBuffer, entry->d_name, sizeof data->nameBuffer - 1);
    data->nameBuffer[sizeof data->nameBuffer - 1] = '\0';
    // Points into the caller's own FindData, so the next successful call overwrites the name, and
    // a copied struct would still refer to the original's buffer.
    data->name = data->nameBuffer;
    return 1;
  }
  return 0;
}

int CloseFind(FindHandle* handle) {
  if (!handle) return 0;
  delete handle;
  return 1;
}

CFileFinder::CFileFinder(const char* folder) : folder_(CutUtf8(folder ? folder : "", kFindPathBytes)) {}

CFileFinder::~CFileFinder() { CloseFind(handle_); }

// A null handle_ means the search has yet to start; the first pass opens it and later passes
// advance it. A folder holding only files gives 1 and appends nothing.
int CFileFinder::ListSubfolders(std::list<std::wstring>* out) {
  for (;;) {
    if (!handle_) {
      handle_ = FindFirstEntry(folder_.c_str(), &data_);
      if (!handle_) return 0;
    } else if (!FindNextEntry(handle_, &data_)) {
      break;
    }
    if (!S_ISDIR(data_.status.st_mode) || dotEntry(data_.name)) continue;
    std::wstring wide = WideFromUtf8(compose(folder_, data_.name));
    if (wide.size() > kWidePathMax) wide.resize(kWidePathMax);
    if (out) out->push_back(wide);
  }
  CloseFind(handle_);
  // Cleared so that another call starts a new search and the destructor does not close this one
  // twice.
  handle_ = nullptr;
  return 1;
}

std::wstring WideFromUtf8(const std::string& text) {
  std::wstring out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    uint32_t c;
    size_t len;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F;
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F;
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07;
      len = 4;
    } else {
      out += L'\xFFFD';
      ++i;
      continue;
    }
    // The length is checked before any continuation byte is read, so a sequence cut off at the end
    // stays within the text.
    bool ok = i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Over-long forms, surrogates and values past U+10FFFF are not text.
    if (ok &&
        ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))))
      ok = false;
    if (!ok) {
      out += L'\xFFFD';
      // Only the lead byte is consumed, so the bytes after it are tried afresh: E2 82 41 gives two
      // U+FFFD and then A.
      ++i;
      continue;
    }
    out += static_cast<wchar_t>(c);
    i += len;
  }
  return out;
}

}  // namespace Streaming
