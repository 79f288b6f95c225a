// The ROTEXTSESSION push session: owns the ROSP login connection after the
// login, reads and dispatches what the recorder pushes, keeps the session
// alive and reports its end as event 3112.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engine/textprotocols/transport/RpSocketHelper.h"
#include "engine/textprotocols/transport/RpThread.h"

class CROSPClient;
class CRpEventList;

class CTextSessionClient : public CRpSocketHelper, public CRpThread {
 public:
  enum State : uint32_t { kIdle = 0, kRunning = 1, kEnded = 2 };

  typedef void (*TextCallback)(const char* body, void* context);
  typedef void (*StateCallback)(bool state, void* context);
  typedef void (*PlainCallback)(void* context);

  explicit CTextSessionClient(CROSPClient* client);
  ~CTextSessionClient() override;

  // Waits for a use of the previous list on the session thread to end
  // (unless called from inside that use), so the old list may go.
  void SetEventList(CRpEventList* list);
  void SetIODeviceInfoCallback(TextCallback function, void* context);
  void SetProfileInfoCallback(TextCallback function, void* context);
  void SetManualRecordingCallback(StateCallback function, void* context);
  void SetTalkByOthersCallback(PlainCallback function, void* context);

  bool IsConnected() const { return m_state.load() != kEnded; }
  int GetState() const { return static_cast<int>(m_state.load()); }

  // Takes over the login connection and starts the thread; only from the idle state.
  bool Begin(apr_socket_t* socket, apr_pool_t* pool);
  bool Logout();
  void Stop();

 protected:
  int Run() override;

 private:
  void SendKeepAlive();
  bool ReceiveMessage();
  void Dispatch(const std::string& firstLine, const std::string& method, const std::string& protocol);
  void OnEventActionInfo();
  void OnClosed();
  // Runs `use` on the event list, if any, with no lock held.
  template <typename Use>
  void WithEventList(Use use);

  std::atomic<uint32_t> m_state{kIdle};
  int64_t m_lastKeepAliveMicros = 0;
  int64_t m_lastAckMicros = 0;
  std::string m_header;
  std::string m_body;
  int m_contentLength = -1;

  // Guards the list pointer and the callbacks; never held while they run.
  std::mutex m_lock;
  std::condition_variable m_listUseEnded;
  CRpEventList* m_eventList = nullptr;
  int m_listUses = 0;
  std::thread::id m_listUser;
  CROSPClient* m_client;

  TextCallback m_ioDeviceInfo = nullptr;
  void* m_ioDeviceInfoContext = nullptr;
  TextCallback m_profileInfo = nullptr;
  void* m_profileInfoContext = nullptr;
  StateCallback m_manualRecording = nullptr;
  void* m_manualRecordingContext = nullptr;
  PlainCallback m_talkByOthers = nullptr;
  void* m_talkByOthersContext = nullptr;
};
