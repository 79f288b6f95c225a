// The screens the live view and its menu open that other screen libraries
// make: the application fills in those that exist; an empty route leaves
// its button without effect.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace sb {

class LiveViewController;
class LiveViewMenuParent;
class Screen;
class ServerManager;

struct LiveViewRoutes {
  // The camera list, pushed over the pager; a choice comes back as the
  // pager's switchToCameraIndex.
  std::function<Screen *(LiveViewController &pager)> cameraList;
  // Layout 1X1 chosen: the single-camera screen of channel 0 opens over the
  // pager.
  std::function<void(LiveViewController &pager)> singleCameraOfFirstChannel;
  // The My View camera selection, presented modally in a stack of its own.
  std::function<Screen *(LiveViewController &pager)> myViewEditor;
  // The digital output screen, pushed on the menu's own stack.
  std::function<Screen *(std::shared_ptr<ServerManager> serverMgr, LiveViewMenuParent &parent)> digitalOutput;
  // The event list of the site's first server (its server id and user name).
  std::function<Screen *(std::shared_ptr<ServerManager> serverMgr, LiveViewMenuParent &parent, const QString &serverID,
                         const QString &userName)>
      eventList;
};

// What the live-view menu needs of the screen that opened it: the live-view
// pager or the single-camera screen.
class LiveViewMenuParent {
 public:
  virtual ~LiveViewMenuParent() = default;
  // The channel whose digital inputs and outputs the menu offers; -1 for
  // those of the whole site (the pager).
  virtual int32_t menuChannel() const { return -1; }
  // The menu's Close button on the tablet: the parent closes its popover.
  virtual void dismissMenuPopover() = 0;
  // The parent as a screen (the tablet's event list is pushed onto its
  // stack), or null.
  virtual Screen *menuParentScreen() = 0;
  virtual const LiveViewRoutes &menuRoutes() const = 0;
};

}  // namespace sb
