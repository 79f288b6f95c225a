/*
 * Opens a metadata session on the shared player and passes each part it receives to the client's
 * receivers. The base class decides when OpenSession runs; the session then calls
 * MetadataCallback, which keeps the newest buffer and delivers it.
 */
#include "engine/streaming/live/IStreamAgent.h"
#include "engine/streaming/live/LVSession.h"
#include "engine/streaming/live/LiveStreamClient.h"
#include "engine/streaming/live/LiveviewPlayer.h"

namespace {
constexpr int32_t kMetadataProfile = 1;
}

CLiveMetadataStreamClient::CLiveMetadataStreamClient(Streaming::IStreamAgent* metadataAgent, const SConnectInfo* info)
    : CLiveStreamClient(metadataAgent, info) {}

// Stops here, not just in the base destructor, because the callback uses lastMetadata_ and
// bufferLock_, which are gone by then.
CLiveMetadataStreamClient::~CLiveMetadataStreamClient() { Stop(); }

void CLiveMetadataStreamClient::OpenSession() {
  if (agent_) agent_->FillConnectInfo(&info_);
  // Set after the agent has filled the record, so its values cannot replace these two.
  info_.profile = kMetadataProfile;
  info_.streamKind = Streaming::kStreamKindMetadata;
  Streaming::LVSession* session = nullptr;
  Streaming::ILVPlayer* player = player_.load();
  // Each user pointer has exactly the type its callback casts back to. On failure session_ stays
  // null, which Start reads as not opened.
  if (player &&
      player->CreateSession(&session, &info_, &CLiveMetadataStreamClient::MetadataCallback, this, nullptr, nullptr,
                            &CLiveStreamClient::StatusCallback, static_cast<CLiveStreamClient*>(this), nullptr))
    session_.store(session);
}

void CLiveMetadataStreamClient::MetadataCallback(time64_t time, SysUtils::RefcntPointer* data, uint32_t length, int32_t,
                                                 int32_t, uint64_t, bool, rodex::PictureColour, void* user) {
  CLiveMetadataStreamClient* self = static_cast<CLiveMetadataStreamClient*>(user);
  SysUtils::RefcntPointer buffer;
  {
    std::lock_guard<std::mutex> lock(self->bufferLock_);
    self->lastMetadata_ = data ? *data : SysUtils::RefcntPointer();
    buffer = self->lastMetadata_;
  }
  // Delivery uses the local handle with bufferLock_ released, so receivers never run under it.
  IPBPlayer::frameInfo info;
  info.immervisionSetting = -1;
  self->DeliverFrame(time, buffer, static_cast<int>(length), 0, info);
}
