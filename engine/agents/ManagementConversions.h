// Conversions between the management schema's view trees, carousels,
// server-defined layouts, E-Map trees and panoramas and the site model's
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

// The placement of an indicator on its map: the same fields in every
// generation's schema and in the model's record.
template <typename Indicator>
void ReadIndicatorPlacement(const Indicator& in, SEMapIndicatorInfo& out) {
  out.scaledWidth = in.scaledWidth;
  out.scaledHeight = in.scaledHeight;
  out.relativePosX = in.relativePosX;
  out.relativePosY = in.relativePosY;
  out.rotateAngle = in.rotateAngle;
  out.flip = in.flip;
  out.iconImageId = in.iconImageId;
}
template <typename Indicator>
void WriteIndicatorPlacement(const SEMapIndicatorInfo& record, Indicator& out) {
  out.scaledWidth = record.scaledWidth;
  out.scaledHeight = record.scaledHeight;
  out.relativePosX = record.relativePosX;
  out.relativePosY = record.relativePosY;
  out.rotateAngle = record.rotateAngle;
  out.flip = record.flip;
  out.iconImageId = record.iconImageId;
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
