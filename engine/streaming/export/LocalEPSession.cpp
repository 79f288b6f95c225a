/*
 * Exports from a player's own recordings. A session opens a reader on the local registry and on
 * each clock step asks it for the next stored data, which comes back through FrameSinkEntry and
 * goes into the export queue. Once the end time or the end of the data is reached, the steps
 * switch from reading to finishing the export. LocalExportHost connects a new session before
 * putting it on the player's clock, and takes it off the clock before deleting it.
 */
#include "engine/streaming/export/LocalEPSession.h"

#include <cstring>

#include "engine/streaming/playback/LocalPlaybackHandle.h"
#include "sysutils/SourceFrame.h"

namespace Streaming {

namespace {
constexpr int32_t kExportReadMode = 1;
}

LocalEPSession::LocalEPSession(const EPCallbacks& callbacks, const SExportParam& param, bool deliverOnly,
                               ILocalRecordingRegistry* registry)
    : EPSession(callbacks, param, deliverOnly), registry_(registry) {
  if (registry_) {
    const uint64_t device = param.connection.deviceId;
    // The 64-bit device id is passed as two halves: 0x0000000500000007 goes in as 5 and 7.
    handle_ = registry_->OpenReader(param.connection.targetServerId, static_cast<uint32_t>(device >> 32),
                                    static_cast<uint32_t>(device & 0xFFFFFFFFu), &LocalEPSession::FrameSinkEntry, this,
                                    kExportReadMode);
  }
}

LocalEPSession::~LocalEPSession() {
  if (registry_ && handle_) registry_->CloseReader(handle_);
  handle_ = nullptr;
}

void LocalEPSession::connect() {
  SetState(kEPStateConnecting);
  SetState(kEPStateExporting);
}

void LocalEPSession::stop() { SetState(kEPStateIdle); }

void LocalEPSession::onStatus(int32_t code) {
  // A refusal after at least one frame only means that the stored data ran out, so it becomes a
  // normal end. With no frame yet it goes to the base class as a refusal.
  if (code == kEPRefused && received_.load()) {
    onEnd(-1);
    return;
  }
  EPSession::onStatus(code);
}

void LocalEPSession::step() {
  if (failureReported_.load()) return;
  if (!handle_) {
    Report(kEPRefused);
    failureReported_.store(true);
    return;
  }
  const int32_t phase = phase_.load();
  if (phase == 0) {
    phase_.store(1);
  } else if (phase == 1) {
    if (status_.load() == kEPStateAllReceived)
      phase_.store(2);
    else
      registry_->ReadNextForward(handle_);
  } else if (phase == 2) {
    if (ProcessExportFinish() == 1) phase_.store(3);
  }
}

void LocalEPSession::FrameSinkEntry(const uint8_t* data, int32_t count, time64_t time, const char* mimeType,
                                    bool keyFrame, bool flip, int32_t immervisionSetting, int32_t immervisionSdkId,
                                    const char* text, void* self) {
  LocalEPSession* s = static_cast<LocalEPSession*>(self);
  if (!s) return;
  if (count <= 0) {
    // The end of the stored data.
    s->onStatus(kEPRefused);
    return;
  }
  const bool audio = mimeType && std::strstr(mimeType, "audio/") != nullptr;
  if (!(audio && s->param_.excludeAudio) && data) {
    SysUtils::SourceFrame frame;
    if (CopyLocalFrame(data, static_cast<uint32_t>(count), time, mimeType, keyFrame, flip, immervisionSetting,
                       immervisionSdkId, text, &frame))
      s->pushSourceFrame(0, &frame);
  }
  // Set for skipped audio too, so that a range holding nothing but excluded audio still ends
  // normally.
  s->received_.store(true);
  // The frame that reaches the end time has already been queued above; an equal time ends the
  // reading as well.
  if (time >= s->param_.endTime) s->onEnd(-1);
}

EPSession* LocalExportHost::CreateExportSession(const SExportParam& param, bool deliverOnly,
                                                const EPCallbacks& callbacks) {
  if (!player_) return nullptr;
  LocalEPSession* session = new LocalEPSession(callbacks, param, deliverOnly, registry_);
  session->createProtocol();
  session->connect();
  player_->AddClockTask(session);
  return session;
}

void LocalExportHost::ReleaseExportSession(EPSession** session) {
  if (!session || !*session) return;
  // The clock holds a plain pointer to the session, so it has to let go of it before the delete.
  if (player_) player_->RemoveClockTask(*session);
  (*session)->stop();
  delete *session;
  *session = nullptr;
}

}  // namespace Streaming
