#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace OrvoBoreaRecordingService {
class PTZCommand;
}

namespace SoapBindings {

// What a PTZ request of the recording-server agent asks for. Only the fields
// of the request's kind are read.
struct PtzRequest {
  enum class Kind {
    kMove,       // Continuous: one axis per nonzero value of pan/tilt/zoom/focus
    kStopMove,   // Stop: the axes whose value is nonzero
    kJoystick,   // Joystick: joystickX/Y/Z
    kRectangle,  // Rectangle: frame size, corner and inclusive opposite corner
    kAutoFocus,
    kHome,
    kPresetGo,
    kPresetSet,
    kPresetClear,
    kPatrolGo,
    kPatrolStop,
    kAutoPan,
    kAutoPanStop,
  };
  Kind kind = Kind::kHome;
  std::int64_t currentTime = 0;
  std::uint64_t cameraId = 0;
  unsigned int streamProfileId = 0;
  // Move and stop: the sign of each axis (0: axis not moved or not stopped).
  int pan = 0, tilt = 0, zoom = 0, focus = 0;
  // Joystick axis values; each one's magnitude is the axis speed.
  double joystickX = 0, joystickY = 0, joystickZ = 0;
  // Rectangle: the picture's size, the first corner, the opposite corner.
  int frameWidth = 0, frameHeight = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  int presetNo = 0;
  std::string presetName;  // UTF-8
  int patrolIndex = 0;
};

// Limits of PTZ requests; values outside them are refused before sending.
struct PtzLimits {
  int defaultSpeed = 50;           // a motor's speed until one is set
  int speedBelow = 100;            // a kept speed must be below this
  double joystickMax = 100.0;      // largest magnitude of a joystick axis
  int presetMax = 255;             // preset numbers 0 .. presetMax
  int patrolMax = 255;             // patrol indices 0 .. patrolMax
  std::size_t presetNameMax = 64;  // bytes of a preset name
};

// Refused requests: a value outside the limits (nothing is sent).
constexpr int kPtzRequestRefused = 10004;

// One command ready for rp:ptzControl, with the direction records, speeds and
// stop flags it points to. It owns all of them; nothing is registered with a
// SOAP context, so the command may be sent on any context and is released
// with this object.
class PtzCommand {
 public:
  PtzCommand();
  ~PtzCommand();
  PtzCommand(const PtzCommand &) = delete;
  PtzCommand &operator=(const PtzCommand &) = delete;
  OrvoBoreaRecordingService::PTZCommand *get() const { return command_.get(); }

  // Builds the command for `request` with the motor's kept `speed`. Result:
  // 0, or kPtzRequestRefused for a value outside `limits` (the command is
  // then empty).
  int build(const PtzRequest &request, int speed, const PtzLimits &limits = PtzLimits());

  // Whether `speed` may become a motor's kept speed.
  static bool acceptsSpeed(int speed, const PtzLimits &limits = PtzLimits());

 private:
  struct Storage;
  std::unique_ptr<OrvoBoreaRecordingService::PTZCommand> command_;
  std::unique_ptr<Storage> storage_;
};

}  // namespace SoapBindings
