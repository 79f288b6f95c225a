// What the bridge needs from the application around it: the device, the
// application shell, the talk capture and audio output devices, and the
// periods and addresses it works with. The application hands one set to
// each ServerManager, which hands it on to the sessions it makes; tests hand
// their own.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "Classes/Platform/HttpClient.h"
#include "Classes/Platform/Platform.h"
#include "Classes/Records/AudioData.h"
#include "Classes/Records/MyViewInfo.h"
#include "engine/sdk/rosdk.h"

namespace sb {

class AudioControllerHandleDelegate;

// The application shell's part in push registration and in reopening a My
// View.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // The push service's device token as hexadecimal text; empty while there
  // is none.
  virtual QString strToken() { return QString(); }
  // Asks the push service for remote notifications again.
  virtual void registerPushNotification() {}
  // Opens the given My View anew, after its sessions were logged out.
  virtual void reconnectToMyView(const std::shared_ptr<MyViewInfo> &) {}
  // Goes back to the first screen.
  virtual void popToRootView() {}
};

// The microphone capture that feeds talk.
class TalkCapture {
 public:
  virtual ~TalkCapture() = default;
  // Sets the capture up for the format the server accepted.
  virtual void resetupAudioChain(const rosdk::ST_Rp_TalkAudioFormat &) {}
  // The receiver of captured packets; null stops the delivery.
  virtual void setAudioHandleDelegate(AudioControllerHandleDelegate *) {}
  virtual void startIOUnit() {}
  virtual void stopIOUnit() {}
  // Whether the microphone is recorded now.
  virtual bool isCapturing() const { return false; }
};

// The audio output that plays live and playback audio.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual void initOpenAL() {}
  // Queues one block; the block's bytes are copied before the call returns.
  virtual void updateAudioDataToQueue(const AudioData &) {}
  virtual void cleanQueueBuffer() {}
  virtual void stopSound() {}
  virtual void cleanUpOpenALID() {}
  virtual void cleanUpOpenAL() {}
};

// Periods and limits, in microseconds of SysUtils::Clock time.
struct BridgeSettings {
  int64_t liveCheckPeriod = 1000000;      // live watchdog pass
  int64_t playbackCheckPeriod = 1000000;  // playback watchdog pass
  int64_t watcherNap = 2000000;           // disconnected-server watcher nap
  int32_t watcherNapsPerProbe = 20;       // naps between two probe passes
  int64_t playbackRetryPause = 2000000;   // before the second playback login
  int64_t eventPlaybackPause = 2000000;   // after opening an event playback
  int64_t recordFilePoll = 500000;        // record-file change waits
  // The longest wait for a camera's playback connection or opening; the
  // start then fails.
  int64_t playbackConnectTimeout = 60000000;
  int64_t relayTimeout = 30000000;  // push relay request
};

struct BridgeServices {
  Platform *platform = nullptr;
  ApplicationDelegate *application = nullptr;
  // Makes the talk capture and the audio output each ServerManager owns.
  std::function<std::unique_ptr<TalkCapture>()> makeTalkCapture;
  std::function<std::unique_ptr<AudioOutput>()> makeAudioOutput;
  QString pushRelayHost;  // https host of the push relay
  HttpClient::Options relayHttp;
  BridgeSettings settings;
};

}  // namespace sb
