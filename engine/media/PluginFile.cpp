/*
 * Derives a plug-in's path from the location of the running executable, and decides by file type,
 * owner and mode bits whether a file may be loaded. The second check accepts any absolute path,
 * not just one that PluginPath built.
 */
#include "engine/media/PluginFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace rodex {
namespace {

constexpr char kSelfExe[] = "/proc/self/exe";

bool OwnedAndClosed(const struct stat& st) {
  const bool owner = st.st_uid == ::geteuid() || st.st_uid == 0;
  return owner && (st.st_mode & S_IWOTH) == 0;
}

}  // namespace

std::string PluginPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
  char exe[PATH_MAX];
  // readlink writes no terminator, so one byte is kept back for it.
  const ssize_t n = ::readlink(kSelfExe, exe, sizeof exe - 1);
  if (n <= 0) return {};
  exe[n] = '\0';
  const char* slash = std::strrchr(exe, '/');
  if (!slash) return {};
  return std::string(exe, static_cast<size_t>(slash - exe)) + "/lib" + name + ".so";
}

bool PluginFileIsTrusted(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  struct stat file;
  if (::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode) || !OwnedAndClosed(file)) return false;
  const std::string folder = path.substr(0, path.rfind('/'));
  struct stat dir;
  // For a file directly under the root, such as /x.so, the folder part is empty and stands for the
  // root.
  if (::stat(folder.empty() ? "/" : folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return false;
  return OwnedAndClosed(dir);
}

}  // namespace rodex
