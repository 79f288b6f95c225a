// Conversions between the management schema's view trees, carousels,
// server-defined layouts, E-Map trees, panoramas and matrices and the site model's
// wrappers and records. They keep no state and touch no network or cache:
// the second-generation management agent, its cached loads, its saves and the
// XML text forms all build objects through them.
//
// Server-supplied trees (view folders, E-Maps) are walked recursively on the
// agents' small worker stacks, so every walk stops at kMaxTreeDepth: a deeper
// subtree is left out and a line is logged.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/devices/servers/ManagementRecords.h"
#include "src/DataWrapper/EMapWrapper.h"
#include "src/DataWrapper/ViewTypeManager.h"

class CLayoutWrapper;
class CPanoramaWrapper;
class CViewCarouselInfo;
class CViewFolderWrapper;
class ILayoutWrapper;
class IPanoramaWrapper;
class IViewCarouselInfo;
class IViewFolderWrapper;

namespace OrvoBoreaManagementService {
class EMapIndicator;
class Indicator;
class Matrix;
class Panorama;
class View;
class ViewCarousel;
class ViewFolder;
struct ViewLayoutList;
}  // namespace OrvoBoreaManagementService

namespace ManagementConversions {

namespace mgmt = OrvoBoreaManagementService;

// Levels of a folder or E-Map tree kept below (and including) its root.
constexpr int kMaxTreeDepth = 64;

// Indicator fields that every generation's schema and the model's record
// name alike, copied either way: the placement of an indicator on its map,
// and a camera's field of view.
template <typename From, typename To>
void CopyIndicatorPlacement(const From& from, To& to) {
  to.scaledWidth = from.scaledWidth;
  to.scaledHeight = from.scaledHeight;
  to.relativePosX = from.relativePosX;
  to.relativePosY = from.relativePosY;
  to.rotateAngle = from.rotateAngle;
  to.flip = from.flip;
  to.iconImageId = from.iconImageId;
}
template <typename From, typename To>
void CopyCameraFieldOfView(const From& from, To& to) {
  to.profileId = from.profileId;
  to.showFOV = from.showFOV;
  to.fovRange = from.fovRange;
  to.fovStartAngle = from.fovStartAngle;
  to.fovSweepAngle = from.fovSweepAngle;
}

// Schema to model. Each new object belongs to the caller.
CViewFolderWrapper* ConvertViewFolder(const mgmt::ViewFolder& folder);
CLayoutWrapper* ConvertView(const mgmt::View& view);
CViewCarouselInfo* ConvertViewCarousel(const mgmt::ViewCarousel& carousel);
// Appends one entry per layout (the layout, type number 0 until the view-type
// manager numbers it, the layout's name as key); the entries' layouts belong
// to the caller.
void ConvertViewLayoutList(const mgmt::ViewLayoutList& list, std::vector<SViewTypeInfo>& out);
// Fills `out` (recursively for E-Maps); an object of no indicator class
// changes nothing.
void ConvertEMapIndicator(const mgmt::Indicator& indicator, SEMapIndicatorInfo& out);
CPanoramaWrapper* ConvertPanorama(const mgmt::Panorama& panorama);
// The matrix's record; its defaultDataType is not kept.
SMatrixInfo ConvertMatrix(const mgmt::Matrix& matrix);

// Model to schema. Every object made here is a plain heap object outside any
// SOAP context: release folder trees with ReleaseViewFolderTree, views with
// ReleaseView (both without a context), E-Map trees with
// ReleaseSoapEMapIndicator, and the rest with delete.
void ConvertViewFolderToSoap(const IViewFolderWrapper& folder, mgmt::ViewFolder& out);
void ConvertViewToSoap(const ILayoutWrapper& layout, mgmt::View& out);
void ConvertViewCarouselToSoap(const IViewCarouselInfo& carousel, mgmt::ViewCarousel& out);
// Null for a record that is not an E-Map.
mgmt::EMapIndicator* ConvertEMapIndicatorToSoap(const SEMapIndicatorInfo& record);
void ConvertPanoramaToSoap(const IPanoramaWrapper& panorama, mgmt::Panorama& out);
// Deletes the indicator with its sub-indicators; null is ignored.
void ReleaseSoapEMapIndicator(mgmt::EMapIndicator* indicator);

}  // namespace ManagementConversions

// What the second-generation management agent's files share: the service's
// two view trees (the type argument of its tree calls), the names the client
// gives their roots, and the setting-cache key of the site-wide entries.
namespace ManagementTrees {
inline constexpr int kSharedTree = 0;
inline constexpr int kPrivateTree = 1;
inline constexpr char kPrivateViewsName[] = "Private Views";
inline constexpr char kPublicViewsName[] = "Public Views";
inline constexpr char kPrivateProfilesName[] = "Private Profiles";
inline constexpr char kPublicProfilesName[] = "Public Profiles";
inline constexpr uint64_t kSiteKey = 0;
}  // namespace ManagementTrees
