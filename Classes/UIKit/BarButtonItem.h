// One item of a navigation bar or a toolbar: a button with a text or an
// icon, a flexible or fixed space between buttons, or a widget of the
// screen's own (a segmented choice, a label). The bar that shows it follows
// its changes; `triggered` fires when the user presses it.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace sb {

class BarButtonItem : public QObject {
  Q_OBJECT

 public:
  enum class Kind { Button, FlexibleSpace, FixedSpace, Custom };
  enum class Style { Plain, Done };

  explicit BarButtonItem(const QString &text, QObject *parent = nullptr);
  BarButtonItem(const QIcon &icon, const QString &text, QObject *parent = nullptr);
  // A space: FlexibleSpace takes what is left, FixedSpace `width` points.
  static BarButtonItem *space(Kind kind, int width = 0, QObject *parent = nullptr);
  // Shows `widget` in the bar (the bar takes the widget as its child while
  // it shows the item; the item deletes it when it goes).
  static BarButtonItem *custom(QWidget *widget, QObject *parent = nullptr);
  ~BarButtonItem() override;

  Kind kind() const { return kind_; }
  QString text() const { return text_; }
  QIcon icon() const { return icon_; }
  Style style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  int width() const { return width_; }
  QWidget *customWidget() const { return custom_; }

  void setText(const QString &text);
  void setIcon(const QIcon &icon);
  void setStyle(Style style);
  void setEnabled(bool enabled);
  // The name a test finds the item's button by (objectName of the button).
  void setAccessibleName(const QString &name);
  QString accessibleName() const { return accessibleName_; }

  // As a press by the user: nothing while disabled.
  void trigger();

 Q_SIGNALS:
  void triggered();
  void changed();

 private:
  BarButtonItem(Kind kind, QObject *parent);

  Kind kind_;
  QString text_;
  QIcon icon_;
  Style style_ = Style::Plain;
  bool enabled_ = true;
  int width_ = 0;
  QPointer<QWidget> custom_;
  QString accessibleName_;
};

}  // namespace sb
