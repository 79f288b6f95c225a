/*
 * Fixes the editor's display format by mode, with hours from 00 to 23, and offers a calendar popup
 * in the modes that have a date.
 */
#include "Classes/UIKit/DatePicker.h"

namespace sb {

namespace {
const char *formatOf(DatePicker::Mode mode) {
  switch (mode) {
    case DatePicker::Mode::Date:
      return "yyyy-MM-dd";
    case DatePicker::Mode::Time:
      return "HH:mm:ss";
    case DatePicker::Mode::DateAndTime:
      break;
  }
  return "yyyy-MM-dd HH:mm:ss";
}
}  // namespace

DatePicker::DatePicker(Mode mode, QWidget *parent) : QDateTimeEdit(parent), mode_(mode) {
  setDisplayFormat(QLatin1String(formatOf(mode)));
  setCalendarPopup(mode != Mode::Time);
}

}  // namespace sb
