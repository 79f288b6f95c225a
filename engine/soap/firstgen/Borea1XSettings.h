#pragma once

#include <cstdint>

namespace Borea1X {

// Settings of the first-generation management client. Tests change them
// before they call; each call reads them when it starts.
struct Settings {
  // Largest E-Map image or icon sent or accepted, in bytes. A bigger upload
  // is refused before anything is sent; a bigger attachment in a reply is
  // not taken as the image. The whole reply is bounded by the SOAP
  // bindings' message size as well.
  std::uint64_t maxImageSize = 32ULL * 1024 * 1024;
};

Settings &settings();

}  // namespace Borea1X
