// What every widget test program shares: one QApplication for the whole
// program (made before the first test runs, gone after the last), screenshots
// kept as PNGs in $SENTROVA_SCREENSHOTS, and pixel probes of grabbed images.
//
//   TEST(Thing, Looks) {
//     QWidget w; w.resize(100, 100); sb::test::showAndWait(&w);
//     const QImage shot = sb::test::saveScreenshot(&w, "thing_looks");
//     EXPECT_TRUE(sb::test::pixelNear(shot, {10, 10}, Qt::black));
//   }
//
// The programs run under scripts/with-display.sh (sentrova_add_test ...
// DISPLAY), so a real X server, virtual where there is no display, draws.
// Listing the cases makes no application and needs no display.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QWindow>
#include <QWidget>
#include <cstdlib>
#include <memory>

namespace sb::test {

class WidgetTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Mesa's GL libraries are unloaded at exit with memory their globals
    // still hold, which the leak checker would report as ours: a program
    // that draws with GL keeps them loaded (one that is not there is simply
    // not kept).
    for (const char *lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    static int argc = 1;
    static char name[] = "widget_tests";
    static char *argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

// Registered once per program, whichever of its files includes this first.
inline const bool kWidgetTestEnvironmentAdded = (::testing::AddGlobalTestEnvironment(new WidgetTestEnvironment), true);

// Runs the event loop until `done` holds or `timeoutMs` has passed; returns
// whether it held.
template <class Pred>
bool pumpUntil(Pred done, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // deleteLater waits for an event loop of its own level otherwise.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// Lets posted and paint events run for a moment.
inline void pumpEvents(int ms = 20) {
  QElapsedTimer clock;
  clock.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  } while (clock.elapsed() < ms);
}

// Shows a top-level widget and waits until the window system has exposed it.
inline bool showAndWait(QWidget *widget) {
  widget->show();
  const bool exposed = pumpUntil(
      [widget] { return widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed(); });
  pumpEvents();
  return exposed;
}

// The folder the screenshots go to ($SENTROVA_SCREENSHOTS, else "screenshots"
// in the working directory); made when missing.
inline QString screenshotFolder() {
  const char *env = std::getenv("SENTROVA_SCREENSHOTS");
  const QString folder = env && *env ? QString::fromLocal8Bit(env) : QStringLiteral("screenshots");
  QDir().mkpath(folder);
  return folder;
}

// Writes `image` as <folder>/<name>.png and returns it (for probing).
inline QImage saveScreenshot(const QImage &image, const QString &name) {
  const QString path = QDir(screenshotFolder()).filePath(name + QStringLiteral(".png"));
  EXPECT_TRUE(image.save(path, "PNG")) << "cannot write " << path.toStdString();
  return image;
}

// Grabs `widget` as it is drawn now, writes it and returns the picture.
inline QImage saveScreenshot(QWidget *widget, const QString &name) {
  pumpEvents();
  return saveScreenshot(widget->grab().toImage().convertToFormat(QImage::Format_RGB32), name);
}

// Whether the pixel at `at` is within `tolerance` of `expected` in each of red,
// green and blue.
inline bool pixelNear(const QImage &image, QPoint at, QColor expected, int tolerance = 8) {
  if (!image.valid(at)) return false;
  const QColor got = image.pixelColor(at);
  return std::abs(got.red() - expected.red()) <= tolerance && std::abs(got.green() - expected.green()) <= tolerance &&
         std::abs(got.blue() - expected.blue()) <= tolerance;
}

// The pixel's colour as "#rrggbb" for failure messages.
inline std::string pixelText(const QImage &image, QPoint at) {
  if (!image.valid(at)) return "outside the image";
  return image.pixelColor(at).name().toStdString();
}

// How many pixels of `area` are within `tolerance` of `colour`.
inline int countNear(const QImage &image, const QRect &area, QColor colour, int tolerance = 8) {
  int n = 0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (pixelNear(image, {x, y}, colour, tolerance)) ++n;
  return n;
}

}  // namespace sb::test
