// The patrol records of both recording-agent generations: their answers
// carry the limits and the status under the same field names, so one
// conversion serves both; and the check every patrol list passes before it
// is written into a request.
#pragma once

#include "engine/devices/agents/PtzRecords.h"
#include "engine/devices/servers/ServerEntries.h"

namespace PatrolRecords {

template <typename Limit>
SPatrolConstraints ConstraintsFrom(const Limit &limit) {
  SPatrolConstraints c;
  c.maxPatrolNameLength = limit.maxPatrolNameLength;
  c.maxPatrolAmount = limit.maxPatrolAmount;
  c.maxPresetAmountPerPatrol = limit.maxPresetAmountPerPatrol;
  c.maxPresetDuration = limit.maxPresetDuration;
  c.minPresetDuration = limit.minPresetDuration;
  c.defaultPresetDuration = limit.defaultPresetDuration;
  c.maxPatrolIdleTime = limit.maxPatrolIdleTime;
  c.minPatrolIdleTime = limit.minPatrolIdleTime;
  c.defaultPatrolIdleTime = limit.defaultPatrolIdleTime;
  return c;
}

template <typename Status>
SPatrolStatus StatusFrom(const Status &status) {
  SPatrolStatus s;
  s.doingPatrol = status.doingPatrol;
  s.appliedPatrolIndex = status.appliedPatrolIndex;
  return s;
}

// Whether every patrol name may be sent (the test of preset names): a list
// with one unfit name is refused whole rather than stored damaged.
bool NamesSendable(const SPatrolSettings &settings);

}  // namespace PatrolRecords
