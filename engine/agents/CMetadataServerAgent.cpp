#include "engine/agents/CMetadataServerAgent.h"

bool CMetadataServerAgent::HasPlugin(const QByteArray &pluginId) {
  std::lock_guard<std::mutex> guard(pluginLock);
  return plugins.count(pluginId) != 0;
}

QByteArray CMetadataServerAgent::GetPluginText(const QByteArray &pluginId) {
  std::lock_guard<std::mutex> guard(pluginLock);
  auto found = plugins.find(pluginId);
  return found == plugins.end() ? QByteArray() : found->second;
}

void CMetadataServerAgent::SetPluginTable(const std::map<QByteArray, QByteArray> &table) {
  std::lock_guard<std::mutex> guard(pluginLock);
  plugins = table;
}

// The metadata log and search chain is not spoken yet: no status either.
void CMetadataServerAgent::GetPresentServerBasicStatus() {}
