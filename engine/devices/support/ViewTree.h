// Deep copy and release of the view-profile and view trees of the management
// schema, which the management agents keep after the SOAP context that read
// them has ended.
//
// Every function takes an optional context: with one, objects are made as
// managed objects of that context and released by removing them from it;
// without one, they are made with new and released with delete.
//
// A tree read from a reply may share a folder between two parents or even
// hold a cycle (multi-reference XML). Copies and releases take each folder
// once, so a copy is always a plain tree and a release never frees twice;
// they walk with their own stack, whatever the depth.
#pragma once

class SoapContextWrapper;

namespace OrvoBoreaManagementService {
class ViewProfileFolder;
class ViewProfile;
class ViewFolder;
class View;
}  // namespace OrvoBoreaManagementService

// A new, empty profile with a fresh id from GenerateUniqueId.
OrvoBoreaManagementService::ViewProfile *NewViewProfile(SoapContextWrapper *context = nullptr);
// Null for a null source.
OrvoBoreaManagementService::ViewProfileFolder *CopyViewProfileFolderTree(
    const OrvoBoreaManagementService::ViewProfileFolder *folder, SoapContextWrapper *context = nullptr);
OrvoBoreaManagementService::ViewProfile *CopyViewProfile(const OrvoBoreaManagementService::ViewProfile *profile,
                                                         SoapContextWrapper *context = nullptr);
// Each does nothing for a null argument.
void ReleaseViewProfileFolderTree(OrvoBoreaManagementService::ViewProfileFolder *folder,
                                  SoapContextWrapper *context = nullptr);
void ReleaseViewProfile(OrvoBoreaManagementService::ViewProfile *profile, SoapContextWrapper *context = nullptr);
void ReleaseViewFolderTree(OrvoBoreaManagementService::ViewFolder *folder, SoapContextWrapper *context = nullptr);
void ReleaseView(OrvoBoreaManagementService::View *view, SoapContextWrapper *context = nullptr);
