// The user manual as a page of the navigation stack, and the logo page the
// shell keeps.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextBrowser>

#include "Classes/Screens/Sites/HelpViewController.h"
#include "Classes/Screens/Sites/LogoPage.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "tests/app/AppRig.h"

namespace {

TEST(HelpPage, ShowsTheManualAndGoesBack) {
  apptest::AppRig rig;
  rig.start();
  auto *help = new sb::HelpViewController;
  rig.nav().push(help);
  sb::test::pumpEvents();
  ASSERT_NE(help->webView(), nullptr);
  // The whole manual is there, headings and all.
  const QString text = help->webView()->toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("Opening a site"))) << text.left(200).toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Can't connect to server")));
  EXPECT_TRUE(rig.nav().isToolbarHidden());
  // It fills the page.
  EXPECT_EQ(help->webView()->size(), help->size());
  const QImage shot = sb::test::saveScreenshot(rig.app->window(), QStringLiteral("help_page"));
  const QRect page(help->mapTo(rig.app->window(), QPoint()), help->size());
  EXPECT_GT(sb::test::countNear(shot, page, Qt::black, 80), 200);  // the text
  EXPECT_GT(sb::test::countNear(shot, page, Qt::white), page.width() * page.height() / 2);

  ASSERT_EQ(help->leftBarItems().size(), 1);
  help->leftBarItems().first()->trigger();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.nav().viewControllers().size() == 1; }));
}

TEST(LogoPage, TheShellKeepsItUnshown) {
  apptest::AppRig rig;
  rig.start();
  sb::LogoPage *logo = rig.app->logoview();
  ASSERT_NE(logo, nullptr);
  EXPECT_FALSE(logo->isVisible());
  EXPECT_FALSE(rig.nav().viewControllers().contains(logo));
  // Shown on its own, the picture sits in the middle at any size.
  logo->loadViewIfNeeded();
  ASSERT_NE(logo->imageview(), nullptr);
  EXPECT_TRUE(logo->shouldAutorotate());
  for (const QSize size : {QSize(320, 480), QSize(480, 320)}) {
    logo->resize(size);
    const QImage shot = logo->grab().toImage();
    const QPoint middle(size.width() / 2, size.height() / 2 - 30);
    EXPECT_TRUE(sb::test::pixelNear(shot, middle, QColor(16, 40, 80))) << sb::test::pixelText(shot, middle);
    EXPECT_TRUE(sb::test::pixelNear(shot, QPoint(2, 2), Qt::black)) << sb::test::pixelText(shot, QPoint(2, 2));
  }
}

}  // namespace
