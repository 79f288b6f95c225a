#pragma once

#include <cstddef>

namespace SoapBindings {

// The management binding's type numbers that code outside the binding relies
// on: the classes the management-server agent tells apart by soap_type(), and
// the response elements under whose numbers the setting cache keeps data sets.
// The generator numbers its types itself (and differently from one schema
// edit to the next), so these stable numbers are mapped to the generated
// SOAP_TYPE_ constants here, once. Agents and cache file names use these
// names and the mapping functions below, never a literal number.
enum class ManagementTypeId : int {
  // Classes.
  ViewItem = 101,
  SingleStreamViewItem = 105,
  MetadataNodeViewItem = 109,
  CarouselViewItem = 114,
  PanoViewItem = 119,
  EMapViewItem = 122,
  IOViewItem = 125,
  VideoPopupActionParameter = 246,
  ManageServer = 592,
  RecordingServer = 718,
  VideoDevice = 720,
  IODevice = 721,
  Camera = 725,
  DigitalInput = 728,
  OutputRelay = 729,
  Microphone = 730,
  Speaker = 731,
  PTZMotor = 733,
  MetadataServer = 840,
  MetadataNode = 841,
  MetadataSourceDevice = 846,
  EMapIndicator = 1034,
  // Cached response elements (a "set" call caches under its "get" number).
  ViewLayoutList = 153,
  ViewTree = 167,
  ViewProfileTree = 187,
  EventCouplesList = 312,
  SupportedEventActionList = 338,
  EventActionItemList = 350,
  CustomEventList = 380,
  MatrixList = 390,
  Matrixs = 402,
  UserList = 466,
  AccessRightBitStreamTable = 515,
  CurrentRole = 544,
  CameraAssociateList = 824,
  MetadataSourceNodeAdditionalParameter = 902,
  SupportMetadataPluginInfo = 922,
  MetadataSourceNodeTag = 932,
  ServerList = 988,
  DeviceList = 1000,
  EMapTreeList = 1038,
  EMapImageIDList = 1043,
  EMapIconImageIDList = 1047,
  PanoramaList = 1101,
};

struct ManagementTypeEntry {
  ManagementTypeId id;
  long soapType;     // the generated SOAP_TYPE_OrvoBoreaManagementService_ constant
  const char *name;  // the class or response element's name in code
  bool isClass;      // a class (else a cached response element)
};

// Every stable number with its generated constant, classes first.
const ManagementTypeEntry *managementTypeTable(std::size_t *count);

// The generated type of a stable number.
long managementSoapType(ManagementTypeId id);
// The stable number of a generated type; false when it has none.
bool managementTypeId(long soapType, ManagementTypeId *id);

}  // namespace SoapBindings
