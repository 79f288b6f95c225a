// A table row holding one text field, as the site form, the account forms
// and the My View name form build their rows: the field lies 20 points in
// from the row's left and 10 down, shows a clear button while it is edited
// and takes "Next" as its return key; tapping the row never highlights it.
#pragma once

#include "Classes/UIKit/TableView.h"

class QLineEdit;

namespace sb {

class EditableDetailCell : public TableCell {
  Q_OBJECT

 public:
  static constexpr int kInsetX = 20;
  static constexpr int kInsetY = 10;

  explicit EditableDetailCell(QWidget *parent = nullptr);

  QLineEdit *textField() const { return textField_; }
  // The field's width; its height follows the body font.
  void setFieldWidth(int width);
  // The return key's kind: Next moves on, Done closes the keyboard.
  enum class ReturnKey { Next, Done };
  ReturnKey returnKey() const { return returnKey_; }
  void setReturnKey(ReturnKey key) { returnKey_ = key; }

  // The height a row needs around its field.
  static int rowHeight();

 protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void place();

  QLineEdit *textField_;
  int fieldWidth_ = -1;
  ReturnKey returnKey_ = ReturnKey::Next;
};

}  // namespace sb
