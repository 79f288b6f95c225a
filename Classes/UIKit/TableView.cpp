/*
 * Builds a scrolling table out of real widgets, one cell per row, with no reuse of cells.
 * reloadData asks the data source and delegate for everything, lays it out in a new body and
 * records it in sections_, which the lookups then read. Cells turn mouse input into signals that
 * the table forwards with the row's path. Changes to rows go to the data source first and are
 * followed by a full reload, so the source has to be up to date by the time its change call
 * returns.
 */
#include "Classes/UIKit/TableView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Classes/UIKit/Switch.h"

namespace sb {

namespace {

constexpr int kHeaderHeight = 28;
constexpr int kGroupedHeaderHeight = 38;
constexpr int kGroupedInset = 10;
constexpr int kAccessorySize = 24;
const QColor kGroupedBackground(239, 239, 244);
const QColor kSeparator(200, 199, 204);
const QColor kPressed(217, 217, 217);
const QColor kTint(0, 122, 255);

}  // namespace

TableCell *TableViewDataSource::cellForRow(TableView *, IndexPath) { return new TableCell; }

TableCell::TableCell(const QString &text, QWidget *parent)
    : QWidget(parent),
      text_(new QLabel(text, this)),
      detail_(new QLabel(this)),
      image_(new QLabel(this)),
      textColumn_(new QVBoxLayout) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  text_->setObjectName(QStringLiteral("text"));
  detail_->setObjectName(QStringLiteral("detail"));
  image_->setObjectName(QStringLiteral("image"));
  detail_->hide();
  image_->hide();
  QPalette grey = detail_->palette();
  grey.setColor(QPalette::WindowText, QColor(142, 142, 147));
  detail_->setPalette(grey);
  textColumn_->setSpacing(0);
  textColumn_->addWidget(text_);
  auto *layout = new QHBoxLayout(this);
  // The image takes index 0 and the text column index 1; setDetailText relies on this order. The
  // detail label joins a layout only when setDetailText is called.
  layout->setContentsMargins(15, 0, 10, 0);
  layout->addWidget(image_);
  layout->addLayout(textColumn_, 1);
}

QString TableCell::text() const { return text_->text(); }
void TableCell::setText(const QString &text) { text_->setText(text); }
QString TableCell::detailText() const { return detail_->text(); }

void TableCell::setDetailText(const QString &text, DetailStyle style) {
  detail_->setText(text);
  detail_->setVisible(!text.isEmpty());
  // The previous style is not stored, so the label is taken out of both layouts; removing it from
  // one that does not hold it does nothing.
  textColumn_->removeWidget(detail_);
  auto *row = static_cast<QHBoxLayout *>(layout());
  row->removeWidget(detail_);
  if (style == DetailStyle::Below) {
    textColumn_->addWidget(detail_);
  } else {
    // After the text column, before the accessory.
    row->insertWidget(2, detail_);
  }
}

void TableCell::setImage(const QPixmap &image) {
  image_->setPixmap(image);
  image_->setVisible(!image.isNull());
}

void TableCell::setAccessory(Accessory accessory) {
  // The switch and button pointers refer to this same widget, so all three are cleared together,
  // and None can return with nothing left over.
  delete accessoryWidget_;
  accessoryWidget_ = nullptr;
  switch_ = nullptr;
  accessoryButton_ = nullptr;
  accessory_ = accessory;
  auto *row = static_cast<QHBoxLayout *>(layout());
  switch (accessory) {
    case Accessory::None:
      return;
    case Accessory::Disclosure:
    case Accessory::Checkmark:
    case Accessory::Image: {
      auto *label = new QLabel(this);
      label->setAlignment(Qt::AlignCenter);
      label->setFixedSize(kAccessorySize, kAccessorySize);
      if (accessory != Accessory::Image) {
        label->setText(accessory == Accessory::Disclosure ? QStringLiteral("›") : QStringLiteral("✓"));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, accessory == Accessory::Checkmark ? kTint : QColor(199, 199, 204));
        label->setPalette(pal);
        QFont font = label->font();
        font.setPointSize(font.pointSize() + 4);
        font.setBold(true);
        label->setFont(font);
      }
      accessoryWidget_ = label;
      break;
    }
    case Accessory::DetailDisclosure: {
      auto *button = new QToolButton(this);
      button->setText(QStringLiteral("i"));
      button->setAutoRaise(true);
      button->setFixedSize(kAccessorySize, kAccessorySize);
      connect(button, &QToolButton::clicked, this, &TableCell::accessoryTapped);
      accessoryButton_ = button;
      accessoryWidget_ = button;
      break;
    }
    case Accessory::Switch: {
      auto *box = new Switch(this);
      box->setObjectName(QStringLiteral("switch"));
      connect(box, &Switch::toggled, this, &TableCell::switchToggled);
      switch_ = box;
      accessoryWidget_ = box;
      // A tap on the rest of a switch row then selects nothing. The flag stays off when the
      // accessory is later replaced, until setSelectable(true) is called.
      setSelectable(false);
      break;
    }
  }
  // The switch keeps the name given above; the other kinds get the common one.
  accessoryWidget_->setObjectName(accessoryWidget_->objectName().isEmpty() ? QStringLiteral("accessory")
                                                                           : accessoryWidget_->objectName());
  row->addWidget(accessoryWidget_);
}

void TableCell::setAccessoryImage(const QPixmap &image) {
  setAccessory(Accessory::Image);
  // The cast holds because the Image case has just made a QLabel.
  static_cast<QLabel *>(accessoryWidget_)->setPixmap(image);
}

void TableCell::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton && selectable_) {
    pressed_ = true;
    update();
  }
  // Accepted even when the row is not selectable, so the press does not travel on to the parent
  // widgets.
  event->accept();
}

void TableCell::mouseReleaseEvent(QMouseEvent *event) {
  // The pressed state is cleared before tapped() goes out, because a handler may reload the table
  // and replace this cell. A release outside the cell cancels the tap, and one without a recorded
  // press emits nothing.
  const bool wasPressed = pressed_;
  pressed_ = false;
  update();
  if (wasPressed && rect().contains(event->pos())) emit tapped();
  event->accept();
}

void TableCell::paintEvent(QPaintEvent *) {
  QPainter p(this);
  if (pressed_) p.fillRect(rect(), kPressed);
  p.setPen(kSeparator);
  // The separator starts at 15, in line with the content's left margin.
  p.drawLine(15, height() - 1, width(), height() - 1);
}

TableView::TableView(Style style, QWidget *parent) : QScrollArea(parent), style_(style) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lets rowSelected carry its path through queued connections.
  qRegisterMetaType<sb::IndexPath>();
  // No data source is set yet, so this only makes an empty body. setDataSource merely stores the
  // pointer; reloadData has to be called after it for rows to appear.
  reloadData();
}

TableView::~TableView() = default;

int TableView::numberOfRows(int section) const {
  return section >= 0 && section < sections_.size() ? sections_[section].cells.size() : 0;
}

bool TableView::valid(IndexPath path) const {
  return path.section >= 0 && path.section < sections_.size() && path.row >= 0 &&
         path.row < sections_[path.section].cells.size();
}

TableCell *TableView::cellAt(IndexPath path) const {
  return valid(path) ? sections_[path.section].cells[path.row] : nullptr;
}

QWidget *TableView::headerAt(int section) const {
  return section >= 0 && section < sections_.size() ? sections_[section].header : nullptr;
}

QWidget *TableView::footerAt(int section) const {
  return section >= 0 && section < sections_.size() ? sections_[section].footer : nullptr;
}

// Returns a label without a parent, which reloadData places in the body. Only headers in the
// grouped style are put in capitals, and only headers get a fixed height, so a long footer can
// wrap over several lines.
QWidget *TableView::makeTitleView(const QString &title, bool footer) const {
  auto *label = new QLabel(style_ == Style::Grouped && !footer ? title.toUpper() : title);
  label->setObjectName(footer ? QStringLiteral("footer") : QStringLiteral("header"));
  label->setWordWrap(true);
  label->setContentsMargins(15, 0, 15, 0);
  label->setAlignment(footer ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignBottom);
  label->setAutoFillBackground(style_ == Style::Plain);
  QPalette pal = label->palette();
  pal.setColor(QPalette::Window, QColor(247, 247, 247));
  pal.setColor(QPalette::WindowText, QColor(109, 109, 114));
  label->setPalette(pal);
  if (!footer) label->setFixedHeight(style_ == Style::Grouped ? kGroupedHeaderHeight : kHeaderHeight);
  return label;
}

void TableView::reloadData() {
  // The old rows go with the old body; a cell may be the one whose tap led
  // here, so the body goes later.
  if (QWidget *old = takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  // Cleared at once, though the old cells live a little longer, so lookups cannot return them.
  // Sections are added back one by one as they are finished: a data source that calls cellAt for
  // the section being built gets null.
  sections_.clear();
  body_ = new QWidget;
  body_->setAutoFillBackground(true);
  QPalette pal = body_->palette();
  pal.setColor(QPalette::Window, style_ == Style::Grouped ? kGroupedBackground : QColor(Qt::white));
  body_->setPalette(pal);
  auto *column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  const int sectionCount = source_ ? qMax(0, source_->numberOfSections(this)) : 0;
  for (int s = 0; s < sectionCount; ++s) {
    Section section;
    // The delegate's widget comes first, then the source's title. With neither, a plain section
    // has no header and a grouped one gets an empty label.
    QWidget *header = delegate_ ? delegate_->viewForHeader(this, s) : nullptr;
    if (!header) {
      const QString title = source_->titleForHeader(this, s);
      if (!title.isEmpty())
        header = makeTitleView(title, false);
      else if (style_ == Style::Grouped)
        header = makeTitleView(QString(), false);  // the gap between groups
    }
    if (header) {
      const int height = delegate_ ? delegate_->heightForHeader(this, s) : -1;
      // A negative height leaves the header as it is, 28 or 38 for a title label; zero is a real
      // height and collapses it.
      if (height >= 0) header->setFixedHeight(height);
      header->setParent(body_);
      column->addWidget(header);
      section.header = header;
    }
    auto *group = new QWidget(body_);
    auto *rows = new QVBoxLayout(group);
    const int inset = style_ == Style::Grouped ? kGroupedInset : 0;
    rows->setContentsMargins(inset, 0, inset, 0);
    rows->setSpacing(0);
    const int rowCount = qMax(0, source_->numberOfRows(this, s));
    for (int r = 0; r < rowCount; ++r) {
      const IndexPath path{s, r};
      TableCell *cell = source_->cellForRow(this, path);
      if (!cell) cell = new TableCell;
      cell->setParent(group);
      const int height = delegate_ ? delegate_->heightForRow(this, path) : -1;
      cell->setFixedHeight(height >= 0 ? height : rowHeight_);
      // The path is captured by value and stays right only until rows shift, which is one reason
      // every delete or move rebuilds all the cells.
      connect(cell, &TableCell::tapped, this, [this, path] { selectRow(path); });
      connect(cell, &TableCell::accessoryTapped, this, [this, path] {
        if (delegate_) delegate_->accessoryButtonTapped(this, path);
      });
      connect(cell, &TableCell::switchToggled, this, [this, path](bool on) {
        if (delegate_) delegate_->switchChanged(this, path, on);
      });
      if (editing_) addEditButtons(cell, path);
      rows->addWidget(cell);
      section.cells.append(cell);
    }
    column->addWidget(group);
    const QString footer = source_->titleForFooter(this, s);
    if (!footer.isEmpty()) {
      section.footer = makeTitleView(footer, true);
      section.footer->setParent(body_);
      column->addWidget(section.footer);
    }
    sections_.append(section);
  }
  // Takes up the spare height, so a short table keeps its rows at the top instead of spreading
  // them out.
  column->addStretch(1);
  setWidget(body_);
}

// Needs a data source; the row loop in reloadData, its only caller, runs only with one. A row that
// allows neither action gets no box.
void TableView::addEditButtons(TableCell *cell, IndexPath path) {
  const bool canDelete = source_->canEditRow(this, path);
  const bool canMove = source_->canMoveRow(this, path);
  if (!canDelete && !canMove) return;
  auto *box = new QWidget(cell);
  box->setObjectName(QStringLiteral("editButtons"));
  auto *layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  // Each action ends in a reload while the button is still handling its click. The button outlives
  // that because reloadData defers deleting the old body.
  auto addButton = [&](const QString &name, const QString &text, auto action) {
    auto *button = new QToolButton(box);
    button->setObjectName(name);
    button->setText(text);
    connect(button, &QToolButton::clicked, this, action);
    layout->addWidget(button);
  };
  if (canMove) {
    // On the first row this asks for row -1, and Down on the last row asks for one past the end;
    // moveRow refuses both through valid(). The buttons therefore move a row only within its
    // section.
    addButton(QStringLiteral("moveUp"), QStringLiteral("▲"), [this, path] {
      moveRow(path, {path.section, path.row - 1});
    });
    addButton(QStringLiteral("moveDown"), QStringLiteral("▼"), [this, path] {
      moveRow(path, {path.section, path.row + 1});
    });
  }
  if (canDelete) addButton(QStringLiteral("Delete"), QStringLiteral("Delete"), [this, path] { deleteRow(path); });
  static_cast<QHBoxLayout *>(cell->layout())->addWidget(box);
  cell->editBox_ = box;
}

void TableView::setEditing(bool editing) {
  if (editing == editing_) return;
  editing_ = editing;
  // Edit buttons are made only while rows are built, so switching the mode needs a rebuild.
  reloadData();
}

bool TableView::deleteRow(IndexPath path) {
  // Editing mode is not checked, so code may delete a row at any time the source permits it.
  if (!source_ || !valid(path) || !source_->canEditRow(this, path)) return false;
  source_->commitDelete(this, path);
  reloadData();
  return true;
}

bool TableView::moveRow(IndexPath from, IndexPath to) {
  // The target must be an existing row: in a section of three rows, 0 to 2 are accepted and 3 is
  // not, and an empty section cannot receive a row.
  if (!source_ || !valid(from) || !valid(to) || from == to || !source_->canMoveRow(this, from)) return false;
  source_->moveRow(this, from, to);
  reloadData();
  return true;
}

QRect TableView::rectForRow(IndexPath path) const {
  TableCell *cell = cellAt(path);
  if (!cell) return {};
  // The result is not clipped to the viewport. With plain 44-high rows, no headers and a scroll of
  // 100, row 0 lies at y = -100 and row 3 at y = 32.
  return QRect(cell->mapTo(viewport(), QPoint(0, 0)), cell->size());
}

// Tests each row in turn. A point on a header, a footer or the grouped inset matches none and
// leaves the output untouched; the output pointer may be null when only the answer matters.
bool TableView::indexPathAt(QPoint viewportPoint, IndexPath *path) const {
  for (int s = 0; s < sections_.size(); ++s)
    for (int r = 0; r < sections_[s].cells.size(); ++r)
      if (rectForRow({s, r}).contains(viewportPoint)) {
        if (path) *path = {s, r};
        return true;
      }
  return false;
}

void TableView::scrollToRow(IndexPath path) {
  // Scrolls just far enough to bring the cell into view, with no margin; a path without a row does
  // nothing.
  if (TableCell *cell = cellAt(path)) ensureWidgetVisible(cell, 0, 0);
}

void TableView::selectRow(IndexPath path) {
  TableCell *cell = cellAt(path);
  // Taps arrive here too, so selection is off for both user and code while editing.
  if (!cell || !cell->isSelectable() || editing_) return;
  // The delegate hears first and may reload the table. The cell is not touched after this, and the
  // signal still carries the path as it was tapped.
  if (delegate_) delegate_->didSelectRow(this, path);
  emit rowSelected(path);
}

}  // namespace sb
