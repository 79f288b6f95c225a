/*
 * Reports changes of the list's current row through rowChosen, whether made by the user or by
 * selectRow.
 */
#include "Classes/UIKit/Picker.h"

namespace sb {

Picker::Picker(QWidget *parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row -1 means no current row, so nothing is reported.
    if (row >= 0) emit rowChosen(row);
  });
}

void Picker::setItems(const QStringList &items) {
  clear();
  addItems(items);
}

void Picker::selectRow(int row) { setCurrentRow(row >= 0 && row < count() ? row : -1); }

}  // namespace sb
