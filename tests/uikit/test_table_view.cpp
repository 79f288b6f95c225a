/*
 * Runs a sectioned table against a small in-memory model that serves as both its data source and
 * its delegate. The table asks the model for cells, heights and headers, and reports taps, switch
 * changes and edits back to it, where they are recorded or applied to the lists. The tests address
 * rows by {section, row}, click the real widgets and then compare the model with what the table
 * shows. The last test checks painted pixels of the grouped style.
 */
#include "Classes/UIKit/TableView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <vector>

#include "Classes/UIKit/Switch.h"
#include "uikit/support/WidgetTestApp.h"

namespace {

using Accessory = sb::TableCell::Accessory;

// Two sections of named rows: the first with a header of the delegate's own,
// the second with a title; rows of the second can be deleted and moved.
struct Sites : sb::TableViewDataSource, sb::TableViewDelegate {
  // The model itself: deleting and moving change these lists, and cells take their text from them.
  QList<QStringList> rows{{"Add site", "Help"}, {"Office", "Store", "Depot"}};
  std::vector<std::pair<int, int>> selected;
  std::vector<std::pair<int, bool>> switches;
  int accessoryTaps = 0;

  int numberOfSections(sb::TableView *) override { return rows.size(); }
  int numberOfRows(sb::TableView *, int section) override { return rows[section].size(); }
  // Hands out a new cell for each request and keeps no pointer to it.
  sb::TableCell *cellForRow(sb::TableView *, sb::IndexPath p) override {
    auto *cell = new sb::TableCell(rows[p.section][p.row]);
    static const Accessory kinds[] = {Accessory::Disclosure, Accessory::Switch, Accessory::DetailDisclosure};
    // The accessory follows the row's position, not its name: Office, Store and Depot get
    // disclosure, switch and detail button in turn. A cell built for Depot after Store is deleted
    // is at row 1 and so gets the switch.
    if (p.section == 1) cell->setAccessory(kinds[p.row % 3]);
    if (p.section == 0 && p.row == 1) cell->setAccessory(Accessory::Checkmark);
    return cell;
  }
  QString titleForHeader(sb::TableView *, int section) override { return section == 1 ? "Sites" : ""; }
  QString titleForFooter(sb::TableView *, int section) override { return section == 1 ? "3 sites" : ""; }
  bool canEditRow(sb::TableView *, sb::IndexPath p) override { return p.section == 1; }
  bool canMoveRow(sb::TableView *, sb::IndexPath p) override { return p.section == 1; }
  // Removes without checking the address, so the table has to refuse a bad or locked row before
  // calling this.
  void commitDelete(sb::TableView *, sb::IndexPath p) override { rows[p.section].removeAt(p.row); }
  void moveRow(sb::TableView *, sb::IndexPath from, sb::IndexPath to) override {
    // QList::move takes the final index of the item: move(1, 0) turns Office, Depot into Depot,
    // Office.
    rows[from.section].move(from.row, to.row);
  }

  // -1 leaves the height to the table, which uses 44 for these rows.
  int heightForRow(sb::TableView *, sb::IndexPath p) override { return p.section == 0 ? 60 : -1; }
  QWidget *viewForHeader(sb::TableView *, int section) override {
    // With null the table falls back to titleForHeader, so section 1 gets a label reading "Sites".
    return section == 0 ? new QLabel(QStringLiteral("custom header")) : nullptr;
  }
  int heightForHeader(sb::TableView *, int section) override { return section == 0 ? 50 : -1; }
  void didSelectRow(sb::TableView *, sb::IndexPath p) override { selected.emplace_back(p.section, p.row); }
  void accessoryButtonTapped(sb::TableView *, sb::IndexPath) override { ++accessoryTaps; }
  // The section is not recorded, because only rows of section 1 carry a switch.
  void switchChanged(sb::TableView *, sb::IndexPath p, bool on) override { switches.emplace_back(p.row, on); }
};

struct Table {
  // Declared before the table, so it is destroyed after it; the table holds pointers to it.
  Sites sites;
  sb::TableView table;
  explicit Table(sb::TableView::Style style = sb::TableView::Style::Plain) : table(style) {
    table.resize(320, 480);
    table.setDataSource(&sites);
    table.setDelegate(&sites);
    // Comes after both setters, since the rows come from the data source and the heights and
    // headers from the delegate.
    table.reloadData();
  }
};

TEST(TableView, SectionsRowsHeadersAndAccessoriesByTheirAddress) {
  Table t;
  ASSERT_TRUE(sb::test::showAndWait(&t.table));
  ASSERT_EQ(t.table.numberOfSections(), 2);
  EXPECT_EQ(t.table.numberOfRows(0), 2);
  EXPECT_EQ(t.table.numberOfRows(1), 3);
  // Addresses outside the model are answered with 0 rows or a null cell, also for one row past the
  // end and for a negative section.
  EXPECT_EQ(t.table.numberOfRows(2), 0);
  EXPECT_EQ(t.table.cellAt({1, 3}), nullptr);
  EXPECT_EQ(t.table.cellAt({-1, 0}), nullptr);
  EXPECT_EQ(t.table.cellAt({1, 1})->text(), QStringLiteral("Store"));

  struct Row {
    sb::IndexPath at;
    Accessory accessory;
    int height;
  };
  const Row rows[] = {{{0, 0}, Accessory::None, 60},
                      {{0, 1}, Accessory::Checkmark, 60},
                      {{1, 0}, Accessory::Disclosure, 44},
                      {{1, 1}, Accessory::Switch, 44},
                      {{1, 2}, Accessory::DetailDisclosure, 44}};
  // Starts at -1 so that a first row at top 0 would pass. It carries over from section 0 to
  // section 1, so the order is checked across the sections too.
  int lastTop = -1;
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << row.at.section << "," << row.at.row);
    sb::TableCell *cell = t.table.cellAt(row.at);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->accessory(), row.accessory);
    // Compares two truth values: a row has an accessory widget exactly when its kind is not None.
    EXPECT_EQ(cell->accessoryWidget() != nullptr, row.accessory != Accessory::None);
    EXPECT_EQ(t.table.rectForRow(row.at).height(), row.height);
    EXPECT_GT(t.table.rectForRow(row.at).top(), lastTop) << "rows stand in their order";
    lastTop = t.table.rectForRow(row.at).top();
    sb::IndexPath hit;
    // The way back from a point to an address: the centre of a row's rectangle has to give that
    // same row.
    ASSERT_TRUE(t.table.indexPathAt(t.table.rectForRow(row.at).center(), &hit));
    EXPECT_EQ(hit, row.at);
  }
  // The cast yields null if the header is not a QLabel, so the ASSERT guards the reads below. The
  // height of 50 comes from heightForHeader.
  auto *custom = qobject_cast<QLabel *>(t.table.headerAt(0));
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->text(), QStringLiteral("custom header"));
  EXPECT_EQ(custom->height(), 50);
  EXPECT_EQ(qobject_cast<QLabel *>(t.table.headerAt(1))->text(), QStringLiteral("Sites"));
  EXPECT_EQ(qobject_cast<QLabel *>(t.table.footerAt(1))->text(), QStringLiteral("3 sites"));
  EXPECT_EQ(t.table.footerAt(0), nullptr);
}

TEST(TableView, TapsSwitchesAndTheInfoButtonReachTheDelegate) {
  Table t;
  ASSERT_TRUE(sb::test::showAndWait(&t.table));
  // Without a position QTest clicks the centre of the widget. The second click is on the upper
  // section, so the recorded order shows the order of taps, not of rows.
  QTest::mouseClick(t.table.cellAt({1, 0}), Qt::LeftButton);
  QTest::mouseClick(t.table.cellAt({0, 1}), Qt::LeftButton);
  EXPECT_EQ(t.sites.selected, (std::vector<std::pair<int, int>>{{1, 0}, {0, 1}}));

  sb::Switch *sw = t.table.cellAt({1, 1})->accessorySwitch();
  ASSERT_NE(sw, nullptr);
  QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(sw->width() / 2, sw->height() / 2));
  // This point is near the left edge, away from the switch. It must neither toggle the switch
  // again nor select the row, so switches keeps one entry and selected keeps two.
  QTest::mouseClick(t.table.cellAt({1, 1}), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(t.sites.switches, (std::vector<std::pair<int, bool>>{{1, true}})) << "a switch row is not selected";
  EXPECT_EQ(t.sites.selected.size(), 2u);

  QTest::mouseClick(t.table.cellAt({1, 2})->accessoryButton(), Qt::LeftButton);
  EXPECT_EQ(t.sites.accessoryTaps, 1);
}

TEST(TableView, EditingDeletesAndMovesOnlyTheRowsTheDataSourceAllows) {
  Table t(sb::TableView::Style::Grouped);
  ASSERT_TRUE(sb::test::showAndWait(&t.table));
  EXPECT_EQ(t.table.cellAt({1, 0})->findChild<QWidget *>(QStringLiteral("editButtons")), nullptr);
  t.table.setEditing(true);
  // Section 0 is refused by canEditRow and canMoveRow, so its cells get no buttons even in editing
  // mode.
  EXPECT_EQ(t.table.cellAt({0, 0})->findChild<QWidget *>(QStringLiteral("editButtons")), nullptr);
  // The button is found by its object name, so renaming it in the cell breaks this lookup.
  auto *del = t.table.cellAt({1, 1})->findChild<QToolButton *>(QStringLiteral("Delete"));
  ASSERT_NE(del, nullptr);
  QTest::mouseClick(del, Qt::LeftButton);
  EXPECT_EQ(t.sites.rows[1], (QStringList{"Office", "Depot"}));
  EXPECT_EQ(t.table.numberOfRows(1), 2);
  // Depot has moved up from row 2 to row 1. Cells are looked up again after each edit, because an
  // edit changes which cell belongs to an address.
  EXPECT_EQ(t.table.cellAt({1, 1})->text(), QStringLiteral("Depot"));

  // moveUp on row 1 asks for a move from {1, 1} to {1, 0}, which the model applies to its list.
  QTest::mouseClick(t.table.cellAt({1, 1})->findChild<QToolButton *>(QStringLiteral("moveUp")), Qt::LeftButton);
  EXPECT_EQ(t.sites.rows[1], (QStringList{"Depot", "Office"}));
  // The model has two rows left here, so -1 and 2 are just outside. The table has to stop these
  // calls itself, because the model's moveRow and commitDelete check nothing.
  EXPECT_FALSE(t.table.moveRow({1, 0}, {1, -1})) << "no row above the first";
  EXPECT_FALSE(t.table.moveRow({1, 1}, {1, 2})) << "no row below the last";
  EXPECT_FALSE(t.table.deleteRow({0, 0})) << "not editable";
  EXPECT_FALSE(t.table.deleteRow({1, 5}));
  EXPECT_EQ(t.sites.rows[0].size(), 2);

  // Taps select nothing while editing.
  QTest::mouseClick(t.table.cellAt({0, 0}), Qt::LeftButton);
  // selected has been empty since the start of the test, so the clicks on Delete and moveUp have
  // not selected a row either.
  EXPECT_TRUE(t.sites.selected.empty());
  t.table.setEditing(false);
  EXPECT_EQ(t.table.cellAt({1, 0})->findChild<QWidget *>(QStringLiteral("editButtons")), nullptr);
}

TEST(TableView, GroupedRowsSitInsetOnTheGroupBackground) {
  Table t(sb::TableView::Style::Grouped);
  ASSERT_TRUE(sb::test::showAndWait(&t.table));
  const QImage shot = sb::test::saveScreenshot(&t.table, QStringLiteral("table_grouped"));
  const QRect row = t.table.rectForRow({1, 0});
  EXPECT_EQ(row.left(), 10);
  // x = 4 falls into the 10 pixel margin beside the row, while the inside point is 4 pixels in
  // from the row's corner. Both use the row's rectangle directly as positions in the screenshot.
  const QPoint outside(4, row.center().y());
  const QPoint inside(row.left() + 4, row.top() + 4);
  EXPECT_TRUE(sb::test::pixelNear(shot, outside, QColor(239, 239, 244), 2)) << sb::test::pixelText(shot, outside);
  EXPECT_TRUE(sb::test::pixelNear(shot, inside, Qt::white, 2)) << sb::test::pixelText(shot, inside);
}

}  // namespace
