// A table of row widgets in sections, plain (rows edge to edge under section
// headers) or grouped (each section's rows in an inset block). The rows come
// from a data source and are made anew at each reloadData; a delegate hears
// of taps and may set heights and header widgets. Both interfaces answer
// nothing by default, so a screen overrides only what it uses.
//
// Rows are addressed by (section, row). In editing mode the rows the data
// source allows carry a delete button and, where movable, up and down
// buttons; the data source does the change and the table reloads.
#pragma once

#include <QList>
#include <QScrollArea>
#include <QString>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace sb {

struct IndexPath {
  int section = 0;
  int row = 0;
  bool operator==(const IndexPath &other) const { return section == other.section && row == other.row; }
  bool operator!=(const IndexPath &other) const { return !(*this == other); }
};

class Switch;
class TableView;
class TableCell;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSections(TableView *) { return 1; }
  virtual int numberOfRows(TableView *, int /*section*/) { return 0; }
  // A new cell for the row; the table takes it.
  virtual TableCell *cellForRow(TableView *table, IndexPath path);
  virtual QString titleForHeader(TableView *, int /*section*/) { return {}; }
  virtual QString titleForFooter(TableView *, int /*section*/) { return {}; }
  virtual bool canEditRow(TableView *, IndexPath) { return false; }
  virtual bool canMoveRow(TableView *, IndexPath) { return false; }
  // The user deleted the row: remove it from the data (the table reloads).
  virtual void commitDelete(TableView *, IndexPath) {}
  // The user moved a row: reorder the data (the table reloads).
  virtual void moveRow(TableView *, IndexPath /*from*/, IndexPath /*to*/) {}
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  // Negative: the table's row height.
  virtual int heightForRow(TableView *, IndexPath) { return -1; }
  // A header widget of the delegate's own (the table takes it), or null for
  // the title's.
  virtual QWidget *viewForHeader(TableView *, int /*section*/) { return nullptr; }
  virtual int heightForHeader(TableView *, int /*section*/) { return -1; }
  virtual void didSelectRow(TableView *, IndexPath) {}
  virtual void accessoryButtonTapped(TableView *, IndexPath) {}
  virtual void switchChanged(TableView *, IndexPath, bool /*on*/) {}
};

// One row: an image, a text and a detail text, and an accessory at the end.
class TableCell : public QWidget {
  Q_OBJECT

 public:
  enum class Accessory { None, Disclosure, DetailDisclosure, Checkmark, Switch, Image };
  enum class DetailStyle { Right, Below };

  explicit TableCell(const QString &text = QString(), QWidget *parent = nullptr);

  QString text() const;
  void setText(const QString &text);
  QString detailText() const;
  void setDetailText(const QString &text, DetailStyle style = DetailStyle::Right);
  void setImage(const QPixmap &image);
  QLabel *textLabel() const { return text_; }
  QLabel *detailLabel() const { return detail_; }
  QLabel *imageLabel() const { return image_; }

  Accessory accessory() const { return accessory_; }
  void setAccessory(Accessory accessory);
  void setAccessoryImage(const QPixmap &image);
  // The switch of a Switch accessory, or null.
  Switch *accessorySwitch() const { return switch_; }
  // The button of a DetailDisclosure accessory, or null.
  QAbstractButton *accessoryButton() const { return accessoryButton_; }
  // The accessory's widget (whatever it is), or null.
  QWidget *accessoryWidget() const { return accessoryWidget_; }

  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }

 Q_SIGNALS:
  void tapped();
  void accessoryTapped();
  void switchToggled(bool on);

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  friend class TableView;
  QLabel *text_;
  QLabel *detail_;
  QLabel *image_;
  QVBoxLayout *textColumn_;
  QWidget *accessoryWidget_ = nullptr;
  Switch *switch_ = nullptr;
  QAbstractButton *accessoryButton_ = nullptr;
  QWidget *editBox_ = nullptr;
  Accessory accessory_ = Accessory::None;
  bool selectable_ = true;
  bool pressed_ = false;
};

class TableView : public QScrollArea {
  Q_OBJECT

 public:
  enum class Style { Plain, Grouped };
  static constexpr int kDefaultRowHeight = 44;

  explicit TableView(Style style = Style::Plain, QWidget *parent = nullptr);
  ~TableView() override;

  Style style() const { return style_; }
  void setDataSource(TableViewDataSource *source) { source_ = source; }
  void setDelegate(TableViewDelegate *delegate) { delegate_ = delegate; }
  void setRowHeight(int height) { rowHeight_ = height; }
  int rowHeight() const { return rowHeight_; }

  // Asks the data source again for every section and row.
  void reloadData();
  int numberOfSections() const { return sections_.size(); }
  int numberOfRows(int section) const;
  // The row's cell, or null for a row that does not exist.
  TableCell *cellAt(IndexPath path) const;
  // The section's header widget (title or the delegate's), or null.
  QWidget *headerAt(int section) const;
  QWidget *footerAt(int section) const;
  // Where a row is inside the table's viewport; the row at a point.
  QRect rectForRow(IndexPath path) const;
  bool indexPathAt(QPoint viewportPoint, IndexPath *path) const;
  void scrollToRow(IndexPath path);

  // As the user's tap on the row.
  void selectRow(IndexPath path);

  bool isEditing() const { return editing_; }
  void setEditing(bool editing);
  // As the user's delete and move in editing mode: false where the data
  // source does not allow it or the rows do not exist.
  bool deleteRow(IndexPath path);
  bool moveRow(IndexPath from, IndexPath to);

 Q_SIGNALS:
  void rowSelected(sb::IndexPath path);

 private:
  struct Section {
    QWidget *header = nullptr;
    QWidget *footer = nullptr;
    QList<TableCell *> cells;
  };

  void addEditButtons(TableCell *cell, IndexPath path);
  bool valid(IndexPath path) const;
  QWidget *makeTitleView(const QString &title, bool footer) const;

  Style style_;
  TableViewDataSource *source_ = nullptr;
  TableViewDelegate *delegate_ = nullptr;
  int rowHeight_ = kDefaultRowHeight;
  bool editing_ = false;
  QWidget *body_ = nullptr;
  QList<Section> sections_;
};

}  // namespace sb

Q_DECLARE_METATYPE(sb::IndexPath)
