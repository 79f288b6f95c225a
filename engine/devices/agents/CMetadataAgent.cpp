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

// The client (declared last) goes first: its session reads the agent.
CMetadataAgent::~CMetadataAgent() = default;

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

void CMetadataAgent::DumpLiveStreamState() {
  if (liveClient) liveClient->LogStatistics();
}

// A client nobody receives from opens with the agent's values when it is
// next used.
void CMetadataAgent::RestartClientsInUse() {
  if (liveClient && liveClient->HasReceivers()) liveClient->Restart();
}

void CMetadataAgent::SetDisplayZone(double left, double top, double width, double height) {
  std::lock_guard<std::mutex> guard(lock);
  display.zoneLeft = left;
  display.zoneTop = top;
  display.zoneWidth = width;
  display.zoneHeight = height;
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
