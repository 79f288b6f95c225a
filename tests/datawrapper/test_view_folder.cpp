// View carousels and folders: defaults, id lists, ownership of the subtree
// and deep copies.
#include <gtest/gtest.h>

#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"

namespace {

// Another implementation of the interfaces, which a folder must refuse.
class ForeignFolder : public IViewFolderWrapper {
 public:
  // The answers are fixed and empty, since the test only hands the object to AddFolder. The bodies
  // are there because every pure virtual function needs one before an object can be created.
  int32_t GetIndex() const override { return 0; }
  QString GetName() const override { return {}; }
  bool IsExpanded() const override { return false; }
  int32_t GetFolderCount() const override { return 0; }
  int32_t GetViewCount() const override { return 0; }
  int32_t GetCarouselCount() const override { return 0; }
  IViewFolderWrapper* GetFolder(int32_t) const override { return nullptr; }
  ILayoutWrapper* GetView(int32_t) const override { return nullptr; }
  IViewCarouselInfo* GetCarousel(int32_t) const override { return nullptr; }
  void SetIndex(int32_t) override {}
  void SetName(const QString&) override {}
  void SetExpanded(bool) override {}
  bool AddFolder(IViewFolderWrapper*) override { return false; }
  bool AddView(ILayoutWrapper*) override { return false; }
  bool AddCarousel(IViewCarouselInfo*) override { return false; }
};

// Returns a root that the caller must delete, which frees the whole tree. The root holds an
// unnamed view and the folder "Floor 1"; that folder holds the view "Entrance" with one cell and a
// carousel that shows it.
CViewFolderWrapper* SampleTree() {
  auto* root = new CViewFolderWrapper();
  root->SetName(QStringLiteral("Private Views"));
  root->SetExpanded(true);
  auto* sub = new CViewFolderWrapper();
  sub->SetIndex(2);
  sub->SetName(QStringLiteral("Floor 1"));
  auto* view = new CLayoutWrapper();
  view->SetName(QStringLiteral("Entrance"));
  view->AddCell(kLayoutCellSingleStream, 0, 0, 1, 1);
  sub->AddView(view);
  auto* carousel = new CViewCarouselInfo();
  // The carousel refers to the view by id and not by pointer, so it neither owns the view nor
  // keeps it alive. A copied tree has to keep its view ids for this link to hold.
  carousel->AddViewId(view->GetId());
  sub->AddCarousel(carousel);
  root->AddFolder(sub);
  root->AddView(new CLayoutWrapper());
  return root;
}

TEST(ViewCarouselTest, NewCarouselDefaultsAndIdLists) {
  CViewCarouselInfo first;
  CViewCarouselInfo second;
  EXPECT_EQ(second.GetDisplayDuration(), 10);
  EXPECT_EQ(second.GetIndex(), 0);
  EXPECT_TRUE(second.GetName().isEmpty());
  EXPECT_NE(second.GetId(), first.GetId());
  // Filled beforehand so that the empty result shows the list being replaced.
  QList<quint64> ids{1, 2, 3};
  second.GetViewIdList(ids);
  EXPECT_TRUE(ids.isEmpty());  // replaced, not appended to

  second.AddViewId(5);
  // Adding the same id again is allowed, and both entries stay: this is an ordered list, not a
  // set.
  second.AddViewId(5);
  second.GetViewIdList(ids);
  EXPECT_EQ(ids, (QList<quint64>{5, 5}));
  // Replaces the whole list, so {5, 5} becomes {7} and not {5, 5, 7}.
  second.SetViewIdList({7});
  second.GetViewIdList(ids);
  EXPECT_EQ(ids, (QList<quint64>{7}));

  second.SetIndex(4);
  second.SetName(QStringLiteral("Tour"));
  second.SetDisplayDuration(30);
  second.SetId(99);
  // Copies the id along with everything else: first gives up the one it drew and becomes 99, so
  // two carousels now have the same id.
  first.CopyFrom(&second);
  EXPECT_EQ(first.GetIndex(), 4);
  EXPECT_EQ(first.GetName(), QStringLiteral("Tour"));
  EXPECT_EQ(first.GetDisplayDuration(), 30);
  EXPECT_EQ(first.GetId(), 99u);
  first.GetViewIdList(ids);
  EXPECT_EQ(ids, (QList<quint64>{7}));
}

TEST(ViewFolderTest, GettersAnswerNullOutsideTheLists) {
  CViewFolderWrapper* root = SampleTree();
  EXPECT_EQ(root->GetFolderCount(), 1);
  EXPECT_EQ(root->GetViewCount(), 1);
  EXPECT_EQ(root->GetCarouselCount(), 0);
  // An index equal to the count is the first one past the end and catches a check that is off by
  // one.
  EXPECT_EQ(root->GetView(root->GetViewCount()), nullptr);
  EXPECT_EQ(root->GetView(-1), nullptr);
  EXPECT_EQ(root->GetFolder(1), nullptr);
  EXPECT_EQ(root->GetCarousel(0), nullptr);
  ASSERT_NE(root->GetFolder(0), nullptr);
  EXPECT_EQ(root->GetFolder(0)->GetName(), QStringLiteral("Floor 1"));
  EXPECT_EQ(root->GetFolder(0)->GetView(0)->GetName(), QStringLiteral("Entrance"));
  // Frees the subfolder, both views and the carousel as well; deleting any of them separately
  // would free it twice.
  delete root;
}

TEST(ViewFolderTest, OnlyObjectsOfTheFamilyAreAddedAndNeverTwice) {
  CViewFolderWrapper folder;
  // May live on the stack because the folder refuses it and so never comes to own it.
  ForeignFolder foreign;
  EXPECT_FALSE(folder.AddFolder(&foreign));
  EXPECT_FALSE(folder.AddFolder(nullptr));
  EXPECT_FALSE(folder.AddView(nullptr));
  EXPECT_FALSE(folder.AddCarousel(nullptr));
  // A folder that held itself would be reached again while its own contents are being deleted.
  EXPECT_FALSE(folder.AddFolder(&folder));  // itself
  EXPECT_EQ(folder.GetFolderCount(), 0);

  // Created with new because the folder deletes what it accepts; the test itself must not delete
  // child, grandchild or view.
  auto* child = new CViewFolderWrapper();
  ASSERT_TRUE(folder.AddFolder(child));
  EXPECT_FALSE(folder.AddFolder(child));  // would be deleted twice
  auto* grandchild = new CViewFolderWrapper();
  ASSERT_TRUE(child->AddFolder(grandchild));
  // The chain is folder, child, grandchild, so the refused folder is two levels up. A check
  // against the direct parent alone would let the cycle through.
  EXPECT_FALSE(grandchild->AddFolder(&folder));  // an ancestor: a cycle
  auto* view = new CLayoutWrapper();
  ASSERT_TRUE(folder.AddView(view));
  EXPECT_FALSE(folder.AddView(view));
  // The refused second adds must not have left an entry behind.
  EXPECT_EQ(folder.GetFolderCount(), 1);
  EXPECT_EQ(folder.GetViewCount(), 1);
}

TEST(ViewFolderTest, ACopiedTreeOwnsItsOwnObjects) {
  CViewFolderWrapper* original = SampleTree();
  // Both ids are saved as plain values, since the view id is needed again after the original tree
  // has been deleted.
  const uint64_t viewId = original->GetFolder(0)->GetView(0)->GetId();
  const uint64_t carouselId = original->GetFolder(0)->GetCarousel(0)->GetId();
  auto* copy = new CViewFolderWrapper(*original);
  EXPECT_EQ(copy->GetName(), QStringLiteral("Private Views"));
  EXPECT_TRUE(copy->IsExpanded());
  ASSERT_EQ(copy->GetFolderCount(), 1);
  IViewFolderWrapper* sub = copy->GetFolder(0);
  EXPECT_NE(sub, original->GetFolder(0));
  EXPECT_EQ(sub->GetIndex(), 2);
  EXPECT_NE(sub->GetView(0), original->GetFolder(0)->GetView(0));
  // The copied view keeps its id instead of drawing a new one, so the id in the copied carousel
  // still leads to a view in the same tree. It is checked separately because IsEqual does not look
  // at ids.
  EXPECT_EQ(sub->GetView(0)->GetId(), viewId);
  EXPECT_TRUE(sub->GetView(0)->IsEqual(original->GetFolder(0)->GetView(0)));
  EXPECT_EQ(sub->GetCarousel(0)->GetId(), carouselId);

  // Deleting the original leaves the copy whole (sanitizers see any sharing).
  delete original;
  EXPECT_EQ(copy->GetFolder(0)->GetView(0)->GetCellCount(), 1);
  QList<quint64> ids;
  // The id list is read only after the original carousel is gone, so the copy must hold a list of
  // its own.
  copy->GetFolder(0)->GetCarousel(0)->GetViewIdList(ids);
  EXPECT_EQ(ids, (QList<quint64>{viewId}));
  delete copy;
}

}  // namespace
