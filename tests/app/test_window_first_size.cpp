// The window's first size: the device form's, within the screen's available
// area, so that the keyring note at the window's bottom shows whole. CTest
// runs this suite once more on a virtual screen of 1280x1000
// (sentrova_short_screen), shorter than the tablet form's 1024; the
// screen's own picture is probed by pixel for the note's last rows.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <memory>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/UIKit/AlertController.h"
#include "tests/support/ScriptedKeyring.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

const QColor kNoteColour(0x7a, 0x1f, 0x1f);

TEST(WindowFirstSize, FitsTheScreenAndShowsTheKeyringNoteWhole) {
  QTemporaryDir folder;
  auto keyring = std::make_shared<sb::test::ScriptedKeyring>();
  keyring->setRefusing(true);
  sb::LiveViewAppDelegate::Options options;
  options.dataFolder = folder.filePath(QStringLiteral("data"));
  options.keyring = keyring;
  options.profile = QStringLiteral("tablet");
  auto app = std::make_unique<sb::LiveViewAppDelegate>(options);
  app->didFinishLaunching();
  QWidget *window = app->window();
  ASSERT_TRUE(sb::test::showAndWait(window));
  auto *note = window->findChild<QLabel *>(QStringLiteral("secretsNote"));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return note && note->isVisible(); }));
  // The notice that tells the same goes; it dims the window while it shows.
  ASSERT_TRUE(sb::test::pumpUntil([] { return !sb::AlertController::openAlerts().isEmpty(); }));
  while (!sb::AlertController::openAlerts().isEmpty())
    ASSERT_TRUE(sb::AlertController::openAlerts().front()->dismissWithIndex(0));
  sb::test::pumpEvents(100);

  QScreen *screen = window->screen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  EXPECT_TRUE(area.contains(window->frameGeometry()))
      << "window " << window->frameGeometry().width() << "x" << window->frameGeometry().height() << "+"
      << window->frameGeometry().x() << "+" << window->frameGeometry().y() << " on " << area.width() << "x"
      << area.height();
  const QRect onScreen(note->mapToGlobal(QPoint(0, 0)), note->size());
  EXPECT_TRUE(area.contains(onScreen)) << "the note ends at " << onScreen.bottom() << " of " << area.bottom();

  // Qt's offscreen platform (the thread sanitizer's run) has no screen to
  // grab; the X server of the other runs does.
  const QImage shot = screen->grabWindow(0).toImage();
  if (shot.isNull()) return;
  sb::test::saveScreenshot(shot, QStringLiteral("window_first_size_keyring_note"));
  const QPoint origin = screen->geometry().topLeft();
  for (const QPoint &corner : {onScreen.topLeft() + QPoint(1, 1), onScreen.topRight() + QPoint(-1, 1),
                               onScreen.bottomLeft() + QPoint(1, -1), onScreen.bottomRight() + QPoint(-1, -1)}) {
    EXPECT_TRUE(sb::test::pixelNear(shot, corner - origin, kNoteColour))
        << "at " << corner.x() << "," << corner.y() << ": " << sb::test::pixelText(shot, corner - origin);
  }
  app.reset();
}

}  // namespace
