/*
 * Converts views, view folders, carousels, E-Map indicators and panoramas between the schema
 * objects of the management service and the site model, in both directions; matrices and view
 * layout lists go from schema to model only. On the way in, the dynamic type of a schema object
 * decides what is built; on the way out, the model's cell type or kind code does. Folder and E-Map
 * trees are walked by recursive helpers that carry the depth, while the entry points at the end
 * start the walk and log once if it was cut. Results made with new are handed over as raw
 * pointers.
 */
#include "engine/agents/ManagementConversions.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "OrvoBoreaManagementServiceH.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "sysutils/EngineLog.h"

namespace ManagementConversions {

namespace {

// The length is passed along, so the text need not end at a first zero byte. The cast to int
// bounds the size this can take to what an int holds.
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// What a walk over a server-supplied tree has seen: an object reached a
// second time (multi-reference XML can share or even cycle) is passed over,
// so a walk is linear in the tree's size.
struct STreeWalk {
  // Addresses of the nodes entered so far in one conversion. A walk enters pointers of a single
  // static type (ViewFolder or Indicator), so the same object gives the same address each time it
  // is met.
  std::unordered_set<const void*> seen;
  // Stays set once a node was refused for its depth, so the entry point logs one line however many
  // branches were cut.
  bool cut = false;

  // Whether `node`, at `depth` below the root, is to be walked.
  bool Enter(const void* node, int depth) {
    // The root has depth 0, so with a limit of 3 the depths 0, 1 and 2 are kept and 3 is refused.
    // The test comes before the insert: a node refused here is not marked as seen and can still be
    // entered through a shorter path.
    if (depth >= kMaxTreeDepth) {
      cut = true;
      return false;
    }
    // The second member is false when the address was already in the set, which is what stops
    // shared nodes and cycles.
    return seen.insert(node).second;
  }
};

// The text in `what` opens the message, as in "view folder tree deeper than". Called after a walk
// has ended, when its cut flag is set.
void LogCutTree(const char* what) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s tree deeper than %d levels: the deeper part is left out", what,
                           kMaxTreeDepth);
}

// --- schema to model ---

void ReadStreamItem(const mgmt::SingleStreamViewItem& item, CLayoutWrapper& layout, int32_t cell) {
  layout.SetCellDigitalPTZ(cell, SDigitalPTZ{item.digitalPTZ.p, item.digitalPTZ.t, item.digitalPTZ.z});
  layout.SetCellFixedRatio(cell, item.fixedRatio);
  // The same index 0 is passed to GetCellSingleStream in WriteStreamItem, so the source is read
  // back from where it is put here.
  layout.SetCellStreamSource(cell, 0, item.src.id.server, item.src.id.device, item.src.profileId,
                             item.src.isAutoOutputProfile);
  FishEyeParameter fishEye;
  fishEye.viewType = item.viewType;
  fishEye.cameraPosition = item.cameraPosition;
  fishEye.currentQuadCellIndex = item.currentQuadCellIndex;
  // Three arrays of four values, copied by a fixed count. WriteStreamItem uses the same count, so
  // a change of size has to be made in both.
  std::copy(item.positionPanView, item.positionPanView + 4, fishEye.positionPanView);
  std::copy(item.positionTiltView, item.positionTiltView + 4, fishEye.positionTiltView);
  std::copy(item.positionZoomView, item.positionZoomView + 4, fishEye.positionZoomView);
  layout.SetCellFishEyeParameter(cell, fishEye);
}

// The returned cell index is what the later setter calls use to address the cell; ReadViewItem
// takes a negative one to mean that there is no cell.
int32_t AddItemCell(const mgmt::ViewItem& item, int32_t kind, CLayoutWrapper& layout) {
  return layout.AddCell(kind, item.row, item.col, item.rowSpan, item.colSpan);
}

// Adds one cell for the item. The branch for its type sets the fields special to that type, and
// the order number and popup flags that items share are set once at the end. NewViewItem and
// ConvertViewToSoap split the way back in the same manner.
void ReadViewItem(const mgmt::ViewItem& item, CLayoutWrapper& layout) {
  int32_t cell = -1;
  // The metadata node item derives from the stream item: test it first.
  if (const auto* node = dynamic_cast<const mgmt::MetadataNodeViewItem*>(&item)) {
    cell = AddItemCell(item, kLayoutCellMetadataNode, layout);
    ReadStreamItem(*node, layout, cell);
    layout.SetCellMetadataNodeId(cell, node->nodeId.server, node->nodeId.device);
  } else if (const auto* stream = dynamic_cast<const mgmt::SingleStreamViewItem*>(&item)) {
    cell = AddItemCell(item, kLayoutCellSingleStream, layout);
    ReadStreamItem(*stream, layout, cell);
  } else if (const auto* pano = dynamic_cast<const mgmt::PanoViewItem*>(&item)) {
    cell = AddItemCell(item, kLayoutCellPanorama, layout);
    layout.SetCellDigitalPTZ(cell, SDigitalPTZ{pano->digitalPTZ.p, pano->digitalPTZ.t, pano->digitalPTZ.z});
    layout.SetCellPanoramaRotation(cell, pano->dEyeRotateH, pano->dEyeRotateV);
    layout.SetCellPanoramaId(cell, pano->panoramaId);
  } else if (const auto* eMap = dynamic_cast<const mgmt::EMapViewItem*>(&item)) {
    cell = AddItemCell(item, kLayoutCellEMap, layout);
    layout.SetCellEMapIndicatorId(cell, eMap->eMapIndicatorId);
    layout.SetCellEMapZoom(cell, eMap->centerX, eMap->centerY, eMap->zoomRatio);
  } else if (const auto* io = dynamic_cast<const mgmt::IOViewItem*>(&item)) {
    cell = AddItemCell(item, kLayoutCellIODevice, layout);
    layout.SetCellIODeviceId(cell, io->ioDeviceId.server, io->ioDeviceId.device);
  } else if (dynamic_cast<const mgmt::CarouselViewItem*>(&item)) {
    return;  // carousels inside views are not part of the site model
  } else {
    // A plain item, and also one of a type not tested above, becomes a plain cell, so its place in
    // the grid is kept.
    cell = AddItemCell(item, kLayoutCellPlain, layout);
  }
  if (cell < 0) return;
  layout.SetCellOrderNumber(cell, item.orderNumber);
  layout.SetCellVideoPopupable(cell, item.isVideoPopupable);
  layout.SetCellVideoPopuping(cell, item.isVideoPopuping);
}

// `depth` is the depth of `folder` itself, which the caller has already entered in the walk. Views
// and carousels are not tracked there: one that is listed twice is converted twice, into separate
// objects.
CViewFolderWrapper* ConvertViewFolderAt(const mgmt::ViewFolder& folder, int depth, STreeWalk& walk) {
  auto* out = new CViewFolderWrapper();
  out->SetIndex(static_cast<int32_t>(folder.index));
  out->SetName(FromUtf8(folder.name));
  out->SetExpanded(folder.expanded);
  // A sub-folder is entered before the recursion, so its ancestors are in the set by then. If A
  // holds B and B holds A again, the second A is refused and the result is A with an empty B
  // inside.
  for (const mgmt::ViewFolder* sub : folder.viewFolderList.item)
    if (sub && walk.Enter(sub, depth + 1)) out->AddFolder(ConvertViewFolderAt(*sub, depth + 1, walk));
  for (const mgmt::View* view : folder.viewList.item)
    if (view) out->AddView(ConvertView(*view));
  for (const mgmt::ViewCarousel* carousel : folder.viewCarouselList.item)
    if (carousel) out->AddCarousel(ConvertViewCarousel(*carousel));
  return out;
}

// Fills the part that indicator types share. Name and info are assigned as they are, without the
// QString conversion that views and folders need.
void ReadCommonIndicator(const mgmt::Indicator& in, SEMapIndicatorInfo& out) {
  out.id = in.id;
  out.name = in.name;
  out.info = in.info;
  CopyIndicatorPlacement(in, out);
}

// For indicators tied to a server and device pair. A server indicator has no device part, so its
// branch sets the kind and the server id by itself.
void SetAssociation(SEMapIndicatorInfo& out, int32_t kind, const mgmt::DeviceIDItem& id) {
  out.kind = kind;
  out.associateServerId = id.server;
  out.associateDeviceId = id.device;
}

// Fills `out` in place, and recurses for maps alone, as the other types have no children. The
// sub-indicators are appended, so `out` should come in with an empty list.
void ConvertEMapIndicatorAt(const mgmt::Indicator& in, SEMapIndicatorInfo& out, int depth, STreeWalk& walk) {
  if (const auto* map = dynamic_cast<const mgmt::EMapIndicator*>(&in)) {
    ReadCommonIndicator(in, out);
    out.kind = kEMapIndicator;
    out.imageId = map->imageId;
    out.subIconScaleMode = map->subIconScaleMode;
    out.subIconScale = map->subIconScale;
    for (const mgmt::Indicator* sub : map->subIndicatorList.item) {
      // Leaves pass through Enter as well as maps: they count towards the depth limit, and a leaf
      // listed under two maps is kept under the one walked first.
      if (!sub || !walk.Enter(sub, depth + 1)) continue;
      SEMapIndicatorInfo child;
      ConvertEMapIndicatorAt(*sub, child, depth + 1, walk);
      // The child is complete by now, so moving it hands over its whole subtree without copying
      // it.
      out.subIndicatorList.push_back(std::move(child));
    }
  } else if (const auto* server = dynamic_cast<const mgmt::ServerIndicator*>(&in)) {
    ReadCommonIndicator(in, out);
    out.kind = kEMapServerIndicator;
    out.associateServerId = server->associateServerId;
  } else if (const auto* video = dynamic_cast<const mgmt::VideoDeviceIndicator*>(&in)) {
    ReadCommonIndicator(in, out);
    SetAssociation(out, kEMapVideoDeviceIndicator, video->associateDeviceId);
  } else if (const auto* camera = dynamic_cast<const mgmt::CameraIndicator*>(&in)) {
    ReadCommonIndicator(in, out);
    SetAssociation(out, kEMapCameraIndicator, camera->associateCameraId);
    CopyCameraFieldOfView(*camera, out);
  } else if (const auto* ioDevice = dynamic_cast<const mgmt::IODeviceIndicator*>(&in)) {
    ReadCommonIndicator(in, out);
    SetAssociation(out, kEMapIODeviceIndicator, ioDevice->associateDeviceId);
  } else if (const auto* io = dynamic_cast<const mgmt::IOIndicator*>(&in)) {
    ReadCommonIndicator(in, out);
    SetAssociation(out, kEMapIOIndicator, io->associateIOId);
  } else if (const auto* source = dynamic_cast<const mgmt::MetadataSourceIndicator*>(&in)) {
    ReadCommonIndicator(in, out);
    SetAssociation(out, kEMapMetadataSourceIndicator, source->associateSourceId);
  } else if (const auto* node = dynamic_cast<const mgmt::MetadataNodeIndicator*>(&in)) {
    ReadCommonIndicator(in, out);
    SetAssociation(out, kEMapMetadataNodeIndicator, node->associateNodeId);
  }
}

// --- model to schema ---

void WriteDigitalPTZ(const ILayoutWrapper& layout, int32_t cell, mgmt::PTZ& out) {
  SDigitalPTZ ptz;
  layout.GetCellDigitalPTZ(cell, ptz);
  out.p = ptz.p;
  out.t = ptz.t;
  out.z = ptz.z;
}

// The counterpart of ReadStreamItem. It takes the base type, so it also serves the metadata node
// item, which derives from the stream item.
void WriteStreamItem(const ILayoutWrapper& layout, int32_t cell, mgmt::SingleStreamViewItem& out) {
  SStreamCellInfo info;
  layout.GetCellSingleStream(cell, 0, info);
  WriteDigitalPTZ(layout, cell, out.digitalPTZ);
  layout.GetCellFixedRatio(cell, out.fixedRatio);
  out.src.id.server = info.sourceServerId;
  out.src.id.device = info.sourceDeviceId;
  out.src.profileId = info.profileId;
  out.src.isAutoOutputProfile = info.isAutoOutputProfile;
  FishEyeParameter fishEye;
  layout.GetCellFishEyeParameter(cell, fishEye);
  out.viewType = static_cast<unsigned int>(fishEye.viewType);
  out.cameraPosition = static_cast<unsigned int>(fishEye.cameraPosition);
  out.currentQuadCellIndex = static_cast<unsigned int>(fishEye.currentQuadCellIndex);
  std::copy(fishEye.positionPanView, fishEye.positionPanView + 4, out.positionPanView);
  std::copy(fishEye.positionTiltView, fishEye.positionTiltView + 4, out.positionTiltView);
  std::copy(fishEye.positionZoomView, fishEye.positionZoomView + 4, out.positionZoomView);
}

// A new item of the cell's kind, or null for a kind views do not carry.
mgmt::ViewItem* NewViewItem(const ILayoutWrapper& layout, int32_t cell) {
  // Each case fills just what is special to its type. The position, order number, visibility and
  // popup flags are left to ConvertViewToSoap, which also puts the item into the view's list.
  switch (layout.Type(cell)) {
    case kLayoutCellPlain:
      return new mgmt::ViewItem();
    case kLayoutCellSingleStream: {
      auto* item = new mgmt::SingleStreamViewItem();
      WriteStreamItem(layout, cell, *item);
      return item;
    }
    case kLayoutCellPanorama: {
      auto* item = new mgmt::PanoViewItem();
      WriteDigitalPTZ(layout, cell, item->digitalPTZ);
      layout.GetCellPanoramaRotation(cell, item->dEyeRotateH, item->dEyeRotateV);
      // The getter fills a local, and the assignment then converts to the type of the schema
      // field, so the two integer types need not be the same.
      uint64_t id = 0;
      layout.GetCellPanoramaId(cell, id);
      item->panoramaId = id;
      return item;
    }
    case kLayoutCellEMap: {
      auto* item = new mgmt::EMapViewItem();
      uint64_t id = 0;
      layout.GetCellEMapIndicatorId(cell, id);
      item->eMapIndicatorId = id;
      // The argument order differs from SetCellEMapZoom in ReadViewItem: here the zoom ratio comes
      // first, there it comes last after the two centre values.
      layout.GetCellEMapZoom(cell, item->zoomRatio, item->centerX, item->centerY);
      return item;
    }
    case kLayoutCellIODevice: {
      auto* item = new mgmt::IOViewItem();
      uint64_t server = 0, device = 0;
      layout.GetCellIODeviceId(cell, server, device);
      item->ioDeviceId.server = server;
      item->ioDeviceId.device = device;
      return item;
    }
    case kLayoutCellMetadataNode: {
      auto* item = new mgmt::MetadataNodeViewItem();
      WriteStreamItem(layout, cell, *item);
      uint64_t server = 0, node = 0;
      layout.GetCellMetadataNodeId(cell, server, node);
      item->nodeId.server = server;
      item->nodeId.device = node;
      return item;
    }
    default:
      return nullptr;
  }
}

// `depth` is the depth of `folder`. Unlike the reading side there is no set of seen nodes, so the
// depth limit alone bounds the recursion. Entries are appended to the lists of `out`, which should
// therefore start out empty.
void ConvertViewFolderToSoapAt(const IViewFolderWrapper& folder, mgmt::ViewFolder& out, int depth, bool& cut) {
  out.index = static_cast<unsigned int>(folder.GetIndex());
  out.name = ToUtf8(folder.GetName());
  out.expanded = folder.IsExpanded();
  for (int32_t i = 0; i < folder.GetFolderCount(); ++i) {
    const IViewFolderWrapper* sub = folder.GetFolder(i);
    if (!sub) continue;
    // Tested before the new folder is allocated, so there is nothing to release when it is left
    // out. With a limit of 3, a folder at depth 2 loses its sub-folders (2 + 1 >= 3) but still
    // writes its views and carousels.
    if (depth + 1 >= kMaxTreeDepth) {
      cut = true;
      continue;
    }
    auto* soapSub = new mgmt::ViewFolder();
    ConvertViewFolderToSoapAt(*sub, *soapSub, depth + 1, cut);
    out.viewFolderList.item.push_back(soapSub);
  }
  for (int32_t i = 0; i < folder.GetViewCount(); ++i) {
    const ILayoutWrapper* view = folder.GetView(i);
    if (!view) continue;
    auto* soapView = new mgmt::View();
    ConvertViewToSoap(*view, *soapView);
    out.viewList.item.push_back(soapView);
  }
  for (int32_t i = 0; i < folder.GetCarouselCount(); ++i) {
    const IViewCarouselInfo* carousel = folder.GetCarousel(i);
    if (!carousel) continue;
    auto* soapCarousel = new mgmt::ViewCarousel();
    ConvertViewCarouselToSoap(*carousel, *soapCarousel);
    out.viewCarouselList.item.push_back(soapCarousel);
  }
}

// Returns the pointer with its concrete type, so that callers can create an indicator, fill the
// shared part and go on with the type's own fields in one chain.
template <typename T>
T* WithCommonFields(T* out, const SEMapIndicatorInfo& record) {
  out->id = record.id;
  out->name = record.name;
  out->info = record.info;
  CopyIndicatorPlacement(record, *out);
  return out;
}

// An indicator whose association is one device id (server, device).
template <typename T, mgmt::DeviceIDItem T::*Association>
mgmt::Indicator* NewAssociatedIndicator(const SEMapIndicatorInfo& record) {
  // The association field has a different name in each indicator type; the member pointer given as
  // template argument selects it, so one body serves them all.
  T* out = WithCommonFields(new T(), record);
  (out->*Association).server = record.associateServerId;
  (out->*Association).device = record.associateDeviceId;
  return out;
}

// A new indicator for a child of kind 0 to 6, or null for another kind.
mgmt::Indicator* NewLeafIndicator(const SEMapIndicatorInfo& record) {
  switch (record.kind) {
    case kEMapServerIndicator: {
      auto* out = WithCommonFields(new mgmt::ServerIndicator(), record);
      out->associateServerId = record.associateServerId;
      return out;
    }
    case kEMapVideoDeviceIndicator:
      return NewAssociatedIndicator<mgmt::VideoDeviceIndicator, &mgmt::VideoDeviceIndicator::associateDeviceId>(record);
    case kEMapCameraIndicator: {
      // The helper returns the base type. The downcast holds because the object was created as a
      // CameraIndicator in this very call.
      auto* out = static_cast<mgmt::CameraIndicator*>(
          NewAssociatedIndicator<mgmt::CameraIndicator, &mgmt::CameraIndicator::associateCameraId>(record));
      CopyCameraFieldOfView(record, *out);
      return out;
    }
    case kEMapIODeviceIndicator:
      return NewAssociatedIndicator<mgmt::IODeviceIndicator, &mgmt::IODeviceIndicator::associateDeviceId>(record);
    case kEMapIOIndicator:
      return NewAssociatedIndicator<mgmt::IOIndicator, &mgmt::IOIndicator::associateIOId>(record);
    case kEMapMetadataSourceIndicator:
      return NewAssociatedIndicator<mgmt::MetadataSourceIndicator, &mgmt::MetadataSourceIndicator::associateSourceId>(
          record);
    case kEMapMetadataNodeIndicator:
      return NewAssociatedIndicator<mgmt::MetadataNodeIndicator, &mgmt::MetadataNodeIndicator::associateNodeId>(record);
    // A nested map ends up here too; ConvertEMapIndicatorToSoapAt handles that kind itself before
    // it asks for a leaf.
    default:
      return nullptr;
  }
}

// Null comes back solely for a record that is not a map. The recursive call below is made after
// the child's kind was tested, so no null gets into the list.
mgmt::EMapIndicator* ConvertEMapIndicatorToSoapAt(const SEMapIndicatorInfo& record, int depth, bool& cut) {
  if (record.kind != kEMapIndicator) return nullptr;
  auto* out = WithCommonFields(new mgmt::EMapIndicator(), record);
  out->imageId = record.imageId;
  out->subIconScaleMode = record.subIconScaleMode;
  out->subIconScale = record.subIconScale;
  for (const SEMapIndicatorInfo& child : record.subIndicatorList) {
    // Only maps are held to the depth limit here, since a leaf ends the recursion.
    if (child.kind == kEMapIndicator) {
      if (depth + 1 >= kMaxTreeDepth) {
        cut = true;
        continue;
      }
      out->subIndicatorList.item.push_back(ConvertEMapIndicatorToSoapAt(child, depth + 1, cut));
    } else if (mgmt::Indicator* leaf = NewLeafIndicator(child)) {
      out->subIndicatorList.item.push_back(leaf);
    }
  }
  return out;
}

}  // namespace

// The root is entered by hand, because the helper enters just the children; without this, a folder
// that lists the root again would convert it a second time.
CViewFolderWrapper* ConvertViewFolder(const mgmt::ViewFolder& folder) {
  STreeWalk walk;
  walk.Enter(&folder, 0);
  CViewFolderWrapper* out = ConvertViewFolderAt(folder, 0, walk);
  if (walk.cut) LogCutTree("view folder");
  return out;
}

// The cells are added in the order of the item list and are not sorted, unlike those of a view
// layout. Null items are passed over.
CLayoutWrapper* ConvertView(const mgmt::View& view) {
  auto* layout = new CLayoutWrapper();
  layout->SetIndex(static_cast<int32_t>(view.index));
  layout->SetId(view.viewId);
  layout->SetName(FromUtf8(view.name));
  layout->SetSelected(view.selected);
  for (const mgmt::ViewItem* item : view.viewItemList.item)
    if (item) ReadViewItem(*item, *layout);
  return layout;
}

CViewCarouselInfo* ConvertViewCarousel(const mgmt::ViewCarousel& carousel) {
  auto* out = new CViewCarouselInfo();
  out->SetIndex(static_cast<int32_t>(carousel.index));
  out->SetName(FromUtf8(carousel.name));
  out->SetDisplayDuration(carousel.displayDuration);
  // A carousel the server has not numbered keeps the fresh id it was made with.
  if (carousel.viewCarouselId != 0) out->SetId(carousel.viewCarouselId);
  for (const ULONG64 id : carousel.referenceViewIDList.id) out->AddViewId(id);
  return out;
}

// Appends to `out` without clearing it. Each entry carries a layout made with new, and takes its
// key from the layout's name, so two layouts of the same name give two entries with equal keys.
void ConvertViewLayoutList(const mgmt::ViewLayoutList& list, std::vector<SViewTypeInfo>& out) {
  for (const mgmt::ViewLayout* layout : list.item) {
    if (!layout) continue;
    auto* wrapper = new CLayoutWrapper();
    wrapper->SetName(FromUtf8(layout->name));
    for (const mgmt::ViewLayoutItem& item : layout->viewLayoutItemList.item)
      wrapper->AddCell(kLayoutCellPlain, item.row, item.col, item.rowSpan, item.colSpan);
    // Runs after the last cell is in, so the sort covers the whole layout.
    wrapper->SortCells();
    SViewTypeInfo entry;
    entry.layout = wrapper;
    entry.key = wrapper->GetName();
    out.push_back(entry);
  }
}

// Enters the root itself first, as ConvertViewFolder does, so that a map listing it again does not
// convert it twice.
void ConvertEMapIndicator(const mgmt::Indicator& indicator, SEMapIndicatorInfo& out) {
  STreeWalk walk;
  walk.Enter(&indicator, 0);
  ConvertEMapIndicatorAt(indicator, out, 0, walk);
  if (walk.cut) LogCutTree("E-Map");
}

CPanoramaWrapper* ConvertPanorama(const mgmt::Panorama& panorama) {
  auto* out = new CPanoramaWrapper();
  out->SetId(panorama.id);
  out->SetName(FromUtf8(panorama.name));
  out->SetEnable(panorama.enable);
  out->SetInfo(FromUtf8(panorama.info));
  out->SetUiOrder(static_cast<int32_t>(panorama.uiOrder));
  out->SetEyeRotateH(panorama.eyeRotateH);
  out->SetEyeRotateV(panorama.eyeRotateV);
  // The records live in this vector for the length of the call; the list handed to the wrapper
  // holds pointers into it.
  std::vector<SPanoramaSourceInfo> units;
  for (const mgmt::PanoramaSource* source : panorama.panoramaSourceList.item) {
    if (!source) continue;
    SPanoramaSourceInfo unit;
    unit.sourceServerId = source->realSource.id.server;
    unit.sourceDeviceId = source->realSource.id.device;
    unit.profileId = source->realSource.profileId;
    unit.isAutoOutputProfile = source->realSource.isAutoOutputProfile;
    // Fixed counts of 16 and 9 values; the arrays on both sides must be at least that long.
    std::copy(source->transMatrix, source->transMatrix + 16, unit.transMatrix);
    std::copy(source->homoMatrix, source->homoMatrix + 9, unit.homoMatrix);
    unit.useParameter = source->useParameter;
    unit.rotateX = source->rotateX;
    unit.rotateY = source->rotateY;
    unit.rotateZ = source->rotateZ;
    unit.scale = source->scale;
    unit.transX = source->transX;
    unit.transY = source->transY;
    unit.transZ = source->transZ;
    unit.yDisplayRot = source->yDisplayRot;
    units.push_back(unit);
  }
  // Built in a second pass, when the vector no longer grows: a push_back may move the elements and
  // leave earlier pointers dangling. The pointers are valid until this function returns, so
  // nothing may hold on to them beyond that.
  QList<SPanoramaSourceInfo*> list;
  for (SPanoramaSourceInfo& unit : units) list.append(&unit);
  out->SetSourceList(list);
  return out;
}

// The record is returned by value and owns its data; the texts are assigned without conversion to
// QString.
SMatrixInfo ConvertMatrix(const mgmt::Matrix& matrix) {
  SMatrixInfo record;
  record.id = matrix.id;
  record.monitorNumbers = matrix.monitorNumbers;
  record.port = matrix.port;
  record.ip = matrix.ip;
  record.name = matrix.name;
  record.info = matrix.info;
  record.isShowInfo = matrix.isShowInfo;
  record.infoMask = matrix.infoMask;
  return record;
}

// One flag is shared by the whole recursion, so a cut in several branches still gives a single log
// line.
void ConvertViewFolderToSoap(const IViewFolderWrapper& folder, mgmt::ViewFolder& out) {
  bool cut = false;
  ConvertViewFolderToSoapAt(folder, out, 0, cut);
  if (cut) LogCutTree("view folder");
}

// Writes into an object the caller provides and appends to its item list. A cell of a type that
// NewViewItem does not know is left out, so the list can be shorter than the cell count.
void ConvertViewToSoap(const ILayoutWrapper& layout, mgmt::View& out) {
  out.index = static_cast<unsigned int>(layout.GetIndex());
  out.viewId = layout.GetId();
  out.name = ToUtf8(layout.GetName());
  out.selected = layout.IsSelected();
  for (int32_t cell = 0; cell < layout.GetCellCount(); ++cell) {
    mgmt::ViewItem* item = NewViewItem(layout, cell);
    if (!item) continue;
    layout.GetCellPosition(cell, item->row, item->col, item->rowSpan, item->colSpan);
    // Starts as true, so the cell counts as visible should the call leave the value untouched. The
    // schema stores the opposite sense, hence the negation below.
    bool visible = true;
    layout.IsCellVisible(cell, visible);
    item->isNotVisible = !visible;
    layout.GetCellOrderNumber(cell, item->orderNumber);
    layout.GetCellVideoPopupable(cell, item->isVideoPopupable);
    layout.GetCellVideoPopuping(cell, item->isVideoPopuping);
    out.viewItemList.item.push_back(item);
  }
}

void ConvertViewCarouselToSoap(const IViewCarouselInfo& carousel, mgmt::ViewCarousel& out) {
  out.index = static_cast<unsigned int>(carousel.GetIndex());
  out.name = ToUtf8(carousel.GetName());
  out.displayDuration = carousel.GetDisplayDuration();
  // The id is written as the model holds it, with no special case for a carousel that the server
  // did not number.
  out.viewCarouselId = carousel.GetId();
  QList<quint64> ids;
  carousel.GetViewIdList(ids);
  for (const quint64 id : ids) out.referenceViewIDList.id.push_back(id);
}

// Gives null if the record is not a map. Otherwise the result is a tree in which each indicator
// was made with new, as ReleaseSoapEMapIndicator needs it.
mgmt::EMapIndicator* ConvertEMapIndicatorToSoap(const SEMapIndicatorInfo& record) {
  bool cut = false;
  mgmt::EMapIndicator* out = ConvertEMapIndicatorToSoapAt(record, 0, cut);
  if (cut) LogCutTree("E-Map");
  return out;
}

// Reads the sources one by one through indexed getters and appends a new schema object for each to
// `out`, keeping their order.
void ConvertPanoramaToSoap(const IPanoramaWrapper& panorama, mgmt::Panorama& out) {
  out.id = panorama.GetId();
  out.name = ToUtf8(panorama.GetName());
  out.enable = panorama.IsEnabled();
  out.info = ToUtf8(panorama.GetInfo());
  out.uiOrder = static_cast<unsigned int>(panorama.GetUiOrder());
  out.eyeRotateH = panorama.GetEyeRotateH();
  out.eyeRotateV = panorama.GetEyeRotateV();
  for (int32_t i = 0; i < panorama.GetSourceCount(); ++i) {
    auto* source = new mgmt::PanoramaSource();
    uint64_t server = 0, device = 0;
    panorama.GetSourceDeviceId(i, &server, &device);
    source->realSource.id.server = server;
    source->realSource.id.device = device;
    source->realSource.profileId = panorama.GetSourceProfileId(i);
    source->realSource.isAutoOutputProfile = panorama.IsSourceAutoOutputProfile(i);
    // This getter and the next write straight into the arrays of the schema object, the same ones
    // ConvertPanorama reads as 16 and 9 values.
    panorama.GetSourceTransMatrix(i, source->transMatrix);
    panorama.GetSourceHomoMatrix(i, source->homoMatrix);
    source->useParameter = panorama.GetSourceUseParameter(i);
    source->rotateX = panorama.GetSourceRotateX(i);
    source->rotateY = panorama.GetSourceRotateY(i);
    source->rotateZ = panorama.GetSourceRotateZ(i);
    source->scale = panorama.GetSourceScale(i);
    source->transX = panorama.GetSourceTransX(i);
    source->transY = panorama.GetSourceTransY(i);
    source->transZ = panorama.GetSourceTransZ(i);
    source->yDisplayRot = panorama.GetSourceYDisplayRot(i);
    out.panoramaSourceList.item.push_back(source);
  }
}

// Deletes the indicator and everything below it; null does nothing. Each node must be reachable by
// one path only, as a shared one would be deleted twice. For a map M holding a leaf a and a map N
// with a leaf b, the order is M, N, b, a.
void ReleaseSoapEMapIndicator(mgmt::EMapIndicator* indicator) {
  // With a stack of its own: the tree's depth is not this thread's concern.
  std::vector<mgmt::Indicator*> pending;
  if (indicator) pending.push_back(indicator);
  while (!pending.empty()) {
    mgmt::Indicator* next = pending.back();
    pending.pop_back();
    if (auto* map = dynamic_cast<mgmt::EMapIndicator*>(next)) {
      for (mgmt::Indicator* sub : map->subIndicatorList.item)
        if (sub) pending.push_back(sub);
      // The children are on the stack by now. With the list emptied, deleting the map cannot reach
      // them, and they are deleted once, by this loop.
      map->subIndicatorList.item.clear();
    }
    // Deletes through the base type, which requires Indicator to have a virtual destructor.
    delete next;
  }
}

}  // namespace ManagementConversions
