// Call stubs of the list, E-Map and metadata operations against a canned
// loopback peer: the path, the request element and its children in wire
// order, faults with errorData, and E-Map images as MIME attachments.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SoapTestSupport.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "engine/soap/envelope/SoapSettings.h"
#include "peers/CannedSoapPeer.h"

using namespace SoapTest;
using Strings = std::vector<std::string>;

namespace {

// One row of the table that PostsTheRequestElementInWireOrder runs through. The row supplies the
// call and the expected element names; the test supplies the peer, the context and the checks
// shared by all rows.
struct StubCase {
  // Serves twice: whole, as the name of the test instance, and through opName() without a variant
  // suffix, as the element name expected on the wire.
  const char *op;                                           // operation name
  std::function<int(struct soap *, const char *url)> call;  // calls the stub
  // Compared for equality, so a missing, extra or reordered child fails the row. Only names are
  // compared here; values need a check.
  Strings children;                                         // request children in order
  // Rows pass nullptr when they have nothing to add, which leaves the function empty, so it has to
  // be tested before it is called.
  std::function<void(const std::string &body)> check;       // optional extra check
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StubCase. Failure messages then show the operation's name instead of a dump of the struct's
// bytes.
void PrintTo(const StubCase &c, std::ostream *os) { *os << c.op; }

// The path comes from the settings, while the test compares the received path with a literal, so a
// changed setting shows up as a failure.
std::string rpcUrl(const CannedSoapPeer &peer) { return peer.url(SoapBindings::settings().rpcPath); }

class SoapStubs : public ::testing::TestWithParam<StubCase> {};

// Objects the request rows send; they outlive every call.
struct Fixtures {
  // Most lists store addresses of sibling members, so a copied or moved Fixtures would hold lists
  // that still point into the original. Use it only through the reference from fx(). All members
  // are constructed before this body runs, so their declaration order does not matter for these
  // addresses.
  Fixtures() {
    pano1.id = 1;
    pano1.name = "front";
    pano2.id = 2;
    // Two entries, so that the setPanoramaList row can see one item element per entry.
    panoramas.item = {&pano1, &pano2};
    carousel.id = 7;
    carousels.item = {&carousel};
    map.id = 11;
    map.imageId = 5;
    tree.item = {&map};
    // This list holds its entries by value: resize() creates the entry and the next lines fill it
    // in place. The infos and treeItems lists work the same way.
    serverIds.item.resize(1);
    serverIds.item[0].type = 2;
    serverIds.item[0].id = 42;
    ids64.id = {3, 4};
    camera.id = 9;
    entities.item = {&camera};
    basic.id = 5;
    basics.item = {&basic};
    nodeIds.item = {"n1", "n2"};
    infos.item.resize(1);
    infos.item[0].deviceId = 77;
    profile.id = 21;
    profiles.item = {&profile};
    simpleItem.id = 8;
    simple.item = {&simpleItem};
    treeItems.item.resize(1);
    treeItems.item[0].sourceDeviceId = 6;
    camId.server = 1;
    camId.device = 2;
    // Zero on purpose: the setCameraAssociateList row expects cameraId="0" to be written, so a
    // zero value must not be treated as absent.
    association.cameraId = 0;
    associationServer.serverId = 3;
    // Two levels of pointers: associations points to associationServer, whose cameraList points to
    // association. On the wire this becomes an item with a serverId that contains an item with a
    // cameraId.
    associationServer.cameraList.item = {&association};
    associations.item = {&associationServer};
  }
  mgmt::DeviceIDItem camId;
  mgmt::AssociateList association;
  mgmt::CameraAssociateServerItem associationServer;
  mgmt::CameraAssociateServerList associations;
  mgmt::Panorama pano1, pano2;
  mgmt::PanoramaList panoramas;
  mgmt::Carousel carousel;
  mgmt::CarouselList carousels;
  mgmt::EMapIndicator map;
  mgmt::EMapTreeList tree;
  mgmt::ServerIDItemList serverIds;
  mgmt::BITS64_IDList ids64;
  mgmt::Camera camera;
  mgmt::EntityList entities;
  mgmt::RecordingServerBasicConfigItem basic;
  mgmt::ServerEntityBasicConfigList basics;
  mgmt::stringList nodeIds;
  mgmt::MetadataNodeInfoList infos;
  mgmt::StringFilterProfile profile;
  mgmt::StringFilterProfileList profiles;
  mgmt::SysConfigBasicSimpleItem simpleItem;
  mgmt::SysConfigBasicSimpleItemList simple;
  mgmt::MetadataNodeTreeList treeItems;
};

// Built on the first call and kept until the program exits, so the references and addresses held
// by the rows stay valid. All rows share this one object; a row that changed it would affect those
// that run after it.
Fixtures &fx() {
  static Fixtures f;
  return f;
}

// A writable array, so it can be passed as a plain char * without a cast. It is placed in the
// envelope as markup, so it has to stay well-formed or the whole request stops being valid XML.
char kInputXml[] = "<query kind=\"all\"><node>1</node></query>";

// Declares the response record as a local named r: RESP(getEMapImage) becomes
// "mgmt::rp__getEMapImageResponse r". It needs the real operation name, never a row name with a
// suffix. The record ends with the lambda, so rows report only the stub's return code.
#define RESP(op) mgmt::rp__##op##Response r
// Each stub takes the context, the URL, the SOAP action (nullptr here), the request arguments in
// wire order and last the response record. In most rows 1 is the session id, 2 the commit id and 5
// the server id. To add an operation, append a row whose name is unique; if it is a variant of
// another row, its suffix must be known to opName().
std::vector<StubCase> stubCases() {
  // f is itself a reference, so the lambdas' [&f] reaches the static object behind it and stays
  // valid after this function has returned.
  Fixtures &f = fx();
  return {
      // Status, volumes, local display and associations.
      {"getPresentServerBasicStatus",
       [](struct soap *s, const char *u) {
         RESP(getPresentServerBasicStatus);
         return mgmt::soap_call_rp__getPresentServerBasicStatus(s, u, nullptr, 1, 5, r);
       },
       {"sessionId", "serverId"},
       nullptr},
      {"getManagementVolume",
       [](struct soap *s, const char *u) {
         RESP(getManagementVolume);
         return mgmt::soap_call_rp__getManagementVolume(s, u, nullptr, 1, r);
       },
       {"sessionId"},
       nullptr},
      {"getServerConnectionStatus",
       [&f](struct soap *s, const char *u) {
         RESP(getServerConnectionStatus);
         return mgmt::soap_call_rp__getServerConnectionStatus(s, u, nullptr, 1, f.serverIds, r);
       },
       {"sessionId", "serverIdList"},
       nullptr},
      {"setConfigLocalDisplayWithoutList",
       [](struct soap *s, const char *u) {
         RESP(setConfigLocalDisplay);
         // The fourth request argument is a null list pointer. Its element is left out altogether,
         // so the row expects three children for four arguments.
         return mgmt::soap_call_rp__setConfigLocalDisplay(s, u, nullptr, 1, 2, 5, nullptr, r);
       },
       {"sessionId", "commitId", "serverId"},
       nullptr},
      {"getFisheyeCalibrateParameterList",
       [](struct soap *s, const char *u) {
         RESP(getFisheyeCalibrateParameterList);
         // A null XML string behaves differently from a null list pointer: the inputXMLString
         // element is still written, and so it is listed among the children.
         return mgmt::soap_call_rp__getFisheyeCalibrateParameterList(s, u, nullptr, 1, 5, nullptr, r);
       },
       {"sessionId", "serverId", "inputXMLString"},
       nullptr},
      {"getCameraAssociateList",
       [](struct soap *s, const char *u) {
         RESP(getCameraAssociateList);
         return mgmt::soap_call_rp__getCameraAssociateList(s, u, nullptr, 1, r);
       },
       {"sessionId"},
       nullptr},
      // Panoramas and carousels.
      {"getPanoramaList",
       [](struct soap *s, const char *u) {
         RESP(getPanoramaList);
         return mgmt::soap_call_rp__getPanoramaList(s, u, nullptr, 1, r);
       },
       {"sessionId"},
       nullptr},
      {"setPanoramaList",
       [&f](struct soap *s, const char *u) {
         RESP(setPanoramaList);
         return mgmt::soap_call_rp__setPanoramaList(s, u, nullptr, 1, 2, &f.panoramas, r);
       },
       {"sessionId", "commitId", "panoramaList"},
       [](const std::string &body) {
         EXPECT_EQ(childNames(body, "panoramaList"), (Strings{"item", "item"}));
         // The start tag doubles as the failure message, so a mismatch shows which type was
         // written instead.
         EXPECT_NE(startTag(body, "item").find("xsi:type=\"Panorama\""), std::string::npos) << startTag(body, "item");
       }},
      {"getCarouselList",
       [](struct soap *s, const char *u) {
         RESP(getCarouselList);
         return mgmt::soap_call_rp__getCarouselList(s, u, nullptr, 1, r);
       },
       {"sessionId"},
       nullptr},
      {"setCarouselListWithoutList",
       [](struct soap *s, const char *u) {
         RESP(setCarouselList);
         // Together with the next row this covers both states of the pointer argument: null drops
         // carouselList, a real list adds it as the third child.
         return mgmt::soap_call_rp__setCarouselList(s, u, nullptr, 1, 2, nullptr, r);
       },
       {"sessionId", "commitId"},
       nullptr},
      {"setCarouselList",
       [&f](struct soap *s, const char *u) {
         RESP(setCarouselList);
         return mgmt::soap_call_rp__setCarouselList(s, u, nullptr, 1, 2, &f.carousels, r);
       },
       {"sessionId", "commitId", "carouselList"},
       nullptr},
      // E-Maps.
      {"getEMapTreeList",
       [](struct soap *s, const char *u) {
         RESP(getEMapTreeList);
         return mgmt::soap_call_rp__getEMapTreeList(s, u, nullptr, 1, r);
       },
       {"sessionId"},
       nullptr},
      {"setEMapTreeList",
       [&f](struct soap *s, const char *u) {
         RESP(setEMapTreeList);
         return mgmt::soap_call_rp__setEMapTreeList(s, u, nullptr, 1, 2, &f.tree, r);
       },
       {"sessionId", "commitId", "eMapTreeList"},
       [](const std::string &body) { EXPECT_NE(body.find("xsi:type=\"EMapIndicator\""), std::string::npos); }},
      {"getEMapImageIDList",
       [](struct soap *s, const char *u) {
         RESP(getEMapImageIDList);
         return mgmt::soap_call_rp__getEMapImageIDList(s, u, nullptr, 1, r);
       },
       {"sessionId"},
       nullptr},
      {"getEMapIconImageIDList",
       [](struct soap *s, const char *u) {
         RESP(getEMapIconImageIDList);
         return mgmt::soap_call_rp__getEMapIconImageIDList(s, u, nullptr, 1, r);
       },
       {"sessionId"},
       nullptr},
      {"getEMapImage",
       [](struct soap *s, const char *u) {
         RESP(getEMapImage);
         return mgmt::soap_call_rp__getEMapImage(s, u, nullptr, 1, 3, r);
       },
       {"sessionId", "id"},
       nullptr},
      {"getEMapIconImage",
       [](struct soap *s, const char *u) {
         RESP(getEMapIconImage);
         return mgmt::soap_call_rp__getEMapIconImage(s, u, nullptr, 1, 3, r);
       },
       {"sessionId", "id"},
       nullptr},
      {"setEMapImage",
       [](struct soap *s, const char *u) {
         RESP(setEMapImage);
         // Sends the request element alone, without an image. The attachment that goes with this
         // operation is covered by EMapImageRoundTripsAsMimeAttachment.
         return mgmt::soap_call_rp__setEMapImage(s, u, nullptr, 1, 2, 3, r);
       },
       {"sessionId", "commitId", "id"},
       nullptr},
      {"setEMapIconImage",
       [](struct soap *s, const char *u) {
         RESP(setEMapIconImage);
         // The icon type comes before the id: 4 is sent as iconType and 3 as id.
         return mgmt::soap_call_rp__setEMapIconImage(s, u, nullptr, 1, 2, 4, 3, r);
       },
       {"sessionId", "commitId", "iconType", "id"},
       nullptr},
      // Server and device lists.
      {"getServerList",
       [&f](struct soap *s, const char *u) {
         RESP(getServerList);
         return mgmt::soap_call_rp__getServerList(s, u, nullptr, 1, f.serverIds, r);
       },
       {"sessionId", "serverIdList"},
       [](const std::string &body) {
         EXPECT_EQ(childNames(body, "serverIdList"), Strings{"item"});
         // The order inside an item matters as well: type comes before id, as the record is
         // written.
         EXPECT_EQ(childNames(body, "item"), (Strings{"type", "id"}));
       }},
      {"getServerListEmpty",
       [](struct soap *s, const char *u) {
         RESP(getServerList);
         // An empty list is not the same as a null one: the argument is an object, so serverIdList
         // is written with no children. The temporary lives until the end of the full expression
         // and so outlasts the call.
         return mgmt::soap_call_rp__getServerList(s, u, nullptr, 1, mgmt::ServerIDItemList(), r);
       },
       {"sessionId", "serverIdList"},
       [](const std::string &body) { EXPECT_EQ(childNames(body, "serverIdList"), Strings{}); }},
      {"getDeviceList",
       [&f](struct soap *s, const char *u) {
         RESP(getDeviceList);
         // The two ids 3 and 4 in the fixture become two id elements directly under
         // unitDeviceIdList, with no item wrapper.
         return mgmt::soap_call_rp__getDeviceList(s, u, nullptr, 1, 99, f.ids64, r);
       },
       {"sessionId", "serverId", "unitDeviceIdList"},
       [](const std::string &body) {
         EXPECT_EQ(childNames(body, "unitDeviceIdList"), (Strings{"id", "id"}));
       }},
      // Metadata catalogue, tags and node parameters.
      {"getSupportMetadataPluginInfo",
       [](struct soap *s, const char *u) {
         RESP(getSupportMetadataPluginInfo);
         return mgmt::soap_call_rp__getSupportMetadataPluginInfo(s, u, nullptr, 1, 5, r);
       },
       {"sessionId", "serverId"},
       nullptr},
      {"getMetadataSourceNodeTag",
       [](struct soap *s, const char *u) {
         RESP(getMetadataSourceNodeTag);
         return mgmt::soap_call_rp__getMetadataSourceNodeTag(s, u, nullptr, 1, 5, mgmt::stringList(), r);
       },
       {"sessionId", "serverId", "pluginNodeIdList"},
       nullptr},
      {"getMetadataSourceNodeAdditionalParameter",
       [](struct soap *s, const char *u) {
         RESP(getMetadataSourceNodeAdditionalParameter);
         return mgmt::soap_call_rp__getMetadataSourceNodeAdditionalParameter(s, u, nullptr, 1, 5, mgmt::BITS64_IDList(),
                                                                             r);
       },
       {"sessionId", "serverId", "sourceNodeIdList"},
       nullptr},
      {"setMetadataSourceNodeAdditionalParameter",
       [&f](struct soap *s, const char *u) {
         RESP(setMetadataSourceNodeAdditionalParameter);
         // The check expects deviceId as an attribute of item, not as a child element, so 77 has
         // to appear inside the start tag.
         return mgmt::soap_call_rp__setMetadataSourceNodeAdditionalParameter(s, u, nullptr, 1, 2, 5, f.infos, r);
       },
       {"sessionId", "commitId", "serverId", "metadataNodeInfoList"},
       [](const std::string &body) { EXPECT_NE(body.find("<item deviceId=\"77\">"), std::string::npos); }},
      // Device unit and server list changes.
      {"addUnitDevices",
       [&f](struct soap *s, const char *u) {
         RESP(addUnitDevices);
         // The list is an EntityList, but its entry points to a Camera. The check makes sure that
         // xsi:type names the concrete type, which the receiver needs in order to rebuild the
         // right object.
         return mgmt::soap_call_rp__addUnitDevices(s, u, nullptr, 1, 2, 5, f.entities, r);
       },
       {"sessionId", "commitId", "serverId", "unitDeviceList"},
       [](const std::string &body) { EXPECT_NE(body.find("xsi:type=\"Camera\""), std::string::npos); }},
      {"modifyUnitDevices",
       [&f](struct soap *s, const char *u) {
         RESP(modifyUnitDevices);
         return mgmt::soap_call_rp__modifyUnitDevices(s, u, nullptr, 1, 2, 5, f.entities, r);
       },
       {"sessionId", "commitId", "serverId", "unitDeviceList"},
       nullptr},
      {"removeUnitDevices",
       [&f](struct soap *s, const char *u) {
         RESP(removeUnitDevices);
         return mgmt::soap_call_rp__removeUnitDevices(s, u, nullptr, 1, 2, 5, f.ids64, r);
       },
       {"sessionId", "commitId", "serverId", "unitDeviceIdList"},
       nullptr},
      {"modifyDeviceBasicInfo",
       [&f](struct soap *s, const char *u) {
         RESP(modifyDeviceBasicInfo);
         return mgmt::soap_call_rp__modifyDeviceBasicInfo(s, u, nullptr, 1, 2, 5, f.entities, r);
       },
       {"sessionId", "commitId", "serverId", "deviceBasicInfoList"},
       nullptr},
      {"setServerList",
       [&f](struct soap *s, const char *u) {
         RESP(setServerList);
         // As with the devices, the entry's concrete type, RecordingServerBasicConfigItem, has to
         // be written out, since the element name item does not reveal it.
         return mgmt::soap_call_rp__setServerList(s, u, nullptr, 1, 2, f.basics, r);
       },
       {"sessionId", "commitId", "serverList"},
       [](const std::string &body) {
         EXPECT_NE(body.find("xsi:type=\"RecordingServerBasicConfigItem\""), std::string::npos);
       }},
      {"removeServerList",
       [&f](struct soap *s, const char *u) {
         RESP(removeServerList);
         return mgmt::soap_call_rp__removeServerList(s, u, nullptr, 1, 2, f.serverIds, r);
       },
       {"sessionId", "commitId", "serverIdList"},
       nullptr},
      // Metadata source administration.
      {"testConnectMetadataSourceDevice",
       [](struct soap *s, const char *u) {
         RESP(testConnectMetadataSourceDevice);
         return mgmt::soap_call_rp__testConnectMetadataSourceDevice(s, u, nullptr, 1, 5, "plugin-a", kInputXml, 30, r);
       },
       {"sessionId", "serverId", "pluginId", "inputXMLString", "testTotalTime"},
       [](const std::string &body) {
         // Literal XML travels as markup, not as escaped text.
         EXPECT_NE(body.find("<inputXMLString><query kind=\"all\"><node>1</node></query></inputXMLString>"),
                   std::string::npos);
       }},
      {"getTestConnectMetadataSourceDeviceResult",
       [](struct soap *s, const char *u) {
         RESP(getTestConnectMetadataSourceDeviceResult);
         return mgmt::soap_call_rp__getTestConnectMetadataSourceDeviceResult(s, u, nullptr, 1, 5, 8, r);
       },
       {"sessionId", "serverId", "testId"},
       nullptr},
      {"getMetadataDBInfo",
       [](struct soap *s, const char *u) {
         RESP(getMetadataDBInfo);
         return mgmt::soap_call_rp__getMetadataDBInfo(s, u, nullptr, 1, 5, r);
       },
       {"sessionId", "serverId"},
       nullptr},
      {"installMetadataSourceDevicePlugin",
       [](struct soap *s, const char *u) {
         RESP(installMetadataSourceDevicePlugin);
         return mgmt::soap_call_rp__installMetadataSourceDevicePlugin(s, u, nullptr, 1, 2, 5, r);
       },
       {"sessionId", "commitId", "serverId"},
       nullptr},
      {"uninstallMetadataSourceDevicePlugin",
       [&f](struct soap *s, const char *u) {
         RESP(uninstallMetadataSourceDevicePlugin);
         return mgmt::soap_call_rp__uninstallMetadataSourceDevicePlugin(s, u, nullptr, 1, 2, 5, f.nodeIds, r);
       },
       {"sessionId", "commitId", "serverId", "pluginIdList"},
       nullptr},
      {"getMetadataIcon",
       [&f](struct soap *s, const char *u) {
         RESP(getMetadataIcon);
         // Both lists have the same type, so the compiler cannot notice a swap: the plugin ids
         // come first and the plugin node ids, empty here, second.
         return mgmt::soap_call_rp__getMetadataIcon(s, u, nullptr, 1, 5, f.nodeIds, mgmt::stringList(), r);
       },
       {"sessionId", "serverId", "pluginIdList", "pluginNodeIdList"},
       nullptr},
      {"setMetadataNodeTreeList",
       [&f](struct soap *s, const char *u) {
         RESP(setMetadataNodeTreeList);
         return mgmt::soap_call_rp__setMetadataNodeTreeList(s, u, nullptr, 1, 2, 5, f.treeItems, r);
       },
       {"sessionId", "commitId", "serverId", "metadataNodeTreeList"},
       nullptr},
      {"setMetadataSourceNodeUIParameter",
       [](struct soap *s, const char *u) {
         RESP(setMetadataSourceNodeUIParameter);
         // Passes null for the XML, and the check pins the exact form: an opening and a closing
         // tag with nothing between them, not a self-closing tag.
         return mgmt::soap_call_rp__setMetadataSourceNodeUIParameter(s, u, nullptr, 1, 2, 5, nullptr, r);
       },
       {"sessionId", "commitId", "serverId", "inputXMLString"},
       [](const std::string &body) { EXPECT_NE(body.find("<inputXMLString></inputXMLString>"), std::string::npos); }},
      {"getMetadataSourceNodeUIParameter",
       [](struct soap *s, const char *u) {
         RESP(getMetadataSourceNodeUIParameter);
         return mgmt::soap_call_rp__getMetadataSourceNodeUIParameter(s, u, nullptr, 1, 5, kInputXml, r);
       },
       {"sessionId", "serverId", "inputXMLString"},
       nullptr},
      {"setMetadataSourceDeviceUIParameter",
       [](struct soap *s, const char *u) {
         RESP(setMetadataSourceDeviceUIParameter);
         return mgmt::soap_call_rp__setMetadataSourceDeviceUIParameter(s, u, nullptr, 1, 2, 5, kInputXml, r);
       },
       {"sessionId", "commitId", "serverId", "inputXMLString"},
       nullptr},
      {"getMetadataSourceDeviceUIParameter",
       [](struct soap *s, const char *u) {
         RESP(getMetadataSourceDeviceUIParameter);
         return mgmt::soap_call_rp__getMetadataSourceDeviceUIParameter(s, u, nullptr, 1, 5, kInputXml, r);
       },
       {"sessionId", "serverId", "inputXMLString"},
       nullptr},
      {"getMetadataSourceNodePropertyUIInfo",
       [](struct soap *s, const char *u) {
         RESP(getMetadataSourceNodePropertyUIInfo);
         return mgmt::soap_call_rp__getMetadataSourceNodePropertyUIInfo(s, u, nullptr, 1, 5, kInputXml, r);
       },
       {"sessionId", "serverId", "inputXMLString"},
       nullptr},
      {"getMetadataSourceDevicePropertyUIInfo",
       [](struct soap *s, const char *u) {
         RESP(getMetadataSourceDevicePropertyUIInfo);
         return mgmt::soap_call_rp__getMetadataSourceDevicePropertyUIInfo(s, u, nullptr, 1, 5, kInputXml, r);
       },
       {"sessionId", "serverId", "inputXMLString"},
       nullptr},
      // Device search, recording settings, associations, FTP, products.
      {"searchDevice",
       [](struct soap *s, const char *u) {
         RESP(searchDevice);
         return mgmt::soap_call_rp__searchDevice(s, u, nullptr, 1, 5, 30, r);
       },
       {"sessionId", "serverId", "searchTotalTime"},
       nullptr},
      {"detectUnitDeviceBrandModel",
       [](struct soap *s, const char *u) {
         RESP(detectUnitDeviceBrandModel);
         // The password contains & and < to show that ordinary strings are escaped: "p&w<" has to
         // arrive as "p&amp;w&lt;". XML arguments such as kInputXml are the opposite case and are
         // written as they stand.
         return mgmt::soap_call_rp__detectUnitDeviceBrandModel(s, u, nullptr, 1, 5, "10.0.0.9", 80, "admin", "p&w<", 10,
                                                               r);
       },
       {"sessionId", "serverId", "ip", "port", "user", "password", "detectTotalTime"},
       [](const std::string &body) { EXPECT_NE(body.find("<password>p&amp;w&lt;</password>"), std::string::npos); }},
      {"getConfigRecordingSchedule",
       [&f](struct soap *s, const char *u) {
         RESP(getConfigRecordingSchedule);
         // The camera id is a structure with two numbers, both written as attributes, so the
         // request has a single id child that carries server="1" and device="2".
         return mgmt::soap_call_rp__getConfigRecordingSchedule(s, u, nullptr, 1, f.camId, r);
       },
       {"sessionId", "id"},
       [](const std::string &body) {
         EXPECT_NE(body.find("<id server=\"1\" device=\"2\">"), std::string::npos) << body;
       }},
      {"setCameraAssociateList",
       [&f](struct soap *s, const char *u) {
         RESP(setCameraAssociateList);
         return mgmt::soap_call_rp__setCameraAssociateList(s, u, nullptr, 1, 2, f.associations, r);
       },
       {"sessionId", "commitId", "cameraAssociateList"},
       [](const std::string &body) {
         EXPECT_NE(body.find("<item serverId=\"3\">"), std::string::npos) << body;
         EXPECT_NE(body.find("<item cameraId=\"0\">"), std::string::npos) << body;
       }},
      {"testFTPWithoutConfig",
       [](struct soap *s, const char *u) {
         RESP(testFTP);
         // The null configuration sits between two other arguments. Its element disappears and
         // testTotalTime follows serverId directly, without a placeholder.
         return mgmt::soap_call_rp__testFTP(s, u, nullptr, 1, 5, nullptr, 60, r);
       },
       {"sessionId", "serverId", "testTotalTime"},
       nullptr},
      {"getAttributeValueByProduct",
       [](struct soap *s, const char *u) {
         RESP(getAttributeValueByProduct);
         return mgmt::soap_call_rp__getAttributeValueByProduct(s, u, nullptr, 1, "P", "A", r);
       },
       {"sessionId", "product", "attribute"},
       nullptr},
      {"getSupportCharsetList",
       [&f](struct soap *s, const char *u) {
         RESP(getSupportCharsetList);
         // The same id list type is sent as unitDeviceIdList in other rows. The element name comes
         // from the operation's parameter, not from the type of the list.
         return mgmt::soap_call_rp__getSupportCharsetList(s, u, nullptr, 1, f.ids64, r);
       },
       {"sessionId", "metadataServerIdList"},
       nullptr},
      // String filter profiles.
      {"addStringFilterProfiles",
       [&f](struct soap *s, const char *u) {
         RESP(addStringFilterProfiles);
         return mgmt::soap_call_rp__addStringFilterProfiles(s, u, nullptr, 1, 2, &f.profiles, r);
       },
       {"sessionId", "commitId", "stringFilterProfileList"},
       [](const std::string &body) { EXPECT_NE(body.find("xsi:type=\"StringFilterProfile\""), std::string::npos); }},
      {"modifyStringFilterProfiles",
       [&f](struct soap *s, const char *u) {
         RESP(modifyStringFilterProfiles);
         return mgmt::soap_call_rp__modifyStringFilterProfiles(s, u, nullptr, 1, 2, &f.profiles, r);
       },
       {"sessionId", "commitId", "stringFilterProfileList"},
       nullptr},
      {"removeStringFilterProfiles",
       [&f](struct soap *s, const char *u) {
         RESP(removeStringFilterProfiles);
         return mgmt::soap_call_rp__removeStringFilterProfiles(s, u, nullptr, 1, 2, &f.ids64, r);
       },
       {"sessionId", "commitId", "stringFilterProfileIdList"},
       nullptr},
      {"getStringFilterProfilesWithoutIds",
       [](struct soap *s, const char *u) {
         RESP(getStringFilterProfiles);
         // With a null id list nothing but the session id is sent.
         return mgmt::soap_call_rp__getStringFilterProfiles(s, u, nullptr, 1, nullptr, r);
       },
       {"sessionId"},
       nullptr},
      {"setStringFilterProfileList",
       [&f](struct soap *s, const char *u) {
         RESP(setStringFilterProfileList);
         // This operation uses the element name stringFilterProfileList, as the add and modify
         // rows do, but with another list type, SysConfigBasicSimpleItemList. The two are not
         // interchangeable.
         return mgmt::soap_call_rp__setStringFilterProfileList(s, u, nullptr, 1, 2, &f.simple, r);
       },
       {"sessionId", "commitId", "stringFilterProfileList"},
       nullptr},
      {"getStringFilterProfileList",
       [](struct soap *s, const char *u) {
         RESP(getStringFilterProfileList);
         return mgmt::soap_call_rp__getStringFilterProfileList(s, u, nullptr, 1, r);
       },
       {"sessionId"},
       nullptr},
  };
}
#undef RESP

// Turns a row name back into the operation name: "setCarouselListWithoutList" has 26 characters,
// the suffix 11, and the first 15 remain as "setCarouselList". A name without a known suffix is
// returned unchanged. A new kind of variant needs its suffix added to the list, or the test will
// look for an element that is never sent.
std::string opName(const char *name) {
  // Rows that test a variant carry a suffix after the operation's name.
  std::string s(name);
  // None of the suffixes is the ending of another, so the first match is the only one and their
  // order is free.
  for (const char *suffix : {"WithoutList", "Empty", "WithoutIds", "WithoutConfig"}) {
    const std::string suf(suffix);
    // The size test comes first because the subtraction is unsigned and would wrap around for
    // names shorter than the suffix. Being strict, it also keeps a name that consists of the
    // suffix alone from becoming empty.
    if (s.size() > suf.size() && s.compare(s.size() - suf.size(), suf.size(), suf) == 0)
      return s.substr(0, s.size() - suf.size());
  }
  return s;
}

}  // namespace

TEST_P(SoapStubs, PostsTheRequestElementInWireOrder) {
  const StubCase &c = GetParam();
  // The stripped name is used for both the canned reply and the expected request, since the wire
  // knows nothing of row variants.
  const std::string op = opName(c.op);
  // Each row gets its own peer and context, so the request count and the first recorded request
  // belong to this call alone.
  CannedSoapPeer peer;
  peer.setResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11(managementReply(op))));
  Context ctx;
  // The temporary URL string lives until the end of the full expression, so the pointer from
  // c_str() stays valid during the call.
  const int rc = c.call(ctx, rpcUrl(peer).c_str());
  EXPECT_EQ(rc, SOAP_OK);
  EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), SoapBindings::kRpcSuccess);
  // Has to be an ASSERT: the next statement indexes the recorded requests, which would be out of
  // range if nothing had arrived.
  ASSERT_EQ(peer.requestCount(), 1u);
  const auto req = peer.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/RPC");
  EXPECT_NE(req.header("Content-Type").find("text/xml"), std::string::npos);
  // childNames() is given the parent's name with its prefix but returns the children's names
  // without one, hence "rp:" + op in the next check and plain op here. Equality also means that
  // the body holds exactly one element.
  EXPECT_EQ(childNames(req.body, "SOAP-ENV:Body"), Strings{op});
  EXPECT_EQ(childNames(req.body, "rp:" + op), c.children) << req.body;
  if (c.check) c.check(req.body);
}

// The row name is used with its suffix, because GoogleTest requires instance names to be unique:
// getServerList and getServerListEmpty test the same operation. Names may contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(SoapOperations, SoapStubs, ::testing::ValuesIn(stubCases()),
                         [](const ::testing::TestParamInfo<StubCase> &info) { return std::string(info.param.op); });

// The return code only says that the server answered with a fault. The reason is in the detail
// element, from which SoapRpcResult takes the number 1004 and the text. Both are read from the
// context, so this has to happen before the context is used for another call.
TEST(SoapStubCalls, FaultWithErrorData1004ComesBackAs1004) {
  CannedSoapPeer peer;
  // SOAP 1.1 over HTTP delivers faults with status 500, so the client has to read the body of an
  // error reply too.
  peer.setResponse(CannedSoapPeer::status(
      500, "Internal Server Error",
      CannedSoapPeer::envelope11("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>session"
                                 "</faultstring><detail><errorData><errorCode>1004</errorCode><errorInfo>session id "
                                 "wrong</errorInfo></errorData></detail></SOAP-ENV:Fault>")));
  Context ctx;
  mgmt::rp__getServerListResponse r;
  const int rc = mgmt::soap_call_rp__getServerList(ctx, rpcUrl(peer).c_str(), nullptr, 0, mgmt::ServerIDItemList(), r);
  EXPECT_EQ(rc, SOAP_SVR_FAULT);
  EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), SoapBindings::kRpcSessionIdWrong);
  int code = 0;
  std::string info;
  ASSERT_TRUE(SoapBindings::SoapRpcResult::errorData(ctx, &code, &info));
  // The text is that of errorInfo and not the faultstring, which was given a different value,
  // "session", to tell them apart.
  EXPECT_EQ(info, "session id wrong");
}

// The four replies are queued first and handed out in order, one per call: server list, image
// reply with an id, image reply without one, device list. Calls and queue have to stay in step;
// moving one means moving the other.
TEST(SoapStubCalls, ResponsesAreReadIntoTheCallersRecord) {
  CannedSoapPeer peer;
  // The first server carries an xsi:type and the second does not, so that one reply covers both a
  // derived object and the default type.
  peer.queueResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11(
      "<rp:getServerListResponse><failList><item><serverId><type>2</type><id>8</id></serverId><errorCode>3</errorCode>"
      "</item></failList><serverList><item xsi:type=\"rp:RecordingServer\"><id>5</id><name>rec</name>"
      "<maxEnabledCameraNum>64</maxEnabledCameraNum></item><item><id>6</id></item></serverList>"
      "</rp:getServerListResponse>")));
  peer.queueResponse(CannedSoapPeer::ok(
      CannedSoapPeer::envelope11("<rp:setEMapImageResponse><returnId>42</returnId></rp:setEMapImageResponse>")));
  // An empty response element is a valid answer: returnId is optional.
  peer.queueResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11("<rp:setEMapImageResponse/>")));
  // A multi-reference answer: the list refers to an independent element that
  // follows the response element in the body.
  peer.queueResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11(
      "<rp:getDeviceListResponse><failList/><deviceList><item href=\"#cam\"/><item href=\"#cam\"/></deviceList>"
      "</rp:getDeviceListResponse><Camera id=\"cam\" xsi:type=\"Camera\"><id>31</id></Camera>")));
  // One context serves all four calls. gSOAP keeps the objects that it creates for pointers in
  // memory managed by the context, so the context has to outlive the checks on the records.
  Context ctx;
  mgmt::rp__getServerListResponse servers;
  ASSERT_EQ(mgmt::soap_call_rp__getServerList(ctx, rpcUrl(peer).c_str(), nullptr, 1, mgmt::ServerIDItemList(), servers),
            SOAP_OK);
  ASSERT_EQ(servers.failList.item.size(), 1u);
  EXPECT_EQ(servers.failList.item[0].serverId.id, 8u);
  EXPECT_EQ(servers.failList.item[0].errorCode, 3u);
  ASSERT_EQ(servers.serverList.item.size(), 2u);
  // Fatal on purpose: the static_cast below is valid only if the object really is a
  // RecordingServer.
  ASSERT_EQ(servers.serverList.item[0]->soap_type(), SOAP_TYPE_OrvoBoreaManagementService_RecordingServer);
  EXPECT_EQ(static_cast<mgmt::RecordingServer *>(servers.serverList.item[0])->maxEnabledCameraNum, 64u);
  // Without xsi:type the item is created as the list's own element type, ServerEntity.
  EXPECT_EQ(servers.serverList.item[1]->soap_type(), SOAP_TYPE_OrvoBoreaManagementService_ServerEntity);

  mgmt::rp__setEMapImageResponse withId;
  ASSERT_EQ(mgmt::soap_call_rp__setEMapImage(ctx, rpcUrl(peer).c_str(), nullptr, 1, 2, 3, withId), SOAP_OK);
  ASSERT_NE(withId.returnId, nullptr);
  EXPECT_EQ(*withId.returnId, 42);
  // A fresh record, so the null pointer below comes from this reply and cannot be confused with
  // the id read before.
  mgmt::rp__setEMapImageResponse withoutId;
  ASSERT_EQ(mgmt::soap_call_rp__setEMapImage(ctx, rpcUrl(peer).c_str(), nullptr, 1, 2, 3, withoutId), SOAP_OK);
  EXPECT_EQ(withoutId.returnId, nullptr);

  mgmt::rp__getDeviceListResponse devices;
  ASSERT_EQ(mgmt::soap_call_rp__getDeviceList(ctx, rpcUrl(peer).c_str(), nullptr, 1, 2, mgmt::BITS64_IDList(), devices),
            SOAP_OK);
  ASSERT_EQ(devices.deviceList.item.size(), 2u);
  ASSERT_NE(devices.deviceList.item[0], nullptr);
  // The type is found without a prefix here ("Camera"), whereas the server list used
  // "rp:RecordingServer"; both spellings have to resolve.
  EXPECT_EQ(devices.deviceList.item[0]->soap_type(), SOAP_TYPE_OrvoBoreaManagementService_Camera);
  EXPECT_EQ(devices.deviceList.item[0]->id, 31u);
  // Both references lead to one object and not to two copies. Code that goes through such a list
  // must not assume that its pointers are distinct, for instance when changing or releasing
  // entries.
  EXPECT_EQ(devices.deviceList.item[1], devices.deviceList.item[0]);
}

// The E-Map image agent sends an image as a MIME attachment of setEMapImage
// and takes it back from the attachments of the getEMapImage reply.
TEST(SoapStubCalls, EMapImageRoundTripsAsMimeAttachment) {
  // The eight-byte PNG signature. It contains line-ending bytes and one above 0x7f, which any text
  // conversion on the way would damage. The P ends the hex escape, as it is not a hex digit.
  std::string image("\x89PNG\r\n\x1a\n", 8);
  // Steps of 7 modulo 256 reach every byte value, zero included, once in 256 rounds: 3, 10, 17 and
  // so on, with 255 at i = 36 followed by 6. Neighbouring bytes differ by 7, so a CR (13) is
  // followed by 20 and never by LF; the pattern cannot imitate the line break before a boundary.
  // The image has 3008 bytes in all.
  for (int i = 0; i < 3000; ++i) image.push_back(static_cast<char>((i * 7 + 3) & 0xff));

  CannedSoapPeer peer;
  peer.setResponse(CannedSoapPeer::ok(
      CannedSoapPeer::envelope11("<rp:setEMapImageResponse><returnId>12</returnId></rp:setEMapImageResponse>")));
  std::string sent;
  {
    // The inner scope ends this context before the receiving half begins, so the attachment set
    // here cannot be mistaken for one that was received.
    Context ctx;
    // Has to precede the call, which then sends a multipart message. The last argument is the id
    // of the root part and has to reappear as the start parameter of the Content-Type.
    soap_set_mime(ctx, "MIME_boundary", "<setEMapImage>");
    // gSOAP keeps the pointer and does not copy the data, so image has to stay alive and unchanged
    // until the call has returned. The cast is needed because the parameter is not const.
    ASSERT_EQ(soap_set_mime_attachment(ctx, const_cast<char *>(image.data()), image.size(), SOAP_MIME_BINARY,
                                       "image/png", "<setEMapImage attachment>", nullptr, nullptr),
              SOAP_OK);
    mgmt::rp__setEMapImageResponse r;
    ASSERT_EQ(mgmt::soap_call_rp__setEMapImage(ctx, rpcUrl(peer).c_str(), nullptr, 1, 2, 3, r), SOAP_OK);
    ASSERT_NE(r.returnId, nullptr);
    EXPECT_EQ(*r.returnId, 12);
    ASSERT_EQ(peer.requestCount(), 1u);
    const auto req = peer.requests()[0];
    const std::string type = req.header("Content-Type");
    EXPECT_NE(type.find("multipart/related"), std::string::npos) << type;
    EXPECT_NE(type.find("boundary=\"MIME_boundary\""), std::string::npos) << type;
    EXPECT_NE(type.find("start=\"<setEMapImage>\""), std::string::npos) << type;
    EXPECT_NE(req.body.find("--MIME_boundary"), std::string::npos);
    EXPECT_NE(req.body.find("Content-ID: <setEMapImage attachment>"), std::string::npos);
    EXPECT_NE(req.body.find("Content-Transfer-Encoding: binary"), std::string::npos);
    EXPECT_NE(req.body.find("<rp:setEMapImage>"), std::string::npos);
    // The attachment's bytes as sent, taken from the recorded request.
    const std::size_t at = req.body.find("Content-ID: <setEMapImage attachment>");
    // The same search was only an EXPECT above. Here the position is used as a starting point, so
    // a miss has to end the test.
    ASSERT_NE(at, std::string::npos);
    // Searching from the Content-ID skips the blank line of the root part. The next empty line
    // ends the attachment's headers, and 4 is the length of the two line breaks.
    const std::size_t start = req.body.find("\r\n\r\n", at) + 4;
    // The line break before the boundary belongs to the delimiter and not to the content, so it is
    // part of the search text and is left out of the bytes.
    const std::size_t end = req.body.find("\r\n--MIME_boundary", start);
    ASSERT_NE(end, std::string::npos);
    sent = req.body.substr(start, end - start);
    // Compared with == inside EXPECT_TRUE, so that a failure prints the size instead of thousands
    // of binary bytes.
    EXPECT_TRUE(sent == image) << "attachment bytes differ, " << sent.size() << " bytes sent";
  }

  // The server answers getEMapImage with the same bytes as an attachment.
  const std::string root = CannedSoapPeer::envelope11("<rp:getEMapImageResponse/>");
  // Assembled by hand in the order that the start parameter names: the root part first, then the
  // image, then the boundary with two closing dashes. The headers are spelled Content-Id here and
  // Content-ID in the request; header names are not case-sensitive. It carries the bytes taken
  // from the request, so the final comparison covers both directions.
  const std::string multipart =
      "--MIME_boundary\r\nContent-Type: text/xml; charset=UTF-8\r\nContent-Transfer-Encoding: "
      "binary\r\nContent-Id: <getEMapImage>\r\n\r\n" +
      root +
      "\r\n--MIME_boundary\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n"
      "Content-Id: <getEMapImage attachment>\r\n\r\n" +
      sent + "\r\n--MIME_boundary--\r\n";
  // Replaces the reply used for setEMapImage. The boundary is given without the leading dashes
  // that it has in the body.
  peer.setResponse(CannedSoapPeer::ok(
      multipart,
      "multipart/related; charset=utf-8; boundary=\"MIME_boundary\"; type=\"text/xml\"; start=\"<getEMapImage>\""));
  Context ctx;
  mgmt::rp__getEMapImageResponse r;
  ASSERT_EQ(mgmt::soap_call_rp__getEMapImage(ctx, rpcUrl(peer).c_str(), nullptr, 1, 3, r), SOAP_OK);
  // The list holds the root part (the SOAP message) and the image.
  int images = 0;
  for (soap_multipart::iterator it = ctx->mime.begin(); it != ctx->mime.end(); ++it) {
    // A part may have no type, and building a std::string from a null pointer is undefined, so the
    // pointer is tested first.
    if (!(*it).type || std::string((*it).type) != "image/png") continue;
    ++images;
    EXPECT_STREQ((*it).id, "<getEMapImage attachment>");
    // The size has to be passed, because the data contains zero bytes and would otherwise be cut
    // off at the first one.
    EXPECT_TRUE(std::string((*it).ptr, (*it).size) == image) << "received attachment differs";
  }
  // Without this count the test would pass if no image had arrived, as the checks in the loop
  // would never run.
  EXPECT_EQ(images, 1);
}
