// The account from the running client: the shell with its real components
// and the account service its data folder's settings name (the loopback
// fake service). The site list's "Account" button, clicked as a user does,
// opens the login form, or logs a stored account in silently; either way
// the profile screen follows, and once logged in the button goes straight
// to it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "Classes/App/AppPaths.h"
#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Platform/UserDefaults.h"
#include "Classes/Screens/Account/SyncProfileController1.h"
#include "Classes/Screens/Account/UserLoginController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/TableView.h"
#include "peers/AccountServicePeer.h"
#include "peers/ClientSiteStore.h"
#include "tests/uikit/support/WidgetTestApp.h"
#include "ShellRun.h"

namespace {

using Peers::AccountServicePeer;

struct AccountShell {
  QTemporaryDir folder;
  QString data = folder.filePath(QStringLiteral("data"));
  AccountServicePeer service;
  std::unique_ptr<sb::LiveViewAppDelegate> app;

  AccountShell() {
    service.setReply("login.php", AccountServicePeer::json(R"({"error":false})"));
    // The settings of the data folder name the service.
    sb::UserDefaults defaults(sb::AppPaths::defaultsFile(data));
    defaults.setValue(QStringLiteral("account/baseUrl"), QString::fromStdString(service.baseUrl()));
  }
  ~AccountShell() { app.reset(); }

  void start() {
    sb::LiveViewAppDelegate::Options options;
    options.dataFolder = data;
    sb::test::launchShell(options, app);
  }
  sb::NavigationController &nav() { return *app->navigationController(); }
  sb::SiteListController &siteList() { return *app->favoriteSiteController(); }

  // A click on the site list's "Account" button in the window's bar.
  void clickAccount() {
    QAbstractButton *button = nav().buttonForItem(siteList().accountItem());
    ASSERT_NE(button, nullptr) << "the site list offers no account button";
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    sb::test::pumpEvents();
  }
  sb::UserLoginController *loginForm() {
    sb::NavigationController *layer = nav().topmostLayer();
    return layer && layer != &nav() ? qobject_cast<sb::UserLoginController *>(layer->topScreen()) : nullptr;
  }
  sb::SyncProfileController1 *profile() { return qobject_cast<sb::SyncProfileController1 *>(nav().topScreen()); }

  static void type(sb::UserLoginController *form, int entry, const QString &text) {
    QLineEdit *field = form->field(entry);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, text);
  }
};

TEST(AccountFromTheShell, TheAccountButtonOpensTheLoginFormWhoseLoginLeadsToTheProfile) {
  AccountShell shell;
  shell.start();
  const QImage list = sb::test::saveScreenshot(shell.app->window(), QStringLiteral("account_button_site_list"));
  QAbstractButton *button = shell.nav().buttonForItem(shell.siteList().accountItem());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("Account"));
  // The button's title is drawn, light on the black bar.
  const QRect area(button->mapTo(shell.app->window(), QPoint(0, 0)), button->size());
  EXPECT_GT(sb::test::countNear(list, area, Qt::black, 40), area.width() * area.height() / 3);
  EXPECT_GT(sb::test::countNear(list, area, Qt::white, 100), 5) << "no title on the account button";

  shell.clickAccount();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return shell.loginForm() != nullptr; }));
  EXPECT_TRUE(shell.service.requests().empty()) << "no stored account: no silent login";
  sb::UserLoginController *form = shell.loginForm();
  sb::test::pumpEvents(50);
  const QImage shown = sb::test::saveScreenshot(shell.app->window(), QStringLiteral("account_login_form"));
  // The form covers the site list: its own black bar above a grouped table.
  EXPECT_TRUE(sb::test::pixelNear(shown, {shown.width() / 2, 4}, Qt::black, 40)) << sb::test::pixelText(shown, {4, 4});
  EXPECT_FALSE(sb::test::pixelNear(shown, {shown.width() / 2, shown.height() / 2}, Qt::black, 40));

  AccountShell::type(form, sb::UserLoginController::kEmail, QStringLiteral("ann@example.com"));
  AccountShell::type(form, sb::UserLoginController::kPassword, QStringLiteral("pw"));
  sb::TableCell *login = form->tableView()->cellAt({sb::UserLoginController::kLogin, 0});
  ASSERT_NE(login, nullptr);
  QTest::mouseClick(login, Qt::LeftButton, {}, login->rect().center());
  ASSERT_TRUE(sb::test::pumpUntil([&] { return shell.profile() != nullptr; }, 20000));
  EXPECT_EQ(shell.nav().presentedLayer(), nullptr);
  EXPECT_TRUE(shell.siteList().isLoginCloud());
  ASSERT_EQ(shell.service.requests().size(), 1u);
  EXPECT_EQ(shell.service.requests()[0].body, "email=ann%40example.com&password=pw");

  // Back on the site list, the account is logged in for this run: the
  // button shows the profile at once.
  shell.nav().popToRoot();
  sb::test::pumpEvents();
  ASSERT_EQ(shell.nav().topScreen(), &shell.siteList());
  shell.clickAccount();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return shell.profile() != nullptr; }));
  EXPECT_EQ(shell.service.requests().size(), 1u);
}

TEST(AccountFromTheShell, AStoredAccountLogsInSilentlyFromTheAccountButton) {
  AccountShell shell;
  {
    Peers::ClientSiteStore stored(shell.data);
    stored.store.addObject(std::make_shared<sb::Basicinfo>(
        sb::Basicinfo{QStringLiteral("ann@example.com"), QStringLiteral("s3cret"), true}));
  }
  shell.start();
  shell.clickAccount();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return shell.profile() != nullptr || shell.loginForm() != nullptr; }, 20000));
  ASSERT_NE(shell.profile(), nullptr) << "the silent login did not lead to the profile";
  ASSERT_EQ(shell.service.requests().size(), 1u);
  EXPECT_EQ(shell.service.requests()[0].path, "/UserAccount/orvo/login.php");
  EXPECT_EQ(shell.service.requests()[0].body, "email=ann%40example.com&password=s3cret");
}

}  // namespace
