// "User Account Login": the account's e-mail and password, the auto-login
// switch, and the ways on to a forgotten password, the login itself and a
// new account. A login the service takes is stored as the account, marks
// the site list logged in, closes the form and shows the profile screen.
#pragma once

#include <QPointer>

#include "Classes/Screens/Account/AccountFormScreen.h"
#include "Classes/Screens/Sites/SiteListController.h"

namespace sb {

class BarButtonItem;

class UserLoginController : public AccountFormScreen {
  Q_OBJECT

 public:
  enum Section { kFields, kAutoLogin, kForget, kLogin, kRegister, kSectionCount };
  enum Entry { kEmail, kPassword };

  UserLoginController(SiteListController *parent, std::shared_ptr<const AccountService> service,
                      QWidget *widgetParent = nullptr);

  // The site list's routes to the account: this form and the profile
  // screen, and its silent login.
  static SiteListController::Routes routesFor(SiteListController *list, std::shared_ptr<const AccountService> service,
                                              SiteListController::Routes routes);
  static SiteListController::AccountLogin silentLogin(std::shared_ptr<const AccountService> service);

  void setBasicInfo(std::shared_ptr<Basicinfo> account) { basicInfo_ = std::move(account); }
  bool autoLogin() const { return autoLogin_; }
  BarButtonItem *cancelItem() const { return cancelItem_; }

  void cancel();
  void forgetPassword();
  void registerAccount();
  // checkData, then the login request.
  void login();
  // The first problem of the typed texts, or empty.
  QString checkData() const;

  int numberOfSections(TableView *) override { return kSectionCount; }
  int numberOfRows(TableView *, int section) override { return section == kFields ? 2 : 1; }
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  void didSelectRow(TableView *, IndexPath path) override;
  void switchChanged(TableView *, IndexPath, bool) override { autoLogin_ = !autoLogin_; }

 protected:
  void viewDidLoad() override;

 private:
  void changeToSyncPage();

  QPointer<SiteListController> parent_;
  std::shared_ptr<Basicinfo> basicInfo_;
  BarButtonItem *cancelItem_ = nullptr;
  bool autoLogin_ = false;
};

}  // namespace sb
