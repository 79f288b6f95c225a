// Presets, patrols, their limits and status, and the recording-log items,
// which the recording service and the first-generation service declare
// alike, with the answers of the patrol operations. Both bindings import this
// file and get the types in their own namespaces.

struct PhysicalPresetItem {
  int presetNo;
  std::string presetName;
};
// Entries travel as "physicalPreset" and "digitallPreset" children (the
// second spelling is the servers').
struct PhysicalPresetVector {
  std::vector<struct PhysicalPresetItem> physicalPreset;
};
struct DigitalPresetItem {
  int presetNo;
  std::string presetName;
  double xDisplacement;
  double yDisplacement;
  double zoomFactor;
};
struct DigitalPresetVector {
  std::vector<struct DigitalPresetItem> digitallPreset;
};

struct PresetItem {
  int presetNo;
  unsigned int presetDuration;
};
struct PresetList {
  std::vector<struct PresetItem> item;
};
// "autoContiuePatrol" is the servers' spelling.
struct PatrolItem {
  std::string name;
  bool autoContiuePatrol;
  unsigned int patrolIdleTime;
  struct PresetList presetList;
};
struct PatrolList {
  std::vector<struct PatrolItem> item;
};
struct PatrolStatus {
  bool doingPatrol;
  unsigned int appliedPatrolIndex;
};
struct PtzPatrolParameterLimit {
  unsigned int maxPatrolNameLength;
  unsigned int maxPatrolAmount;
  unsigned int maxPresetAmountPerPatrol;
  unsigned int maxPresetDuration;
  unsigned int minPresetDuration;
  unsigned int defaultPresetDuration;
  unsigned int maxPatrolIdleTime;
  unsigned int minPatrolIdleTime;
  unsigned int defaultPatrolIdleTime;
};

struct rp__getPtzPatrolParameterLimitResponse {
  struct PtzPatrolParameterLimit limit;
};
struct rp__getPtzPatrolStatusResponse {
  struct PatrolStatus presentStatus;
};
struct rp__getPtzPatrolResponse {
  struct PatrolList patrolList;
};
struct rp__setPtzPatrolResponse { };

struct recordingLogItem {
  LONG64 startTime;
  int duration;
  int fileSeqNo;
};
struct recordingLogVector {
  std::vector<struct recordingLogItem> item;
};
