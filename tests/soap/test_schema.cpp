// Reading the management schema's classes and records from XML written from
// the wire descriptions, family by family: polymorphism by xsi:type, href
// references, nil and empty lists, float arrays, attributes, unknown
// children. Every fixture is also written back and read again, and the two
// writings must be identical.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "SoapTestSupport.h"
#include "engine/soap/envelope/SoapSettings.h"

using namespace SoapTest;
using namespace OrvoBoreaManagementService;

// Pastes the argument onto the schema prefix, so TYPE(Camera) becomes
// SOAP_TYPE_OrvoBoreaManagementService_Camera. Because ## takes the token as written, the argument
// must be the bare C++ class name, such as rp__setServerList for the element rp:setServerList; a
// name with a namespace qualifier in front cannot be pasted.
#define TYPE(x) SOAP_TYPE_OrvoBoreaManagementService_##x

namespace {

// Declares the prefixes the fixtures use on their root element.
std::string doc(const std::string &xml) {
  // The string starts with a space because it is inserted directly behind the root element's name.
  // A prefix that is not listed here must be declared by the fixture itself, as the x prefix is in
  // the first case of the table.
  const std::string decls =
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
      " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:rp=\"urn:example:borea-rp\"";
  // The root name ends at the first space, slash or closing bracket; the search starts at 1 to
  // step over the opening bracket. For "<Entity><id>" that is position 7, so the declarations land
  // between "<Entity" and ">". A self-closing root such as "<AssociateList cameraId=.../>" is cut
  // at its space and keeps its own attributes behind them. The text must start with the root
  // element and contain one of the three characters, because substr throws std::out_of_range for
  // npos.
  std::size_t at = xml.find_first_of(" />", 1);
  return xml.substr(0, at) + decls + xml.substr(at);
}

// One row of the read table. Both tests of SoapSchemaRead use it: the first applies check to the
// object read from xml, the second to the object read back from what the writer produced. A check
// may therefore rely only on what survives a round trip, not on details of the fixture such as
// child order or skipped elements.
struct ReadCase {
  const char *name;
  std::string xml;
  // The check casts without looking at the real class, so this value and the class named in the
  // lambda's as<>() call have to be changed together.
  int type;  // type the dispatcher must report
  // Receives the object as an untyped pointer and casts it back to the class that belongs to the
  // type field. The callers compare the types with a fatal assertion before they call it, which is
  // what makes that cast valid. It returns nothing, as the ASSERT macros require of the function
  // they stand in.
  std::function<void(const void *)> check;
};

// GoogleTest finds this function by the argument's type when it prints a parameter. Without it, a
// failing case would show the raw bytes of the struct instead of the case name.
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

// Turns the untyped result of the dispatcher back into a reference, without copying and without
// any run-time check. T must be the very class the object was created as: a void pointer carries
// no type, so naming a base class here would not adjust the address. Items inside the object are
// typed pointers and are narrowed with dynamic_cast instead.
template <class T>
const T &as(const void *p) {
  return *static_cast<const T *>(p);
}

template <class T>
const T *down(const void *p) {
  return dynamic_cast<const T *>(static_cast<const T *>(p));
}

// Builds the table afresh on each call. A row's name becomes part of a test name, so it must be
// unique and consist of letters, digits and underscores. An ASSERT that fails inside a check
// leaves only that lambda, not the test that called it; within the lambda it protects the lines
// that follow, which index the lists and dereference the pointers just tested.
std::vector<ReadCase> readCases() {
  return {
      // ---- Entity base classes and servers -------------------------------------------------------------
      {"EntityPolymorphismByXsiType",
       "<EntityList><item xsi:type=\"rp:ManageServer\"><id>1</id><webPort>8080</webPort><parentId>9</parentId></item>"
       "<item xsi:type=\"Role\"><id>2</id><priorityPTZ>5</priorityPTZ></item><item><id>3</id><name>plain</name></item>"
       "<item xsi:type=\"x:Camera\" xmlns:x=\"urn:any\"><id>4</id></item></EntityList>",
       TYPE(EntityList),
       [](const void *p) {
         // The four items cover the ways a class is chosen: a derived type, a type that does not
         // belong in this list, no type at all, and a derived type under a foreign prefix. An
         // unsuitable type does not drop the item or fail the read; the item is read as the list's
         // own class.
         const auto &l = as<OrvoBoreaManagementService::EntityList>(p);
         ASSERT_EQ(l.item.size(), 4u);
         // Fatal on purpose: the next line dereferences the dynamic_cast result without testing it
         // for null.
         ASSERT_EQ(l.item[0]->soap_type(), TYPE(ManageServer));
         EXPECT_EQ(dynamic_cast<ManageServer *>(l.item[0])->webPort, 8080u);
         // An optional number is held by pointer, so that an absent element (null, as in the third
         // item) can be told from one that was sent with the value 0. The pointer has to be tested
         // before the value is read.
         ASSERT_NE(l.item[0]->parentId, nullptr);
         EXPECT_EQ(*l.item[0]->parentId, 9u);
         EXPECT_EQ(l.item[1]->soap_type(), TYPE(Entity));  // Role is no Entity
         // Although the item is marked as a Role, the children that Entity knows are still filled
         // in. Its priorityPTZ child has no place in an Entity and is passed over.
         EXPECT_EQ(l.item[1]->id, 2u);
         EXPECT_EQ(l.item[2]->soap_type(), TYPE(Entity));
         EXPECT_EQ(l.item[2]->parentId, nullptr);
         EXPECT_EQ(l.item[3]->soap_type(), TYPE(Camera));  // prefix ignored
       }},
      {"EntityChildrenAnyOrderDuplicatesAndUnknown",
       "<ServerEntity><uiOrder>4</uiOrder><name>first</name><extra><deep><er>1</er></deep></extra><name>second</name>"
       "<id>18446744073709551615</id><hwPlatform-addtion-info-1>7</hwPlatform-addtion-info-1>"
       "<hwPlatform-addition-info-1>8</hwPlatform-addition-info-1><enable> true </enable>"
       "<timeZone><dst>-1</dst><areaCode>480</areaCode></timeZone><info>  spaced  </info></ServerEntity>",
       TYPE(ServerEntity),
       [](const void *p) {
         // The children come in an order that differs from a usual record, with a repeated name,
         // an unknown subtree and two spellings of one tag. None of this is an error: elements are
         // matched by name, and an unknown one is skipped together with everything below it.
         const auto &s = as<ServerEntity>(p);
         EXPECT_EQ(s.uiOrder, 4u);
         // When a single-valued child is repeated, the first one counts. The later element with
         // the text "second" must not overwrite it.
         EXPECT_EQ(s.name, "first");
         // 18446744073709551615 is 2^64 - 1, the largest value the field can hold, so this also
         // shows that ids do not pass through a signed or floating-point type on the way in.
         EXPECT_EQ(s.id, std::numeric_limits<ULONG64>::max());
         // The tag that counts is the one spelled "addtion", which carries 7. The conventionally
         // spelled "addition" element with 8 is just another unknown child. Correcting the
         // spelling of the field's tag would therefore break the wire form. Hyphens in the tag
         // become underscores in the C++ name.
         EXPECT_EQ(s.hwPlatform_addtion_info_1, 7u);
         // Blanks around a boolean are ignored, whereas the info string below keeps its two
         // leading and two trailing spaces.
         EXPECT_TRUE(s.enable);
         EXPECT_EQ(s.timeZone.areaCode, 480);
         EXPECT_EQ(s.timeZone.dst, -1);
         EXPECT_EQ(s.info, "  spaced  ");
         // The list is a member held by value, so leaving its element out gives an empty list and
         // there is no pointer to test.
         EXPECT_TRUE(s.interfaceList.item.empty());
       }},
      {"ServerListFamilies",
       "<ServerEntityList><item xsi:type=\"RecordingServer\"><id>5</id><interfaceList><item><ip-LAN>10.0.0.5</ip-LAN>"
       "<port-LAN>80</port-LAN><ip-WAN>1.2.3.4</ip-WAN><port-WAN>8080</port-WAN><mac>aa</mac></item></interfaceList>"
       "<devicePackVersion>3.1</devicePackVersion><maxEnabledCameraNum>64</maxEnabledCameraNum>"
       "<maxPlaybackConnection>9</maxPlaybackConnection></item>"
       "<item xsi:type=\"MetadataServer\"><maxEnabledCameraNum>3</maxEnabledCameraNum>"
       "<maxEnabledDeviceChannelNum>12</maxEnabledDeviceChannelNum><filterEngineVersion>f</filterEngineVersion></item>"
       "<item xsi:type=\"IVSServer\"><id>6</id><webPort>1</webPort></item><item><id>7</id></item></ServerEntityList>",
       TYPE(ServerEntityList),
       [](const void *p) {
         // Each server class is expected from its xsi:type, and the untyped last item is expected
         // as the common ServerEntity. The fatal size check comes first because the lines below
         // index up to 3.
         const auto &l = as<ServerEntityList>(p);
         ASSERT_EQ(l.item.size(), 4u);
         ASSERT_EQ(l.item[0]->soap_type(), TYPE(RecordingServer));
         const auto *rec = dynamic_cast<RecordingServer *>(l.item[0]);
         EXPECT_EQ(rec->devicePackVersion, "3.1");
         EXPECT_EQ(rec->maxEnabledCameraNum, 64u);
         EXPECT_EQ(rec->maxPlaybackConnection, 9u);
         // The interface records are held by value inside the pointer-held server, so a nested
         // list is filled while the outer item is still being read.
         ASSERT_EQ(rec->interfaceList.item.size(), 1u);
         EXPECT_EQ(rec->interfaceList.item[0].ip_LAN, "10.0.0.5");
         EXPECT_EQ(rec->interfaceList.item[0].port_WAN, 8080u);
         ASSERT_EQ(l.item[1]->soap_type(), TYPE(MetadataServer));
         EXPECT_EQ(dynamic_cast<MetadataServer *>(l.item[1])->maxEnabledDeviceChannelNum, 12u);
         EXPECT_EQ(l.item[2]->soap_type(), TYPE(IVSServer));
         EXPECT_EQ(l.item[2]->id, 6u);
         EXPECT_EQ(l.item[3]->soap_type(), TYPE(ServerEntity));
       }},
      {"ServerBasicConfigFamilies",
       "<rp:setServerList><commitId>2</commitId><sessionId>1</sessionId><serverList>"
       "<item xsi:type=\"RecordingServerBasicConfigItem\"><serveMode>1</serveMode><maxLiveviewConnection>4"
       "</maxLiveviewConnection></item><item xsi:type=\"ManageServerBasicConfigItem\"><id>3</id></item>"
       "<item xsi:type=\"IVSServerBasicConfigItem\"/><item xsi:type=\"MetadataServerBasicConfigItem\"/>"
       "</serverList></rp:setServerList>",
       TYPE(rp__setServerList),
       [](const void *p) {
         // The two header ids come in the opposite order to the one checked here, commitId first,
         // which must not swap them.
         const auto &r = as<rp__setServerList>(p);
         EXPECT_EQ(r.sessionId, 1u);
         EXPECT_EQ(r.commitId, 2u);
         ASSERT_EQ(r.serverList.item.size(), 4u);
         EXPECT_EQ(r.serverList.item[0]->soap_type(), TYPE(RecordingServerBasicConfigItem));
         EXPECT_EQ(dynamic_cast<RecordingServerBasicConfigItem *>(r.serverList.item[0])->maxLiveviewConnection, 4u);
         EXPECT_EQ(r.serverList.item[1]->soap_type(), TYPE(ManageServerBasicConfigItem));
         // A typed item with no content at all still creates an object of its class; only its
         // fields stay at their defaults.
         EXPECT_EQ(r.serverList.item[2]->soap_type(), TYPE(IVSServerBasicConfigItem));
         EXPECT_EQ(r.serverList.item[3]->soap_type(), TYPE(MetadataServerBasicConfigItem));
       }},
      // ---- Devices --------------------------------------------------------------------------------------
      {"DeviceTreeByXsiTypeAtAnyDepth",
       "<rp:getDeviceListResponse><deviceList><item "
       "xsi:type=\"IODevice\"><id>1</id><type>relay-box</type><addr>3</addr>"
       "<childList><item xsi:type=\"DigitalInput\"><mode>1</mode></item><item xsi:type=\"OutputRelay\"><mode>2</mode>"
       "</item></childList></item><item xsi:type=\"VideoDevice\"><selectProtocol>2</selectProtocol><childList>"
       "<item xsi:type=\"Camera\"><id>10</id><outputProfileList><item><streamIndex>0</streamIndex><codec>H264</codec>"
       "</item><item xsi:type=\"Whatever\"><streamIndex>-1</streamIndex></item></outputProfileList></item>"
       "<item xsi:type=\"Camera\"><id>11</id></item><item xsi:type=\"Camera\"><id>12</id><outputProfileList/></item>"
       "<item xsi:type=\"PTZMotor\"><cameraId>10</cameraId></item><item xsi:type=\"PTZMotor\"><capability>"
       "<supportZoom>1</supportZoom><supportPan>true</supportPan></capability></item>"
       "<item xsi:type=\"Microphone\"/><item xsi:type=\"Speaker\"/></childList></item></deviceList>"
       "<failList><item><errorCode>2</errorCode><id>5</id></item></failList></rp:getDeviceListResponse>",
       TYPE(rp__getDeviceListResponse),
       [](const void *p) {
         // The response holds two lists, and failList follows deviceList. Reading it properly
         // shows that the reader comes back to the right level after the deeply nested device
         // tree.
         const auto &r = as<rp__getDeviceListResponse>(p);
         ASSERT_EQ(r.failList.item.size(), 1u);
         EXPECT_EQ(r.failList.item[0].id, 5u);
         ASSERT_EQ(r.deviceList.item.size(), 2u);
         const auto *io = dynamic_cast<IODevice *>(r.deviceList.item[0]);
         ASSERT_NE(io, nullptr);
         // This is the child element named type, an ordinary string of the device. It is unrelated
         // to the xsi:type attribute that selected the class IODevice.
         EXPECT_EQ(io->type, "relay-box");
         ASSERT_EQ(io->childList.item.size(), 2u);
         EXPECT_EQ(io->childList.item[0]->soap_type(), TYPE(DigitalInput));
         // The cast goes to the base IOEntity, which declares mode, rather than to DigitalInput.
         // It can be dereferenced directly because the line above has established the class of the
         // item, though only with a non-fatal check.
         EXPECT_EQ(dynamic_cast<IOEntity *>(io->childList.item[0])->mode, 1);
         EXPECT_EQ(io->childList.item[1]->soap_type(), TYPE(OutputRelay));
         const auto *video = dynamic_cast<VideoDevice *>(r.deviceList.item[1]);
         ASSERT_NE(video, nullptr);
         EXPECT_EQ(video->selectProtocol, 2u);
         // Seven children: three cameras, two PTZ motors, a microphone and a speaker. Everything
         // below indexes this list from 0 to 6, so the count has to be fatal.
         ASSERT_EQ(video->childList.item.size(), 7u);
         const auto *cam = dynamic_cast<Camera *>(video->childList.item[0]);
         ASSERT_NE(cam, nullptr);
         // The three cameras show the three states of a list held by pointer. Camera 10 has two
         // profiles, camera 11 sends no element and keeps a null pointer, and camera 12 sends an
         // empty element and gets a list without items. The writer has to keep the last two apart,
         // since this check is repeated after the round trip.
         ASSERT_NE(cam->outputProfileList, nullptr);
         ASSERT_EQ(cam->outputProfileList->item.size(), 2u);
         EXPECT_EQ(cam->outputProfileList->item[0].codec, "H264");
         // The second profile carries an xsi:type that names nothing in the schema. It is still
         // read as an ordinary profile with its children, and the value -1 shows that the index is
         // signed.
         EXPECT_EQ(cam->outputProfileList->item[1].streamIndex, -1);
         EXPECT_EQ(dynamic_cast<Camera *>(video->childList.item[1])->outputProfileList, nullptr);
         ASSERT_NE(dynamic_cast<Camera *>(video->childList.item[2])->outputProfileList, nullptr);
         EXPECT_TRUE(dynamic_cast<Camera *>(video->childList.item[2])->outputProfileList->item.empty());
         EXPECT_EQ(dynamic_cast<PTZMotor *>(video->childList.item[3])->capability, nullptr);
         // The fixture sends supportZoom as "1" and supportPan as "true", and both forms must read
         // as true. supportTilt is not sent and stays false, while the motor before this one has
         // no capability record at all.
         const auto *cap = dynamic_cast<PTZMotor *>(video->childList.item[4])->capability;
         ASSERT_NE(cap, nullptr);
         EXPECT_TRUE(cap->supportPan);
         EXPECT_TRUE(cap->supportZoom);
         EXPECT_FALSE(cap->supportTilt);
         EXPECT_EQ(video->childList.item[5]->soap_type(), TYPE(Microphone));
         EXPECT_EQ(video->childList.item[6]->soap_type(), TYPE(Speaker));
       }},
      {"SearchedDevicesOnlyGroupIPEntities",
       "<SearchedDeviceList><item xsi:type=\"Camera\"><brand>b</brand></item><other/><item xsi:type=\"VideoDevice\">"
       "<model>m</model></item></SearchedDeviceList>",
       TYPE(SearchedDeviceList),
       [](const void *p) {
         // The empty "other" element stands between the two items and must not leave an entry in
         // the list. A Camera is not accepted as a class for this list, so the first item falls
         // back to GroupIPEntity but keeps its brand; a VideoDevice is accepted as it is.
         const auto &l = as<SearchedDeviceList>(p);
         ASSERT_EQ(l.item.size(), 2u);
         EXPECT_EQ(l.item[0]->soap_type(), TYPE(GroupIPEntity));
         EXPECT_EQ(l.item[0]->brand, "b");
         EXPECT_EQ(l.item[1]->soap_type(), TYPE(VideoDevice));
       }},
      // ---- Camera associations and address books --------------------------------------------------------
      {"CameraAssociationsWithAttributes",
       "<rp:getCameraAssociateListResponse><cameraAssociateList><item serverId=\"3\"><cameraList>"
       "<item cameraId=\"10\"><digitalInput><id server=\"3\" device=\"20\"/><id server=\"3\" device=\"21\"/>"
       "</digitalInput><speaker/><ptzMotor><item server=\"1\" device=\"2\"/></ptzMotor></item><item/>"
       "</cameraList></item></cameraAssociateList></rp:getCameraAssociateListResponse>",
       TYPE(rp__getCameraAssociateListResponse),
       [](const void *p) {
         // In this family the ids travel as attributes: serverId on the server, cameraId on the
         // camera, and a server and device pair on each id element of the input, speaker and motor
         // lists.
         const auto &r = as<rp__getCameraAssociateListResponse>(p);
         ASSERT_EQ(r.cameraAssociateList.item.size(), 1u);
         const auto *server = r.cameraAssociateList.item[0];
         EXPECT_EQ(server->serverId, 3u);
         ASSERT_EQ(server->cameraList.item.size(), 2u);
         const auto *cam = server->cameraList.item[0];
         EXPECT_EQ(cam->cameraId, 10u);
         ASSERT_EQ(cam->digitalInput.id.size(), 2u);
         // The second of two id elements. Repetition inside a list adds entries, unlike the
         // repeated single-valued child, where the first one stays.
         EXPECT_EQ(cam->digitalInput.id[1].device, 21u);
         EXPECT_TRUE(cam->speaker.id.empty());
         EXPECT_TRUE(cam->ptzMotor.id.empty());  // "item" is not "id"
         // An item without its cameraId attribute is accepted and reads as 0, so 0 cannot be told
         // from an absent id here.
         EXPECT_EQ(server->cameraList.item[1]->cameraId, 0u);
       }},
      {"UserAddressBooks",
       "<UserServerAddressBookList><item><id>4</id></item><item><id>5</id><serverAddressBook><item><oemString>o"
       "</oemString><wanPort>81</wanPort><account>a</account></item><item><enable>false</enable></item>"
       "</serverAddressBook></item></UserServerAddressBookList>",
       TYPE(UserServerAddressBookList),
       [](const void *p) {
         // A user without a serverAddressBook element has a null pointer there, so code that walks
         // the books must test it before reaching for item.
         const auto &l = as<UserServerAddressBookList>(p);
         ASSERT_EQ(l.item.size(), 2u);
         EXPECT_EQ(l.item[0]->serverAddressBook, nullptr);
         ASSERT_NE(l.item[1]->serverAddressBook, nullptr);
         const auto &book = l.item[1]->serverAddressBook->item;
         ASSERT_EQ(book.size(), 2u);
         EXPECT_TRUE(book[0].enable);  // absent: default true
         EXPECT_EQ(book[0].wanPort, 81u);
         EXPECT_FALSE(book[1].enable);
       }},
      // ---- E-Maps --------------------------------------------------------------------------------------
      {"EMapTreeNestsIndicators",
       "<rp:getEMapTreeListResponse><eMapTreeList><item xsi:type=\"EMapIndicator\"><id>1</id><imageId>5</imageId>"
       "<relativePosX>-5</relativePosX><subIndicatorList><item xsi:type=\"CameraIndicator\"><associateCameraId "
       "server=\"1\" device=\"2\"/><showFOV>true</showFOV><fovSweepAngle>90</fovSweepAngle></item>"
       "<item xsi:type=\"EMapIndicator\"><id>2</id><subIndicatorList><item xsi:type=\"ServerIndicator\">"
       "<associateServerId>77</associateServerId></item><item xsi:type=\"IOIndicator\"><associateIOId device=\"4\"/>"
       "</item></subIndicatorList></item><item><id>3</id><flip>1</flip></item><item xsi:type=\"Carousel\"/>"
       "<item xsi:type=\"VideoDeviceIndicator\"/><item xsi:type=\"IODeviceIndicator\"/>"
       "<item xsi:type=\"MetadataNodeIndicator\"/><item xsi:type=\"MetadataSourceIndicator\"/></subIndicatorList>"
       "</item><item xsi:type=\"CameraIndicator\"><id>9</id><profileId>2</profileId></item></eMapTreeList>"
       "</rp:getEMapTreeListResponse>",
       TYPE(rp__getEMapTreeListResponse),
       [](const void *p) {
         // The tree mixes two kinds of list. The outer one holds maps, and each map's
         // subIndicatorList holds any indicator, including further maps, which is how the tree
         // nests. The checks go two levels down.
         const auto &r = as<rp__getEMapTreeListResponse>(p);
         ASSERT_NE(r.eMapTreeList, nullptr);
         ASSERT_EQ(r.eMapTreeList->item.size(), 2u);
         const EMapIndicator *map = r.eMapTreeList->item[0];
         EXPECT_EQ(map->relativePosX, -5);
         EXPECT_EQ(map->imageId, 5);
         const auto &subs = map->subIndicatorList.item;
         // Eight entries: a camera, a nested map, an untyped item, the item marked Carousel, and
         // the indicators for a video device, an IO device, a metadata node and a metadata source.
         // Items with an unsuitable type are counted as well.
         ASSERT_EQ(subs.size(), 8u);
         const auto *cam = dynamic_cast<CameraIndicator *>(subs[0]);
         ASSERT_NE(cam, nullptr);
         EXPECT_EQ(cam->associateCameraId.server, 1u);
         EXPECT_EQ(cam->associateCameraId.device, 2u);
         EXPECT_TRUE(cam->showFOV);
         const auto *nested = dynamic_cast<EMapIndicator *>(subs[1]);
         ASSERT_NE(nested, nullptr);
         ASSERT_EQ(nested->subIndicatorList.item.size(), 2u);
         EXPECT_EQ(dynamic_cast<ServerIndicator *>(nested->subIndicatorList.item[0])->associateServerId, 77u);
         // Only the device half of the id pair is sent, so the server half stays 0 while the
         // element itself is accepted.
         EXPECT_EQ(dynamic_cast<IOIndicator *>(nested->subIndicatorList.item[1])->associateIOId.server, 0u);
         EXPECT_EQ(subs[2]->soap_type(), TYPE(Indicator));
         // The value is sent as "1". It belongs to the untyped item, so flip is a field of the
         // plain Indicator class too.
         EXPECT_TRUE(subs[2]->flip);
         EXPECT_EQ(subs[3]->soap_type(), TYPE(Indicator));  // Carousel is no Indicator
         EXPECT_EQ(subs[4]->soap_type(), TYPE(VideoDeviceIndicator));
         EXPECT_EQ(subs[5]->soap_type(), TYPE(IODeviceIndicator));
         EXPECT_EQ(subs[6]->soap_type(), TYPE(MetadataNodeIndicator));
         EXPECT_EQ(subs[7]->soap_type(), TYPE(MetadataSourceIndicator));
         // The tree holds maps only: a camera there is read as a map.
         EXPECT_EQ(r.eMapTreeList->item[1]->soap_type(), TYPE(EMapIndicator));
         // Having been read as a map, the item keeps the children a map knows, here the id. This
         // is the same rule as for the Role in the entity list.
         EXPECT_EQ(r.eMapTreeList->item[1]->id, 9u);
       }},
      {"EMapImageLists",
       "<rp:getEMapIconImageIDListResponse><eMapIconImageIDList><item><id>1</id><size>10</size><iconType>2</iconType>"
       "<imageType>3</imageType></item><item><id>2</id></item><item><imageType>1</imageType><id>3</id></item>"
       "</eMapIconImageIDList></rp:getEMapIconImageIDListResponse>",
       TYPE(rp__getEMapIconImageIDListResponse),
       [](const void *p) {
         // A reference into the response object, not a copy; it stays valid as long as that object
         // does. The items are held by value, which is why they are reached with a dot.
         const auto &l = as<rp__getEMapIconImageIDListResponse>(p).eMapIconImageIDList.item;
         ASSERT_EQ(l.size(), 3u);
         EXPECT_EQ(l[0].iconType, 2);
         // The second item sends only its id. The value 0 comes from the defaults of a new record
         // and must not be left over from the item before it, whose iconType is 2.
         EXPECT_EQ(l[1].iconType, 0);
         EXPECT_EQ(l[2].id, 3);
       }},
      // ---- Panoramas and carousels ---------------------------------------------------------------------
      {"PanoramasWithSourcesAndFloatArrays",
       "<rp:getPanoramaListResponse><panoramaList><item xsi:type=\"Panorama\"><id>1</id><eyeRotateH>1.5</eyeRotateH>"
       "<panoramaSourceList><item><realSource xsi:type=\"TransformedStreamSrc\"><id server=\"1\" device=\"2\"/>"
       "<profileId>3</profileId><transMatrix><item>9</item></transMatrix></realSource>"
       "<transMatrix SOAP-ENC:arrayType=\"xsd:float[16]\"><item>1</item><x>2</x><item>3.5</item><item>-4</item>"
       "</transMatrix><homoMatrix><item>1</item><item>2</item><item>3</item><item>4</item><item>5</item><item>6</item>"
       "<item>7</item><item>8</item><item>9</item><item>10</item></homoMatrix><useParameter>true</useParameter>"
       "<rotateZ>-90</rotateZ><yDisplayRot>0.25</yDisplayRot></item><item/></panoramaSourceList></item>"
       "<junk/><item><id>2</id><panoramaSourceList/></item></panoramaList></rp:getPanoramaListResponse>",
       TYPE(rp__getPanoramaListResponse),
       [](const void *p) {
         // Between the two panoramas stands an unknown element, which must not count as an item.
         // Panoramas and their sources are held by pointer, while the matrices are plain arrays of
         // fixed size inside the source.
         const auto &r = as<rp__getPanoramaListResponse>(p);
         ASSERT_NE(r.panoramaList, nullptr);
         ASSERT_EQ(r.panoramaList->item.size(), 2u);
         const Panorama *pano = r.panoramaList->item[0];
         EXPECT_DOUBLE_EQ(pano->eyeRotateH, 1.5);
         ASSERT_EQ(pano->panoramaSourceList.item.size(), 2u);
         const PanoramaSource *src = pano->panoramaSourceList.item[0];
         EXPECT_EQ(src->realSource.soap_type(), TYPE(StreamSrc));  // embedded: always the plain class
         EXPECT_EQ(src->realSource.id.device, 2u);
         // realSource is marked as a TransformedStreamSrc and brings a transMatrix of its own. The
         // embedded member cannot become a larger class, so that matrix is skipped, and the one
         // checked below is the matrix of the panorama source around it.
         EXPECT_EQ(src->realSource.profileId, 3);
         // Array elements are taken by position. The fixture sends 1, 2, 3.5 and -4, the second
         // under the tag x, so index 1 is 2 and index 3 is -4.
         EXPECT_FLOAT_EQ(src->transMatrix[1], 2.0f);  // any child name
         EXPECT_FLOAT_EQ(src->transMatrix[3], -4.0f);
         // Only four of the sixteen floats are sent. The rest, from index 4 up to the last index
         // 15, must be 0 rather than undefined, and a short array is not an error.
         EXPECT_FLOAT_EQ(src->transMatrix[4], 0.0f);
         EXPECT_FLOAT_EQ(src->transMatrix[15], 0.0f);
         EXPECT_FLOAT_EQ(src->homoMatrix[8], 9.0f);  // the tenth is passed over
         EXPECT_TRUE(src->useParameter);
         EXPECT_EQ(src->rotateZ, -90);
         EXPECT_TRUE(r.panoramaList->item[1]->panoramaSourceList.item.empty());
       }},
      {"PanoramaListAbsentOrEmpty",
       "<rp:setPanoramaList><sessionId>1</sessionId><commitId>2</commitId></rp:setPanoramaList>",
       TYPE(rp__setPanoramaList), [](const void *p) { EXPECT_EQ(as<rp__setPanoramaList>(p).panoramaList, nullptr); }},
      {"Carousels",
       "<rp:getCarouselListResponse><carouselList><item xsi:type=\"Carousel\"><displayTime>5</displayTime>"
       "<carouselSourceList><item><realSource><id server=\"1\" device=\"4\"/><isAutoOutputProfile>true"
       "</isAutoOutputProfile></realSource><displayTime>7</displayTime></item></carouselSourceList></item>"
       "</carouselList></rp:getCarouselListResponse>",
       TYPE(rp__getCarouselListResponse),
       [](const void *p) {
         // The name displayTime appears on two levels, 5 on the carousel and 7 on its source. Each
         // value has to end up in the record whose element encloses it.
         const auto &r = as<rp__getCarouselListResponse>(p);
         ASSERT_NE(r.carouselList, nullptr);
         ASSERT_EQ(r.carouselList->item.size(), 1u);
         const Carousel *c = r.carouselList->item[0];
         EXPECT_EQ(c->displayTime, 5);
         ASSERT_EQ(c->carouselSourceList.item.size(), 1u);
         EXPECT_EQ(c->carouselSourceList.item[0]->displayTime, 7);
         EXPECT_TRUE(c->carouselSourceList.item[0]->realSource.isAutoOutputProfile);
       }},
      // ---- Metadata and string filters -----------------------------------------------------------------
      {"MetadataNodeTreesNest",
       "<EntityList><item xsi:type=\"MetadataSourceDevice\"><pluginId>p</pluginId><childList><item "
       "xsi:type=\"MetadataNode\"><pluginNodeId>a</pluginNodeId><childList><item><pluginNodeId>b</pluginNodeId>"
       "<childList><item><pluginNodeId>c</pluginNodeId></item></childList></item></childList></item>"
       "<item><pluginNodeId>d</pluginNodeId><childList/></item></childList></item>"
       "</EntityList>",
       TYPE(EntityList),
       [](const void *p) {
         // Nodes nest through a childList held by pointer: a contains b, and b contains c. Only a
         // carries an xsi:type; the nodes below it are read as MetadataNode from the list alone.
         const auto &l = as<OrvoBoreaManagementService::EntityList>(p);
         ASSERT_EQ(l.item.size(), 1u);
         const auto *src = dynamic_cast<MetadataSourceDevice *>(l.item[0]);
         ASSERT_NE(src, nullptr);
         ASSERT_NE(src->childList, nullptr);
         ASSERT_EQ(src->childList->item.size(), 2u);
         const MetadataNode *a = src->childList->item[0];
         ASSERT_NE(a->childList, nullptr);
         // Uses at() instead of an index because no size check precedes it. If the list were empty
         // this would throw std::out_of_range, which GoogleTest reports as a failure of this case,
         // and later cases still run.
         const MetadataNode *b = a->childList->item.at(0);
         EXPECT_EQ(b->pluginNodeId, "b");
         ASSERT_NE(b->childList, nullptr);
         const MetadataNode *c = b->childList->item.at(0);
         EXPECT_EQ(c->pluginNodeId, "c");
         // A leaf that sends no childList has a null pointer, whereas node d, checked next, sends
         // an empty element and gets an empty list. Code that walks the tree has to handle both.
         EXPECT_EQ(c->childList, nullptr);
         ASSERT_NE(src->childList->item[1]->childList, nullptr);
         EXPECT_TRUE(src->childList->item[1]->childList->item.empty());
       }},
      {"StringFilterProfiles",
       "<rp:getStringFilterProfilesResponse><stringFilterProfileList><item xsi:type=\"Role\"><name>n</name><charset>"
       "utf-8</charset><priorityPTZ>1</priorityPTZ><filterList><item><target>t</target><source>s</source>"
       "<expressionType>2</expressionType><command>255</command></item></filterList><tagList><item><name>tag</name>"
       "<preTag></preTag><postTag/><format>3</format><color>4294967295</color></item></tagList></item>"
       "</stringFilterProfileList></rp:getStringFilterProfilesResponse>",
       TYPE(rp__getStringFilterProfilesResponse),
       [](const void *p) {
         // The absent failList stays null, while the profile list exists. The item is marked Role,
         // which is no string filter profile, so it is read as the class the list is made for,
         // with all its nested lists.
         const auto &r = as<rp__getStringFilterProfilesResponse>(p);
         EXPECT_EQ(r.failList, nullptr);
         ASSERT_NE(r.stringFilterProfileList, nullptr);
         ASSERT_EQ(r.stringFilterProfileList->item.size(), 1u);
         const StringFilterProfile *sfp = r.stringFilterProfileList->item[0];
         EXPECT_EQ(sfp->soap_type(), TYPE(StringFilterProfile));
         EXPECT_EQ(sfp->charset, "utf-8");
         ASSERT_EQ(sfp->filterList.item.size(), 1u);
         EXPECT_EQ(sfp->filterList.item[0].command, 255);
         EXPECT_EQ(sfp->filterList.item[0].source, "s");
         ASSERT_EQ(sfp->tagList.item.size(), 1u);
         // Written as an opening and a closing tag with nothing between. An empty string element
         // is a valid empty string; numbers and booleans differ in this respect, as the error
         // table shows.
         EXPECT_EQ(sfp->tagList.item[0].preTag, "");
         // 4294967295 is 2^32 - 1, the full range of an unsigned 32-bit number, so the color must
         // not be read as a signed int.
         EXPECT_EQ(sfp->tagList.item[0].color, 4294967295u);
       }},
      {"ThreeTypesBehindOneName",
       "<rp:setStringFilterProfileList><stringFilterProfileList><item xsi:type=\"SysConfigReadBasicSimpleItem\">"
       "<id>1</id><name>x</name></item><item><id>2</id><name>skipped</name></item></stringFilterProfileList>"
       "</rp:setStringFilterProfileList>",
       TYPE(rp__setStringFilterProfileList),
       [](const void *p) {
         // In the previous response the element stringFilterProfileList held StringFilterProfile
         // records. Inside this request the same name stands for a list of simple items. The class
         // therefore depends on the enclosing record, and a lookup by element name alone would
         // choose wrongly.
         const auto &r = as<rp__setStringFilterProfileList>(p);
         ASSERT_NE(r.stringFilterProfileList, nullptr);
         EXPECT_EQ(r.stringFilterProfileList->soap_type(), TYPE(SysConfigBasicSimpleItemList));
         ASSERT_EQ(r.stringFilterProfileList->item.size(), 2u);
         EXPECT_EQ(r.stringFilterProfileList->item[0]->soap_type(), TYPE(SysConfigReadBasicSimpleItem));
         EXPECT_EQ(r.stringFilterProfileList->item[1]->soap_type(), TYPE(SysConfigBasicSimpleItem));
       }},
      {"PluginCatalogue",
       "<rp:getSupportMetadataPluginInfoResponse><supportMetadataPluginList><item><isDefault>true</isDefault>"
       "<licenseType>L</licenseType><pluginData><displayName>Plug</displayName><vender>v</vender></pluginData>"
       "<sourceNodeRelation><rootPluginNodeIdList><item>r1</item></rootPluginNodeIdList><parentChildMapList><item "
       "pluginNodeId=\"r1\"><maxAmount>4</maxAmount><childPluginNodeIdList><item>c1</item><item>c2</item>"
       "</childPluginNodeIdList></item></parentChildMapList></sourceNodeRelation><sourceNodeSpecList><item "
       "pluginNodeId=\"c1\"><supportEventIdList><id>7</id></supportEventIdList><buildInStringFilterProfile "
       "xsi:type=\"Role\"><charset>c</charset></buildInStringFilterProfile></item></sourceNodeSpecList></item>"
       "<item pluginId=\"p2\"/></supportMetadataPluginList></rp:getSupportMetadataPluginInfoResponse>",
       TYPE(rp__getSupportMetadataPluginInfoResponse),
       [](const void *p) {
         // pluginId and pluginNodeId are attributes, while the other plugin data are child
         // elements. The first plugin sends no pluginId and reads as an empty string; the second
         // sends nothing else.
         const auto &l = as<rp__getSupportMetadataPluginInfoResponse>(p).supportMetadataPluginList.item;
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(l[0].pluginId, "");
         EXPECT_TRUE(l[0].isDefault);
         EXPECT_EQ(l[0].pluginData.displayName, "Plug");
         ASSERT_EQ(l[0].sourceNodeRelation.parentChildMapList.item.size(), 1u);
         EXPECT_EQ(l[0].sourceNodeRelation.parentChildMapList.item[0].pluginNodeId, "r1");
         EXPECT_EQ(l[0].sourceNodeRelation.parentChildMapList.item[0].childPluginNodeIdList.item.size(), 2u);
         ASSERT_EQ(l[0].sourceNodeSpecList.item.size(), 1u);
         // The profile is embedded by value, so its class is fixed. The Role marking on the
         // element is passed over and the charset child is still read.
         EXPECT_EQ(l[0].sourceNodeSpecList.item[0].buildInStringFilterProfile.charset, "c");
         EXPECT_EQ(l[1].pluginId, "p2");
       }},
      {"NodeTagsAndAdditionalParameters",
       "<rp:getMetadataSourceNodeAdditionalParameterResponse><failList/><metadataNodeInfoList><item "
       "deviceId=\"18446744073709551615\"><osdInfo><displayZone><height>4</height><width>3</width><left>2</left>"
       "<top>1</top></displayZone><font>Sans</font></osdInfo><schedules><item scheduleId=\"9\" attribute=\"1\"/>"
       "</schedules></item><item/></metadataNodeInfoList></rp:getMetadataSourceNodeAdditionalParameterResponse>",
       TYPE(rp__getMetadataSourceNodeAdditionalParameterResponse),
       [](const void *p) {
         // deviceId is an attribute and is checked at its upper limit, 2^64 - 1, to show that
         // attributes cover the same range as elements. The second item has neither attributes nor
         // children and reads as zeros.
         const auto &l = as<rp__getMetadataSourceNodeAdditionalParameterResponse>(p).metadataNodeInfoList.item;
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(l[0].deviceId, std::numeric_limits<ULONG64>::max());
         // The zone's children are sent as height, width, left, top with the values 4, 3, 2, 1.
         // Checking the first and the last one shows that they are assigned by name and not by
         // position.
         EXPECT_FLOAT_EQ(l[0].osdInfo.displayZone.top, 1.0f);
         EXPECT_FLOAT_EQ(l[0].osdInfo.displayZone.height, 4.0f);
         ASSERT_EQ(l[0].schedules.item.size(), 1u);
         EXPECT_EQ(l[0].schedules.item[0].scheduleId, 9u);
         EXPECT_EQ(l[1].deviceId, 0u);
       }},
      // ---- System-configuration items, users and roles -------------------------------------------------
      {"SimpleItemFamilies",
       "<SysConfigBasicSimpleItemList><item xsi:type=\"SysConfigReadSwitchableSimpleItem\"><order>3</order><id>1</id>"
       "<enable>true</enable><name>n</name><info>i</info><accessType>5</accessType><defaultDataType>6"
       "</defaultDataType></item><x/><item><id>2</id><order>4</order><name>gone</name></item></"
       "SysConfigBasicSimpleItemList>",
       TYPE(SysConfigBasicSimpleItemList),
       [](const void *p) {
         // The unknown element between the items must not be counted, which gives two entries. The
         // first is read as the derived class with its extra fields, the second as the plain
         // class, which has an order as well.
         const auto &l = as<SysConfigBasicSimpleItemList>(p);
         ASSERT_EQ(l.item.size(), 2u);
         const auto *sw = dynamic_cast<SysConfigReadSwitchableSimpleItem *>(l.item[0]);
         ASSERT_NE(sw, nullptr);
         EXPECT_EQ(sw->order, 3u);
         EXPECT_TRUE(sw->enable);
         EXPECT_EQ(sw->accessType, 5u);
         EXPECT_EQ(sw->defaultDataType, 6);
         EXPECT_EQ(l.item[1]->soap_type(), TYPE(SysConfigBasicSimpleItem));
         EXPECT_EQ(l.item[1]->order, 4u);
       }},
      {"Roles",
       "<RoleList><item><id>1</id><info>i</info><name>admin</name><priorityPTZ>3</priorityPTZ>"
       "<defaultDeviceAccessBitStreamList><item Type=\"2\" bits=\"1010\"/></defaultDeviceAccessBitStreamList>"
       "<generalItemAccessBitStream>111</generalItemAccessBitStream><playbackTimeLimit>3600</playbackTimeLimit></item>"
       "<item xsi:type=\"Role\"><serverList/></item><item xsi:type=\"Role\"><serverList><item Type=\"1\" Id=\"5\" "
       "bits=\"11\"><deviceList><item Id=\"6\" bits=\"0\"/></deviceList></item></serverList></item></RoleList>",
       TYPE(RoleList),
       [](const void *p) {
         // The three roles show the three states of the pointer serverList: not sent, sent empty,
         // and sent with one server. The attributes Type and Id start with a capital letter,
         // unlike most names in the schema.
         const auto &l = as<RoleList>(p).item;
         ASSERT_EQ(l.size(), 3u);
         EXPECT_EQ(l[0]->name, "admin");
         EXPECT_EQ(l[0]->priorityPTZ, 3u);
         EXPECT_EQ(l[0]->playbackTimeLimit, 3600u);
         ASSERT_EQ(l[0]->defaultDeviceAccessBitStreamList.item.size(), 1u);
         EXPECT_EQ(l[0]->defaultDeviceAccessBitStreamList.item[0]->Type, 2);
         // The access bits are kept as text in the order in which they were sent, so leading zeros
         // and the length of the string are preserved.
         EXPECT_EQ(l[0]->defaultDeviceAccessBitStreamList.item[0]->bits, "1010");
         EXPECT_EQ(l[0]->serverList, nullptr);
         ASSERT_NE(l[1]->serverList, nullptr);
         EXPECT_TRUE(l[1]->serverList->item.empty());
         ASSERT_NE(l[2]->serverList, nullptr);
         const auto *server = l[2]->serverList->item.at(0);
         EXPECT_EQ(server->Id, 5u);
         ASSERT_NE(server->deviceList, nullptr);
         EXPECT_EQ(server->deviceList->item.at(0)->Id, 6u);
       }},
      {"Users",
       "<UserList><item xsi:type=\"User\"><password>p1</password><whichUserGroup>4</whichUserGroup><id>2</id>"
       "<password>p2</password><enable>true</enable><logonSchedules><item scheduleId=\"8\" attribute=\"3\"/><item/>"
       "</logonSchedules></item><item><id>3</id><logonSchedules/></item></UserList>",
       TYPE(UserList),
       [](const void *p) {
         // The user's own children, such as whichUserGroup, are sent ahead of the id. A derived
         // class must accept its own and its inherited children in any mixture.
         const auto &l = as<UserList>(p).item;
         ASSERT_EQ(l.size(), 2u);
         // The password is sent twice, p1 and then p2, and the first one counts. The id element
         // between them shows that the rule also holds when the repeated elements are not
         // neighbours.
         EXPECT_EQ(l[0]->password, "p1");
         EXPECT_EQ(l[0]->whichUserGroup, 4u);
         EXPECT_EQ(l[0]->id, 2u);
         EXPECT_TRUE(l[0]->enable);
         // An empty item element is still an entry. The list has two records, the second with all
         // its attributes at 0.
         ASSERT_EQ(l[0]->logonSchedules.item.size(), 2u);
         EXPECT_EQ(l[0]->logonSchedules.item[0].attribute, 3u);
         EXPECT_EQ(l[0]->logonSchedules.item[1].scheduleId, 0u);
         EXPECT_TRUE(l[1]->logonSchedules.item.empty());
       }},
      {"UserGroups",
       "<UserGroupList><item><roleId>9</roleId><isLogOnSchedule>1</isLogOnSchedule></item></UserGroupList>",
       TYPE(UserGroupList),
       [](const void *p) {
         const auto &l = as<UserGroupList>(p).item;
         ASSERT_EQ(l.size(), 1u);
         EXPECT_EQ(l[0]->roleId, 9u);
         EXPECT_TRUE(l[0]->isLogOnSchedule);
       }},
      {"Matrices",
       "<MatrixList><item xsi:type=\"Matrix\"><ip>10.1.1.1</ip><port>9000</port></item><item><monitorNumbers>4"
       "</monitorNumbers><isShowInfo>false</isShowInfo></item></MatrixList>",
       TYPE(MatrixList),
       [](const void *p) {
         // Naming the list's own class in xsi:type has the same effect as leaving the attribute
         // out; both items become a Matrix.
         const auto &l = as<MatrixList>(p).item;
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(l[0]->soap_type(), TYPE(Matrix));
         EXPECT_EQ(l[0]->port, 9000u);
         EXPECT_EQ(l[1]->soap_type(), TYPE(Matrix));
         EXPECT_EQ(l[1]->monitorNumbers, 4u);
       }},
      // ---- Custom events, schedules and actions --------------------------------------------------------
      {"RecordingScheduleItems",
       "<RecordingScheduleList><item xsi:type=\"BoostRecordingScheduleItem\"><genericScheduleId>1</genericScheduleId>"
       "<setting><recordAudio>true</recordAudio></setting><preRecordTime>5</preRecordTime><postRecordTime>6"
       "</postRecordTime><selectDeviceEventIdList><item><beginEventId>1</beginEventId><beginEventSourceId><server>2"
       "</server><device>3</device></beginEventSourceId></item></selectDeviceEventIdList><generalSetting>"
       "<MJPEGFrameRate>15</MJPEGFrameRate></generalSetting></item><item xsi:type=\"DisableRecordingScheduleItem\">"
       "<genericScheduleId>2</genericScheduleId><setting><recordAudio>true</recordAudio></setting></item>"
       "<item xsi:type=\"AlwaysRecordingScheduleItem\"/><item xsi:type=\"EventRecordingScheduleItem\"/><item/>"
       "</RecordingScheduleList>",
       TYPE(RecordingScheduleList),
       [](const void *p) {
         // Five schedule classes share the list. The first item is checked in depth because its
         // settings are spread over nested records and a list of events; the others mainly show
         // that the right class is chosen, the last one without any xsi:type.
         const auto &l = as<RecordingScheduleList>(p).item;
         ASSERT_EQ(l.size(), 5u);
         const auto *boost = dynamic_cast<BoostRecordingScheduleItem *>(l[0]);
         ASSERT_NE(boost, nullptr);
         EXPECT_TRUE(boost->setting.recordAudio);
         EXPECT_EQ(boost->postRecordTime, 6u);
         ASSERT_EQ(boost->selectDeviceEventIdList.item.size(), 1u);
         EXPECT_EQ(boost->selectDeviceEventIdList.item[0].beginEventSourceId.device, 3u);
         EXPECT_EQ(boost->generalSetting.MJPEGFrameRate, 15u);
         EXPECT_EQ(l[1]->soap_type(), TYPE(DisableRecordingScheduleItem));
         EXPECT_EQ(l[1]->genericScheduleId, 2u);
         EXPECT_EQ(l[2]->soap_type(), TYPE(AlwaysRecordingScheduleItem));
         EXPECT_EQ(l[3]->soap_type(), TYPE(EventRecordingScheduleItem));
         EXPECT_EQ(l[4]->soap_type(), TYPE(RecordingScheduleItem));
       }},
      {"TimeSchedules",
       "<ScheduleList><item xsi:type=\"YearlySchedule\"><id>1</id><day><item>00:00-01:00</item></day><type>2</type>"
       "<dayInMonth>31</dayInMonth><finalWeek>1</finalWeek><next><item>a</item><item>b</item></next>"
       "<whichMonth2>12</whichMonth2></item><item><id>2</id><type>9</type><day><item>d</item></day></item>"
       "<item xsi:type=\"WeeklySchedule\"><sat><item>s</item></sat><day><item>d</item></day></item>"
       "<item xsi:type=\"SpecificDaysSchedule\"><dateList><item>-5</item><item>9223372036854775807</item></dateList>"
       "</item><item xsi:type=\"MonthlySchedule\"><whichWeek>1</whichWeek></item></ScheduleList>",
       TYPE(ScheduleList),
       [](const void *p) {
         // The class follows from xsi:type only. The child element called type is plain data: the
         // second item sends 9 there and is still a DaylySchedule, the class of an untyped item.
         const auto &l = as<ScheduleList>(p).item;
         ASSERT_EQ(l.size(), 5u);
         const auto *y = dynamic_cast<YearlySchedule *>(l[0]);
         ASSERT_NE(y, nullptr);
         EXPECT_EQ(y->type, 2);
         EXPECT_EQ(y->dayInMonth, 31);
         EXPECT_TRUE(y->finalWeek);
         EXPECT_EQ(y->next.item.size(), 2u);
         EXPECT_EQ(y->whichMonth2, 12);
         EXPECT_EQ(l[1]->soap_type(), TYPE(DaylySchedule));
         EXPECT_EQ(l[1]->day.item.size(), 1u);
         const auto *w = dynamic_cast<WeeklySchedule *>(l[2]);
         ASSERT_NE(w, nullptr);
         // The weekly item sends its own sat list before the day list. Both must be filled, each
         // under its own name.
         EXPECT_EQ(w->sat.item.at(0), "s");
         EXPECT_EQ(w->day.item.at(0), "d");
         const auto *sd = dynamic_cast<SpecificDaysSchedule *>(l[3]);
         ASSERT_NE(sd, nullptr);
         // The dates are signed 64-bit numbers. The fixture sends -5 and 9223372036854775807,
         // which is 2^63 - 1, so the second would fail to fit anything narrower.
         ASSERT_EQ(sd->dateList.item.size(), 2u);
         EXPECT_EQ(sd->dateList.item[0], -5);
         EXPECT_EQ(l[4]->soap_type(), TYPE(MonthlySchedule));
       }},
      {"CustomEvents",
       "<CustomEventList><item xsi:type=\"ConfigCustomEventItem\"><name>n</name><eventId>4</eventId><info>skipped"
       "</info></item></CustomEventList>",
       TYPE(CustomEventList),
       [](const void *p) {
         // This list holds its items by value, so each entry is exactly a CustomEventItem. The
         // derived ConfigCustomEventItem named in the fixture cannot be stored; its eventId and
         // name are kept, and the info child is passed over.
         const auto &l = as<CustomEventList>(p).item;
         ASSERT_EQ(l.size(), 1u);
         EXPECT_EQ(l[0].soap_type(), TYPE(CustomEventItem));
         EXPECT_EQ(l[0].eventId, 4u);
         EXPECT_EQ(l[0].name, "n");
       }},
      {"ConfiguredCustomEvents",
       "<ConfigCustomEventList><item><eventId>1</eventId><triggerCondition><keyword>k</keyword><compareList><item>"
       "<value>-5</value><compare>2</compare></item></compareList><countPeriod>60</countPeriod></triggerCondition>"
       "</item></ConfigCustomEventList>",
       TYPE(ConfigCustomEventList),
       [](const void *p) {
         const auto &l = as<ConfigCustomEventList>(p).item;
         ASSERT_EQ(l.size(), 1u);
         EXPECT_EQ(l[0].triggerCondition.keyword, "k");
         EXPECT_EQ(l[0].triggerCondition.compareList.item.at(0).value, -5);
         EXPECT_EQ(l[0].triggerCondition.countPeriod, 60u);
       }},
      {"DeviceTypeTree",
       "<DeviceTypeList><item type=\"1\"><eventActionList><item eventId=\"5\"><definedName>motion</definedName>"
       "<actionIdList><id>2</id></actionIdList></item></eventActionList><childList><item type=\"2\"/></childList>"
       "</item><item type=\"3\"/></DeviceTypeList>",
       TYPE(DeviceTypeList),
       [](const void *p) {
         // Records held by value can still form a tree because each one points to its child list.
         // A null pointer, as in the second item, ends the branch.
         const auto &l = as<DeviceTypeList>(p).item;
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(l[0].type, 1u);
         EXPECT_EQ(l[0].eventActionList.item.at(0).eventId, 5u);
         EXPECT_EQ(l[0].eventActionList.item.at(0).definedName, "motion");
         ASSERT_NE(l[0].childList, nullptr);
         EXPECT_EQ(l[0].childList->item.at(0).type, 2u);
         EXPECT_EQ(l[1].childList, nullptr);
       }},
      {"ActionParameters",
       "<ActionItemList><item xsi:type=\"EmailActionParameter\" typeId=\"3\"><emailIdList><id>7</id><id>9</id>"
       "</emailIdList></item><item typeId=\"4\"><message>ignored</message></item><item "
       "xsi:type=\"VideoPopupActionParameter\">"
       "<cameraList><id server=\"1\" device=\"2\"/></cameraList><matrixMoniterList><item><maitrixId>5</maitrixId>"
       "<monitorList><id>1</id></monitorList></item></matrixMoniterList><matrixMonitorList><item/></matrixMonitorList>"
       "</item><item xsi:type=\"OnScreenDisplayActionParameter\" typeId=\"1\"><message>hi</message></item>"
       "<item xsi:type=\"PresetToGoActionParameter\"><parameterList><item><id server=\"1\" device=\"2\"/>"
       "<startPresetId>3</startPresetId></item></parameterList></item><item xsi:type=\"StartPatrolActionParameter\">"
       "<parameterList><item><estimatedElapsedTimeforPreset>8</estimatedElapsedTimeforPreset></item></parameterList>"
       "</item><item xsi:type=\"TriggerOutputActionParameter\"><outputList><id device=\"6\"/></outputList></item>"
       "<item xsi:type=\"PlayAlertSoundParameter\"><x/></item></ActionItemList>",
       TYPE(ActionItemList),
       [](const void *p) {
         // Each action class keeps its parameters in a list of its own shape. The common typeId is
         // an attribute of the base class and must be read for the derived and the plain items
         // alike.
         const auto &l = as<ActionItemList>(p).item;
         ASSERT_EQ(l.size(), 8u);
         const auto *mail = dynamic_cast<EmailActionParameter *>(l[0]);
         ASSERT_NE(mail, nullptr);
         EXPECT_EQ(mail->typeId, 3u);
         // Comparing whole vectors checks the count, the values and their order in one step.
         EXPECT_EQ(mail->emailIdList.id, (std::vector<unsigned int>{7, 9}));
         EXPECT_EQ(l[1]->soap_type(), TYPE(ActionParameter));
         EXPECT_EQ(l[1]->typeId, 4u);
         const auto *popup = dynamic_cast<VideoPopupActionParameter *>(l[2]);
         ASSERT_NE(popup, nullptr);
         // The popup item sends no typeId attribute. The result must be 0 and not the 4 of the
         // item read just before it.
         EXPECT_EQ(popup->typeId, 0u);
         ASSERT_EQ(popup->matrixMoniterList.item.size(), 1u);  // "Monitor" is another name
         EXPECT_EQ(popup->matrixMoniterList.item[0].maitrixId, 5u);
         EXPECT_EQ(popup->cameraList.id.at(0).device, 2u);
         // From here on the casts are dereferenced untested, so an item read as the wrong class
         // would crash the test program instead of reporting a failure. The size check above
         // protects only the indexing.
         EXPECT_EQ(dynamic_cast<OnScreenDisplayActionParameter *>(l[3])->message, "hi");
         EXPECT_EQ(dynamic_cast<PresetToGoActionParameter *>(l[4])->parameterList.item.at(0).startPresetId, 3u);
         EXPECT_EQ(
             dynamic_cast<StartPatrolActionParameter *>(l[5])->parameterList.item.at(0).estimatedElapsedTimeforPreset,
             8u);
         EXPECT_EQ(dynamic_cast<TriggerOutputActionParameter *>(l[6])->outputList.id.at(0).device, 6u);
         EXPECT_EQ(l[7]->soap_type(), TYPE(PlayAlertSoundParameter));
       }},
      // ---- View trees, layouts and view items ----------------------------------------------------------
      {"ViewTree",
       "<ViewFolder><name>root</name><viewFolderList><item><index>1</index><viewFolderList><item><name>leaf</name>"
       "<viewList><item><viewId>30</viewId></item></viewList></item></viewFolderList><viewList><item><viewId>20"
       "</viewId><viewItemList/></item></viewList></item></viewFolderList><viewList><item><viewId>10</viewId>"
       "<selected>true</selected></item></viewList><viewCarouselList><item><viewCarouselId>5</viewCarouselId>"
       "<referenceViewIDList><id>11</id><id>12</id><id>11</id></referenceViewIDList><displayDuration>-1"
       "</displayDuration></item></viewCarouselList><expanded>1</expanded></ViewFolder>",
       TYPE(ViewFolder),
       [](const void *p) {
         // Folders contain folders through lists of pointers, and each level has a view list of
         // its own. The view ids 10, 20 and 30 tell the root, the first level and the leaf apart,
         // so a view attached to the wrong folder would be noticed.
         const auto &root = as<ViewFolder>(p);
         EXPECT_EQ(root.name, "root");
         // This child is sent after all the nested lists, so it shows that the reader is back in
         // the root folder and not still in one of the inner ones.
         EXPECT_TRUE(root.expanded);
         ASSERT_EQ(root.viewFolderList.item.size(), 1u);
         const ViewFolder *level1 = root.viewFolderList.item[0];
         ASSERT_EQ(level1->viewFolderList.item.size(), 1u);
         EXPECT_EQ(level1->viewFolderList.item[0]->viewList.item.at(0)->viewId, 30u);
         EXPECT_EQ(level1->viewList.item.at(0)->viewId, 20u);
         EXPECT_TRUE(level1->viewList.item.at(0)->viewItemList.item.empty());
         EXPECT_TRUE(root.viewList.item.at(0)->selected);
         ASSERT_EQ(root.viewCarouselList.item.size(), 1u);
         // Ids in a carousel keep their order and their duplicates: the fixture sends 11, 12, 11,
         // so the same view may come round twice. The list must not be turned into a set.
         EXPECT_EQ(root.viewCarouselList.item[0]->referenceViewIDList.id, (std::vector<ULONG64>{11, 12, 11}));
         EXPECT_EQ(root.viewCarouselList.item[0]->displayDuration, -1);
       }},
      {"ViewProfileTree",
       "<ViewProfileFolder><viewProfileFolderList><item><name>sub</name></item></viewProfileFolderList>"
       "<viewProfileList><item><viewProfileId>3</viewProfileId><matrixItemList><item><matrixId>1</matrixId>"
       "<monitorIndex>2</monitorIndex><viewId>3</viewId></item></matrixItemList></item></viewProfileList>"
       "</ViewProfileFolder>",
       TYPE(ViewProfileFolder),
       [](const void *p) {
         // Profiles mirror the folder tree with classes of their own. Every step uses at(), so a
         // list that came out empty stops the check with an exception.
         const auto &f = as<ViewProfileFolder>(p);
         EXPECT_EQ(f.viewProfileFolderList.item.at(0)->name, "sub");
         EXPECT_EQ(f.viewProfileList.item.at(0)->matrixItemList.item.at(0)->monitorIndex, 2u);
       }},
      {"Layouts",
       "<ViewLayoutList><item xsi:type=\"EditLayoutItem\"><id>1</id><monitorRatio>2</monitorRatio><initialRows>3"
       "</initialRows><viewLayoutItemList><item xsi:type=\"ViewItem\"><row>1</row><colSpan>2</colSpan></item>"
       "</viewLayoutItemList></item><item><id>2</id><initialColumns>4</initialColumns><info>i</info><name>n</name>"
       "</item></ViewLayoutList>",
       TYPE(ViewLayoutList),
       [](const void *p) {
         // Two kinds of list meet here. The layouts are held by pointer, so an EditLayoutItem
         // keeps its class; the cells inside are held by value, so a cell marked ViewItem becomes
         // a plain ViewLayoutItem.
         const auto &l = as<ViewLayoutList>(p).item;
         ASSERT_EQ(l.size(), 2u);
         const auto *edit = dynamic_cast<EditLayoutItem *>(l[0]);
         ASSERT_NE(edit, nullptr);
         EXPECT_EQ(edit->monitorRatio, 2);
         EXPECT_EQ(edit->initialRows, 3);
         ASSERT_EQ(edit->viewLayoutItemList.item.size(), 1u);
         EXPECT_EQ(edit->viewLayoutItemList.item[0].soap_type(), TYPE(ViewLayoutItem));
         EXPECT_EQ(edit->viewLayoutItemList.item[0].colSpan, 2);
         EXPECT_EQ(l[1]->soap_type(), TYPE(ViewLayout));
         EXPECT_EQ(l[1]->name, "n");
       }},
      {"ViewItems",
       "<ViewItemList><item xsi:type=\"MetadataNodeViewItem\"><row>1</row><isVideoPopupToSingle>true"
       "</isVideoPopupToSingle><digitalPTZ><p>0.5</p><z>2</z></digitalPTZ><src xsi:type=\"TransformedStreamSrc\">"
       "<id server=\"7\" device=\"8\"/><transMatrix><item>1</item></transMatrix></src><viewType>3</viewType>"
       "<positionPanView><item>1</item><item>2</item><item>3</item></positionPanView><positionZoomView><item>1</item>"
       "<item>2</item><item>3</item><item>4</item><item>5</item></positionZoomView><nodeId server=\"1\" device=\"9\"/>"
       "</item><item xsi:type=\"SingleStreamViewItem\"><currentQuadCellIndex>0</currentQuadCellIndex></item>"
       "<item xsi:type=\"PanoViewItem\"><dEyeRotateV>-1.25</dEyeRotateV><panoramaId>4</panoramaId></item>"
       "<item xsi:type=\"CarouselViewItem\"><carouselId>6</carouselId></item><item xsi:type=\"EMapViewItem\">"
       "<zoomRatio>2</zoomRatio></item><item xsi:type=\"IOViewItem\"><ioDeviceId device=\"3\"/></item>"
       "<item xsi:type=\"NoSuchViewItem\"><col>2</col><fixedRatio>true</fixedRatio></item></ViewItemList>",
       TYPE(ViewItemList),
       [](const void *p) {
         // Seven items: one of each derived view item class and one marked with a type that does
         // not exist. The last one must survive as a plain ViewItem with its col value.
         const auto &l = as<ViewItemList>(p).item;
         ASSERT_EQ(l.size(), 7u);
         const auto *meta = dynamic_cast<MetadataNodeViewItem *>(l[0]);
         ASSERT_NE(meta, nullptr);
         EXPECT_TRUE(meta->isVideoPopupToSingle);
         EXPECT_DOUBLE_EQ(meta->digitalPTZ.p, 0.5);
         EXPECT_DOUBLE_EQ(meta->digitalPTZ.z, 2.0);
         EXPECT_EQ(meta->src.soap_type(), TYPE(StreamSrc));
         EXPECT_EQ(meta->src.id.device, 8u);
         EXPECT_EQ(meta->currentQuadCellIndex, 1u);  // absent: default 1
         // Three floats are sent for the pan view, so index 2 is the last one given and index 3
         // must be 0. The zoom view gets five, and index 3 must hold the fourth, unaffected by the
         // surplus one.
         EXPECT_FLOAT_EQ(meta->positionPanView[2], 3.0f);
         EXPECT_FLOAT_EQ(meta->positionPanView[3], 0.0f);
         EXPECT_FLOAT_EQ(meta->positionZoomView[3], 4.0f);
         EXPECT_EQ(meta->nodeId.device, 9u);
         // The fixture sends 0 explicitly. A value that was sent has to win over the default of 1,
         // even if it is 0; code that treats 0 as not sent would lose it.
         EXPECT_EQ(dynamic_cast<SingleStreamViewItem *>(l[1])->currentQuadCellIndex, 0u);
         EXPECT_DOUBLE_EQ(dynamic_cast<PanoViewItem *>(l[2])->dEyeRotateV, -1.25);
         EXPECT_EQ(dynamic_cast<CarouselViewItem *>(l[3])->carouselId, 6u);
         EXPECT_DOUBLE_EQ(dynamic_cast<EMapViewItem *>(l[4])->zoomRatio, 2.0);
         EXPECT_EQ(dynamic_cast<IOViewItem *>(l[5])->ioDeviceId.device, 3u);
         EXPECT_EQ(l[6]->soap_type(), TYPE(ViewItem));
         EXPECT_EQ(l[6]->col, 2);
       }},
      {"StreamSourceLists",
       "<TransformedStreamSrcList><item xsi:type=\"CarouselStreamSrc\"><profileId>2</profileId><homoMatrix><item>5"
       "</item></homoMatrix></item></TransformedStreamSrcList>",
       TYPE(TransformedStreamSrcList),
       [](const void *p) {
         // The items are held by value and so stay TransformedStreamSrc despite their xsi:type.
         // One number is enough to start the matrix, and it goes to index 0.
         const auto &l = as<TransformedStreamSrcList>(p).item;
         ASSERT_EQ(l.size(), 1u);
         EXPECT_EQ(l[0].soap_type(), TYPE(TransformedStreamSrc));
         EXPECT_FLOAT_EQ(l[0].homoMatrix[0], 5.0f);
       }},
      // ---- Status, volumes, local display and device records -------------------------------------------
      {"VolumesAndStatus",
       "<rp:getManagementVolumeResponse><currentSelectVolumeId>3</currentSelectVolumeId><allVolumeList><item Id=\"7\">"
       "<name>vol</name></item><item Id=\"8\"><status><state>2</state></status></item></allVolumeList>"
       "</rp:getManagementVolumeResponse>",
       TYPE(rp__getManagementVolumeResponse),
       [](const void *p) {
         // The status record is embedded and thus exists for every volume, but its fields are
         // pointers. For the first volume, which sends no status, they are null; for the second
         // only state is set. Readers must test each field, not the record.
         const auto &r = as<rp__getManagementVolumeResponse>(p);
         EXPECT_EQ(r.currentSelectVolumeId, 3u);
         ASSERT_EQ(r.allVolumeList.item.size(), 2u);
         EXPECT_EQ(r.allVolumeList.item[0].Id, 7u);
         EXPECT_EQ(r.allVolumeList.item[0].size, 0u);
         EXPECT_EQ(r.allVolumeList.item[0].status.owner, nullptr);
         EXPECT_EQ(r.allVolumeList.item[0].status.state, nullptr);
         ASSERT_NE(r.allVolumeList.item[1].status.state, nullptr);
         EXPECT_EQ(*r.allVolumeList.item[1].status.state, 2u);
       }},
      {"BasicStatusInfinity",
       "<rp:getPresentServerBasicStatusResponse><bitrateUnit>0</bitrateUnit><validBitMask>0</validBitMask>"
       "<ulBitrate1>0</ulBitrate1><dlBitrate1>0</dlBitrate1><ulBitrate2>0</ulBitrate2><dlBitrate2>0</dlBitrate2>"
       "<systemTemperature>0</systemTemperature><systemFanSpeed>0</systemFanSpeed><cpuLoading>0</cpuLoading>"
       "<storageModuleStatus>0</storageModuleStatus><cpuTemperature>INF</cpuTemperature><cpuFanSpeed>65535</"
       "cpuFanSpeed>"
       "<volumeCapacityList><item><index>255</index><capacity>9</capacity></item></volumeCapacityList>"
       "</rp:getPresentServerBasicStatusResponse>",
       TYPE(rp__getPresentServerBasicStatusResponse),
       [](const void *p) {
         const auto &r = as<rp__getPresentServerBasicStatusResponse>(p);
         // INF is the XML Schema spelling of infinity. Testing the sign as well rules out negative
         // infinity, which isinf accepts too.
         EXPECT_TRUE(std::isinf(r.cpuTemperature) && r.cpuTemperature > 0);
         // 65535 and the index 255 below are the largest values of an unsigned 16-bit and an
         // unsigned 8-bit number. They must come out positive, not as -1.
         EXPECT_EQ(r.cpuFanSpeed, 65535);
         EXPECT_EQ(r.volumeCapacityList.item.at(0).index, 255);
       }},
      {"ConnectionStatus",
       "<rp:getServerConnectionStatusResponse><statusList><item><id>1</id><launchedTime>18446744073709551615"
       "</launchedTime></item><item><id>2</id><failoverTargetId>3</failoverTargetId></item></statusList><failList>"
       "<item><serverId><id>4</id></serverId></item></failList></rp:getServerConnectionStatusResponse>",
       TYPE(rp__getServerConnectionStatusResponse),
       [](const void *p) {
         // In the failure list serverId is a record with an id child of its own, not a number,
         // hence the extra step in the last check.
         const auto &r = as<rp__getServerConnectionStatusResponse>(p);
         ASSERT_EQ(r.statusList.item.size(), 2u);
         EXPECT_EQ(r.statusList.item[0].launchedTime, std::numeric_limits<ULONG64>::max());
         EXPECT_EQ(r.statusList.item[0].failoverTargetId, 0u);
         EXPECT_EQ(r.failList.item.at(0).serverId.id, 4u);
       }},
      {"LocalDisplayAndLiteralXml",
       "<rp:getFisheyeCalibrateParameterListResponse><resultXMLString><cal lens=\"a\">1 &amp; 2<x/></cal>"
       "</resultXMLString></rp:getFisheyeCalibrateParameterListResponse>",
       TYPE(rp__getFisheyeCalibrateParameterListResponse),
       [](const void *p) {
         const auto &r = as<rp__getFisheyeCalibrateParameterListResponse>(p);
         ASSERT_NE(r.resultXMLString, nullptr);
         // The content of this element is kept as the literal markup: the inner tags, the
         // attribute and the entity &amp; stay exactly as sent and are not decoded. The value is a
         // plain character pointer, so it is wrapped in a std::string to compare the text and not
         // the addresses.
         EXPECT_EQ(std::string(r.resultXMLString), "<cal lens=\"a\">1 &amp; 2<x/></cal>");
       }},
      {"LocalDisplaySetting",
       "<rp:getConfigLocalDisplayResponse><localDisplayConfig><cameraList><item><id>1</id></item><item><id>2</id>"
       "</item><item><id>3</id><selectedStream>1</selectedStream></item></cameraList><toolBar><dateFormat>YMD"
       "</dateFormat></toolBar></localDisplayConfig></rp:getConfigLocalDisplayResponse>",
       TYPE(rp__getConfigLocalDisplayResponse),
       [](const void *p) {
         // The configuration is optional and held by pointer, but the camera list and the tool bar
         // inside it are members by value and need no further null test.
         const auto &r = as<rp__getConfigLocalDisplayResponse>(p);
         ASSERT_NE(r.localDisplayConfig, nullptr);
         ASSERT_EQ(r.localDisplayConfig->cameraList.item.size(), 3u);
         EXPECT_EQ(r.localDisplayConfig->cameraList.item[2].selectedStream, 1u);
         EXPECT_EQ(r.localDisplayConfig->toolBar.dateFormat, "YMD");
       }},
      {"SupportedDeviceCatalogues",
       "<rp:getSupportVideoDeviceVenderModelListResponse><supportVideoDeviceVenderModelList><item venderName=\"V\">"
       "<modelList><item modelName=\"M\"><speakercameraNumber>2</speakercameraNumber><speakerNumber>9"
       "</speakerNumber><supportProtocolList><id>1</id><id>2</id></supportProtocolList></item></modelList></item>"
       "<item/></supportVideoDeviceVenderModelList></rp:getSupportVideoDeviceVenderModelListResponse>",
       TYPE(rp__getSupportVideoDeviceVenderModelListResponse),
       [](const void *p) {
         const auto &r = as<rp__getSupportVideoDeviceVenderModelListResponse>(p);
         ASSERT_NE(r.supportVideoDeviceVenderModelList, nullptr);
         const auto &vendors = r.supportVideoDeviceVenderModelList->item;
         ASSERT_EQ(vendors.size(), 2u);
         EXPECT_EQ(vendors[0].venderName, "V");
         EXPECT_EQ(vendors[0].modelList.item.at(0).modelName, "M");
         // Names must match in full. The fixture sends speakercameraNumber with 2 and
         // speakerNumber with 9, and the two must not be mixed up although they begin alike.
         EXPECT_EQ(vendors[0].modelList.item.at(0).speakercameraNumber, 2u);
         EXPECT_EQ(vendors[0].modelList.item.at(0).supportProtocolList.id.size(), 2u);
         EXPECT_TRUE(vendors[1].modelList.item.empty());
       }},
      {"IODeviceCatalogueAttributeCase",
       "<SupportIODeviceList><item type=\"lower\"><digitalInputNumber>4</digitalInputNumber></item>"
       "<item Type=\"Upper\"/></SupportIODeviceList>",
       TYPE(SupportIODeviceList),
       [](const void *p) {
         // Attribute names are compared with regard to case: only "Type" fills the field. The
         // lower-case "type" is ignored without an error, and the rest of that item is read as
         // usual.
         const auto &l = as<SupportIODeviceList>(p).item;
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(l[0].Type, "");
         EXPECT_EQ(l[0].digitalInputNumber, 4u);
         EXPECT_EQ(l[1].Type, "Upper");
       }},
      {"RecordingSettingsAndBackup",
       "<rp:getChildCameraScheduleListResponse><childCameraScheduleList><item deviceId=\"5\"><retentionDays>30"
       "</retentionDays><schedules><item xsi:type=\"AlwaysRecordingScheduleItem\"/></schedules></item><item/>"
       "</childCameraScheduleList></rp:getChildCameraScheduleListResponse>",
       TYPE(rp__getChildCameraScheduleListResponse),
       [](const void *p) {
         // Records held by value can contain polymorphic items: the schedules inside are pointers
         // and keep the class their xsi:type names. The second camera sends nothing and shows the
         // defaults.
         const auto &r = as<rp__getChildCameraScheduleListResponse>(p);
         ASSERT_NE(r.childCameraScheduleList, nullptr);
         const auto &l = r.childCameraScheduleList->item;
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(l[0].deviceId, 5u);
         EXPECT_EQ(l[0].retentionDays, 30u);
         EXPECT_EQ(l[0].schedules.item.at(0)->soap_type(), TYPE(AlwaysRecordingScheduleItem));
         EXPECT_FALSE(l[1].recordAudio);
       }},
      {"AutoBackupWithoutFtp",
       "<rp:getConfigAutoBackupResponse><autoBackupConfig><cameraList><id>1</id></cameraList></autoBackupConfig>"
       "</rp:getConfigAutoBackupResponse>",
       TYPE(rp__getConfigAutoBackupResponse),
       [](const void *p) {
         // Only the camera list is sent. The embedded ftpConfig therefore exists with its
         // defaults, port 0 included, and can be read without a null test.
         const auto &r = as<rp__getConfigAutoBackupResponse>(p);
         ASSERT_NE(r.autoBackupConfig, nullptr);
         EXPECT_FALSE(r.autoBackupConfig->enable);
         EXPECT_EQ(r.autoBackupConfig->ftpConfig.port, 0u);
         EXPECT_EQ(r.autoBackupConfig->cameraList.id.size(), 1u);
       }},
      {"ProductListsHoldItemsDirectly",
       "<rp:getSupportMainProductsResponse><item>a</item><note/><item>b</item><item></item></"
       "rp:getSupportMainProductsResponse>",
       TYPE(rp__getSupportMainProductsResponse),
       [](const void *p) {
         // This response has no wrapping list element; the repeated items are its direct children.
         // The note between them is skipped, and the empty third item counts as an empty string
         // instead of being dropped.
         EXPECT_EQ(as<rp__getSupportMainProductsResponse>(p).item, (std::vector<std::string>{"a", "b", ""}));
       }},
      {"CharsetsAndChangeResponses",
       "<rp:addUnitDevicesResponse><allocatedChildIdList><item><unitDeviceId>1</unitDeviceId><childId><id>3</id>"
       "<id>2</id></childId></item></allocatedChildIdList><allocatedIdList><item><id>9</id><errorCode>0</errorCode>"
       "</item></allocatedIdList></rp:addUnitDevicesResponse>",
       TYPE(rp__addUnitDevicesResponse),
       [](const void *p) {
         // The fixture sends allocatedChildIdList before allocatedIdList. The child ids 3 and 2
         // must stay in the order sent and must not be sorted.
         const auto &r = as<rp__addUnitDevicesResponse>(p);
         EXPECT_EQ(r.allocatedIdList.item.at(0).id, 9u);
         EXPECT_EQ(r.allocatedChildIdList.item.at(0).childId.id, (std::vector<ULONG64>{3, 2}));
       }},
      {"EmptyResponsesSkipChildren",
       "<rp:setEMapTreeListResponse><anything><deep/></anything></rp:setEMapTreeListResponse>",
       TYPE(rp__setEMapTreeListResponse), [](const void *) {}},
  };
}

// Supplies the rows to the test suite. A row without a check is left out, because calling an empty
// std::function throws std::bad_function_call. Rows are copied into the result since the table
// returned by readCases() is gone after the loop.
std::vector<ReadCase> liveCases() {
  std::vector<ReadCase> out;
  for (auto &c : readCases())
    if (c.check) out.push_back(c);
  return out;
}

// Empty on purpose: it only ties the parameter type to a suite name. Both TEST_P bodies below
// belong to it, so each row of the table is run twice, once for reading and once for the round
// trip.
class SoapSchemaRead : public ::testing::TestWithParam<ReadCase> {};

// The order of the assertions matters. The error code is tested first, since a failed read returns
// null; then the pointer; then the type. Only after all three may the check cast the object to the
// class it expects.
TEST_P(SoapSchemaRead, ReadsTheWireForm) {
  const ReadCase &c = GetParam();
  // Each test has its own Context, so objects and element ids from one case cannot affect another.
  Context ctx;
  int type = 0, error = 0;
  void *obj = readAny(ctx, doc(c.xml), &type, &error);
  ASSERT_EQ(error, SOAP_OK);
  ASSERT_NE(obj, nullptr);
  ASSERT_EQ(type, c.type);
  c.check(obj);
}

// Written, read back and written again: both writings are identical and the
// object read back passes the same checks.
TEST_P(SoapSchemaRead, WritesWhatItReads) {
  // The written text is not compared with the fixture, because unknown children, duplicates and
  // unsuitable types are lost on reading. What must hold is that writing is stable: once an object
  // has been written, reading and writing it again changes nothing. One Context serves both
  // readings and both writings.
  const ReadCase &c = GetParam();
  Context ctx;
  int type = 0, error = 0;
  void *obj = readAny(ctx, doc(c.xml), &type, &error);
  ASSERT_EQ(error, SOAP_OK);
  // The type reported by the reader is passed on, because the pointer itself is untyped and the
  // writer needs to be told which class it has in hand.
  const std::string first = writeAny(ctx, obj, type, "SOAP", &error);
  ASSERT_EQ(error, SOAP_OK) << first;
  int type2 = 0;
  // The text goes in directly and not through doc(), so the writer has to supply all the namespace
  // declarations its output needs.
  void *again = readAny(ctx, first, &type2, &error);
  ASSERT_EQ(error, SOAP_OK) << first;
  // Fatal, because the check in the next line casts the object according to the type of the first
  // reading. The written text is added to the message, since it shows what the second reading had
  // to work with.
  ASSERT_EQ(type2, type) << first;
  // A value that the writer drops or the reader cannot recover shows up here, even if both
  // writings happen to agree. A fatal assertion inside the check ends only the check, so the
  // comparison below still runs.
  c.check(again);
  const std::string second = writeAny(ctx, again, type2, "SOAP", &error);
  ASSERT_EQ(error, SOAP_OK);
  EXPECT_EQ(first, second);
}

// Creates the tests from the table and names each one after its row, for example
// SoapFamilies/SoapSchemaRead.ReadsTheWireForm/Carousels. GoogleTest would otherwise number them,
// and the numbers would shift whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P(SoapFamilies, SoapSchemaRead, ::testing::ValuesIn(liveCases()),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// A nil item stays in the list as a null entry; the writer leaves it out.
TEST(SoapSchemaRules, NilListItemsAreNullAndNotWritten) {
  Context ctx;
  int type = 0, error = 0;
  void *obj = readAny(ctx,
                      doc("<MetadataNodeList><item><pluginNodeId>a</pluginNodeId></item><item xsi:nil=\"true\"/>"
                          "<item><pluginNodeId>c</pluginNodeId></item></MetadataNodeList>"),
                      &type, &error);
  ASSERT_EQ(error, SOAP_OK);
  ASSERT_EQ(type, TYPE(MetadataNodeList));
  const auto &l = as<MetadataNodeList>(obj).item;
  // The nil item counts, which gives three entries with the middle one null. Code that walks such
  // a list must therefore test each pointer.
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[1], nullptr);
  const std::string written = writeAny(ctx, obj, type, "SOAP", &error);
  ASSERT_EQ(error, SOAP_OK);
  // Only two items are written, so reading the text again would give a list of two. This loss is
  // why the case stands on its own and is not a row of readCases(), whose checks have to hold for
  // the object read back as well.
  EXPECT_EQ(childNames(written, "SOAP"), (std::vector<std::string>{"item", "item"})) << written;
}

// href references: an unknown element that carries an id is read through the
// dispatcher so that references to it resolve, forward or backward.
TEST(SoapSchemaRules, ReferencesResolveForwardAndBackward) {
  Context ctx;
  int type = 0, error = 0;
  // The first item refers to an id that is defined only later, in the spare element outside the
  // list; the third refers back to the second. The reader has to keep the forward reference open
  // and fill the entry once the camera is found.
  void *obj = readAny(ctx,
                      doc("<rp:getDeviceListResponse><failList/><deviceList><item href=\"#cam\"/><item id=\"dev\" "
                          "xsi:type=\"VideoDevice\"><id>5</id></item><item href=\"#dev\"/></deviceList>"
                          "<spare id=\"cam\" xsi:type=\"Camera\"><id>9</id><name>later</name></spare>"
                          "</rp:getDeviceListResponse>"),
                      &type, &error);
  ASSERT_EQ(error, SOAP_OK);
  const auto &l = as<rp__getDeviceListResponse>(obj).deviceList.item;
  ASSERT_EQ(l.size(), 3u);
  ASSERT_NE(l[0], nullptr);
  // The class comes from the element that carries the id, not from the referring item, which has
  // no xsi:type.
  EXPECT_EQ(l[0]->soap_type(), TYPE(Camera));
  EXPECT_EQ(l[0]->name, "later");
  // Compares addresses, not contents: both entries point to one and the same object. A change made
  // through one is visible through the other, and code that frees items one by one would free this
  // object twice.
  EXPECT_EQ(l[2], l[1]);
  EXPECT_EQ(l[2]->id, 5u);
}

// Items of a list held by value are read into a scratch record and then
// moved into the list, which moves its items as it grows: ids inside such an
// item are not kept, so nothing can refer to where it was read. Ids of the
// items themselves still resolve, and ids inside items keep their values.
TEST(SoapSchemaRules, IdsInsideItemsOfValueListsAreReadAsPlainElements) {
  Context ctx;
  int type = 0, error = 0;
  std::string items;
  // Several items are read so that the list has to grow and move the earlier ones. With a single
  // item, a value left pointing to its old place could go unnoticed.
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i);
    // For i = 3 this gives the ids c3 and k3, the value "30" and a keyword that begins with
    // "key3". For i = 0 the value is "00", which reads as 0. The keyword is long so that its text
    // lies outside the small buffer a std::string usually carries within itself.
    items += "<item><eventId>" + n + "</eventId><triggerCondition><compareList><item id=\"c" + n + "\"><value>" + n +
             "0</value><compare>3</compare></item></compareList><keyword id=\"k" + n + "\">key" + n +
             "-long-enough-to-leave-the-string</keyword></triggerCondition></item>";
  }
  void *obj = readAny(ctx, doc("<ConfigCustomEventList>" + items + "</ConfigCustomEventList>"), &type, &error);
  ASSERT_EQ(error, SOAP_OK);
  ASSERT_EQ(type, TYPE(ConfigCustomEventList));
  const auto &l = as<ConfigCustomEventList>(obj).item;
  ASSERT_EQ(l.size(), 5u);
  // Every item is examined after the whole list has been read, because damage from moving would
  // show in the earlier entries and not in the one added last.
  for (std::size_t i = 0; i < l.size(); ++i) {
    const auto &compare = l[i].triggerCondition.compareList.item;
    ASSERT_EQ(compare.size(), 1u) << i;
    // The text was the digit followed by a 0, so the number is i * 10: item 3 must give 30.
    EXPECT_EQ(compare[0].value, static_cast<LONG64>(i * 10)) << i;
    EXPECT_EQ(compare[0].compare, 3u) << i;
    EXPECT_EQ(l[i].triggerCondition.keyword, "key" + std::to_string(i) + "-long-enough-to-leave-the-string");
  }

  // An item of a list that is not inside another item keeps its id.
  obj = readAny(ctx,
                doc("<OutputProfileList><item id=\"p\"><streamIndex>4</streamIndex><frameRate>1</frameRate>"
                    "</item><item href=\"#p\"/></OutputProfileList>"),
                &type, &error);
  ASSERT_EQ(error, SOAP_OK);
  const auto &profiles = as<OutputProfileList>(obj).item;
  ASSERT_EQ(profiles.size(), 2u);
  // Here the list holds values, so a reference to an item cannot share one object as a pointer
  // list does. The second entry must be a record of its own with the same contents, and both show
  // 4.
  EXPECT_EQ(profiles[0].streamIndex, 4);
  EXPECT_EQ(profiles[1].streamIndex, 4);
}

// What must fail, and with which code. Deviations of the runtime from the
// letter of the reading rules are pinned here on purpose (see the comments).
struct BadCase {
  const char *name;
  std::string xml;
  // The exact runtime code, not merely a sign of failure. Callers can tell a wrong value, a broken
  // reference and a truncated text apart by it.
  int error;
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

// Kept apart from SoapSchemaRead because a suite has one parameter type, and these rows carry an
// error code in place of a type and a check.
class SoapSchemaErrors : public ::testing::TestWithParam<BadCase> {};

// A failed read must return null even if part of the record had already been filled in, so that no
// caller can go on with half an object. Both checks are non-fatal, so that a wrong code is
// reported along with an unexpected object.
TEST_P(SoapSchemaErrors, FailsWithTheRightCode) {
  const BadCase &c = GetParam();
  Context ctx;
  int type = 0, error = 0;
  void *obj = readAny(ctx, doc(c.xml), &type, &error);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(error, c.error);
}

// Each fixture contains one fault, as a read reports a single code. The overflows lie one past the
// limit: 256 for a byte ending at 255, 65536 for a 16-bit number ending at 65535. In
// IdOfAnotherType the number streamIndex waits for "a", which turns out to name a whole profile. A
// reference standing inside a value-list item is refused with SOAP_HREF, while one pointing to an
// id within such an item finds nothing and gives SOAP_MISSING_ID.
INSTANTIATE_TEST_SUITE_P(
    SoapReadingRules, SoapSchemaErrors,
    ::testing::Values(
        BadCase{"WordForNumber", "<Entity><uiOrder>many</uiOrder></Entity>", SOAP_TYPE},
        BadCase{"UnsignedByteOverflow", "<BasicTagItem><format>256</format></BasicTagItem>", SOAP_TYPE},
        BadCase{"UnsignedShortAttributeOverflow", "<ItemForDefaultBitStream Type=\"65536\"/>", SOAP_TYPE},
        BadCase{"BooleanTwo", "<Entity><enable>2</enable></Entity>", SOAP_TYPE},
        BadCase{"BooleanUpperCase", "<Entity><enable>TRUE</enable></Entity>", SOAP_TYPE},
        BadCase{"TypeIdNotANumber", "<ActionItemList><item typeId=\"x1\"/></ActionItemList>", SOAP_TYPE},
        BadCase{"CameraIdNotANumber", "<AssociateList cameraId=\"abc\"/>", SOAP_TYPE},
        BadCase{"VolumeIdLetters", "<VolumeList><item Id=\"seven\"/></VolumeList>", SOAP_TYPE},
        BadCase{"ReferenceToNothing", "<EntityList><item href=\"#nowhere\"/></EntityList>", SOAP_MISSING_ID},
        BadCase{"DuplicateId",
                "<EntityList><item id=\"a\"><id>1</id></item><item id=\"a\"><id>2</id></item></EntityList>",
                SOAP_DUPLICATE_ID},
        // A list item whose id already names a value of another type.
        BadCase{"IdOfAnotherType",
                "<OutputProfileList><item><streamIndex href=\"#a\"/><frameRate>1</frameRate></item>"
                "<item id=\"a\"><streamIndex>2</streamIndex><frameRate>1</frameRate></item></OutputProfileList>",
                SOAP_HREF},
        // References inside an item of a list held by value, forward or
        // backward, and a reference to an id that such an item held.
        BadCase{"ForwardReferenceInsideAListItem",
                "<ConfigCustomEventList><item><eventId>1</eventId><triggerCondition><compareList><item><value "
                "href=\"#v\"/></item></compareList></triggerCondition></item>"
                "<spare id=\"v\" xsi:type=\"xsd:long\">7</spare></ConfigCustomEventList>",
                SOAP_HREF},
        BadCase{"BackwardReferenceInsideAListItem",
                "<ConfigCustomEventList><item><triggerCondition><keyword id=\"k\">x</keyword></triggerCondition></item>"
                "<item><triggerCondition><keyword href=\"#k\"/></triggerCondition></item></ConfigCustomEventList>",
                SOAP_HREF},
        BadCase{"ItemOfAListInsideAListItem",
                "<ConfigCustomEventList><item><triggerCondition><compareList><item href=\"#c\"/></compareList>"
                "</triggerCondition></item><spare id=\"c\" xsi:type=\"CompareItem\"><value>1</value></spare>"
                "</ConfigCustomEventList>",
                SOAP_HREF},
        BadCase{"ReferenceToAnIdInsideAListItem",
                "<rp:getDeviceListResponse><failList/><deviceList><item xsi:type=\"Camera\"><id>1</id>"
                "<name href=\"#f\"/><outputProfileList><item><frameRate id=\"f\">5</frameRate></item>"
                "</outputProfileList></item></deviceList></rp:getDeviceListResponse>",
                SOAP_MISSING_ID},
        BadCase{"UnknownSchemaName", "<rp:noSuchOperationResponse/>", SOAP_TAG_MISMATCH},
        BadCase{"EnvelopeElementInsideARecord",
                "<Entity xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></Entity>", SOAP_TAG_MISMATCH},
        BadCase{"UnterminatedXml", "<Entity><id>1</id><name>x", SOAP_EOF},
        // The runtime refuses empty numbers and booleans outright (all empty
        // values give SOAP_EMPTY), where the rules would read an empty
        // unsignedInt as 0 and keep an empty-tag boolean unchanged.
        BadCase{"EmptyInt", "<OutputProfile><streamIndex></streamIndex></OutputProfile>", SOAP_EMPTY},
        BadCase{"EmptyUnsignedInt", "<Entity><uiOrder/></Entity>", SOAP_EMPTY},
        BadCase{"EmptyBoolean", "<Entity><enable/></Entity>", SOAP_EMPTY}),
    [](const ::testing::TestParamInfo<BadCase> &info) { return std::string(info.param.name); });

// Lists, nesting and strings are bounded by the settings: hostile sizes fail
// with a code instead of exhausting memory or the stack.
TEST(SoapSchemaRules, LimitsOfTheSettingsHold) {
  // The settings are reached by reference and are shared with the other tests in the program, so
  // the changes below affect every later read until they are undone. The copy in the next line is
  // what makes that possible.
  auto &settings = SoapBindings::settings();
  const SoapBindings::Settings saved = settings;
  // The three inputs are built so that each exceeds one of the limits: five ids against 3
  // occurrences, a name of 100 characters against 16, and 30 pairs of nested elements, some 60
  // levels, against 40.
  settings.maxOccurs = 3;
  settings.maxNestingLevel = 40;
  settings.maxStringLength = 16;
  std::string longList = "<BITS64-IDList>";
  for (int i = 0; i < 5; ++i) longList += "<id>" + std::to_string(i) + "</id>";
  longList += "</BITS64-IDList>";
  std::string deepTree = "<ViewFolder>";
  // Each round opens two levels, the list and its item, and the second loop closes them in the
  // reverse order. Both loops must run equally often, or the text would fail for being malformed
  // and not for its depth.
  for (int i = 0; i < 30; ++i) deepTree += "<viewFolderList><item>";
  for (int i = 0; i < 30; ++i) deepTree += "</item></viewFolderList>";
  deepTree += "</ViewFolder>";
  const std::string longName = "<Entity><name>" + std::string(100, 'n') + "</name></Entity>";
  for (const std::string &xml : {longList, deepTree, longName}) {
    Context ctx;
    int type = 0, error = 0;
    // Only non-fatal checks are used in this loop. A fatal one would leave the test before the
    // settings are restored, and the tight limits would then make unrelated tests fail. The
    // message shows the first 40 characters, enough to tell the three inputs apart.
    EXPECT_EQ(readAny(ctx, doc(xml), &type, &error), nullptr) << xml.substr(0, 40);
    // Which code each limit produces is left open here; only the fact that the read fails is
    // required.
    EXPECT_NE(error, SOAP_OK);
  }
  // Has to come before the last read. The Context below is also created after this point, just as
  // those in the loop were created with the tight limits in force.
  settings = saved;
  Context ctx;
  int type = 0, error = 0;
  // The counter-test: the same list of five ids is accepted with the former settings. This shows
  // that it was refused for its length and not for its form, and that the restoring worked.
  EXPECT_NE(readAny(ctx, doc(longList), &type, &error), nullptr);
}

// Text and boolean forms that are accepted.
TEST(SoapSchemaRules, AcceptedValueForms) {
  // Booleans are accepted as the words true and false or as numbers equal to 0 or 1, so a leading
  // zero or a plus sign does no harm. The value 2 and the upper-case word are refused, as the rows
  // BooleanTwo and BooleanUpperCase show.
  struct Row {
    const char *text;
    bool value;
  } rows[] = {{" true ", true}, {"1", true}, {"01", true}, {"+1", true}, {"false", false}, {"0", false}};
  for (const Row &row : rows) {
    Context ctx;
    int type = 0, error = 0;
    void *obj = readAny(ctx, doc(std::string("<Entity><enable>") + row.text + "</enable></Entity>"), &type, &error);
    // Fatal, since a failed read returns null and the next line dereferences the object.
    ASSERT_EQ(error, SOAP_OK) << row.text;
    EXPECT_EQ(as<Entity>(obj).enable, row.value) << row.text;
  }
  Context ctx;
  int type = 0, error = 0;
  void *obj =
      readAny(ctx, doc("<Entity><name>caf&#233; &lt;1&gt;</name><info xsi:nil=\"true\"/></Entity>"), &type, &error);
  ASSERT_EQ(error, SOAP_OK);
  // Character references and entities are decoded, and the result is UTF-8: &#233; is U+00E9,
  // which takes the two bytes C3 A9. In the literal, the space after \xa9 also ends the escape; a
  // hex digit there would be taken as part of it.
  EXPECT_EQ(as<Entity>(obj).name, "caf\xc3\xa9 <1>");
  // A nil string held by value cannot be null and reads as an empty string, so it can no longer be
  // told from an element without content.
  EXPECT_EQ(as<Entity>(obj).info, "");
}

// A consequence of ignoring prefixes on input, pinned: a child under an
// undeclared prefix is matched by its local name.
TEST(SoapSchemaRules, PinnedRuntimeBehaviour) {
  Context ctx;
  int type = 0, error = 0;
  // The prefix q is declared neither here nor by doc(), yet the read succeeds and the child counts
  // as id. Declaring q in doc() would rob the test of its point.
  void *obj = readAny(ctx, doc("<Entity><q:id>12</q:id></Entity>"), &type, &error);
  ASSERT_EQ(error, SOAP_OK);
  EXPECT_EQ(as<Entity>(obj).id, 12u);
}

// The dispatcher's type argument is an output only, and an empty numeric
// attribute is refused like an empty numeric element (pinned: the rules would
// read it as 0).
TEST(SoapSchemaRules, DispatcherTypeIsOutputAndEmptyAttributeIsRefused) {
  Context ctx;
  int error = 0;
  // Starts with a valid but unrelated type on purpose. If the dispatcher took the argument as a
  // request, it would look for a ViewFolder and the Camera would fail or be misread.
  int type = TYPE(ViewFolder);
  void *obj = readAny(ctx, doc("<Camera><id>3</id></Camera>"), &type, &error);
  ASSERT_EQ(error, SOAP_OK);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(type, TYPE(Camera));
  // Runs in the same Context as the successful read before it, so error must be set anew by each
  // call and not keep its earlier SOAP_OK.
  EXPECT_EQ(readAny(ctx, doc("<VolumeList><item Id=\"\"/></VolumeList>"), &type, &error), nullptr);
  EXPECT_EQ(error, SOAP_EMPTY);
}

// Objects built by the site model start at their defaults.
TEST(SoapSchemaRules, DefaultsOfNewObjects) {
  // Being a local object, it is made by its constructor alone, without the runtime. The start
  // value of 1 must therefore come from the constructor and not only from the reader.
  SingleStreamViewItem single;
  EXPECT_EQ(single.currentQuadCellIndex, 1u);
  MetadataNodeViewItem meta;
  EXPECT_EQ(meta.currentQuadCellIndex, 1u);
  // Set to another value first, because otherwise the check after soap_default() would pass even
  // if that call did nothing.
  meta.currentQuadCellIndex = 5;
  // Resetting the defaults works without a runtime context; null is passed for it. The class
  // inherits the field, so its own soap_default() has to reset the inherited part too.
  meta.soap_default(nullptr);
  EXPECT_EQ(meta.currentQuadCellIndex, 1u);
  ServerAddressBookItem book;
  // This record is reset by a free function that takes the object as its second argument, not by a
  // member function. The check follows that call, so it shows what the call sets, not what the
  // declaration alone leaves behind.
  soap_default_ServerAddressBookItem(nullptr, &book);
  EXPECT_TRUE(book.enable);
  // No default function is called here, so the null pointer and the zeros have to be in place as
  // soon as the object has been declared.
  Entity e;
  EXPECT_EQ(e.parentId, nullptr);
  EXPECT_EQ(e.id, 0u);
  EXPECT_FALSE(e.enable);
}
}  // namespace
