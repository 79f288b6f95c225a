// A camera whose stream is full range and tagged BT.709, through the shell
// with the real session bridge over the loopback fake recorder: its grid
// tile and, opened from the grid, the single camera's GL view show the
// colours libswscale reads from the same stream with the colour it declares.
#include <gtest/gtest.h>

#include <QImage>
#include <QOpenGLContext>
#include <QRectF>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Camera/SinglePageViewController_1X1.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Live/TileImageView.h"
#include "Classes/Screens/Views/MyGLView.h"
#include "Classes/UIKit/NavigationController.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "support/TestMedia.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/uikit/support/WidgetTestApp.h"
#include "ShellRun.h"

namespace {

constexpr int kW = Peers::kTestSourceWidth;
constexpr int kH = Peers::kTestSourceHeight;
const char kName[] = "tp_quadrants_176x144_full_bt709.h264";
const char kPixels[] = "-pix_fmt yuvj420p -colorspace bt709 -color_primaries bt709 -color_trc bt709";

// The centres of the four quadrants, as fractions of the picture.
constexpr double kCentres[2] = {0.25, 0.75};

// libswscale's RGB of the stream's first picture, read with the colour the
// stream declares (the ffmpeg tool converts that way): on its default path,
// which the engine's RGB pictures take too, or on its accurate one (`exact`).
QImage expectedPicture(bool exact) {
  const std::string h264 = Peers::LiveChannelH264Path(kName, kPixels, Peers::QuadrantsSource());
  if (h264.empty()) return QImage();
  const std::vector<uint8_t> rgb = TestMedia::readFile(TestMedia::makeWithFfmpeg(
      exact ? "tp_quadrants_176x144_full_bt709.exact.rgb" : "tp_quadrants_176x144_full_bt709.rgb",
      "-i " + TestMedia::shellQuote(h264) + " -frames:v 1" +
          (exact ? " -sws_flags neighbor+accurate_rnd+full_chroma_int" : "") + " -pix_fmt rgb24 -f rawvideo {out}"));
  if (rgb.size() != size_t(kW) * kH * 3) return QImage();
  return QImage(rgb.data(), kW, kH, kW * 3, QImage::Format_RGB888).copy();
}

// The largest channel difference at the quadrants' centres between the
// expected picture and `shown`, whose picture covers `area`.
int largestDifference(const QImage &expected, const QImage &shown, const QRectF &area) {
  int worst = 0;
  for (double fy : kCentres)
    for (double fx : kCentres) {
      const QRgb want = expected.pixel(int(fx * kW), int(fy * kH));
      const QRgb got = shown.pixel(int(area.x() + fx * area.width()), int(area.y() + fy * area.height()));
      worst = std::max({worst, std::abs(qRed(want) - qRed(got)), std::abs(qGreen(want) - qGreen(got)),
                        std::abs(qBlue(want) - qBlue(got))});
    }
  return worst;
}

TEST(LiveColourEndToEnd, TileAndSingleCameraShowTheDeclaredColour) {
  RegisterServerAgentMetaTypes();
  const Peers::FakeRecorder::LiveChannel channel =
      Peers::TestSourceLiveChannelIn(40, true, kName, kPixels, Peers::QuadrantsSource());
  ASSERT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
  const QImage expected = expectedPicture(false);
  const QImage exact = expectedPicture(true);
  ASSERT_FALSE(expected.isNull());
  ASSERT_FALSE(exact.isNull());

  Peers::FakeRecorder recorder;
  recorder.config().profilesText = sb::test::kTwoCameraProfiles;
  recorder.setLiveChannel(1, channel);
  recorder.setLiveChannel(2, channel);
  ASSERT_TRUE(recorder.start());
  QTemporaryDir folder;
  const QString data = folder.filePath(QStringLiteral("data"));
  std::unique_ptr<sb::LiveViewAppDelegate> app;
  ASSERT_NO_FATAL_FAILURE(sb::test::launchShellOn(data, {sb::test::siteOf(recorder, 0)}, app));
  sb::NavigationController &nav = *app->navigationController();

  // The grid: the second camera's tile (the first camera has no stream
  // small enough for a tile), its picture converted by the engine.
  app->favoriteSiteController()->openServerViewAtIndexPath(0);
  const auto live = [&] { return qobject_cast<sb::LiveViewController *>(nav.topScreen()); };
  ASSERT_TRUE(sb::test::pumpUntil([&] { return live() != nullptr; }, 60000));
  const auto tile = [&]() -> sb::TileImageView * {
    sb::LiveViewController *pager = live();
    sb::SinglePageViewController_Base *page = pager ? pager->pageAt(pager->currentPage()) : nullptr;
    return page ? page->imageAt(1) : nullptr;
  };
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] {
        sb::TileImageView *view = tile();
        return view && view->image().size() == QSize(kW, kH) &&
               largestDifference(expected, view->image(), QRectF(0, 0, kW, kH)) <= 2;
      },
      30000))
      << "the tile never showed the stream's colours; last difference "
      << (tile() ? largestDifference(expected, tile()->image(), QRectF(0, 0, kW, kH)) : -1);

  // The same camera from the grid: its GL view reads the I420 frames with
  // the colour they came with.
  const auto cam = [&] { return qobject_cast<sb::SingleCamViewController *>(nav.topScreen()); };
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] {
        if (sb::TileImageView *view = tile()) QTest::mouseClick(view, Qt::LeftButton);
        return cam() != nullptr;
      },
      30000));
  sb::SingleCamViewController *screen = cam();
  // The picture itself, where the platform gives GL (the offscreen one of
  // the thread-checking run does not).
  const auto hasGl = [&] {
    sb::MyGLView *view = screen->imageview() ? screen->imageview()->image() : nullptr;
    return view && view->context() && view->context()->isValid();
  };
  sb::test::pumpUntil(hasGl, 2000);
  const auto difference = [&] {
    if (!screen->imageview()) return -1;
    sb::MyGLView *view = screen->imageview()->image();
    if (!view || view->isShowingDefaultPic() || view->frameWidth() != kW) return -1;
    const QImage shown = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // The quad covers the middle of the drawable, quad() of each half.
    const sb::QuadExtents quad = view->quad();
    const double w = shown.width() * quad.x, h = shown.height() * quad.y;
    return largestDifference(exact, shown, QRectF((shown.width() - w) / 2, (shown.height() - h) / 2, w, h));
  };
  int last = -1;
  if (hasGl()) {
    EXPECT_TRUE(sb::test::pumpUntil(
        [&] {
          last = difference();
          return last >= 0 && last <= 2;
        },
        30000))
        << "the single camera's view never showed the stream's colours; last difference " << last;
  }
  sb::test::saveScreenshot(app->window(), QStringLiteral("live_colour_single_camera"));

  app.reset();
  sb::ControlHelper::finishSessionThreads();
  EXPECT_TRUE(sb::test::pumpUntil([&] { return sb::test::countRequests(recorder, "USERLOGOUT") == 1; }, 20000));
}

}  // namespace
