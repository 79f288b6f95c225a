// A date, a time or both, with the time on the 24-hour clock whatever the
// locale.
#pragma once

#include <QDateTimeEdit>

namespace sb {

class DatePicker : public QDateTimeEdit {
  Q_OBJECT

 public:
  enum class Mode { Date, Time, DateAndTime };

  explicit DatePicker(Mode mode = Mode::DateAndTime, QWidget *parent = nullptr);
  Mode mode() const { return mode_; }

 private:
  Mode mode_;
};

}  // namespace sb
