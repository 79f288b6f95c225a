// An alert or an action sheet: a title, a message and buttons in the order
// the actions were added, each plain (default), "cancel" or "destructive"
// (red), and each able to be disabled. Shown over a window it dims the
// window and keeps clicks from what lies beneath until one action is chosen;
// then it closes, runs that action's handler and deletes itself.
//
//   auto *alert = new AlertController("Warning Message", message);
//   alert->addAction("OK", AlertController::ActionStyle::Cancel);
//   alert->show(this);
//
// An action sheet can also show as a popover over a view (showAsPopover): a
// box of popover width centred on the view's bounds, without dimming; a
// click outside the box is the first cancel-style action (nothing when there
// is none, the choice then stays open), and cancel-style actions show no
// button there.
//
// Tests press a button with dismissWithIndex, and find the open alerts with
// openAlerts().
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace sb {

class AlertController : public QWidget {
  Q_OBJECT

 public:
  enum class Style { Alert, ActionSheet };
  enum class ActionStyle { Default, Cancel, Destructive };

  AlertController(const QString &title, const QString &message, Style style = Style::Alert);
  ~AlertController() override;

  // Adds a button after the others; returns its index.
  int addAction(const QString &title, ActionStyle style = ActionStyle::Default, std::function<void()> handler = {});
  void setActionEnabled(int index, bool enabled);
  bool isActionEnabled(int index) const;
  int actionCount() const { return actions_.size(); }
  QString actionTitle(int index) const;
  ActionStyle actionStyle(int index) const;
  QAbstractButton *actionButton(int index) const;

  QString title() const { return title_; }
  QString message() const { return message_; }
  void setMessage(const QString &message);
  Style style() const { return style_; }

  // Shows the alert over the window of `over`.
  void show(QWidget *over);
  // Shows it as a popover over the whole bounds of `anchor`.
  void showAsPopover(QWidget *anchor);
  bool isPopover() const { return popover_; }
  // The box holding the title and buttons (for tests and screenshots).
  QWidget *box() const { return box_; }
  // Closes without running any handler (as when the screen that showed it
  // goes away).
  void dismiss();
  // As a press on button `index`: closes and runs its handler. False (and
  // nothing happens) for a disabled or unknown button.
  bool dismissWithIndex(int index);

  // The alerts on screen now, oldest first.
  static QList<AlertController *> openAlerts();

 Q_SIGNALS:
  // After the alert closed: the button pressed, or -1 for dismiss().
  void finished(int index);

 protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  struct Action {
    QString title;
    ActionStyle style;
    std::function<void()> handler;
    bool enabled = true;
    QAbstractButton *button = nullptr;
  };

  void close(int index);
  void place();
  // The box as tall as its contents need at its fixed width.
  void fitBoxHeight();
  int cancelIndex() const;

  QString title_;
  QString message_;
  Style style_;
  QList<Action> actions_;
  QWidget *box_;
  QLabel *messageLabel_;
  QVBoxLayout *buttons_;
  bool closed_ = false;
  bool popover_ = false;
  QPointer<QWidget> anchor_;
};

}  // namespace sb
