#include "tests/live/LiveTestApp.h"

#include <algorithm>
#include <cstdlib>

#include "Classes/Platform/MainThread.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace livetest {

void ensureApp() {
  // The application is the widget tests' shared one; the main-thread calls
  // (server-down messages) need it attached.
  sb::MainThread::attach();
}

void saveScreenshot(const QImage &image, const std::string &name) {
  sb::test::saveScreenshot(image, QString::fromStdString(name));
}

bool showAndWait(QWidget *widget, QSize size) {
  widget->resize(size);
  return sb::test::showAndWait(widget);
}

bool runUntil(const std::function<bool()> &done) { return sb::test::pumpUntil(done, 20000); }

int channelDistance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace livetest
