/*
 * Drives sb::AlertController over a real shown window and checks button order, handler calls, the
 * rules for closing, the looks and the popover form. Each case shows its window first, adds
 * actions to a new alert and shows that over the window. Events are pumped before geometry, clicks
 * or pixels are probed, since layout and painting need the event loop. Handlers write into locals
 * of the test body, so what ran is read back right after a press. The alerts are not deleted here:
 * the first case proves that a closed one goes by itself once events run.
 */
#include "Classes/UIKit/AlertController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "uikit/support/WidgetTestApp.h"

namespace {

using Style = sb::AlertController::ActionStyle;

// The button fills the window, so a click that gets past an alert lands on it and shows up in
// beneathClicks.
struct Window {
  QWidget window;
  QPushButton *beneath;
  int beneathClicks = 0;
  Window() {
    window.resize(320, 480);
    beneath = new QPushButton(QStringLiteral("beneath"), &window);
    beneath->setGeometry(0, 0, 320, 480);
    // The lambda keeps this, so a Window must stay where it was built and not be copied or moved.
    QObject::connect(beneath, &QPushButton::clicked, [this] { ++beneathClicks; });
  }
};

TEST(AlertController, ButtonsKeepTheirOrderAndStylesAndAPressRunsOnlyItsHandler) {
  Window w;
  ASSERT_TRUE(sb::test::showAndWait(&w.window));
  std::vector<int> ran;
  auto *alert = new sb::AlertController(QStringLiteral("Warning Message"), QStringLiteral("Delete the site?"));
  // Turns null when the alert is deleted, so the end of the test can ask about deletion without
  // touching a dangling pointer.
  QPointer<sb::AlertController> guard(alert);
  // Starts at a value the check below does not expect, so a finished signal that never comes fails
  // the test.
  int finishedWith = -2;
  QObject::connect(alert, &sb::AlertController::finished, [&](int i) { finishedWith = i; });
  struct Row {
    const char *title;
    Style style;
  };
  const Row rows[] = {{"Cancel", Style::Cancel}, {"Delete", Style::Destructive}, {"Keep", Style::Default}};
  for (const Row &row : rows) {
    // The capture reads actionCount() before this action is added, so n is 0, 1 and 2 for the
    // three rows and each handler logs its own index.
    const int index =
        alert->addAction(QLatin1String(row.title), row.style, [&ran, n = alert->actionCount()] { ran.push_back(n); });
    EXPECT_EQ(index, alert->actionCount() - 1);
  }
  alert->show(&w.window);
  sb::test::pumpEvents();
  EXPECT_EQ(sb::AlertController::openAlerts(), (QList<sb::AlertController *>{alert}));
  EXPECT_EQ(alert->findChild<QLabel *>(QStringLiteral("alertTitle"))->text(), QStringLiteral("Warning Message"));
  EXPECT_EQ(alert->findChild<QLabel *>(QStringLiteral("alertMessage"))->text(), QStringLiteral("Delete the site?"));
  // Positions are compared in window coordinates; starting at -1 lets a first button at y = 0
  // pass.
  int lastY = -1;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(alert->actionTitle(i), QLatin1String(rows[i].title));
    EXPECT_EQ(alert->actionStyle(i), rows[i].style);
    const int y = alert->actionButton(i)->mapTo(&w.window, QPoint(0, 0)).y();
    EXPECT_GT(y, lastY) << "button " << i << " is not below the one before";
    lastY = y;
  }
  const QColor deleteText = alert->actionButton(1)->palette().color(QPalette::ButtonText);
  EXPECT_GT(deleteText.red(), 200);
  EXPECT_LT(deleteText.green(), 100) << "the destructive button is red";

  // Clicks beside the box go nowhere.
  QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
  // The click above went to the QWindow and not to a widget, so Qt chose the receiver itself. A
  // click sent straight to the button would reach it whether or not the alert covers it.
  sb::test::pumpEvents();
  EXPECT_EQ(w.beneathClicks, 0);

  // Nothing is pumped between the press and the checks, so the handler, the signal and the removal
  // from openAlerts() must happen within the click.
  QTest::mouseClick(alert->actionButton(1), Qt::LeftButton);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  EXPECT_EQ(finishedWith, 1);
  EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());
  // Deletion comes later than closing, so the loop has to run; the wait gives up after the default
  // 5 seconds and the next line then fails.
  sb::test::pumpUntil([&] { return guard.isNull(); });
  EXPECT_TRUE(guard.isNull()) << "a closed alert deletes itself";
}

// Closes alerts by dismissWithIndex(), by Escape and by dismiss(), and tells the three apart by
// which counter moved.
TEST(AlertController, DisabledActionsAndTheTestPressFollowTheSameRules) {
  Window w;
  ASSERT_TRUE(sb::test::showAndWait(&w.window));
  int okRuns = 0;
  int cancelRuns = 0;
  auto *alert = new sb::AlertController(QStringLiteral("Login"), QString(), sb::AlertController::Style::Alert);
  alert->addAction(QStringLiteral("Cancel"), Style::Cancel, [&] { ++cancelRuns; });
  alert->addAction(QStringLiteral("OK"), Style::Default, [&] { ++okRuns; });
  alert->setActionEnabled(1, false);
  alert->show(&w.window);
  sb::test::pumpEvents();
  // The message label exists even for an empty message and is merely hidden, so findChild still
  // finds it.
  EXPECT_FALSE(alert->findChild<QLabel *>(QStringLiteral("alertMessage"))->isVisible()) << "no message, no line";

  EXPECT_FALSE(alert->dismissWithIndex(1)) << "disabled";
  EXPECT_FALSE(alert->dismissWithIndex(7)) << "no such button";
  EXPECT_FALSE(alert->dismissWithIndex(-1));
  // The three refused calls must leave the alert open, otherwise the accepted one below would
  // prove nothing.
  EXPECT_EQ(sb::AlertController::openAlerts().size(), 1);
  alert->setActionEnabled(1, true);
  EXPECT_TRUE(alert->dismissWithIndex(1));
  // The closed alert can still be called because no events were pumped since it closed; a pump
  // before this line could delete it and leave the pointer dangling.
  EXPECT_FALSE(alert->dismissWithIndex(0)) << "an alert closes once";
  EXPECT_EQ(okRuns, 1);
  EXPECT_EQ(cancelRuns, 0);

  // Escape presses the cancel button; dismiss() runs no handler.
  auto *second =
      new sb::AlertController(QStringLiteral("Snapshot"), QString(), sb::AlertController::Style::ActionSheet);
  second->addAction(QStringLiteral("Cancel"), Style::Cancel, [&] { ++cancelRuns; });
  second->show(&w.window);
  sb::test::pumpEvents();
  // An action sheet sits at the window's bottom.
  EXPECT_GT(second->actionButton(0)->mapTo(&w.window, QPoint(0, 0)).y(), 380);
  QTest::keyClick(second, Qt::Key_Escape);
  EXPECT_EQ(cancelRuns, 1);
  auto *third = new sb::AlertController(QStringLiteral("t"), QStringLiteral("m"));
  // The action has the cancel style on purpose: a dismiss() that ran the cancel handler would take
  // cancelRuns from 1 to 2.
  third->addAction(QStringLiteral("OK"), Style::Cancel, [&] { ++cancelRuns; });
  third->show(&w.window);
  third->dismiss();
  EXPECT_EQ(cancelRuns, 1);
  EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());
}

// Paints the window plain white so that the dimmed colour can be worked out: 255 * 0.6 = 153.
TEST(AlertController, DimsTheWindowAndShowsAWhiteBoxInTheMiddle) {
  QWidget window;
  window.resize(320, 480);
  window.setAutoFillBackground(true);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, Qt::white);
  window.setPalette(pal);
  ASSERT_TRUE(sb::test::showAndWait(&window));
  auto *alert = new sb::AlertController(QStringLiteral("Warning Message"), QStringLiteral("Unable to connect."));
  alert->addAction(QStringLiteral("OK"), Style::Cancel);
  alert->show(&window);
  const QImage shot = sb::test::saveScreenshot(&window, QStringLiteral("alert"));
  // White under black at 40 % is (153,153,153); the box is near white.
  EXPECT_TRUE(sb::test::pixelNear(shot, {4, 4}, QColor(153, 153, 153), 3)) << sb::test::pixelText(shot, {4, 4});
  // The probe lies 3 pixels inside the box's corner. geometry() is relative to the box's parent,
  // so using it on the window's picture needs that parent to start at the window's origin.
  const QPoint boxEdge = alert->findChild<QWidget *>(QStringLiteral("alertBox"))->geometry().topLeft() + QPoint(3, 3);
  EXPECT_TRUE(sb::test::pixelNear(shot, boxEdge, QColor(248, 248, 248), 3)) << sb::test::pixelText(shot, boxEdge);
  // Takes the 3 pixel inset off again: a box 270 wide centred in 320 leaves 25 on the left.
  EXPECT_NEAR(boxEdge.x() - 3, (320 - 270) / 2, 1);
  alert->dismiss();
}

// The popover form of a choice: over a part of the window, undimmed, and a
// click beside the box is the cancel action, when the choice has one.
TEST(AlertController, PopoverSitsOnItsViewAndAClickBesideItIsTheCancel) {
  struct Case {
    const char *what;
    bool withCancel;
    bool closesOnClickBeside;
  };
  const Case cases[] = {{"with a cancel action", true, true}, {"without one", false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    w.window.resize(768, 1024);
    w.beneath->setGeometry(0, 0, 768, 1024);
    auto *view = new QWidget(&w.window);
    // Spans x 100 to 700 and y 200 to 900, the edges the centring checks below count from.
    view->setGeometry(100, 200, 600, 700);
    ASSERT_TRUE(sb::test::showAndWait(&w.window));
    // Guarded because the case with a cancel action may delete the choice while events are pumped.
    QPointer<sb::AlertController> choice =
        new sb::AlertController(QStringLiteral("Snapshot"), QString(), sb::AlertController::Style::ActionSheet);
    std::vector<QString> ran;
    // Logs "x" and not its title, so it cannot be mistaken for the destructive action below, which
    // is titled "Cancel". The style and not the title makes an action the cancel.
    if (c.withCancel) choice->addAction(QStringLiteral("DefaultCancel"), Style::Cancel, [&] { ran.push_back("x"); });
    choice->addAction(QStringLiteral("Cancel"), Style::Destructive, [&] { ran.push_back("Cancel"); });
    choice->addAction(QStringLiteral("Save"), Style::Default, [&] { ran.push_back("Save"); });
    choice->showAsPopover(view);
    ASSERT_TRUE(choice->isPopover());
    sb::test::pumpEvents();
    // No arrow: the box is centred on the view's bounds, popover wide.
    const QRect box(choice->box()->mapTo(&w.window, QPoint(0, 0)), choice->box()->size());
    EXPECT_EQ(box.width(), 320);
    // Compares the gaps on both sides: 320 centred in 600 leaves 140 each, so left is 240 and 700
    // - 560 is 140 too.
    EXPECT_NEAR(box.left() - 100, 700 - (box.left() + box.width()), 1);
    EXPECT_NEAR(box.top() - 200, 900 - (box.top() + box.height()), 1);
    // The cancel-style action is the click beside the box, never a button.
    QStringList shown;
    // findChildren also returns hidden buttons, so they are filtered out before the titles are
    // compared.
    for (QAbstractButton *button : choice->box()->findChildren<QAbstractButton *>())
      if (button->isVisible()) shown << button->text();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Save")}));
    // Undimmed beside the box.
    const QImage shot = sb::test::saveScreenshot(&w.window, QStringLiteral("alert_popover"));
    const QPoint beside(box.left() - 40, box.center().y());
    // A 40 % dim would leave even white at 153, so a grey above 190 shows there is none.
    EXPECT_GT(qGray(shot.pixel(beside)), 190) << sb::test::pixelText(shot, beside);

    QTest::mouseClick(choice.data(), Qt::LeftButton, {}, QPoint(10, 10));
    sb::test::pumpEvents();
    EXPECT_EQ(w.beneathClicks, 0) << "the click beside the box reaches nothing beneath";
    if (c.closesOnClickBeside) {
      // After the pump a closed choice may be deleted already or just hidden, and either counts as
      // closed.
      EXPECT_TRUE(choice.isNull() || !choice->isVisible());
      EXPECT_EQ(ran, std::vector<QString>{"x"});
    } else {
      ASSERT_FALSE(choice.isNull());
      EXPECT_TRUE(choice->isVisible());
      EXPECT_TRUE(ran.empty());
      choice->dismiss();
    }
  }
}

}  // namespace
