/*
 * Keeps the state of one bar item and emits changed() when a setter alters it, so that whoever
 * shows the item can follow without polling.
 */
#include "Classes/UIKit/BarButtonItem.h"

namespace sb {

BarButtonItem::BarButtonItem(Kind kind, QObject *parent) : QObject(parent), kind_(kind) {}

BarButtonItem::BarButtonItem(const QString &text, QObject *parent) : QObject(parent), kind_(Kind::Button), text_(text) {}

BarButtonItem::BarButtonItem(const QIcon &icon, const QString &text, QObject *parent)
    : QObject(parent), kind_(Kind::Button), text_(text), icon_(icon) {}

// A kind other than FixedSpace becomes FlexibleSpace, so this cannot produce a button.
BarButtonItem *BarButtonItem::space(Kind kind, int width, QObject *parent) {
  auto *item = new BarButtonItem(kind == Kind::FixedSpace ? Kind::FixedSpace : Kind::FlexibleSpace, parent);
  item->width_ = width;
  return item;
}

BarButtonItem *BarButtonItem::custom(QWidget *widget, QObject *parent) {
  auto *item = new BarButtonItem(Kind::Custom, parent);
  item->custom_ = widget;
  return item;
}

// The pointer is guarded: if the widget was already destroyed with its parent it is null here, and
// deleting null does nothing.
BarButtonItem::~BarButtonItem() { delete custom_.data(); }

void BarButtonItem::setText(const QString &text) {
  if (text == text_) return;
  text_ = text;
  emit changed();
}

// QIcon has no equality comparison, so even the same icon emits changed().
void BarButtonItem::setIcon(const QIcon &icon) {
  icon_ = icon;
  emit changed();
}

void BarButtonItem::setStyle(Style style) {
  if (style == style_) return;
  style_ = style;
  emit changed();
}

void BarButtonItem::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (custom_) custom_->setEnabled(enabled);
  emit changed();
}

void BarButtonItem::setAccessibleName(const QString &name) {
  accessibleName_ = name;
  emit changed();
}

// Spaces and custom widgets do not trigger even while enabled.
void BarButtonItem::trigger() {
  if (enabled_ && kind_ == Kind::Button) emit triggered();
}

}  // namespace sb
