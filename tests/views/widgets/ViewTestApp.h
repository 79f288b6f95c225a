// What the view tests share beside the widget test support: frames made by
// ffmpeg in the client's I420 layout, showing a widget at a size, and
// comparing pixels.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "uikit/support/WidgetTestApp.h"

namespace viewtest {

// One frame of the ffmpeg lavfi source `source` (e.g. "smptebars") at
// width x height, packed as the client keeps I420 frames (chroma planes of
// (width / 2) x (height / 2), V at width * height * 5 / 4), after the video
// filter `filter` when one is given. Empty on failure.
std::vector<uint8_t> ffmpegFrame(const std::string &source, int width, int height, const std::string &filter = "");

// Writes `image` as <name>.png into the screenshot folder.
void saveScreenshot(const QImage &image, const std::string &name);

// Shows `widget` at `size` and waits until it is on screen.
bool showAndWait(QWidget *widget, QSize size);

// Largest difference of R, G, B between two pixels.
int channelDistance(QRgb a, QRgb b);

// Sends one left-button mouse event at `at` to `w` (a move carries no button of
// its own, only the buttons held).
inline void mouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

}  // namespace viewtest
