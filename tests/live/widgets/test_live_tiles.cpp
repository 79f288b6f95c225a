// The grid pages draw each channel's newest picture in its own tile: the
// manager's colour bars in the right tile and colours, the placeholder and a
// spinner where a camera has nothing yet, the notice where it has no stream
// the client can show. Screenshots go to $SENTROVA_SCREENSHOTS.
#include <gtest/gtest.h>

#include <QLabel>
#include <atomic>
#include <thread>

#include "Classes/Screens/Live/TileImageView.h"
#include "Classes/UIKit/ActivityIndicator.h"
#include "Classes/Utility/PictureConversion.h"
#include "tests/live/widgets/LiveFixture.h"

namespace {

using livetest::channelDistance;
using livetest::LiveView;
using sbtest::FakeServerManager;

// The colour of bar k (0 to 7) of the manager's pictures.
QRgb barColour(int k) {
  const QByteArray bars = FakeServerManager::colourBars(0);
  const sb::RgbImage rgb = sb::imageFromYUVBuffer(reinterpret_cast<const uint8_t *>(bars.constData()),
                                                  FakeServerManager::kWidth, FakeServerManager::kHeight);
  const uint8_t *p = rgb.pixel(k * FakeServerManager::kWidth / 8 + FakeServerManager::kWidth / 16, 4);
  return qRgb(p[0], p[1], p[2]);
}

// The tile picture's rectangle in the live view's coordinates.
QRect pictureRect(sb::LiveViewController &live, sb::SinglePageViewController_Base &page, int tile) {
  QWidget *image = page.imageAt(tile);
  return QRect(image->mapTo(&live, QPoint(0, 0)), image->size());
}

// Whether the tile shows the bars, probed at the middle of each bar in the
// upper part of the picture.
::testing::AssertionResult showsBars(const QImage &shot, const QRect &r) {
  for (int k = 0; k < 8; ++k) {
    const QPoint at(r.x() + r.width() * (2 * k + 1) / 16, r.y() + r.height() / 4);
    const QRgb got = shot.pixel(at);
    if (channelDistance(got, barColour(k)) > 6)
      return ::testing::AssertionFailure() << "bar " << k << " at " << at.x() << "," << at.y() << " is " << std::hex
                                           << got << ", wanted " << barColour(k);
  }
  return ::testing::AssertionSuccess();
}

bool showsPlaceholder(const QImage &shot, const QRect &r) {
  const QRgb placeholder = sb::SinglePageViewController_Base::placeholderPicture().pixel(160, 120);
  return channelDistance(shot.pixel(r.center() + QPoint(r.width() / 4, r.height() / 4)), placeholder) <= 2;
}

TEST(LiveTiles, FramesPlaceholdersAndNotices) {
  // Three cameras in 2X2: tile 3 has no camera.
  LiveView view({3}, 4, QSize(800, 800));
  auto &live = *view.live;
  auto *page = live.pageAt(0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->camNumInPage(), 3);
  // Camera 2 has no stream the client can show.
  view.manager->m_ControlHelperArray[0]->updateLists(
      [](sb::DeviceLists &lists) { lists.m_vecCamSupportSecondProfile[1] = false; });

  view.manager->pumpFrames(1);
  page->displayNextFrame();
  QImage shot = live.grab().toImage();
  livetest::saveScreenshot(shot, "live_grid_2x2_frames");

  EXPECT_TRUE(showsBars(shot, pictureRect(live, *page, 0)));
  EXPECT_TRUE(showsBars(shot, pictureRect(live, *page, 2)));
  EXPECT_FALSE(page->spinnerAt(0)->isAnimating());
  EXPECT_EQ(page->labelAt(0)->text(), QStringLiteral("Camera 1-1"));
  EXPECT_EQ(page->labelAt(2)->text(), QStringLiteral("Camera 1-3"));
  // No usable stream: the notice and the placeholder, no spinner.
  EXPECT_TRUE(showsPlaceholder(shot, pictureRect(live, *page, 1)));
  EXPECT_TRUE(page->noticeAt(1)->isVisible());
  EXPECT_FALSE(page->spinnerAt(1)->isAnimating());
  EXPECT_FALSE(page->noticeAt(0)->isVisible());
  // No camera: the placeholder, no spinner, no name.
  EXPECT_TRUE(showsPlaceholder(shot, pictureRect(live, *page, 3)));
  EXPECT_FALSE(page->spinnerAt(3)->isAnimating());
  EXPECT_TRUE(page->labelAt(3)->text().isEmpty());

  // A lost session: the placeholder and the spinner at the next tick ...
  view.manager->controlHelperDidCameraSessionLost(*view.manager->m_ControlHelperArray[0], 2);
  page->displayNextFrame();
  shot = live.grab().toImage();
  EXPECT_TRUE(showsPlaceholder(shot, pictureRect(live, *page, 2)));
  EXPECT_TRUE(page->spinnerAt(2)->isAnimating());
  EXPECT_TRUE(showsBars(shot, pictureRect(live, *page, 0)));  // untouched by the tick without news

  // ... until pictures come again: the spinner stops at the first tick after.
  view.manager->pumpFrames(1);
  page->displayNextFrame();
  shot = live.grab().toImage();
  EXPECT_TRUE(showsBars(shot, pictureRect(live, *page, 2)));
  EXPECT_FALSE(page->spinnerAt(2)->isAnimating());
}

TEST(LiveTiles, EachChannelInItsOwnTileOnTheVisiblePage) {
  // Landscape 2X3 on a tablet, 8 cameras: page 1 holds channels 6 and 7.
  LiveView view({5, 3}, 0, QSize(1024, 768));
  auto &live = *view.live;
  view.drag(-live.scrollView()->width() * 3 / 4);
  view.settle();
  ASSERT_EQ(live.currentPage(), 1);
  auto *page = live.pageAt(1);
  ASSERT_EQ(page->camNumInPage(), 2);
  EXPECT_EQ(page->labelAt(0)->text(), QStringLiteral("Camera 2-2"));
  EXPECT_EQ(page->labelAt(1)->text(), QStringLiteral("Camera 2-3"));
  // Landscape: three columns, two rows.
  EXPECT_EQ(page->imageAt(1)->geometry().x(), 1024 / 3);
  EXPECT_EQ(page->imageAt(3)->geometry().y(), page->imageAt(0)->geometry().bottom() + 1 + 18);

  view.manager->pumpFrames(1);
  live.pageAt(0)->displayNextFrame();  // not the visible page: draws nothing
  page->displayNextFrame();
  const QImage shot = live.grab().toImage();
  livetest::saveScreenshot(shot, "live_grid_2x3_landscape_page1");
  EXPECT_TRUE(showsBars(shot, pictureRect(live, *page, 0)));
  EXPECT_TRUE(showsBars(shot, pictureRect(live, *page, 1)));
  EXPECT_TRUE(showsPlaceholder(shot, pictureRect(live, *page, 2)));
  // Channel 6's picture was taken by its own tile only.
  EXPECT_FALSE(live.isImageUpdateOfCamIndex(6));
  EXPECT_EQ(live.pageAt(0)->imageAt(0)->image(), sb::SinglePageViewController_Base::placeholderPicture());
}

TEST(LiveTiles, StoreKeepsTheNewestFrameOfEachChannel) {
  LiveView view({2}, 6, QSize(320, 480), sb::DeviceKind::Phone);
  auto &live = *view.live;
  view.manager->pumpFrames(3);
  EXPECT_TRUE(live.isImageUpdateOfCamIndex(1));
  auto frame = live.getImageBufOfCamIndex(1);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, FakeServerManager::kWidth);
  EXPECT_EQ(FakeServerManager::frameCounterOf(frame->data), 2u);
  EXPECT_FALSE(live.isImageUpdateOfCamIndex(1));  // the read cleared it
  live.setImageUpdateOfCamIndex(1, true);
  EXPECT_TRUE(live.isImageUpdateOfCamIndex(1));
  live.resetImageOfCamIndex(1);
  EXPECT_FALSE(live.getImageBufOfCamIndex(1).has_value());
  EXPECT_TRUE(live.getImageOfCamIndex(1).isNull());
  // A frame shorter than its size says, and channels the store does not
  // know, leave the store as it was.
  live.serverManagerDidRefreshImageBuf(*view.manager, 0, QByteArray(10, '\0'), 64, 48, sb::VideoColour());
  live.serverManagerDidRefreshImageBuf(*view.manager, 7, FakeServerManager::colourBars(1), 64, 48, sb::VideoColour());
  live.serverManagerDidRefreshImageBuf(*view.manager, -1, FakeServerManager::colourBars(1), 64, 48, sb::VideoColour());
  EXPECT_EQ(FakeServerManager::frameCounterOf(live.getImageBufOfCamIndex(0)->data), 2u);
}

// The store keeps the frame's bytes as they were handed over, whatever the
// caller does with its array or buffer afterwards.
TEST(LiveTiles, StoredFramesStayAsHandedOver) {
  LiveView view({2}, 6, QSize(320, 480), sb::DeviceKind::Phone);
  auto &live = *view.live;
  const int w = FakeServerManager::kWidth, h = FakeServerManager::kHeight;
  const QByteArray bars = FakeServerManager::colourBars(5);
  const int size = w * h * 3 / 2;
  ASSERT_EQ(bars.size(), size);
  struct Case {
    const char *name;
    int extra;               // bytes beyond the frame in the caller's array
    bool raw;                // the array only points at the caller's buffer
    sb::VideoColour colour;  // what the frame declares, kept with it
  };
  const Case cases[] = {{"own_array", 0, false, sb::VideoColour()},
                        {"longer_array", 16, false, {sb::VideoColourRange::Full, sb::VideoColourMatrix::BT709}},
                        {"callers_buffer", 0, true, {sb::VideoColourRange::Limited, sb::VideoColourMatrix::BT709}}};
  for (const Case &c : cases) {
    std::vector<char> buffer(bars.constData(), bars.constData() + size);
    buffer.resize(size_t(size + c.extra), 'x');
    QByteArray handed = c.raw ? QByteArray::fromRawData(buffer.data(), int(buffer.size()))
                              : QByteArray(buffer.data(), int(buffer.size()));
    live.serverManagerDidRefreshImageBuf(*view.manager, 0, handed, w, h, c.colour);
    // The caller reuses its array and buffer at once.
    std::fill(buffer.begin(), buffer.end(), char(0x55));
    if (!c.raw) handed.fill(char(0x55));
    const auto frame = live.getImageBufOfCamIndex(0);
    ASSERT_TRUE(frame.has_value()) << c.name;
    EXPECT_EQ(frame->data, bars) << c.name;
    EXPECT_EQ(frame->colour, c.colour) << c.name;
  }
}

// Frames arrive on the manager's pump thread while the main thread draws,
// changes pages and layouts, rebuilds the store and finally closes the view.
TEST(LiveTiles, FramesFromAnEngineThreadWhileTheViewChanges) {
  sb::SinglePageViewController_Base::displayPeriodMs = 5;
  {
    LiveView view({9}, 4, QSize(768, 1024));
    auto &live = *view.live;
    view.manager->startPump(2000);
    auto barsShown = [&] {
      auto *page = live.pageAt(live.currentPage());
      return page && page->imageAt(0)->image() != sb::SinglePageViewController_Base::placeholderPicture();
    };
    EXPECT_TRUE(livetest::runUntil(barsShown));
    view.drag(-live.scrollView()->width() * 3 / 4);
    EXPECT_TRUE(livetest::runUntil(barsShown));
    live.changeLayout_2X3();
    EXPECT_TRUE(livetest::runUntil(barsShown));
    live.serverManagerRefreshAllLayout(*view.manager);
    EXPECT_TRUE(livetest::runUntil(barsShown));
    const QImage shot = live.grab().toImage();
    livetest::saveScreenshot(shot, "live_grid_2x3_pumped");
    EXPECT_TRUE(showsBars(shot, pictureRect(live, *live.pageAt(0), 0)));
    // The view goes while the pump still delivers.
  }
  sb::SinglePageViewController_Base::displayPeriodMs = 1000 / 30;
}

}  // namespace

namespace {

// The tile shows the whole picture scaled to its rectangle: probes near all
// four edges match the source pixel at the same relative place (the bars'
// black eighth bar and the dark counter rows at the bottom are the
// picture's own).
::testing::AssertionResult fillsTile(const QImage &shot, const QRect &r) {
  const QByteArray bars = FakeServerManager::colourBars(0);
  const sb::RgbImage rgb = sb::imageFromYUVBuffer(reinterpret_cast<const uint8_t *>(bars.constData()),
                                                  FakeServerManager::kWidth, FakeServerManager::kHeight);
  for (const int sx : {1, 20, 43, 62})
    for (const int sy : {1, 20, 38, 46}) {
      const QPoint at(r.x() + (2 * sx + 1) * r.width() / (2 * rgb.width()),
                      r.y() + (2 * sy + 1) * r.height() / (2 * rgb.height()));
      const uint8_t *p = rgb.pixel(sx, sy);
      if (channelDistance(shot.pixel(at), qRgb(p[0], p[1], p[2])) > 6)
        return ::testing::AssertionFailure() << "source " << sx << "," << sy << " at " << at.x() << "," << at.y()
                                             << " is " << std::hex << shot.pixel(at);
    }
  return ::testing::AssertionSuccess();
}

TEST(LiveTiles, ThePictureFillsItsTileToTheEdges) {
  struct Case {
    const char *name;
    int32_t layout;
    QSize size;
    sb::DeviceKind kind;
  };
  const Case cases[] = {
      {"tablet landscape 2X3", 0, {1024, 768}, sb::DeviceKind::Tablet},
      {"phone landscape 2X2 (inset pictures)", 4, {480, 320}, sb::DeviceKind::Phone},
      {"phone portrait 1X2", 6, {320, 480}, sb::DeviceKind::Phone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LiveView view({2}, c.layout, c.size, c.kind);
    auto *page = view.live->pageAt(0);
    view.manager->pumpFrames(1);
    page->displayNextFrame();
    const QImage shot = view.live->grab().toImage();
    for (int tile = 0; tile < 2; ++tile) EXPECT_TRUE(fillsTile(shot, pictureRect(*view.live, *page, tile))) << tile;
  }
}

// A picture smaller than its tile is scaled up filtered, as the full-screen
// view does: between a black and a white half of a 2x1 picture the tile
// shows greys, not one hard edge.
TEST(LiveTiles, ASmallPictureIsScaledSmoothly) {
  QImage picture(2, 1, QImage::Format_RGB32);
  picture.setPixel(0, 0, qRgb(0, 0, 0));
  picture.setPixel(1, 0, qRgb(255, 255, 255));
  sb::TileImageView tile;
  tile.resize(64, 16);
  tile.setImage(picture);
  const QImage shot = tile.grab().toImage();
  int greys = 0;
  for (int x = 0; x < shot.width(); ++x) {
    const int v = qGray(shot.pixel(x, shot.height() / 2));
    greys += v > 32 && v < 224;
  }
  EXPECT_GE(greys, 8) << "the picture was scaled without filtering";
}

// The tick copies a picture out of the store only when a new one arrived:
// ticks without news leave the tile's image as it is.
TEST(LiveTiles, TicksCopyAPictureOnlyWhenANewOneArrived) {
  LiveView view({1}, 4, QSize(768, 1024));
  auto &live = *view.live;
  auto *page = live.pageAt(0);
  view.manager->pumpFrames(1);
  page->displayNextFrame();
  const qint64 first = page->imageAt(0)->image().cacheKey();
  const sb::PictureRead shown = live.readImageOfCamIndex(0, 0);
  ASSERT_FALSE(shown.empty);
  EXPECT_FALSE(shown.updated) << "the tick took it";
  // Read with the sequence shown: nothing to copy.
  EXPECT_TRUE(live.readImageOfCamIndex(0, shown.sequence).picture.isNull());
  page->displayNextFrame();
  page->displayNextFrame();
  EXPECT_EQ(page->imageAt(0)->image().cacheKey(), first);

  view.manager->pumpFrames(1);
  page->displayNextFrame();
  EXPECT_NE(page->imageAt(0)->image().cacheKey(), first);
  EXPECT_GT(live.readImageOfCamIndex(0, 0).sequence, shown.sequence);
  // A reset gives the tile back its placeholder; the next picture shows.
  live.resetImageOfCamIndex(0);
  page->displayNextFrame();
  EXPECT_EQ(page->imageAt(0)->image(), sb::SinglePageViewController_Base::placeholderPicture());
  view.manager->pumpFrames(1);
  page->displayNextFrame();
  EXPECT_NE(page->imageAt(0)->image(), sb::SinglePageViewController_Base::placeholderPicture());
}

// Full grids as each kind of device lays them out: every tile shows its
// camera's bars.
TEST(LiveTiles, PhoneAndTabletGridsShowEveryCamera) {
  struct Case {
    const char *name;
    int32_t layout;
    int32_t cameras;
    QSize size;
    sb::DeviceKind kind;
  };
  const Case cases[] = {
      {"live_grid_phone_2x2", sb::LivePages::k2X2, 4, QSize(320, 480), sb::DeviceKind::Phone},
      {"live_grid_tablet_3x5", sb::LivePages::k3X5, 15, QSize(1024, 768), sb::DeviceKind::Tablet},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LiveView view({c.cameras}, c.layout, c.size, c.kind);
    auto *page = view.live->pageAt(0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->camNumInPage(), c.cameras);
    view.manager->pumpFrames(1);
    page->displayNextFrame();
    const QImage shot = view.live->grab().toImage();
    livetest::saveScreenshot(shot, c.name);
    for (int tile = 0; tile < c.cameras; ++tile) {
      SCOPED_TRACE(tile);
      EXPECT_TRUE(showsBars(shot, pictureRect(*view.live, *page, tile)));
    }
  }
}

}  // namespace
