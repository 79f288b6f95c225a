/*
 * Connects one camera's live session to the stream client's receivers. OpenSession asks the player
 * for a session and hands it static callbacks, with this object as their user pointer. Each
 * picture is kept as the last frame under frameLock_ and then delivered with its colour and
 * immervision data, while sound goes straight on to DeliverAudio. OnStatus handles the codec
 * message itself and leaves the other codes to the base class.
 */
#include "engine/streaming/live/IStreamAgent.h"
#include "engine/streaming/live/LVSession.h"
#include "engine/streaming/live/LiveStreamClient.h"
#include "engine/streaming/live/LiveviewPlayer.h"

CLiveVideoStreamClient::CLiveVideoStreamClient(Streaming::IStreamAgent* cameraAgent, const SConnectInfo* info,
                                               bool secondGeneration)
    : CLiveStreamClient(cameraAgent, info), profile_(info ? info->profile : 0), secondGeneration_(secondGeneration) {}

CLiveVideoStreamClient::~CLiveVideoStreamClient() {
  // The session's threads call into this object: close it while the object
  // is still whole (the base destructor's Stop then finds nothing open).
  Stop();
}

void CLiveVideoStreamClient::OpenSession() {
  if (agent_) agent_->FillConnectInfo(&info_);
  // Set after the agent has filled the record, so that this client's own profile and stream kind
  // win over whatever the agent put there.
  info_.profile = profile_;
  info_.streamKind = Streaming::kStreamKindCamera;
  Streaming::LVSession* session = nullptr;
  Streaming::ILVPlayer* player = player_.load();
  // The status callback belongs to the base class, so its user pointer is cast to the base before
  // it becomes a void pointer; the other two callbacks cast back to this class. session_ is stored
  // only when the player reports success.
  if (player && player->CreateSession(&session, &info_, &CLiveVideoStreamClient::VideoCallback, this,
                                      &CLiveVideoStreamClient::AudioCallback, this, &CLiveStreamClient::StatusCallback,
                                      static_cast<CLiveStreamClient*>(this), nullptr))
    session_.store(session);
}

bool CLiveVideoStreamClient::GetLastFrame(SysUtils::RefcntPointer* frame, int* width, int* height) {
  std::lock_guard<std::mutex> lock(frameLock_);
  // False until a picture with a real size and a buffer has come; the outputs are then left
  // untouched. Each output pointer may be null.
  if (lastWidth_ < 1 || lastHeight_ < 1 || !lastFrame_.buffer()) return false;
  if (frame) *frame = lastFrame_;
  if (width) *width = lastWidth_;
  if (height) *height = lastHeight_;
  return true;
}

void CLiveVideoStreamClient::VideoCallback(time64_t time, SysUtils::RefcntPointer* data, uint32_t, int32_t width,
                                           int32_t height, uint64_t immervision, bool, rodex::PictureColour colour,
                                           void* user) {
  CLiveVideoStreamClient* self = static_cast<CLiveVideoStreamClient*>(user);
  SysUtils::RefcntPointer frame;
  {
    // Size and picture change under one lock, so GetLastFrame cannot pair a new picture with the
    // size of the one before.
    std::lock_guard<std::mutex> lock(self->frameLock_);
    if (width != self->lastWidth_ || height != self->lastHeight_) {
      self->lastWidth_ = width;
      self->lastHeight_ = height;
      self->SetSize(width, height);
      emit self->FrameResolutionChanged(width, height, self);
    }
    self->lastFrame_ = data ? *data : SysUtils::RefcntPointer();
    // A local copy lets the delivery below run without frameLock_, so a slow receiver does not
    // hold up GetLastFrame.
    frame = self->lastFrame_;
  }

  IPBPlayer::frameInfo info;
  info.colourRange = colour.range;
  info.colourMatrix = colour.matrix;
  Streaming::IStreamAgent* agent = self->GetAgent();
  if (self->secondGeneration_) {
    // The low half is the setting and the high half the SDK id: 0x0000000200000005 gives setting 5
    // and id 2. Both are also stored in the agent, whereas a first-generation client reads them
    // from it.
    info.immervisionSetting = static_cast<int32_t>(immervision & 0xFFFFFFFFu);
    info.immervisionSdkId = static_cast<int32_t>(immervision >> 32);
    if (agent) {
      agent->SetImmervisionSetting(info.immervisionSetting);
      agent->SetImmervisionSdkId(info.immervisionSdkId);
    }
  } else if (agent) {
    info.immervisionSetting = agent->GetImmervisionSetting();
    info.immervisionSdkId = agent->GetImmervisionSdkId();
  }
  self->DeliverFrame(time, frame, width, height, info);
}

void CLiveVideoStreamClient::AudioCallback(time64_t, SysUtils::RefcntPointer* data, uint32_t length,
                                           int32_t bitsPerSample, int32_t samplesPerSecond, int32_t channels,
                                           void* user) {
  CLiveVideoStreamClient* self = static_cast<CLiveVideoStreamClient*>(user);
  // Only the audio delivery thread touches the last audio block.
  self->lastAudio_ = data ? *data : SysUtils::RefcntPointer();
  // Receivers get a bare pointer into the block that lastAudio_ holds until the next one replaces
  // it.
  char* bytes = static_cast<char*>(self->lastAudio_.buffer());
  self->DeliverAudio(bytes, static_cast<int>(length), bitsPerSample, samplesPerSecond, channels);
}

void CLiveVideoStreamClient::OnStatus(int32_t code) {
  if (code == Streaming::kLiveCodecBuilt) {
    // Stays an empty string when there is no player or session to ask; the signal is sent even
    // then.
    char name[Streaming::kCodecNameBytes] = {};
    Streaming::ILVPlayer* player = player_.load();
    Streaming::LVSession* session = session_.load();
    if (player && session) player->GetSessionCodecName(session, name);
    const QString codec = QString::fromLatin1(name);
    SetCodecName(codec);
    emit CodecChanged(codec, this);
    return;
  }
  CLiveStreamClient::OnStatus(code);
}
