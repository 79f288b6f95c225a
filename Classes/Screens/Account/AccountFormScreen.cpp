/*
 * Runs a form as a table of text-field and button cells, with requests done on a worker thread.
 * Typed text lives in entries_, so a rebuilt cell can be filled again; fields_, entries_ and
 * fieldWidgets_ share one index. setFields has to come before cells are built, and viewDidLoad
 * before runRequest, which needs the overlay. A request's result returns through the main thread
 * and is dropped if the screen is gone.
 */
#include "Classes/Screens/Account/AccountFormScreen.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Screens/Sites/EditableDetailCell.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

AccountFormScreen::AccountFormScreen(std::shared_ptr<const AccountService> service, QWidget *parent)
    : Screen(parent), service_(std::move(service)) {}

AccountFormScreen::~AccountFormScreen() {
  // Comes first so that the weak pointer held by a request expires and a result posted later does
  // not reach a destroyed screen.
  alive_.reset();
  // The request may wait for its time-out: the screen goes at once, and the
  // worker, whose result nobody takes any more, is joined off this thread.
  ThreadReaper::reap(std::move(worker_));
  if (message_) message_->dismiss();
}

bool AccountFormScreen::isEmail(const QString &text) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}")));
  return pattern.match(text).hasMatch();
}

void AccountFormScreen::setFields(std::vector<Field> fields) {
  fields_ = std::move(fields);
  // Text typed under the previous fields is discarded, and cells built for them must not stay in
  // use, as their handlers write to entries_ by the old index.
  entries_ = QStringList();
  for (size_t i = 0; i < fields_.size(); ++i) entries_.append(QString());
  fieldWidgets_.assign(fields_.size(), nullptr);
}

QLineEdit *AccountFormScreen::field(int index) const {
  // Also null while the field's cell has not been built, so callers must check.
  return index >= 0 && index < int(fieldWidgets_.size()) ? fieldWidgets_[size_t(index)].data() : nullptr;
}

void AccountFormScreen::setEntry(int index, const QString &text) {
  if (index < 0 || index >= entries_.size()) return;
  entries_[index] = text;
  if (QLineEdit *edit = field(index)) {
    // Setting equal text would still move the cursor to the end and clear the undo history.
    if (edit->text() != text) edit->setText(text);
  }
}

void AccountFormScreen::viewDidLoad() {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  table_ = new TableView(TableView::Style::Grouped, this);
  table_->setDataSource(this);
  table_->setDelegate(this);
  table_->setRowHeight(EditableDetailCell::rowHeight());
  layout->addWidget(table_);
  overlay_ = new HoldOverlay(this);
  connect(DeviceProfile::instance(), &DeviceProfile::changed, this, [this] {
    for (const QPointer<EditableDetailCell> &cell : fieldCells_)
      if (cell) cell->setFieldWidth(fieldWidth());
  });
  table_->reloadData();
}

int AccountFormScreen::fieldWidth() {
  const DeviceProfile *profile = DeviceProfile::instance();
  if (profile->isTablet()) return profile->isLandscape() ? 900 : 640;
  // Leaves 60 points beside the field: a phone 375 wide gets 315.
  return profile->size().width() - 60;
}

TableCell *AccountFormScreen::fieldCell(int index) {
  auto *cell = new EditableDetailCell;
  QLineEdit *edit = cell->textField();
  const Field &f = fields_[size_t(index)];
  edit->setPlaceholderText(localized(QString::fromUtf8(f.placeholder)));
  edit->setAccessibleName(QString::fromUtf8(f.placeholder));
  if (f.secure) edit->setEchoMode(QLineEdit::Password);
  // Filled before textChanged is connected, so restoring the entry does not trigger the handler.
  edit->setText(entries_[index]);
  cell->setReturnKey(EditableDetailCell::ReturnKey::Done);
  connect(edit, &QLineEdit::textChanged, this, [this, index](const QString &text) { entries_[index] = text; });
  cell->setFieldWidth(fieldWidth());
  fieldWidgets_[size_t(index)] = edit;
  // Cells that were destroyed leave null pointers here; clearing them keeps the list from growing
  // with each rebuild.
  fieldCells_.erase(std::remove_if(fieldCells_.begin(), fieldCells_.end(), [](const auto &c) { return c.isNull(); }),
                    fieldCells_.end());
  fieldCells_.push_back(cell);
  return cell;
}

TableCell *AccountFormScreen::buttonCell(const QString &text, const QColor &background) {
  auto *cell = new TableCell(text);
  // Without this Qt would not paint the palette's Window colour behind the cell.
  cell->setAutoFillBackground(true);
  QPalette palette = cell->palette();
  palette.setColor(QPalette::Window, background);
  cell->setPalette(palette);
  cell->textLabel()->setAlignment(Qt::AlignCenter);
  cell->textLabel()->setStyleSheet(QStringLiteral("color: white;"));
  cell->setAccessibleName(text);
  return cell;
}

void AccountFormScreen::showMessage(const QString &message) {
  // Only the newest message stays up.
  if (message_) message_->dismiss();
  auto *alert = new AlertController(localized(QStringLiteral("Warning Message")), message);
  alert->addAction(localized(QStringLiteral("OK")), AlertController::ActionStyle::Cancel);
  message_ = alert;
  alert->show(this);
}

NavigationController *AccountFormScreen::presentInStack(NavigationController *over, Screen *screen) {
  // The screen is consumed even on failure, so after a null answer the caller must not touch it.
  if (!over) {
    delete screen;
    return nullptr;
  }
  NavigationController *layer = over->presentModal(screen);
  layer->setNavigationBarHidden(false);
  layer->navigationBar()->setStyleSheet(QStringLiteral("background: black; color: white;"));
  layer->titleLabel()->setStyleSheet(QStringLiteral("color: white; background: black;"));
  return layer;
}

void AccountFormScreen::runRequest(std::function<std::function<void()>()> work) {
  // One request at a time: a call made while another runs is ignored, and its work never starts.
  if (worker_) return;
  overlay_->begin();
  std::weak_ptr<AccountFormScreen *> alive = alive_;
  worker_ = Thread::create([alive, work = std::move(work)](Thread &) {
    // work runs on the worker and must not touch widgets; whatever updates the screen belongs in
    // the function it returns, which may be empty.
    std::function<void()> then = work();
    MainThread::post([alive, then = std::move(then)] {
      if (const auto self = alive.lock()) (*self)->requestDone(then);
    });
  });
  worker_->start();
}

void AccountFormScreen::requestDone(const std::function<void()> &then) {
  // The worker has handed its result over and is ending.
  ThreadReaper::reap(std::move(worker_));
  overlay_->end();
  // Last on purpose: the worker is handed off and the overlay ended, so `then` may start another
  // request or close the screen.
  if (then) then();
}

void AccountFormScreen::close() {
  if (NavigationController *nav = navigationController()) nav->dismissModal();
}

}  // namespace sb
