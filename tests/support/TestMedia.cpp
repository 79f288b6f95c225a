/*
 * Builds media fixtures by running command-line tools through the shell, and offers the shell and
 * file helpers the tests use directly. Both makers go through make(), which returns a cached file
 * at once, or else runs the tool on a temporary name and renames the result. The file system is
 * the only state shared between calls and processes.
 */
#include "support/TestMedia.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace TestMedia {
namespace {

bool exists(const std::string& path) {
  // An empty file counts as absent, so a tool that exits with 0 but writes nothing still fails.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

std::string replaceOut(std::string args, const std::string& out) {
  const std::string key = "{out}";
  // The search resumes after the inserted path, so a path that itself contains the placeholder
  // cannot loop.
  for (size_t pos = args.find(key); pos != std::string::npos; pos = args.find(key, pos + out.size()))
    args.replace(pos, key.size(), out);
  return args;
}

std::string make(const char* tool, const std::string& name, const std::string& args) {
  const std::string dir = mediaDir();
  const std::string path = dir + "/" + name;
  // The name alone is the cache key: changed arguments need a new name, or the old file is
  // returned.
  if (exists(path)) return path;
  run("mkdir -p " + shellQuote(dir));
  // Keep the extension last so the tools still pick the container from it.
  const std::string tmp = dir + "/tmp." + std::to_string(::getpid()) + "." + name;
  const std::string cmd = std::string(tool) + " " + replaceOut(args, shellQuote(tmp)) + " >/dev/null 2>&1";
  if (run(cmd) != 0 || !exists(tmp)) {
    std::remove(tmp.c_str());
    return "";
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return "";
  return path;
}

}  // namespace

std::string mediaDir() {
  const char* env = std::getenv("SENTROVA_TEST_MEDIA");
  return env && *env ? env : SENTROVA_DEFAULT_TEST_MEDIA;
}

std::string makeWithFfmpeg(const std::string& name, const std::string& args) {
  return make(SENTROVA_FFMPEG_TOOL " -nostdin -y -hide_banner -loglevel error", name, args);
}

std::string makeWithSox(const std::string& name, const std::string& args) {
  return make(SENTROVA_SOX_TOOL, name, args);
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1) return -1;
  // A shell ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  // The exit status is dropped, so a failed command yields whatever it printed, perhaps nothing.
  return out;
}

std::string shellQuote(const std::string& value) {
  std::string q = "'";
  for (char c : value) {
    // Closes the quotes, adds an escaped quote and reopens them: a'b becomes 'a'\''b'.
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

}  // namespace TestMedia
