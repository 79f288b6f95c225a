// The records of failover detection: one failover of a recording server,
// the window a handler asks to be decided, the handlers the detector tells,
// and the strategy that decides a failover's phase at a moment.
#pragma once

#include <QMap>
#include <cstdint>

#include "engine/streaming/playback/PlaybackController.h"

// One failover of one recording server: the failover server that recorded
// in its place, from start to end (0 while it lasts).
struct FailoverPeriod {
  uint64_t targetServerId = 0;
  time64_t start = 0;
  time64_t end = 0;
};

// What a handler asks the detector to decide: a reference time, a window in
// minutes, and whether to look backward from the reference time.
struct FailoverQuery {
  time64_t referenceTime = 0;
  double windowMinutes = 1.0;
  int32_t reverse = 0;
};

// The handlers the detector tells once a second which failovers are about
// to start and which are in force are the streaming layer's
// IFailoverHandler (the playback controllers implement it too): its
// position stands for the query, PrepareFailover for the failovers about to
// start, ApplyFailover for those in force.

class FailoverStrategyInterface {
 public:
  // The phase of a failover period against a query (0 to 3).
  virtual int32_t Decide(const FailoverQuery &query, const FailoverPeriod &period) = 0;

 protected:
  ~FailoverStrategyInterface() = default;
};

// Looks a window ahead of the reference time (or behind it, in reverse):
// 0 the period does not matter, 1 it is in force, 2 it begins (or, in
// reverse, ended) within the window, 3 it is in force and ends (or, in
// reverse, began) within the window. The window counts twice its minutes.
class PreconnectDefaultStrategy : public FailoverStrategyInterface {
 public:
  enum : int32_t { kNone = 0, kActive = 1, kPreconnect = 2, kActiveAndPreconnect = 3 };

  int32_t Decide(const FailoverQuery &query, const FailoverPeriod &period) override;
};
