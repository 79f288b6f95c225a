// One row of the event lists: the event's message in the system font of
// size 16, wrapped at word boundaries and never shrunk, red while the event
// is unread; the row is as tall as the wrapped message at the view's width
// less 40 points, plus 10.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "Classes/Records/Eventinfo.h"

namespace sb {

class TableCell;

struct EventListRow {
  static constexpr int kFontSize = 16;
  static constexpr int kTextInset = 40;  // taken from the view's width
  static constexpr int kRowPadding = 10;

  // Unread events are drawn in this colour.
  static QColor unreadColour() { return QColor::fromRgbF(1, 0, 0, 1); }
  static QFont font();
  // A new cell for `event` in a view `viewWidth` wide (the table takes it).
  static TableCell *makeCell(const Eventinfo &event, int viewWidth);
  static int height(const QString &message, int viewWidth);
};

}  // namespace sb
