// What every screen reaches of the application shell: the way back to the
// site list, the server-down message, the pending-message flag and the one
// navigation stack. The shell registers itself as the current one; screens
// ask for it when they need it (it may be absent in a screen's own tests).
#pragma once

#include <cstdint>

namespace sb {

class NavigationController;
struct ServerInfo;

class AppShell {
 public:
  virtual ~AppShell() = default;

  // The shell of this run, or null.
  static AppShell *current() { return current_; }
  static void setCurrent(AppShell *shell) { current_ = shell; }

  // Back to the site list: bars shown, modal screens closed, the stack
  // popped to its root.
  virtual void popToRootView() = 0;
  // Returns to the site list and tells the user why; callable from any
  // thread.
  virtual void showServerDownMessage(int32_t code) = 0;
  // Set while a server-down message waits for the mail composer to close.
  virtual bool bDelayMsg() const = 0;
  virtual void setBDelayMsg(bool delay) = 0;
  virtual NavigationController *navigationController() = 0;

  // The stored events of a site that leaves the list or now names another
  // server, and the event list's write afterwards. Without an event store,
  // nothing.
  virtual void removeEventListByServerInfo(const ServerInfo & /*site*/) {}
  virtual void saveEventList() {}

 private:
  static inline AppShell *current_ = nullptr;
};

}  // namespace sb
