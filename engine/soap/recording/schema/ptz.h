// Recording logs and time ranges, the direction enumerations and the PTZ
// command classes of the recording service, beside the presets, patrols and
// recording-log items it declares like the first generation
// (shared/ptz_patrols.h).

#import "shared/ptz_patrols.h"

struct log {
  struct DeviceIDItem_NotAttribute cameraId;
  struct recordingLogVector data;
};
struct TimeRange {
  struct DeviceIDItem cameraId;
  LONG64 oldestRecordedTime;
  LONG64 latestRecordedTime;
};

// Directions travel by name; a value without a name as its number.
enum PanDirection { Left, Right };
enum TiltDirection { Up, Down };
enum ZoomDirection { ZoomIn, ZoomOut };
enum FocusDirection { FocusNear, FocusFar };

// One moving axis of a Continuous or Joystick command (a null speed is left
// out).
class Pan {
 public:
  enum PanDirection direction 1;
  int *speedLevel 0;
};
class Tilt {
 public:
  enum TiltDirection direction 1;
  int *speedLevel 0;
};
class Zoom {
 public:
  enum ZoomDirection direction 1;
  int *speedLevel 0;
};
class Focus {
 public:
  enum FocusDirection direction 1;
  int *speedLevel 0;
};

// The command of rp:ptzControl; a subclass names itself by xsi:type. The
// stream profile is optional and 100 when nobody set it.
class PTZCommand {
 public:
  LONG64 currentTime 1;
  ULONG64 cameraId 1;
  unsigned int streamProfileId 0 = 100;
};
class Continuous : public PTZCommand {
 public:
  Pan *pan 0;
  Tilt *tilt 0;
  Zoom *zoom 0;
  Focus *focus 0;
};
// Each axis to stop points to true; the others are null and left out.
class Stop : public PTZCommand {
 public:
  bool *pan 0;
  bool *tilt 0;
  bool *zoom 0;
  bool *focus 0;
};
class AutoFocus : public PTZCommand { };
class Home : public PTZCommand { };
class Rectangle : public PTZCommand {
 public:
  int currentWidth 1;
  int currentHeight 1;
  int x 1;
  int y 1;
  int width 1;
  int height 1;
  int *speedLevel 0;
};
class PatrolGo : public PTZCommand {
 public:
  int patrolIndex 1;
};
class PatrolStop : public PTZCommand { };
class PresetGo : public PTZCommand {
 public:
  int presetNo 1;
};
class PresetSet : public PTZCommand {
 public:
  int presetNo 1;
  std::string presetName 1;
};
class PresetClear : public PTZCommand {
 public:
  int presetNo 1;
};
class DigitalPresetGo : public PTZCommand {
 public:
  int presetNo 1;
};
class DigitalPresetSet : public PTZCommand {
 public:
  int presetNo 1;
  std::string presetName 1;
  double xDisplacement 1;
  double yDisplacement 1;
  double zoomFactor 1;
};
class DigitalPresetClear : public PTZCommand {
 public:
  int presetNo 1;
};
class Joystick : public PTZCommand {
 public:
  Pan *pan 0;
  Tilt *tilt 0;
  Zoom *zoom 0;
  Focus *focus 0;
};
class AutoPan : public PTZCommand { };
class AutoPanStop : public PTZCommand { };
