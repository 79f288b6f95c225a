/*
 * Runs the push session on its own thread: a loop that sends keep-alives, watches the age of the
 * last acknowledgement and reads at most one message per pass. A message is split into first line,
 * header and body, then routed by its method to a callback or to the event list. The message
 * buffers are used by that thread alone, while the callbacks and the list pointer are shared under
 * m_lock. Begin starts the thread from the idle state; Stop settles the state, shuts the
 * connection and then ends the thread.
 */
#include "engine/textprotocols/rosp/TextSessionClient.h"

#include <apr_time.h>

#include <cstdio>
#include <cstring>

#include "engine/textprotocols/RpTypes.h"
#include "engine/textprotocols/rosp/EventCodes.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/rosp/RpEventList.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "sysutils/Platform.h"
#include "sysutils/Clock.h"

namespace {

const char kProtocolToken[] = "ROTEXTSESSION/1.0";
const char kKeepAliveFormat[] = "KEEPALIVE %s \r\nContent-Length:0\r\n\r\n";
const char kLogoutFormat[] = "USERLOGOUT %s\r\nContent-Length:0\r\n\r\n";
const char kAckFormat[] = "ACK %s %d %s\r\nContent-Length:%d\r\n\r\n%s";
const int kAckStatusFail = 606;
const char kAckFail[] = "FAIL";
const char kWrongProtocolBody[] = "WRONGPROTOCOLVERSION";
const char kAckOkText[] = "200 OK";
const char kKeepAliveBody[] = "KEEPALIVE";

const char kMethodKick[] = "KICKBYSERVER";
const char kMethodAck[] = "ACK";
const char kMethodPrivacyMask[] = "PRIVACYMASKINFO";
const char kMethodEventAction[] = "EVENTACTIONINFO";
const char kMethodProfile[] = "PROFILEINFO";
const char kMethodIODevice[] = "IODEVICEINFO";
const char kMethodTalk[] = "TALKBYSOMEONE";
const char kMethodManualRecording[] = "MANUALRECORDING";
const char kMethodTransaction[] = "TEXTTRANSACTION";

const char kEventTypeKey[] = "EventType:";
const char kEventEnableKey[] = "EventEnable:";
const char kActionTypeKey[] = "ActionType:";
const char kIsEventDeviceIdKey[] = "IsEventDeviceID:";
const char kEventDeviceIdKey[] = "DeviceID:";
const char kEventMsgKey[] = "EventMsg:";
const char kEventNameKey[] = "EventName:";
const char kManualRecordingStateKey[] = "ManualRecording-State:";
const char kPosIdKey[] = "PosID:";
const char kEventCameraIdKey[] = "CameraID:";
const char kDisplayTimeoutKey[] = "DisplayTimeout:";
const char kNewTransactionKey[] = "NewTransaction:";
const char kCompleteTransactionKey[] = "CompleteTransaction:";
const char kUseDefaultRectKey[] = "UseDefaultRect:";
const char kTopKey[] = "Top:";
const char kBottomKey[] = "Bottom:";
const char kLeftKey[] = "Left:";
const char kRightKey[] = "Right:";
const char kCodepageKey[] = "Codepage:";

const int kEventTypeDigitalInput = 200;

// Start of the first line of `text` whose key is `key` (leading blanks
// skipped), or null. "DeviceID:" is also the tail of "IsEventDeviceID:", so a
// plain first-occurrence search would take the flag's value when the flag
// line comes first.
const char* FindLineKey(const char* text, const char* key) {
  const size_t keyLength = strlen(key);
  for (const char* line = text; line && *line;) {
    const char* at = line;
    while (*at == ' ' || *at == '\t') ++at;
    // The key must open the line: in "IsEventDeviceID:1\r\nDeviceID:7" the first line fails this
    // test for "DeviceID:" and the result points at the second.
    if (strncmp(at, key, keyLength) == 0) return at;
    // A last line without a newline makes strchr return null, which ends the loop.
    line = strchr(line, '\n');
    if (line) ++line;
  }
  return nullptr;
}

}  // namespace

CTextSessionClient::CTextSessionClient(CROSPClient* client) : m_client(client) {}

// Stop has to run here, while the members and the override of Run that the thread uses still
// exist; in the base destructors they would be gone.
CTextSessionClient::~CTextSessionClient() { Stop(); }

void CTextSessionClient::SetEventList(CRpEventList* list) {
  std::unique_lock<std::mutex> locker(m_lock);
  const std::thread::id self = std::this_thread::get_id();
  // A use on the calling thread cannot end while that thread waits here, so it is let through;
  // otherwise a list handler that replaces the list would deadlock. The pointer is changed under
  // the same lock that saw the condition hold, so no new use of the old list can slip in between.
  m_listUseEnded.wait(locker, [&] { return m_listUses == 0 || m_listUser == self; });
  m_eventList = list;
}

template <typename Use>
void CTextSessionClient::WithEventList(Use use) {
  CRpEventList* list;
  {
    std::lock_guard<std::mutex> locker(m_lock);
    list = m_eventList;
    if (!list) return;
    // Counted in the same locked section that reads the pointer. With a gap between the two,
    // SetEventList could see no use and return while this call still held the old list.
    ++m_listUses;
    m_listUser = std::this_thread::get_id();
  }
  // The count is dropped in a destructor so that it also falls when `use` throws; a count left
  // above zero would keep SetEventList waiting.
  struct EndOfUse {
    CTextSessionClient* session;
    ~EndOfUse() {
      {
        std::lock_guard<std::mutex> locker(session->m_lock);
        --session->m_listUses;
      }
      // Notified after the lock is released, so a woken waiter can take it at once.
      session->m_listUseEnded.notify_all();
    }
  } end{this};
  use(*list);
}

// Function and context change together under the lock, so Dispatch cannot pair a function with
// another one's context. Dispatch calls from its own copy, so a message already being handled may
// still use the previous pair after this returns. The other callback setters work the same way.
void CTextSessionClient::SetIODeviceInfoCallback(TextCallback function, void* context) {
  std::lock_guard<std::mutex> locker(m_lock);
  m_ioDeviceInfo = function;
  m_ioDeviceInfoContext = context;
}

void CTextSessionClient::SetProfileInfoCallback(TextCallback function, void* context) {
  std::lock_guard<std::mutex> locker(m_lock);
  m_profileInfo = function;
  m_profileInfoContext = context;
}

void CTextSessionClient::SetManualRecordingCallback(StateCallback function, void* context) {
  std::lock_guard<std::mutex> locker(m_lock);
  m_manualRecording = function;
  m_manualRecordingContext = context;
}

void CTextSessionClient::SetTalkByOthersCallback(PlainCallback function, void* context) {
  std::lock_guard<std::mutex> locker(m_lock);
  m_talkByOthers = function;
  m_talkByOthersContext = context;
}

bool CTextSessionClient::Begin(apr_socket_t* socket, apr_pool_t* pool) {
  // A client left at kEnded is refused as well. Stop puts a session that ended by itself back to
  // idle, provided its thread still exists.
  if (m_state.load() != kIdle || HasThread()) return false;
  Attach(socket, pool);
  return Start();
}

// The logout text must go out before Stop, which shuts the connection. When the send fails, Stop
// is not called and ending the thread is left to the caller.
bool CTextSessionClient::Logout() {
  std::string text;
  FormatString(&text, kLogoutFormat, kProtocolToken);
  try {
    SendText(text);
  } catch (const RpTransportError&) {
    return false;
  }
  Stop();
  return true;
}

void CTextSessionClient::Stop() {
  // The state is settled before the shutdown: the shutdown itself can end a
  // running loop, and that loop's "ended" must not be overwritten afterwards.
  // A running session so always ends at 2; one that had already ended is left
  // idle.
  if (HasThread()) {
    uint32_t running = kRunning;
    // A failed exchange stores the state it found in `running`. For a running session the state
    // goes from 1 to 0 here and Run sets 2 on its way out; for an ended one the exchange fails,
    // `running` becomes 2 and the state is set to 0.
    if (!m_state.compare_exchange_strong(running, kIdle) && running == kEnded) m_state = kIdle;
  }
  Shutdown();
  if (HasThread()) {
    // Message 0 is the stop request. The working loop in Run leaves on it, and the closing loop
    // answers it and returns.
    SendMessage(0);
    CRpThread::Stop(TextProtocols::settings().workerStopTimeoutMs);
  }
}

// The end is reported as a kick whatever the cause: a kick message, a failed keep-alive, an
// acknowledgement timeout or a transport failure.
void CTextSessionClient::OnClosed() {
  WithEventList([](CRpEventList& list) { list.OnKicked(); });
}

void CTextSessionClient::SendKeepAlive() {
  // Stamped before the send, so a failed keep-alive is not tried again on every pass but waits for
  // the next interval.
  m_lastKeepAliveMicros = SysUtils::monotonicMicros();
  std::string text;
  FormatString(&text, kKeepAliveFormat, kProtocolToken);
  try {
    SendText(text);
  } catch (const RpTransportError&) {
    OnClosed();
  }
}

int CTextSessionClient::Run() {
  const TextProtocols::Settings& config = TextProtocols::settings();
  m_state = kRunning;
  // Both times start at now. Left at zero they could make the first pass send a keep-alive and
  // report a timeout at once.
  m_lastKeepAliveMicros = m_lastAckMicros = SysUtils::monotonicMicros();
  for (;;) {
    int message = -1;
    if (PeekMessage(&message) && message == 0) break;
    const int64_t now = SysUtils::monotonicMicros();
    // The settings count milliseconds and the clock microseconds, hence the factor of 1000.
    if (now - m_lastKeepAliveMicros >= config.keepAliveIntervalMs * 1000) SendKeepAlive();
    // The clock is read afresh because the keep-alive above may have taken time since `now` was
    // read.
    if (SysUtils::monotonicMicros() - m_lastAckMicros >= config.keepAliveAckTimeoutMs * 1000) {
      OnClosed();
      break;
    }
    // False means OnClosed has already run, so the loop leaves without reporting the end again.
    if (!ReceiveMessage()) break;
    SysUtils::Clock::nap(static_cast<int64_t>(config.textSessionLoopSleepMs) * 1000);
  }
  // Set before the wait below, so IsConnected turns false as soon as the session is over, though
  // the thread still exists.
  m_state = kEnded;
  // The thread does not return by itself. It polls about once a millisecond, answers each message
  // it finds, and returns only on message 0.
  for (;;) {
    int message = -1;
    if (PeekMessage(&message)) {
      ReplyMessage(0);
      if (message == 0) return 0;
      continue;
    }
    apr_sleep(1000);
  }
}

bool CTextSessionClient::ReceiveMessage() {
  const TextProtocols::Settings& config = TextProtocols::settings();
  // A wait of zero keeps the pass short: with nothing to read, Run goes on to its keep-alive and
  // timeout checks.
  if (!WaitReadable(0)) return true;
  try {
    std::string firstLine;
    ReadUntil(&firstLine, "\r\n", config.textSessionReceiveTimeoutMs);
    char method[32] = {0};
    char protocol[32] = {0};
    // The width 31 leaves room for the terminator in each buffer. "ACK ROTEXTSESSION/1.0 200 OK"
    // gives ACK and ROTEXTSESSION/1.0; a word that is absent leaves its zeroed buffer an empty
    // string.
    sscanf(firstLine.c_str(), "%31s %31s", method, protocol);

    m_header.clear();
    m_contentLength = -1;
    ReadUntil(&m_header, "\r\n\r\n", config.textSessionReceiveTimeoutMs);
    // Without a length of 0 or more nothing is dispatched, and the session goes on.
    if (!GetHeaderInt(m_header.c_str(), RpWire::kContentLengthKey, &m_contentLength) || m_contentLength < 0)
      return true;
    // A body beyond the limit is never allocated: the session takes its failure path.
    if (static_cast<uint32_t>(m_contentLength) > config.maxBodyBytes) throw RpTransportError(kRpReplyOverLimit);
    // Sized before the read, because ReceiveExact is given the string's own buffer to fill.
    m_body.assign(static_cast<size_t>(m_contentLength), '\0');
    if (m_contentLength > 0) ReceiveExact(&m_body[0], m_contentLength, config.textSessionReceiveTimeoutMs);

    // Tested ahead of Dispatch, so a kick ends the session whatever protocol token its first line
    // carries.
    if (std::string(method) == kMethodKick) {
      OnClosed();
      m_body.clear();
      return false;
    }
    Dispatch(firstLine, method, protocol);
    m_body.clear();
    return true;
  } catch (const RpTransportError&) {
    m_body.clear();
    OnClosed();
    return false;
  }
}

void CTextSessionClient::Dispatch(const std::string& firstLine, const std::string& method,
                                  const std::string& protocol) {
  if (protocol != kProtocolToken) {
    std::string ack;
    // sizeof counts the terminating NUL, so one is taken off: 21 bytes give a Content-Length of
    // 20.
    FormatString(&ack, kAckFormat, kProtocolToken, kAckStatusFail, kAckFail,
                 static_cast<int>(sizeof kWrongProtocolBody - 1), kWrongProtocolBody);
    SendText(ack);  // a failure reaches ReceiveMessage's catch and closes
    return;
  }
  // The body is a C string: a NUL inside ends it.
  const char* body = m_body.c_str();
  TextCallback ioDeviceInfo, profileInfo;
  StateCallback manualRecording;
  PlainCallback talkByOthers;
  void *ioDeviceInfoContext, *profileInfoContext, *manualRecordingContext, *talkByOthersContext;
  {
    // The pairs are copied under the lock and called after it is released, so a callback may call
    // the setters without deadlocking on m_lock.
    std::lock_guard<std::mutex> locker(m_lock);
    ioDeviceInfo = m_ioDeviceInfo;
    ioDeviceInfoContext = m_ioDeviceInfoContext;
    profileInfo = m_profileInfo;
    profileInfoContext = m_profileInfoContext;
    manualRecording = m_manualRecording;
    manualRecordingContext = m_manualRecordingContext;
    talkByOthers = m_talkByOthers;
    talkByOthersContext = m_talkByOthersContext;
  }
  if (method == kMethodAck) {
    // Only a 200 OK whose body is exactly KEEPALIVE renews the acknowledgement time; other
    // acknowledgements do not hold off the timeout.
    if (firstLine.find(kAckOkText) != std::string::npos && std::string(body) == kKeepAliveBody)
      m_lastAckMicros = SysUtils::monotonicMicros();
  } else if (method == kMethodPrivacyMask) {
    if (m_client) m_client->OnPrivacyMaskInfo(body);
  } else if (method == kMethodEventAction) {
    OnEventActionInfo();
  } else if (method == kMethodProfile) {
    // The text points into m_body, which is cleared once Dispatch returns, so it is valid only
    // during the call.
    if (profileInfo) profileInfo(body, profileInfoContext);
  } else if (method == kMethodIODevice) {
    if (ioDeviceInfo) ioDeviceInfo(body, ioDeviceInfoContext);
    WithEventList([](CRpEventList& list) { list.OnIODeviceChanged(); });
  } else if (method == kMethodTalk) {
    if (talkByOthers) talkByOthers(talkByOthersContext);
    WithEventList([&](CRpEventList& list) { list.OnTalkBySomeone(body); });
  } else if (method == kMethodManualRecording) {
    uint32_t state = 0;
    GetHeaderUIntChecked(body, kManualRecordingStateKey, &state);
    // Any nonzero state counts as on, for the callback here and for the event ID below.
    if (manualRecording) manualRecording(state != 0, manualRecordingContext);
    ST_Rp_Event event;
    event.eventID = state != 0 ? kRpEventManualRecordingOn : kRpEventManualRecordingOff;
    WithEventList([&](CRpEventList& list) { list.Dispatch(event); });
  } else if (method == kMethodTransaction) {
    // Read as the recorder sends it; no transaction callback is ever set,
    // so the values go nowhere.
    uint32_t posId = 0, cameraId = 0, codepage = 0;
    uint32_t newTransaction = 1, completeTransaction = 0, useDefaultRect = 1;
    int displayTimeout = 0, top = 0, bottom = 0, left = 0, right = 0;
    GetHeaderUInt(body, kPosIdKey, &posId);
    GetHeaderUInt(body, kEventCameraIdKey, &cameraId);
    GetHeaderInt(body, kDisplayTimeoutKey, &displayTimeout);
    GetHeaderUIntChecked(body, kNewTransactionKey, &newTransaction);
    GetHeaderUIntChecked(body, kCompleteTransactionKey, &completeTransaction);
    GetHeaderUIntChecked(body, kUseDefaultRectKey, &useDefaultRect);
    GetHeaderInt(body, kTopKey, &top);
    GetHeaderInt(body, kBottomKey, &bottom);
    GetHeaderInt(body, kLeftKey, &left);
    GetHeaderInt(body, kRightKey, &right);
    GetHeaderUInt(body, kCodepageKey, &codepage);
  }
}

void CTextSessionClient::OnEventActionInfo() {
  const char* body = m_body.c_str();
  int eventType = 0, actionType = 0;
  uint32_t enable = 0, deviceFlag = 0, deviceId = 0;
  std::string message, name;
  GetHeaderInt(body, kEventTypeKey, &eventType);
  GetHeaderUIntChecked(body, kEventEnableKey, &enable);
  GetHeaderInt(body, kActionTypeKey, &actionType);
  const bool deviceFlagPresent = GetHeaderUIntChecked(body, kIsEventDeviceIdKey, &deviceFlag);
  // The lookup starts at the line found instead of at the body, so its first match is the real
  // key. Without such a line deviceId stays 0.
  if (const char* line = FindLineKey(body, kEventDeviceIdKey)) GetHeaderUInt(line, kEventDeviceIdKey, &deviceId);
  GetHeaderLine(body, kEventMsgKey, &message);
  GetHeaderLine(body, kEventNameKey, &name);

  ST_Rp_ID device;
  device.centralID = 0;
  device.localID = static_cast<int32_t>(deviceId);
  // A digital input is traced to its module unless the body carries the flag with value 0. With
  // DeviceID 5 on module 12, the event gets central ID 12 and local ID 5.
  if (eventType == kEventTypeDigitalInput && (!deviceFlagPresent || deviceFlag != 0)) {
    uint32_t moduleId = 0;
    const bool found = m_client && m_client->FindModuleOfInputPin(deviceId, &moduleId);
    // Without a module, which includes having no client, the event is dropped if the flag was
    // present and reported with central ID 0 if it was not.
    if (found)
      device.centralID = static_cast<int32_t>(moduleId);
    else if (deviceFlagPresent)
      return;
  }
  // Capturing by reference works because WithEventList runs the lambda before it returns.
  WithEventList([&](CRpEventList& list) {
    list.OnEventActionInfo(eventType, actionType, PackRpId(device), message, name, enable != 0, deviceFlagPresent,
                           deviceFlag != 0);
  });
}
