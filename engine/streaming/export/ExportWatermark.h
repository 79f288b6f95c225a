// Sealing of exported files: a 208-byte watermark record with the file's
// time span, a text and a sealed digest (MD5 of the finished file, with the
// digest field zero, followed by a key, combined with a mask), placed into
// the padding an AVI or ASF file carries near its start or appended to a MOV
// file; and the check that recomputes the seal.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/streaming/common/BrokenDownTime.h"
#include "sysutils/Time64.h"

namespace Streaming {

// The Padding Object's identifier, 1806D474-CADF-4509-A4BA-9AABCB96AAE8, in
// the byte order of the file (the mixed-endian GUID layout ASF headers use).
inline constexpr uint8_t kAsfPaddingGuid[16] = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                                0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};

constexpr size_t kWatermarkBytes = 208;
constexpr size_t kWatermarkTextMax = 143;

// Container kinds of an export.
enum ExportContainer : int {
  kContainerAsf = 0,
  kContainerAvi1 = 1,
  kContainerAvi2 = 2,
  kContainerAvi3 = 3,
  kContainerMov = 4,
};

// The seal's key and mask and the text of a request that gives none. Every
// build that is to produce or check the same seals must use the same values.
struct WatermarkSettings {
  std::array<uint8_t, 16> digestKey{
      {0x53, 0x6E, 0x74, 0x72, 0x76, 0x61, 0x2D, 0x57, 0x4D, 0x2D, 0x6B, 0x65, 0x79, 0x2D, 0x30, 0x31}};
  std::array<uint8_t, 16> digestMask{
      {0xA5, 0x3C, 0x96, 0x0F, 0x5A, 0xC3, 0x69, 0xF0, 0x1E, 0xE1, 0x2D, 0xD2, 0x4B, 0xB4, 0x78, 0x87}};
  std::string defaultText = "Exported recording; sealed at the end of export.";  // 48 characters
};
WatermarkSettings& watermarkSettings();

// Finishes an exported file by its container kind (1 to 3 AVI, 4 MOV, 0
// ASF; other kinds are left alone). text null: the default text.
int FinishExportFile(const char* fileName, int container, time64_t firstFrame, time64_t lastFrame, const char* text);
// 1 when the file was opened (and sealed where a place was found), else 0.
int WatermarkAviAsf(const char* fileName, const char* extension, const BrokenDownTime& first,
                    const BrokenDownTime& last, const char* text);
int WatermarkMov(const char* fileName, const char* extension, const BrokenDownTime& first, const BrokenDownTime& last,
                 const char* text);

// The record as it is written, with a zero digest field.
std::array<uint8_t, kWatermarkBytes> BuildWatermarkRecord(const BrokenDownTime& first, const BrokenDownTime& last,
                                                          const char* text);

// Whether a finished file's seal matches its bytes (false for a file
// without a record, or one that cannot be read).
bool CheckWatermark(const char* fileName, int container);

}  // namespace Streaming
