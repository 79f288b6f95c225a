// What the account screens share: a grouped table of text-field rows and
// button rows, the black bars, the "Warning Message" alert, and the account
// service's requests run on a worker thread behind a hold overlay (the
// screen stays usable for nothing else meanwhile; its result comes back on
// the main thread).
#pragma once

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "Classes/Account/AccountService.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

class QLineEdit;

namespace sb {

class Thread;

class EditableDetailCell;
class HoldOverlay;

class AccountFormScreen : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  explicit AccountFormScreen(std::shared_ptr<const AccountService> service, QWidget *parent = nullptr);
  ~AccountFormScreen() override;

  TableView *tableView() const { return table_; }
  HoldOverlay *overlay() const { return overlay_; }
  // The text field of entry `index` as drawn, or null.
  QLineEdit *field(int index) const;
  QString entry(int index) const { return index >= 0 && index < entries_.size() ? entries_[index] : QString(); }
  void setEntry(int index, const QString &text);
  // The alert showMessage showed last, while it is open.
  AlertController *messageAlert() const { return message_; }
  // True while a request runs.
  bool isBusy() const { return worker_ != nullptr; }

  // "Warning Message" with one "OK"; the text is shown as it is.
  void showMessage(const QString &message);

  // Presents `screen` modally over `over` in a stack of its own with the
  // black bar.
  static NavigationController *presentInStack(NavigationController *over, Screen *screen);
  // Whole-text match of the account e-mail pattern.
  static bool isEmail(const QString &text);

 protected:
  // Rows of text fields: their placeholders (through the localisation
  // table), which are secret and which keep their capitals.
  struct Field {
    const char *placeholder;
    bool secure = false;
  };
  void setFields(std::vector<Field> fields);
  void viewDidLoad() override;
  // A field row of entry `index`.
  TableCell *fieldCell(int index);
  // A button row: white centred text on `background`.
  // A field's width: 640 points (900 in landscape) on a tablet, the
  // screen's width less 60 on a phone.
  static int fieldWidth();
  static TableCell *buttonCell(const QString &text, const QColor &background);

  // Runs `work` on a worker thread behind the overlay; what it returns
  // runs on the main thread afterwards (not when the screen went first).
  void runRequest(std::function<std::function<void()>()> work);
  // Closes the screen's modal stack.
  void close();

  std::shared_ptr<const AccountService> service_;

 private:
  void requestDone(const std::function<void()> &then);

  TableView *table_ = nullptr;
  HoldOverlay *overlay_ = nullptr;
  std::vector<Field> fields_;
  QStringList entries_;
  std::vector<QPointer<QLineEdit>> fieldWidgets_;
  std::vector<QPointer<EditableDetailCell>> fieldCells_;
  QPointer<AlertController> message_;
  std::shared_ptr<Thread> worker_;
  std::shared_ptr<AccountFormScreen *> alive_ = std::make_shared<AccountFormScreen *>(this);
};

}  // namespace sb
