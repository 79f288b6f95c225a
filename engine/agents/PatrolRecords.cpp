#include "engine/agents/PatrolRecords.h"

namespace PatrolRecords {

bool NamesSendable(const SPatrolSettings &settings) {
  for (const SPatrolItem &patrol : settings.patrolList)
    for (const QChar c : patrol.name)
      if (c.category() == QChar::Other_Control) return false;
  return true;
}

}  // namespace PatrolRecords
