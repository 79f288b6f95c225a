/*
 * Takes one e-mail address in a form of two sections, the field and the "OK" button, with one row
 * each. confirm() checks the address against the pattern, sends the request on the worker and
 * shows the service's message for success and failure alike, leaving the form open.
 */
#include "Classes/Screens/Account/UserForgetController.h"

#include "Classes/Platform/Localisation.h"
#include "Classes/UIKit/BarButtonItem.h"

namespace sb {

UserForgetController::UserForgetController(std::shared_ptr<const AccountService> service, QWidget *parent)
    : AccountFormScreen(std::move(service), parent) {
  setTitle(QStringLiteral("User Forget Password"));
  setFields({{"Account/Email"}});
}

void UserForgetController::viewDidLoad() {
  AccountFormScreen::viewDidLoad();
  cancelItem_ = new BarButtonItem(localized(QStringLiteral("Cancel")));
  cancelItem_->setAccessibleName(QStringLiteral("Cancel"));
  connect(cancelItem_, &BarButtonItem::triggered, this, &UserForgetController::close);
  setRightBarItem(cancelItem_);
}

TableCell *UserForgetController::cellForRow(TableView *, IndexPath path) {
  if (path.section == 0) return fieldCell(0);
  return buttonCell(localized(QStringLiteral("OK")), QColor(Qt::blue));
}

void UserForgetController::didSelectRow(TableView *, IndexPath path) {
  if (path.section == 1) confirm();
}

void UserForgetController::confirm() {
  if (isBusy()) return;
  const QString email = entry(0);
  if (!isEmail(email)) {
    showMessage(QStringLiteral("Email format wrong."));
    return;
  }
  auto service = service_;
  // The address is captured by value, so the worker never reads the entries the main thread edits;
  // `this` serves only the returned function, back on the main thread.
  runRequest([this, service, email]() -> std::function<void()> {
    const AccountService::Outcome outcome = service->forgetPassword(email);
    return [this, outcome] { showMessage(outcome.message); };
  });
}

}  // namespace sb
