#include "tests/live/LiveTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Classes/Platform/MainThread.h"

namespace livetest {

namespace {

std::unique_ptr<QApplication> app;

// The application goes before the program's statics do.
class AppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { app.reset(); }
};

::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

void ensureApp() {
  static int argc = 1;
  static char name[] = "classes_live_tests";
  static char *argv[] = {name, nullptr};
  if (QApplication::instance()) return;
  app = std::make_unique<QApplication>(argc, argv);
  sb::MainThread::attach();
}

void saveScreenshot(const QImage &image, const std::string &name) {
  const char *env = std::getenv("SENTROVA_SCREENSHOTS");
  const QString dir = env && *env ? QString::fromLocal8Bit(env) : QStringLiteral("screenshots");
  QDir().mkpath(dir);
  image.save(dir + "/" + QString::fromStdString(name) + ".png");
}

bool showAndWait(QWidget *widget, QSize size) {
  widget->resize(size);
  widget->show();
  return QTest::qWaitForWindowExposed(widget);
}

bool runUntil(const std::function<bool()> &done) {
  QElapsedTimer limit;
  limit.start();
  while (!done()) {
    if (limit.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

int channelDistance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace livetest
