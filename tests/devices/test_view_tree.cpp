/*
 * Checks the functions that create, copy and release view profile trees and view folder trees
 * built from raw pointers. Small builders make source trees with predictable values, and the
 * comparison helpers walk two trees side by side, demanding equal contents in separate objects.
 * Without a context the test releases each tree itself; a copy made into a SoapContextWrapper
 * belongs to that context, and a part released early has to be released through it. Double frees
 * and leaks show up only when the tests run under a sanitizer.
 */
#include <gtest/gtest.h>

#include <string>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/devices/support/ViewTree.h"
#include "engine/soap/envelope/SoapContextWrapper.h"

namespace {

namespace mgmt = OrvoBoreaManagementService;

// All fields follow from the id, so two calls with the same arguments give equal but separate
// profiles. Profile(3, "p3", 1) has index 3, is not selected, and holds one item with viewId 30.
// The caller owns the result.
mgmt::ViewProfile *Profile(uint64_t id, const char *name, int matrixItems) {
  auto *p = new mgmt::ViewProfile();
  p->index = static_cast<unsigned>(id % 100);
  p->viewProfileId = id;
  p->name = name;
  p->selected = id % 2 == 0;
  for (int i = 0; i < matrixItems; ++i) {
    auto *item = new mgmt::MatrixItem();
    // The top bit is set, so the value lies beyond the signed 64-bit range and a copy through a
    // narrower type would show.
    item->matrixId = 0x8000000000000000ULL + id;
    item->monitorIndex = static_cast<unsigned>(i);
    item->viewId = id * 10 + i;
    p->matrixItemList.item.push_back(item);
  }
  return p;
}

mgmt::ViewProfileFolder *Folder(unsigned index, const char *name) {
  auto *f = new mgmt::ViewProfileFolder();
  f->index = index;
  f->name = name;
  // Odd indexes are expanded, so the sample tree holds both states: the root (0) is closed and its
  // child (1) is open.
  f->expanded = index % 2 == 1;
  return f;
}

// root { child A { profile 3 }, profile 1 (2 items), profile 2 }
mgmt::ViewProfileFolder *SampleTree() {
  mgmt::ViewProfileFolder *root = Folder(0, "Public Profiles");
  // The last two bytes are one UTF-8 character, so the comparison also covers a name outside
  // ASCII.
  mgmt::ViewProfileFolder *child = Folder(1, "Floor \xC3\xA9");
  child->viewProfileList.item.push_back(Profile(3, "p3", 1));
  root->viewProfileFolderList.item.push_back(child);
  root->viewProfileList.item.push_back(Profile(1, "p1", 2));
  root->viewProfileList.item.push_back(Profile(2, "p2", 0));
  return root;
}

void ExpectSameProfile(const mgmt::ViewProfile &a, const mgmt::ViewProfile &b) {
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.viewProfileId, b.viewProfileId);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.selected, b.selected);
  // The sizes must match before the loop indexes both lists. A failed ASSERT leaves only this
  // helper, and the calling test goes on.
  ASSERT_EQ(a.matrixItemList.item.size(), b.matrixItemList.item.size());
  for (size_t i = 0; i < a.matrixItemList.item.size(); ++i) {
    // Equal pointers would mean the copy shares its items with the source, and releasing both
    // trees would free them twice.
    EXPECT_NE(a.matrixItemList.item[i], b.matrixItemList.item[i]);
    EXPECT_EQ(a.matrixItemList.item[i]->matrixId, b.matrixItemList.item[i]->matrixId);
    EXPECT_EQ(a.matrixItemList.item[i]->monitorIndex, b.matrixItemList.item[i]->monitorIndex);
    EXPECT_EQ(a.matrixItemList.item[i]->viewId, b.matrixItemList.item[i]->viewId);
  }
}

// Recurses once per folder level, so it suits the small sample trees but not the 100,000-level
// tree further down.
void ExpectSameTree(const mgmt::ViewProfileFolder &a, const mgmt::ViewProfileFolder &b) {
  EXPECT_NE(&a, &b);
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.expanded, b.expanded);
  ASSERT_EQ(a.viewProfileFolderList.item.size(), b.viewProfileFolderList.item.size());
  for (size_t i = 0; i < a.viewProfileFolderList.item.size(); ++i)
    ExpectSameTree(*a.viewProfileFolderList.item[i], *b.viewProfileFolderList.item[i]);
  ASSERT_EQ(a.viewProfileList.item.size(), b.viewProfileList.item.size());
  for (size_t i = 0; i < a.viewProfileList.item.size(); ++i)
    ExpectSameProfile(*a.viewProfileList.item[i], *b.viewProfileList.item[i]);
}

TEST(ViewTree, NewProfileGetsAFreshId) {
  mgmt::ViewProfile *a = NewViewProfile();
  mgmt::ViewProfile *b = NewViewProfile();
  // Ids are handed out in steps of one, so no other profile may be created between the two calls.
  EXPECT_EQ(b->viewProfileId, a->viewProfileId + 1);
  EXPECT_TRUE(a->matrixItemList.item.empty());
  ReleaseViewProfile(a);
  ReleaseViewProfile(b);
}

TEST(ViewTree, CopyKeepsIdsNamesOrderAndOutlivesTheSource) {
  mgmt::ViewProfileFolder *source = SampleTree();
  mgmt::ViewProfileFolder *copy = CopyViewProfileFolderTree(source);
  ASSERT_NE(copy, nullptr);
  ExpectSameTree(*copy, *source);
  // The source goes first on purpose: the second comparison then reads the copy alone, against a
  // newly built tree with the same values.
  ReleaseViewProfileFolderTree(source);
  // Still readable after the source is gone (the sanitizer run checks it).
  mgmt::ViewProfileFolder *expected = SampleTree();
  ExpectSameTree(*copy, *expected);
  ReleaseViewProfileFolderTree(expected);
  ReleaseViewProfileFolderTree(copy);
}

TEST(ViewTree, CopyIntoAContextIsOwnedByIt) {
  // Has to outlive each use of the copy, since its end frees whatever the copy still holds.
  SoapContextWrapper context;
  mgmt::ViewProfileFolder *source = SampleTree();
  mgmt::ViewProfileFolder *copy = CopyViewProfileFolderTree(source, &context);
  ASSERT_NE(copy, nullptr);
  ExpectSameTree(*copy, *source);
  ReleaseViewProfileFolderTree(source);
  // Removing one profile from the context leaves the rest to the context.
  mgmt::ViewProfile *single = CopyViewProfile(copy->viewProfileList.item[0], &context);
  // Passing the context takes the profile out of its ownership as well; otherwise the context
  // would free it a second time at the end.
  ReleaseViewProfile(single, &context);
  ReleaseViewProfileFolderTree(copy->viewProfileFolderList.item[0], &context);
  // The released child's pointer is still in this list, so it is dropped before anything can
  // follow it.
  copy->viewProfileFolderList.item.clear();
  // The context frees what is left as it ends; the leak checker sees the rest.
}

TEST(ViewTree, ReleasingNullDoesNothing) {
  ReleaseViewProfileFolderTree(nullptr);
  ReleaseViewFolderTree(nullptr);
  ReleaseViewProfile(nullptr);
  ReleaseView(nullptr);
  // Copying null gives null rather than an empty folder.
  EXPECT_EQ(CopyViewProfileFolderTree(nullptr), nullptr);
  EXPECT_EQ(CopyViewProfile(nullptr), nullptr);
}

// A reply with multi-reference XML can share a folder or make one its own
// descendant; the copy is still a finite tree and both trees free cleanly.
TEST(ViewTree, SharedAndCyclicFoldersAreTakenOnce) {
  mgmt::ViewProfileFolder *root = Folder(0, "root");
  mgmt::ViewProfileFolder *shared = Folder(1, "shared");
  shared->viewProfileList.item.push_back(Profile(5, "p5", 1));
  // The same folder is entered twice, so a walk that does not remember visited folders would copy
  // and free it twice.
  root->viewProfileFolderList.item.push_back(shared);
  root->viewProfileFolderList.item.push_back(shared);
  shared->viewProfileFolderList.item.push_back(root);  // cycle
  root->viewProfileFolderList.item.push_back(nullptr);

  mgmt::ViewProfileFolder *copy = CopyViewProfileFolderTree(root);
  ASSERT_NE(copy, nullptr);
  // Three entries in the source, shared twice and one null, leave a single child in the copy.
  ASSERT_EQ(copy->viewProfileFolderList.item.size(), 1u);
  const mgmt::ViewProfileFolder *sharedCopy = copy->viewProfileFolderList.item[0];
  EXPECT_EQ(sharedCopy->name, "shared");
  // The way back to the root is dropped because the root was already taken, which is what ends the
  // cycle.
  EXPECT_TRUE(sharedCopy->viewProfileFolderList.item.empty());
  ASSERT_EQ(sharedCopy->viewProfileList.item.size(), 1u);
  EXPECT_EQ(sharedCopy->viewProfileList.item[0]->viewProfileId, 5u);

  ReleaseViewProfileFolderTree(copy);
  // The source still holds the cycle and the double entry, so the release too has to free each
  // folder once.
  ReleaseViewProfileFolderTree(root);
}

TEST(ViewTree, DeepTreesNeedNoDeepStack) {
  mgmt::ViewProfileFolder *root = Folder(0, "0");
  mgmt::ViewProfileFolder *at = root;
  // Adds 99,999 folders below the root, one inside the other. Copying or releasing with one call
  // per level could exhaust the stack here.
  for (unsigned i = 1; i < 100000; ++i) {
    mgmt::ViewProfileFolder *next = Folder(i, "n");
    at->viewProfileFolderList.item.push_back(next);
    at = next;
  }
  at->viewProfileList.item.push_back(Profile(9, "leaf", 1));
  mgmt::ViewProfileFolder *copy = CopyViewProfileFolderTree(root);
  ASSERT_NE(copy, nullptr);
  // Only the root is checked, since the recursive tree comparison would itself need a call per
  // level.
  EXPECT_EQ(copy->name, "0");
  ReleaseViewProfileFolderTree(root);
  ReleaseViewProfileFolderTree(copy);
}

TEST(ViewTree, ViewFolderTreeReleasesEveryItemKind) {
  auto *root = new mgmt::ViewFolder();
  auto *child = new mgmt::ViewFolder();
  root->viewFolderList.item.push_back(child);
  auto *view = new mgmt::View();
  // Holds items of different derived types and a null, so the release has to free each by its real
  // type and skip the empty entry.
  view->viewItemList.item = {new mgmt::ViewItem(),
                             new mgmt::SingleStreamViewItem(),
                             new mgmt::MetadataNodeViewItem(),
                             new mgmt::CarouselViewItem(),
                             new mgmt::PanoViewItem(),
                             new mgmt::EMapViewItem(),
                             new mgmt::IOViewItem(),
                             nullptr};
  child->viewList.item.push_back(view);
  child->viewList.item.push_back(view);  // shared: freed once
  auto *carousel = new mgmt::ViewCarousel();
  // Names a view by number and not by pointer, so there is nothing behind it to free.
  carousel->referenceViewIDList.id.push_back(1);
  root->viewCarouselList.item.push_back(carousel);
  root->viewList.item.push_back(new mgmt::View());
  // The leak checker of the sanitizer run sees anything left behind.
  ReleaseViewFolderTree(root);

  auto *single = new mgmt::View();
  single->viewItemList.item.push_back(new mgmt::PanoViewItem());
  // Releasing a lone view also frees the items in its list.
  ReleaseView(single);
}

}  // namespace
