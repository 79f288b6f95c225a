#include "engine/devices/agents/CMetadataAgent.h"

#include "engine/streaming/live/LiveStreamClient.h"

namespace {
// The custom event ids of the metadata category that a node may name.
constexpr uint32_t kFirstCustomEventId = 8001;
constexpr uint32_t kLastCustomEventId = 8020;
// The live metadata stream of a node is its stream profile 1.
constexpr int32_t kLiveMetadataProfile = 1;
}  // namespace

CMetadataAgent::CMetadataAgent() = default;

// The client's session reads the agent while it runs: it goes first.
CMetadataAgent::~CMetadataAgent() { liveClient.reset(); }

ILiveMetadataStreamClient *CMetadataAgent::GetLiveMetadataStreamClient() {
  if (!liveClient) {
    SConnectInfo info;
    CDeviceAgent::FillConnectInfo(&info);
    info.streamKind = Streaming::kStreamKindMetadata;
    info.profile = kLiveMetadataProfile;
    liveClient = std::make_unique<CLiveMetadataStreamClient>(this, &info);
  }
  return liveClient.get();
}

QString CMetadataAgent::GetFont() {
  std::lock_guard<std::mutex> guard(lock);
  return display.font;
}

uint32_t CMetadataAgent::GetFontSize() {
  std::lock_guard<std::mutex> guard(lock);
  return display.fontSize;
}

bool CMetadataAgent::IsBoldFace() {
  std::lock_guard<std::mutex> guard(lock);
  return display.boldFace;
}

uint32_t CMetadataAgent::GetTextColor() {
  std::lock_guard<std::mutex> guard(lock);
  return display.textColor;
}

uint32_t CMetadataAgent::GetTextEdgeColor() {
  std::lock_guard<std::mutex> guard(lock);
  return display.textEdgeColor;
}

uint32_t CMetadataAgent::GetBackgroundColor() {
  std::lock_guard<std::mutex> guard(lock);
  return display.backgroundColor;
}

QRectF CMetadataAgent::GetDisplayZone() {
  std::lock_guard<std::mutex> guard(lock);
  return QRectF(display.zoneLeft, display.zoneTop, display.zoneWidth, display.zoneHeight);
}

uint32_t CMetadataAgent::GetDisplayFreshMode() {
  std::lock_guard<std::mutex> guard(lock);
  return display.displayFreshMode;
}

uint32_t CMetadataAgent::GetDisplayTimeout() {
  std::lock_guard<std::mutex> guard(lock);
  return display.displayTimeout;
}

QString CMetadataAgent::GetPluginNodeId() {
  std::lock_guard<std::mutex> guard(lock);
  return pluginNodeId;
}

bool CMetadataAgent::IsDisplayWithAssociateCamera() {
  std::lock_guard<std::mutex> guard(lock);
  return display.displayWithAssociateCamera;
}

std::map<uint32_t, QByteArray> CMetadataAgent::GetCustomEventNames() {
  std::lock_guard<std::mutex> guard(lock);
  return customEventNames;
}

void CMetadataAgent::DumpLiveStreamState() {
  if (liveClient) liveClient->LogStatistics();
}

void CMetadataAgent::SetSessionId(uint32_t sessionId) {
  CDeviceAgent::SetSessionId(sessionId);
  RestartClientInUse();
}

void CMetadataAgent::SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId,
                                  uint64_t targetServerId) {
  CDeviceAgent::SetBasicInfo(host, port, originalServerId, targetServerId);
  RestartClientInUse();
}

// A client nobody receives from opens with the agent's values when it is
// next used.
void CMetadataAgent::RestartClientInUse() {
  if (liveClient && liveClient->HasReceivers()) liveClient->Restart();
}

void CMetadataAgent::SetPluginNodeId(const QString &id) {
  std::lock_guard<std::mutex> guard(lock);
  pluginNodeId = id;
}

void CMetadataAgent::SetFont(const QString &value) {
  std::lock_guard<std::mutex> guard(lock);
  display.font = value;
}

void CMetadataAgent::SetFontSize(uint32_t value) {
  std::lock_guard<std::mutex> guard(lock);
  display.fontSize = value;
}

void CMetadataAgent::SetBoldFace(bool value) {
  std::lock_guard<std::mutex> guard(lock);
  display.boldFace = value;
}

void CMetadataAgent::SetTextColor(uint32_t value) {
  std::lock_guard<std::mutex> guard(lock);
  display.textColor = value;
}

void CMetadataAgent::SetTextEdgeColor(uint32_t value) {
  std::lock_guard<std::mutex> guard(lock);
  display.textEdgeColor = value;
}

void CMetadataAgent::SetBackgroundColor(uint32_t value) {
  std::lock_guard<std::mutex> guard(lock);
  display.backgroundColor = value;
}

void CMetadataAgent::SetDisplayWithAssociateCamera(bool value) {
  std::lock_guard<std::mutex> guard(lock);
  display.displayWithAssociateCamera = value;
}

void CMetadataAgent::SetDisplayFreshMode(uint32_t value) {
  std::lock_guard<std::mutex> guard(lock);
  display.displayFreshMode = value;
}

void CMetadataAgent::SetDisplayTimeout(uint32_t value) {
  std::lock_guard<std::mutex> guard(lock);
  display.displayTimeout = value;
}

void CMetadataAgent::SetDisplayZone(double left, double top, double width, double height) {
  std::lock_guard<std::mutex> guard(lock);
  display.zoneLeft = left;
  display.zoneTop = top;
  display.zoneWidth = width;
  display.zoneHeight = height;
}

SMetadataDisplaySettings CMetadataAgent::GetDisplaySettings() {
  std::lock_guard<std::mutex> guard(lock);
  return display;
}

void CMetadataAgent::SetCustomEventNames(const std::map<uint32_t, QByteArray> &names) {
  std::lock_guard<std::mutex> guard(lock);
  customEventNames = names;
}

int CMetadataAgent::GetCustomEventName(uint32_t eventId, QString *name) {
  std::lock_guard<std::mutex> guard(lock);
  const auto found = customEventNames.find(eventId);
  if (found != customEventNames.end()) {
    if (name) *name = QString::fromUtf8(found->second);
    return kCustomEventNamed;
  }
  return eventId >= kFirstCustomEventId && eventId <= kLastCustomEventId ? kCustomEventGeneric : kCustomEventUnnamed;
}

void CMetadataAgent::SetTags(const std::set<QByteArray> &value) {
  std::lock_guard<std::mutex> guard(lock);
  tags = value;
}

std::set<QByteArray> CMetadataAgent::GetTags() {
  std::lock_guard<std::mutex> guard(lock);
  return tags;
}
