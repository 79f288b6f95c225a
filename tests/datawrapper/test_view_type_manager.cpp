// View type manager: the built-in layouts, server types from 100 with their
// one-generation delay of deletion, and the factory operations.
#include <gtest/gtest.h>

#include <memory>

#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "src/DataWrapper/ViewTypeManager.h"

namespace {

// Counts its live instances, so a test sees which layouts were deleted.
class CountedLayout : public CLayoutWrapper {
 public:
  // The counter is borrowed, so the int must outlive the layouts that point to it. The generation
  // test therefore declares its counters outside the block that holds the manager.
  explicit CountedLayout(int* alive) : alive_(alive) { ++*alive_; }
  ~CountedLayout() override { --*alive_; }

 private:
  int* alive_;
};

// Raises the counter by count and hands out raw pointers that the test never deletes itself; the
// list given to the manager carries them on. Prefix "A" with count 3 gives A0, A1 and A2, so a
// name tells both the list and the place in it.
std::vector<SViewTypeInfo> ServerList(int* alive, int count, const QString& prefix) {
  std::vector<SViewTypeInfo> list;
  for (int i = 0; i < count; ++i) {
    SViewTypeInfo info;
    auto* layout = new CountedLayout(alive);
    layout->SetName(prefix + QString::number(i));
    info.layout = layout;
    // The same id on each entry means that the 100, 101 and 102 expected later can only come from
    // the manager's own numbering.
    info.id = 7;  // whatever the caller put here
    info.key = layout->GetName();
    list.push_back(info);
  }
  return list;
}

// Checks the built-in table by id. A layout's id is also its index in the list, so list[row.id]
// and GetLayout(row.id) must lead to the same layout. The rows leave out ids 7 to 10, which are
// covered only by the list size.
TEST(ViewTypeManagerTest, BuiltInLayoutTable) {
  CViewTypeManager manager;
  struct Row {
    int32_t id;
    const char* name;
    const char* key;
    int32_t cells;
  } rows[] = {{0, "View 1x1", "View1x1", 1},   {1, "View 2x2", "View2x2", 4},   {2, "View 1+5", "View1+5", 6},
              {3, "View 3x3", "View3x3", 9},   {4, "View 2+8", "View2+8", 10},  {5, "View 1+12", "View1+12", 13},
              {6, "View 4x4", "View4x4", 16},  {11, "View 9x9", "View9x9", 81}, {12, "View 10x10", "View10x10", 100},
              {13, "View 3x4", "View3x4", 12}, {14, "View 6x8", "View6x8", 48}};
  const std::vector<SViewTypeInfo> list = manager.GetBuiltInLayoutList();
  // Asserted rather than expected, because the loop indexes the list with ids up to 14 and a
  // shorter list would be read past its end.
  ASSERT_EQ(list.size(), 15u);
  for (const Row& row : rows) {
    ILayoutWrapper* layout = manager.GetLayout(row.id);
    ASSERT_NE(layout, nullptr) << row.id;
    EXPECT_EQ(layout->GetName(), QString::fromLatin1(row.name));
    EXPECT_EQ(layout->GetCellCount(), row.cells) << row.name;
    EXPECT_EQ(list[row.id].key, QString::fromLatin1(row.key));
    EXPECT_EQ(list[row.id].id, row.id);
    // Compares pointers: the list must refer to the manager's own layout object, not to a copy of
    // it.
    EXPECT_EQ(list[row.id].layout, layout);
  }
  // The edges of the id ranges: 15 is one past the last built-in id, 99 is just below the server
  // range, -1 is negative, and 100 is the first server id while no server list has been set.
  for (int32_t id : {15, 99, -1, 100}) EXPECT_EQ(manager.GetLayout(id), nullptr) << id;
}

TEST(ViewTypeManagerTest, BuiltInCellsStandInTableOrder) {
  CViewTypeManager manager;
  struct Cell {
    int32_t row, col, rowSpan, colSpan;
  };
  // Reads a layout out cell by cell, in index order, and checks on the way that each cell is
  // plain. The layout pointer is used unchecked, so the id must be a built-in one.
  auto cells = [&](int32_t id) {
    std::vector<Cell> out;
    ILayoutWrapper* l = manager.GetLayout(id);
    for (int32_t i = 0; i < l->GetCellCount(); ++i) {
      Cell c;
      l->GetCellPosition(i, c.row, c.col, c.rowSpan, c.colSpan);
      EXPECT_EQ(l->Type(i), kLayoutCellPlain);
      out.push_back(c);
    }
    return out;
  };
  const std::vector<Cell> onePlusFive = cells(2);
  // A 3 by 3 grid whose first cell covers the upper left 2 by 2 squares. The other five follow row
  // by row: column 2 of rows 0 and 1, then the three squares of row 2. That makes 4 + 5 = 9
  // squares.
  const Cell expected[] = {{0, 0, 2, 2}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 0, 1, 1}, {2, 1, 1, 1}, {2, 2, 1, 1}};
  ASSERT_EQ(onePlusFive.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(onePlusFive[i].row, expected[i].row) << i;
    EXPECT_EQ(onePlusFive[i].col, expected[i].col) << i;
    EXPECT_EQ(onePlusFive[i].rowSpan, expected[i].rowSpan) << i;
  }
  const std::vector<Cell> twoPlusEight = cells(4);
  // Two cells of double size share the top, at columns 0 and 2, so the first small cell can only
  // start at row 2. With 2 * 4 + 8 = 16 squares the grid is 4 by 4.
  EXPECT_EQ(twoPlusEight[0].rowSpan, 2);
  EXPECT_EQ(twoPlusEight[1].col, 2);
  EXPECT_EQ(twoPlusEight[1].colSpan, 2);
  EXPECT_EQ(twoPlusEight[2].row, 2);
  const std::vector<Cell> onePlusTwelve = cells(5);
  // Cells 1 and 2 take columns 2 and 3 beside the large cell, and cell 3 begins the next row. The
  // count is again 4 + 12 = 16 squares.
  EXPECT_EQ(onePlusTwelve[1].col, 2);
  EXPECT_EQ(onePlusTwelve[2].col, 3);
  EXPECT_EQ(onePlusTwelve[3].row, 1);
  // The density level rises with the number of cells: 1 cell gives 0, 9 cells give 1 and 16 cells
  // give 2.
  EXPECT_EQ(manager.GetLayout(0)->GetDensityLevel(), 0);
  EXPECT_EQ(manager.GetLayout(3)->GetDensityLevel(), 1);
  EXPECT_EQ(manager.GetLayout(6)->GetDensityLevel(), 2);
}

// Tells the three ways to get a layout apart by id: creating by type and cloning give a new id,
// copying keeps the id of its source. The results belong to the caller, hence the unique_ptr
// around them.
TEST(ViewTypeManagerTest, CreateCloneAndCopy) {
  CViewTypeManager manager;
  ILayoutWrapper* builtIn = manager.GetLayout(3);
  // Noted before anything is created, so that the later comparison shows that creating from the
  // built-in layout left its id alone.
  const uint64_t builtInId = builtIn->GetId();
  std::unique_ptr<ILayoutWrapper> a(manager.CreateLayoutByType(3));
  std::unique_ptr<ILayoutWrapper> b(manager.CreateLayoutByType(3));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(a->GetId(), b->GetId());
  EXPECT_NE(a->GetId(), builtInId);
  EXPECT_TRUE(a->IsEqual(builtIn));
  EXPECT_TRUE(b->IsEqual(builtIn));
  EXPECT_EQ(builtIn->GetId(), builtInId);
  EXPECT_EQ(manager.CreateLayoutByType(15), nullptr);

  // Gives the layout a state that a fresh one of type 3 need not have, so that the copy has
  // something to carry over.
  a->SetIndex(5);
  a->SetSelected(true);
  std::unique_ptr<ILayoutWrapper> copy(manager.CopyLayout(a.get()));
  EXPECT_EQ(copy->GetId(), a->GetId());
  EXPECT_EQ(copy->GetIndex(), 5);
  EXPECT_TRUE(copy->IsSelected());
  std::unique_ptr<ILayoutWrapper> clone(manager.CloneLayout(a.get()));
  EXPECT_NE(clone->GetId(), a->GetId());
  // Equal although the ids differ, so IsEqual must not take the id into account.
  EXPECT_TRUE(clone->IsEqual(a.get()));
  EXPECT_EQ(manager.CopyLayout(nullptr), nullptr);
  EXPECT_EQ(manager.CloneLayout(nullptr), nullptr);

  // release() gives up the unique_ptr's ownership first; otherwise the layout would be deleted a
  // second time at the end of the test. The null calls after it must simply do nothing.
  manager.DeleteLayout(a.release());
  manager.DeleteLayout(nullptr);
  manager.DeleteViewCarousel(nullptr);
  manager.DeleteViewFolder(nullptr);

  IViewCarouselInfo* carousel = manager.CreateViewCarousel();
  carousel->SetName(QStringLiteral("c"));
  IViewCarouselInfo* carouselCopy = manager.CopyViewCarousel(carousel);
  EXPECT_EQ(carouselCopy->GetId(), carousel->GetId());
  EXPECT_EQ(carouselCopy->GetName(), QStringLiteral("c"));
  EXPECT_EQ(manager.CopyViewCarousel(nullptr), nullptr);
  // The original and its copy share an id but are separate objects, so each needs its own delete.
  manager.DeleteViewCarousel(carousel);
  manager.DeleteViewCarousel(carouselCopy);
  IViewFolderWrapper* folder = manager.CreateViewFolder();
  folder->AddView(manager.CreateLayoutByType(0));
  EXPECT_EQ(folder->GetViewCount(), 1);
  manager.DeleteViewFolder(folder);
}

// Follows lists A to E through the manager. It keeps the current list and the one before it, so a
// layout pointer handed out earlier survives one change of list and goes with the second.
TEST(ViewTypeManagerTest, ServerTypesAreRenumberedAndFreedOneGenerationLate) {
  int aliveA = 0, aliveB = 0, aliveC = 0;
  {
    CViewTypeManager manager;
    EXPECT_EQ(manager.GetLayout(100), nullptr);

    manager.SetServerLayoutList(ServerList(&aliveA, 3, QStringLiteral("A")));
    const std::vector<SViewTypeInfo> list = manager.GetServerLayoutList();
    ASSERT_EQ(list.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list[i].id, 100 + i);
    EXPECT_EQ(manager.GetLayout(102)->GetName(), QStringLiteral("A2"));
    EXPECT_EQ(manager.GetLayout(103), nullptr);

    // Held across the change to list B, to show that the old object can still be read and not
    // merely that it is still counted.
    ILayoutWrapper* heldA = manager.GetLayout(100);
    manager.SetServerLayoutList(ServerList(&aliveB, 2, QStringLiteral("B")));
    EXPECT_EQ(aliveA, 3);  // still alive in the previous list
    EXPECT_EQ(heldA->GetName(), QStringLiteral("A0"));
    // With C current and B previous, A is two generations old: its count drops from 3 to 0 while
    // both layouts of B stay alive.
    manager.SetServerLayoutList(ServerList(&aliveC, 1, QStringLiteral("C")));
    EXPECT_EQ(aliveA, 0);
    EXPECT_EQ(aliveB, 2);
    EXPECT_EQ(manager.GetLayout(100)->GetName(), QStringLiteral("C0"));
    EXPECT_EQ(manager.GetLayout(101), nullptr);

    // After a clear no server type resolves; what was handed out stays
    // alive until the next list arrives.
    ILayoutWrapper* heldC = manager.GetLayout(100);
    // Clearing hides the server types but frees nothing: the two layouts of B are still counted
    // afterwards, and so is the one of C.
    manager.ClearServerLayoutList();
    EXPECT_EQ(manager.GetLayout(100), nullptr);
    EXPECT_TRUE(manager.GetServerLayoutList().empty());
    EXPECT_EQ(heldC->GetName(), QStringLiteral("C0"));
    EXPECT_EQ(aliveB, 2);
    // An empty list counts as the next list too, and its arrival frees both B and C.
    manager.SetServerLayoutList({});
    EXPECT_EQ(aliveB, 0);
    EXPECT_EQ(aliveC, 0);

    // A layout that comes back in the next list is not freed with the old one.
    std::vector<SViewTypeInfo> again = ServerList(&aliveA, 1, QStringLiteral("D"));
    // The same pointer is passed three times, so it stands in the old and the new list at once.
    // Freeing the old list without looking for it in the new one would leave GetLayout(100) with a
    // deleted object.
    manager.SetServerLayoutList(again);
    manager.SetServerLayoutList(again);
    manager.SetServerLayoutList(again);
    EXPECT_EQ(aliveA, 1);
    EXPECT_EQ(manager.GetLayout(100)->GetName(), QStringLiteral("D0"));
    // Leaves D as the previous list and E as the current one, so that the manager's destructor has
    // both generations to free. The two counts after the block check this.
    manager.SetServerLayoutList(ServerList(&aliveB, 1, QStringLiteral("E")));
  }
  EXPECT_EQ(aliveA, 0);
  EXPECT_EQ(aliveB, 0);
}

}  // namespace
