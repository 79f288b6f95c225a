// The walk through the main screens that `sentrova --walk DIR` runs: the
// site list, the first stored site opened, its live grid. Each screen is
// saved as a PNG in DIR and its path printed. The live grid is grabbed
// twice, a moment apart: the walk succeeds only when the two pictures
// differ inside the video and the video is more than a flat placeholder.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace sb {

class LiveViewAppDelegate;

class ScreenWalk : public QObject {
  Q_OBJECT

 public:
  struct Settings {
    int settleMs = 800;        // before a screen is grabbed
    int loginLimitMs = 60000;  // for the first site to open
    int videoWaitMs = 3000;    // live grid open before its first grab
    int videoGapMs = 1500;     // between the two grabs of the live grid
    int pollMs = 100;
  };

  ScreenWalk(LiveViewAppDelegate &app, QString folder, Settings settings);

  // Starts the walk; `finished` gets the exit status (0: every screen seen,
  // moving video in the live grid).
  void start(std::function<void(int)> finished);

  // The paths written so far.
  const QStringList &saved() const { return saved_; }

  // Whether two grabs of the same screen show moving video: enough pixels
  // differ, and the later picture has more colours than a placeholder.
  static bool showsMovingVideo(const QImage &before, const QImage &after, QString *why = nullptr);

 private:
  bool save(const QImage &image, const QString &name);
  QImage grabTop();
  void waitForLiveView(int waitedMs);
  void finish(int status, const QString &message);

  LiveViewAppDelegate &app_;
  const QString folder_;
  const Settings settings_;
  std::function<void(int)> finished_;
  QStringList saved_;
  QImage firstLive_;
};

}  // namespace sb
