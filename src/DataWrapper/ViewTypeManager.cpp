/*
 * Serves layout templates by type id and creates, copies and deletes layouts, carousels and
 * folders for callers. Built-in templates are made once in the constructor; server templates
 * arrive through SetServerLayoutList. An id is a position in its list, offset by
 * kFirstServerViewType for the server's. Replaced or cleared server layouts are not freed at once
 * but by a later SetServerLayoutList or the destructor, so a pointer from GetLayout outlives the
 * change that retires its layout.
 */
#include "src/DataWrapper/ViewTypeManager.h"

#include <set>

#include "engine/devices/support/GenerateUniqueId.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"

namespace {

// Row and column of the block's top left corner, counted from 0.
struct BigCell {
  int32_t row, col;  // a 2 x 2 cell
};

// One built-in type: `rows` x `cols` of 1x1 cells, of which the big cells
// cover some 2 x 2 blocks.
struct BuiltInType {
  // A null name marks a generated square type, whose name and key are built from its rows and
  // columns.
  const char* name;
  const char* key;
  int32_t rows, cols;
  std::vector<BigCell> big;
};

// The n x n types between 3x3 and 3x4 are made from these patterns.
const char kSquareNamePattern[] = "View %1x%2";
constexpr int32_t kFirstGeneratedSquare = 4;
constexpr int32_t kLastGeneratedSquare = 10;

// The order decides the type ids: the six fixed types get 0 to 5, the squares 4x4 to 10x10 get 6
// to 12, then 3x4 gets 13 and 6x8 gets 14. Inserting a type anywhere but at the end shifts the ids
// after it.
std::vector<BuiltInType> BuiltInTypes() {
  std::vector<BuiltInType> types = {
      {"View 1x1", "View1x1", 1, 1, {}},
      {"View 2x2", "View2x2", 2, 2, {}},
      {"View 1+5", "View1+5", 3, 3, {{0, 0}}},
      {"View 3x3", "View3x3", 3, 3, {}},
      {"View 2+8", "View2+8", 4, 4, {{0, 0}, {0, 2}}},
      {"View 1+12", "View1+12", 4, 4, {{0, 0}}},
  };
  for (int32_t n = kFirstGeneratedSquare; n <= kLastGeneratedSquare; ++n) types.push_back({nullptr, nullptr, n, n, {}});
  types.push_back({"View 3x4", "View3x4", 3, 4, {}});
  types.push_back({"View 6x8", "View6x8", 6, 8, {}});
  return types;
}

// A big cell at row 0, column 2 covers rows 0 and 1 in columns 2 and 3.
bool CoveredByBigCell(const BuiltInType& type, int32_t row, int32_t col) {
  for (const BigCell& big : type.big)
    if (row >= big.row && row < big.row + 2 && col >= big.col && col < big.col + 2) return true;
  return false;
}

// Fills the grid so that no cells overlap: in "View 2+8" the two big cells cover 8 of 16
// positions, leaving 8 small ones and 10 cells in all. The caller owns the layout.
CLayoutWrapper* MakeBuiltIn(const BuiltInType& type, QString* key) {
  auto* layout = new CLayoutWrapper();
  QString name;
  if (type.name) {
    name = QString::fromLatin1(type.name);
    *key = QString::fromLatin1(type.key);
  } else {
    name = QString::fromLatin1(kSquareNamePattern).arg(type.rows).arg(type.cols);
    *key = QStringLiteral("View%1x%2").arg(type.rows).arg(type.cols);
  }
  layout->SetName(name);
  for (const BigCell& big : type.big) layout->AddCell(kLayoutCellPlain, big.row, big.col, 2, 2);
  for (int32_t row = 0; row < type.rows; ++row)
    for (int32_t col = 0; col < type.cols; ++col)
      if (!CoveredByBigCell(type, row, col)) layout->AddCell(kLayoutCellPlain, row, col, 1, 1);
  // The big cells were added ahead of all small ones, whatever their place in the grid, so the
  // list is sorted afterwards; a single cell needs no sorting.
  if (layout->GetCellCount() > 1) layout->SortCells();
  return layout;
}

const SViewTypeInfo* Entry(const std::vector<SViewTypeInfo>& list, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
  return &list[static_cast<size_t>(index)];
}

}  // namespace

CViewTypeManager::CViewTypeManager() {
  int32_t id = 0;
  for (const BuiltInType& type : BuiltInTypes()) {
    SViewTypeInfo info;
    info.layout = MakeBuiltIn(type, &info.key);
    info.id = id++;
    builtIn_.push_back(info);
  }
}

CViewTypeManager::~CViewTypeManager() {
  // One pass over every list, so a layout listed in two generations is freed once.
  std::vector<SViewTypeInfo> all = builtIn_;
  for (const std::vector<SViewTypeInfo>* list : {&server_, &previousServer_, &cleared_})
    all.insert(all.end(), list->begin(), list->end());
  DeleteLayouts(all);
}

ILayoutWrapper* CViewTypeManager::GetLayout(int32_t typeId) const {
  // Ids from kFirstServerViewType up are turned back into positions in server_; a negative or
  // unused id ends as null in Entry. The layout returned stays owned by the manager.
  const SViewTypeInfo* entry =
      typeId >= kFirstServerViewType ? Entry(server_, typeId - kFirstServerViewType) : Entry(builtIn_, typeId);
  return entry ? entry->layout : nullptr;
}

// Gives the caller a layout of its own to change and delete, leaving the template intact; null for
// an unknown type.
ILayoutWrapper* CViewTypeManager::CreateLayoutByType(int32_t typeId) const { return CloneLayout(GetLayout(typeId)); }

ILayoutWrapper* CViewTypeManager::CloneLayout(const ILayoutWrapper* layout) const {
  ILayoutWrapper* copy = CopyLayout(layout);
  // The new id sets a clone apart from its source; CopyLayout assigns none.
  if (copy) copy->SetId(GenerateUniqueId());
  return copy;
}

ILayoutWrapper* CViewTypeManager::CopyLayout(const ILayoutWrapper* layout) const {
  const CLayoutWrapper* concrete = dynamic_cast<const CLayoutWrapper*>(layout);
  return concrete ? new CLayoutWrapper(*concrete) : nullptr;
}

// A foreign implementation casts to null, and deleting null does nothing, so such an object is
// left alone.
void CViewTypeManager::DeleteLayout(ILayoutWrapper* layout) const { delete dynamic_cast<CLayoutWrapper*>(layout); }

IViewCarouselInfo* CViewTypeManager::CreateViewCarousel() const { return new CViewCarouselInfo(); }

IViewCarouselInfo* CViewTypeManager::CopyViewCarousel(const IViewCarouselInfo* carousel) const {
  const CViewCarouselInfo* concrete = dynamic_cast<const CViewCarouselInfo*>(carousel);
  return concrete ? new CViewCarouselInfo(*concrete) : nullptr;
}

void CViewTypeManager::DeleteViewCarousel(IViewCarouselInfo* carousel) const {
  // The cast is required here, as the interface's destructor is protected.
  delete dynamic_cast<CViewCarouselInfo*>(carousel);
}

IViewFolderWrapper* CViewTypeManager::CreateViewFolder() const { return new CViewFolderWrapper(); }

void CViewTypeManager::DeleteViewFolder(IViewFolderWrapper* folder) const {
  // Takes the whole subtree along, so only a folder that no other folder holds may be passed.
  delete dynamic_cast<CViewFolderWrapper*>(folder);
}

// Takes ownership of the layouts in `list`. After lists A, B and C in turn, setting B keeps A's
// layouts, and setting C frees those of A that neither B nor C contains.
void CViewTypeManager::SetServerLayoutList(const std::vector<SViewTypeInfo>& list) {
  // A layout that comes back in the new list (or sits in the current one
  // twice) must not be freed with the generation it also belonged to.
  std::set<ILayoutWrapper*> alive;
  for (const SViewTypeInfo& entry : list) alive.insert(entry.layout);
  for (const SViewTypeInfo& entry : server_) alive.insert(entry.layout);
  std::vector<SViewTypeInfo> doomed;
  for (std::vector<SViewTypeInfo>* old : {&previousServer_, &cleared_})
    for (const SViewTypeInfo& entry : *old)
      if (!alive.count(entry.layout)) doomed.push_back(entry);
  // Emptied before the deletion, so the members hold no pointers to freed layouts.
  previousServer_.clear();
  cleared_.clear();
  DeleteLayouts(doomed);

  // The current list must be saved before it is overwritten, or its layouts would be lost without
  // being freed.
  previousServer_ = server_;
  server_ = list;
  // Ids that came with the list are overwritten, because GetLayout computes positions from them:
  // the third entry gets kFirstServerViewType + 2.
  for (size_t i = 0; i < server_.size(); ++i) server_[i].id = kFirstServerViewType + static_cast<int32_t>(i);
}

// Frees nothing: the layouts wait in cleared_ for the next SetServerLayoutList or the destructor,
// while GetLayout already answers null for server ids.
void CViewTypeManager::ClearServerLayoutList() {
  cleared_.insert(cleared_.end(), server_.begin(), server_.end());
  cleared_.insert(cleared_.end(), previousServer_.begin(), previousServer_.end());
  server_.clear();
  previousServer_.clear();
}

void CViewTypeManager::DeleteLayouts(std::vector<SViewTypeInfo>& list) {
  std::set<ILayoutWrapper*> deleted;
  // The insertion reports true only for the first sight of a pointer, so a repeated layout is
  // deleted once.
  for (SViewTypeInfo& entry : list)
    if (deleted.insert(entry.layout).second) DeleteLayout(entry.layout);
  list.clear();
}
