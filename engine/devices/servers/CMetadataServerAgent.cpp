/*
 * Answers lookups in a table of plugin texts that is replaced as a whole under pluginLock, and
 * turns recording-log queries into queued requests.
 */
#include "engine/devices/servers/CMetadataServerAgent.h"

bool CMetadataServerAgent::HasPlugin(const QByteArray &pluginId) {
  std::lock_guard<std::mutex> guard(pluginLock);
  return plugins.count(pluginId) != 0;
}

// An empty result means an unknown id or an empty stored text; HasPlugin() tells the two apart.
QByteArray CMetadataServerAgent::GetPluginText(const QByteArray &pluginId) {
  std::lock_guard<std::mutex> guard(pluginLock);
  auto found = plugins.find(pluginId);
  return found == plugins.end() ? QByteArray() : found->second;
}

void CMetadataServerAgent::SetPluginTable(const std::map<QByteArray, QByteArray> &table) {
  std::lock_guard<std::mutex> guard(pluginLock);
  plugins = table;
}

void CMetadataServerAgent::QueueRecordingLogRequest(const SourcePairList &sources, time64_t start, time64_t end,
                                                    int requestKind) {
  SServerRequest request;
  request.type = kRequestLog;
  request.logKind = kLogRequestRecording;
  request.sources = sources;
  request.startTime = start;
  request.endTime = end;
  // requestKind travels in the flag field, apart from logKind.
  request.flag = requestKind;
  Queue(request);
}
