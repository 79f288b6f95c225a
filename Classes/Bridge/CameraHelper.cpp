/*
 * Keeps a camera's live and playback streams in step with flags that other threads set. Connecting
 * or disconnecting only changes a flag; the next checkLiveViewConnection or
 * checkPlaybackConnection compares it with the session handle and opens or closes the stream. An
 * open stream calls the static callbacks with this object as user context; they drop what is no
 * longer wanted and pass the rest through the response methods to the delegate. Handles, flags and
 * profile are atomics because those threads share them, while the device records, players and
 * server record are plain members that must be in place before a stream is wanted.
 */
#include "Classes/Bridge/CameraHelper.h"

#include <utility>

#include "Classes/Utility/PictureConversion.h"
#include "sysutils/Log.h"

namespace sb {

namespace {

// Multi-site servers address cameras by an id pair instead of a camera key.
constexpr int32_t kServerTypeSiteExt = 5;
// Recorder consoles choose the record file a playback reads.
constexpr int32_t kServerTypeConsole = 1;

// The user context is the `this` pointer given when a stream is opened, so it must stay valid
// until that stream is stopped.
CameraHelper *helperOf(void *user) { return static_cast<CameraHelper *>(user); }

}  // namespace

CameraHelper::CameraHelper() = default;

// Stopping an open stream still needs its player handle, so the live and playback contexts, which
// are not owned, have to outlive this object.
CameraHelper::~CameraHelper() {
  ctrlHelperDelegate_.clear();
  // A stream left open would call back into this object once it is gone.
  stopLiveStream();
  playbackStopConnection();
}

void CameraHelper::initValue() {}

std::shared_ptr<ServerInfo> CameraHelper::serverInfo() const { return serverInfo_; }
// The server type picks both the call that opens a stream and the one that stops it, so it must
// not change between the two.
void CameraHelper::setServerInfo(std::shared_ptr<ServerInfo> serverInfo) { serverInfo_ = std::move(serverInfo); }
void CameraHelper::setCtrlHelperDelegate(CameraHelperDelegate *delegate) { ctrlHelperDelegate_.set(delegate); }
int32_t CameraHelper::eProfileType() const { return eProfileType_.load(); }
void CameraHelper::setEProfileType(int32_t profileType) { eProfileType_.store(profileType); }
int32_t CameraHelper::eMaxProfile() const { return eMaxProfile_.load(); }
void CameraHelper::setEMaxProfile(int32_t maxProfile) { eMaxProfile_.store(maxProfile); }
uint32_t CameraHelper::profileKinds() const { return profileKinds_.load(); }
void CameraHelper::setProfileKinds(uint32_t kinds) { profileKinds_.store(kinds); }
int32_t CameraHelper::cameraIndex() const { return cameraIndex_.load(); }
void CameraHelper::setCameraIndex(int32_t index) { cameraIndex_.store(index); }
int32_t CameraHelper::eRecordFile() const { return eRecordFile_.load(); }
void CameraHelper::setERecordFile(int32_t recordFile) { eRecordFile_.store(recordFile); }
void CameraHelper::setLvPlayer(rosdk::RoSDKHandle *player) { m_lvPlayer = player; }
void CameraHelper::setPbPlayer(rosdk::RoSDKHandle *player) { m_pbPlayer = player; }

// These records are read only when a stream is opened. A new one does not touch a running stream;
// it counts from the next open.
void CameraHelper::setRpDevice(const rosdk::ST_Rp_Device &device) { m_lvDevice = device; }
rosdk::ST_Rp_Device CameraHelper::getRpDevice() const { return m_lvDevice; }
void CameraHelper::setPbRpDevice(const rosdk::ST_Rp_Device &device) { m_pbDevice = device; }
rosdk::ST_Rp_Device CameraHelper::getPbRpDevice() const { return m_pbDevice; }
void CameraHelper::setRpDeviceExt(const rosdk::ST_Rp_SubDevice_Ext &device) { m_lvDeviceExt = device; }
rosdk::ST_Rp_SubDevice_Ext CameraHelper::getRpDeviceExt() const { return m_lvDeviceExt; }
void CameraHelper::setPbRpDeviceExt(const rosdk::ST_Rp_SubDevice_Ext &device) { m_pbDeviceExt = device; }
rosdk::ST_Rp_SubDevice_Ext CameraHelper::getPbRpDeviceExt() const { return m_pbDeviceExt; }

// The wanted flags work in two steps: clearing one makes the picture and audio callbacks drop
// their data at once, while the stream itself stays open until the next check closes it.
void CameraHelper::liveViewConnect() { m_lvConnect.store(true); }
void CameraHelper::liveViewDisconnect() { m_lvConnect.store(false); }
void CameraHelper::playbackConnect() { m_pbConnect.store(true); }
void CameraHelper::playbackDisconnect() { m_pbConnect.store(false); }

bool CameraHelper::isLiveViewConnectionCreated() const { return m_lvSession.load() != nullptr; }
bool CameraHelper::isPlaybackConnectionCreated() const { return m_pbSession.load() != nullptr; }
int32_t CameraHelper::getConnectProfile() const { return connectProfileType.load(); }
bool CameraHelper::getLiveViewAudioStatus() const { return bLiveviewAudio.load(); }
bool CameraHelper::isPbOpenRecordSuccess() const { return isPbConnectSuccess.load(); }
void CameraHelper::setPbOpenRecordSuccess() { isPbConnectSuccess.store(true); }

// The flag follows the interface: if the call for an open stream fails, the old state stays and
// the error is returned.
int32_t CameraHelper::setLiveviewAudioState(bool on) {
  rosdk::RoSDKStream session = m_lvSession.load();
  if (session) {
    const int32_t result =
        on ? rosdk::RoSDK_EnableLiveAudio(m_lvPlayer, session) : rosdk::RoSDK_DisableLiveAudio(m_lvPlayer);
    if (result != rosdk::RoSDK_OK) return result;
  }
  bLiveviewAudio.store(on);
  return rosdk::RoSDK_OK;
}

// First turns the screens' profile number into a profile kind, then replaces that kind if the
// camera is known not to offer it. The numbers -1 and 2 fall to the default, the normal profile.
int32_t CameraHelper::liveProfileCode(int32_t profileType) const {
  int32_t wanted;
  switch (profileType) {
    case 0:
      wanted = rosdk::RoSDK_PROFILE_MINIMUM;
      break;
    case 1:
      wanted = rosdk::RoSDK_PROFILE_LOW;
      break;
    case 3:
      // The original profile is asked for only if the camera's highest profile is 3; otherwise a
      // full view gets the normal one.
      wanted = eMaxProfile_.load() == 3 ? rosdk::RoSDK_PROFILE_ORIGINAL : rosdk::RoSDK_PROFILE_NORMAL;
      break;
    default:
      wanted = rosdk::RoSDK_PROFILE_NORMAL;
      break;
  }
  const uint32_t kinds = profileKinds_.load();
  // The bit is chosen by the profile code's own value, not by its place in the size table below.
  // With no kinds known, the wish goes out unchanged.
  if (kinds == 0 || (kinds & (1u << wanted)) != 0) return wanted;
  // The kinds from the smallest picture to the largest.
  static const int32_t kBySize[] = {rosdk::RoSDK_PROFILE_MINIMUM, rosdk::RoSDK_PROFILE_LOW, rosdk::RoSDK_PROFILE_NORMAL,
                                    rosdk::RoSDK_PROFILE_ORIGINAL};
  constexpr int kKinds = static_cast<int>(sizeof kBySize / sizeof kBySize[0]);
  int at = 0;
  while (at < kKinds && kBySize[at] != wanted) ++at;
  // Searches outwards from the wanted size, looking at the smaller neighbour first. If normal is
  // wanted (place 2) and only low and original are offered, distance 1 finds low at place 1 before
  // original at place 3. If minimum is wanted and only original is offered, the search reaches it
  // at distance 3.
  for (int distance = 1; distance < kKinds; ++distance) {
    if (at - distance >= 0 && (kinds & (1u << kBySize[at - distance])) != 0) return kBySize[at - distance];
    if (at + distance < kKinds && (kinds & (1u << kBySize[at + distance])) != 0) return kBySize[at + distance];
  }
  // Reached when the mask holds none of the four kinds in the table; the interface then gets the
  // original wish.
  return wanted;
}

int32_t CameraHelper::startLiveStream() {
  // Read once, so that the profile code, the picture format and connectProfileType below belong to
  // the same wish even if a screen changes the profile while the stream opens.
  const int32_t wantedProfile = eProfileType_.load();
  const int32_t profile = liveProfileCode(wantedProfile);
  // Grid tiles get pictures ready to draw, whatever profile serves them;
  // larger views decode from I420 themselves.
  const bool rgb = wantedProfile == 0;
  const int32_t format = rgb ? rosdk::RoSDK_PICTURE_RGB24 : rosdk::RoSDK_PICTURE_I420;
  rosdk::RoSDK_FrameCallback onPicture = rgb ? &CameraHelper::onLiveViewPicture : &CameraHelper::onLiveViewFrame;
  rosdk::RoSDKStream session = nullptr;
  int32_t result;
  if (serverInfo_ && serverInfo_->serverType == kServerTypeSiteExt) {
    result = rosdk::RoSDK_StartLiveStreamById(
        m_lvPlayer, &session, m_lvDeviceExt.ID.centralID, m_lvDeviceExt.ID.localID, profile, format, onPicture, this,
        &CameraHelper::onLiveViewAudio, this, &CameraHelper::onLiveViewStatus, this);
  } else {
    result =
        rosdk::RoSDK_StartLiveStream(m_lvPlayer, &session, cameraKey(m_lvDevice.ID), profile, format, onPicture, this,
                                     &CameraHelper::onLiveViewAudio, this, &CameraHelper::onLiveViewStatus, this);
  }
  // A new stream counts as silent until audio is enabled on it, so a caller that wants to keep
  // audio across a restart must save the flag before this call.
  bLiveviewAudio.store(false);
  // Lets the callbacks through again after a profile switch. This happens on failure too, so a
  // failed switch does not leave the detach mark set for the next stream.
  bIsDetachLiveView.store(false);
  if (result != rosdk::RoSDK_OK) {
    // Sites hand out their request even when the start failed; it still
    // needs stopping, and the next watchdog pass tries again.
    if (session) {
      // stopLiveStream takes its handle from this field, so the handle has to be stored before it
      // can be stopped.
      m_lvSession.store(session);
      stopLiveStream();
    }
    return result;
  }
  m_lvSession.store(session);
  // Keeps the screens' number, not the code that was sent. checkLiveViewConnection compares it
  // with eProfileType_, so a camera served with a substitute kind is not restarted on every pass,
  // while a profile changed during the open is noticed on the next one.
  connectProfileType.store(wantedProfile);
  return rosdk::RoSDK_OK;
}

int32_t CameraHelper::stopLiveStream() {
  // Taking the handle and clearing the field is one atomic step, so two threads stopping at the
  // same time cannot both stop the same stream.
  rosdk::RoSDKStream session = m_lvSession.exchange(nullptr);
  if (!session) return rosdk::RoSDK_OK;
  if (serverInfo_ && serverInfo_->serverType == kServerTypeSiteExt)
    return rosdk::RoSDK_StopLiveStream2(m_lvPlayer, session);
  return rosdk::RoSDK_StopLiveStream(m_lvPlayer, session);
}

// Compares the wanted flag with the open handle: wanted but closed opens, open but unwanted
// closes, and wanted and open restarts only if the profile has changed. In the remaining case
// there is nothing to do. A failed open leaves no handle behind, so the next call tries again.
int32_t CameraHelper::checkLiveViewConnection() {
  const bool wanted = m_lvConnect.load();
  const bool open = m_lvSession.load() != nullptr;
  if (wanted && !open) return startLiveStream();
  if (wanted && open) {
    if (eProfileType_.load() == connectProfileType.load()) return rosdk::RoSDK_OK;
    // The old stream reports its end while it goes; that is no loss.
    bIsDetachLiveView.store(true);
    // Must be read before the restart, because startLiveStream clears the flag.
    const bool audio = bLiveviewAudio.load();
    stopLiveStream();
    const int32_t result = startLiveStream();
    if (result != rosdk::RoSDK_OK) return result;
    const int32_t profileType = eProfileType_.load();
    // Audio comes back only for a larger view. Going from profile 3 to 1 keeps it on, while going
    // to a grid tile (0) or to no profile (-1) turns it off.
    if (profileType != -1 && profileType != 0 && audio) {
      if (rosdk::RoSDK_EnableLiveAudio(m_lvPlayer, m_lvSession.load()) == rosdk::RoSDK_OK) bLiveviewAudio.store(true);
    } else {
      rosdk::RoSDK_DisableLiveAudio(m_lvPlayer);
    }
    return rosdk::RoSDK_OK;
  }
  if (!wanted && open) {
    // Set before the stop so that a live-lost code sent while the stream closes is not reported as
    // an error, and cleared afterwards so that it does not outlast the close.
    bIsDetachLiveView.store(true);
    const int32_t result = stopLiveStream();
    bLiveviewAudio.store(false);
    bIsDetachLiveView.store(false);
    return result;
  }
  return rosdk::RoSDK_OK;
}

// Opens or closes the playback stream to match its flag. Unlike the live check it never restarts
// an open stream, so a new record file or device counts only after the stream has been closed and
// opened again.
int32_t CameraHelper::checkPlaybackConnection() {
  const bool wanted = m_pbConnect.load();
  const bool open = m_pbSession.load() != nullptr;
  if (wanted && !open) {
    // Without a server record the type is 0, which leads to the plain call by camera key.
    const int32_t type = serverInfo_ ? serverInfo_->serverType : 0;
    rosdk::RoSDKStream session = nullptr;
    int32_t result;
    if (type == kServerTypeSiteExt) {
      result = rosdk::RoSDK_AddPlaybackStreamById(m_pbPlayer, &session, m_pbDeviceExt.ID.centralID,
                                                  m_pbDeviceExt.ID.localID, rosdk::RoSDK_PICTURE_I420,
                                                  &CameraHelper::onPlaybackFrame, this, &CameraHelper::onPlaybackAudio,
                                                  this, &CameraHelper::onPlaybackStatus, this);
      if (session) rosdk::RoSDK_SetPlaybackAudio(m_pbPlayer, session);
      isPbConnectSuccess.store(true);
    } else if (type == kServerTypeConsole) {
      // The recording opens later; status 1001 says so.
      result =
          rosdk::RoSDK_AddPlaybackStreamEx(m_pbPlayer, &session, cameraKey(m_pbDevice.ID), rosdk::RoSDK_PICTURE_I420,
                                           eRecordFile_.load(), &CameraHelper::onPlaybackFrame, this,
                                           &CameraHelper::onPlaybackAudio, this, &CameraHelper::onPlaybackStatus, this);
      isPbConnectSuccess.store(false);
    } else {
      result = rosdk::RoSDK_AddPlaybackStream(m_pbPlayer, &session, cameraKey(m_pbDevice.ID), rosdk::RoSDK_PICTURE_I420,
                                              &CameraHelper::onPlaybackFrame, this, &CameraHelper::onPlaybackAudio,
                                              this, &CameraHelper::onPlaybackStatus, this);
      isPbConnectSuccess.store(true);
    }
    // A failed add keeps what the interface wrote: clearing the wanted flag removes it.
    m_pbSession.store(session);
    // A null handle leaves the stream closed, so the next check adds it again. Any other handle
    // counts as open, even after an error, and is not added a second time.
    return result;
  }
  if (!wanted && open) return playbackStopConnection();
  return rosdk::RoSDK_OK;
}

int32_t CameraHelper::liveViewStopConnection() { return stopLiveStream(); }

int32_t CameraHelper::playbackStopConnection() {
  rosdk::RoSDKStream session = m_pbSession.exchange(nullptr);
  if (!session) return rosdk::RoSDK_OK;
  // The recording belongs to the stream just taken, so the next connection has to earn this flag
  // anew.
  isPbConnectSuccess.store(false);
  if (serverInfo_ && serverInfo_->serverType == kServerTypeSiteExt)
    return rosdk::RoSDK_RemovePlaybackStream2(m_pbPlayer, session);
  return rosdk::RoSDK_RemovePlaybackStream(m_pbPlayer, session);
}

int32_t CameraHelper::playbackGetCurrentFrame(rosdk::ST_Rp_Frame *frame) {
  return rosdk::RoSDK_PlaybackGetCurrentFrame(m_pbPlayer, m_pbSession.load(), frame);
}

void CameraHelper::readStreamingDataResponse(const RgbImage &image) {
  const int32_t index = cameraIndex_.load();
  ctrlHelperDelegate_.call([&](CameraHelperDelegate &d) { d.cameraHelperDidRefreshImage(index, image); });
}

void CameraHelper::readStreamingDataResponse(const QByteArray &bytes, int32_t Length, int32_t Width, int32_t Hieght,
                                             VideoColour colour) {
  const int32_t index = cameraIndex_.load();
  ctrlHelperDelegate_.call(
      [&](CameraHelperDelegate &d) { d.cameraHelperDidRefreshImage(index, bytes, Length, Width, Hieght, colour); });
}

void CameraHelper::readAudioStreamingDataResponse(const AudioData *audio) {
  if (!audio) return;
  const AudioData copy = *audio;
  const int32_t index = cameraIndex_.load();
  ctrlHelperDelegate_.call([&](CameraHelperDelegate &d) { d.cameraHelperDidRefreshAudio(index, copy); });
}

// Sorts status codes into three groups: lost or unsupported streams go to the delegate as errors,
// step feedback goes to a separate delegate method, and other codes end here, the no-data code
// with a log line.
void CameraHelper::errorHandleResponse(int32_t code) {
  const int32_t index = cameraIndex_.load();
  bool report = false;
  switch (code) {
    case rosdk::RoSDK_STREAM_NO_DATA:
      SysUtils::logMsg("Rp_ERROR_SESSION_NODATA\n");
      break;
    case rosdk::RoSDK_STREAM_LIVE_LOST:
      // A live stream also ends when it is closed or switched on purpose; the detach mark tells
      // that apart from a real loss.
      report = !bIsDetachLiveView.load();
      break;
    case rosdk::RoSDK_STREAM_PLAYBACK_LOST:
    case rosdk::RoSDK_STREAM_UNSUPPORTED:
      report = true;
      break;
    default:
      break;
  }
  const bool feedback = code == rosdk::RoSDK_STREAM_STEP_FEEDBACK_1 || code == rosdk::RoSDK_STREAM_STEP_FEEDBACK_2 ||
                        code == rosdk::RoSDK_STREAM_STEP_FEEDBACK_3 || code == rosdk::RoSDK_STREAM_STEP_FEEDBACK_4;
  if (!report && !feedback) return;
  ctrlHelperDelegate_.call([&](CameraHelperDelegate &d) {
    if (report) d.cameraHelperErrorHandle(index, code);
    if (feedback) d.cameraHelperPlaybackFeedbackHandle(index);
  });
}

// Pictures are dropped once the stream is unwanted or being detached. The size check multiplies in
// 64 bits so that huge dimensions cannot wrap around: 640 by 480 needs 921600 bytes, and a shorter
// block is ignored.
void CameraHelper::onLiveViewPicture(rosdk::ST_Rp_DataTime, const uint8_t *data, int32_t length, int32_t width,
                                     int32_t height, void *user) {
  CameraHelper *self = helperOf(user);
  if (!self || !data || !self->m_lvConnect.load() || self->bIsDetachLiveView.load()) return;
  // A peer's size that does not match the bytes delivered must not make us read past them.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height * 3 > length) return;
  self->readStreamingDataResponse(imageFromAVPicture(data, width, height, self->livePictures_));
}

namespace {

// The colour the stream declares for the picture its frame callback is
// receiving; limited-range BT.601 when the stream cannot tell.
VideoColour streamColour(rosdk::RoSDKHandle *context, rosdk::RoSDKStream stream) {
  int32_t range = rosdk::RoSDK_COLOUR_RANGE_LIMITED;
  int32_t matrix = rosdk::RoSDK_COLOUR_MATRIX_BT601;
  VideoColour colour;
  // The session handle is stored only after the start call returns, so a frame arriving before
  // that finds a null stream and gets the default colour.
  if (!stream || rosdk::RoSDK_GetStreamColour(context, stream, &range, &matrix) != rosdk::RoSDK_OK) return colour;
  if (range == rosdk::RoSDK_COLOUR_RANGE_FULL) colour.range = VideoColourRange::Full;
  if (matrix == rosdk::RoSDK_COLOUR_MATRIX_BT709) colour.matrix = VideoColourMatrix::BT709;
  return colour;
}

void handOverFrame(CameraHelper *self, const uint8_t *data, int32_t length, int32_t width, int32_t height,
                   VideoColour colour) {
  // QByteArray treats a negative length as a request to measure a zero-terminated string, which
  // picture data is not, so such lengths must stop here.
  if (length <= 0) return;
  // This constructor makes a deep copy, so the receiver may keep the frame after the engine's
  // callback has returned and its buffer is reused.
  self->readStreamingDataResponse(QByteArray(reinterpret_cast<const char *>(data), length), length, width, height,
                                  colour);
}

void handOverAudio(CameraHelper *self, const uint8_t *data, int32_t length, int32_t sampleRate, int32_t bitsPerSample,
                   int32_t channels) {
  AudioData audio;
  audio.data = reinterpret_cast<const char *>(data);
  audio.length = length;
  audio.sampleRate = sampleRate;
  audio.bitsPerSample = bitsPerSample;
  audio.channels = channels;
  self->readAudioStreamingDataResponse(&audio);
}

}  // namespace

VideoColour CameraHelper::liveStreamColour() const { return streamColour(m_lvPlayer, m_lvSession.load()); }

VideoColour CameraHelper::playbackStreamColour() const { return streamColour(m_pbPlayer, m_pbSession.load()); }

void CameraHelper::onLiveViewFrame(rosdk::ST_Rp_DataTime, const uint8_t *data, int32_t length, int32_t width,
                                   int32_t height, void *user) {
  CameraHelper *self = helperOf(user);
  if (!self || !data || !self->m_lvConnect.load() || self->bIsDetachLiveView.load()) return;
  handOverFrame(self, data, length, width, height, self->liveStreamColour());
}

// Playback has no detach mark, so the wanted flag alone decides whether frames pass.
void CameraHelper::onPlaybackFrame(rosdk::ST_Rp_DataTime, const uint8_t *data, int32_t length, int32_t width,
                                   int32_t height, void *user) {
  CameraHelper *self = helperOf(user);
  if (!self || !data || !self->m_pbConnect.load()) return;
  handOverFrame(self, data, length, width, height, self->playbackStreamColour());
}

void CameraHelper::onLiveViewAudio(rosdk::ST_Rp_DataTime, const uint8_t *data, int32_t length, int32_t sampleRate,
                                   int32_t bitsPerSample, int32_t channels, void *user) {
  CameraHelper *self = helperOf(user);
  if (!self || !self->m_lvConnect.load() || self->bIsDetachLiveView.load()) return;
  handOverAudio(self, data, length, sampleRate, bitsPerSample, channels);
}

void CameraHelper::onPlaybackAudio(rosdk::ST_Rp_DataTime, const uint8_t *data, int32_t length, int32_t sampleRate,
                                   int32_t bitsPerSample, int32_t channels, void *user) {
  CameraHelper *self = helperOf(user);
  if (!self || !self->m_pbConnect.load()) return;
  handOverAudio(self, data, length, sampleRate, bitsPerSample, channels);
}

void CameraHelper::onLiveViewStatus(int32_t code, void *user) {
  if (CameraHelper *self = helperOf(user)) self->errorHandleResponse(code);
}

// Status codes pass whatever the wanted flag says. On recorder consoles checkPlaybackConnection
// leaves the recording marked as not open, and the record-open code handled here is what marks it
// open.
void CameraHelper::onPlaybackStatus(int32_t code, void *user) {
  CameraHelper *self = helperOf(user);
  if (!self) return;
  if (code == rosdk::RoSDK_STREAM_RECORD_OPEN) self->setPbOpenRecordSuccess();
  self->errorHandleResponse(code);
}

}  // namespace sb
