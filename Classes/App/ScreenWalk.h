// The walk through the screens that `sentrova --walk DIR` runs beside the
// demo peers: the site list; the demo recorder's live grid, one camera full
// screen, its PTZ mode, its menu, its playback of a recording; the site's
// menu, its digital output screen and its event list; the My View editor; the
// demo site's live grid and its first camera's playback of a recording; the
// account's login form. Each screen is saved as a PNG in DIR and its path
// printed. A screen that shows video is grabbed twice, a moment apart: the
// step passes only when the two pictures differ inside the video and the
// video is more than a flat placeholder (a paused recording once: a picture
// that is more than a placeholder); while too little has moved, the next
// grab is compared with the last, up to the step's limit (a loaded machine
// may draw few pictures a second). A step that fails saves what the window
// shows under the step's name with "-failed" and ends the walk with its
// reason.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

namespace sb {

class LiveViewAppDelegate;
class LiveViewController;
class Screen;
class SingleCamViewController;
class SinglePageViewController_Base;

class ScreenWalk : public QObject {
  Q_OBJECT

 public:
  struct Settings {
    int settleMs = 800;       // before a still screen is grabbed
    int stepLimitMs = 60000;  // for a screen to come up (a site to log in), its picture, its video to move
    int pollMs = 100;         // between looks at a screen, its picture and its video
  };

  ScreenWalk(LiveViewAppDelegate &app, QString folder, Settings settings);

  // Starts the walk; `finished` gets the exit status (0: every screen seen,
  // moving video wherever video is due).
  void start(std::function<void(int)> finished);

  // The paths written so far.
  const QStringList &saved() const { return saved_; }

  // Whether two grabs of the same screen show moving video: enough pixels
  // differ, and the later picture has more colours than a placeholder.
  // Without `before`, whether `after` shows a picture at all.
  static bool showsMovingVideo(const QImage &before, const QImage &after, QString *why = nullptr);

 private:
  enum class Shows { Still, Picture, Video, Nothing };
  struct Step {
    QString name;                  // the screenshot's name; the step's in messages
    std::function<QString()> act;  // what the user does; a non-empty answer is why it cannot be done
    std::function<bool()> ready;   // the screen the step waits for is up
    Shows shows = Shows::Still;
  };

  std::vector<Step> steps();
  void runStep(size_t index);
  void waitForStep(size_t index, int waitedMs);
  // A picture still on its way (a camera just switched, a stream just
  // opened) is looked for again until the step's limit.
  void grabStep(size_t index, int waitedMs = 0);
  // Video is looked at again until it has moved since the first grab, up to
  // the step's limit.
  void compareLater(size_t index, int waitedMs);
  void fail(const Step &step, const QString &why);

  bool save(const QImage &image, const QString &name);
  // The window with the pop-ups shown over it (menus, popovers).
  QImage grabTop();
  void finish(int status, const QString &message);

  // What the walk finds on the screen.
  LiveViewController *pager() const;
  SinglePageViewController_Base *shownPage() const;
  SingleCamViewController *singleCamera() const;
  static SingleCamViewController *singleCamera(const QList<Screen *> &stack);
  static LiveViewController *pagerIn(const QList<Screen *> &stack);
  QString openSite(const QString &name);

  LiveViewAppDelegate &app_;
  const QString folder_;
  const Settings settings_;
  std::function<void(int)> finished_;
  std::vector<Step> steps_;
  QStringList saved_;
  QImage firstGrab_;
  int ptzTries_ = 0;
  int backTries_ = 0;
};

}  // namespace sb
