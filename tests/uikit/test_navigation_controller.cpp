/*
 * Checks sb::NavigationController by the order of the hooks its screens get and by what its bars
 * show. LoggingScreen writes its hooks into the log that Stack owns, and take() hands over and
 * empties that log between steps. The cases push, pop, replace, hide and present screens, then
 * compare the hooks of that one step. Hooks are expected before the call returns, whereas dropped
 * screens are deleted later, so those checks pump events and watch through a QPointer.
 */
#include "Classes/UIKit/NavigationController.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <string>
#include <vector>

#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/Screen.h"
#include "uikit/support/WidgetTestApp.h"

namespace {

using Log = std::vector<std::string>;

// A screen that writes each hook it gets into a shared log as "<name>.<hook>".
class LoggingScreen : public sb::Screen {
 public:
  // The log is borrowed and must outlive the screen, as hooks may still come while the stack is
  // torn down.
  LoggingScreen(const QString &name, Log *log) : name_(name.toStdString()), log_(log) { setTitle(name); }

 protected:
  void viewDidLoad() override { note("load"); }
  void viewWillAppear() override { note("willAppear"); }
  void viewDidAppear() override { note("didAppear"); }
  void viewWillDisappear() override { note("willDisappear"); }
  void viewDidDisappear() override { note("didDisappear"); }

 private:
  void note(const char *hook) { log_->push_back(name_ + "." + hook); }
  std::string name_;
  Log *log_;
};

// log stands before nav because members are built in order and destroyed in reverse: the root logs
// its load while nav is being built, and the log is still there when nav goes.
struct Stack {
  Log log;
  sb::NavigationController nav{new LoggingScreen("A", &log)};
  Stack() { nav.resize(320, 480); }
  LoggingScreen *screen(const char *name) { return new LoggingScreen(name, &log); }
  // Leaves the log empty, so the next check sees just the hooks since this call.
  Log take() { return std::exchange(log, {}); }
};

TEST(NavigationController, HooksRunInOrderAsScreensArePushedAndPopped) {
  Stack s;
  EXPECT_EQ(s.take(), (Log{"A.load"})) << "a hidden stack loads its root but shows nothing yet";
  ASSERT_TRUE(sb::test::showAndWait(&s.nav));
  EXPECT_EQ(s.take(), (Log{"A.willAppear", "A.didAppear"}));

  auto *b = s.screen("B");
  s.nav.push(b);
  // The new screen is loaded before anything disappears. Both "will" hooks then run ahead of both
  // "did" hooks, the leaving screen before the arriving one each time.
  EXPECT_EQ(s.take(), (Log{"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));
  EXPECT_EQ(s.nav.topScreen(), b);
  EXPECT_EQ(b->navigationController(), &s.nav);
  EXPECT_TRUE(b->isVisible());

  s.nav.push(s.screen("C"));
  // Drops the hooks of the push, which are not what is checked here.
  s.take();
  QPointer<sb::Screen> c = s.nav.topScreen();
  ASSERT_TRUE(s.nav.pop());
  EXPECT_EQ(s.take(), (Log{"C.willDisappear", "B.willAppear", "C.didDisappear", "B.didAppear"}));
  // The popped screen is still alive when pop() returns, and its deletion needs the event loop.
  sb::test::pumpUntil([&] { return c.isNull(); });
  EXPECT_TRUE(c.isNull()) << "a popped screen is deleted";

  s.nav.push(s.screen("D"));
  s.nav.push(s.screen("E"));
  s.take();
  // The stack is A, B, D, E here: E leaves, A appears, and B and D go without a hook.
  s.nav.popToRoot();
  EXPECT_EQ(s.take(), (Log{"E.willDisappear", "A.willAppear", "E.didDisappear", "A.didAppear"}))
      << "screens between the top and the root get no hooks";
  EXPECT_EQ(s.nav.viewControllers().size(), 1);
  EXPECT_FALSE(s.nav.pop()) << "the root stays";
  EXPECT_TRUE(s.take().empty());
}

TEST(NavigationController, SetViewControllersShowsTheNewTopAndDropsTheRest) {
  Stack s;
  ASSERT_TRUE(sb::test::showAndWait(&s.nav));
  s.nav.push(s.screen("B"));
  QPointer<sb::Screen> a = s.nav.rootScreen();
  QPointer<sb::Screen> b = s.nav.topScreen();
  s.take();
  auto *x = s.screen("X");
  auto *y = s.screen("Y");
  s.nav.setViewControllers({x, y});
  // X and Y are both loaded, though just Y appears. A was covered by B and so leaves without a
  // hook.
  EXPECT_EQ(s.take(), (Log{"X.load", "Y.load", "B.willDisappear", "Y.willAppear", "B.didDisappear", "Y.didAppear"}));
  EXPECT_EQ(s.nav.viewControllers(), (QList<sb::Screen *>{x, y}));
  sb::test::pumpUntil([&] { return a.isNull() && b.isNull(); });
  EXPECT_TRUE(a.isNull() && b.isNull());
  EXPECT_TRUE(s.nav.backButton()->isVisible());
  // The back button is labelled after the screen below the top one, which is X.
  EXPECT_EQ(s.nav.backButton()->text(), QStringLiteral("‹ X"));
}

TEST(NavigationController, HidingAndShowingTheStackDisappearsAndReappearsTheTop) {
  Stack s;
  ASSERT_TRUE(sb::test::showAndWait(&s.nav));
  s.take();
  s.nav.hide();
  EXPECT_EQ(s.take(), (Log{"A.willDisappear", "A.didDisappear"}));
  ASSERT_TRUE(sb::test::showAndWait(&s.nav));
  // A is not loaded again: loading happens once, appearing each time the stack is shown.
  EXPECT_EQ(s.take(), (Log{"A.willAppear", "A.didAppear"}));
}

TEST(NavigationController, ModalLayerCoversTheStackWithItsOwnAndGivesItBack) {
  Stack s;
  ASSERT_TRUE(sb::test::showAndWait(&s.nav));
  s.take();
  auto *m = s.screen("M");
  // M gets a navigation controller of its own, laid over the presenting stack; the hooks run as
  // for a push, with A leaving.
  sb::NavigationController *layer = s.nav.presentModal(m);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(s.take(), (Log{"M.load", "A.willDisappear", "M.willAppear", "A.didDisappear", "M.didAppear"}));
  EXPECT_EQ(m->navigationController(), layer);
  EXPECT_EQ(layer->presenter(), &s.nav);
  EXPECT_EQ(layer->geometry(), s.nav.rect());
  EXPECT_EQ(s.nav.visibleScreen(), m);

  layer->push(s.screen("N"));  // the layer's own stack
  EXPECT_EQ(s.take(), (Log{"N.load", "M.willDisappear", "N.willAppear", "M.didDisappear", "N.didAppear"}));
  EXPECT_EQ(s.nav.viewControllers().size(), 1);

  QPointer<sb::NavigationController> gone = layer;
  // Called on the layer itself, reached from its top screen as code in that screen would do. The
  // whole layer closes, so M, covered by N, gets no hook.
  ASSERT_TRUE(layer->topScreen()->navigationController()->dismissModal());
  EXPECT_EQ(s.take(), (Log{"N.willDisappear", "A.willAppear", "N.didDisappear", "A.didAppear"}));
  EXPECT_EQ(s.nav.visibleScreen(), s.nav.rootScreen());
  sb::test::pumpUntil([&] { return gone.isNull(); });
  EXPECT_TRUE(gone.isNull());
  EXPECT_FALSE(s.nav.dismissModal()) << "nothing left to close";
}

TEST(NavigationController, BarsShowTheTopScreensTitleBackButtonAndItems) {
  Stack s;
  ASSERT_TRUE(sb::test::showAndWait(&s.nav));
  EXPECT_FALSE(s.nav.backButton()->isVisible()) << "no back button on the root";
  EXPECT_EQ(s.nav.titleLabel()->text(), QStringLiteral("A"));
  EXPECT_TRUE(s.nav.toolbar()->isHidden()) << "the toolbar starts hidden";

  auto *b = s.screen("B");
  int edits = 0;
  auto *edit = new sb::BarButtonItem(QStringLiteral("Edit"));
  QObject::connect(edit, &sb::BarButtonItem::triggered, [&] { ++edits; });
  b->setRightBarItem(edit);
  auto *play = new sb::BarButtonItem(QStringLiteral("Play"));
  b->setToolbarItems({sb::BarButtonItem::space(sb::BarButtonItem::Kind::FlexibleSpace), play,
                      sb::BarButtonItem::space(sb::BarButtonItem::Kind::FlexibleSpace)});
  // Set on the root and not on B, because the button shown on B takes its text from the screen
  // below: "Sites" instead of the title "A".
  s.nav.rootScreen()->setBackButtonTitle(QStringLiteral("Sites"));
  s.nav.push(b);
  s.nav.setToolbarHidden(false);
  sb::test::pumpEvents();

  EXPECT_TRUE(s.nav.backButton()->isVisible());
  EXPECT_EQ(s.nav.backButton()->text(), QStringLiteral("‹ Sites"));
  EXPECT_EQ(s.nav.titleLabel()->text(), QStringLiteral("B"));
  QAbstractButton *editButton = s.nav.buttonForItem(edit);
  ASSERT_NE(editButton, nullptr);
  EXPECT_TRUE(s.nav.navigationBar()->isAncestorOf(editButton));
  QAbstractButton *playButton = s.nav.buttonForItem(play);
  ASSERT_NE(playButton, nullptr);
  EXPECT_TRUE(s.nav.toolbar()->isAncestorOf(playButton));
  // Flexible spaces on both sides put the button in the toolbar's middle.
  const int middle = playButton->mapTo(&s.nav, playButton->rect().center()).x();
  // The stack is 320 wide, so its middle is 160, with 4 pixels of slack.
  EXPECT_NEAR(middle, 160, 4);

  QTest::mouseClick(editButton, Qt::LeftButton);
  EXPECT_EQ(edits, 1);
  edit->setEnabled(false);
  // Looked up afresh, so the check does not rely on the bar keeping the same button when an item
  // changes.
  editButton = s.nav.buttonForItem(edit);
  EXPECT_FALSE(editButton->isEnabled());
  QTest::mouseClick(editButton, Qt::LeftButton);
  EXPECT_EQ(edits, 1);
  edit->setText(QStringLiteral("Done"));
  EXPECT_EQ(s.nav.buttonForItem(edit)->text(), QStringLiteral("Done"));

  // Left items take the back button's place unless they supplement it.
  b->setLeftBarItem(new sb::BarButtonItem(QStringLiteral("Close")));
  EXPECT_FALSE(s.nav.backButton()->isVisible());
  b->setLeftItemsSupplementBackButton(true);
  EXPECT_TRUE(s.nav.backButton()->isVisible());
  b->setHidesBackButton(true);
  EXPECT_FALSE(s.nav.backButton()->isVisible());

  s.nav.setNavigationBarHidden(true);
  sb::test::pumpEvents();
  EXPECT_FALSE(s.nav.navigationBar()->isVisible());
  // With the bar hidden the screen starts at the stack's top edge.
  EXPECT_EQ(b->mapTo(&s.nav, QPoint(0, 0)).y(), 0) << "the screen takes the bar's room";

  QTest::mouseClick(s.nav.backButton(), Qt::LeftButton);  // hidden: nothing
  s.nav.setNavigationBarHidden(false);
  // Undoes the hiding set above. The "Close" item is still there, but it supplements the back
  // button, so both conditions for showing it hold again.
  b->setHidesBackButton(false);
  QTest::mouseClick(s.nav.backButton(), Qt::LeftButton);
  // Two screens were on the stack, so one click leaves the root alone.
  EXPECT_EQ(s.nav.viewControllers().size(), 1) << "the back button pops";
}

}  // namespace
