/*
 * Saves view trees, E-Maps and panoramas to a first-generation management server. Each save
 * converts the wrappers it is given into a BOREA_ tree on the stack, hands that tree to a single
 * protocol call and reports the outcome by signal. The converters map server ids through a
 * callback, and the recursive ones share a cut flag that is raised when nesting passes the depth
 * limit and logged before the call. A save succeeds only if the protocol accepted the data and the
 * code is 1000. The remaining methods fetch the basic status, list servers to check again, or give
 * fixed answers for what this generation does not offer.
 */
#include <QList>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "engine/agents/CManagementServerAgentOneX.h"
#include "engine/agents/FirstGenBasicStatus.h"
#include "engine/agents/ManagementConversions.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/soap/firstgen/IBorea1XRPCProtocol.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "sysutils/EngineLog.h"

namespace {

using namespace Borea1X;

// The protocol's entity id of a server, 0 for a server it does not know.
using CentralIdOf = std::function<uint32_t(uint64_t serverId)>;

// These values go to setViewTree as its type, and they are all that separates a shared save from a
// private one.
constexpr int kViewTreeShared = 0;
constexpr int kViewTreePrivate = 1;

// The first generation numbers devices, E-Maps and panoramas with 32 bits.
uint32_t LowWord(uint64_t id) { return static_cast<uint32_t>(id & 0xffffffffULL); }
uint32_t HighWord(uint64_t id) { return static_cast<uint32_t>(id >> 32); }
// Keeps both halves of a 64-bit id: 0x0000000500000007 becomes {5, 7}. Ids whose server is known
// separately use centralOf and LowWord instead, which drops the upper half.
BOREA_EntityId SplitId(uint64_t id) { return BOREA_EntityId{HighWord(id), LowWord(id)}; }

// For the text fields filled through textOrNull. View and carousel names are plain strings and are
// assigned directly.
BoreaText Text(const QString &text) { return textOrNull(text.toUtf8().toStdString()); }

BOREA_PTZ Ptz(const SDigitalPTZ &ptz) { return BOREA_PTZ{ptz.p, ptz.t, ptz.z}; }

// Called once after a whole walk, not where a branch is cut, so a tree with many cut branches
// still logs one line.
void LogCutTree(const char *what) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s tree deeper than %d levels: the deeper part is left out", what,
                           ManagementConversions::kMaxTreeDepth);
}

// The item of one cell, or none for a kind the first generation has no item
// for (carousels, metadata nodes): the view then holds only what it can.
std::unique_ptr<BOREA_ViewItem> NewViewItem(const ILayoutWrapper &layout, int32_t cell, const CentralIdOf &centralOf) {
  // Stays empty for a kind the switch does not handle; the caller tests for that and drops the
  // cell.
  std::unique_ptr<BOREA_ViewItem> item;
  const int32_t kind = layout.Type(cell);
  switch (kind) {
    case kLayoutCellPlain:
      item.reset(new BOREA_ViewItem());
      break;
    case kLayoutCellSingleStream: {
      // The raw pointer gives access to the derived fields, while the item owns the object from
      // the next line on and frees it on an early exit.
      auto *stream = new BOREA_SingleStreamViewItem();
      item.reset(stream);
      SStreamCellInfo info;
      layout.GetCellSingleStream(cell, 0, info);
      SDigitalPTZ ptz;
      layout.GetCellDigitalPTZ(cell, ptz);
      stream->digitalPTZ = Ptz(ptz);
      layout.GetCellFixedRatio(cell, stream->fixedRatio);
      // The server half comes from the source server's id, not from the upper bits of the device
      // id. With a server that maps to 3, device 0x100000007 is sent as {3, 7}.
      stream->src.sensorEntityId = BOREA_EntityId{centralOf(info.sourceServerId), LowWord(info.sourceDeviceId)};
      stream->src.profileId = info.profileId;
      stream->src.isAutoOutputProfile = info.isAutoOutputProfile;
      FishEyeParameter fishEye;
      layout.GetCellFishEyeParameter(cell, fishEye);
      stream->viewType = static_cast<uint32_t>(fishEye.viewType);
      stream->cameraPosition = static_cast<uint32_t>(fishEye.cameraPosition);
      // std::copy does not check the destination, so the item's three position arrays must stay at
      // least as long as those of FishEyeParameter.
      std::copy(std::begin(fishEye.positionPanView), std::end(fishEye.positionPanView), stream->positionPanView);
      std::copy(std::begin(fishEye.positionTiltView), std::end(fishEye.positionTiltView), stream->positionTiltView);
      std::copy(std::begin(fishEye.positionZoomView), std::end(fishEye.positionZoomView), stream->positionZoomView);
      break;
    }
    case kLayoutCellPanorama: {
      auto *pano = new BOREA_PanoViewItem();
      item.reset(pano);
      SDigitalPTZ ptz;
      layout.GetCellDigitalPTZ(cell, ptz);
      pano->digitalPTZ = Ptz(ptz);
      layout.GetCellPanoramaRotation(cell, pano->dEyeRotateH, pano->dEyeRotateV);
      // Starts at 0 so that a getter that leaves it alone gives the id {0, 0} and not an
      // indeterminate value.
      uint64_t id = 0;
      layout.GetCellPanoramaId(cell, id);
      pano->panoramaId = SplitId(id);
      break;
    }
    case kLayoutCellEMap: {
      auto *eMap = new BOREA_EMapViewItem();
      item.reset(eMap);
      uint64_t id = 0;
      layout.GetCellEMapIndicatorId(cell, id);
      eMap->eMapIndicatorId = SplitId(id);
      layout.GetCellEMapZoom(cell, eMap->zoomRatio, eMap->centerX, eMap->centerY);
      break;
    }
    case kLayoutCellIODevice: {
      auto *io = new BOREA_IOViewItem();
      item.reset(io);
      uint64_t server = 0, device = 0;
      layout.GetCellIODeviceId(cell, server, device);
      io->ioDeviceId = BOREA_EntityId{centralOf(server), LowWord(device)};
      break;
    }
    default:
      return item;
  }
  // The cell kind is sent unchanged, so the kLayoutCell values handled above double as protocol
  // values; renumbering them would change what the server receives.
  item->viewItemType = kind;
  // The spans are preset because GetCellPosition fills them by reference: if it leaves them alone,
  // the item still covers one cell.
  item->rowSpan = 1;
  item->colSpan = 1;
  layout.GetCellPosition(cell, item->row, item->col, item->rowSpan, item->colSpan);
  // The protocol stores the opposite flag. Starting from false means a cell whose visibility is
  // not filled in is sent as not visible.
  bool visible = false;
  layout.IsCellVisible(cell, visible);
  item->isNotVisible = !visible;
  layout.GetCellOrderNumber(cell, item->orderNumber);
  return item;
}

// Cells without an item are skipped, so a place in viewItemList is not a cell number: if cell 1 of
// cells 0 to 2 is a carousel, cell 2 becomes entry 1. An item's place in the view comes from its
// row and column.
void ConvertViewToBorea(const ILayoutWrapper &layout, BOREA_View &view, const CentralIdOf &centralOf) {
  view.index = static_cast<uint32_t>(layout.GetIndex());
  view.viewId = layout.GetId();
  view.name = layout.GetName().toUtf8().toStdString();
  view.selected = layout.IsSelected();
  for (int32_t cell = 0; cell < layout.GetCellCount(); ++cell)
    if (std::unique_ptr<BOREA_ViewItem> item = NewViewItem(layout, cell, centralOf))
      view.viewItemList.push_back(std::move(item));
}

// A carousel carries only the ids of the views it shows, in their list order; the views themselves
// are sent by the folders that hold them.
void ConvertViewCarouselToBorea(const IViewCarouselInfo &carousel, BOREA_ViewCarousel &out) {
  out.index = static_cast<uint32_t>(carousel.GetIndex());
  out.displayDuration = carousel.GetDisplayDuration();
  out.viewCarouselId = carousel.GetId();
  out.name = carousel.GetName().toUtf8().toStdString();
  QList<quint64> ids;
  carousel.GetViewIdList(ids);
  out.referenceViewIDList.assign(ids.begin(), ids.end());
}

// `depth` is the level of `folder` itself, 0 for the root. `cut` is only ever raised here, so the
// caller must start it as false and can read it after the whole walk.
void ConvertViewFolderToBorea(const IViewFolderWrapper &folder, BOREA_ViewFolder &out, const CentralIdOf &centralOf,
                              int depth, bool &cut) {
  out.index = static_cast<uint32_t>(folder.GetIndex());
  out.name = Text(folder.GetName());
  out.expanded = folder.IsExpanded();
  for (int32_t i = 0; i < folder.GetFolderCount(); ++i) {
    const IViewFolderWrapper *sub = folder.GetFolder(i);
    if (!sub) continue;
    // Tests the level the subfolder would have. If the limit were 3, folders at levels 0, 1 and 2
    // would be sent and those at level 3 dropped. A folder on the last level still sends its own
    // views and carousels, since only its subfolders are cut.
    if (depth + 1 >= ManagementConversions::kMaxTreeDepth) {
      cut = true;
      continue;
    }
    auto borea = std::make_unique<BOREA_ViewFolder>();
    ConvertViewFolderToBorea(*sub, *borea, centralOf, depth + 1, cut);
    out.viewFolderList.push_back(std::move(borea));
  }
  for (int32_t i = 0; i < folder.GetViewCount(); ++i) {
    const ILayoutWrapper *view = folder.GetView(i);
    if (!view) continue;
    // The entry is created first and filled in place. The reference stays valid because the
    // conversion does not touch this list.
    out.viewList.emplace_back();
    ConvertViewToBorea(*view, out.viewList.back(), centralOf);
  }
  for (int32_t i = 0; i < folder.GetCarouselCount(); ++i) {
    const IViewCarouselInfo *carousel = folder.GetCarousel(i);
    if (!carousel) continue;
    out.viewCarouselList.emplace_back();
    ConvertViewCarouselToBorea(*carousel, out.viewCarouselList.back());
  }
}

// Returns the pointer it was given with its concrete type, so a caller can pass a new object
// straight in and go on to its special fields. Ownership stays with the caller.
template <typename Indicator>
Indicator *WithCommonFields(Indicator *out, int entityType, const SEMapIndicatorInfo &record) {
  out->entityType = entityType;
  out->id = SplitId(record.id);
  out->name = textOrNull(record.name);
  out->description = textOrNull(record.info);
  ManagementConversions::CopyIndicatorPlacement(record, *out);
  return out;
}

// An indicator placed on an E-Map, or none for a kind the first generation
// has no indicator for (metadata sources and nodes).
BOREA_Indicator *NewLeafIndicator(const SEMapIndicatorInfo &record, const CentralIdOf &centralOf) {
  // Worked out before the kind is known, as most cases below use it; the server lookup therefore
  // also runs for kinds that yield no indicator.
  const BOREA_EntityId associate{centralOf(record.associateServerId), LowWord(record.associateDeviceId)};
  switch (record.kind) {
    case kEMapServerIndicator: {
      auto *out = WithCommonFields(new BOREA_ServerIndicator(), kEntityServerIndicator, record);
      // Only the server half is meaningful here, so any device number in the record is dropped.
      out->associateServerId = BOREA_EntityId{associate.centralId, 0};
      return out;
    }
    // Devices and cameras both become sensor indicators with the same entity type, so the protocol
    // record no longer tells them apart.
    case kEMapVideoDeviceIndicator:
    case kEMapCameraIndicator: {
      auto *out = WithCommonFields(new BOREA_SensorIndicator(), kEntitySensorIndicator, record);
      out->associateSensorId = associate;
      ManagementConversions::CopyCameraFieldOfView(record, *out);
      return out;
    }
    case kEMapIODeviceIndicator:
    case kEMapIOIndicator: {
      auto *out = WithCommonFields(new BOREA_IOIndicator(), kEntityIOIndicator, record);
      out->associateIOId = associate;
      return out;
    }
    default:
      return nullptr;
  }
}

// Returns null for a record that is not an E-Map. The recursion below checks the kind first, so
// only the outermost call can meet that case.
std::unique_ptr<BOREA_EMapIndicator> ConvertEMapIndicatorToBorea(const SEMapIndicatorInfo &record,
                                                                 uint32_t ownCentralId, const CentralIdOf &centralOf,
                                                                 int depth, bool &cut) {
  if (record.kind != kEMapIndicator) return nullptr;
  std::unique_ptr<BOREA_EMapIndicator> out(WithCommonFields(new BOREA_EMapIndicator(), kEntityEMapIndicator, record));
  // An E-Map belongs to the management server itself.
  out->id = BOREA_EntityId{ownCentralId, LowWord(record.id)};
  out->imageId = record.imageId;
  out->subIconScaleMode = record.subIconScaleMode;
  out->subIconScale = record.subIconScale;
  for (const SEMapIndicatorInfo &child : record.subIndicatorList) {
    if (child.kind == kEMapIndicator) {
      // Only nested E-Maps add a level. Leaf indicators on the deepest map kept are still sent.
      if (depth + 1 >= ManagementConversions::kMaxTreeDepth) {
        cut = true;
        continue;
      }
      out->subIndicatorList.push_back(ConvertEMapIndicatorToBorea(child, ownCentralId, centralOf, depth + 1, cut));
    } else if (BOREA_Indicator *leaf = NewLeafIndicator(child, centralOf)) {
      // The leaf arrives as a raw pointer and the new list element becomes its owner. Kinds
      // without an indicator give null and are left out.
      out->subIndicatorList.emplace_back(leaf);
    }
  }
  return out;
}

void ConvertPanoramaToBorea(const IPanoramaWrapper &panorama, BOREA_Panorama &out, const CentralIdOf &centralOf) {
  out.entityType = kEntityPanorama;
  out.id = BOREA_EntityId{0, LowWord(panorama.GetId())};
  out.name = Text(panorama.GetName());
  out.description = Text(panorama.GetInfo());
  out.eyeRotateH = panorama.GetEyeRotateH();
  out.eyeRotateV = panorama.GetEyeRotateV();
  for (int32_t i = 0; i < panorama.GetSourceCount(); ++i) {
    // A fresh source for each pass, so no value carries over from the previous one. The list keeps
    // the order of the wrapper's source indexes.
    BOREA_PanoramaSource source;
    uint64_t server = 0, device = 0;
    panorama.GetSourceDeviceId(i, &server, &device);
    source.sensorEntityId = BOREA_EntityId{centralOf(server), LowWord(device)};
    source.profileId = panorama.GetSourceProfileId(i);
    source.isAutoOutputProfile = panorama.IsSourceAutoOutputProfile(i);
    panorama.GetSourceTransMatrix(i, source.transMatrix);
    panorama.GetSourceHomoMatrix(i, source.homoMatrix);
    source.useParameter = panorama.GetSourceUseParameter(i);
    source.rotateX = panorama.GetSourceRotateX(i);
    source.rotateY = panorama.GetSourceRotateY(i);
    source.rotateZ = panorama.GetSourceRotateZ(i);
    source.scale = panorama.GetSourceScale(i);
    source.transX = panorama.GetSourceTransX(i);
    source.transY = panorama.GetSourceTransY(i);
    source.transZ = panorama.GetSourceTransZ(i);
    source.yDisplayRot = panorama.GetSourceYDisplayRot(i);
    out.panoramaSourceList.push_back(source);
  }
}

}  // namespace

// ---- Saves: one protocol call each, no session or commit bracket ----

std::pair<bool, int> CManagementServerAgentOneX::SendViewTree(CViewFolderWrapper *root, int type) {
  // With a null root the call is still made, carrying this folder as constructed, with no
  // subfolders or views added.
  BOREA_ViewFolder folder;
  bool cut = false;
  if (root)
    ConvertViewFolderToBorea(
        *root, folder, [this](uint64_t id) { return CentralIdOfServer(id); }, 0, cut);
  if (cut) LogCutTree("view folder");
  bool accepted = false;
  // `accepted` is set inside the callback, so it stays false if the callback is not run. The code
  // is passed on unchanged, which means a refusal can be reported as false together with code
  // 1000.
  const int code = CallProtocol(
      nullptr, [&](IBorea1XRPCProtocol &p, int *error) { accepted = p.setViewTree(type, &folder, error); });
  return {accepted && code == 1000, code};
}

// Has no return value: the signal is the only way a caller learns the outcome.
void CManagementServerAgentOneX::SavePrivateViews(CViewFolderWrapper *root) {
  const std::pair<bool, int> result = SendViewTree(root, kViewTreePrivate);
  emit SavePrivateViewsFinished(result.first, result.second);
}

void CManagementServerAgentOneX::SaveSharedViews(CViewFolderWrapper *root) {
  const std::pair<bool, int> result = SendViewTree(root, kViewTreeShared);
  emit SaveSharedViewsFinished(result.first, result.second);
}

bool CManagementServerAgentOneX::SaveEMaps(QList<CEMapWrapper *> &list) {
  const CentralIdOf centralOf = [this](uint64_t id) { return CentralIdOfServer(id); };
  // Looked up once and passed down, since every E-Map at every level gets the same server half.
  const uint32_t ownCentralId = CentralIdOfServer(GetServerId());
  BOREA_EMapTreeData tree;
  // Shared by all maps in the list, so one save logs at most one line however many maps were cut.
  bool cut = false;
  for (CEMapWrapper *wrapper : list) {
    if (!wrapper) continue;
    // A wrapper that holds no E-Map has nothing to send.
    if (std::unique_ptr<BOREA_EMapIndicator> map =
            ConvertEMapIndicatorToBorea(*wrapper->GetRecord(), ownCentralId, centralOf, 0, cut))
      tree.itemList.push_back(std::move(map));
  }
  if (cut) LogCutTree("E-Map");
  bool accepted = false;
  const int code =
      CallProtocol(nullptr, [&](IBorea1XRPCProtocol &p, int *error) { accepted = p.setEMapTreeList(&tree, error); });
  const bool success = accepted && code == 1000;
  // Emitted before the return, so directly connected slots run before the caller sees the result.
  emit SaveEMapsFinished(success, code);
  return success;
}

// The wrappers are only read and stay the caller's. Sources form a flat list, so there is no depth
// limit to keep here, and an empty list still sends a unit without children.
bool CManagementServerAgentOneX::SavePanoramas(QList<CPanoramaWrapper *> &list) {
  const CentralIdOf centralOf = [this](uint64_t id) { return CentralIdOfServer(id); };
  BOREA_PanoramaUnit unit;
  unit.entityType = kEntityPanoramaUnit;
  for (CPanoramaWrapper *wrapper : list) {
    if (!wrapper) continue;
    auto panorama = std::make_unique<BOREA_Panorama>();
    ConvertPanoramaToBorea(*wrapper, *panorama, centralOf);
    unit.childEntityList.push_back(std::move(panorama));
  }
  bool accepted = false;
  const int code =
      CallProtocol(nullptr, [&](IBorea1XRPCProtocol &p, int *error) { accepted = p.setPanoramaList(&unit, error); });
  const bool success = accepted && code == 1000;
  emit SavePanoramasFinished(success, code);
  return success;
}

// ---- The rest of the interface ----

void CManagementServerAgentOneX::GetPresentServerBasicStatus() {
  // Keeps its initial state unless the protocol reports kBoreaOk and gives an answer. The signal
  // is emitted either way, so receivers must look at the code before using the status.
  stArchiveBasicStatus status;
  const int code = CallProtocol(nullptr, [&](IBorea1XRPCProtocol &p, int *error) {
    const BOREA_ServerBasicStatus *answer = p.getPresentArchiverBasicStatus(error);
    if (*error == kBoreaOk && answer) status = AgentBasicStatusFromBoreaReply(*answer, *this);
  });
  emit ArchiveBasicStatusArrival(code, status);
}

// Every other server of a first-generation site has its address confirmed
// again: the management server cannot tell which of them are reachable.
bool CManagementServerAgentOneX::GetDisconnectedServerList(QList<qulonglong> &out) {
  // This agent's own address. Agents that share it are left out and the ids of all others are
  // appended; what `out` already holds is kept.
  QString host;
  int32_t port = 0;
  GetHostAndPort(&host, &port);
  for (IServerAgent *agent : deviceManager->GetServerAgents())
    if (!dynamic_cast<CDeviceAgent *>(agent)->HasHostAndPort(host, port)) out.append(agent->GetServerId());
  return true;
}

// Nothing is cached, so every fetch counts as a change.
bool CManagementServerAgentOneX::IsSettingChanged() { return true; }

void CManagementServerAgentOneX::LoadLocalData() {}

// The query is dropped and no signal is emitted, so a caller must not wait for a result.
void CManagementServerAgentOneX::QueryEvent(const SQueryEventParam &) {}

// Matches the four converters below: those that return a wrapper log a line and return null, and
// those that write XML log a line and leave the output string as it was.
bool CManagementServerAgentOneX::CanConvertXml() { return false; }

CLayoutWrapper *CManagementServerAgentOneX::ConvertXmlToLayoutWrapper(const std::string &) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Can't convert 1.x xml string to LayoutWrapper.");
  return nullptr;
}

void CManagementServerAgentOneX::ConvertLayoutWrapperToXml(const ILayoutWrapper *, int, std::string &) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Can't convert LayoutWrapper to 1.x xml string.");
}

CViewCarouselInfo *CManagementServerAgentOneX::ConvertXmlToViewCarouselInfo(const std::string &) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Can't convert 1.x xml string to ViewCarouselInfo.");
  return nullptr;
}

void CManagementServerAgentOneX::ConvertViewCarouselInfoToXml(const IViewCarouselInfo *, std::string &) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Can't convert ViewCarouselInfo to 1.x xml string.");
}

std::vector<int32_t> CManagementServerAgentOneX::GetSupportedTypeList() { return {0, 2, 4}; }
