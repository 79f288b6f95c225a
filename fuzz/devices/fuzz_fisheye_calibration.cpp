// Hands the fisheye calibration reader one arbitrary answer, as the
// recording-server agent does with the text the server sent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/devices/support/FisheyeCalibration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // zero-terminated copy
  CalibrateParameterList list;
  std::string error;
  const bool ok = ParseFisheyeCalibrationXml(text.c_str(), list, error);
  // A failure always says why.
  if (!ok && error.empty()) __builtin_trap();
  return 0;
}
