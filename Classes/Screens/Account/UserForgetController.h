// "User Forget Password": the account's e-mail, and "OK" asks the service
// to mail the password. The screen stays open whatever the answer.
#pragma once

#include "Classes/Screens/Account/AccountFormScreen.h"

namespace sb {

class BarButtonItem;

class UserForgetController : public AccountFormScreen {
  Q_OBJECT

 public:
  explicit UserForgetController(std::shared_ptr<const AccountService> service, QWidget *parent = nullptr);

  BarButtonItem *cancelItem() const { return cancelItem_; }
  void confirm();

  int numberOfSections(TableView *) override { return 2; }
  int numberOfRows(TableView *, int) override { return 1; }
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  void didSelectRow(TableView *, IndexPath path) override;

 protected:
  void viewDidLoad() override;

 private:
  BarButtonItem *cancelItem_ = nullptr;
};

}  // namespace sb
