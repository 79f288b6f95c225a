// Which events are the user's pointer input: mouse buttons and moves, the
// wheel and touches. A layer that lets nothing through to the widgets beneath
// it accepts these itself; an ignored one would travel on to its parent.
#pragma once

#include <QEvent>

namespace sb {

inline bool isPointerInput(const QEvent *event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

}  // namespace sb
