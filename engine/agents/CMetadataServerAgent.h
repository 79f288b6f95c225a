// The agent of one metadata server: its table of metadata plug-ins, which
// decides whether a metadata source device of its device list is kept.
#pragma once

#include <QByteArray>
#include <map>
#include <mutex>

#include "engine/agents/CServerAgent.h"
#include "sysutils/Time64.h"

class CMetadataServerAgent : public CServerAgent, public virtual IMetadataServerAgent {
 public:
  CMetadataServerAgent() = default;
  ~CMetadataServerAgent() override { StopThread(); }

  bool HasPlugin(const QByteArray &pluginId) override;
  QByteArray GetPluginText(const QByteArray &pluginId) override;
  // Replaces the table (plug-in id -> text).
  void SetPluginTable(const std::map<QByteArray, QByteArray> &table);

  void GetPresentServerBasicStatus() override;

 private:
  std::mutex pluginLock;
  std::map<QByteArray, QByteArray> plugins;
};
