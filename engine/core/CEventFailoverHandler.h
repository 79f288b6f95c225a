// A site dispatcher's failover handler: asks about the minute ahead of now
// and hands the failovers in force to the dispatcher.
#pragma once

#include "engine/core/FailoverRecords.h"

class CEventDispatcher;

typedef void (*FailoverActiveCallback)(QMap<qulonglong, qulonglong> failovers, CEventDispatcher *dispatcher);

class CEventFailoverHandler : public IFailoverHandler {
 public:
  void SetCallback(FailoverActiveCallback callback, CEventDispatcher *dispatcher);
  void GetPlaybackPosition(PlaybackPosition *out) override;
  void PrepareFailover(const QMap<qulonglong, qulonglong> &map) override;
  void ApplyFailover(const QMap<qulonglong, qulonglong> &map) override;

 private:
  FailoverActiveCallback callback = nullptr;
  CEventDispatcher *dispatcher = nullptr;
};
