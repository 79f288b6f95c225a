/*
 * Keeps a layout's cells in one vector and gives bounds-checked access to them by number. The
 * per-cell methods go through one lookup, test the cell's kind where the data belongs to a kind,
 * and then copy values in or out, so callers hold no references into the list unless they call
 * Cell themselves. Visibility is not set directly but derived from the position whenever a cell is
 * built or moved. Numbers are plain vector indexes, so sorting or clearing makes earlier numbers
 * stale; sort first, then address cells.
 */
#include "src/DataWrapper/LayoutWrapper.h"

#include <algorithm>

#include "engine/devices/support/GenerateUniqueId.h"

namespace {

// A metadata node cell shows a stream too, so it uses the stream part for source, PTZ, fisheye and
// ratio, and additionally keeps its node's ids in deviceId.
bool IsStreamKind(int32_t kind) { return kind == kLayoutCellSingleStream || kind == kLayoutCellMetadataNode; }

// All four values must be 0. A cell at 0,0 with spans 1,1 is visible, and so is one at 2,3 with
// spans 0,0.
bool Hidden(int32_t row, int32_t col, int32_t rowSpan, int32_t colSpan) {
  return row == 0 && col == 0 && rowSpan == 0 && colSpan == 0;
}

// Starts from a default cell, so every part not set here (ids, stream, order number, popup flags)
// is at its default, whatever the kind.
SLayoutCell NewCell(int32_t kind, int32_t row, int32_t col, int32_t rowSpan, int32_t colSpan) {
  SLayoutCell cell;
  cell.kind = kind;
  cell.row = row;
  cell.col = col;
  cell.rowSpan = rowSpan;
  cell.colSpan = colSpan;
  cell.isNotVisible = Hidden(row, col, rowSpan, colSpan);
  return cell;
}

// Row-major order: (1,5) comes before (2,0), and (2,0) before (2,1). Spans are ignored, and cells
// at the same row and column count as equal, which the stable sorts rely on to keep their relative
// order.
bool BeforeInGrid(const SLayoutCell& a, const SLayoutCell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; }

// Exact comparison without tolerance; a NaN in any component makes a value differ even from
// itself.
bool SamePTZ(const SDigitalPTZ& a, const SDigitalPTZ& b) { return a.p == b.p && a.t == b.t && a.z == b.z; }

bool SameFishEye(const FishEyeParameter& a, const FishEyeParameter& b) {
  for (int i = 0; i < 4; ++i) {
    if (a.positionPanView[i] != b.positionPanView[i] || a.positionTiltView[i] != b.positionTiltView[i] ||
        a.positionZoomView[i] != b.positionZoomView[i])
      return false;
  }
  return a.viewType == b.viewType && a.cameraPosition == b.cameraPosition &&
         a.currentQuadCellIndex == b.currentQuadCellIndex;
}

}  // namespace

// Compares the parts of all kinds, not just the part in use, so two plain cells with different
// carousel data are unequal. A field added to SLayoutCell or its parts must be added here as well,
// or IsEqual will overlook changes to it.
bool SameLayoutCell(const SLayoutCell& a, const SLayoutCell& b) {
  return a.kind == b.kind && a.row == b.row && a.col == b.col && a.rowSpan == b.rowSpan && a.colSpan == b.colSpan &&
         a.orderNumber == b.orderNumber && a.isNotVisible == b.isNotVisible &&
         a.isVideoPopupable == b.isVideoPopupable && a.isVideoPopuping == b.isVideoPopuping &&
         a.deviceId[0] == b.deviceId[0] && a.deviceId[1] == b.deviceId[1] &&
         a.stream.sourceServerId == b.stream.sourceServerId && a.stream.sourceDeviceId == b.stream.sourceDeviceId &&
         a.stream.profileId == b.stream.profileId && a.stream.isAutoOutputProfile == b.stream.isAutoOutputProfile &&
         SamePTZ(a.stream.digitalPTZ, b.stream.digitalPTZ) && SameFishEye(a.stream.fishEye, b.stream.fishEye) &&
         a.stream.fixedRatio == b.stream.fixedRatio && SamePTZ(a.carousel.digitalPTZ, b.carousel.digitalPTZ) &&
         a.carousel.displayDuration == b.carousel.displayDuration && a.carousel.carouselId == b.carousel.carouselId &&
         a.carousel.fixedRatio == b.carousel.fixedRatio && a.eMap.zoomRatio == b.eMap.zoomRatio &&
         a.eMap.centerX == b.eMap.centerX && a.eMap.centerY == b.eMap.centerY &&
         a.eMap.eMapIndicatorId == b.eMap.eMapIndicatorId && SamePTZ(a.panorama.digitalPTZ, b.panorama.digitalPTZ) &&
         a.panorama.dEyeRotateH == b.panorama.dEyeRotateH && a.panorama.dEyeRotateV == b.panorama.dEyeRotateV &&
         a.panorama.panoramaId == b.panorama.panoramaId;
}

// Only default construction draws an id. The defaulted copy operations carry the source's id over,
// so a copy meant to be a separate layout needs SetId.
CLayoutWrapper::CLayoutWrapper() : id_(GenerateUniqueId()) {}

// The pointer goes into the vector: adding or clearing cells can invalidate it, and after a sort
// it may show a different cell.
const SLayoutCell* CLayoutWrapper::Cell(int32_t number) const {
  if (number < 0 || static_cast<size_t>(number) >= cells_.size()) return nullptr;
  return &cells_[static_cast<size_t>(number)];
}

// Reuses the range check of Cell. Casting const away is legitimate because this method is
// non-const, so the vector's elements are modifiable.
SLayoutCell* CLayoutWrapper::MutableCell(int32_t number) {
  return const_cast<SLayoutCell*>(static_cast<const CLayoutWrapper*>(this)->Cell(number));
}

// The new cell goes to the end whatever its position, and its number is returned: with 3 cells
// present the result is 3. A negative kind yields -1 and adds nothing, which keeps -1 free as the
// "no such cell" answer of Type.
int32_t CLayoutWrapper::AddCell(int32_t kind, int32_t row, int32_t col, int32_t rowSpan, int32_t colSpan) {
  if (kind < 0) return -1;
  cells_.push_back(NewCell(kind, row, col, rowSpan, colSpan));
  return GetCellCount() - 1;
}

// Keeps the place in the grid and the popup permission but drops everything else: order number,
// ids, the popuping state and the data of every part return to defaults. This happens even when
// the new kind equals the old one.
bool CLayoutWrapper::ChangeCellType(int32_t kind, int32_t number) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell || kind < 0) return false;
  // Built in a separate object because the old cell's position and flags are still read before it
  // is overwritten.
  SLayoutCell changed = NewCell(kind, cell->row, cell->col, cell->rowSpan, cell->colSpan);
  changed.isNotVisible = cell->isNotVisible;
  changed.isVideoPopupable = cell->isVideoPopupable;
  *cell = changed;
  return true;
}

// Hidden cells sit at 0,0 and therefore move to the front, level with a visible cell at 0,0; those
// keep their order among themselves.
void CLayoutWrapper::SortCells() { std::stable_sort(cells_.begin(), cells_.end(), BeforeInGrid); }

// Sorts just the leading run of visible cells. For visible (1,0), visible (0,1), hidden, visible
// (0,0) the result is (0,1), (1,0), hidden, (0,0): the first hidden cell and all after it stay
// put. With no hidden cell the whole list is sorted.
void CLayoutWrapper::SortVisibleCells() {
  auto firstHidden =
      std::find_if(cells_.begin(), cells_.end(), [](const SLayoutCell& cell) { return cell.isNotVisible; });
  std::stable_sort(cells_.begin(), firstHidden, BeforeInGrid);
}

// Counts over the whole list, wherever hidden cells stand.
int32_t CLayoutWrapper::GetVisibleCellCount() const {
  return static_cast<int32_t>(
      std::count_if(cells_.begin(), cells_.end(), [](const SLayoutCell& cell) { return !cell.isNotVisible; }));
}

int32_t CLayoutWrapper::Type(int32_t number) const {
  const SLayoutCell* cell = Cell(number);
  return cell ? cell->kind : kLayoutCellNone;
}

bool CLayoutWrapper::GetCellPosition(int32_t number, int32_t& row, int32_t& col, int32_t& rowSpan,
                                     int32_t& colSpan) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell) return false;
  row = cell->row;
  col = cell->col;
  rowSpan = cell->rowSpan;
  colSpan = cell->colSpan;
  return true;
}

bool CLayoutWrapper::GetCellOrderNumber(int32_t number, int32_t& orderNumber) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell) return false;
  orderNumber = cell->orderNumber;
  return true;
}

// The PTZ lives in a different part for each kind, so the kind picks the source. Plain, e-map and
// I/O device cells have none and answer false.
bool CLayoutWrapper::GetCellDigitalPTZ(int32_t number, SDigitalPTZ& ptz) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell) return false;
  if (IsStreamKind(cell->kind))
    ptz = cell->stream.digitalPTZ;
  else if (cell->kind == kLayoutCellCarousel)
    ptz = cell->carousel.digitalPTZ;
  else if (cell->kind == kLayoutCellPanorama)
    ptz = cell->panorama.digitalPTZ;
  else
    return false;
  return true;
}

bool CLayoutWrapper::GetCellPanoramaRotation(int32_t number, double& rotateH, double& rotateV) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell || cell->kind != kLayoutCellPanorama) return false;
  rotateH = cell->panorama.dEyeRotateH;
  rotateV = cell->panorama.dEyeRotateV;
  return true;
}

bool CLayoutWrapper::GetCellFishEyeParameter(int32_t number, FishEyeParameter& fishEye) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell || !IsStreamKind(cell->kind)) return false;
  fishEye = cell->stream.fishEye;
  return true;
}

// A cell holds one stream, so 0 is the only stream number accepted. The info is copied whole,
// including PTZ and fisheye settings.
bool CLayoutWrapper::GetCellSingleStream(int32_t number, int32_t stream, SStreamCellInfo& info) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell || !IsStreamKind(cell->kind) || stream != 0) return false;
  info = cell->stream;
  return true;
}

bool CLayoutWrapper::GetCellEMapIndicatorId(int32_t number, uint64_t& id) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell || cell->kind != kLayoutCellEMap) return false;
  id = cell->eMap.eMapIndicatorId;
  return true;
}

bool CLayoutWrapper::GetCellEMapZoom(int32_t number, double& zoomRatio, double& centerX, double& centerY) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell || cell->kind != kLayoutCellEMap) return false;
  zoomRatio = cell->eMap.zoomRatio;
  centerX = cell->eMap.centerX;
  centerY = cell->eMap.centerY;
  return true;
}

bool CLayoutWrapper::GetCellPanoramaId(int32_t number, uint64_t& id) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell || cell->kind != kLayoutCellPanorama) return false;
  id = cell->panorama.panoramaId;
  return true;
}

bool CLayoutWrapper::GetCellIODeviceId(int32_t number, uint64_t& serverId, uint64_t& deviceId) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell || cell->kind != kLayoutCellIODevice) return false;
  serverId = cell->deviceId[0];
  deviceId = cell->deviceId[1];
  return true;
}

bool CLayoutWrapper::GetCellVideoPopupable(int32_t number, bool& on) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell) return false;
  on = cell->isVideoPopupable;
  return true;
}

bool CLayoutWrapper::GetCellVideoPopuping(int32_t number, bool& on) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell) return false;
  on = cell->isVideoPopuping;
  return true;
}

bool CLayoutWrapper::GetCellMetadataNodeId(int32_t number, uint64_t& serverId, uint64_t& nodeId) const {
  // Type answers -1 for a number out of range, which also fails this test, so the pointer fetched
  // next cannot be null.
  if (Type(number) != kLayoutCellMetadataNode) return false;
  const SLayoutCell* cell = Cell(number);
  serverId = cell->deviceId[0];
  nodeId = cell->deviceId[1];
  return true;
}

bool CLayoutWrapper::SetIndex(int32_t index) {
  index_ = index;
  return true;
}

bool CLayoutWrapper::SetSelected(bool selected) {
  selected_ = selected;
  return true;
}

bool CLayoutWrapper::SetId(uint64_t id) {
  id_ = id;
  return true;
}

bool CLayoutWrapper::SetName(const QString& name) {
  name_ = name.toStdString();
  return true;
}

// Moving a cell also shows or hides it: all zeros hides it, any non-zero value makes it visible
// again.
bool CLayoutWrapper::SetCellPosition(int32_t number, int32_t row, int32_t col, int32_t rowSpan, int32_t colSpan) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell) return false;
  cell->row = row;
  cell->col = col;
  cell->rowSpan = rowSpan;
  cell->colSpan = colSpan;
  cell->isNotVisible = Hidden(row, col, rowSpan, colSpan);
  return true;
}

bool CLayoutWrapper::SetCellOrderNumber(int32_t number, int32_t orderNumber) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell) return false;
  cell->orderNumber = orderNumber;
  return true;
}

bool CLayoutWrapper::SetCellDigitalPTZ(int32_t number, const SDigitalPTZ& ptz) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell) return false;
  if (IsStreamKind(cell->kind))
    cell->stream.digitalPTZ = ptz;
  else if (cell->kind == kLayoutCellCarousel)
    cell->carousel.digitalPTZ = ptz;
  else if (cell->kind == kLayoutCellPanorama)
    cell->panorama.digitalPTZ = ptz;
  else
    return false;
  return true;
}

bool CLayoutWrapper::SetCellPanoramaRotation(int32_t number, double rotateH, double rotateV) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell || cell->kind != kLayoutCellPanorama) return false;
  cell->panorama.dEyeRotateH = rotateH;
  cell->panorama.dEyeRotateV = rotateV;
  return true;
}

bool CLayoutWrapper::SetCellFishEyeParameter(int32_t number, const FishEyeParameter& fishEye) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell || !IsStreamKind(cell->kind)) return false;
  cell->stream.fishEye = fishEye;
  return true;
}

// Replaces the source only; PTZ, fisheye settings and fixed ratio of the previous source stay in
// the cell.
bool CLayoutWrapper::SetCellStreamSource(int32_t number, int32_t stream, uint64_t serverId, uint64_t deviceId,
                                         int32_t profileId, bool isAutoOutputProfile) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell || !IsStreamKind(cell->kind) || stream != 0) return false;
  cell->stream.sourceServerId = serverId;
  cell->stream.sourceDeviceId = deviceId;
  cell->stream.profileId = profileId;
  cell->stream.isAutoOutputProfile = isAutoOutputProfile;
  return true;
}

bool CLayoutWrapper::SetCellEMapIndicatorId(int32_t number, uint64_t id) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell || cell->kind != kLayoutCellEMap) return false;
  cell->eMap.eMapIndicatorId = id;
  return true;
}

// Takes the centre first and the zoom last, whereas GetCellEMapZoom returns the zoom first. All
// are doubles, so a mix-up compiles silently.
bool CLayoutWrapper::SetCellEMapZoom(int32_t number, double centerX, double centerY, double zoomRatio) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell || cell->kind != kLayoutCellEMap) return false;
  cell->eMap.centerX = centerX;
  cell->eMap.centerY = centerY;
  cell->eMap.zoomRatio = zoomRatio;
  return true;
}

bool CLayoutWrapper::SetCellPanoramaId(int32_t number, uint64_t id) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell || cell->kind != kLayoutCellPanorama) return false;
  cell->panorama.panoramaId = id;
  return true;
}

// Shares the deviceId pair with metadata node cells; the kind tells which meaning applies.
bool CLayoutWrapper::SetCellIODeviceId(int32_t number, uint64_t serverId, uint64_t deviceId) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell || cell->kind != kLayoutCellIODevice) return false;
  cell->deviceId[0] = serverId;
  cell->deviceId[1] = deviceId;
  return true;
}

// Reaches the stream part only; a carousel's own fixedRatio is not changed here and the call
// answers false.
bool CLayoutWrapper::SetCellFixedRatio(int32_t number, bool fixedRatio) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell || !IsStreamKind(cell->kind)) return false;
  cell->stream.fixedRatio = fixedRatio;
  return true;
}

bool CLayoutWrapper::SetCellVideoPopupable(int32_t number, bool on) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell) return false;
  cell->isVideoPopupable = on;
  return true;
}

// Independent of isVideoPopupable: neither flag is checked or altered when the other is set.
bool CLayoutWrapper::SetCellVideoPopuping(int32_t number, bool on) {
  SLayoutCell* cell = MutableCell(number);
  if (!cell) return false;
  cell->isVideoPopuping = on;
  return true;
}

bool CLayoutWrapper::SetCellMetadataNodeId(int32_t number, uint64_t serverId, uint64_t nodeId) {
  if (Type(number) != kLayoutCellMetadataNode) return false;
  SLayoutCell* cell = MutableCell(number);
  cell->deviceId[0] = serverId;
  cell->deviceId[1] = nodeId;
  return true;
}

bool CLayoutWrapper::GetCellFixedRatio(int32_t number, bool& fixedRatio) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell || !IsStreamKind(cell->kind)) return false;
  fixedRatio = cell->stream.fixedRatio;
  return true;
}

bool CLayoutWrapper::IsCellVisible(int32_t number, bool& visible) const {
  const SLayoutCell* cell = Cell(number);
  if (!cell) return false;
  visible = !cell->isNotVisible;
  return true;
}

// Compares name and cells in list order; id, index and selection are ignored, so a renumbered copy
// is still equal. The same cells in another order are unequal. A null or a different
// implementation of the interface fails the cast and gives false.
bool CLayoutWrapper::IsEqual(const ILayoutWrapper* other) const {
  const CLayoutWrapper* layout = dynamic_cast<const CLayoutWrapper*>(other);
  if (!layout || name_ != layout->name_ || cells_.size() != layout->cells_.size()) return false;
  for (size_t i = 0; i < cells_.size(); ++i)
    if (!SameLayoutCell(cells_[i], layout->cells_[i])) return false;
  return true;
}

// The dense test must come first, since 16 also exceeds the medium bound. 3 visible cells give 0,
// 4 to 15 give 1, and 16 or more give 2.
int32_t CLayoutWrapper::GetDensityLevel() const {
  const int32_t visible = GetVisibleCellCount();
  if (visible >= kHighDensityFrom) return 2;
  if (visible > kMediumDensityAbove) return 1;
  return 0;
}

// Uses the same number in both layouts and overwrites the whole cell, including kind, position and
// visibility. It never adds a cell: the number must exist on both sides.
bool CLayoutWrapper::CopyCellFrom(int32_t number, const ILayoutWrapper* other) {
  SLayoutCell* cell = MutableCell(number);
  const CLayoutWrapper* layout = dynamic_cast<const CLayoutWrapper*>(other);
  if (!cell || !layout) return false;
  const SLayoutCell* source = layout->Cell(number);
  if (!source) return false;
  *cell = *source;
  return true;
}
