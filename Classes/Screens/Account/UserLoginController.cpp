/*
 * Collects an e-mail, a password and the auto-login choice, and also supplies the site list with
 * the functions that create the account screens. login() checks the texts, asks the service on the
 * worker and, on success, stores the account, marks the list logged in and moves on to the
 * profile. On failure the form stays open with the service's message. The forgotten-password and
 * register forms open in stacks of their own above this one.
 */
#include "Classes/Screens/Account/UserLoginController.h"

#include "Classes/Platform/Localisation.h"
#include "Classes/Screens/Account/SyncProfileController1.h"
#include "Classes/Screens/Account/UserForgetController.h"
#include "Classes/Screens/Account/UserRegisterController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Switch.h"

namespace sb {

UserLoginController::UserLoginController(SiteListController *parent, std::shared_ptr<const AccountService> service,
                                         QWidget *widgetParent)
    : AccountFormScreen(std::move(service), widgetParent), parent_(parent) {
  setTitle(localized(QStringLiteral("User Account Login")));
  setFields({{"Account/Email"}, {"Password", true}});
}

SiteListController::Routes UserLoginController::routesFor(SiteListController *list,
                                                          std::shared_ptr<const AccountService> service,
                                                          SiteListController::Routes routes) {
  // The routes may be called long after this function returns, so they hold a guarded pointer. If
  // the list has gone, data() gives null, which both screens accept as their parent.
  QPointer<SiteListController> guarded(list);
  routes.userLogin = [guarded, service](std::shared_ptr<Basicinfo> account) -> Screen * {
    auto *form = new UserLoginController(guarded.data(), service);
    form->setBasicInfo(std::move(account));
    return form;
  };
  routes.syncProfile = [guarded, service](std::shared_ptr<Basicinfo> account) -> Screen * {
    return new SyncProfileController1(guarded.data(), service, std::move(account));
  };
  // The routes came in by value: the two account entries are replaced and the rest go back as they
  // were.
  return routes;
}

SiteListController::AccountLogin UserLoginController::silentLogin(std::shared_ptr<const AccountService> service) {
  return [service](const Basicinfo &account) { return service->silentLogin(account); };
}

void UserLoginController::viewDidLoad() {
  AccountFormScreen::viewDidLoad();
  cancelItem_ = new BarButtonItem(localized(QStringLiteral("Cancel")));
  cancelItem_->setAccessibleName(QStringLiteral("Cancel"));
  connect(cancelItem_, &BarButtonItem::triggered, this, &UserLoginController::cancel);
  setRightBarItem(cancelItem_);
}

TableCell *UserLoginController::cellForRow(TableView *, IndexPath path) {
  switch (path.section) {
    case kFields:
      return fieldCell(path.row);
    case kAutoLogin: {
      auto *cell = new TableCell(localized(QStringLiteral("Auto Login")));
      cell->setAccessory(TableCell::Accessory::Switch);
      // switchChanged flips autoLogin_ and ignores the value it is given, so a new cell must start
      // from the member's state; otherwise switch and member would stay opposite from then on.
      cell->accessorySwitch()->setOn(autoLogin_);
      return cell;
    }
    case kForget:
      return buttonCell(localized(QStringLiteral("Forget Password")), QColor(Qt::red));
    case kLogin:
      return buttonCell(localized(QStringLiteral("Login")), QColor(Qt::darkGray));
    default:
      return buttonCell(localized(QStringLiteral("Register")), QColor(Qt::blue));
  }
}

void UserLoginController::didSelectRow(TableView *, IndexPath path) {
  if (isBusy()) return;
  if (path.section == kForget) forgetPassword();
  if (path.section == kLogin) login();
  if (path.section == kRegister) registerAccount();
}

void UserLoginController::cancel() { close(); }

void UserLoginController::forgetPassword() {
  presentInStack(navigationController(), new UserForgetController(service_));
}

void UserLoginController::registerAccount() {
  presentInStack(navigationController(), new UserRegisterController(service_));
}

// The order decides which problem is reported. A malformed address with no password gives "Email
// format wrong."; the missing password comes up only once the address passes.
QString UserLoginController::checkData() const {
  if (entry(kEmail).isEmpty()) return QStringLiteral("Please enter your e-mail and password.");
  if (!isEmail(entry(kEmail))) return QStringLiteral("Email format wrong.");
  if (entry(kPassword).isEmpty()) return QStringLiteral("Please enter your e-mail and password.");
  return {};
}

void UserLoginController::login() {
  if (isBusy()) return;
  const QString problem = checkData();
  if (!problem.isEmpty()) {
    showMessage(problem);
    return;
  }
  // One object serves the whole login: the worker reads its two strings, and after success the
  // same object goes into the store.
  auto account = std::make_shared<Basicinfo>();
  account->email = entry(kEmail);
  account->password = entry(kPassword);
  account->autoLogin = autoLogin_;
  auto service = service_;
  runRequest([this, service, account]() -> std::function<void()> {
    const AccountService::Outcome outcome = service->login(account->email, account->password);
    return [this, outcome, account] {
      if (!outcome.ok) {
        showMessage(outcome.message);
        return;
      }
      // The account is in the store before the list is marked logged in, and the profile screen
      // opens only after both.
      if (parent_) {
        parent_->store().addObject(account);
        parent_->changeLoginStatus(true);
      }
      changeToSyncPage();
    };
  });
}

void UserLoginController::changeToSyncPage() {
  // close() may destroy this screen and parent_ with it, so the pointer is copied to a local first
  // and no member is touched afterwards.
  QPointer<SiteListController> list = parent_;
  close();  // this screen goes with its stack
  if (list) list->goToSyncProfile();
}

}  // namespace sb
