// A metadata node of a device unit. The unit holds it by device id, lists it
// as IMetadataAgent and moves it with the unit's address; it keeps the
// node's plug-in id, its on-screen display settings and its tags.
#pragma once

#include <QByteArray>
#include <QString>
#include <mutex>
#include <set>

#include "engine/devices/agents/CDeviceAgent.h"
#include "engine/devices/agents/DeviceAgentInterfaces.h"

// How a metadata node's text is shown over its camera's picture.
struct SMetadataDisplaySettings {
  QString font;
  int32_t fontSize = 0;
  int32_t boldFace = 0;
  int32_t textColor = 0;
  int32_t textEdgeColor = 0;
  int32_t backgroundColor = 0;
  int32_t displayWithAssociateCamera = 0;
  int32_t displayFreshMode = 0;
  int32_t displayTimeout = 0;
  double zoneLeft = 0;
  double zoneTop = 0;
  double zoneWidth = 0;
  double zoneHeight = 0;
};

class CMetadataAgent : public IMetadataAgent, public CDeviceAgent {
 public:
  CMetadataAgent() = default;
  ~CMetadataAgent() override = default;

  void SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId, uint64_t targetServerId) override {
    CDeviceAgent::SetBasicInfo(host, port, originalServerId, targetServerId);
  }

  void SetPluginNodeId(const QString &id) {
    Locked([&] { pluginNodeId = id; });
  }
  QString GetPluginNodeId() {
    return Read([&] { return pluginNodeId; });
  }

  void SetFont(const QString &value) {
    Locked([&] { display.font = value; });
  }
  void SetFontSize(int32_t value) {
    Locked([&] { display.fontSize = value; });
  }
  void SetBoldFace(int32_t value) {
    Locked([&] { display.boldFace = value; });
  }
  void SetTextColor(int32_t value) {
    Locked([&] { display.textColor = value; });
  }
  void SetTextEdgeColor(int32_t value) {
    Locked([&] { display.textEdgeColor = value; });
  }
  void SetBackgroundColor(int32_t value) {
    Locked([&] { display.backgroundColor = value; });
  }
  void SetDisplayWithAssociateCamera(int32_t value) {
    Locked([&] { display.displayWithAssociateCamera = value; });
  }
  void SetDisplayFreshMode(int32_t value) {
    Locked([&] { display.displayFreshMode = value; });
  }
  void SetDisplayTimeout(int32_t value) {
    Locked([&] { display.displayTimeout = value; });
  }
  void SetDisplayZone(double left, double top, double width, double height) {
    Locked([&] {
      display.zoneLeft = left;
      display.zoneTop = top;
      display.zoneWidth = width;
      display.zoneHeight = height;
    });
  }
  SMetadataDisplaySettings GetDisplaySettings() {
    return Read([&] { return display; });
  }

  void SetTags(const std::set<QByteArray> &value) {
    Locked([&] { tags = value; });
  }
  std::set<QByteArray> GetTags() {
    return Read([&] { return tags; });
  }

  // The node has no live stream of its own here, so nothing to report.
  void LogLiveViewStatus() {}

 private:
  template <typename F>
  void Locked(F change) {
    std::lock_guard<std::mutex> guard(lock);
    change();
  }
  template <typename F>
  auto Read(F read) -> decltype(read()) {
    std::lock_guard<std::mutex> guard(lock);
    return read();
  }

  std::mutex lock;
  QString pluginNodeId;
  SMetadataDisplaySettings display;
  std::set<QByteArray> tags;
};
