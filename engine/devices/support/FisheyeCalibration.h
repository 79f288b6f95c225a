// The fisheye calibration texts a recording server keeps per camera: one
// default and one per picture size. The engine carries them as they are.
#pragma once

#include <QMetaType>
#include <cstdint>
#include <string>
#include <vector>

struct CalibrateParameter {
  int32_t width = 0;
  int32_t height = 0;
  std::string calibrate;  // UTF-8
};

struct CalibrateParameterList {
  std::string defaultCalibrate;                  // UTF-8; empty when the answer has none
  std::vector<CalibrateParameter> specificList;  // document order
};
Q_DECLARE_METATYPE(CalibrateParameterList)

// Element names of the server's answer (compared case-sensitively).
extern const char kFisheyeDeviceListElement[];  // "fisheyeCalibrateParameterDeviceList"
extern const char kFisheyeDefaultElement[];     // "defaultCalibrate"
extern const char kFisheyeSpecificElement[];    // "specificList"
extern const char kFisheyeWidthElement[];       // "width"
extern const char kFisheyeHeightElement[];      // "height"
extern const char kFisheyeCalibrateElement[];   // "calibrate"

// The request's XML text naming one camera: the declaration, then
// "<deviceIdList><id>%1</id></deviceIdList>" with the id in decimal.
std::string MakeFisheyeCalibrationRequestXml(uint64_t cameraId);

// Reads the answer of getFisheyeCalibrateParameterList into `list` (which
// the caller passes empty). Each "calibrate" completes one entry with the
// "width" and "height" read since the previous one (0 when absent).
// True when the document was read to its end. On malformed XML, false with
// the reader's message in `error`; what was complete before stays in `list`.
bool ParseFisheyeCalibrationXml(const char *text, CalibrateParameterList &list, std::string &error);
