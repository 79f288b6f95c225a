// Lists the sub-folders of a folder of local recordings as full wide-text
// paths, over a small directory-search layer (first, next, close) built on
// the POSIX directory functions.
#pragma once

#include <sys/stat.h>

#include <list>
#include <string>

namespace Streaming {

constexpr size_t kFindPathBytes = 259;  // composed paths are cut to this many bytes

struct FindData {
  struct stat status {};
  char nameBuffer[264] = {};
  const char* name = nameBuffer;
};

struct FindHandle;

// No handle for absent arguments, a folder that cannot be opened, or one
// without any entry whose status can be read; else the first such entry.
FindHandle* FindFirstEntry(const char* folder, FindData* data);
// 1 with the next entry ("." and ".." and entries without a status are
// skipped), 0 at the end or for absent arguments.
int FindNextEntry(FindHandle* handle, FindData* data);
// 0 for an absent handle; else closes the search and gives 1.
int CloseFind(FindHandle* handle);

class CFileFinder {
 public:
  explicit CFileFinder(const char* folder);
  ~CFileFinder();
  CFileFinder(const CFileFinder&) = delete;
  CFileFinder& operator=(const CFileFinder&) = delete;

  // Appends the full path of every sub-folder, in directory order; 1 when
  // the folder could be searched, 0 otherwise.
  int ListSubfolders(std::list<std::wstring>* out);

 private:
  std::string folder_;
  FindHandle* handle_ = nullptr;
  FindData data_;
};

// At most `max` bytes of the text, never cut inside a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t max);

// UTF-8 to wide text (UTF-32); a byte that starts no valid sequence becomes
// U+FFFD. The process locale is not involved.
std::wstring WideFromUtf8(const std::string& text);

}  // namespace Streaming
