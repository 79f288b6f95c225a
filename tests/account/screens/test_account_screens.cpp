// The login, register, forgotten-password and profile screens, tapped as a
// user would, against the fake account service; what they store is read
// back from the site list's files.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <thread>
#include <QLineEdit>
#include <QTest>

#include "Classes/Account/ProfileFile.h"
#include "Classes/Screens/Account/SyncProfileController1.h"
#include "Classes/Screens/Account/UserForgetController.h"
#include "Classes/Screens/Account/UserLoginController.h"
#include "Classes/Screens/Account/UserRegisterController.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/Switch.h"
#include "peers/AccountServicePeer.h"
#include "sites/SitesRig.h"

using Peers::AccountServicePeer;
using sitestest::SitesRig;

namespace {

// Joins the site list rig with a local fake service and a client pointed at it. The service is
// declared first because the constructor reads its address to set up the client, and members are
// destroyed in reverse order.
struct AccountRig : SitesRig {
  AccountServicePeer service;
  std::shared_ptr<const sb::AccountService> client;

  AccountRig() {
    // As the client does at start: results of worker threads come back
    // through the main thread's own queue.
    sb::MainThread::attach();
    sb::AccountService::Settings settings;
    settings.baseUrl = QUrl(QString::fromStdString(service.baseUrl()));
    // Bounds how long a request can hang before a test sees the time-out path.
    settings.requestTimeoutMs = 2000;
    client = std::make_shared<sb::AccountService>(settings);
  }
  // The routes and the silent login receive the client held at this moment. A test that wants
  // other settings has to replace the client before calling this.
  void startWithAccountRoutes() {
    start();
    // Comes after start() because it works on the list of the running rig.
    list->setRoutes(sb::UserLoginController::routesFor(list, client, {}));
    list->setAccountLogin(sb::UserLoginController::silentLogin(client));
  }
  // Returns null if the form has not appeared when the wait gives up, so callers assert on the
  // result before using it.
  sb::UserLoginController *openLogin() {
    list->goToAccountLogin();
    sb::test::pumpUntil([&] { return modalTop<sb::UserLoginController>() != nullptr; });
    return modalTop<sb::UserLoginController>();
  }
  // The top screen of the topmost modal layer.
  template <class T>
  T *topmost() const {
    // Yields null both when there is no modal layer and when its top screen is of another type,
    // which lets tests compare the result directly with an expected form.
    sb::NavigationController *layer = nav->topmostLayer();
    return layer ? qobject_cast<T *>(layer->topScreen()) : nullptr;
  }
  // A fatal assertion here leaves this helper but not the calling test, and it requires the void
  // return type.
  static void type(sb::AccountFormScreen *screen, int index, const QString &text) {
    QLineEdit *field = screen->field(index);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Select and delete first, because the tests reuse one form for several cases. With an empty
    // text no key is typed, and this deletion is what empties the field.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
  }
  static void tapRow(sb::AccountFormScreen *screen, sb::IndexPath path) {
    sb::TableCell *cell = screen->tableView()->cellAt(path);
    ASSERT_NE(cell, nullptr);
    // The click goes to the middle of the cell, and the events are pumped afterwards so that
    // queued reactions to the tap have run when the caller looks.
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    sb::test::pumpEvents();
  }
  // Waits for the request to end; the message shown, or "" when none.
  static QString waitForMessage(sb::AccountFormScreen *screen) {
    // Start the request before calling this: a screen that is not busy ends the wait at once. The
    // extra pump lets an alert queued at the end of the request appear.
    sb::test::pumpUntil([&] { return !screen->isBusy(); });
    sb::test::pumpEvents();
    return screen->messageAlert() ? screen->messageAlert()->message() : QString();
  }
};

TEST(AccountScreens, EmailPattern) {
  // The accepted endings have two and four letters, while one and six are refused. The trailing
  // blank shows that the whole text must match, not just a part of it.
  const std::pair<const char *, bool> cases[] = {
      {"ann@example.de", true},
      {"a.b_c%d+e-f@x-y.example.info", true},
      {"ann@example.c", false},
      {"ann@example.museum", false},
      {"ann smith@example.com", false},
      {"ann@example.com ", false},
      {"", false},
      {"@example.com", false},
      {"ann@examplecom", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sb::AccountFormScreen::isEmail(QString::fromUtf8(c.first)), c.second) << c.first;
}

// One form serves all the cases, so each alert has to be dismissed before the next case can type
// and tap.
TEST(AccountScreens, LoginChecksTheFieldsFirst) {
  AccountRig rig;
  rig.startWithAccountRoutes();
  auto *login = rig.openLogin();
  ASSERT_NE(login, nullptr);
  struct Case {
    const char *email;
    const char *password;
    const char *message;
  };
  // An empty e-mail gets the missing-field text and not the format text, so emptiness is checked
  // before the pattern. "ann@example" is filled in but has no dot after the at sign.
  const Case cases[] = {
      {"", "pw", "Please enter your e-mail and password."},
      {"ann@example", "pw", "Email format wrong."},
      {"ann@example.com", "", "Please enter your e-mail and password."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.email);
    AccountRig::type(login, sb::UserLoginController::kEmail, QString::fromUtf8(c.email));
    AccountRig::type(login, sb::UserLoginController::kPassword, QString::fromUtf8(c.password));
    AccountRig::tapRow(login, {sb::UserLoginController::kLogin, 0});
    ASSERT_NE(login->messageAlert(), nullptr);
    EXPECT_EQ(login->messageAlert()->title(), QStringLiteral("Warning Message"));
    EXPECT_EQ(login->messageAlert()->message().toStdString(), c.message);
    ASSERT_TRUE(SitesRig::press(QStringLiteral("OK")));
  }
  // The checks run before the network: not one of the three taps may reach the service.
  EXPECT_TRUE(rig.service.requests().empty());
}

// Builds a new rig for each case, because a success closes the form and stores the account, which
// would change the start of the next case.
TEST(AccountScreens, LoginOutcomes) {
  struct Case {
    const char *name;
    AccountServicePeer::Reply reply;
    const char *message;  // "" for the success
  };
  // The refusal shows the service's own error_msg, whereas an unreadable reply and a dropped
  // connection get fixed texts from the client.
  const Case cases[] = {
      {"refused", AccountServicePeer::json(R"({"error":true,"error_msg":"Wrong password"})"), "Wrong password"},
      {"not JSON", AccountServicePeer::text("<html>"), "A Server error occur."},
      {"no reply", AccountServicePeer::closed(), "Can not access to the cloud\nPlease connect to Internet."},
      {"accepted", AccountServicePeer::json(R"({"error":false})"), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AccountRig rig;
    rig.startWithAccountRoutes();
    // Set before the tap, since the request leaves as soon as the login row is hit.
    rig.service.setReply("login.php", c.reply);
    auto *login = rig.openLogin();
    ASSERT_NE(login, nullptr);
    AccountRig::type(login, sb::UserLoginController::kEmail, QStringLiteral("ann@example.com"));
    // The ampersand would split the form body in two if it were sent unescaped; the request body
    // is compared at the end of the test.
    AccountRig::type(login, sb::UserLoginController::kPassword, QStringLiteral("p&ss"));
    // The switch on: the stored account logs in silently next time.
    QTest::mouseClick(login->tableView()->cellAt({sb::UserLoginController::kAutoLogin, 0})->accessorySwitch(),
                      Qt::LeftButton);
    EXPECT_TRUE(login->autoLogin());
    AccountRig::tapRow(login, {sb::UserLoginController::kLogin, 0});
    const bool success = std::string(c.message).empty();
    if (!success) {
      EXPECT_EQ(AccountRig::waitForMessage(login).toStdString(), c.message);
      // A failed login must leave no trace: not logged in, the typed e-mail still in the form, and
      // no e-mail in the stored account.
      EXPECT_FALSE(rig.list->isLoginCloud());
      EXPECT_EQ(login->entry(sb::UserLoginController::kEmail), QStringLiteral("ann@example.com"));  // kept
      auto next = rig.reread();
      EXPECT_TRUE(next->store.displayedBsicinfo().front()->email.isEmpty());
      continue;
    }
    // Success shows no message, so the test waits for another screen on top of the list. The login
    // pointer is not used from here on, as its layer has closed.
    ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.nav->topScreen() != rig.list; }));
    EXPECT_TRUE(rig.list->isLoginCloud());
    EXPECT_EQ(rig.nav->presentedLayer(), nullptr);
    EXPECT_NE(qobject_cast<sb::SyncProfileController1 *>(rig.nav->topScreen()), nullptr);
    // Reads the lists back from their files, so the account has to be saved and not merely held in
    // memory.
    auto next = rig.reread();
    const sb::Basicinfo stored = *next->store.displayedBsicinfo().front();
    EXPECT_EQ(stored.email, QStringLiteral("ann@example.com"));
    EXPECT_EQ(stored.password, QStringLiteral("p&ss"));
    EXPECT_TRUE(stored.autoLogin);
    // Form encoding turns the at sign into %40 and the ampersand of "p&ss" into %26.
    EXPECT_EQ(rig.service.requests().back().body, "email=ann%40example.com&password=p%26ss");
  }
}

// The counterpart of the form login: an account stored with automatic login on skips the form, and
// the list moves to the profile screen by itself.
TEST(AccountScreens, SilentLoginGoesStraightToTheProfile) {
  AccountRig rig;
  rig.startWithAccountRoutes();
  rig.service.setReply("login.php", AccountServicePeer::json(R"({"error":false})"));
  // The last value is the automatic login flag. The account has to be in the store before the list
  // is asked to log in.
  rig.stored->store.addObject(
      std::make_shared<sb::Basicinfo>(sb::Basicinfo{QStringLiteral("ann@example.com"), QStringLiteral("pw"), true}));
  rig.list->goToAccountLogin();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.nav->topScreen() != rig.list; }));
  EXPECT_NE(qobject_cast<sb::SyncProfileController1 *>(rig.nav->topScreen()), nullptr);
  // The first request already carries the stored e-mail and password, although nothing was typed.
  EXPECT_EQ(rig.service.requests().at(0).body, "email=ann%40example.com&password=pw");
}

// Runs the local checks, the refusals and the success on one form, in that order, because the
// success closes it.
TEST(AccountScreens, RegisterChecksAndOutcomes) {
  AccountRig rig;
  rig.startWithAccountRoutes();
  auto *login = rig.openLogin();
  ASSERT_NE(login, nullptr);
  AccountRig::tapRow(login, {sb::UserLoginController::kRegister, 0});
  auto *form = rig.topmost<sb::UserRegisterController>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->title(), QStringLiteral("Add Account"));
  using R = sb::UserRegisterController;
  struct Check {
    const char *email, *password, *confirm, *message;
  };
  // Each row breaks one rule and keeps the fields checked before it valid, which pins the order of
  // the checks. The last row differs only in case, "a" against "A", so the comparison is case
  // sensitive.
  const Check checks[] = {
      {"", "a", "a", "Please input Email field."},
      {"x@y", "a", "a", "Email format wrong."},
      {"ann@example.com", "", "a", "Please input Password field."},
      {"ann@example.com", "a", "", "Please input Confirm Password field."},
      {"ann@example.com", "a", "A", "Password is not the same."},
  };
  for (const auto &c : checks) {
    AccountRig::type(form, R::kEmail, QString::fromUtf8(c.email));
    AccountRig::type(form, R::kPassword, QString::fromUtf8(c.password));
    AccountRig::type(form, R::kConfirm, QString::fromUtf8(c.confirm));
    // Section 1, row 0 is the row that submits the form.
    AccountRig::tapRow(form, {1, 0});
    ASSERT_NE(form->messageAlert(), nullptr);
    EXPECT_EQ(form->messageAlert()->message().toStdString(), c.message);
    ASSERT_TRUE(SitesRig::press(QStringLiteral("OK")));
  }
  EXPECT_TRUE(rig.service.requests().empty());

  AccountRig::type(form, R::kPassword, QStringLiteral("a=b"));
  AccountRig::type(form, R::kConfirm, QStringLiteral("a=b"));
  AccountRig::type(form, R::kCompany, QStringLiteral("A & B"));
  // This service answers in plain text instead of JSON: "ok" further down is the success, and the
  // other text here is shown as an account that is already registered.
  const std::pair<AccountServicePeer::Reply, const char *> refusals[] = {
      {AccountServicePeer::text("email already registered"), "This Account has been registeed, please try again."},
      {AccountServicePeer::closed(), "Can not access to the cloud\nPlease connect to Internet."},
  };
  for (const auto &r : refusals) {
    rig.service.setReply("register.php", r.first);
    AccountRig::tapRow(form, {1, 0});
    EXPECT_EQ(AccountRig::waitForMessage(form).toStdString(), r.second);
    ASSERT_TRUE(SitesRig::press(QStringLiteral("OK")));
    // The same form object must still be on top, so the user can correct the entries and try
    // again.
    EXPECT_EQ(rig.topmost<sb::UserRegisterController>(), form);
  }
  rig.service.setReply("register.php", AccountServicePeer::text("ok"));
  AccountRig::tapRow(form, {1, 0});
  // Back on the login form, without a message.
  ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.topmost<sb::UserLoginController>() == login; }));
  // Fields left blank are sent with empty values instead of being omitted. In "A & B" the blanks
  // become %20, not a plus sign, and the ampersand becomes %26; the equals sign of "a=b" becomes
  // %3D.
  EXPECT_EQ(rig.service.requests().back().body,
            "email=ann%40example.com&password=a%3Db&name=&country=&company=A%20%26%20B&phone=");
  // Registering creates the account but does not log in; the user returns to the login form for
  // that.
  EXPECT_FALSE(rig.list->isLoginCloud());
}

// The form stays open after success and failure alike, so one rig and one typed address serve all
// the replies.
TEST(AccountScreens, ForgetPasswordOutcomes) {
  AccountRig rig;
  rig.startWithAccountRoutes();
  auto *login = rig.openLogin();
  ASSERT_NE(login, nullptr);
  AccountRig::tapRow(login, {sb::UserLoginController::kForget, 0});
  auto *form = rig.topmost<sb::UserForgetController>();
  ASSERT_NE(form, nullptr);
  AccountRig::tapRow(form, {1, 0});  // empty field
  ASSERT_NE(form->messageAlert(), nullptr);
  // An empty field falls under the format check here; there is no separate text for it as on the
  // register form.
  EXPECT_EQ(form->messageAlert()->message(), QStringLiteral("Email format wrong."));
  ASSERT_TRUE(SitesRig::press(QStringLiteral("OK")));

  AccountRig::type(form, 0, QStringLiteral("ann@example.com"));
  // The error flag alone separates the first two cases, with no error_msg in the reply. Text that
  // is not JSON counts as a server error, and a closed connection as missing internet.
  const std::pair<AccountServicePeer::Reply, const char *> cases[] = {
      {AccountServicePeer::json(R"({"error":false})"), "Password has been sent to your mail account, please check."},
      {AccountServicePeer::json(R"({"error":true})"), "This Account is not exist, please try another again."},
      {AccountServicePeer::text("x"), "A Server error occur."},
      {AccountServicePeer::closed(), "Can not access to the internet, please check the Internet status."},
  };
  for (const auto &c : cases) {
    rig.service.setReply("forget.php", c.first);
    AccountRig::tapRow(form, {1, 0});
    EXPECT_EQ(AccountRig::waitForMessage(form).toStdString(), c.second);
    ASSERT_TRUE(SitesRig::press(QStringLiteral("OK")));
    EXPECT_EQ(rig.topmost<sb::UserForgetController>(), form);  // stays open
  }
  // The field is named "e-mail" in this request, while login and register send "email".
  EXPECT_EQ(rig.service.requests().back().body, "e-mail=ann%40example.com");
}

TEST(AccountScreens, RequestRunsBehindTheOverlay) {
  // A service that never answers: the form waits behind the overlay until
  // the (shortened) time-out, then says so and takes taps again.
  AccountRig rig;
  // Copies the settings of the rig's client to keep the service address and changes just the
  // time-out.
  sb::AccountService::Settings settings = rig.client->settings();
  settings.requestTimeoutMs = 300;
  // Must happen before the routes are set, since they are given the client at that point.
  rig.client = std::make_shared<sb::AccountService>(settings);
  rig.startWithAccountRoutes();
  rig.service.setReply("forget.php", AccountServicePeer::silent());
  auto *login = rig.openLogin();
  ASSERT_NE(login, nullptr);
  AccountRig::tapRow(login, {sb::UserLoginController::kForget, 0});
  auto *form = rig.topmost<sb::UserForgetController>();
  ASSERT_NE(form, nullptr);
  AccountRig::type(form, 0, QStringLiteral("ann@example.com"));
  AccountRig::tapRow(form, {1, 0});
  // The tap has already pumped events, so the form must still be busy with the request under way.
  EXPECT_TRUE(form->isBusy());
  EXPECT_TRUE(form->overlay()->isHolding());
  // A time-out gives the same text as a closed connection.
  EXPECT_EQ(AccountRig::waitForMessage(form).toStdString(),
            "Can not access to the internet, please check the Internet status.");
  EXPECT_FALSE(form->overlay()->isHolding());
  // One request in total: the time-out does not trigger a second attempt.
  EXPECT_EQ(rig.service.requests().size(), 1u);
}

// Cancel while a request waits for a service that never answers: the screen
// goes at once, without waiting for the request's time-out, and the worker is
// joined off the main thread once the request ends.
TEST(AccountScreens, CancelDuringARequestLetsTheScreenGoAtOnce) {
  AccountRig rig;
  sb::AccountService::Settings settings = rig.client->settings();
  // Two minutes, far beyond the 20 seconds the test waits, so a screen that closes in time cannot
  // owe it to the time-out.
  settings.requestTimeoutMs = 120000;
  rig.client = std::make_shared<sb::AccountService>(settings);
  rig.startWithAccountRoutes();
  // A second service on the heap, separate from the rig's own, so that the test can destroy it and
  // thereby end the open request.
  auto service = std::make_unique<AccountServicePeer>();
  service->setReply("login.php", AccountServicePeer::silent());
  settings.baseUrl = QUrl(QString::fromStdString(service->baseUrl()));
  // Replaces the routes set by startWithAccountRoutes, so the login form opened next talks to the
  // silent service.
  rig.list->setRoutes(sb::UserLoginController::routesFor(rig.list, std::make_shared<sb::AccountService>(settings), {}));
  // The QPointer turns null when the screen is deleted, which is what the wait below looks for; a
  // raw pointer would dangle.
  QPointer<sb::UserLoginController> login = rig.openLogin();
  ASSERT_NE(login, nullptr);
  AccountRig::type(login, sb::UserLoginController::kEmail, QStringLiteral("ann@example.com"));
  AccountRig::type(login, sb::UserLoginController::kPassword, QStringLiteral("pw"));
  AccountRig::tapRow(login, {sb::UserLoginController::kLogin, 0});
  // Cancelling has to hit a request in flight, so wait until the service has received it.
  ASSERT_TRUE(sb::test::pumpUntil([&] { return service->requests().size() == 1; }));
  ASSERT_TRUE(login->isBusy());

  // Should the screen wait for its worker, the service goes away after a
  // while and ends the request; the screen must be gone before that.
  std::atomic<bool> gone{false};
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    // At most 200 sleeps of 50 ms, about 10 seconds. That is less than the 20 second wait below,
    // so a screen blocked on its worker is freed and the test fails instead of hanging.
    for (int i = 0; i < 200 && !gone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set before the service goes, so that a main thread woken by the ending request already finds
    // it true.
    released = true;
    service.reset();
  });
  login->cancel();
  const bool closed = sb::test::pumpUntil([&] { return login.isNull(); }, 20000);
  // Ends the releaser's loop early; it then destroys the service, which lets the abandoned request
  // finish.
  gone = true;
  EXPECT_TRUE(closed);
  EXPECT_FALSE(released.load()) << "the screen waited for its request";
  EXPECT_EQ(rig.nav->presentedLayer(), nullptr);
  // Must come before the reaper is asked to finish: after the join the service is gone and the
  // worker has nothing left to wait for.
  releaser.join();
  // The request ended with the service; its worker is joined by the reaper.
  sb::ThreadReaper::finish();
  EXPECT_EQ(sb::ThreadReaper::pending(), 0u);
}

// Opens the profile screen directly, with a stored account and the login status set by hand, so
// that these tests need no login request.
struct ProfileRig : AccountRig {
  sb::SyncProfileController1 *profile = nullptr;
  sb::Basicinfo account{QStringLiteral("ann@example.com"), QStringLiteral("pw"), false};

  void open(const std::vector<std::shared_ptr<sb::ServerInfo>> &sites,
            const std::vector<std::shared_ptr<sb::MyViewInfo>> &views) {
    // The lists are stored before the start so that the rig starts with them in place.
    storeLists(sites, views);
    startWithAccountRoutes();
    stored->store.addObject(std::make_shared<sb::Basicinfo>(account));
    list->changeLoginStatus(true);
    list->goToSyncProfile();
    // Null when another screen is on top, so the tests assert on it after open().
    profile = qobject_cast<sb::SyncProfileController1 *>(nav->topScreen());
  }
  // Takes the ask method to call, confirms its question with OK and returns the message that
  // follows the request.
  QString answer(void (sb::SyncProfileController1::*ask)()) {
    (profile->*ask)();
    // ASSERT macros need a void function, so a missing question is reported by EXPECT and by a
    // return text that matches no expected message.
    EXPECT_NE(profile->question(), nullptr);
    if (!SitesRig::press(QStringLiteral("OK"))) return QStringLiteral("<no question>");
    return waitForMessage(profile);
  }
};

// Checks both sides of an upload: the service receives the full profile, password included, while
// the files beside the lists do not contain it.
TEST(AccountScreens, UploadSendsTheProfileFromMemoryAndLeavesNoCopyOnDisk) {
  ProfileRig rig;
  rig.open({SitesRig::site("Lobby", "10.0.0.1", "admin", "S1", 1)}, {SitesRig::view("V", {{"S1", "admin", {0}}})});
  ASSERT_NE(rig.profile, nullptr);
  // A copy an earlier version left beside the lists, every password in it.
  const QString leftover = rig.profile->tempPath();
  {
    // Plants an old copy at the screen's temporary path, so the check further down proves that an
    // upload removes it and not merely that none is written.
    QFile file(leftover);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<Password>pw-Lobby</Password>\n");
  }
  // "Close" does nothing.
  rig.profile->askUpload();
  ASSERT_TRUE(SitesRig::press(QStringLiteral("Close")));
  // Declining the question must not send a request.
  EXPECT_TRUE(rig.service.requests().empty());

  rig.service.setReply("upload.php", AccountServicePeer::json(R"({"error":false})"));
  EXPECT_EQ(rig.answer(&sb::SyncProfileController1::askUpload), QStringLiteral("upload profile success."));
  ASSERT_TRUE(SitesRig::press(QStringLiteral("OK")));
  // Generated again from the store after the upload. The lists have not changed in between, so the
  // bytes must equal those that were sent.
  const QByteArray sent =
      sb::ProfileFile::generate(rig.stored->store.displayedObjects(), rig.stored->store.displayedMyView());
  // Guards the search below: without the password in the profile, not finding it on disk would
  // prove nothing.
  EXPECT_TRUE(sent.contains("<Password>pw-Lobby</Password>"));
  const auto request = rig.service.requests().back();
  // The upload names the account in the From header.
  EXPECT_EQ(request.header("From"), "ann@example.com");
  // Searches inside the body instead of comparing it, so whatever the request wraps around the
  // profile does not matter.
  EXPECT_NE(request.body.find(sent.toStdString()), std::string::npos);
  // No file beside the lists holds the password (the secrets file is the
  // one place it is kept, in a session without a keyring).
  EXPECT_FALSE(QFileInfo::exists(leftover)) << "the profile stayed on disk";
  // Includes hidden files and subfolders, so a copy under a dotted name would be found too.
  QDirIterator files(QDir(rig.data).filePath(QStringLiteral("Documents")), QDir::Files | QDir::Hidden,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("pw-Lobby")) << path.toStdString() << " holds the password";
  }

  // A reply that is not JSON reads as an unknown account here, whereas the login form calls it a
  // server error.
  rig.service.setReply("upload.php", AccountServicePeer::text("denied"));
  EXPECT_EQ(rig.answer(&sb::SyncProfileController1::askUpload),
            QStringLiteral("This Account is not exist, please try another again."));
}

// Each case starts with one site and one view that refers to it, so a replaced list and an
// untouched one can be told apart.
TEST(AccountScreens, DownloadReplacesTheListsOnlyWithAProfile) {
  const auto otherSite = SitesRig::site("Old", "10.0.0.9", "root", "OLD", 1);
  struct Case {
    const char *name;
    AccountServicePeer::Reply reply;
    const char *message;
    bool replaced;
  };
  // A small profile with one site and no views. Its type 3 and layout 1 are numbers of the file
  // format; the site read back has type 2 and layout 7.
  const std::string profile =
      "<Config><Platform>2</Platform><MyServer><ServerInfo><Name>New</Name><Host>h</Host>"
      "<ConnectionType>0</ConnectionType><ServerId>N1</ServerId><ServerType>3</ServerType>"
      "<ServerLayout>1</ServerLayout></ServerInfo></MyServer><MyView/></Config>";
  // Empty text and text that is not a profile share one message, and neither may touch the lists.
  const Case cases[] = {
      {"empty", AccountServicePeer::text(""), "No data, please try to sync the data again.", false},
      {"not a profile", AccountServicePeer::text("no such user"), "No data, please try to sync the data again.", false},
      {"no reply", AccountServicePeer::closed(), "Can not access to the internet, please check the Internet status.",
       false},
      {"profile", AccountServicePeer::text(profile), "Download setting Susccessfully!", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ProfileRig rig;
    rig.open({otherSite}, {SitesRig::view("V", {{"OLD", "root", {0}}})});
    ASSERT_NE(rig.profile, nullptr);
    rig.service.setReply("download.php", c.reply);
    EXPECT_EQ(rig.answer(&sb::SyncProfileController1::askDownload).toStdString(), c.message);
    auto next = rig.reread();
    if (!c.replaced) {
      // Read from the files again: after a failed download the old site and its view are still
      // stored, and no events were removed.
      EXPECT_EQ(SitesRig::siteNames(next->store.displayedObjects()), QStringList{QStringLiteral("Old")});
      EXPECT_EQ(next->store.displayedMyView().size(), 1u);
      EXPECT_TRUE(rig.shell.eventsRemoved.empty());
      continue;
    }
    ASSERT_EQ(next->store.displayedObjects().size(), 1u);
    const sb::ServerInfo &site = *next->store.displayedObjects().front();
    EXPECT_EQ(site.serverName, QStringLiteral("New"));
    EXPECT_EQ(site.serverType, 2);
    EXPECT_EQ(site.layoutType, 7);
    // The downloaded profile has no views, so the old view must go as well; the lists are
    // replaced, not merged.
    EXPECT_TRUE(next->store.displayedMyView().empty());
    // The events of the site that was dropped are removed, identified by its old server id.
    ASSERT_EQ(rig.shell.eventsRemoved.size(), 1u);
    EXPECT_EQ(rig.shell.eventsRemoved.front().serverID, QStringLiteral("OLD"));
    // The download passes the account in the query string, with the at sign escaped and without
    // the password.
    EXPECT_EQ(rig.service.requests().back().target, "/UserAccount/orvo/download.php?email=ann%40example.com");
  }
}

// Needs no sites or views, so the rig opens with empty lists.
TEST(AccountScreens, LogoutForgetsTheAccount) {
  ProfileRig rig;
  rig.open({}, {});
  ASSERT_NE(rig.profile, nullptr);
  rig.profile->askLogout();
  EXPECT_EQ(rig.profile->question()->message(), QStringLiteral("Are you sure to logout current account?"));
  ASSERT_TRUE(SitesRig::press(QStringLiteral("OK")));
  EXPECT_FALSE(rig.list->isLoginCloud());
  // The profile screen has left the stack, so the test does not use its pointer after the
  // confirmation.
  EXPECT_EQ(rig.nav->topScreen(), rig.list);
  auto next = rig.reread();
  // Logging out leaves a record with a blank e-mail and not an empty list; front() relies on that.
  EXPECT_TRUE(next->store.displayedBsicinfo().front()->email.isEmpty());
}

TEST(AccountScreens, LoginScreenLooks) {
  AccountRig rig;
  rig.startWithAccountRoutes();
  auto *login = rig.openLogin();
  ASSERT_NE(login, nullptr);
  // Gives the form time to finish its layout and painting before the picture is taken.
  sb::test::pumpEvents(50);
  const QImage shot = sb::test::saveScreenshot(rig.window.get(), QStringLiteral("account_login"));
  // The fields: 20 points in, 640 wide on the tablet in portrait.
  EXPECT_EQ(login->field(sb::UserLoginController::kEmail)->geometry().x(), 20);
  EXPECT_EQ(login->field(sb::UserLoginController::kEmail)->width(), 640);
  // The button rows: red, dark grey and blue across the row's middle.
  const struct {
    int section;
    QColor colour;
  } rows[] = {{sb::UserLoginController::kForget, Qt::red},
              {sb::UserLoginController::kLogin, Qt::darkGray},
              {sb::UserLoginController::kRegister, Qt::blue}};
  for (const auto &r : rows) {
    sb::TableCell *cell = login->tableView()->cellAt({r.section, 0});
    ASSERT_NE(cell, nullptr);
    // Eight pixels in from the left edge at half height samples the row's background and not a
    // centred caption. The point is mapped to the window because the screenshot covers the whole
    // window.
    const QPoint at = cell->mapTo(rig.window.get(), QPoint(8, cell->height() / 2));
    // Accepts a near match of the colour and prints the pixel found when it fails.
    EXPECT_TRUE(sb::test::pixelNear(shot, at, r.colour)) << r.section << " " << sb::test::pixelText(shot, at);
  }
}

}  // namespace
