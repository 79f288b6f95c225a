/*
 * Connect sends DESCRIBE, SETUP and PLAY in that order, each over a connection of its own, and the
 * receiver keeps SETUP's socket as the stream. The receiver hands frames to OnFrame: a description
 * may rebuild the video chain at once, anything else is copied into the queue. The worker thread
 * in Run takes one packet at a time, splits it and pushes the parts into the video or audio chain,
 * whose output comes back through OnPicture and OnAudio. Separate locks cover the receiver, the
 * queue and the video decoder, so network waits and decoding do not hold up queueing.
 */
#include "engine/textprotocols/live/LiveStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "engine/media/AvcodecFrame.h"
#include "engine/media/BaseFilter.h"
#include "engine/media/FilterChain.h"
#include "engine/media/MimeCodecTable.h"
#include "engine/textprotocols/FrameUtils.h"
#include "engine/textprotocols/live/LiveViewGroup.h"
#include "engine/textprotocols/TypeCodes.h"
#include "engine/textprotocols/transport/RoServerInfo.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/RpSocketHelper.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Holder.h"
#include "sysutils/Platform.h"
#include "sysutils/Clock.h"
#include "engine/textprotocols/rosp/ROSPClient.h"

namespace {

const char kDescribe[] = "DESCRIBE %s ROSP/2.0\r\nCSeq: %d\r\nAccept: application/h264\r\n\r\n";
const char kSetup[] =
    "SETUP %s ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nTransport: TCP\r\nEnableAudio: %d\r\nEnableVideo: 1\r\n"
    "Client-GUID: %s\r\n\r\n";
const char kPlay[] = "PLAY rosp://%s ROSP/2.0\r\nCSeq: %d\r\nSession: %u\r\n\r\n";
const char kEnableAudioVideo[] =
    "ENABLEAUDIOVIDEO rosp://%s ROSP/2.0\r\nCSeq: %d\r\nSession: %u\r\nEnableAudio: %d\r\nEnableVideo: %d\r\n\r\n";
const char kChannelUrl[] = "rosp://%s/live#%d_%s";
const char kSessionKey[] = "Session:";
// Extra bytes allocated behind each payload copy; they are neither cleared nor counted in the
// packet's length.
const uint32_t kPacketSlack = 64;

const char* const kQualityNames[] = {"Normal", "Original", "Low", "Minimum"};

// A fresh copy of the server record, in the protocol's narrow form.
RoServerInfo ServerInfoOf(CLiveViewGroup* group) { return RoServerInfo(group->GetServerInfo()); }

// The host is printed into the request line, where a space would end the URL early.
bool IsSafeHost(const std::string& host) {
  return !host.empty() && IsSafeHeaderValue(host) && host.find(' ') == std::string::npos;
}

}  // namespace

// ---- LivePacket ----

LivePacket::LivePacket(const uint8_t* payload, uint64_t bytes, uint32_t kind) : length(bytes), frameKind(kind) {
  allocator = &SysUtils::ExtBufMgrAllocator::instance();
  data = static_cast<uint8_t*>(allocator->alloc(static_cast<uint32_t>(bytes + kPacketSlack)));
  // A failed allocation shows as null data with length 0. An empty payload still gets a block, so
  // null data tells failure from emptiness.
  if (data) {
    if (bytes > 0) memcpy(data, payload, static_cast<size_t>(bytes));
    owns = true;
  } else {
    length = 0;
  }
}

// Makes a deep copy. A source without data passes length 0, so nothing is read through its null
// pointer.
LivePacket::LivePacket(const LivePacket& other)
    : LivePacket(other.data, other.data ? other.length : 0, other.frameKind) {}

// Takes over the block without copying. The source gives up both pointer and ownership, so its
// destructor frees nothing.
LivePacket::LivePacket(LivePacket&& other) noexcept
    : data(other.data), length(other.length), owns(other.owns), frameKind(other.frameKind), allocator(other.allocator) {
  other.owns = false;
  other.data = nullptr;
}

LivePacket::~LivePacket() {
  if (owns && data && allocator) allocator->free(data);
}

// ---- CLiveStream ----

CLiveStream::CLiveStream(CLiveViewGroup* group, uint64_t cameraId, uint32_t quality, int32_t outputOption,
                         LivePictureCallback picture, void* pictureContext, LiveAudioCallback audio, void* audioContext,
                         LiveStatusCallback status, void* statusContext)
    : m_group(group),
      m_cameraId(cameraId),
      m_quality(quality),
      m_picture(picture),
      m_pictureContext(pictureContext),
      m_audio(audio),
      m_audioContext(audioContext),
      m_status(status),
      m_statusContext(statusContext),
      m_transformer(outputOption) {}

// The source of frames is stopped before the thread that consumes them, and that thread before the
// chains it pushes into.
CLiveStream::~CLiveStream() {
  {
    SysUtils::MutexLocker locker(m_receiverLock);
    if (m_receiver) m_receiver->Stop();
  }
  StopStreamThread();
  ReleaseVideoChain();
  ReleaseAudioChain();
  {
    std::lock_guard<std::mutex> locker(m_transformerLock);
    m_transformer.Reset();
  }
  m_receiver.reset();
  ClearQueue();
}

// An index past the table falls back to "Low": 1 gives "Original", 7 gives "Low".
const char* CLiveStream::QualityName(uint32_t quality) { return quality < 4 ? kQualityNames[quality] : "Low"; }

std::string CLiveStream::ChannelUrl(const std::string& host) const {
  std::string url;
  return FormatString(&url, kChannelUrl, host.c_str(), static_cast<int>(m_cameraId >> 32), QualityName(m_quality));
}

// False covers both a rejected host and a connection that left no socket; callers treat the two
// alike.
bool CLiveStream::OpenRequest(CNetHelper& net) {
  const RoServerInfo info = ServerInfoOf(m_group);
  if (!IsSafeHost(info.GetHost())) return false;
  net.Connect(info.GetHost(), info.GetPort(), TextProtocols::settings().liveConnectTimeoutMs);
  return net.HasSocket();
}

void CLiveStream::ReportStatus(int code) {
  if (m_status) m_status(code, m_statusContext);
}

bool CLiveStream::IsReceiverFailed() {
  SysUtils::MutexLocker locker(m_receiverLock);
  return m_receiver && m_receiver->IsFailed();
}

CDateTime CLiveStream::GetReceiverFailureTime() {
  SysUtils::MutexLocker locker(m_receiverLock);
  return m_receiver ? m_receiver->GetFailureTime() : CDateTime();
}

int64_t CLiveStream::GetReceiverFailureMicros() {
  SysUtils::MutexLocker locker(m_receiverLock);
  return m_receiver ? m_receiver->GetFailureMicros() : 0;
}

// Each request runs only if the one before it succeeded, and the worker starts after all three. A
// failed step returns its code and leaves the receiver in place, so the failure getters can still
// be asked about it.
int CLiveStream::Connect() {
  // The last connection's packets go before the new stream starts: emptying
  // the queue after PLAY would also drop the new stream's first key frame.
  StopStreamThread();
  ClearQueue();
  {
    std::lock_guard<std::mutex> locker(m_transformerLock);
    m_transformer.Reset();
  }
  int result = Describe();
  if (result == kRpOk) result = Setup();
  if (result == kRpOk) result = Play();
  if (result != kRpOk) return result;
  {
    // StopStreamThread leaves this flag set. If it stayed true, the new thread would skip its wait
    // and spin on an empty queue.
    std::lock_guard<std::mutex> locker(m_queueLock);
    m_stopping = false;
  }
  Start();
  ReportStatus(kLiveStatusConnected);
  return kRpOk;
}

// Starts with a new receiver, so no session or failure state carries over from the last
// connection. The receiver lock is held through the whole exchange, so the failure getters wait
// until the reply or the timeout.
int CLiveStream::Describe() {
  SysUtils::MutexLocker locker(m_receiverLock);
  m_receiver.reset(new CROSPReceiver(this));
  CNetHelper net;
  try {
    if (!OpenRequest(net)) {
      m_receiver->MarkFailed();
      return kRpNoConnection;
    }
    RoServerInfo info = ServerInfoOf(m_group);
    std::string text, reply;
    FormatString(&text, kDescribe, ChannelUrl(info.GetHost()).c_str(), info.NextCSeq());
    net.SendRequest(text);
    net.ReadHeader(&reply, RpWire::kHeaderEnd, TextProtocols::settings().liveReplyTimeoutMs);
    int status = 0;
    GetHeaderInt(reply.c_str(), RospWire::kToken20, &status);
    if (status != kRpStatusOk) {
      m_receiver->MarkFailed();
      return kRpStatusError;
    }
    int length = 0;
    GetHeaderInt(reply.c_str(), RpWire::kContentLengthKey, &length);
    // The length comes from the reply and sizes the buffer below, so it is bounded before anything
    // is allocated.
    if (length < 0 || static_cast<uint32_t>(length) > TextProtocols::settings().maxBodyBytes) {
      m_receiver->MarkFailed();
      return kRpStatusError;
    }
    std::string body(static_cast<size_t>(length), '\0');
    if (length > 0) net.ReceiveExact(&body[0], length, TextProtocols::settings().liveReplyTimeoutMs);
    // The description field holds 100 bytes; a longer one is kept cut there.
    const uint32_t kept = std::min<uint32_t>(static_cast<uint32_t>(length), kLiveDescriptionBytes);
    memcpy(m_description, body.data(), kept);
    m_descriptionLength = kept;
    // The first four bytes are the stream's four-character code. An unknown code is still stored
    // in m_fourCC, but m_streamKind keeps its former value.
    if (kept >= 4) {
      const uint32_t tag = ReadLE32(m_description);
      m_fourCC = tag;
      if (FourCCToCodecKind(tag) != kCodecKindNone) m_streamKind = static_cast<uint32_t>(FourCCToCodecKind(tag));
    }
  } catch (const RpTransportError&) {
    m_receiver->MarkFailed();
    return kRpNoConnection;
  }
  return kRpOk;
}

// Needs the receiver made by Describe. On success the receiver holds the stream socket, the
// session number and the frame callback, all of which must be in place before Play starts it.
int CLiveStream::Setup() {
  SysUtils::MutexLocker locker(m_receiverLock);
  if (!m_receiver) return kRpNoConnection;
  CNetHelper net;
  try {
    if (!OpenRequest(net)) {
      m_receiver->MarkFailed();
      return kRpNoConnection;
    }
    RoServerInfo info = ServerInfoOf(m_group);
    // The GUID is printed into a header line of the request, so its text is checked first.
    if (!IsSafeHeaderValue(info.GetClientGUID())) {
      m_receiver->MarkFailed();
      return kRpNoConnection;
    }
    std::string text, reply;
    // Sends the current audio switch, so a choice made before connecting takes effect with this
    // request.
    FormatString(&text, kSetup, ChannelUrl(info.GetHost()).c_str(), info.NextCSeq(), info.GetSessionNo(),
                 m_audioOn.load() ? 1 : 0, info.GetClientGUID().c_str());
    net.SendRequest(text);
    net.ReadHeader(&reply, RpWire::kHeaderEnd, TextProtocols::settings().liveReplyTimeoutMs);
    int status = 0;
    GetHeaderInt(reply.c_str(), RospWire::kToken20, &status);
    if (status != kRpStatusOk) {
      m_receiver->MarkFailed();
      return kRpStatusError;
    }
    uint32_t session = 0;
    GetHeaderUInt(reply.c_str(), kSessionKey, &session);
    m_receiver->SetSessionId(session);
  } catch (const RpTransportError&) {
    m_receiver->MarkFailed();
    return kRpNoConnection;
  }
  net.SetNoDelay();
  apr_socket_t* socket = nullptr;
  apr_pool_t* pool = nullptr;
  // The connection that carried SETUP becomes the frame stream: its socket and pool move out of
  // the local helper and into the receiver.
  net.Detach(&socket, &pool);
  m_receiver->Attach(socket, pool);
  m_receiver->SetFrameCallback(&CLiveStream::OnFrame, this);
  // Describe may have changed the stream kind, and CreateVideoChain does nothing while a chain
  // exists, so the old one must go first.
  ReleaseVideoChain();
  CreateVideoChain();
  return kRpOk;
}

int CLiveStream::Play() {
  SysUtils::MutexLocker locker(m_receiverLock);
  if (!m_receiver) return kRpNoConnection;
  CNetHelper net;
  // The stream socket already belongs to the receiver, so PLAY and its reply travel over another
  // connection.
  if (!OpenRequest(net)) {
    m_receiver->MarkFailed();
    return kRpNoConnection;
  }
  // Reading starts before PLAY is sent, so frames that follow at once already have a reader. Both
  // failure paths below must therefore stop the receiver again.
  m_receiver->Start();
  try {
    RoServerInfo info = ServerInfoOf(m_group);
    std::string text, reply;
    FormatString(&text, kPlay, info.GetHost().c_str(), info.NextCSeq(), m_receiver->GetSessionId());
    net.SendRequest(text);
    net.ReadHeader(&reply, RpWire::kHeaderEnd, TextProtocols::settings().liveReplyTimeoutMs);
    int status = 0;
    GetHeaderInt(reply.c_str(), RospWire::kToken20, &status);
    if (status != kRpStatusOk) {
      m_receiver->Stop();
      m_receiver->MarkFailed();
      return kRpStatusError;
    }
  } catch (const RpTransportError&) {
    m_receiver->Stop();
    m_receiver->MarkFailed();
    return kRpNoConnection;
  }
  return kRpOk;
}

// The switch is set before anything is sent and stays set if the request fails. HandlePacket obeys
// it from the next audio sub-frame on, and a later Setup sends it to the server.
int CLiveStream::EnableAudio(bool on) {
  m_audioOn = on;
  uint32_t session = 0;
  {
    // Only the session number is read under the lock; the network exchange runs without it, so
    // other users of the receiver do not wait for the reply.
    SysUtils::MutexLocker locker(m_receiverLock);
    if (!m_receiver) return kRpNoConnection;
    session = m_receiver->GetSessionId();
  }
  CNetHelper net;
  try {
    if (!OpenRequest(net)) return kRpNoConnection;
    RoServerInfo info = ServerInfoOf(m_group);
    std::string text, reply;
    FormatString(&text, kEnableAudioVideo, info.GetHost().c_str(), info.NextCSeq(), session, on ? 1 : 0, 1);
    net.SendRequest(text);
    net.ReadHeader(&reply, RpWire::kHeaderEnd, TextProtocols::settings().liveReplyTimeoutMs);
    int status = 0;
    GetHeaderInt(reply.c_str(), RospWire::kToken20, &status);
    return status == kRpStatusOk ? kRpOk : kRpStatusError;
  } catch (const RpTransportError&) {
    return kRpNoConnection;
  }
}

// The receiver is stopped but not destroyed, so the failure getters still answer afterwards. The
// video chain also stays until the next Setup or the destructor.
int CLiveStream::Disconnect() {
  {
    // This lock is let go before the thread is stopped. A callback on that thread asking for the
    // receiver's state would otherwise block on it while the stop waits for the thread.
    SysUtils::MutexLocker locker(m_receiverLock);
    if (m_receiver) m_receiver->Stop();
  }
  StopStreamThread();
  ClearQueue();
  std::lock_guard<std::mutex> locker(m_transformerLock);
  m_transformer.Reset();
  return kRpOk;
}

// Two signals are needed. The flag with the notify ends the wait in Run, and message 0 ends its
// loop; the message alone would go unseen until the idle wait ran out.
void CLiveStream::StopStreamThread() {
  if (!HasThread()) return;
  {
    // Setting the flag under the queue lock keeps it from slipping in between the worker's test
    // and the start of its wait.
    std::lock_guard<std::mutex> locker(m_queueLock);
    m_stopping = true;
  }
  m_queueChanged.notify_all();
  SendMessage(0);
  Stop(TextProtocols::settings().workerStopTimeoutMs);
}

void CLiveStream::ClearQueue() {
  // Declared outside the locked scope, so the packets' blocks are freed after the lock is released
  // and the receiver can go on queueing.
  std::deque<LivePacket> dropped;
  {
    std::lock_guard<std::mutex> locker(m_queueLock);
    dropped.swap(m_queue);
  }
}

size_t CLiveStream::QueuedPackets() {
  std::lock_guard<std::mutex> locker(m_queueLock);
  return m_queue.size();
}

void CLiveStream::SetPrivacyMask(const PrivacyMaskMap& map) {
  const int32_t channel = static_cast<int32_t>(m_cameraId >> 32);
  auto it = map.find(channel);
  // A channel missing from the map gets a 0x0 mask, which replaces whatever mask an earlier map
  // had set.
  if (it != map.end())
    m_transformer.SetMasks(it->second);
  else
    m_transformer.SetMasks(PrivacyMask(PrivacySize{0, 0}));
}

// The context is the stream passed to SetFrameCallback in Setup. A description skips the queue and
// takes effect before packets that are still waiting.
void CLiveStream::OnFrame(const ROSPFrame* frame, int, void* context) {
  CLiveStream* self = static_cast<CLiveStream*>(context);
  if (frame->kind == kFrameKindDescription) {
    self->SetDescription(frame->data, frame->payloadLength);
    return;
  }
  self->EnqueueFrame(frame);
}

void CLiveStream::SetDescription(const uint8_t* bytes, uint32_t length) {
  // Compared and kept within the 100-byte field; the rest of a longer one is dropped.
  const uint32_t kept = std::min<uint32_t>(length, kLiveDescriptionBytes);
  {
    SysUtils::MutexLocker locker(m_decoderLock);
    // A repeated description changes nothing, so the running decoder and the queued packets are
    // kept.
    if (kept == m_descriptionLength && memcmp(m_description, bytes, kept) == 0) return;
    memcpy(m_description, bytes, kept);
    m_descriptionLength = kept;
    if (kept >= 4) {
      const uint32_t tag = ReadLE32(m_description);
      m_fourCC = tag;
      if (FourCCToCodecKind(tag) != kCodecKindNone) m_streamKind = static_cast<uint32_t>(FourCCToCodecKind(tag));
    }
  }
  // The waiting packets were coded for the former description, so they are dropped before the new
  // decoder exists. The decoder lock is not held here, which keeps it from nesting with the queue
  // lock.
  ClearQueue();
  // Held across release and creation, so HandlePacket cannot meet the null chain in between and
  // drop a block.
  SysUtils::MutexLocker locker(m_decoderLock);
  ReleaseVideoChain();
  CreateVideoChain();
}

void CLiveStream::EnqueueFrame(const ROSPFrame* frame) {
  // The payload is copied before the queue lock is taken, so the worker does not wait for the
  // copy.
  LivePacket packet(frame->data, frame->payloadLength, frame->kind);
  // Drops a frame whose copy failed; a frame with an empty payload is still queued.
  if (frame->payloadLength > 0 && !packet.data) return;
  // Bit 0x4000 is cleared, so a key frame is recognised with or without it.
  const uint16_t kind = static_cast<uint16_t>(frame->kind & ~0x4000u);
  const bool key = kind == kFrameKindKey;
  std::deque<LivePacket> dropped;
  {
    std::lock_guard<std::mutex> locker(m_queueLock);
    // Decoding can start afresh at a key frame, so that is where a backlog is thrown away. With a
    // limit of 30, another frame arriving at 30 makes 31, and the next key frame then stays alone
    // in the queue.
    if (key && m_queue.size() >= TextProtocols::settings().liveKeyFrameQueueLimit) dropped.swap(m_queue);
    m_queue.push_back(std::move(packet));
  }
  m_queueChanged.notify_one();
}

// Does nothing while a chain exists, so a new stream kind takes effect only after
// ReleaseVideoChain.
void CLiveStream::CreateVideoChain() {
  SysUtils::MutexLocker locker(m_decoderLock);
  if (m_videoChain) return;
  rodex::ChainRequest request = VideoChainRequest(static_cast<int>(m_streamKind.load()), &CLiveStream::OnPicture, this,
                                                  &SysUtils::ExtBufMgrAllocator::instance());
  // OnPicture keeps nothing of the frame: the transformer copies the picture
  // out of the decoder's memory once, into the channel's current picture.
  request.outputInCall = true;
  m_videoChain = rodex::BuildFilterChain(request);
}

void CLiveStream::ReleaseVideoChain() {
  SysUtils::MutexLocker locker(m_decoderLock);
  rodex::ReleaseFilterManager(m_videoChain);
  m_videoChain = nullptr;
}

// The audio chain has no lock. It is used on the worker thread, and by the destructor after the
// call that stops that thread; a new caller must keep to the same rule.
void CLiveStream::ReleaseAudioChain() {
  rodex::ReleaseFilterManager(m_audioChain);
  m_audioChain = nullptr;
  m_audioCodec = 0;
}

int CLiveStream::Run() {
  const TextProtocols::Settings& config = TextProtocols::settings();
  for (;;) {
    int message = -1;
    // Looked at between packets, so a stop lets the current packet finish and leaves the rest in
    // the queue.
    if (PeekMessage(&message) && message == 0) break;
    // Holds at most one packet, moved out under the lock and handled after it is released, so
    // frames can be queued during decoding. A container is used because LivePacket cannot be
    // assigned.
    std::deque<LivePacket> taken;
    {
      // The idle wait is at least 50 ms: a setting of 10 gives 50 * 1000 = 50000, and 200 gives
      // 200000.
      std::unique_lock<std::mutex> locker(m_queueLock);
      // Woken by a new packet or by the stop; the cap keeps a missed
      // wake-up from holding the thread.
      if (m_queue.empty() && !m_stopping)
        SysUtils::Clock::waitFor(locker, m_queueChanged,
                                 int64_t{std::max<uint32_t>(config.liveIdleSleepMs, 50)} * 1000);
      if (!m_queue.empty()) {
        taken.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
      }
    }
    if (!taken.empty()) HandlePacket(taken.front());
  }
  // Answers the message 0 that ended the loop, the one StopStreamThread sends.
  ReplyMessage(0);
  return 0;
}

// Runs on the worker thread. Video and audio parts may be mixed in one packet, and each goes to
// its own chain in the order it was packed.
void CLiveStream::HandlePacket(LivePacket& packet) {
  if (!packet.data) return;
  std::vector<ROSPSubFrameHeader> headers;
  std::vector<uint8_t*> blocks =
      SplitSubFrames(m_fourCC.load(), packet.data, static_cast<int>(packet.length), &headers);
  // Read once per packet, so the spacing between its video sub-frames comes from their own times
  // alone. The cast to 32 bits makes it wrap after about 49.7 days.
  const uint32_t nowMs = static_cast<uint32_t>(SysUtils::monotonicMicros() / 1000);
  SysUtils::IAllocator* allocator = &SysUtils::ExtBufMgrAllocator::instance();
  for (size_t i = 0; i < blocks.size(); ++i) {
    const ROSPSubFrameHeader& h = headers[i];
    const bool key = IsVideoKeyType(h.frameType);
    // The block goes into a shared buffer; the holder returns it to the allocator.
    SysUtils::RefcntPointer buffer(SysUtils::Holder::create(blocks[i], allocator));
    // The buffer now owns the block; clearing the entry keeps FreeSubFrames from returning it a
    // second time.
    blocks[i] = nullptr;
    if (!IsAudioType(h.frameType)) {
      // Held during the push, so SetDescription cannot release the chain while it is decoding.
      SysUtils::MutexLocker locker(m_decoderLock);
      if (m_videoChain)
        m_videoChain->push(buffer, static_cast<int32_t>(h.length), static_cast<uint32_t>(h.time + nowMs), 0, key,
                           nullptr);
      continue;
    }
    if (!m_audioOn.load()) continue;
    const int codec = AudioCodecIdForType(h.frameType);
    // A change of codec needs a new chain: going from id 5 to 7 releases the old one. An unknown
    // code gives 0 and goes to the chain already running.
    if (m_audioChain && codec != 0 && codec != m_audioCodec) ReleaseAudioChain();
    if (!m_audioChain) {
      m_audioChain = rodex::BuildFilterChain(
          rodex::ChainRequest(rodex::makeMediaCode(rodex::MEDIA_KIND_AUDIO, static_cast<uint32_t>(codec)),
                              rodex::ChainOutput::kPcm, &CLiveStream::OnAudio, this, allocator));
      // The pointer stays null after a failed build, so the next audio sub-frame tries again.
      if (!m_audioChain) continue;
      m_audioCodec = codec;
    }
    m_audioChain->push(buffer, static_cast<int32_t>(h.length), h.time, 0, key, nullptr);
  }
  FreeSubFrames(blocks);
}

// Takes finished pictures in two forms, a single body of bytes or the decoder's separate planes,
// and has the transformer turn either into the picture for the user's callback. Pictures are
// stamped with the local time of their arrival here, not with the sub-frame's time.
int64_t CLiveStream::OnPicture(int32_t error, rodex::FrameBuffer* frame, void* context) {
  if (error != 0 || !frame) return 0;
  CLiveStream* self = static_cast<CLiveStream*>(context);
  const rodex::FrameAttributes& a = frame->attributes();
  const CDateTime now = CDateTime::Now();
  int32_t length = -1;
  if (uint8_t* picture = const_cast<uint8_t*>(frame->bytes())) {
    // A picture the chain made (scaled or converted) has a body of its own.
    if (a.size <= 0) return 0;
    length = self->m_transformer.Convert(picture, static_cast<uint32_t>(a.size), a.width, a.height, now, a.colour);
  } else {
    // The decoder's picture where it lies, valid until this call returns.
    const auto* decoded = dynamic_cast<const rodex::AvcodecFrame*>(frame);
    // Three planes are read below, so only a decoder frame in planar I420 is accepted.
    if (!decoded || a.pixelFormat != rodex::PIXEL_FORMAT_I420) return 0;
    PicturePlanes planes;
    for (int i = 0; i < 3; ++i) {
      planes.data[i] = decoded->picture().data[i];
      planes.stride[i] = decoded->picture().linesize[i];
    }
    length = self->m_transformer.ConvertPlanes(planes, a.width, a.height, now, a.colour);
  }
  if (length <= 0 || !self->m_picture) return 0;
  // Stored before the callback, so PictureColour called from inside it describes this very
  // picture. Range 1 with matrix 6 packs to 0x0601.
  self->m_colour.store((static_cast<uint32_t>(a.colour.range) & 0xFF) | (static_cast<uint32_t>(a.colour.matrix) << 8),
                       std::memory_order_release);
  ST_Rp_DataTime time;
  self->m_transformer.GetPictureTime().ToDataTime(&time);
  // The picture goes to the callback from the transformer's own buffer: a
  // copy per picture costs more than the rest of the delivery.
  self->m_transformer.ReadPicture([&](const uint8_t* bytes, int32_t bytesLength) {
    self->m_picture(time, bytes, bytesLength, a.width, a.height, self->m_pictureContext);
  });
  return 0;
}

// Audio is passed on with a default-constructed time, so the callback cannot use it to line sound
// up with pictures.
int64_t CLiveStream::OnAudio(int32_t error, rodex::FrameBuffer* frame, void* context) {
  if (error != 0 || !frame) return 0;
  CLiveStream* self = static_cast<CLiveStream*>(context);
  const rodex::FrameAttributes& a = frame->attributes();
  if (!self->m_audio || a.size <= 0) return 0;
  ST_Rp_DataTime zero;
  self->m_audio(zero, frame->bytes(), a.size, a.bitsPerSample, a.sampleRate, a.channels, self->m_audioContext);
  return 0;
}
