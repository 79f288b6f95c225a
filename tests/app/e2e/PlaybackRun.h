// A user's playback through the client: the shell with its real session
// bridge opens a stored site, taps a camera of the live grid, plays a
// recorded moment from the playback set-up, pauses, steps a frame and
// leaves. What the video view shows is matched against ffmpeg's decode of
// the recording, picture by picture.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Screens/Camera/PlaybackViewController.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Camera/SinglePageViewController_1X1.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/RecordingServerListController.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Live/TileImageView.h"
#include "Classes/Screens/Views/MyGLView.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/DatePicker.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/TableView.h"
#include "ShellRun.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace playback_e2e {

// The pictures of a recording as ffmpeg decodes them: each picture's luma
// plane, `width` x `height`.
struct Reference {
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint8_t>> lumas;

  // From planar YUV 4:2:0 pictures.
  static Reference fromI420(const std::vector<std::vector<uint8_t>> &pictures, int width, int height) {
    Reference r;
    r.width = width;
    r.height = height;
    for (const auto &picture : pictures)
      r.lumas.emplace_back(picture.begin(), picture.begin() + static_cast<long>(width) * height);
    return r;
  }
};

// Whether a view's answer `shown` (of shownPicture) came with GL. The X
// server of the display trees gives GL: a view without it fails there. Qt's
// offscreen platform (the thread sanitizer's tree) draws without GL: the
// caller leaves the pictures unchecked and ends as skipped (kNoGlSkip).
inline bool drewWithGl(int shown) {
  if (shown != -2) return true;
  EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"))
      << "the video view got no GL on a platform that draws with it";
  return false;
}
constexpr const char *kNoGlSkip = "no GL on this platform: the pictures were not compared";

// The picture the view shows: the reference picture whose luma correlates
// best with the view's (whatever matrix and range drew it), -1 when none
// correlates clearly, -2 where the platform gives no GL to look at.
inline int shownPicture(sb::MyGLView *view, const Reference &reference, QImage *shot = nullptr) {
  if (!view->context() || !view->context()->isValid()) return -2;
  if (view->isShowingDefaultPic()) return -1;
  const QImage whole = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  if (shot) *shot = whole;
  // The frame is fitted into the view; the quad gives its half extents.
  const sb::QuadExtents quad = view->quad();
  const int w = static_cast<int>(std::lround(quad.x * whole.width()));
  const int h = static_cast<int>(std::lround(quad.y * whole.height()));
  if (w <= 0 || h <= 0) return -1;
  const QImage video = whole.copy((whole.width() - w) / 2, (whole.height() - h) / 2, w, h)
                           .scaled(reference.width, reference.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  std::vector<double> luma(static_cast<size_t>(reference.width) * reference.height);
  for (int y = 0; y < reference.height; ++y)
    for (int x = 0; x < reference.width; ++x) {
      const QRgb p = video.pixel(x, y);
      luma[static_cast<size_t>(y) * reference.width + x] = 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
    }
  const auto correlation = [&](const std::vector<uint8_t> &other) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const double n = static_cast<double>(luma.size());
    for (size_t i = 0; i < luma.size(); ++i) {
      const double a = luma[i], b = other[i];
      sa += a;
      sb += b;
      saa += a * a;
      sbb += b * b;
      sab += a * b;
    }
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va <= 0 || vb <= 0 ? 0.0 : (sab - sa * sb / n) / std::sqrt(va * vb);
  };
  int best = -1;
  double bestValue = 0.9;  // below this the view shows none of them
  for (size_t i = 0; i < reference.lumas.size(); ++i) {
    const double value = correlation(reference.lumas[i]);
    if (value > bestValue) {
      bestValue = value;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Waits until `done` holds, looking at the view at a user's pace: grabbing
// the view's framebuffer between every pass of the event loop held back the
// step's picture.
template <class Pred>
bool probeUntil(Pred done, int timeoutMs) {
  for (int waited = 0; !done(); waited += 200) {
    if (waited > timeoutMs) return false;
    sb::test::pumpEvents(200);
  }
  return true;
}

// The shell on a data folder of its own with `site` stored, shown.
struct ClientRun {
  std::unique_ptr<sb::LiveViewAppDelegate> app;
  std::vector<std::weak_ptr<sb::ControlHelper>> sessions;

  void start(const QString &data, const std::shared_ptr<sb::ServerInfo> &site) {
    sb::test::launchShellOn(data, {site}, app);
  }

  sb::NavigationController &nav() { return *app->navigationController(); }
  template <class T>
  T *top() {
    return qobject_cast<T *>(nav().topScreen());
  }
  static QString alerts() {
    QString text;
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) text += alert->message() + QLatin1Char('\n');
    return text;
  }

  // Opens the stored site into its live grid; a multi-site server asks for
  // one of its recording servers first (`recordingServer`, by central id).
  void openSite(uint64_t recordingServer = 0) {
    app->favoriteSiteController()->openServerViewAtIndexPath(0);
    ASSERT_TRUE(sb::test::pumpUntil(
        [&] {
          if (auto *picker = top<sb::RecordingServerListController>()) {
            // Until the site has listed its devices a recording server
            // has no camera yet, and the user taps again.
            for (auto *alert : sb::AlertController::openAlerts())
              if (alert->message() == QLatin1String("No camera")) alert->dismissWithIndex(0);
            if (!picker->isLoading()) {
              const auto &servers = picker->recordingServers();
              for (size_t i = 0; i < servers.size(); ++i)
                if (servers[i].id.centralID == recordingServer) picker->selectRecordingServer(static_cast<int>(i));
            }
            sb::test::pumpEvents(50);
          }
          return top<sb::LiveViewController>() != nullptr;
        },
        60000))
        << alerts().toStdString();
    for (const auto &helper : top<sb::LiveViewController>()->serverMgr()->m_ControlHelperArray)
      sessions.push_back(helper);
  }

  // Taps tile `tile` of the grid's first page: the camera opens full screen.
  sb::SingleCamViewController *openCamera(int32_t tile) {
    auto *live = top<sb::LiveViewController>();
    if (!live) return nullptr;
    sb::SinglePageViewController_Base *page = live->pageAt(live->currentPage());
    if (!page) return nullptr;
    QTest::mouseClick(page->imageAt(tile), Qt::LeftButton);
    sb::test::pumpEvents();
    return top<sb::SingleCamViewController>();
  }

  // "Play" in the playback set-up for `moment` (the shortest duration).
  static void play(sb::SingleCamViewController *screen, const QDateTime &moment) {
    sb::PlaybackViewController *setup = screen->playbackPressed();
    ASSERT_NE(setup, nullptr);
    sb::test::pumpEvents();
    setup->datePicker()->setDate(moment.date());
    setup->timePicker()->setTime(moment.time());
    setup->tableView()->selectRow({2, 0});
    sb::test::pumpEvents();
  }

  // Back to the site list, which logs the site out, then the client ends;
  // no session outlives it.
  void end() {
    if (app && nav().viewControllers().size() > 1) {
      sb::Screen *screen = nav().topScreen();
      if (!screen->leftBarItems().isEmpty()) screen->leftBarItems().first()->trigger();
      EXPECT_TRUE(sb::test::pumpUntil(
          [&] {
            if (nav().viewControllers().size() == 1) return true;
            // A multi-site server's picker comes back on the way.
            sb::Screen *now = nav().topScreen();
            if (now != screen && !now->leftBarItems().isEmpty()) {
              screen = now;
              now->leftBarItems().first()->trigger();
            }
            return false;
          },
          30000))
          << "the site list did not come back";
    }
    app.reset();
    sb::ControlHelper::finishSessionThreads();
    // A worker handed to the reaper keeps its session until it ends, which
    // may be the bridge's longest wait for a recorder (60 s) on a loaded
    // machine.
    EXPECT_TRUE(sb::test::pumpUntil(
        [&] {
          for (const auto &s : sessions)
            if (!s.expired()) return false;
          return true;
        },
        75000))
        << "a session outlived the client";
  }
};

// Back leaves the playback for live video, back again the camera.
inline void leavePlayback(ClientRun &run, sb::SingleCamViewController *screen) {
  ASSERT_FALSE(screen->leftBarItems().isEmpty());
  screen->leftBarItems().first()->trigger();
  EXPECT_TRUE(sb::test::pumpUntil([&] { return screen->eViewModeType() != sb::SingleCamViewController::kPlayback; }));
  run.nav().pop();
  EXPECT_TRUE(sb::test::pumpUntil([&] { return run.top<sb::LiveViewController>() != nullptr; }));
}

// What one playback through the screen saw.
struct PlaybackSteps {
  int first = -9;        // the picture shown once playback began
  int paused = -9;       // after play, then pause
  int stepped = -9;      // after a step forward from there
  int steppedAtMs = -1;  // the player's clock then, in ms from the moment played
  // Given: the recording's picture period. A step moves the player's clock
  // by less than a picture of a slower recording, which then shows the same
  // picture: the step waits for the picture of the clock, not for a change.
  int frameMs = 0;
};

// Plays `moment` on the camera of `tile`, then play, pause and a step; the
// view's pictures are matched against `reference`. Ends back on the grid.
inline void playPauseStepLeave(ClientRun &run, int32_t tile, const QDateTime &moment, const Reference &reference,
                               const QString &shotName, PlaybackSteps *seen) {
  sb::SingleCamViewController *screen = run.openCamera(tile);
  ASSERT_NE(screen, nullptr) << "no camera opened";
  ClientRun::play(screen, moment);
  // A slow first picture brings the waiting alert, which ends no playback;
  // any other alert does.
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] {
        if (screen->eViewModeType() == sb::SingleCamViewController::kPlayback) return true;
        for (sb::AlertController *alert : sb::AlertController::openAlerts())
          if (alert != screen->playbackWaitAlert()) return true;
        return false;
      },
      120000))
      << "no recorded picture came";
  ASSERT_EQ(screen->eViewModeType(), sb::SingleCamViewController::kPlayback) << ClientRun::alerts().toStdString();
  sb::MyGLView *view = screen->imageview()->image();
  // The first picture of the moment, paused.
  probeUntil([&] { return shownPicture(view, reference) != -1; }, 20000);
  QImage shot;
  seen->first = shownPicture(view, reference, &shot);
  if (!shot.isNull()) sb::test::saveScreenshot(shot, shotName);
  EXPECT_EQ(screen->ePlayType(), sb::SingleCamViewController::kPaused);

  // Play: later pictures come; pause: they stop.
  screen->playPauseButton()->trigger();
  EXPECT_EQ(screen->ePlayType(), sb::SingleCamViewController::kPlayingForward);
  if (seen->first >= 0) {
    EXPECT_TRUE(probeUntil([&] { return shownPicture(view, reference) > seen->first + 2; }, 20000))
        << "the pictures did not move on";
  }
  screen->playPauseButton()->trigger();
  EXPECT_EQ(screen->ePlayType(), sb::SingleCamViewController::kPaused);
  // What the player had decoded before the pause still comes.
  sb::test::pumpEvents(500);
  seen->paused = shownPicture(view, reference);
  sb::test::pumpEvents(500);
  EXPECT_EQ(shownPicture(view, reference), seen->paused) << "the pictures went on after the pause";

  // A step forward shows the next picture (what the step button does): the
  // player's clock moves on, then its picture shows.
  const auto session = run.sessions.front().lock();
  ASSERT_TRUE(session);
  const auto clockText = [&] {
    const rosdk::ST_Rp_DataTime t = session->playbackGetTime();
    return QString::asprintf("%02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
  };
  const QString before = clockText();
  screen->pbControlNextFrame();
  EXPECT_TRUE(sb::test::pumpUntil([&] { return clockText() != before; }, 20000)) << "the step did not move the clock";
  {
    const rosdk::ST_Rp_DataTime t = session->playbackGetTime();
    const QDateTime at(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.millisecond), Qt::LocalTime);
    seen->steppedAtMs = static_cast<int>(moment.msecsTo(at));
  }
  if (seen->paused >= 0 && seen->frameMs > 0)
    probeUntil([&] { return shownPicture(view, reference) == seen->steppedAtMs / seen->frameMs; }, 20000);
  seen->stepped = shownPicture(view, reference);
  EXPECT_EQ(screen->ePlayType(), sb::SingleCamViewController::kPaused);

  leavePlayback(run, screen);
}

}  // namespace playback_e2e
