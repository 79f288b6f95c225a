/*
 * Translates a PTZ request into the matching command object of the recording binding, refusing
 * values outside the given limits. Commands refer to axes, speeds and flags by raw pointer, so
 * PtzCommand keeps those in Storage, which must live as long as the command. A build starts from
 * nothing, checks what the request's kind needs, fills the command, adds the common camera fields
 * and only then publishes it in command_.
 */
#include "engine/soap/recording/PtzCommands.h"

#include <cmath>
#include <deque>
#include <limits>

#include "OrvoBoreaRecordingServiceH.h"

namespace rec = OrvoBoreaRecordingService;

namespace SoapBindings {

struct PtzCommand::Storage {
  std::unique_ptr<rec::Pan> pan;
  std::unique_ptr<rec::Tilt> tilt;
  std::unique_ptr<rec::Zoom> zoom;
  std::unique_ptr<rec::Focus> focus;
  std::deque<int> speeds;  // stable addresses for the speedLevel pointers
  bool yes = true;         // every stopped axis points here
  int *speed(int value) {
    // push_back on a deque never moves existing elements, so the address handed out for one axis
    // survives the entries added for the next; a vector could reallocate.
    speeds.push_back(value);
    return &speeds.back();
  }
};

PtzCommand::PtzCommand() = default;
// Defined here because deleting Storage needs its complete type.
PtzCommand::~PtzCommand() = default;

// Zero is accepted and the upper bound is exclusive: with speedBelow 8, speeds 0 to 7 pass.
bool PtzCommand::acceptsSpeed(int speed, const PtzLimits &limits) { return speed >= 0 && speed < limits.speedBelow; }

namespace {

template <class Axis, class Dir>
Axis *axis(std::unique_ptr<Axis> &slot, Dir direction, int *speed) {
  slot.reset(new Axis);
  slot->direction = direction;
  slot->speedLevel = speed;
  return slot.get();
}

// Rejecting NaN and infinities here also protects the cast to int in build().
bool joystickValue(double v, const PtzLimits &limits) { return std::isfinite(v) && std::fabs(v) <= limits.joystickMax; }

// Fills the axes of a Continuous or a Joystick command.
template <class Cmd>
void setAxes(Cmd *cmd, rec::Pan *pan, rec::Tilt *tilt, rec::Zoom *zoom, rec::Focus *focus) {
  cmd->pan = pan;
  cmd->tilt = tilt;
  cmd->zoom = zoom;
  cmd->focus = focus;
}

}  // namespace

int PtzCommand::build(const PtzRequest &r, int speed, const PtzLimits &limits) {
  // The old command goes first, as its pointers lead into the old Storage.
  command_.reset();
  storage_.reset(new Storage);
  Storage &s = *storage_;
  // Enforced only for moves and rectangles; the other kinds ignore `speed`.
  const bool speedOk = acceptsSpeed(speed, limits);
  std::unique_ptr<rec::PTZCommand> cmd;
  switch (r.kind) {
    case PtzRequest::Kind::kMove: {
      if (!speedOk) return kPtzRequestRefused;
      auto *c = new rec::Continuous;
      cmd.reset(c);
      // Only the sign of each field counts, and zero leaves the axis pointer null. With pan -3,
      // tilt 0 and an accepted speed 5, the command pans Left at 5 and carries no tilt.
      setAxes(c, r.pan ? axis(s.pan, r.pan > 0 ? rec::Right : rec::Left, s.speed(speed)) : nullptr,
              r.tilt ? axis(s.tilt, r.tilt > 0 ? rec::Up : rec::Down, s.speed(speed)) : nullptr,
              r.zoom ? axis(s.zoom, r.zoom > 0 ? rec::ZoomIn : rec::ZoomOut, s.speed(speed)) : nullptr,
              r.focus ? axis(s.focus, r.focus > 0 ? rec::FocusNear : rec::FocusFar, s.speed(speed)) : nullptr);
      break;
    }
    case PtzRequest::Kind::kStopMove: {
      auto *c = new rec::Stop;
      cmd.reset(c);
      c->pan = r.pan ? &s.yes : nullptr;
      c->tilt = r.tilt ? &s.yes : nullptr;
      c->zoom = r.zoom ? &s.yes : nullptr;
      c->focus = r.focus ? &s.yes : nullptr;
      break;
    }
    case PtzRequest::Kind::kJoystick: {
      if (!joystickValue(r.joystickX, limits) || !joystickValue(r.joystickY, limits) ||
          !joystickValue(r.joystickZ, limits))
        return kPtzRequestRefused;
      auto *c = new rec::Joystick;
      cmd.reset(c);
      const auto magnitude = [](double v) { return static_cast<int>(std::fabs(v)); };
      // Pan, tilt and zoom are always sent, so a centred stick is expressed as speed 0. Magnitudes
      // truncate: within the limits, X -3.9 gives Left at 3 and Y 0.5 gives Down at 0.
      setAxes(c, axis(s.pan, r.joystickX > 0 ? rec::Right : rec::Left, s.speed(magnitude(r.joystickX))),
              axis(s.tilt, r.joystickY < 1 ? rec::Down : rec::Up, s.speed(magnitude(r.joystickY))),
              axis(s.zoom, r.joystickZ < 1 ? rec::ZoomOut : rec::ZoomIn, s.speed(magnitude(r.joystickZ))), nullptr);
      break;
    }
    case PtzRequest::Kind::kRectangle: {
      // The opposite corner is inclusive; both corners lie inside the picture.
      if (!speedOk || r.frameWidth <= 0 || r.frameHeight <= 0 || r.left < 0 || r.top < 0 || r.right < r.left ||
          r.bottom < r.top || r.right >= r.frameWidth || r.bottom >= r.frameHeight)
        return kPtzRequestRefused;
      auto *c = new rec::Rectangle;
      cmd.reset(c);
      c->currentWidth = r.frameWidth;
      c->currentHeight = r.frameHeight;
      c->x = r.left;
      c->y = r.top;
      // Both corners count, so left 10 and right 19 give width 10; the checks above keep x + width
      // within frameWidth.
      c->width = r.right - r.left + 1;
      c->height = r.bottom - r.top + 1;
      c->speedLevel = s.speed(speed);
      break;
    }
    case PtzRequest::Kind::kAutoFocus:
      cmd.reset(new rec::AutoFocus);
      break;
    case PtzRequest::Kind::kHome:
      cmd.reset(new rec::Home);
      break;
    case PtzRequest::Kind::kPresetGo:
    case PtzRequest::Kind::kPresetSet:
    case PtzRequest::Kind::kPresetClear: {
      // presetMax itself is allowed, unlike the exclusive speedBelow.
      if (r.presetNo < 0 || r.presetNo > limits.presetMax) return kPtzRequestRefused;
      if (r.kind == PtzRequest::Kind::kPresetGo) {
        auto *c = new rec::PresetGo;
        c->presetNo = r.presetNo;
        cmd.reset(c);
      } else if (r.kind == PtzRequest::Kind::kPresetClear) {
        auto *c = new rec::PresetClear;
        c->presetNo = r.presetNo;
        cmd.reset(c);
      } else {
        if (r.presetName.size() > limits.presetNameMax) return kPtzRequestRefused;
        auto *c = new rec::PresetSet;
        c->presetNo = r.presetNo;
        c->presetName = r.presetName;
        cmd.reset(c);
      }
      break;
    }
    case PtzRequest::Kind::kPatrolGo: {
      if (r.patrolIndex < 0 || r.patrolIndex > limits.patrolMax) return kPtzRequestRefused;
      auto *c = new rec::PatrolGo;
      c->patrolIndex = r.patrolIndex;
      cmd.reset(c);
      break;
    }
    case PtzRequest::Kind::kPatrolStop:
      cmd.reset(new rec::PatrolStop);
      break;
    case PtzRequest::Kind::kAutoPan:
      cmd.reset(new rec::AutoPan);
      break;
    case PtzRequest::Kind::kAutoPanStop:
      cmd.reset(new rec::AutoPanStop);
      break;
  }
  // A kind matching none of the cases ends up here with no command.
  if (!cmd) return kPtzRequestRefused;
  cmd->currentTime = r.currentTime;
  cmd->cameraId = r.cameraId;
  cmd->streamProfileId = r.streamProfileId;
  // The only place that fills command_, so a refused build leaves it null.
  command_ = std::move(cmd);
  return 0;
}

}  // namespace SoapBindings
