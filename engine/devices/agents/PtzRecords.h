// The PTZ records that travel between a motor's agent, its server's request
// queue and the queue's answers: a motor's preset list and its patrols.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <cstdint>

struct SPtzPresetItem {
  int32_t presetNo = 0;
  QString presetName;
};

struct SPtzPresetList {
  // Whether the server sets presets by their index; false when the motor's
  // presets were never fetched.
  bool setPresetByIndex = false;
  QList<SPtzPresetItem> presets;  // in the server's order
};

struct SPresetInPatrolItem {
  int32_t presetNo = 0;
  uint32_t presetDuration = 0;  // dwell time at the preset
};

struct SPatrolItem {
  QString name;
  bool autoContinuePatrol = false;
  uint32_t patrolIdleTime = 0;
  QList<SPresetInPatrolItem> presetList;  // in patrol order
};

struct SPatrolSettings {
  QList<SPatrolItem> patrolList;  // empty after a failed fetch
};

Q_DECLARE_METATYPE(SPtzPresetList)
Q_DECLARE_METATYPE(SPatrolSettings)
