// The export request that travels from the export controller through the
// video export driver into an export session, the driver's interface and
// callbacks, and the codes both report.
#pragma once

#include <cstdint>

#include "engine/streaming/live/ConnectInfo.h"
#include "engine/streaming/live/FrameInfo.h"

namespace Streaming {

constexpr int kExportTextBytes = 260;
constexpr int kExportProfileCount = 6;

struct SExportParam {
  SConnectInfo connection;
  int32_t kind = -1;  // ExportContainer
  time64_t startTime = 0;
  time64_t endTime = 0;
  int32_t exportOption = 0;  // carried, never read by the export
  uint8_t excludeAudio = 0;
  uint8_t passThrough = 0;                    // 1: coded frames written as received
  char path[kExportTextBytes] = {};           // output file name without extension (UTF-8)
  char watermarkText[kExportTextBytes] = {};  // stored in every finished file's seal
  int32_t exportId = 0;                       // first argument of every callback
  int32_t outWidth = 0;                       // decoded export: 0 keeps the decoded size
  int32_t outHeight = 0;
};

struct SExportFormat {
  int32_t kind = 0;
  char name[kExportTextBytes] = {};
  int32_t profileCount = 0;
  char profiles[kExportProfileCount][kExportTextBytes] = {};
};

// Codes of the driver's error/data callback.
enum ExportCode : int32_t {
  kExportDone = 0,  // value 100: finished (extra: last part number); value 0: the writer asked to stop
  kExportProgress = 1,
  kExportRefused = 7,
  kExportWriteFailed = 12,
  kExportConnectionFailed = 13,
};

// Status codes an export session reports to its status callback.
enum ExportSessionStatus : int32_t {
  kEPConnected = 0,
  kEPConnectionFailed = 1,
  kEPDisconnected = 2,
  kEPDisconnectFailed = 3,
  kEPRefused = 4,
  kEPFault5001 = 5,
  kEPVideoPartTaken = 6,
  kEPFault1044 = 7,
  kEPDecoderBuilt = 8,
  kEPFinished = 9,
  kEPClosedWhileWaiting = 10,
  kEPWriterStop = 12,
  kEPWriteFailed = 13,
  kEPFault1002 = 14,
};

// Value ids of EPSession::getValue.
enum ExportValueId : int32_t {
  kValueLastWrittenTime = 0x10000000,  // int64
  kValuePartCounter = 0x10000001,      // int32
};

// Pictures of a decoded export before they are written: 24-bit pixels in
// blue, green, red order, bottom row first. The callback may draw on them.
typedef void (*ExportOsdCallback)(int32_t exportId, uint8_t* picture, int32_t width, int32_t height, time64_t time,
                                  void* user);
typedef void (*ExportDataCallback)(int32_t exportId, int32_t code, int64_t value, int32_t extra, void* user);

class IExport {
 public:
  virtual ~IExport() = default;
  // 1 when the export was started, else 0.
  virtual int start(const SExportParam& param, ExportOsdCallback osd, void* osdUser, ExportDataCallback data,
                    void* dataUser) = 0;
  virtual void stop() = 0;
  // formats null: only the count. 0 when count is null.
  virtual int getFormats(SExportFormat* formats, int32_t* count) = 0;
};

// What an export session hands to its owner: every picture (deliver-only
// mode and decoded export) and every status code.
struct EPCallbacks {
  typedef void (*FrameCallback)(time64_t time, const uint8_t* data, int32_t size, int32_t width, int32_t height,
                                const IPBPlayer::frameInfo* info, void* user);
  typedef void (*StatusCallback)(int32_t code, void* user);
  FrameCallback frame = nullptr;
  void* frameUser = nullptr;
  StatusCallback status = nullptr;
  void* statusUser = nullptr;
};

}  // namespace Streaming
