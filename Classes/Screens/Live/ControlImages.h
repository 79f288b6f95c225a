// The pictures of the live view's bar buttons, by file name. The client
// ships no picture files: each is drawn once from its name (a layout
// button shows its grid, the others a small glyph) in the size the name
// gives, 48 points for the tablet's pictures and 32 for the phone's.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include "Classes/Rules/LivePages.h"

namespace sb {

class ControlImages {
 public:
  // "Back", "_48x48_" or "_32x32_" by device kind, "nor": "Back_48x48_nor.png".
  static QString controlName(const QString &control, DeviceKind kind, const QString &state = QStringLiteral("nor"));
  // The picture of a file name; `rotated` turns it by 270 degrees.
  static QPixmap picture(const QString &fileName, bool rotated = false);
  static QIcon icon(const QString &fileName, bool rotated = false) { return QIcon(picture(fileName, rotated)); }
  // The side of a file name's picture, in points.
  static int sideOf(const QString &fileName);
};

}  // namespace sb
