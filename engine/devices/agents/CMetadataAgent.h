// A metadata node of a device unit. The unit holds it by device id, lists it
// as IMetadataAgent and moves it with the unit's address; it keeps what the
// client needs to show the node's text over video (the server's on-screen
// display settings), the node's plug-in node id, the names of its custom
// events and its tags, and owns the node's live metadata stream client.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "engine/devices/agents/CDeviceAgent.h"
#include "engine/devices/agents/DeviceAgentInterfaces.h"
#include "engine/streaming/live/IStreamAgent.h"

class CLiveMetadataStreamClient;

// How a metadata node's text is shown over its camera's picture. Colours
// are kept exactly as the server stores them.
struct SMetadataDisplaySettings {
  QString font = QStringLiteral("Tahoma");
  uint32_t fontSize = 10;
  bool boldFace = false;
  uint32_t textColor = 0x000000FF;
  uint32_t textEdgeColor = 0xFFFFFFFF;
  uint32_t backgroundColor = 0x0026FF80;
  bool displayWithAssociateCamera = true;
  uint32_t displayFreshMode = 0;
  uint32_t displayTimeout = 10;
  double zoneLeft = 0;
  double zoneTop = 0;
  double zoneWidth = 0.4;
  double zoneHeight = 0.4;
};

// Results of GetCustomEventName.
enum ECustomEventNameResult : int {
  kCustomEventNamed = 0,
  kCustomEventUnnamed = -1,
  // An id of the metadata category's custom range that the node has not named.
  kCustomEventGeneric = 8000,
};

// The setters are called on the device manager's thread while the user
// interface reads the values, so every value sits under one lock. The live
// client is made on first use; its callers use it from one thread.
class CMetadataAgent : public IMetadataAgent, public CDeviceAgent, public Streaming::IStreamAgent {
 public:
  CMetadataAgent();
  ~CMetadataAgent() override;

  // IMetadataAgent
  ILiveMetadataStreamClient *GetLiveMetadataStreamClient() override;
  QString GetFont() override;
  uint32_t GetFontSize() override;
  bool IsBoldFace() override;
  uint32_t GetTextColor() override;
  uint32_t GetTextEdgeColor() override;
  uint32_t GetBackgroundColor() override;
  QRectF GetDisplayZone() override;
  uint32_t GetDisplayFreshMode() override;
  uint32_t GetDisplayTimeout() override;
  QString GetPluginNodeId() override;
  bool IsDisplayWithAssociateCamera() override;
  std::map<uint32_t, QByteArray> GetCustomEventNames() override;
  void DumpLiveStreamState() override;

  // Both restart a live client that has receivers, so that it reconnects
  // with the new values.
  void SetSessionId(uint32_t sessionId) override;
  void SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId, uint64_t targetServerId) override;

  // Streaming::IStreamAgent: the node's identity as its live client sees it.
  void FillConnectInfo(SConnectInfo *info) override { CDeviceAgent::FillConnectInfo(info); }
  QString GetHost() override { return CDeviceAgent::GetHost(); }
  int GetPort() override { return CDeviceAgent::GetPort(); }
  uint64_t GetServerId() override { return CDeviceAgent::GetServerId(); }
  uint64_t GetSecondaryId() override { return GetTargetServerId(); }
  uint64_t GetDeviceId() override { return CDeviceAgent::GetDeviceId(); }
  QString GetName() override { return CDeviceAgent::GetName(); }
  bool IsMetadataSource() override { return true; }

  void SetPluginNodeId(const QString &id);
  void SetFont(const QString &value);
  void SetFontSize(uint32_t value);
  void SetBoldFace(bool value);
  void SetTextColor(uint32_t value);
  void SetTextEdgeColor(uint32_t value);
  void SetBackgroundColor(uint32_t value);
  void SetDisplayWithAssociateCamera(bool value);
  void SetDisplayFreshMode(uint32_t value);
  void SetDisplayTimeout(uint32_t value);
  void SetDisplayZone(double left, double top, double width, double height);
  SMetadataDisplaySettings GetDisplaySettings();

  // Replaces every custom event name (event id -> UTF-8 name).
  void SetCustomEventNames(const std::map<uint32_t, QByteArray> &names);
  // kCustomEventNamed with the name decoded; else kCustomEventGeneric for an
  // id of the custom range (8001 to 8020) and kCustomEventUnnamed for any
  // other, leaving `name` as it was.
  int GetCustomEventName(uint32_t eventId, QString *name);

  void SetTags(const std::set<QByteArray> &value);
  std::set<QByteArray> GetTags();

  // The device manager's name for DumpLiveStreamState.
  void LogLiveViewStatus() { DumpLiveStreamState(); }

 private:
  void RestartClientInUse();

  std::mutex lock;  // guards what follows
  QString pluginNodeId;
  SMetadataDisplaySettings display;
  std::map<uint32_t, QByteArray> customEventNames;
  std::set<QByteArray> tags;

  std::unique_ptr<CLiveMetadataStreamClient> liveClient;
};
