/*
 * Puts each patrol name through the preset-name check and stops at the first unfit one; an empty
 * list passes.
 */
#include "engine/agents/PatrolRecords.h"

#include "engine/agents/PtzInputs.h"

namespace PatrolRecords {

bool NamesSendable(const SPatrolSettings &settings) {
  for (const SPatrolItem &patrol : settings.patrolList)
    if (!PtzInputs::IsSendablePresetName(patrol.name)) return false;
  return true;
}

}  // namespace PatrolRecords
