// Real media fixtures for tests: made by the ffmpeg and sox tools on first use
// and kept in the build tree, so every test process after the first reuses them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestMedia {

// Folder that holds the generated fixtures ($SENTROVA_TEST_MEDIA or the build tree's default).
std::string mediaDir();

// Runs `tool args` once to produce `name` in mediaDir() and returns its full path.
// `args` must contain the placeholder {out} where the output file goes; the tool
// writes to a temporary name that is renamed into place, so concurrent tests that
// ask for the same fixture never see a half-written file. Returns "" on failure.
std::string makeWithFfmpeg(const std::string& name, const std::string& args);
std::string makeWithSox(const std::string& name, const std::string& args);

// Reads a whole file; empty on failure.
std::vector<uint8_t> readFile(const std::string& path);

// Runs a shell command and returns its exit status (-1 when it could not run).
int run(const std::string& command);

// Runs a shell command and returns what it printed on standard output.
std::string capture(const std::string& command);

// Quotes a value for the shell.
std::string shellQuote(const std::string& value);

}  // namespace TestMedia
