// Tunables of the audio filters, with their production values as defaults.
// Tests change them before they create the filters that read them.
#pragma once

#include <cstdint>

namespace rodex {

struct AudioSettings {
  // Pooled block each decoded part is written into.
  uint32_t decodedBlockBytes = 131072;
  // Pooled block each encoded AAC frame is written into.
  uint32_t encodedBlockBytes = 163840;
  // Upper bound of the AAC encoder's unread samples: an encoder that keeps
  // failing must not keep growing its store.
  uint32_t encoderStoreLimitBytes = 4u * 1024u * 1024u;
};

AudioSettings& audioSettings();

}  // namespace rodex
