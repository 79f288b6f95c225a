/*
 * Checks that the hold overlay dims a screen, spins its wheel, blocks clicks until its holds are
 * over and follows the screen's size. Both cases build a HeldScreen, show it and call begin()
 * before probing pixels or clicking at the button through the native window.
 */
#include "Classes/UIKit/HoldOverlay.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "Classes/UIKit/ActivityIndicator.h"
#include "uikit/support/WidgetTestApp.h"

namespace {

// A plain white screen with a button, as a screen holding for a worker looks.
struct HeldScreen {
  QWidget screen;
  QPushButton *button;
  sb::HoldOverlay *overlay;
  int clicks = 0;

  HeldScreen() {
    screen.resize(320, 480);
    screen.setAutoFillBackground(true);
    QPalette pal = screen.palette();
    pal.setColor(QPalette::Window, Qt::white);
    screen.setPalette(pal);
    button = new QPushButton(QStringLiteral("Go"), &screen);
    button->setGeometry(10, 10, 100, 40);
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    // Made after the button, so it is stacked above it among the screen's children and can take
    // its clicks.
    overlay = new sb::HoldOverlay(&screen);
  }
};

TEST(HoldOverlay, DimsTheWholeScreenToHalfBlackWithAWhiteWheelInTheMiddle) {
  HeldScreen held;
  ASSERT_TRUE(sb::test::showAndWait(&held.screen));
  held.overlay->begin();
  const QImage shot = sb::test::saveScreenshot(&held.screen, QStringLiteral("hold_overlay"));

  // White under black at half opacity is mid grey, in the corners as well.
  for (const QPoint at : {QPoint(2, 2), QPoint(317, 477), QPoint(300, 200)})
    EXPECT_TRUE(sb::test::pixelNear(shot, at, QColor(127, 127, 127), 3)) << sb::test::pixelText(shot, at);
  // A square of 37 pixels around (160,240), the centre of the 320 x 480 screen.
  const QRect middle(160 - 18, 240 - 18, 37, 37);
  // The tolerance of 40 accepts channels from 215 up, which the dimmed 127 cannot reach, so just
  // the wheel is counted.
  EXPECT_GT(sb::test::countNear(shot, middle, Qt::white, 40), 20) << "no white wheel in the middle";
  EXPECT_TRUE(held.overlay->indicator()->isAnimating());
}

TEST(HoldOverlay, StopsClicksUntilEveryHoldHasEnded) {
  HeldScreen held;
  ASSERT_TRUE(sb::test::showAndWait(&held.screen));
  held.overlay->begin();
  held.overlay->begin();
  // (50,30) lies inside the button, and Qt picks the receiver, so the overlay has to intercept it.
  QTest::mouseClick(held.screen.window()->windowHandle(), Qt::LeftButton, {}, QPoint(50, 30));
  sb::test::pumpEvents();
  EXPECT_EQ(held.clicks, 0);

  held.overlay->end();
  EXPECT_TRUE(held.overlay->isVisible()) << "one hold is still running";
  held.overlay->end();
  held.overlay->end();  // one end too many changes nothing
  EXPECT_FALSE(held.overlay->isVisible());
  EXPECT_FALSE(held.overlay->indicator()->isAnimating());
  QTest::mouseClick(held.screen.window()->windowHandle(), Qt::LeftButton, {}, QPoint(50, 30));
  sb::test::pumpEvents();
  EXPECT_EQ(held.clicks, 1);

  // The overlay follows the screen's size.
  held.overlay->begin();
  held.screen.resize(480, 320);
  sb::test::pumpEvents();
  EXPECT_EQ(held.overlay->geometry(), QRect(0, 0, 480, 320));
}

}  // namespace
