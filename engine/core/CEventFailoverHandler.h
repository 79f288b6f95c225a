// A site dispatcher's failover handler: asks about the minute ahead of now
// and hands the failovers in force to the dispatcher.
#pragma once

#include <mutex>

#include "engine/core/FailoverRecords.h"

class CEventDispatcher;

typedef void (*FailoverActiveCallback)(QMap<qulonglong, qulonglong> failovers, CEventDispatcher *dispatcher);

class CEventFailoverHandler : public IFailoverHandler {
 public:
  // Set from the dispatcher's thread while the detector's thread may call.
  void SetCallback(FailoverActiveCallback callback, CEventDispatcher *dispatcher);
  void GetPlaybackPosition(PlaybackPosition *out) override;
  void PrepareFailover(const QMap<qulonglong, qulonglong> &map) override;
  void ApplyFailover(const QMap<qulonglong, qulonglong> &map) override;

 private:
  std::mutex callbackLock;
  FailoverActiveCallback callback = nullptr;
  CEventDispatcher *dispatcher = nullptr;
};
