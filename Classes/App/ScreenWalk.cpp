/*
 * Walks the running client through a fixed list of screens, saves pictures of them and checks that
 * live ones show moving video. Each step acts, is polled until its screen is ready, and is then
 * grabbed, unless it is a mere passage between screens; a video step is also compared with later
 * grabs. The work runs from timers on the event loop, so the client stays alive between polls, and
 * progress is kept in members such as the first grab and the try counters. Steps rely on the
 * screen the previous one left open, so their order matters. The first failure ends the walk with
 * status 1.
 */
#include "Classes/App/ScreenWalk.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QDir>
#include <QSet>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Screens/Account/UserLoginController.h"
#include "Classes/Screens/Camera/PlaybackViewController.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Events/LiveViewEventListViewController.h"
#include "Classes/Screens/Events/LiveViewEventViewController.h"
#include "Classes/Screens/IO/DOTableViewController.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/RecordingServerListController.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Live/SlideViewMenuController.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/DatePicker.h"
#include "Classes/UIKit/TableView.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

namespace {

// A recording plays for a few seconds only: its grabs come sooner.

// The demo peers' entries in the site list.
const char kDemoRecorder[] = "Demo recorder";
// openSite compares these names exactly with the displayed entries, so they must match the stored
// server names letter for letter.
const char kDemoSite[] = "Demo site";

// The shown widget of a kind (a screen, a menu in its popover), or null.
template <class T>
T *shownWidget() {
  // Looks through every widget of the application, so a menu inside a popover is found although it
  // is not on the main stack. With two visible widgets of one kind, whichever is listed first is
  // returned.
  for (QWidget *widget : QApplication::allWidgets())
    if (auto *found = qobject_cast<T *>(widget); found && found->isVisible()) return found;
  return nullptr;
}

// The screen's back button as the user presses it; the stack's own without
// one.
void tapBack(Screen &screen, NavigationController &nav) {
  const QList<BarButtonItem *> left = screen.leftBarItems();
  if (!left.isEmpty())
    left.first()->trigger();
  else
    nav.pop();
}

// A pixel of the video, not of the bars, texts or a placeholder: grey
// pixels (black, white and everything between) are left out.
bool colourful(QRgb pixel) { return QColor(pixel).hsvSaturation() > 80 && QColor(pixel).value() > 40; }

}  // namespace

// The shell is kept by reference and must outlive the walk.
ScreenWalk::ScreenWalk(LiveViewAppDelegate &app, QString folder, Settings settings)
    : app_(app), folder_(std::move(folder)), settings_(settings) {}

// The client must have finished launching, because steps() takes the navigation controller at once
// and its lambdas keep that pointer. The first step waits settleMs, and finished is called from
// the event loop at the end, not from inside this call.
void ScreenWalk::start(std::function<void(int)> finished) {
  finished_ = std::move(finished);
  QDir().mkpath(folder_);
  steps_ = steps();
  QTimer::singleShot(settings_.settleMs, this, [this] { runStep(0); });
}

// A step's act returns an empty string when it worked, or the reason it failed; a null act just
// waits. Its ready test is called again at each poll, so some tests also do work there, and such
// work must stand being repeated. Shows decides what is grabbed and checked afterwards.
std::vector<ScreenWalk::Step> ScreenWalk::steps() {
  NavigationController *nav = app_.navigationController();
  std::vector<Step> s;
  // The grid's first camera full screen.
  const auto openCamera = [this] {
    SinglePageViewController_Base *page = shownPage();
    if (!page) return QStringLiteral("no grid page is shown");
    page->openSingleViewAtPosition(0);
    return QString();
  };
  const auto cameraShown = [this] { return singleCamera() != nullptr; };
  // The recording both demo peers hold, from the playback set-up's "Play";
  // it opens paused on its first picture.
  const auto openPlayback = [this] {
    // singleCamera() is not null here: each step that uses this lambda follows one that waited for
    // the camera to be on top.
    PlaybackViewController *setup = singleCamera()->playbackPressed();
    if (!setup) return QStringLiteral("the playback set-up did not open");
    // Date and time must fall on the recording the demo peers hold, and they are set before the
    // row is selected, since that selection starts the playback.
    setup->datePicker()->setDate(QDate(2026, 3, 10));
    setup->timePicker()->setTime(QTime(8, 0, 0));
    setup->tableView()->selectRow({2, 0});
    return QString();
  };
  // Looks at the top screen, so this also waits until the playback set-up has left the stack.
  const auto inPlayback = [this] {
    SingleCamViewController *camera = singleCamera();
    return camera && camera->eViewModeType() == SingleCamViewController::kPlayback;
  };
  const auto play = [this] {
    singleCamera()->playPauseButton()->trigger();
    return QString();
  };
  const auto playing = [this] {
    SingleCamViewController *camera = singleCamera();
    return camera && camera->ePlayType() == SingleCamViewController::kPlayingForward;
  };
  // The counter is shared by all the ways back, so it starts again from zero for each of them;
  // otherwise the first tap could come several polls late.
  const auto startBack = [this] {
    backTries_ = 0;
    return QString();
  };
  // The remainder is 1 at tries 1, 11, 21 and so on, so the button is pressed at once and then at
  // every tenth poll. That gives the camera time to react, while a press that just left a mode is
  // followed by another.
  const auto backToGrid = [this, nav] {
    // The camera's own back button, as the user leaves it (out of a PTZ
    // mode or a playback first).
    if (SingleCamViewController *camera = singleCamera(); camera && ++backTries_ % 10 == 1) tapBack(*camera, *nav);
    return pager() != nullptr;
  };
  s.push_back({QStringLiteral("01-site-list"), nullptr,
               [this, nav] {
                 SiteListController *list = app_.favoriteSiteController();
                 return list && nav->topScreen() == list && !list->store().displayedObjects().empty();
               },
               Shows::Still});
  // An act that returns a reason, such as a site missing from the list, fails the walk at once
  // instead of waiting for the time limit.
  s.push_back({QStringLiteral("02-recorder-grid"), [this] { return openSite(QString::fromUtf8(kDemoRecorder)); },
               [this] { return shownPage() != nullptr; }, Shows::Video});
  s.push_back({QStringLiteral("03-single-camera"), openCamera, cameraShown, Shows::Video});
  s.push_back({QStringLiteral("04-ptz-mode"), nullptr,
               [this] {
                 // As a user would: the next camera while this one cannot
                 // be moved (the camera learns it once shown).
                 SingleCamViewController *camera = singleCamera();
                 if (!camera) return false;
                 if (camera->eViewModeType() == SingleCamViewController::kPhysicalPtz) return true;
                 // Pressing does not finish the step: the test still returns false, and a later
                 // poll confirms the mode from the camera itself.
                 if (camera->ptzCap()) {
                   camera->ptzPressed();
                 } else if (++ptzTries_ % 20 == 0) {
                   // Reached at every twentieth poll without PTZ. The pager lies under the camera,
                   // so it is searched for in the stack. The remainder wraps the index: with 4
                   // cameras, channel 3 is followed by (3 + 1) % 4 = 0.
                   LiveViewController *live = pagerIn(app_.navigationController()->viewControllers());
                   const int32_t cameras = live ? live->serverMgr()->getCameraTotalNum() : 0;
                   if (cameras > 1) camera->switchToCameraIndex((camera->getCurrentChIndex() + 1) % cameras);
                 }
                 return false;
               },
               Shows::Picture});
  s.push_back({QStringLiteral("05-camera-menu"),
               [this] {
                 // The PTZ step left the camera in that mode, so it is ended before the menu
                 // opens.
                 singleCamera()->changeTONonePTZ();
                 singleCamera()->showLiveMenu();
                 return QString();
               },
               [] { return shownWidget<SlideViewMenuController>() != nullptr; }, Shows::Still});
  s.push_back({QStringLiteral("close the camera's menu"),
               [nav] {
                 // Searches the whole stack, because the menu may be the top screen and
                 // singleCamera() without arguments would then return null.
                 SingleCamViewController *camera = singleCamera(nav->viewControllers());
                 if (!camera) return QStringLiteral("the camera has gone");
                 // The tablet's menu is a popover over the camera, the
                 // phone's a pushed screen.
                 if (nav->topScreen() == camera)
                   camera->dismissMenuPopover();
                 else
                   nav->popTo(camera);
                 return QString();
               },
               [this] { return singleCamera() != nullptr && shownWidget<SlideViewMenuController>() == nullptr; },
               Shows::Nothing});
  // Grabbed as a still, since the playback opens paused and a check for movement would fail; the
  // next step starts it and checks the video.
  s.push_back({QStringLiteral("06-camera-playback"), openPlayback, inPlayback, Shows::Still});
  s.push_back({QStringLiteral("06-camera-playback-playing"), play, playing, Shows::Video});
  s.push_back({QStringLiteral("back to the grid"), startBack, backToGrid, Shows::Nothing});
  s.push_back(
      {QStringLiteral("07-recorder-grid-again"), nullptr, [this] { return shownPage() != nullptr; }, Shows::Video});
  s.push_back({QStringLiteral("08-site-menu"),
               [this] {
                 // Both ways must end with the same kind of menu on show, because that is what the
                 // ready test and the next step look for.
                 if (pager()->deviceKind() == DeviceKind::Tablet)
                   pager()->showPopover();
                 else
                   pager()->filpToDO();
                 return QString();
               },
               [] { return shownWidget<SlideViewMenuController>() != nullptr; }, Shows::Still});
  s.push_back({QStringLiteral("09-digital-output"),
               [] {
                 SlideViewMenuController *menu = shownWidget<SlideViewMenuController>();
                 // The sections are looked up rather than counted, as the menu need not offer each
                 // of them; indexOf gives -1 for one that is absent.
                 const int section = menu->sections().indexOf(SlideViewMenuController::Section::DigitalIO);
                 if (section < 0) return QStringLiteral("the menu offers no digital outputs");
                 menu->didSelectRow(menu->tableView(), IndexPath{section, 0});
                 return QString();
               },
               [] { return shownWidget<DOTableViewController>() != nullptr; }, Shows::Still});
  s.push_back({QStringLiteral("10-event-list"),
               [] {
                 // Back in the menu, its push section's event list.
                 DOTableViewController *outputs = shownWidget<DOTableViewController>();
                 // Popped through the controller that holds this screen, which need not be the
                 // client's main one.
                 if (outputs && outputs->navigationController()) outputs->navigationController()->pop();
                 SlideViewMenuController *menu = shownWidget<SlideViewMenuController>();
                 if (!menu) return QStringLiteral("the menu has gone");
                 const int section = menu->sections().indexOf(SlideViewMenuController::Section::Push);
                 if (section < 0) return QStringLiteral("the menu offers no push notifications");
                 menu->didSelectRow(menu->tableView(), IndexPath{section, 1});
                 return QString();
               },
               [this] {
                 // The tablet's list opens beside the menu: the menu goes.
                 if (pager()) return false;
                 // Runs again at each poll until no menu is visible, so a menu that is slow to go
                 // does not end up in the grab.
                 if (LiveViewController *live = pagerIn(app_.navigationController()->viewControllers()))
                   live->dismissPopover();
                 LiveViewEventListViewController *list = shownWidget<LiveViewEventListViewController>();
                 // At least one row is required because the next step opens row 0 without
                 // checking.
                 return list && list->tableView()->numberOfRows(0) > 0 &&
                        shownWidget<SlideViewMenuController>() == nullptr;
               },
               Shows::Still});
  s.push_back({QStringLiteral("11-event-playback"),
               [] {
                 LiveViewEventListViewController *list = shownWidget<LiveViewEventListViewController>();
                 list->didSelectRow(list->tableView(), IndexPath{0, 0});
                 return QString();
               },
               [nav] {
                 // It opens paused on the event's first picture.
                 auto *event = qobject_cast<LiveViewEventViewController *>(nav->topScreen());
                 // Waiting for the indicator to stop keeps the grab from catching a loading
                 // screen. The step is a Picture and not a Video because a paused event does not
                 // move.
                 return event && event->isDisplaying() && !event->isHolding() && !event->isIndicatorAnimating();
               },
               Shows::Picture});
  s.push_back({QStringLiteral("back to the grid from the events"),
               [nav] {
                 // The event list and the playback both lie above the grid, so popping to the grid
                 // takes them off together.
                 LiveViewController *live = pagerIn(nav->viewControllers());
                 if (!live) return QStringLiteral("the grid has gone");
                 nav->popTo(live);
                 return QString();
               },
               [this, nav] { return pager() != nullptr && nav->topScreen() == pager(); }, Shows::Nothing});
  s.push_back({QStringLiteral("12-my-view-editor"),
               [this] {
                 pager()->editMyViewInfo();
                 return QString();
               },
               [nav] { return nav->presentedLayer() != nullptr && nav->presentedLayer()->isVisible(); }, Shows::Still});
  // The editor is a presented layer and not a screen on the stack, hence dismissModal() and a test
  // that the layer has gone.
  s.push_back({QStringLiteral("close the editor"),
               [nav] {
                 nav->dismissModal();
                 return QString();
               },
               [this, nav] { return nav->presentedLayer() == nullptr && nav->topScreen() == pager(); },
               Shows::Nothing});
  s.push_back({QStringLiteral("back to the site list"),
               [this] {
                 pager()->stopStreamAndBackToSiteList();
                 return QString();
               },
               [this, nav] { return nav->topScreen() == app_.favoriteSiteController(); }, Shows::Nothing});
  s.push_back({QStringLiteral("13-site-grid"), [this] { return openSite(QString::fromUtf8(kDemoSite)); },
               [this, nav] {
                 // A site with several recording servers asks which one
                 // first: the first.
                 if (auto *picker = qobject_cast<RecordingServerListController *>(nav->topScreen()))
                   picker->selectRecordingServer(0);
                 return shownPage() != nullptr;
               },
               Shows::Video});
  s.push_back({QStringLiteral("open the site's camera"), openCamera, cameraShown, Shows::Nothing});
  s.push_back({QStringLiteral("14-site-playback"), openPlayback, inPlayback, Shows::Still});
  s.push_back({QStringLiteral("14-site-playback-playing"), play, playing, Shows::Video});
  s.push_back({QStringLiteral("back to the site's grid"), startBack, backToGrid, Shows::Nothing});
  s.push_back({QStringLiteral("back to the site list again"),
               [this] {
                 // The act taps the grid's back button once; the counter then paces the taps on a
                 // picker that may follow, at tries 1, 11, 21.
                 backTries_ = 0;
                 tapBack(*pager(), *app_.navigationController());
                 return QString();
               },
               [this, nav] {
                 // A site with several recording servers passes its picker
                 // on the way.
                 if (auto *picker = qobject_cast<RecordingServerListController *>(nav->topScreen());
                     picker && ++backTries_ % 10 == 1)
                   tapBack(*picker, *nav);
                 return nav->topScreen() == app_.favoriteSiteController();
               },
               Shows::Nothing});
  s.push_back({QStringLiteral("15-account-login"),
               [this] {
                 app_.favoriteSiteController()->accountItem()->trigger();
                 return QString();
               },
               [nav] {
                 // The login form opens in a layer of its own with its own stack, so the topmost
                 // layer's top screen is tested instead of the main stack's.
                 NavigationController *layer = nav->topmostLayer();
                 return layer && qobject_cast<UserLoginController *>(layer->topScreen()) != nullptr;
               },
               Shows::Still});
  return s;
}

// Running past the last step is the one way to status 0. The reference into steps_ stays good
// because the list is not changed after start.
void ScreenWalk::runStep(size_t index) {
  if (index >= steps_.size()) return finish(0, QStringLiteral("every screen of the walk was seen"));
  const Step &step = steps_[index];
  if (step.act) {
    const QString why = step.act();
    if (!why.isEmpty()) return fail(step, why);
  }
  waitForStep(index, 0);
}

// Readiness is tested before the limit, so a screen that comes up at the very last poll still
// passes. The waited time adds up poll intervals and not clock time: with a poll of 100 ms and a
// limit of 1000 ms, the test runs at 0, 100 and so on up to 1000, eleven times, and longer in real
// time if the event loop is busy.
void ScreenWalk::waitForStep(size_t index, int waitedMs) {
  const Step &step = steps_[index];
  if (step.ready()) {
    if (step.shows == Shows::Nothing) return runStep(index + 1);
    // Video is grabbed as soon as it shows a picture, and looked at again
    // until it moves: no fixed wait for it.
    if (step.shows == Shows::Video) return grabStep(index);
    // Stills and pictures get a pause after the screen is ready, so that transitions can end
    // before the grab.
    QTimer::singleShot(settings_.settleMs, this, [this, index] { grabStep(index); });
    return;
  }
  if (waitedMs >= settings_.stepLimitMs) return fail(step, QStringLiteral("its screen did not come up in time"));
  QTimer::singleShot(settings_.pollMs, this,
                     [this, index, waitedMs] { waitForStep(index, waitedMs + settings_.pollMs); });
}

void ScreenWalk::grabStep(size_t index, int waitedMs) {
  const Step &step = steps_[index];
  // Each retry replaces the first grab, so the later comparison starts from the picture that
  // passed the check.
  firstGrab_ = grabTop();
  if (step.shows == Shows::Picture || step.shows == Shows::Video) {
    // One grab: the picture is there, more than a flat placeholder.
    QString why;
    // The null first image asks for a picture alone: enough colourful area and enough colours,
    // with no demand for movement.
    if (!showsMovingVideo(QImage(), firstGrab_, &why)) {
      if (waitedMs < settings_.stepLimitMs) {
        QTimer::singleShot(settings_.pollMs, this,
                           [this, index, waitedMs] { grabStep(index, waitedMs + settings_.pollMs); });
        return;
      }
      // The rejected picture is saved as well, to show what was on the screen; a folder that
      // cannot be written is reported in place of the missing picture.
      if (!save(firstGrab_, step.name)) return finish(1, QStringLiteral("cannot write"));
      return fail(step, QStringLiteral("no picture: ") + why);
    }
  }
  if (!save(firstGrab_, step.name)) return finish(1, QStringLiteral("cannot write"));
  if (step.shows == Shows::Picture) {
    printf("%s shows a picture\n", qPrintable(step.name));
    fflush(stdout);
  }
  if (step.shows != Shows::Video) return runStep(index + 1);
  compareLater(index, 0);
}

// Each new grab is compared with the same first one, not with the one before, so slow changes add
// up until they are enough or the limit is reached.
void ScreenWalk::compareLater(size_t index, int waitedMs) {
  QTimer::singleShot(settings_.pollMs, this, [this, index, waitedMs] {
    const Step &step = steps_[index];
    const QImage later = grabTop();
    QString why;
    if (!showsMovingVideo(firstGrab_, later, &why)) {
      // A loaded machine decodes few pictures in a while: look again, up
      // to the step's limit.
      const int waited = waitedMs + settings_.pollMs;
      if (waited < settings_.stepLimitMs) return compareLater(index, waited);
      // The result is not tested, as the step fails in any case and the reason about the video
      // matters more.
      save(later, step.name + QStringLiteral("-later"));
      return fail(step, QStringLiteral("no moving video: ") + why);
    }
    if (!save(later, step.name + QStringLiteral("-later"))) return finish(1, QStringLiteral("cannot write"));
    printf("%s shows moving video\n", qPrintable(step.name));
    fflush(stdout);
    runStep(index + 1);
  });
}

// Step names may hold spaces, which become hyphens in the file name: "back to the grid" is saved
// as back-to-the-grid-failed.png. The message keeps the name as written.
void ScreenWalk::fail(const Step &step, const QString &why) {
  QString name = step.name;
  name.replace(QLatin1Char(' '), QLatin1Char('-'));
  save(grabTop(), name + QStringLiteral("-failed"));
  finish(1, QStringLiteral("step \"%1\" failed: %2").arg(step.name, why));
}

// Null as soon as another screen lies on top, even with the grid still in the stack; the ready
// tests use this to tell that the grid is back on show. pagerIn finds a covered one.
LiveViewController *ScreenWalk::pager() const {
  NavigationController *nav = app_.navigationController();
  return nav ? qobject_cast<LiveViewController *>(nav->topScreen()) : nullptr;
}

SinglePageViewController_Base *ScreenWalk::shownPage() const {
  LiveViewController *live = pager();
  return live ? live->pageAt(live->currentPage()) : nullptr;
}

SingleCamViewController *ScreenWalk::singleCamera() const {
  NavigationController *nav = app_.navigationController();
  return nav ? qobject_cast<SingleCamViewController *>(nav->topScreen()) : nullptr;
}

LiveViewController *ScreenWalk::pagerIn(const QList<Screen *> &stack) {
  for (Screen *screen : stack)
    if (auto *live = qobject_cast<LiveViewController *>(screen)) return live;
  return nullptr;
}

SingleCamViewController *ScreenWalk::singleCamera(const QList<Screen *> &stack) {
  for (Screen *screen : stack)
    if (auto *camera = qobject_cast<SingleCamViewController *>(screen)) return camera;
  return nullptr;
}

QString ScreenWalk::openSite(const QString &name) {
  SiteListController *list = app_.favoriteSiteController();
  if (!list) return QStringLiteral("no site list");
  const auto &sites = list->store().displayedObjects();
  for (size_t row = 0; row < sites.size(); ++row) {
    if (sites[row]->serverName != name) continue;
    // The row is the site's place among the displayed objects, so it must be used before that list
    // changes. The first entry with the name wins.
    list->openServerViewAtIndexPath(static_cast<int>(row));
    return QString();
  }
  return QStringLiteral("the site list has no \"%1\"").arg(name);
}

QImage ScreenWalk::grabTop() {
  QWidget *window = app_.window();
  // A null image is returned without a window; save refuses it, and the picture check counts no
  // pixels in it.
  if (!window) return QImage();
  QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Menus and popovers are windows of their own: drawn where they are.
  QPainter painter(&image);
  // Popups are placed by their offset from the window's corner: with the window at (100, 50) and a
  // popup at (400, 250), it is drawn at (300, 200). Parts outside the window are cut off.
  const QPoint origin = window->mapToGlobal(QPoint());
  for (QWidget *popup : QApplication::topLevelWidgets())
    if (popup != window && popup->isVisible()) painter.drawPixmap(popup->mapToGlobal(QPoint()) - origin, popup->grab());
  return image;
}

// False for a null image as well as for a failed write; the path joins saved_ once the file is
// written.
bool ScreenWalk::save(const QImage &image, const QString &name) {
  const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
  if (image.isNull() || !image.save(path, "PNG")) {
    fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  saved_ << path;
  printf("%s\n", qPrintable(path));
  fflush(stdout);
  return true;
}

// Counts the colourful pixels, their different colours and those that changed, then tests all
// three against a threshold. A null before limits the test to the single picture after. The counts
// go to why on success too, except when the sizes differ.
bool ScreenWalk::showsMovingVideo(const QImage &before, const QImage &after, QString *why) {
  const bool alone = before.isNull();
  if (!alone && before.size() != after.size()) {
    if (why) *why = QStringLiteral("the pictures differ in size");
    return false;
  }
  // Without a first picture the second is compared with itself, so changed stays 0 and the
  // movement test is skipped at the end.
  const QImage a = (alone ? after : before).convertToFormat(QImage::Format_RGB32);
  const QImage b = after.convertToFormat(QImage::Format_RGB32);
  qint64 video = 0;
  qint64 changed = 0;
  QSet<QRgb> colours;
  for (int y = 0; y < b.height(); ++y) {
    const auto *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
    const auto *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
    for (int x = 0; x < b.width(); ++x) {
      // A pixel counts when it is colourful in either picture, so a spot that turns from grey to
      // colour is seen as a change.
      if (!colourful(rowA[x]) && !colourful(rowB[x])) continue;
      ++video;
      // The mask keeps the upper four bits of each channel, so near shades count as one: 0x12 and
      // 0x1F both become 0x10. Small noise in a flat area therefore adds few colours.
      if (colourful(rowB[x])) colours.insert(rowB[x] & 0xF0F0F0u);
      const int diff = std::abs(qRed(rowA[x]) - qRed(rowB[x])) + std::abs(qGreen(rowA[x]) - qGreen(rowB[x])) +
                       std::abs(qBlue(rowA[x]) - qBlue(rowB[x]));
      // The differences of the three channels are added: 16 in each gives 48 and is ignored, 17 in
      // each gives 51 and counts.
      if (diff > 48) ++changed;
    }
  }
  // The area test asks for one pixel in fifty: a 1280 by 720 grab has 921600 pixels, so 18432 must
  // be colourful.
  const qint64 total = static_cast<qint64>(b.width()) * b.height();
  // A picture needs a real share of the screen, many colours (a flat
  // placeholder has one), and a part of it must have changed.
  const bool enoughVideo = video * 50 >= total;
  const bool manyColours = colours.size() >= 16;
  // One colourful pixel in two hundred must have changed: of 18432, 93 are enough and 92 are not.
  // The test for more than zero keeps a picture without colourful pixels from passing as 0 >= 0.
  const bool movedEnough = changed * 200 >= video && changed > 0;
  if (why)
    *why = QStringLiteral("%1 video pixels of %2, %3 colours, %4 changed")
               .arg(video)
               .arg(total)
               .arg(colours.size())
               .arg(changed);
  return enoughVideo && manyColours && (alone || movedEnough);
}

// Both success and failure end here, and the caller must do nothing more with the walk afterwards,
// hence the return at each call that ends a step.
void ScreenWalk::finish(int status, const QString &message) {
  printf("%s\n", qPrintable(message));
  fflush(stdout);
  // Back to the site list, which logs the session out; its threads end
  // before the client does.
  app_.popToRootView();
  if (SiteListController *siteList = app_.favoriteSiteController()) {
    siteList->logoutOpenSession();
    siteList->setServerManager(nullptr);
  }
  // The caller hears of the result a second later, which leaves the event loop time to carry out
  // the logout before the client may be ended.
  QTimer::singleShot(1000, this, [this, status] {
    if (finished_) finished_(status);
  });
}

}  // namespace sb
