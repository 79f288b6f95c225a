// What the live view tests add to the widget tests' shared application,
// screenshots and event pumping.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

namespace livetest {

// Attaches the main-thread calls to the program's application.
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
