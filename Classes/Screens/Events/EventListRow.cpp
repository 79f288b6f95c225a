/*
 * Builds a list row and measures its height in two separate calls, which agree because both use
 * font() and the view's width less kTextInset; change them together.
 */
#include "Classes/Screens/Events/EventListRow.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <climits>

#include "Classes/UIKit/TableView.h"

namespace sb {

QFont EventListRow::font() {
  QFont font;
  font.setPixelSize(kFontSize);
  return font;
}

TableCell *EventListRow::makeCell(const Eventinfo &event, int viewWidth) {
  auto *cell = new TableCell(event.eventMsg);
  cell->setAccessory(TableCell::Accessory::Disclosure);
  QLabel *label = cell->textLabel();
  label->setFont(font());
  label->setWordWrap(true);
  // Left to itself, QLabel would guess the format and could render a message with tags as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  // The text gets the width its row was measured at.
  label->setFixedWidth(std::max(1, viewWidth - kTextInset));
  if (event.isNotRead != 0) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, unreadColour());
    label->setPalette(pal);
  }
  return cell;
}

int EventListRow::height(const QString &message, int viewWidth) {
  const int width = std::max(1, viewWidth - kTextInset);
  // A view 320 wide wraps at 280. The huge height leaves the wrapped text unclipped.
  const QRect wrapped = QFontMetrics(font()).boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::TextWordWrap, message);
  return wrapped.height() + kRowPadding;
}

}  // namespace sb
