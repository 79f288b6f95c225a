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

#include "engine/devices/agents/CStreamDeviceAgent.h"
#include "engine/devices/agents/DeviceAgentInterfaces.h"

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
class CMetadataAgent : public IMetadataAgent, public CStreamDeviceAgent {
 public:
  CMetadataAgent();
  ~CMetadataAgent() override;

  // IMetadataAgent
  ILiveMetadataStreamClient *GetLiveMetadataStreamClient() override;
  QString GetFont() override { return Get(&SMetadataDisplaySettings::font); }
  uint32_t GetFontSize() override { return Get(&SMetadataDisplaySettings::fontSize); }
  bool IsBoldFace() override { return Get(&SMetadataDisplaySettings::boldFace); }
  uint32_t GetTextColor() override { return Get(&SMetadataDisplaySettings::textColor); }
  uint32_t GetTextEdgeColor() override { return Get(&SMetadataDisplaySettings::textEdgeColor); }
  uint32_t GetBackgroundColor() override { return Get(&SMetadataDisplaySettings::backgroundColor); }
  QRectF GetDisplayZone() override {
    return Read([&] { return QRectF(display.zoneLeft, display.zoneTop, display.zoneWidth, display.zoneHeight); });
  }
  uint32_t GetDisplayFreshMode() override { return Get(&SMetadataDisplaySettings::displayFreshMode); }
  uint32_t GetDisplayTimeout() override { return Get(&SMetadataDisplaySettings::displayTimeout); }
  QString GetPluginNodeId() override {
    return Read([&] { return pluginNodeId; });
  }
  bool IsDisplayWithAssociateCamera() override { return Get(&SMetadataDisplaySettings::displayWithAssociateCamera); }
  std::map<uint32_t, QByteArray> GetCustomEventNames() override {
    return Read([&] { return customEventNames; });
  }
  void DumpLiveStreamState() override;

  // Streaming::IStreamAgent
  bool IsMetadataSource() override { return true; }

  void SetPluginNodeId(const QString &id) {
    Write([&] { pluginNodeId = id; });
  }
  void SetFont(const QString &value) { Set(&SMetadataDisplaySettings::font, value); }
  void SetFontSize(uint32_t value) { Set(&SMetadataDisplaySettings::fontSize, value); }
  void SetBoldFace(bool value) { Set(&SMetadataDisplaySettings::boldFace, value); }
  void SetTextColor(uint32_t value) { Set(&SMetadataDisplaySettings::textColor, value); }
  void SetTextEdgeColor(uint32_t value) { Set(&SMetadataDisplaySettings::textEdgeColor, value); }
  void SetBackgroundColor(uint32_t value) { Set(&SMetadataDisplaySettings::backgroundColor, value); }
  void SetDisplayWithAssociateCamera(bool value) { Set(&SMetadataDisplaySettings::displayWithAssociateCamera, value); }
  void SetDisplayFreshMode(uint32_t value) { Set(&SMetadataDisplaySettings::displayFreshMode, value); }
  void SetDisplayTimeout(uint32_t value) { Set(&SMetadataDisplaySettings::displayTimeout, value); }
  void SetDisplayZone(double left, double top, double width, double height);
  SMetadataDisplaySettings GetDisplaySettings() {
    return Read([&] { return display; });
  }

  // Replaces every custom event name (event id -> UTF-8 name).
  void SetCustomEventNames(const std::map<uint32_t, QByteArray> &names) {
    Write([&] { customEventNames = names; });
  }
  // kCustomEventNamed with the name decoded; else kCustomEventGeneric for an
  // id of the custom range (8001 to 8020) and kCustomEventUnnamed for any
  // other, leaving `name` as it was.
  int GetCustomEventName(uint32_t eventId, QString *name);

  void SetTags(const std::set<QByteArray> &value) {
    Write([&] { tags = value; });
  }
  std::set<QByteArray> GetTags() {
    return Read([&] { return tags; });
  }

  // The device manager's name for DumpLiveStreamState.
  void LogLiveViewStatus() { DumpLiveStreamState(); }

 private:
  void RestartClientsInUse() override;
  template <typename F>
  auto Read(F read) -> decltype(read()) {
    std::lock_guard<std::mutex> guard(lock);
    return read();
  }
  template <typename T>
  T Get(T SMetadataDisplaySettings::*field) {
    std::lock_guard<std::mutex> guard(lock);
    return display.*field;
  }
  template <typename T>
  void Set(T SMetadataDisplaySettings::*field, const T &value) {
    std::lock_guard<std::mutex> guard(lock);
    display.*field = value;
  }
  template <typename F>
  void Write(F change) {
    std::lock_guard<std::mutex> guard(lock);
    change();
  }

  std::mutex lock;  // guards what follows
  QString pluginNodeId;
  SMetadataDisplaySettings display;
  std::map<uint32_t, QByteArray> customEventNames;
  std::set<QByteArray> tags;

  std::unique_ptr<CLiveMetadataStreamClient> liveClient;
};
