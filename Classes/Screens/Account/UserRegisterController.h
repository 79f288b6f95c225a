// "Add Account": a new account's e-mail, password twice, and optional name,
// country, company and telephone. A registration the service takes closes
// the form without a word.
#pragma once

#include "Classes/Screens/Account/AccountFormScreen.h"

namespace sb {

class BarButtonItem;

class UserRegisterController : public AccountFormScreen {
  Q_OBJECT

 public:
  enum Entry { kEmail, kPassword, kConfirm, kName, kCountry, kCompany, kPhone, kEntryCount };

  explicit UserRegisterController(std::shared_ptr<const AccountService> service, QWidget *parent = nullptr);

  BarButtonItem *backItem() const { return backItem_; }
  void back() { close(); }
  QString checkData() const;
  void confirm();

  int numberOfSections(TableView *) override { return 2; }
  int numberOfRows(TableView *, int section) override { return section == 0 ? kEntryCount : 1; }
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  void didSelectRow(TableView *, IndexPath path) override;

 protected:
  void viewDidLoad() override;

 private:
  BarButtonItem *backItem_ = nullptr;
};

}  // namespace sb
