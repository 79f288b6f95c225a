// Where plug-ins come from: "lib<name>.so" in the executable's own folder,
// and nowhere else. A plug-in is code, so the file is checked before it is
// loaded: a file that others could have replaced is refused.
#pragma once

#include <string>

namespace rodex {

// Full path of "lib<name>.so" beside the executable; empty for a name that
// is not a plain file name, or when the executable's folder is unknown.
std::string PluginPath(const std::string& name);

// Whether `path` may be loaded: a regular file (not a link) owned by the
// process's user or by root, neither it nor its folder writable by others.
bool PluginFileIsTrusted(const std::string& path);

}  // namespace rodex
