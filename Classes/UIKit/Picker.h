// A list picker: one column of texts, one of them chosen.
#pragma once

#include <QListWidget>
#include <QStringList>

namespace sb {

class Picker : public QListWidget {
  Q_OBJECT

 public:
  explicit Picker(QWidget *parent = nullptr);
  void setItems(const QStringList &items);
  // -1 when nothing is chosen.
  int selectedRow() const { return currentRow(); }
  // Out-of-range rows choose nothing.
  void selectRow(int row);

 Q_SIGNALS:
  void rowChosen(int row);
};

}  // namespace sb
