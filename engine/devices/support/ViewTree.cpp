/*
 * Copies and frees nested folder trees without recursion. Copying goes from the root down over a
 * stack of source and copy pairs, while freeing first lists the folders, children first, and only
 * then deletes them, so no list of a deleted folder is read. One set of freed addresses runs
 * through a whole tree release. The context must be the same for a whole tree, since it decides
 * both how objects are made and how they are freed.
 */
#include "engine/devices/support/ViewTree.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/devices/support/GenerateUniqueId.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/management/support/ManagementTypeIds.h"

namespace mgmt = OrvoBoreaManagementService;
using SoapBindings::ManagementTypeId;

namespace {

template <typename T>
void Release(T *object, SoapContextWrapper *context) {
  if (!object) return;
  if (context)
    context->Delete(object);
  else
    delete object;
}

mgmt::ViewProfileFolder *NewFolder(SoapContextWrapper *context) {
  return context ? context->New(mgmt::soap_new_ViewProfileFolder) : new mgmt::ViewProfileFolder();
}

mgmt::MatrixItem *NewMatrixItem(SoapContextWrapper *context) {
  return context ? context->New(mgmt::soap_new_MatrixItem) : new mgmt::MatrixItem();
}

// Decides by the runtime type whether ReleaseViewOnce frees an item. A type without a case here,
// or a number managementTypeId does not know, gives false, so a new kind of view item needs a
// case.
bool IsViewItemType(long soapType) {
  ManagementTypeId id;
  if (!SoapBindings::managementTypeId(soapType, &id)) return false;
  switch (id) {
    case ManagementTypeId::ViewItem:
    case ManagementTypeId::SingleStreamViewItem:
    case ManagementTypeId::MetadataNodeViewItem:
    case ManagementTypeId::CarouselViewItem:
    case ManagementTypeId::PanoViewItem:
    case ManagementTypeId::EMapViewItem:
    case ManagementTypeId::IOViewItem:
      return true;
    default:
      return false;
  }
}

// Visits every folder reachable from `root` once, children before their
// parent (the order in which a tree can be freed).
template <typename Folder, typename ChildList>
std::vector<Folder *> FoldersChildrenFirst(Folder *root, ChildList Folder::*children) {
  // For a root holding A and B, with C inside A, the result is C, A, B, root.
  std::vector<Folder *> order;
  std::unordered_set<Folder *> seen{root};
  std::vector<std::pair<Folder *, size_t>> path{{root, 0}};
  while (!path.empty()) {
    auto &top = path.back();
    const auto &items = (top.first->*children).item;
    if (top.second < items.size()) {
      // The index moves on before the push: emplace_back may move the vector's storage, so top
      // must not be used after it.
      Folder *child = items[top.second++];
      // Marked when first met, so a link back to an ancestor still on the path is passed over and
      // the loop ends.
      if (child && seen.insert(child).second) path.emplace_back(child, 0);
    } else {
      order.push_back(top.first);
      path.pop_back();
    }
  }
  return order;
}

// What one release has freed already: an object that a reply shares between
// two parents is freed once.
using Released = std::unordered_set<const void *>;

void ReleaseProfileOnce(mgmt::ViewProfile *profile, SoapContextWrapper *context, Released &released) {
  // The insert tests and marks in one step, before the profile is read: on a second meeting it is
  // already freed and only its address may be used.
  if (!profile || !released.insert(profile).second) return;
  for (mgmt::MatrixItem *item : profile->matrixItemList.item)
    if (item && released.insert(item).second) Release(item, context);
  profile->matrixItemList.item.clear();
  Release(profile, context);
}

void ReleaseViewOnce(mgmt::View *view, SoapContextWrapper *context, Released &released) {
  if (!view || !released.insert(view).second) return;
  for (mgmt::ViewItem *item : view->viewItemList.item)
    if (item && IsViewItemType(item->soap_type()) && released.insert(item).second) Release(item, context);
  view->viewItemList.item.clear();
  Release(view, context);
}

}  // namespace

mgmt::ViewProfile *NewViewProfile(SoapContextWrapper *context) {
  mgmt::ViewProfile *profile = context ? context->New(mgmt::soap_new_ViewProfile) : new mgmt::ViewProfile();
  if (profile) profile->viewProfileId = GenerateUniqueId();
  return profile;
}

mgmt::ViewProfile *CopyViewProfile(const mgmt::ViewProfile *source, SoapContextWrapper *context) {
  if (!source) return nullptr;
  mgmt::ViewProfile *copy = NewViewProfile(context);
  if (!copy) return nullptr;
  copy->index = source->index;
  // Replaces the fresh id that NewViewProfile drew, so the copy keeps the identity of its source.
  copy->viewProfileId = source->viewProfileId;
  copy->name = source->name;
  copy->selected = source->selected;
  for (const mgmt::MatrixItem *item : source->matrixItemList.item) {
    if (!item) continue;
    mgmt::MatrixItem *itemCopy = NewMatrixItem(context);
    // A failed item ends the loop, not the copy: the profile comes back with the items made so
    // far.
    if (!itemCopy) break;
    itemCopy->matrixId = item->matrixId;
    itemCopy->monitorIndex = item->monitorIndex;
    itemCopy->viewId = item->viewId;
    copy->matrixItemList.item.push_back(itemCopy);
  }
  return copy;
}

mgmt::ViewProfileFolder *CopyViewProfileFolderTree(const mgmt::ViewProfileFolder *source, SoapContextWrapper *context) {
  if (!source) return nullptr;
  // A folder met a second time (shared, or its own ancestor) is not copied
  // again: a hostile reply cannot make the copy grow without bound.
  std::unordered_set<const mgmt::ViewProfileFolder *> seen{source};
  std::vector<std::pair<const mgmt::ViewProfileFolder *, mgmt::ViewProfileFolder *>> pending;
  mgmt::ViewProfileFolder *root = NewFolder(context);
  if (!root) return nullptr;
  pending.emplace_back(source, root);
  while (!pending.empty()) {
    const mgmt::ViewProfileFolder *from = pending.back().first;
    mgmt::ViewProfileFolder *to = pending.back().second;
    pending.pop_back();
    to->index = from->index;
    to->name = from->name;
    to->expanded = from->expanded;
    for (const mgmt::ViewProfileFolder *child : from->viewProfileFolderList.item) {
      if (!child || !seen.insert(child).second) continue;
      mgmt::ViewProfileFolder *childCopy = NewFolder(context);
      // Ends only this folder's subfolders; its profiles and the folders already pending are still
      // copied, so the result can be an incomplete tree.
      if (!childCopy) break;
      // Linked here in source order, so the last-in, first-out order of pending decides when a
      // copy is filled, not where it stands.
      to->viewProfileFolderList.item.push_back(childCopy);
      pending.emplace_back(child, childCopy);
    }
    // Profiles are not tracked in seen: one listed by two folders gets a copy under each.
    for (const mgmt::ViewProfile *profile : from->viewProfileList.item) {
      mgmt::ViewProfile *profileCopy = CopyViewProfile(profile, context);
      if (profileCopy) to->viewProfileList.item.push_back(profileCopy);
    }
  }
  return root;
}

// The set lives for this call only, so two profiles that share a matrix item must not be released
// by separate calls.
void ReleaseViewProfile(mgmt::ViewProfile *profile, SoapContextWrapper *context) {
  Released released;
  ReleaseProfileOnce(profile, context, released);
}

void ReleaseViewProfileFolderTree(mgmt::ViewProfileFolder *folder, SoapContextWrapper *context) {
  if (!folder) return;
  Released released;
  for (mgmt::ViewProfileFolder *each : FoldersChildrenFirst(folder, &mgmt::ViewProfileFolder::viewProfileFolderList)) {
    for (mgmt::ViewProfile *profile : each->viewProfileList.item) ReleaseProfileOnce(profile, context, released);
    each->viewProfileList.item.clear();
    // Only drops the links: each subfolder has its own place in the order, and in a cycle a link
    // may lead to a folder not yet freed.
    each->viewProfileFolderList.item.clear();
    Release(each, context);
  }
}

void ReleaseView(mgmt::View *view, SoapContextWrapper *context) {
  Released released;
  ReleaseViewOnce(view, context, released);
}

void ReleaseViewFolderTree(mgmt::ViewFolder *folder, SoapContextWrapper *context) {
  if (!folder) return;
  Released released;
  for (mgmt::ViewFolder *each : FoldersChildrenFirst(folder, &mgmt::ViewFolder::viewFolderList)) {
    // The set spans all folders, so a view listed by two of them is freed at the first and skipped
    // at the second.
    for (mgmt::View *view : each->viewList.item) ReleaseViewOnce(view, context, released);
    for (mgmt::ViewCarousel *carousel : each->viewCarouselList.item)
      if (carousel && released.insert(carousel).second) Release(carousel, context);
    each->viewList.item.clear();
    each->viewCarouselList.item.clear();
    each->viewFolderList.item.clear();
    Release(each, context);
  }
}
