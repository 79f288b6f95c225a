// What the live view tests share: one QApplication for the program,
// screenshots into $SENTROVA_SCREENSHOTS, and waiting for the main loop.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

namespace livetest {

// The program's application object, made on first use; the main-thread
// calls are attached to it.
void ensureApp();

// Writes `image` as <name>.png into $SENTROVA_SCREENSHOTS (or ./screenshots).
void saveScreenshot(const QImage &image, const std::string &name);

// Shows `widget` at `size` and waits until it is on screen.
bool showAndWait(QWidget *widget, QSize size);

// Runs the main loop until `done` holds; false when it did not within the
// safety limit (real time, never a test's pace).
bool runUntil(const std::function<bool()> &done);

// Largest difference of R, G, B between two pixels.
int channelDistance(QRgb a, QRgb b);

}  // namespace livetest
