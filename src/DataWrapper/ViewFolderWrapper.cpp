/*
 * Builds, copies and frees the folder tree and reads its children by number. A folder's destructor
 * deletes its children, so an object may belong to one folder only; the Add methods check just the
 * receiving folder's own list for duplicates. AddFolder also refuses cycles, which keeps the
 * recursive copy and delete finite.
 */
#include "src/DataWrapper/ViewFolderWrapper.h"

#include <algorithm>

#include "engine/devices/support/GenerateUniqueId.h"
#include "src/DataWrapper/LayoutWrapper.h"

namespace {

template <typename T>
T* At(const std::vector<T*>& list, int32_t number) {
  if (number < 0 || static_cast<size_t>(number) >= list.size()) return nullptr;
  return list[static_cast<size_t>(number)];
}

template <typename T>
bool Holds(const std::vector<T*>& list, const T* object) {
  return std::find(list.begin(), list.end(), object) != list.end();
}

}  // namespace

// Replaces the member's default id of 0 with a generated one.
CViewCarouselInfo::CViewCarouselInfo() : viewCarouselId_(GenerateUniqueId()) {}

void CViewCarouselInfo::CopyFrom(const IViewCarouselInfo* other) {
  // Copying goes through the interface, so any implementation can be the source. The id is taken
  // over as well, so the result carries the same identity.
  if (!other || other == this) return;
  SetIndex(other->GetIndex());
  SetName(other->GetName());
  SetDisplayDuration(other->GetDisplayDuration());
  SetId(other->GetId());
  other->GetViewIdList(referenceViewIDList_);
}

CViewFolderWrapper::CViewFolderWrapper(const CViewFolderWrapper& other)
    : IViewFolderWrapper(), index_(other.index_), name_(other.name_), expanded_(other.expanded_) {
  // Recurses through this same constructor, one level of the tree at a time.
  for (const CViewFolderWrapper* folder : other.viewFolderList_)
    viewFolderList_.push_back(new CViewFolderWrapper(*folder));
  for (const CLayoutWrapper* view : other.viewList_) viewList_.push_back(new CLayoutWrapper(*view));
  // The carousel's copy constructor keeps the id; only its default constructor draws a new one.
  for (const CViewCarouselInfo* carousel : other.viewCarouselList_)
    viewCarouselList_.push_back(new CViewCarouselInfo(*carousel));
}

CViewFolderWrapper::~CViewFolderWrapper() {
  for (CViewFolderWrapper* folder : viewFolderList_) delete folder;
  // Deleting needs the complete CLayoutWrapper type, which the header only declares.
  for (CLayoutWrapper* view : viewList_) delete view;
  for (CViewCarouselInfo* carousel : viewCarouselList_) delete carousel;
}

IViewFolderWrapper* CViewFolderWrapper::GetFolder(int32_t number) const { return At(viewFolderList_, number); }
ILayoutWrapper* CViewFolderWrapper::GetView(int32_t number) const { return At(viewList_, number); }
IViewCarouselInfo* CViewFolderWrapper::GetCarousel(int32_t number) const { return At(viewCarouselList_, number); }

bool CViewFolderWrapper::AddFolder(IViewFolderWrapper* folder) {
  // The cast gives null both for a null argument and for a foreign implementation, so one test
  // covers both.
  CViewFolderWrapper* concrete = dynamic_cast<CViewFolderWrapper*>(folder);
  if (!concrete || Holds(viewFolderList_, concrete)) return false;
  // A folder inside its own subtree would be deleted twice and copied
  // without end.
  std::vector<const CViewFolderWrapper*> pending{concrete};
  // Walks the candidate's subtree, starting with the candidate itself, so adding a folder to
  // itself fails too. If root holds A and A holds B, adding root to B visits root, A, then B, and
  // is refused.
  while (!pending.empty()) {
    const CViewFolderWrapper* f = pending.back();
    pending.pop_back();
    if (f == this) return false;
    pending.insert(pending.end(), f->viewFolderList_.begin(), f->viewFolderList_.end());
  }
  viewFolderList_.push_back(concrete);
  return true;
}

bool CViewFolderWrapper::AddView(ILayoutWrapper* view) {
  CLayoutWrapper* concrete = dynamic_cast<CLayoutWrapper*>(view);
  if (!concrete || Holds(viewList_, concrete)) return false;
  viewList_.push_back(concrete);
  return true;
}

bool CViewFolderWrapper::AddCarousel(IViewCarouselInfo* carousel) {
  CViewCarouselInfo* concrete = dynamic_cast<CViewCarouselInfo*>(carousel);
  if (!concrete || Holds(viewCarouselList_, concrete)) return false;
  viewCarouselList_.push_back(concrete);
  return true;
}
