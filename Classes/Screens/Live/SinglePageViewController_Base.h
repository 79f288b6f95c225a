// One page of the live grid: a fixed grid of camera tiles, each a name
// label, a picture, a spinner and a notice label. Tile t of page p shows
// channel p * n + t (n tiles a page). Every 1/30 s, while the page is the
// visible one, the display tick copies the pictures that arrived since the
// last tick out of the pager's store and draws them; a tile whose camera has
// sent nothing yet shows the placeholder and a spinner.
#pragma once

#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/Rules/TileGeometry.h"

namespace sb {

class LiveViewController;
class ServerManager;
class TileImageView;
class ActivityIndicator;
class SingleCamListener;

class SinglePageViewController_Base : public QWidget {
  Q_OBJECT

 public:
  // The display tick's period; tests may shorten it.
  static int displayPeriodMs;

  // The page's tiles are made for `grid`; the page starts its display tick.
  SinglePageViewController_Base(GridClass grid, int32_t page, LiveViewController *slideView,
                                std::shared_ptr<ServerManager> serverMgr, QWidget *parent = nullptr);
  ~SinglePageViewController_Base() override;

  int32_t iPageIdx() const { return iPageIdx_; }
  int32_t camNumInPage() const { return camNumInPage_; }
  int32_t tileCount() const { return static_cast<int32_t>(imageArray_.size()); }
  GridClass grid() const { return grid_; }

  // Lays the tiles out for the orientation (1 or 2 portrait, else landscape).
  void didRotateFromInterfaceOrientation(int32_t orientation);
  // Every tile shows the placeholder.
  void setDefaultPic();
  // The spinners of the tiles with a camera start.
  void startAnimatingIndicator();
  // Names and notices again from the bridge, then placeholders and spinners.
  void reloadThisPage();
  // Ends the display tick for good; a stopped page is never restarted.
  void stop() { stopDisplayFrame(); }
  void stopDisplayFrame();
  bool isDisplaying() const { return displayTimer_ != nullptr; }
  // The channel of the first tile whose label or picture (as shown, shrunk
  // or not) holds the point (page coordinates), -1 for none. Tiles without a
  // camera count too: the caller checks the channel.
  int32_t getCameraIndexByTouchPoint(QPointF point) const;

  // The camera move. Gives `view` the frame (page coordinates) and the
  // picture of the channel's tile; nothing for a channel not on this page.
  void getImageViewByCameraIndex(TileImageView *view, int32_t channel) const;
  // Shrinks every tile picture about its centre by `factor`, unless shrunk.
  void changeImageViewScale(double factor);
  // Back to full size, when shrunk.
  void restoreImageViewScale();
  bool isScaling() const { return isScaling_; }
  // Clears every border, then marks the channel's tile with a green one.
  void setSelectedImageView(int32_t channel);
  // No tile has a border.
  void clearSelectImageView();

  // One display tick (the timer's action).
  void displayNextFrame();

  // The tiles' parts, tile 0 first (for tests and the camera move).
  TileImageView *imageAt(int32_t tile) const { return imageArray_.at(static_cast<size_t>(tile)); }
  QLabel *labelAt(int32_t tile) const { return labelArray_.at(static_cast<size_t>(tile)); }
  QLabel *noticeAt(int32_t tile) const { return labelConnectionArray_.at(static_cast<size_t>(tile)); }
  ActivityIndicator *spinnerAt(int32_t tile) const { return indicatorArray_.at(static_cast<size_t>(tile)); }

  // The picture of a tile whose camera has nothing to show.
  static const QImage &placeholderPicture();

  // Makes and shows the single-camera screen for a channel of `page`, and
  // makes it the page's singleCam; false when it could not be shown. Set
  // once by the program (the screen lives in a layer above the pages).
  using SingleCamOpener = std::function<bool(SinglePageViewController_Base &page, int32_t channel)>;
  static void setSingleCamOpener(SingleCamOpener opener);

  LiveViewController *slideView() const { return slideView_; }
  // The single-camera screen this page feeds (not owned), or null.
  void setSingleCam(SingleCamListener *singleCam) { singleCam_ = singleCam; }
  SingleCamListener *singleCam() const { return singleCam_; }
  // The fed camera is channel singleCamPos + page * tiles per page.
  void setSingleCamPos(int32_t pos) { singleCamPos_ = pos; }
  int32_t singleCamPos() const { return singleCamPos_; }
  int32_t tilesPerPageOfPager() const { return tilesPerPage(); }
  // Opens the single-camera screen on the tile's camera.
  void openSingleViewAtPosition(int32_t tile);
  // The single-camera screen went back: the grid's streams return.
  void backFromSingleView();

  // The pager's playback and talk notices, passed on to the single camera
  // only while it is the visible screen, else dropped. A frame step's
  // success reaches it as playbackHoldScreen(false).
  void playbackDisconnection();
  void playbackNextPreviousFrameSucess();
  void getTalkReserved(const QString &srv, const QString &usr);
  void getTalkSessionError();

 private:
  void imageViewTaped(TileImageView *view);
  // singleCam_ while it is the visible screen of its navigation, else null.
  SingleCamListener *visibleSingleCam() const;
  void feedSingleCam();
  int32_t tilesPerPage() const;
  int32_t firstChannel() const { return iPageIdx_ * tilesPerPage(); }
  // The tile of a channel of this page, or -1.
  int32_t tileOfChannel(int32_t channel) const;
  // Where tile t's picture is shown: its frame, shrunk while isScaling_.
  QRect shownPictureRect(size_t t) const;

  GridClass grid_;
  int32_t iPageIdx_;
  LiveViewController *slideView_;
  std::shared_ptr<ServerManager> serverMgr_;
  int32_t camNumInPage_ = 0;
  int32_t orientation_ = 1;
  std::vector<TileImageView *> imageArray_;
  std::vector<QLabel *> labelArray_;
  std::vector<QLabel *> labelConnectionArray_;
  std::vector<ActivityIndicator *> indicatorArray_;
  std::vector<TileFrame> frames_;
  // The store's sequence number of the picture each tile shows; 0: none.
  std::vector<uint64_t> shownSequence_;
  bool isScaling_ = false;
  double scaleSize_ = 1.0;
  SingleCamListener *singleCam_ = nullptr;
  int32_t singleCamPos_ = 0;
  // Held for the whole display tick; taken before any channel lock of the store.
  std::mutex myCondition_;
  QTimer *displayTimer_ = nullptr;
};

}  // namespace sb
