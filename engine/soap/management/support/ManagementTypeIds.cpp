/*
 * Translates between the stable numbers of ManagementTypeId and the type constants the generator
 * assigns. Both directions search one constant table, so a row added there serves
 * `managementSoapType` and `managementTypeId` alike. Each row also carries a name and a flag that
 * separates classes from cached response elements. The table is fixed at build time and never
 * written afterwards, so lookups need no lock and no set-up call.
 */
#include "engine/soap/management/support/ManagementTypeIds.h"

#include "OrvoBoreaManagementServiceH.h"

namespace SoapBindings {

namespace {

// Pastes the argument onto the generator's prefix: `SENTROVA_MGMT_TYPE(Camera)` becomes
// `SOAP_TYPE_OrvoBoreaManagementService_Camera`. The name string in each row is typed separately
// and nothing compares it with the constant, so both have to be changed together. The macro is
// needed for the table alone and is undefined right after it.
#define SENTROVA_MGMT_TYPE(t) SOAP_TYPE_OrvoBoreaManagementService_##t

// A generated constant that disappears (a class or element renamed or dropped
// from the schema) fails the build here, not an agent at run time.
const ManagementTypeEntry kTable[] = {
    {ManagementTypeId::ViewItem, SENTROVA_MGMT_TYPE(ViewItem), "ViewItem", true},
    {ManagementTypeId::SingleStreamViewItem, SENTROVA_MGMT_TYPE(SingleStreamViewItem), "SingleStreamViewItem", true},
    {ManagementTypeId::MetadataNodeViewItem, SENTROVA_MGMT_TYPE(MetadataNodeViewItem), "MetadataNodeViewItem", true},
    {ManagementTypeId::CarouselViewItem, SENTROVA_MGMT_TYPE(CarouselViewItem), "CarouselViewItem", true},
    {ManagementTypeId::PanoViewItem, SENTROVA_MGMT_TYPE(PanoViewItem), "PanoViewItem", true},
    {ManagementTypeId::EMapViewItem, SENTROVA_MGMT_TYPE(EMapViewItem), "EMapViewItem", true},
    {ManagementTypeId::IOViewItem, SENTROVA_MGMT_TYPE(IOViewItem), "IOViewItem", true},
    {ManagementTypeId::VideoPopupActionParameter, SENTROVA_MGMT_TYPE(VideoPopupActionParameter),
     "VideoPopupActionParameter", true},
    {ManagementTypeId::ManageServer, SENTROVA_MGMT_TYPE(ManageServer), "ManageServer", true},
    {ManagementTypeId::RecordingServer, SENTROVA_MGMT_TYPE(RecordingServer), "RecordingServer", true},
    {ManagementTypeId::VideoDevice, SENTROVA_MGMT_TYPE(VideoDevice), "VideoDevice", true},
    {ManagementTypeId::IODevice, SENTROVA_MGMT_TYPE(IODevice), "IODevice", true},
    {ManagementTypeId::Camera, SENTROVA_MGMT_TYPE(Camera), "Camera", true},
    {ManagementTypeId::DigitalInput, SENTROVA_MGMT_TYPE(DigitalInput), "DigitalInput", true},
    {ManagementTypeId::OutputRelay, SENTROVA_MGMT_TYPE(OutputRelay), "OutputRelay", true},
    {ManagementTypeId::Microphone, SENTROVA_MGMT_TYPE(Microphone), "Microphone", true},
    {ManagementTypeId::Speaker, SENTROVA_MGMT_TYPE(Speaker), "Speaker", true},
    {ManagementTypeId::PTZMotor, SENTROVA_MGMT_TYPE(PTZMotor), "PTZMotor", true},
    {ManagementTypeId::MetadataServer, SENTROVA_MGMT_TYPE(MetadataServer), "MetadataServer", true},
    {ManagementTypeId::MetadataNode, SENTROVA_MGMT_TYPE(MetadataNode), "MetadataNode", true},
    {ManagementTypeId::MetadataSourceDevice, SENTROVA_MGMT_TYPE(MetadataSourceDevice), "MetadataSourceDevice", true},
    {ManagementTypeId::EMapIndicator, SENTROVA_MGMT_TYPE(EMapIndicator), "EMapIndicator", true},
    {ManagementTypeId::ViewLayoutList, SENTROVA_MGMT_TYPE(rp__getViewLayoutListResponse),
     "rp__getViewLayoutListResponse", false},
    {ManagementTypeId::ViewTree, SENTROVA_MGMT_TYPE(rp__getViewTreeResponse), "rp__getViewTreeResponse", false},
    {ManagementTypeId::ViewProfileTree, SENTROVA_MGMT_TYPE(rp__getViewProfileTreeResponse),
     "rp__getViewProfileTreeResponse", false},
    {ManagementTypeId::EventCouplesList, SENTROVA_MGMT_TYPE(rp__getEventCouplesListResponse),
     "rp__getEventCouplesListResponse", false},
    {ManagementTypeId::SupportedEventActionList, SENTROVA_MGMT_TYPE(rp__getSupportedEventActionListResponse),
     "rp__getSupportedEventActionListResponse", false},
    {ManagementTypeId::EventActionItemList, SENTROVA_MGMT_TYPE(rp__getEventActionItemListResponse),
     "rp__getEventActionItemListResponse", false},
    {ManagementTypeId::CustomEventList, SENTROVA_MGMT_TYPE(rp__getCustomEventListResponse),
     "rp__getCustomEventListResponse", false},
    {ManagementTypeId::MatrixList, SENTROVA_MGMT_TYPE(rp__getMatrixListResponse), "rp__getMatrixListResponse", false},
    {ManagementTypeId::Matrixs, SENTROVA_MGMT_TYPE(rp__getMatrixsResponse), "rp__getMatrixsResponse", false},
    {ManagementTypeId::UserList, SENTROVA_MGMT_TYPE(rp__getUserListResponse), "rp__getUserListResponse", false},
    {ManagementTypeId::AccessRightBitStreamTable, SENTROVA_MGMT_TYPE(rp__getAccessRightBitStreamTableResponse),
     "rp__getAccessRightBitStreamTableResponse", false},
    {ManagementTypeId::CurrentRole, SENTROVA_MGMT_TYPE(rp__getCurrentRoleResponse), "rp__getCurrentRoleResponse",
     false},
    {ManagementTypeId::CameraAssociateList, SENTROVA_MGMT_TYPE(rp__getCameraAssociateListResponse),
     "rp__getCameraAssociateListResponse", false},
    {ManagementTypeId::MetadataSourceNodeAdditionalParameter,
     SENTROVA_MGMT_TYPE(rp__getMetadataSourceNodeAdditionalParameterResponse),
     "rp__getMetadataSourceNodeAdditionalParameterResponse", false},
    {ManagementTypeId::SupportMetadataPluginInfo, SENTROVA_MGMT_TYPE(rp__getSupportMetadataPluginInfoResponse),
     "rp__getSupportMetadataPluginInfoResponse", false},
    {ManagementTypeId::MetadataSourceNodeTag, SENTROVA_MGMT_TYPE(rp__getMetadataSourceNodeTagResponse),
     "rp__getMetadataSourceNodeTagResponse", false},
    {ManagementTypeId::ServerList, SENTROVA_MGMT_TYPE(rp__getServerListResponse), "rp__getServerListResponse", false},
    {ManagementTypeId::DeviceList, SENTROVA_MGMT_TYPE(rp__getDeviceListResponse), "rp__getDeviceListResponse", false},
    {ManagementTypeId::EMapTreeList, SENTROVA_MGMT_TYPE(rp__getEMapTreeListResponse), "rp__getEMapTreeListResponse",
     false},
    {ManagementTypeId::EMapImageIDList, SENTROVA_MGMT_TYPE(rp__getEMapImageIDListResponse),
     "rp__getEMapImageIDListResponse", false},
    {ManagementTypeId::EMapIconImageIDList, SENTROVA_MGMT_TYPE(rp__getEMapIconImageIDListResponse),
     "rp__getEMapIconImageIDListResponse", false},
    {ManagementTypeId::PanoramaList, SENTROVA_MGMT_TYPE(rp__getPanoramaListResponse), "rp__getPanoramaListResponse",
     false},
};

#undef SENTROVA_MGMT_TYPE

}  // namespace

// Gives access to the whole table, for callers that want to go through all rows. The array has
// static storage: the pointer stays valid while the program runs and must not be freed.
const ManagementTypeEntry *managementTypeTable(std::size_t *count) {
  // Counted here because `kTable` is a real array only in this file; a caller holding the returned
  // pointer cannot work out the length. Passing null for `count` is allowed and skips this step.
  if (count) *count = sizeof(kTable) / sizeof(kTable[0]);
  return kTable;
}

// Scans the rows for the stable number. A new enumerator compiles without a row in the table and
// then yields 0 here, so the enum and the table have to grow together.
long managementSoapType(ManagementTypeId id) {
  // A plain scan is enough for a few dozen rows, and it leaves their order free: the enum's
  // numbers do not rise steadily from classes to response elements.
  for (const ManagementTypeEntry &e : kTable)
    if (e.id == id) return e.soapType;
  // No row has this id. A caller has to treat 0 as "no type" and not pass it on as a type number.
  return 0;
}

// The way back, from the number the binding reports for an object to the stable one. If the
// generator gave Camera the number 50, then 50 leads to ManagementTypeId::Camera, whose value is
// 725 whatever the generator chose.
bool managementTypeId(long soapType, ManagementTypeId *id) {
  for (const ManagementTypeEntry &e : kTable) {
    // Compares exact numbers and knows nothing of inheritance: a MetadataNodeViewItem is found
    // under its own id, not under that of its base SingleStreamViewItem.
    if (e.soapType == soapType) {
      // With a null `id` the function serves as a plain test whether the type is listed.
      if (id) *id = e.id;
      return true;
    }
  }
  // An ordinary outcome, since the binding has types without a row, such as View or Role. `*id`
  // keeps its old value, so it may be read only after a true result.
  return false;
}

}  // namespace SoapBindings
