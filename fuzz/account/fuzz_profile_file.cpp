// Feeds arbitrary bytes to the profile reader as a download reply reaches
// it, on both device kinds, and writes back whatever it read.

#include <cstddef>
#include <cstdint>

#include "Classes/Account/ProfileFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1024 * 1024) return 0;
  const QByteArray text(reinterpret_cast<const char *>(data), int(size));
  for (const bool tablet : {true, false}) {
    if (const auto profile = sb::ProfileFile::parse(text, tablet))
      (void)sb::ProfileFile::generate(profile->sites, profile->views);
  }
  return 0;
}
