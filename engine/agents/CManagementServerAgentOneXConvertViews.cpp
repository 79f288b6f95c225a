/*
 * Turns the first-generation protocol's answer objects for E-Maps, panoramas, view folders, views
 * and carousels into the client's own records and wrappers. E-Maps and view folders are trees:
 * their entry points enter the root in an STreeWalk, run a recursive reader and then log if the
 * depth limit cut something off. The folder reader calls back into the agent for the views and
 * carousels it meets. Where a recording server is wanted, ServerIdOfEntity finds it from an id's
 * central half. The converters store nothing in the agent, and wrappers come back as new heap
 * objects for the caller to keep or delete.
 */
#include <QList>

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "engine/agents/CManagementServerAgentOneX.h"
#include "engine/agents/ManagementConversions.h"
#include "engine/soap/firstgen/Borea1XResults.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "sysutils/EngineLog.h"

namespace {

using namespace Borea1X;

// The recording server that owns an entity, by the entity's centralId.
using ServerOfEntity = std::function<uint64_t(uint32_t centralId)>;

// A null text gives a null QString. The length is passed along, so a zero byte inside the text
// does not end it early.
QString Text(const BoreaText &text) {
  return text ? QString::fromUtf8(text->data(), static_cast<int>(text->size())) : QString();
}
std::string Utf8String(const BoreaText &text) { return text ? *text : std::string(); }

// Ids that name an E-Map indicator or a panorama keep both halves.
uint64_t JoinedId(const BOREA_EntityId &id) { return (uint64_t(id.centralId) << 32) + id.localId; }

// A walk over a server-supplied tree: it stops at the depth the site
// model's own conversions stop at, and an object met twice is walked once.
struct STreeWalk {
  std::unordered_set<const void *> seen;
  bool cut = false;

  // Tells whether the caller may walk into node. The depth test comes first, so a node refused for
  // its depth is not recorded and can still be entered by a shorter path. A node already seen is
  // refused without setting cut, so cycles end without a log line.
  bool Enter(const void *node, int depth) {
    if (depth >= ManagementConversions::kMaxTreeDepth) {
      cut = true;
      return false;
    }
    return seen.insert(node).second;
  }
  void LogIfCut(const char *what) const {
    if (cut)
      SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s tree deeper than %d levels: the deeper part is left out",
                               what, ManagementConversions::kMaxTreeDepth);
  }
};

// Fills out from one indicator and recurses into the children of an E-Map. The entity type picks
// the kind, then the dynamic_cast checks that the object is of the matching class; if it is not,
// the kind and the common fields stay and the association fields are left alone. An entity type
// outside the indicator range leaves out untouched.
void ReadIndicatorAt(const BOREA_Indicator &in, SEMapIndicatorInfo &out, const ServerOfEntity &serverOf, int depth,
                     STreeWalk &walk) {
  if (in.entityType < kEntitySensorIndicator || in.entityType > kEntityEMapIndicator) return;
  out.id = JoinedId(in.id);
  out.name = Utf8String(in.name);
  out.info = Utf8String(in.description);
  ManagementConversions::CopyIndicatorPlacement(in, out);
  switch (in.entityType) {
    case kEntitySensorIndicator:
      out.kind = kEMapCameraIndicator;
      if (const auto *sensor = dynamic_cast<const BOREA_SensorIndicator *>(&in)) {
        out.associateServerId = serverOf(sensor->associateSensorId.centralId);
        out.associateDeviceId = sensor->associateSensorId.localId;
        ManagementConversions::CopyCameraFieldOfView(*sensor, out);
      }
      break;
    case kEntityServerIndicator:
      out.kind = kEMapServerIndicator;
      if (const auto *server = dynamic_cast<const BOREA_ServerIndicator *>(&in))
        out.associateServerId = serverOf(server->associateServerId.centralId);
      break;
    case kEntityIOIndicator:
      out.kind = kEMapIOIndicator;
      if (const auto *io = dynamic_cast<const BOREA_IOIndicator *>(&in)) {
        out.associateServerId = serverOf(io->associateIOId.centralId);
        out.associateDeviceId = io->associateIOId.localId;
      }
      break;
    case kEntityEMapIndicator:
      out.kind = kEMapIndicator;
      if (const auto *map = dynamic_cast<const BOREA_EMapIndicator *>(&in)) {
        out.imageId = map->imageId;
        out.subIconScaleMode = map->subIconScaleMode;
        out.subIconScale = map->subIconScale;
        for (const auto &entity : map->subIndicatorList) {
          const auto *sub = dynamic_cast<const BOREA_Indicator *>(entity.get());
          // Enter has to run before the recursion: it marks the child, so an indicator that
          // contains itself is refused at the second meeting. A null entry or one of another class
          // fails the cast and is skipped.
          if (!sub || !walk.Enter(sub, depth + 1)) continue;
          SEMapIndicatorInfo child;
          ReadIndicatorAt(*sub, child, serverOf, depth + 1, walk);
          out.subIndicatorList.push_back(std::move(child));
        }
      }
      break;
    default:  // a POS indicator keeps its place without an association
      break;
  }
}

// Builds the wrapper for one folder and everything below it. The caller must have entered folder
// in walk already; subfolders are entered here before the call for them, which keeps null,
// repeated and too deep ones out of the result.
CViewFolderWrapper *ReadFolderAt(const BOREA_ViewFolder &folder, const CManagementServerAgentOneX &agent, int depth,
                                 STreeWalk &walk) {
  auto *out = new CViewFolderWrapper();
  out->SetIndex(static_cast<int32_t>(folder.index));
  out->SetName(Text(folder.name));
  out->SetExpanded(folder.expanded);
  for (const auto &sub : folder.viewFolderList)
    if (sub && walk.Enter(sub.get(), depth + 1)) out->AddFolder(ReadFolderAt(*sub, agent, depth + 1, walk));
  for (const BOREA_View &view : folder.viewList) out->AddView(agent.ConvertView(view));
  for (const BOREA_ViewCarousel &carousel : folder.viewCarouselList)
    out->AddCarousel(agent.ConvertViewCarousel(carousel));
  return out;
}

SDigitalPTZ DigitalPtz(const BOREA_PTZ &ptz) { return SDigitalPTZ{ptz.p, ptz.t, ptz.z}; }

}  // namespace

void CManagementServerAgentOneX::ConvertEMapIndicator(const Borea1X::BOREA_Indicator &indicator,
                                                      SEMapIndicatorInfo &out) const {
  // The walk is new for each call, so an indicator is dropped as a repeat only within one
  // top-level map, not across two. Entering the root first makes a child that points back to it
  // count as a repeat.
  STreeWalk walk;
  walk.Enter(&indicator, 0);
  ReadIndicatorAt(
      indicator, out, [this](uint32_t centralId) { return ServerIdOfEntity(centralId, kRecordingServerKind); }, 0,
      walk);
  walk.LogIfCut("E-Map");
}

CPanoramaWrapper *CManagementServerAgentOneX::ConvertPanorama(const Borea1X::BOREA_Panorama &panorama,
                                                              int position) const {
  auto *out = new CPanoramaWrapper();
  out->SetId(panorama.id.localId);
  out->SetName(Text(panorama.name));
  out->SetEnable(true);
  out->SetInfo(Text(panorama.description));
  out->SetUiOrder(position);
  out->SetEyeRotateH(panorama.eyeRotateH);
  out->SetEyeRotateV(panorama.eyeRotateV);
  // Sized once up front, because list holds pointers to the elements and a growing vector would
  // move them. They live until this function returns, so the pointers are of no use after that.
  std::vector<SPanoramaSourceInfo> units(panorama.panoramaSourceList.size());
  QList<SPanoramaSourceInfo *> list;
  for (size_t i = 0; i < units.size(); ++i) {
    const BOREA_PanoramaSource &source = panorama.panoramaSourceList[i];
    SPanoramaSourceInfo &unit = units[i];
    unit.sourceServerId = ServerIdOfEntity(source.sensorEntityId.centralId, kRecordingServerKind);
    unit.sourceDeviceId = source.sensorEntityId.localId;
    unit.profileId = source.profileId;
    unit.isAutoOutputProfile = source.isAutoOutputProfile;
    // The copy runs over the whole source array, so the array in SPanoramaSourceInfo must be at
    // least as long.
    std::copy(std::begin(source.transMatrix), std::end(source.transMatrix), unit.transMatrix);
    std::copy(std::begin(source.homoMatrix), std::end(source.homoMatrix), unit.homoMatrix);
    unit.useParameter = source.useParameter;
    unit.rotateX = source.rotateX;
    unit.rotateY = source.rotateY;
    unit.rotateZ = source.rotateZ;
    unit.scale = source.scale;
    unit.transX = source.transX;
    unit.transY = source.transY;
    unit.transZ = source.transZ;
    unit.yDisplayRot = source.yDisplayRot;
    list.append(&unit);
  }
  out->SetSourceList(list);
  return out;
}

CViewFolderWrapper *CManagementServerAgentOneX::ConvertViewFolder(const Borea1X::BOREA_ViewFolder *folder) const {
  // A missing folder becomes an empty wrapper, not null; FetchViewTree relies on this when it
  // names the tree without a check.
  if (!folder) return new CViewFolderWrapper();
  STreeWalk walk;
  walk.Enter(folder, 0);
  CViewFolderWrapper *out = ReadFolderAt(*folder, *this, 0, walk);
  walk.LogIfCut("view folder");
  return out;
}

CLayoutWrapper *CManagementServerAgentOneX::ConvertView(const Borea1X::BOREA_View &view) const {
  auto *out = new CLayoutWrapper();
  out->SetIndex(static_cast<int32_t>(view.index));
  out->SetId(view.viewId);
  out->SetName(QString::fromStdString(view.name));
  out->SetSelected(view.selected);
  const auto serverOf = [this](const BOREA_EntityId &id) {
    return ServerIdOfEntity(id.centralId, kRecordingServerKind);
  };
  for (const auto &item : view.viewItemList) {
    if (!item) continue;
    const int type = item->viewItemType;
    // Tested before AddCell, so a refused item leaves no cell behind.
    if (type == kCarouselViewItem || type < kViewItem || type > kIOViewItem) {
      SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Wrap unknown type view item. type is %d", type);
      continue;
    }
    const int32_t cell = out->AddCell(type, item->row, item->col, item->rowSpan, item->colSpan);
    out->SetCellOrderNumber(cell, item->orderNumber);
    // From here the object's class decides, not its type number. An item that matches none of the
    // branches keeps a cell with just its type, place and order number.
    if (const auto *stream = dynamic_cast<const BOREA_SingleStreamViewItem *>(item.get())) {
      out->SetCellDigitalPTZ(cell, DigitalPtz(stream->digitalPTZ));
      out->SetCellFixedRatio(cell, stream->fixedRatio);
      out->SetCellStreamSource(cell, 0, serverOf(stream->src.sensorEntityId), stream->src.sensorEntityId.localId,
                               stream->src.profileId, stream->src.isAutoOutputProfile);
      FishEyeParameter fishEye;
      fishEye.viewType = stream->viewType;
      fishEye.cameraPosition = stream->cameraPosition;
      std::copy(std::begin(stream->positionPanView), std::end(stream->positionPanView), fishEye.positionPanView);
      std::copy(std::begin(stream->positionTiltView), std::end(stream->positionTiltView), fishEye.positionTiltView);
      std::copy(std::begin(stream->positionZoomView), std::end(stream->positionZoomView), fishEye.positionZoomView);
      out->SetCellFishEyeParameter(cell, fishEye);
    } else if (const auto *pano = dynamic_cast<const BOREA_PanoViewItem *>(item.get())) {
      out->SetCellDigitalPTZ(cell, DigitalPtz(pano->digitalPTZ));
      // One number carries both halves: central id 2 and local id 5 give 2 * 4294967296 + 5 =
      // 8589934597, so equal local ids under different central ids stay apart.
      out->SetCellPanoramaId(cell, JoinedId(pano->panoramaId));
      out->SetCellPanoramaRotation(cell, pano->dEyeRotateH, pano->dEyeRotateV);
    } else if (const auto *eMap = dynamic_cast<const BOREA_EMapViewItem *>(item.get())) {
      out->SetCellEMapIndicatorId(cell, JoinedId(eMap->eMapIndicatorId));
      out->SetCellEMapZoom(cell, eMap->centerX, eMap->centerY, eMap->zoomRatio);
    } else if (const auto *io = dynamic_cast<const BOREA_IOViewItem *>(item.get())) {
      out->SetCellIODeviceId(cell, serverOf(io->ioDeviceId), io->ioDeviceId.localId);
    }
  }
  return out;
}

CViewCarouselInfo *CManagementServerAgentOneX::ConvertViewCarousel(const Borea1X::BOREA_ViewCarousel &carousel) const {
  auto *out = new CViewCarouselInfo();
  out->SetIndex(static_cast<int32_t>(carousel.index));
  out->SetName(QString::fromStdString(carousel.name));
  out->SetDisplayDuration(carousel.displayDuration);
  // An id of 0 is not passed on; the wrapper then keeps the id it was constructed with.
  if (carousel.viewCarouselId != 0) out->SetId(carousel.viewCarouselId);
  for (const uint64_t id : carousel.referenceViewIDList) out->AddViewId(id);
  return out;
}
