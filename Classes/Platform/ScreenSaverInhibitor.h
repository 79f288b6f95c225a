// Keeps the display awake while the client shows video, through the
// desktop's idle inhibition service on the session bus: the service
// org.freedesktop.ScreenSaver at /org/freedesktop/ScreenSaver answers
// Inhibit(application, reason) with a cookie, and UnInhibit(cookie) lets go
// (so does the end of the client's bus connection). No session bus, or no
// such service on it: nothing happens, and nothing is said.
//
//   ScreenSaverInhibitor screenSaver;
//   screenSaver.setHeld(videoOnShow);  // any thread; returns at once
//
// The bus is reached on a worker of the inhibitor's own (a RequestLine): a
// service slow to answer holds up that worker alone, and only the last wish
// counts (a hold and a release asked meanwhile cancel out).
#pragma once

#include <QString>
#include <memory>
#include <mutex>

#include "Classes/Platform/RequestLine.h"

namespace sb {

class ScreenSaverInhibitor {
 public:
  struct Settings {
    QString applicationName = QStringLiteral("sentrova");
    QString reason = QStringLiteral("Showing video");
    // How long one call waits for the service's answer.
    int replyTimeoutMs = 5000;
  };

  ScreenSaverInhibitor();
  explicit ScreenSaverInhibitor(Settings settings);
  // Lets go of a hold; its worker ends once it has, joined off the caller's
  // thread (ThreadReaper).
  ~ScreenSaverInhibitor();
  ScreenSaverInhibitor(const ScreenSaverInhibitor &) = delete;
  ScreenSaverInhibitor &operator=(const ScreenSaverInhibitor &) = delete;

  void setHeld(bool held);
  // What was asked last (whether the desktop took it is not known here).
  bool isHeld() const;

  // The session bus's address as libdbus would find it: the environment's,
  // else the user's runtime folder's "bus" socket; empty when neither.
  static QByteArray sessionBusAddress();

 private:
  enum class Wish { Hold, Release, End };
  struct Bus;
  mutable std::mutex mutex_;  // guards the two below and the order of the wishes
  bool wanted_ = false;       // what was asked last
  bool asked_ = false;        // a wish went to the worker
  RequestLine<Wish> line_;
};

}  // namespace sb
