#include "Classes/App/ScreenWalk.h"

#include <QColor>
#include <QDir>
#include <QSet>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Screens/Sites/LoadingPage.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

namespace {

// A pixel of the video, not of the bars, texts or a placeholder: grey
// pixels (black, white and everything between) are left out.
bool colourful(QRgb pixel) { return QColor(pixel).hsvSaturation() > 80 && QColor(pixel).value() > 40; }

}  // namespace

ScreenWalk::ScreenWalk(LiveViewAppDelegate &app, QString folder, Settings settings)
    : app_(app), folder_(std::move(folder)), settings_(settings) {}

void ScreenWalk::start(std::function<void(int)> finished) {
  finished_ = std::move(finished);
  QDir().mkpath(folder_);
  QTimer::singleShot(settings_.settleMs, this, [this] {
    if (!save(grabTop(), QStringLiteral("01-site-list"))) return finish(1, QStringLiteral("cannot write"));
    SiteListController *siteList = app_.favoriteSiteController();
    if (!siteList || siteList->store().displayedObjects().empty())
      return finish(1, QStringLiteral("no stored site to open"));
    siteList->openServerViewAtIndexPath(0);
    waitForLiveView(0);
  });
}

void ScreenWalk::waitForLiveView(int waitedMs) {
  NavigationController *nav = app_.navigationController();
  Screen *top = nav ? nav->topScreen() : nullptr;
  if (top && qobject_cast<LoadingPage *>(top) == nullptr && top != app_.favoriteSiteController()) {
    // The live grid is up: let the video come, then grab it twice.
    QTimer::singleShot(settings_.videoWaitMs, this, [this] {
      firstLive_ = grabTop();
      if (!save(firstLive_, QStringLiteral("02-live-grid"))) return finish(1, QStringLiteral("cannot write"));
      QTimer::singleShot(settings_.videoGapMs, this, [this] {
        const QImage later = grabTop();
        if (!save(later, QStringLiteral("03-live-grid-later"))) return finish(1, QStringLiteral("cannot write"));
        QString why;
        const bool moving = showsMovingVideo(firstLive_, later, &why);
        finish(moving ? 0 : 1, moving ? QStringLiteral("the live grid shows moving video")
                                      : QStringLiteral("the live grid shows no moving video: ") + why);
      });
    });
    return;
  }
  if (top == app_.favoriteSiteController() && waitedMs > 0) {
    save(grabTop(), QStringLiteral("02-open-failed"));
    return finish(1, QStringLiteral("the first site did not open"));
  }
  if (waitedMs >= settings_.loginLimitMs) return finish(1, QStringLiteral("the first site did not open in time"));
  QTimer::singleShot(settings_.pollMs, this, [this, waitedMs] { waitForLiveView(waitedMs + settings_.pollMs); });
}

QImage ScreenWalk::grabTop() {
  QWidget *window = app_.window();
  return window ? window->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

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

bool ScreenWalk::showsMovingVideo(const QImage &before, const QImage &after, QString *why) {
  if (before.isNull() || before.size() != after.size()) {
    if (why) *why = QStringLiteral("the pictures differ in size");
    return false;
  }
  const QImage a = before.convertToFormat(QImage::Format_RGB32);
  const QImage b = after.convertToFormat(QImage::Format_RGB32);
  qint64 video = 0;
  qint64 changed = 0;
  QSet<QRgb> colours;
  for (int y = 0; y < b.height(); ++y) {
    const auto *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
    const auto *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
    for (int x = 0; x < b.width(); ++x) {
      if (!colourful(rowA[x]) && !colourful(rowB[x])) continue;
      ++video;
      if (colourful(rowB[x])) colours.insert(rowB[x] & 0xF0F0F0u);
      const int diff = std::abs(qRed(rowA[x]) - qRed(rowB[x])) + std::abs(qGreen(rowA[x]) - qGreen(rowB[x])) +
                       std::abs(qBlue(rowA[x]) - qBlue(rowB[x]));
      if (diff > 48) ++changed;
    }
  }
  const qint64 total = static_cast<qint64>(b.width()) * b.height();
  // A picture needs a real share of the screen, many colours (a flat
  // placeholder has one), and a part of it must have changed.
  const bool enoughVideo = video * 50 >= total;
  const bool manyColours = colours.size() >= 16;
  const bool movedEnough = changed * 200 >= video && changed > 0;
  if (why)
    *why = QStringLiteral("%1 video pixels of %2, %3 colours, %4 changed")
               .arg(video)
               .arg(total)
               .arg(colours.size())
               .arg(changed);
  return enoughVideo && manyColours && movedEnough;
}

void ScreenWalk::finish(int status, const QString &message) {
  printf("%s\n", qPrintable(message));
  fflush(stdout);
  // Back to the site list; the session logs out and its threads end before
  // the client does.
  app_.popToRootView();
  if (SiteListController *siteList = app_.favoriteSiteController()) {
    if (const auto &session = siteList->m_ServerMgr()) session->logoutAllServer();
    siteList->setServerManager(nullptr);
  }
  QTimer::singleShot(1000, this, [this, status] {
    if (finished_) finished_(status);
  });
}

}  // namespace sb
