// A site made from a folder of recordings on this machine: no server is
// contacted; the archive stands in as the one recording server, and each
// device found in it becomes a device with its channels.
#include <QObject>
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "engine/agents/CManagementServerAgent.h"
#include "engine/core/CEventDispatcher.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/playback/PlaybackControllerManager.h"
#include "engine/devices/servers/ServerEntries.h"
#include "engine/streaming/playback/PlaybackController.h"

namespace {

// The channel name list a local controller reports is not trusted to hold
// more than a bounded number of records.
constexpr int32_t kMaxLocalChannels = 65536;

}  // namespace

// Works on the caller's thread without posting a command. The management server is entered first,
// then the recording server, then its devices. An early return leaves the model as far as it was
// filled.
void CEventDispatcher::OpenLocalArchive(const std::string &folder, const SLocalArchiveInfo &archive) {
  siteType = kSiteTypeSecondGeneration;
  deviceManager->CreateManagementServerAgent(kSiteGenerationSecond);
  // Passed on as the dispatcher's own signal, on the thread that emits it.
  if (IManagementServerAgent *agent = deviceManager->GetManagementServerAgent())
    connect(agent, &IServerAgent::CompareUserMatrixPriorityFinished, this,
            &IEventDispatcher::CompareUserMatrixPriorityFinished, Qt::DirectConnection);

  CallSiteModelChange(1);
  deviceManager->Reset();
  CallSiteModelChange(0);
  if (folder.empty()) return;

  IPlaybackController *shared = playbackControllerManager ? playbackControllerManager->GetMainController() : nullptr;
  auto *local = dynamic_cast<ILocalPlaybackController *>(shared);
  // Also ends here without a playback manager, since casting null gives null.
  if (!local) return;
  local->OpenFolder(QString::fromStdString(folder), archive.value);

  SServerEntry management;
  management.kind = kEntryManagementServer;
  management.id = 0;
  management.enable = true;
  deviceManager->UpdateServerList({management});
  if (CManagementServerAgent *agent = ManagementAgent()) agent->SetBasicInfo("0.0.0.0", 0, 0, 0);

  int32_t count = 0;
  // With no buffer this call only asks for the count; the second one fills the records.
  local->ListChannels(nullptr, &count);
  if (count <= 0) return;
  count = std::min(count, kMaxLocalChannels);
  std::vector<LocalChannelRecord> channels(static_cast<size_t>(count));
  local->ListChannels(channels.data(), &count);
  if (count <= 0) return;
  // The second count may differ: 10 shrinks the list to 10, while a larger one cannot grow it past
  // what was allocated.
  channels.resize(std::min(static_cast<size_t>(count), channels.size()));

  // The first record's archive id stands for the whole folder.
  const uint64_t archiveId = channels.front().archiveId;
  SServerEntry recording;
  recording.kind = kEntryRecordingServer;
  recording.id = archiveId;
  recording.name = QByteArray::fromStdString(archive.displayName);
  recording.enable = true;
  deviceManager->UpdateServerList({recording});

  std::map<uint64_t, SDeviceEntry> devices;
  int32_t order = 0;
  for (const LocalChannelRecord &channel : channels) {
    // Bounded by the array size, as a name may fill it without a terminator.
    const QByteArray text(channel.name, static_cast<int>(strnlen(channel.name, sizeof(channel.name))));
    // "Door\nCam 1" gives device "Door" and channel "Cam 1"; without a line feed both take the
    // whole text.
    const int lineFeed = text.indexOf('\n');
    const QByteArray deviceName = lineFeed < 0 ? text : text.left(lineFeed);
    const QByteArray channelName = lineFeed < 0 ? text : text.mid(lineFeed + 1);
    // The upper 32 bits identify the device: channel 0x500000002 belongs to device 5.
    const uint64_t key = channel.channelId >> 32;
    auto found = devices.find(key);
    // The first channel of a device names it; later ones only add themselves.
    if (found == devices.end()) {
      SDeviceEntry device;
      device.kind = kEntryVideoDevice;
      device.id = key;
      device.name = deviceName;
      device.enable = true;
      found = devices.emplace(key, std::move(device)).first;
    }
    SDeviceEntry sub;
    sub.kind = kEntryCamera;
    sub.id = channel.channelId;
    sub.name = channelName;
    sub.enable = true;
    // Counts on across devices, in the order reported.
    sub.uiOrder = order++;
    found->second.childList.push_back(std::move(sub));
  }
  std::vector<SDeviceEntry> list;
  list.reserve(devices.size());
  // The map hands the devices over by ascending id.
  for (auto &entry : devices) list.push_back(std::move(entry.second));
  deviceManager->UpdateDeviceList(archiveId, list);
}
