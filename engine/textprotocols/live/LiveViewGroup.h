// The live channels one logged-in ROSP client shows at once, the one channel
// whose audio is heard, and the worker that rebuilds failed channels.
#pragma once

#include <memory>
#include <vector>

#include "engine/textprotocols/rosp/IPrivacyMaskReceiver.h"
#include "engine/textprotocols/transport/RoServerInfo.h"
#include "engine/textprotocols/transport/RpThread.h"
#include "sysutils/AprCond.h"
#include "sysutils/RecursiveMutex.h"

class CLiveStream;
class CLiveViewGroup;
class CROSPClient;

class CCheckReconnectThread : public CRpThread {
 public:
  explicit CCheckReconnectThread(CLiveViewGroup* group) : m_group(group) {}
  ~CCheckReconnectThread() override;

  // Ends the worker: it stops waiting at once instead of finishing its sleep.
  void End();

 protected:
  int Run() override;

 private:
  CLiveViewGroup* m_group;
  SysUtils::AprCond m_wake{true};
};

class CLiveViewGroup : public IPrivacyMaskReceiver {
 public:
  explicit CLiveViewGroup(CROSPClient* client);
  ~CLiveViewGroup() override;
  CLiveViewGroup(const CLiveViewGroup&) = delete;
  CLiveViewGroup& operator=(const CLiveViewGroup&) = delete;

  int AddStream(CLiveStream* stream);
  int RemoveStream(CLiveStream* stream);
  int DisableAudio();
  int SelectAudioStream(CLiveStream* stream);
  int DisconnectAll();
  void UpdatePrivacyMasks(const PrivacyMaskMap& map) override;
  CROSPClient* GetClient() const { return m_client; }
  RoServerInfoW GetServerInfo() const;
  CLiveStream* GetAudioStream();
  size_t StreamCount();

  // One pass of the reconnect worker: rebuilds every failed channel whose
  // failure lies the reconnect delay back.
  void ReconnectFailed();

 private:
  std::vector<CLiveStream*> m_streams;
  std::unique_ptr<CCheckReconnectThread> m_reconnect;
  // Recursive: the streams are called under it, and a reconnect reports the
  // stream's status to the user's callback from there; re-entry from that
  // callback is allowed.
  SysUtils::RecursiveMutex m_lock;
  CLiveStream* m_audioStream = nullptr;
  CROSPClient* m_client;
};
