/*
 * Builds a table row around one line edit and keeps the field inside the row. Both a new field
 * width and a resize of the row end in place(), which computes the geometry afresh, while an event
 * filter on the field follows its focus.
 */
#include "Classes/Screens/Sites/EditableDetailCell.h"

#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>

namespace sb {

namespace {

// The field's height: the body text's size and a margin of 8.
int fieldHeight() { return QFontInfo(QApplication::font()).pixelSize() + 8; }

}  // namespace

EditableDetailCell::EditableDetailCell(QWidget *parent)
    : TableCell(QString(), parent), textField_(new QLineEdit(this)) {
  setSelectable(false);
  textLabel()->hide();
  textField_->setObjectName(QStringLiteral("textField"));
  textField_->installEventFilter(this);
  textField_->setFrame(false);
  textField_->setAutoFillBackground(true);
  // Fixed black on white, so the field does not follow the colours of the application's palette.
  QPalette pal = textField_->palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Text, Qt::black);
  textField_->setPalette(pal);
  place();
}

int EditableDetailCell::rowHeight() { return fieldHeight() + 2 * kInsetY; }

void EditableDetailCell::setFieldWidth(int width) {
  fieldWidth_ = width;
  place();
}

void EditableDetailCell::resizeEvent(QResizeEvent *event) {
  TableCell::resizeEvent(event);
  place();
}

bool EditableDetailCell::eventFilter(QObject *watched, QEvent *event) {
  // The clear button shows while the field is edited only.
  if (watched == textField_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    textField_->setClearButtonEnabled(event->type() == QEvent::FocusIn);
  // The event is passed on, so the field still handles its own focus change.
  return TableCell::eventFilter(watched, event);
}

// A negative field width means all the room there is. In a row 320 wide the room is 300: -1 gives
// 300, 260 stays 260 and 640 is cut to 300. A row narrower than the inset gives 0, not a negative
// width.
void EditableDetailCell::place() {
  const int room = qMax(0, width() - kInsetX);
  const int width = fieldWidth_ < 0 ? room : qMin(fieldWidth_, room);
  textField_->setGeometry(kInsetX, kInsetY, width, fieldHeight());
}

}  // namespace sb
