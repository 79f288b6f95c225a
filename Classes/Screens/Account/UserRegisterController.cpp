/*
 * Gathers seven texts for a new account and sends them to the service on the worker. checkData()
 * requires a well-formed e-mail and two equal passwords and lets the other four texts stay empty.
 * confirm() stops at the first problem it reports; a successful registration closes the form, a
 * refused one shows the service's message and keeps what was typed.
 */
#include "Classes/Screens/Account/UserRegisterController.h"

#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/UIKit/BarButtonItem.h"

namespace sb {

UserRegisterController::UserRegisterController(std::shared_ptr<const AccountService> service, QWidget *parent)
    : AccountFormScreen(std::move(service), parent) {
  setTitle(localized(QStringLiteral("Add Account")));
  // The order must match the Entry enum, because entry() is read by those numbers: "Name" is the
  // fourth field, index 3, which is kName. kEntryCount, 7, is also the number of rows.
  setFields({{"Account/Email(Required)"},
             {"Password(Required)", true},
             {"Confirm Password(Required)", true},
             {"Name"},
             {"Country"},
             {"Company"},
             {"Telephone"}});
}

void UserRegisterController::viewDidLoad() {
  AccountFormScreen::viewDidLoad();
  backItem_ = new BarButtonItem(localized(QStringLiteral("Back")));
  backItem_->setAccessibleName(DeviceProfile::instance()->isTablet() ? QStringLiteral("Back_48x48_nor.png")
                                                                     : QStringLiteral("Back_32x32_nor.png"));
  connect(backItem_, &BarButtonItem::triggered, this, &UserRegisterController::back);
  setLeftBarItem(backItem_);
}

TableCell *UserRegisterController::cellForRow(TableView *, IndexPath path) {
  if (path.section == 0) return fieldCell(path.row);
  return buttonCell(localized(QStringLiteral("Confirm")), QColor(Qt::blue));
}

void UserRegisterController::didSelectRow(TableView *, IndexPath path) {
  if (path.section == 1) confirm();
}

// Returns the first problem in the order of the fields, or an empty string. The passwords are
// compared exactly, so "abc" and "Abc" count as different.
QString UserRegisterController::checkData() const {
  if (entry(kEmail).isEmpty()) return QStringLiteral("Please input Email field.");
  if (!isEmail(entry(kEmail))) return QStringLiteral("Email format wrong.");
  if (entry(kPassword).isEmpty()) return QStringLiteral("Please input Password field.");
  if (entry(kConfirm).isEmpty()) return QStringLiteral("Please input Confirm Password field.");
  if (entry(kConfirm) != entry(kPassword)) return QStringLiteral("Password is not the same.");
  return {};
}

void UserRegisterController::confirm() {
  if (isBusy()) return;
  const QString problem = checkData();
  if (!problem.isEmpty()) {
    showMessage(problem);
    return;
  }
  // The values are matched to the members of Registration by position, so their order matters.
  // kConfirm is left out: it has done its work in checkData().
  const AccountService::Registration form{entry(kEmail),   entry(kPassword), entry(kName),
                                          entry(kCountry), entry(kCompany),  entry(kPhone)};
  auto service = service_;
  runRequest([this, service, form]() -> std::function<void()> {
    const AccountService::Outcome outcome = service->registerAccount(form);
    return [this, outcome] {
      if (outcome.ok)
        close();
      else
        showMessage(outcome.message);
    };
  });
}

}  // namespace sb
