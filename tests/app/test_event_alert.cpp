// The incoming-event alert: the event's message with "Close" and "View";
// "View" marks the event read before the shell hears of it, "Close" leaves
// it unread; an alert whose delegate was cleared tells nobody; a delegate
// hears only the calls it handles. The shell keeps every open alert and
// lets go of each once answered, closing the others on "View".
#include <gtest/gtest.h>

#include "Classes/App/EventAlertView.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "Classes/Platform/Localisation.h"
#include "Classes/UIKit/AlertController.h"
#include "tests/app/AppRig.h"

namespace {

using apptest::AppRig;

std::shared_ptr<sb::Eventinfo> cameraEvent(const QString &message) {
  auto event = std::make_shared<sb::Eventinfo>();
  event->eventType = QStringLiteral("CameraEvent3");
  event->serverID = QStringLiteral("SRV1");
  event->cameraID = QStringLiteral("2");
  event->username = QStringLiteral("admin");
  event->eventMsg = message;
  return event;
}

struct Heard : sb::EventAlertViewDelegate {
  bool showHandled = true;
  bool removeHandled = true;
  int shown = 0;
  int removed = 0;
  int64_t readFlagWhenShown = -1;
  bool implements(Call call) const override { return call == Call::ShowEventView ? showHandled : removeHandled; }
  void eventAlertViewShowEventView(sb::EventAlertView &alert) override {
    ++shown;
    readFlagWhenShown = alert.eInfo()->isNotRead;
  }
  void eventAlertViewRemoveAlertFromList(sb::EventAlertView &) override { ++removed; }
};

struct AlertCase {
  const char *name;
  bool delegateSet;
  bool showHandled;
  bool removeHandled;
  int button;  // -1: closed from code
  int shown;
  int removed;
  int64_t isNotRead;
};

// The buttons' texts come from the localisation table.
TEST(EventAlert, ButtonsAreLocalised) {
  QTemporaryDir folder;
  const QString table = folder.filePath(QStringLiteral("table.json"));
  {
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"Close": "Schliessen", "View": "Ansehen"})");
  }
  ASSERT_TRUE(sb::Localisation::shared().load(table));
  QWidget host;
  host.resize(400, 400);
  ASSERT_TRUE(sb::test::showAndWait(&host));
  {
    sb::EventAlertView view;
    view.setEInfo(cameraEvent(QStringLiteral("Motion at the door")));
    view.showAlert(&host);
    sb::test::pumpEvents();
    ASSERT_NE(view.alert(), nullptr);
    EXPECT_EQ(view.alert()->actionTitle(0), QStringLiteral("Schliessen"));
    EXPECT_EQ(view.alert()->actionTitle(1), QStringLiteral("Ansehen"));
    view.dismissAlert();
    sb::test::pumpEvents();
  }
  ASSERT_TRUE(sb::Localisation::shared().load(QString::fromLatin1(sb::Localisation::kDefaultTable)));
}

TEST(EventAlert, ChoiceReachesTheDelegate) {
  const AlertCase cases[] = {
      {"view", true, true, true, 1, 1, 0, 0},
      {"close", true, true, true, 0, 0, 1, 1},
      {"dismissed from code", true, true, true, -1, 0, 1, 1},
      {"delegate cleared", false, true, true, -1, 0, 0, 1},
      {"only show handled, closed", true, true, false, 0, 0, 0, 1},
      {"only remove handled, viewed", true, false, true, 1, 0, 0, 0},
  };
  QWidget host;
  host.resize(400, 400);
  ASSERT_TRUE(sb::test::showAndWait(&host));
  for (const AlertCase &c : cases) {
    SCOPED_TRACE(c.name);
    Heard heard;
    heard.showHandled = c.showHandled;
    heard.removeHandled = c.removeHandled;
    sb::EventAlertView view;
    view.setEInfo(cameraEvent(QStringLiteral("Motion at the door")));
    if (c.delegateSet) view.setHandledelegate(&heard);
    view.showAlert(&host);
    sb::test::pumpEvents();
    ASSERT_NE(view.alert(), nullptr);
    EXPECT_EQ(view.alert()->title(), QString());
    EXPECT_EQ(view.alert()->message(), QStringLiteral("Motion at the door"));
    ASSERT_EQ(view.alert()->actionCount(), 2);
    EXPECT_EQ(view.alert()->actionTitle(0), QStringLiteral("Close"));
    EXPECT_EQ(view.alert()->actionTitle(1), QStringLiteral("View"));
    if (c.button < 0)
      view.dismissAlert();
    else
      view.alert()->dismissWithIndex(c.button);
    sb::test::pumpEvents();
    EXPECT_EQ(heard.shown, c.shown);
    EXPECT_EQ(heard.removed, c.removed);
    EXPECT_EQ(view.eInfo()->isNotRead, c.isNotRead);
    if (c.shown) {
      EXPECT_EQ(heard.readFlagWhenShown, 0);
    }
  }
}

TEST(EventAlert, ShellKeepsOpenAlertsUntilAnswered) {
  AppRig rig;
  rig.start();
  rig.app->showEventAlert(cameraEvent(QStringLiteral("first")));
  rig.app->showEventAlert(cameraEvent(QStringLiteral("second")));
  rig.app->showEventAlert(cameraEvent(QStringLiteral("third")));
  sb::test::pumpEvents();
  ASSERT_EQ(rig.app->alertlist().size(), 3u);
  sb::test::saveScreenshot(rig.app->window(), QStringLiteral("app_event_alert"));
  // "Close" on the first lets go of it alone.
  rig.app->alertlist().front()->alert()->dismissWithIndex(0);
  sb::test::pumpEvents();
  ASSERT_EQ(rig.app->alertlist().size(), 2u);
  // "View" on one closes the rest too.
  std::shared_ptr<sb::Eventinfo> viewed = rig.app->alertlist().front()->eInfo();
  std::shared_ptr<sb::Eventinfo> other = rig.app->alertlist().back()->eInfo();
  rig.app->alertlist().front()->alert()->dismissWithIndex(1);
  sb::test::pumpEvents();
  EXPECT_TRUE(rig.app->alertlist().empty());
  EXPECT_EQ(viewed->isNotRead, 0);
  EXPECT_EQ(other->isNotRead, 1);
  EXPECT_TRUE(sb::test::pumpUntil([&] { return sb::AlertController::openAlerts().isEmpty(); }));
}

}  // namespace

namespace {

// The bands of rows, top to bottom, in which `image` has a dark pixel
// between columns x0 and x1 and rows y0 and y1: one band per line of text.
std::vector<int> textBands(const QImage &image, int x0, int x1, int y0, int y1) {
  std::vector<int> bands;
  bool inBand = false;
  for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y) {
    bool dark = false;
    for (int x = std::max(0, x0); x < std::min(image.width(), x1) && !dark; ++x) dark = qGray(image.pixel(x, y)) < 128;
    if (dark && !inBand) bands.push_back(0);
    if (dark) ++bands.back();
    inBand = dark;
  }
  return bands;
}

}  // namespace

// A message of several lines, one of them wrapped, shows whole: every line
// is drawn as tall as the same text laid out with room to spare.
TEST(EventAlert, LongMessageShowsEveryLineWhole) {
  const QString message = QStringLiteral(
      "admin\nCamera 2 of the north entrance hall saw motion near the loading bay door at the back of the "
      "warehouse\n2026-12-17 01:40:10");
  QWidget host;
  host.resize(480, 640);
  ASSERT_TRUE(sb::test::showAndWait(&host));
  sb::EventAlertView view;
  view.setEInfo(cameraEvent(message));
  view.showAlert(&host);
  sb::test::pumpEvents();
  ASSERT_NE(view.alert(), nullptr);
  auto *label = view.alert()->findChild<QLabel *>(QStringLiteral("alertMessage"));
  auto *box = view.alert()->findChild<QWidget *>(QStringLiteral("alertBox"));
  ASSERT_NE(label, nullptr);
  ASSERT_NE(box, nullptr);
  const QImage shot = view.alert()->grab().toImage();
  sb::test::saveScreenshot(view.alert(), QStringLiteral("app_event_alert_long"));
  const QRect area(label->mapTo(view.alert(), QPoint(0, 0)), label->size());
  // From the box's top to the first button: the message alone.
  const int buttonsTop = view.alert()->actionButton(0)->mapTo(view.alert(), QPoint(0, 0)).y();
  const int boxTop = box->mapTo(view.alert(), QPoint(0, 0)).y();
  const std::vector<int> shown = textBands(shot, area.left(), area.right() + 1, boxTop, buttonsTop);

  // The same text in a label of the same width with all the height it asks.
  QLabel reference(message);
  reference.setFont(label->font());
  reference.setWordWrap(true);
  reference.setAlignment(Qt::AlignCenter);
  QPalette pal = reference.palette();
  pal.setColor(QPalette::Window, QColor(248, 248, 248));
  pal.setColor(QPalette::WindowText, Qt::black);
  reference.setPalette(pal);
  reference.setAutoFillBackground(true);
  reference.resize(label->width(), reference.heightForWidth(label->width()) + 40);
  const QImage whole = reference.grab().toImage();
  const std::vector<int> expected = textBands(whole, 0, whole.width(), 0, whole.height());

  ASSERT_GE(expected.size(), 4u) << "the message wraps";
  EXPECT_EQ(shown, expected);
  view.dismissAlert();
  sb::test::pumpEvents();
}
