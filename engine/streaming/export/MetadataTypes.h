// Records of the metadata search and the metadata export: the query with
// its sources and optional text rule, and the export request.
#pragma once

#include <cstdint>

#include "engine/streaming/export/ExportTypes.h"
#include "sysutils/RefcntPointer.h"
#include "sysutils/Time64.h"

namespace Streaming {

// One compare item of a rule: kind 0 compares a tag's value, any other kind looks for a keyword.
struct MetadataCompareItem {
  int32_t kind = 1;
  char tag[kExportTextBytes] = {};
  int32_t compare = 0;
  char value[kExportTextBytes] = {};
  char keyword[kExportTextBytes] = {};
};

struct MetadataRule {
  uint8_t matchCase = 0;
  uint8_t matchWholeWord = 0;
  int32_t textAdvance = 0;
  int64_t compareCount = 0;
  const MetadataCompareItem* compares = nullptr;
};

struct MetadataSourceId {
  uint64_t serverId = 0;
  uint64_t deviceId = 0;
};

struct SMetadataQuery {
  uint32_t sessionId = 0;
  uint64_t serverId = 0;
  char host[kExportTextBytes] = {};
  int32_t port = 0;
  char user[kExportTextBytes] = {};
  char password[kExportTextBytes] = {};
  uint8_t includeContent = 1;
  time64_t startTime = 0;
  time64_t endTime = 0;
  int64_t sourceCount = 0;
  const MetadataSourceId* sources = nullptr;
  const MetadataRule* rule = nullptr;  // may be absent
};

struct SExportMetadataParam {
  SConnectInfo connection;  // the ids name the metadata source
  time64_t startTime = 0;
  time64_t endTime = 0;
  int32_t kind = -1;  // -1 no video file, 0 ASF, 2 AVI
  int32_t reserved = 0;
  int32_t width = 0;  // 0: no pictures
  int32_t height = 0;
  char path[kExportTextBytes] = {};
};

// Data callback of a metadata query: (time, content, size, information, user).
typedef void (*QueryMetadataDataCallback)(time64_t time, SysUtils::RefcntPointer* data, int32_t size,
                                          const IPBPlayer::frameInfo* info, void* user);
typedef void (*QueryMetadataErrorCallback)(int32_t code, void* user);
// Data callback of a metadata export: a transaction (width and height 0) or a picture to draw.
typedef void (*ExportMetadataDataCallback)(time64_t time, SysUtils::RefcntPointer* data, int32_t size, int32_t width,
                                           int32_t height, const IPBPlayer::frameInfo* info, void* user);
// Progress callback: kind 1 progress, 0 the end (100), 7 failure, 6 unsupported container kind.
typedef void (*ExportMetadataProgressCallback)(int32_t kind, int32_t percent, void* user);

}  // namespace Streaming
