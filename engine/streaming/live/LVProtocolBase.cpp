/*
 * Runs the connection side shared by both protocol generations. State changes of the connection
 * become status codes for the owner and trigger the sending of pending requests; reader events
 * become source frames for the owner or XML documents for the derived class. The owner is called
 * under the owner lock, and the connected flag keeps one loss from being reported twice when
 * several events announce it.
 */
#include <apr_xml.h>

#include "engine/streaming/live/LVProtocol.h"
#include "sysutils/Log.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/TcpConnect.h"
#include "sysutils/XmlReader.h"

#include <cstring>

namespace Streaming {

namespace {
constexpr char kHttpDoneFormat[] = "http done: return code %d\n";
}

LVProtocolBase::LVProtocolBase(ILVProtocolOwner* owner, const char* user, const char* password)
    : SysUtils::BaseProtocol(true), owner_(owner) {
  holder_.reset(new LVStreamHolder(this, user, password));
}

// Does nothing after a derived destructor has already destroyed the holder. The derived classes
// must do that themselves, since the handlers call WriteRequest and HandleXml, which are pure
// virtual once the derived part is gone.
LVProtocolBase::~LVProtocolBase() { DestroyHolder(); }

// Taking the lock waits for an owner call running on another thread, so after the return no such
// call is in progress.
void LVProtocolBase::DetachOwner() {
  SysUtils::MutexLocker lock(ownerLock_);
  owner_ = nullptr;
}

void LVProtocolBase::DestroyHolder() {
  if (!holder_) return;
  // Waits for the reactor to drop the connection; our handlers may still run
  // until then (which is why the owner is detached first), so holder_ stays
  // in place until they cannot.
  holder_->Shutdown();
  holder_.reset();
}

void LVProtocolBase::RemoveFirstPending() {
  std::lock_guard<std::mutex> lock(requestLock_);
  if (PendingSize()) PopFirstPending();
}

int LVProtocolBase::PendingCount() {
  std::lock_guard<std::mutex> lock(requestLock_);
  return static_cast<int>(PendingSize());
}

int LVProtocolBase::Connect(const char* host, uint16_t port) {
  std::lock_guard<std::mutex> lock(connectionLock_);
  return holder_ ? holder_->Connect(host, port) : -1;
}

void LVProtocolBase::Disconnect() {
  ForgetSentRequests();
  std::lock_guard<std::mutex> lock(connectionLock_);
  if (holder_) holder_->Close();
}

void LVProtocolBase::ForgetSentRequests() {
  std::lock_guard<std::mutex> requests(requestLock_);
  requestsSent_ = false;
}

void LVProtocolBase::Report(int code) {
  if (owner_) owner_->ReportStatus(code);
}

void LVProtocolBase::SendOrKeepLast() {
  if (requestsSent_) WriteRequest(PendingSize() - 1);
}

void LVProtocolBase::onConnectionState() {
  SysUtils::MutexLocker lock(ownerLock_);
  if (!holder_) return;
  const int state = holder_->GetState();
  if (state != SysUtils::TCP_CONNECTED && state != SysUtils::TCP_RECEIVING) ForgetSentRequests();
  switch (state) {
    case SysUtils::TCP_CONNECTED: {
      connected_.store(true);
      // Reported before the request lock is taken: that lock is not recursive, and an owner that
      // calls RequestLive from its status callback would block on it.
      Report(kLiveConnected);
      std::lock_guard<std::mutex> requests(requestLock_);
      for (size_t i = 0; i < PendingSize(); ++i) WriteRequest(i);
      // Set under the same lock as the loop, so a concurrent RequestLive is either in the list and
      // sent here, or comes later and sends itself.
      requestsSent_ = true;
      break;
    }
    case SysUtils::TCP_CONNECTING:
      // Raised before the connection is up, so an attempt that fails is also reported as a loss.
      connected_.store(true);
      Report(kLiveConnecting);
      break;
    case SysUtils::TCP_RECONNECTING:
      // Repeated retries report once, until a connecting or connected state raises the flag again.
      if (connected_.exchange(false)) {
        Report(kLiveConnectTimeout);
        Report(kLiveLost);
      }
      break;
    case SysUtils::TCP_PEER_CLOSED:
    case SysUtils::TCP_ERROR:
      if (connected_.exchange(false)) Report(kLiveLost);
      break;
    default:
      break;
  }
}

void LVProtocolBase::onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) {
  if (!reader) return;
  if (std::strcmp(reader->name(), SysUtils::kReaderNameHttp) == 0) {
    switch (code) {
      case SysUtils::kStreamFailure: {
        SysUtils::MutexLocker lock(ownerLock_);
        if (connected_.exchange(false)) Report(kLiveLost);
        break;
      }
      case SysUtils::kStreamFrame: {
        SysUtils::MutexLocker lock(ownerLock_);
        if (owner_ && data) owner_->ReceiveSourceFrame(*static_cast<const SysUtils::SourceFrame*>(data));
        break;
      }
      case SysUtils::kStreamStatus:
        if (data) SysUtils::logMsg(kHttpDoneFormat, *static_cast<const int*>(data));
        break;
      default:
        break;
    }
  } else if (std::strcmp(reader->name(), SysUtils::kReaderNameXml) == 0) {
    if (code == SysUtils::kXmlDocument && data) {
      SysUtils::MutexLocker lock(ownerLock_);
      HandleXml(static_cast<const apr_xml_elem*>(data));
    }
  }
}

}  // namespace Streaming
