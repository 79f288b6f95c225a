// The fake management server's site over the management binding's own client
// calls: every data set the site describes comes back in the answers, the
// set operations keep what they were sent (and an endCommit can be made to
// fail), and the scenario reader takes the lines that describe a site.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "peers/management/FakeManagementServer.h"
#include "peers/management/FakeSiteGenerator.h"

namespace mgmt = OrvoBoreaManagementService;
using namespace FakeSite::Both;
using Site = FakeManagementServer::Site;

namespace {

// Error code expected beside each id that getMatrixs could not find.
constexpr unsigned int kNoSuchItem = 1003;

// Gives each test its own site and server. Requests go through call(), and errorCode() reads the
// outcome of the last one. Tests that need an answer to outlive the next call() bring their own
// SoapContextWrapper.
class SecondGenerationSite : public ::testing::Test {
 protected:
  // The server is built from site, so site has to be declared before it: members are initialized
  // in declaration order.
  SecondGenerationSite() : site(FakeSite::bothGenerationsSite()), server(site) {}

  // Calls `stub` with the site's session first; the answer lives in the
  // context until the next call.
  template <typename Stub, typename... Args>
  int call(Stub stub, Args &&...args) {
    // Replacing the context destroys the previous one and what it holds. Pointers taken from an
    // earlier answer must not be read after this, even when the response variable itself is still
    // in scope.
    context = std::make_unique<SoapContextWrapper>("admin", "admin", 10, 10, 10);
    return context->Call(server.rpcUrl(), stub, site.session, std::forward<Args>(args)...);
  }
  // Describes the most recent call() and gives 0 when that left no error data. At least one call()
  // has to come first, since the context is null until then.
  int errorCode() const {
    int code = 0;
    std::string info;
    return context->ErrorData(&code, &info) ? code : 0;
  }

  Site site;
  FakeManagementServer server;
  std::unique_ptr<SoapContextWrapper> context;
};

// Null for a null pointer or an object of another class, so the kind of a polymorphic list entry
// can be asserted before its fields are read.
template <typename T, typename From>
const T *as(const From *p) {
  return dynamic_cast<const T *>(p);
}

// Collects the views of nested folders before the folder's own, without any folder path. For the
// private tree this gives just "Desk", which lies one folder down.
std::vector<std::string> viewNames(const mgmt::ViewFolder &folder) {
  std::vector<std::string> names;
  for (const mgmt::ViewFolder *sub : folder.viewFolderList.item)
    for (const std::string &n : viewNames(*sub)) names.push_back(n);
  for (const mgmt::View *v : folder.viewList.item) names.push_back(v->name);
  return names;
}

// Sorts a copy, for results whose order is not part of the check.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Checks the servers against a table in site order, then the filtered form of the same call.
TEST_F(SecondGenerationSite, ServersCarryTheirAddressesKindsAndServeModes) {
  mgmt::rp__getServerListResponse r;
  ASSERT_EQ(call(mgmt::soap_call_rp__getServerList, mgmt::ServerIDItemList(), r), SOAP_OK);
  ASSERT_EQ(r.serverList.item.size(), 4u);
  struct Row {
    std::uint64_t id;
    int type;
    const char *name;
    const char *mac;
    unsigned int serveMode;
  };
  // The row number serves three times: as index into the answer, into site.servers and as the
  // expected uiOrder. Rows therefore have to stay in the site's order.
  const Row rows[] = {
      {kManagement, SOAP_TYPE_OrvoBoreaManagementService_ManageServer, "Management", kManagementMac, 0},
      {kRecorder1, SOAP_TYPE_OrvoBoreaManagementService_RecordingServer, "Recorder North", "0011223344aa", 1},
      {kRecorder2, SOAP_TYPE_OrvoBoreaManagementService_RecordingServer, "Recorder South", "0011223344bb", 1},
      {kMetadata, SOAP_TYPE_OrvoBoreaManagementService_MetadataServer, "Metadata", "0011223344cc", 0},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].name);
    const mgmt::ServerEntity *s = r.serverList.item[i];
    EXPECT_EQ(s->soap_type(), rows[i].type);
    EXPECT_EQ(s->id, rows[i].id);
    EXPECT_EQ(s->name, rows[i].name);
    EXPECT_EQ(s->uiOrder, i);
    // Only the two recording servers have serve mode 1; the management and metadata servers answer
    // 0.
    EXPECT_EQ(s->serveMode, rows[i].serveMode);
    EXPECT_EQ(s->serverVersion, "2.4.1");
    EXPECT_EQ(s->timeZone.areaCode, 8);
    ASSERT_EQ(s->interfaceList.item.size(), 1u);
    EXPECT_EQ(s->interfaceList.item[0].mac, rows[i].mac);
    // Taken from the site itself rather than from the table, so the addresses are written in one
    // place.
    EXPECT_EQ(s->interfaceList.item[0].ip_LAN, site.servers[i].interfaces[0].ipLan);
    EXPECT_EQ(s->interfaceList.item[0].port_WAN, site.servers[i].interfaces[0].portWan);
  }
  EXPECT_EQ(r.serverList.item[0]->info, "main site");

  // Asked ids: the known ones come back, an unknown one is reported failed.
  mgmt::ServerIDItemList ids;
  // Only the ids are filled in; one belongs to the site and 77 does not.
  ids.item.resize(2);
  ids.item[0].id = kRecorder2;
  ids.item[1].id = 77;
  // An unknown id does not fail the call as a whole: the result is SOAP_OK, with one server found
  // and one entry in the fail list. The exact sizes also show that the four servers of the first
  // answer are gone from r.
  ASSERT_EQ(call(mgmt::soap_call_rp__getServerList, ids, r), SOAP_OK);
  ASSERT_EQ(r.serverList.item.size(), 1u);
  EXPECT_EQ(r.serverList.item[0]->id, kRecorder2);
  ASSERT_EQ(r.failList.item.size(), 1u);
  EXPECT_EQ(r.failList.item[0].serverId.id, 77u);
}

// Goes through three servers: a recorder with video units, the metadata server with a source
// device, and the management server with nothing.
TEST_F(SecondGenerationSite, DevicesHoldCamerasInputsOutputsMotorsAndNodes) {
  mgmt::rp__getDeviceListResponse r;
  // An empty id list asks for all devices of the server.
  ASSERT_EQ(call(mgmt::soap_call_rp__getDeviceList, kRecorder1, mgmt::BITS64_IDList(), r), SOAP_OK);
  ASSERT_EQ(r.deviceList.item.size(), 2u);
  const auto *entrance = as<mgmt::VideoDevice>(r.deviceList.item[0]);
  ASSERT_NE(entrance, nullptr);
  EXPECT_EQ(entrance->name, "Entrance unit");
  EXPECT_EQ(entrance->model, "E-1");
  EXPECT_EQ(entrance->password, "entrance-pw");
  ASSERT_EQ(entrance->interfaceList.item.size(), 1u);
  EXPECT_EQ(entrance->interfaceList.item[0].ip_LAN, "192.0.2.101");
  // Cameras, inputs and outputs share one child list: two cameras, then the door contact, then the
  // siren. Each entry's class is checked before its fields are read.
  ASSERT_EQ(entrance->childList.item.size(), 4u);
  const auto *camera = as<mgmt::Camera>(entrance->childList.item[0]);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->id, kEntranceCamera);
  // The parent id is optional in the binding and therefore a pointer; the same goes for the
  // profile list below.
  ASSERT_NE(camera->parentId, nullptr);
  EXPECT_EQ(*camera->parentId, kEntranceUnit);
  ASSERT_NE(camera->outputProfileList, nullptr);
  ASSERT_EQ(camera->outputProfileList->item.size(), 2u);
  EXPECT_EQ(camera->outputProfileList->item[1].profileName, "sub");
  EXPECT_EQ(camera->outputProfileList->item[1].resolution, "640x360");
  EXPECT_NE(as<mgmt::Camera>(entrance->childList.item[1]), nullptr);
  const auto *input = as<mgmt::DigitalInput>(entrance->childList.item[2]);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->name, "Door contact");
  const auto *output = as<mgmt::OutputRelay>(entrance->childList.item[3]);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->name, "Siren");

  const auto *ptzUnit = as<mgmt::VideoDevice>(r.deviceList.item[1]);
  ASSERT_NE(ptzUnit, nullptr);
  ASSERT_EQ(ptzUnit->childList.item.size(), 2u);
  const auto *motor = as<mgmt::PTZMotor>(ptzUnit->childList.item[1]);
  ASSERT_NE(motor, nullptr);
  // The link runs from the motor to its camera here, and the association test below checks the
  // opposite direction.
  EXPECT_EQ(motor->cameraId, kDomeCamera);
  ASSERT_NE(motor->capability, nullptr);
  EXPECT_TRUE(motor->capability->supportPan);
  EXPECT_TRUE(motor->capability->supportPreset);
  // Flags that must be off stand between those that must be on, so setting all of them alike would
  // be noticed.
  EXPECT_FALSE(motor->capability->supportAutoPan);
  EXPECT_TRUE(motor->capability->supportAreaZoom);
  EXPECT_FALSE(motor->capability->supportHome);

  // Replaces the recorder's answer: entrance, ptzUnit and what was reached through them are no
  // longer used from here on.
  ASSERT_EQ(call(mgmt::soap_call_rp__getDeviceList, kMetadata, mgmt::BITS64_IDList(), r), SOAP_OK);
  ASSERT_EQ(r.deviceList.item.size(), 1u);
  const auto *source = as<mgmt::MetadataSourceDevice>(r.deviceList.item[0]);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->pluginId, "pos.plugin");
  // Unlike a video unit's child list, this one is a pointer and needs its own check.
  ASSERT_NE(source->childList, nullptr);
  ASSERT_EQ(source->childList->item.size(), 1u);
  EXPECT_EQ(source->childList->item[0]->name, "Till 1");
  EXPECT_EQ(source->childList->item[0]->pluginNodeId, "till");

  ASSERT_EQ(call(mgmt::soap_call_rp__getDeviceList, kManagement, mgmt::BITS64_IDList(), r), SOAP_OK);
  // A server without devices answers with success and an empty list, not with an error.
  EXPECT_TRUE(r.deviceList.item.empty());
}

// Associations are grouped by the server that owns the cameras, and each link names both the
// device and its server.
TEST_F(SecondGenerationSite, CameraAssociationsGroupPerServer) {
  mgmt::rp__getCameraAssociateListResponse r;
  ASSERT_EQ(call(mgmt::soap_call_rp__getCameraAssociateList, r), SOAP_OK);
  // One group is enough, because the three cameras with associations all belong to Recorder North.
  ASSERT_EQ(r.cameraAssociateList.item.size(), 1u);
  const mgmt::CameraAssociateServerItem *server1 = r.cameraAssociateList.item[0];
  EXPECT_EQ(server1->serverId, kRecorder1);
  ASSERT_EQ(server1->cameraList.item.size(), 3u);
  const mgmt::AssociateList *entrance = server1->cameraList.item[0];
  EXPECT_EQ(entrance->cameraId, kEntranceCamera);
  ASSERT_EQ(entrance->digitalInput.id.size(), 1u);
  EXPECT_EQ(entrance->digitalInput.id[0].device, kDoorInput);
  EXPECT_EQ(entrance->digitalInput.id[0].server, kRecorder1);
  ASSERT_EQ(entrance->outputRelay.id.size(), 1u);
  EXPECT_EQ(entrance->outputRelay.id[0].device, kSirenOutput);
  EXPECT_TRUE(entrance->ptzMotor.id.empty());
  ASSERT_EQ(server1->cameraList.item[1]->ptzMotor.id.size(), 1u);
  EXPECT_EQ(server1->cameraList.item[1]->ptzMotor.id[0].device, kDomeMotor);
  // A link may cross servers: this camera is on Recorder North, while its metadata node is on the
  // metadata server. That is why the server is stored with every link.
  ASSERT_EQ(server1->cameraList.item[2]->metadataNode.id.size(), 1u);
  EXPECT_EQ(server1->cameraList.item[2]->metadataNode.id[0].server, kMetadata);
}

// Covers the three parts of access control in turn: the caller's role, the table of right codes
// and the user list.
TEST_F(SecondGenerationSite, RoleRightsTableAndUsers) {
  mgmt::rp__getCurrentRoleResponse role;
  ASSERT_EQ(call(mgmt::soap_call_rp__getCurrentRole, role), SOAP_OK);
  ASSERT_NE(role.roleInfo, nullptr);
  EXPECT_EQ(role.roleInfo->id, 7u);
  EXPECT_EQ(role.roleInfo->name, "Operators");
  EXPECT_EQ(role.roleInfo->info, "day shift");
  EXPECT_EQ(role.roleInfo->priorityPTZ, 3u);
  // The full string of nine characters. The first generation hands out the same bits in two
  // pieces, "010110" and "111".
  EXPECT_EQ(role.roleInfo->generalItemAccessBitStream, "010110111");
  ASSERT_EQ(role.roleInfo->defaultDeviceAccessBitStreamList.item.size(), 1u);
  EXPECT_EQ(role.roleInfo->defaultDeviceAccessBitStreamList.item[0]->Type, 13);
  EXPECT_EQ(role.roleInfo->defaultDeviceAccessBitStreamList.item[0]->bits, "1101");
  ASSERT_NE(role.roleInfo->serverList, nullptr);
  ASSERT_EQ(role.roleInfo->serverList->item.size(), 2u);
  // Rights narrow from the default for a device type to a server and then to a single device on
  // it; here one camera of Recorder South has bits of its own.
  const mgmt::ServerItemForBitStream *yard = role.roleInfo->serverList->item[0];
  EXPECT_EQ(yard->Id, kRecorder2);
  ASSERT_NE(yard->deviceList, nullptr);
  ASSERT_EQ(yard->deviceList->item.size(), 1u);
  EXPECT_EQ(yard->deviceList->item[0]->Id, kYardCamera);
  EXPECT_EQ(yard->deviceList->item[0]->bits, "1000");
  // A server without device rights has no device list at all, so the pointer has to be tested
  // before use.
  EXPECT_EQ(role.roleInfo->serverList->item[1]->deviceList, nullptr);

  mgmt::rp__getAccessRightBitStreamTableResponse table;
  ASSERT_EQ(call(mgmt::soap_call_rp__getAccessRightBitStreamTable, table), SOAP_OK);
  ASSERT_EQ(table.table.size(), 2u);
  EXPECT_EQ(table.table[0]->type, 1);
  // Nine codes, as many as the general bit string above has characters.
  EXPECT_EQ(table.table[0]->bitCodes.bit, (std::vector<unsigned int>{0, 0, 0, 101, 0, 105, 106, 107, 108}));
  EXPECT_EQ(table.table[1]->type, 13);
  EXPECT_EQ(table.table[1]->defaultBits, "1111");

  mgmt::rp__getUserListResponse users;
  ASSERT_EQ(call(mgmt::soap_call_rp__getUserList, users), SOAP_OK);
  ASSERT_NE(users.userList, nullptr);
  ASSERT_EQ(users.userList->item.size(), 2u);
  EXPECT_EQ(users.userList->item[1]->name, "guard");
  EXPECT_EQ(users.userList->item[1]->id, 2u);
}

// A site without a described role still names the caller, as before.
TEST_F(SecondGenerationSite, AnUndescribedRoleNamesTheCaller) {
  // A changed copy, so the fixture's site and server keep their role.
  Site plain = site;
  plain.role = FakeManagementServer::Role();
  FakeManagementServer other(plain);
  // Logs in under another name than the fixture, so the expected "guard" can only come from the
  // caller's credentials.
  SoapContextWrapper c("guard", "night", 10, 10, 10);
  mgmt::rp__getCurrentRoleResponse role;
  ASSERT_EQ(c.Call(other.rpcUrl(), mgmt::soap_call_rp__getCurrentRole, plain.session, role), SOAP_OK);
  ASSERT_NE(role.roleInfo, nullptr);
  EXPECT_EQ(role.roleInfo->name, "guard");
  EXPECT_EQ(role.roleInfo->serverList, nullptr);
}

// First the plain list, then the fetch by id with its table of cases, and last one matrix in
// detail.
TEST_F(SecondGenerationSite, MatricesListedThenFetchedByIdWithUnknownIdsFailed) {
  mgmt::rp__getMatrixListResponse list;
  ASSERT_EQ(call(mgmt::soap_call_rp__getMatrixList, list), SOAP_OK);
  ASSERT_NE(list.matrixList, nullptr);
  ASSERT_EQ(list.matrixList->item.size(), 2u);
  EXPECT_EQ(list.matrixList->item[0]->id, kMatrixA);
  EXPECT_EQ(list.matrixList->item[1]->name, "Wall B");

  // noList sends a null pointer instead of a list, which is a different request from an empty
  // list. names and failed are the expected results of the two output lists.
  struct Case {
    const char *name;
    std::vector<ULONG64> ids;
    bool noList;
    std::vector<std::string> names;
    std::vector<ULONG64> failed;
  };
  // No list and an empty list both return all matrices. With ids, each one goes either to the
  // result or to the fail list: asking for kMatrixB and 999 returns "Wall B" and reports 999.
  const Case cases[] = {
      {"no list", {}, true, {"Wall A", "Wall B"}, {}},
      {"empty list", {}, false, {"Wall A", "Wall B"}, {}},
      {"one known, one unknown", {kMatrixB, 999}, false, {"Wall B"}, {999}},
      {"only unknown", {998}, false, {}, {998}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mgmt::BITS64_IDList ids;
    ids.id = c.ids;
    mgmt::rp__getMatrixsResponse r;
    ASSERT_EQ(call(mgmt::soap_call_rp__getMatrixs, c.noList ? nullptr : &ids, r), SOAP_OK);
    std::vector<std::string> names;
    // Either output list may be null; that counts as empty here, so the comparison works in both
    // forms.
    if (r.matrixList)
      for (const mgmt::Matrix *m : r.matrixList->item) names.push_back(m->name);
    EXPECT_EQ(names, c.names);
    std::vector<ULONG64> failed;
    if (r.failList)
      for (const mgmt::FailConfigItem &f : r.failList->item) {
        failed.push_back(f.id);
        EXPECT_EQ(f.errorCode, kNoSuchItem);
      }
    EXPECT_EQ(failed, c.failed);
  }
  // Fetched again on its own, because the answers of the loop went with their contexts.
  mgmt::rp__getMatrixsResponse one;
  mgmt::BITS64_IDList a;
  a.id = {kMatrixA};
  ASSERT_EQ(call(mgmt::soap_call_rp__getMatrixs, &a, one), SOAP_OK);
  ASSERT_EQ(one.matrixList->item.size(), 1u);
  const mgmt::Matrix *m = one.matrixList->item[0];
  EXPECT_EQ(m->ip, "192.0.2.50");
  EXPECT_EQ(m->port, 9000u);
  EXPECT_EQ(m->monitorNumbers, 16u);
  EXPECT_TRUE(m->isShowInfo);
}

// Walks the public tree down to its innermost folder and then the private one. The class of a cell
// tells what it shows.
TEST_F(SecondGenerationSite, ViewTreesHoldFoldersViewsCellsAndCarousels) {
  mgmt::rp__getViewTreeResponse pub;
  ASSERT_EQ(call(mgmt::soap_call_rp__getViewTree, 0, pub), SOAP_OK);
  ASSERT_NE(pub.viewFolder, nullptr);
  const mgmt::ViewFolder &root = *pub.viewFolder;
  EXPECT_EQ(root.name, "Public Views");
  ASSERT_EQ(root.viewList.item.size(), 1u);
  const mgmt::View *entrance = root.viewList.item[0];
  EXPECT_EQ(entrance->name, "Entrance");
  ASSERT_EQ(entrance->viewItemList.item.size(), 2u);
  // The second cell of the view: column 1 and order number 1 both count from 0.
  const auto *stream = as<mgmt::SingleStreamViewItem>(entrance->viewItemList.item[1]);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->src.id.server, kRecorder1);
  EXPECT_EQ(stream->src.id.device, kLobbyCamera);
  EXPECT_EQ(stream->col, 1);
  EXPECT_EQ(stream->orderNumber, 1);
  ASSERT_EQ(root.viewCarouselList.item.size(), 1u);
  EXPECT_EQ(root.viewCarouselList.item[0]->name, "Tour");
  EXPECT_EQ(root.viewCarouselList.item[0]->displayDuration, 15);
  // References are view ids, not positions, and their order is the order of the tour.
  EXPECT_EQ(root.viewCarouselList.item[0]->referenceViewIDList.id, (std::vector<ULONG64>{1, 2}));
  ASSERT_EQ(root.viewFolderList.item.size(), 1u);
  const mgmt::ViewFolder &ground = *root.viewFolderList.item[0];
  EXPECT_EQ(ground.name, "Ground floor");
  EXPECT_TRUE(ground.expanded);
  ASSERT_EQ(ground.viewList.item.size(), 1u);
  const auto *pano = as<mgmt::PanoViewItem>(ground.viewList.item[0]->viewItemList.item[1]);
  ASSERT_NE(pano, nullptr);
  EXPECT_EQ(pano->panoramaId, kPanorama);
  ASSERT_EQ(ground.viewFolderList.item.size(), 1u);
  const mgmt::ViewFolder &east = *ground.viewFolderList.item[0];
  EXPECT_EQ(east.name, "East wing");
  ASSERT_EQ(east.viewList.item.size(), 1u);
  const auto *map = as<mgmt::EMapViewItem>(east.viewList.item[0]->viewItemList.item[0]);
  ASSERT_NE(map, nullptr);
  // The map id is kept whole here. The first generation splits the same number into two halves,
  // {1, 7}.
  EXPECT_EQ(map->eMapIndicatorId, kSitePlan);

  mgmt::rp__getViewTreeResponse priv;
  // Ends the life of the public answer: root, ground, east and the cells found in them are not
  // read after this call.
  ASSERT_EQ(call(mgmt::soap_call_rp__getViewTree, 1, priv), SOAP_OK);
  ASSERT_NE(priv.viewFolder, nullptr);
  EXPECT_EQ(priv.viewFolder->name, "Private Views");
  EXPECT_EQ(viewNames(*priv.viewFolder), std::vector<std::string>{"Desk"});
  ASSERT_EQ(priv.viewFolder->viewFolderList.item.size(), 1u);
  const mgmt::View *desk = priv.viewFolder->viewFolderList.item[0]->viewList.item[0];
  const auto *io = as<mgmt::IOViewItem>(desk->viewItemList.item[0]);
  ASSERT_NE(io, nullptr);
  // The input is on a recorder, and only the device half of its reference is checked here.
  EXPECT_EQ(io->ioDeviceId.device, kDoorInput);
}

// Tests view profiles of both trees and then the layouts. A profile assigns views to the monitors
// of a matrix.
TEST_F(SecondGenerationSite, ViewProfileTreesAndLayouts) {
  mgmt::rp__getViewProfileTreeResponse pub;
  ASSERT_EQ(call(mgmt::soap_call_rp__getViewProfileTree, 0, pub), SOAP_OK);
  ASSERT_NE(pub.viewProfileFolder, nullptr);
  ASSERT_EQ(pub.viewProfileFolder->viewProfileList.item.size(), 1u);
  const mgmt::ViewProfile *day = pub.viewProfileFolder->viewProfileList.item[0];
  EXPECT_EQ(day->name, "Wall A day");
  ASSERT_EQ(day->matrixItemList.item.size(), 2u);
  // The second assignment reads: on matrix A, monitor 1 shows view 2. Monitor numbers start at 0,
  // as the scenario below also uses.
  EXPECT_EQ(day->matrixItemList.item[1]->matrixId, kMatrixA);
  EXPECT_EQ(day->matrixItemList.item[1]->monitorIndex, 1u);
  EXPECT_EQ(day->matrixItemList.item[1]->viewId, 2u);
  EXPECT_TRUE(pub.viewProfileFolder->viewProfileFolderList.item.empty());

  mgmt::rp__getViewProfileTreeResponse priv;
  ASSERT_EQ(call(mgmt::soap_call_rp__getViewProfileTree, 1, priv), SOAP_OK);
  ASSERT_NE(priv.viewProfileFolder, nullptr);
  // The private root has no profile of its own; the one profile lies in its Personal folder. The
  // public tree is the other way round.
  EXPECT_TRUE(priv.viewProfileFolder->viewProfileList.item.empty());
  ASSERT_EQ(priv.viewProfileFolder->viewProfileFolderList.item.size(), 1u);
  const mgmt::ViewProfileFolder *personal = priv.viewProfileFolder->viewProfileFolderList.item[0];
  EXPECT_EQ(personal->name, "Personal");
  ASSERT_EQ(personal->viewProfileList.item.size(), 1u);
  EXPECT_EQ(personal->viewProfileList.item[0]->name, "My wall");

  mgmt::rp__getViewLayoutListResponse layouts;
  ASSERT_EQ(call(mgmt::soap_call_rp__getViewLayoutList, layouts), SOAP_OK);
  ASSERT_NE(layouts.viewLayoutList, nullptr);
  ASSERT_EQ(layouts.viewLayoutList->item.size(), 2u);
  EXPECT_EQ(layouts.viewLayoutList->item[0]->name, "2x2");
  EXPECT_EQ(layouts.viewLayoutList->item[0]->viewLayoutItemList.item.size(), 4u);
  const mgmt::ViewLayout *nine = layouts.viewLayoutList->item[1];
  EXPECT_EQ(nine->id, 101u);
  ASSERT_EQ(nine->viewLayoutItemList.item.size(), 9u);
  // Nine cells in three columns, row by row: index 5 is 1 * 3 + 2, so row 1 and column 2.
  EXPECT_EQ(nine->viewLayoutItemList.item[5].row, 1);
  EXPECT_EQ(nine->viewLayoutItemList.item[5].col, 2);
}

// The site plan mixes four classes of entries in one list, and the nested map is a full map with
// its own entries.
TEST_F(SecondGenerationSite, EMapsNestAndPanoramasNameTheirCameras) {
  mgmt::rp__getEMapTreeListResponse maps;
  ASSERT_EQ(call(mgmt::soap_call_rp__getEMapTreeList, maps), SOAP_OK);
  ASSERT_NE(maps.eMapTreeList, nullptr);
  ASSERT_EQ(maps.eMapTreeList->item.size(), 1u);
  const mgmt::EMapIndicator *plan = maps.eMapTreeList->item[0];
  EXPECT_EQ(plan->id, kSitePlan);
  EXPECT_EQ(plan->imageId, 3);
  // Three indicators and one nested map. When the same map is sent back, the server stores the
  // nested one separately, so only three remain in its indicator list.
  ASSERT_EQ(plan->subIndicatorList.item.size(), 4u);
  const auto *camera = as<mgmt::CameraIndicator>(plan->subIndicatorList.item[0]);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->associateCameraId.device, kEntranceCamera);
  EXPECT_EQ(camera->relativePosX, 10);
  const auto *io = as<mgmt::IOIndicator>(plan->subIndicatorList.item[1]);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->associateIOId.device, kDoorInput);
  const auto *server = as<mgmt::ServerIndicator>(plan->subIndicatorList.item[2]);
  ASSERT_NE(server, nullptr);
  // A server indicator refers to a server id alone, whereas cameras and inputs are named by server
  // and device.
  EXPECT_EQ(server->associateServerId, kRecorder2);
  const auto *floor = as<mgmt::EMapIndicator>(plan->subIndicatorList.item[3]);
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->name, "Ground floor plan");
  ASSERT_EQ(floor->subIndicatorList.item.size(), 1u);
  EXPECT_EQ(as<mgmt::CameraIndicator>(floor->subIndicatorList.item[0])->profileId, 1);

  mgmt::rp__getPanoramaListResponse panoramas;
  ASSERT_EQ(call(mgmt::soap_call_rp__getPanoramaList, panoramas), SOAP_OK);
  ASSERT_NE(panoramas.panoramaList, nullptr);
  ASSERT_EQ(panoramas.panoramaList->item.size(), 1u);
  const mgmt::Panorama *yard = panoramas.panoramaList->item[0];
  EXPECT_EQ(yard->id, kPanorama);
  EXPECT_EQ(yard->name, "Yard panorama");
  EXPECT_DOUBLE_EQ(yard->eyeRotateH, 1.5);
  ASSERT_EQ(yard->panoramaSourceList.item.size(), 2u);
  // The second source uses a camera and profile of its own; both have to survive for each source
  // separately.
  EXPECT_EQ(yard->panoramaSourceList.item[1]->realSource.id.device, kGateCamera);
  EXPECT_EQ(yard->panoramaSourceList.item[1]->realSource.profileId, 1);
}

// Covers four related answers: which events belong in pairs, which events a server supports, what
// is set up to happen on them, and the custom events of a metadata source.
TEST_F(SecondGenerationSite, EventCouplesSupportedEventsItemsAndCustomEvents) {
  mgmt::rp__getEventCouplesListResponse couples;
  ASSERT_EQ(call(mgmt::soap_call_rp__getEventCouplesList, couples), SOAP_OK);
  ASSERT_EQ(couples.eventCouplesList.item.size(), 2u);
  EXPECT_EQ(couples.eventCouplesList.item[1].id_event1, 3502u);
  EXPECT_EQ(couples.eventCouplesList.item[1].id_event2, 3503u);

  mgmt::rp__getSupportedEventActionListResponse all;
  ASSERT_EQ(call(mgmt::soap_call_rp__getSupportedEventActionList, mgmt::ServerIDItemList(), all), SOAP_OK);
  // An empty list asks about all servers, but only the two recorders have supported events, so
  // only they appear.
  ASSERT_EQ(all.serverSupportEventActionList.item.size(), 2u);
  const mgmt::ServerSupportEventActionItem &north = all.serverSupportEventActionList.item[0];
  EXPECT_EQ(north.serverId.id, kRecorder1);
  EXPECT_EQ(north.serverId.type, 1u);
  ASSERT_EQ(north.eventActionList.item.size(), 2u);
  EXPECT_EQ(north.eventActionList.item[0].eventId, 3400u);
  EXPECT_EQ(north.eventActionList.item[0].definedName, "Motion");
  EXPECT_EQ(north.eventActionList.item[0].actionIdList.id, (std::vector<unsigned int>{1, 2}));
  const mgmt::ServerSupportEventActionItem &south = all.serverSupportEventActionList.item[1];
  ASSERT_EQ(south.eventActionList.item.size(), 2u);
  // An event may be supported without any action; its action list is then empty rather than the
  // event left out.
  EXPECT_TRUE(south.eventActionList.item[1].actionIdList.id.empty());

  // With one id given, the answer shrinks to that server. The response variable is reused, so
  // north and south refer to replaced data from here on.
  mgmt::ServerIDItemList onlySouth;
  onlySouth.item.resize(1);
  onlySouth.item[0].id = kRecorder2;
  ASSERT_EQ(call(mgmt::soap_call_rp__getSupportedEventActionList, onlySouth, all), SOAP_OK);
  ASSERT_EQ(all.serverSupportEventActionList.item.size(), 1u);
  EXPECT_EQ(all.serverSupportEventActionList.item[0].serverId.id, kRecorder2);

  mgmt::rp__getEventActionItemListResponse items;
  // The first argument is the server and the second a device filter; an empty filter means all
  // devices.
  ASSERT_EQ(call(mgmt::soap_call_rp__getEventActionItemList, kRecorder1, mgmt::BITS64_IDList(), items), SOAP_OK);
  ASSERT_EQ(items.eventActionDeviceList.item.size(), 1u);
  const mgmt::EventActionDeviceItem &device = items.eventActionDeviceList.item[0];
  EXPECT_EQ(device.deviceId, kEntranceCamera);
  ASSERT_EQ(device.eventActionItemList.item.size(), 1u);
  const mgmt::EventActionItem &item = device.eventActionItemList.item[0];
  EXPECT_EQ(item.eventId, 3400u);
  EXPECT_EQ(item.closeActionType, 2);
  EXPECT_EQ(item.closeActionTime, 30u);
  ASSERT_EQ(item.actionList.item.size(), 1u);
  // Actions are polymorphic: the class carries the parameters that go with the type id, here the
  // monitors and cameras of a video popup.
  const auto *popup = as<mgmt::VideoPopupActionParameter>(item.actionList.item[0]);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->typeId, 1u);
  EXPECT_EQ(popup->monitorList.id, (std::vector<unsigned int>{1, 2}));
  ASSERT_EQ(popup->cameraList.id.size(), 1u);
  EXPECT_EQ(popup->cameraList.id[0].device, kEntranceCamera);

  // An event without actions, and a device filter that leaves nothing.
  ASSERT_EQ(call(mgmt::soap_call_rp__getEventActionItemList, kRecorder2, mgmt::BITS64_IDList(), items), SOAP_OK);
  ASSERT_EQ(items.eventActionDeviceList.item.size(), 1u);
  // The event is listed although nothing is set to happen on it.
  EXPECT_TRUE(items.eventActionDeviceList.item[0].eventActionItemList.item[0].actionList.item.empty());
  // Recorder South has one entry and it is not for the gate camera, so this filter leaves an empty
  // list and the call still succeeds.
  mgmt::BITS64_IDList other;
  other.id = {kGateCamera};
  ASSERT_EQ(call(mgmt::soap_call_rp__getEventActionItemList, kRecorder2, other, items), SOAP_OK);
  EXPECT_TRUE(items.eventActionDeviceList.item.empty());

  mgmt::rp__getCustomEventListResponse custom;
  ASSERT_EQ(call(mgmt::soap_call_rp__getCustomEventList, kMetadata, mgmt::BITS64_IDList(), custom), SOAP_OK);
  ASSERT_EQ(custom.deviceCustomEventList.item.size(), 1u);
  EXPECT_EQ(custom.deviceCustomEventList.item[0].deviceId, kPosSource);
  ASSERT_EQ(custom.deviceCustomEventList.item[0].customEventList.item.size(), 1u);
  EXPECT_EQ(custom.deviceCustomEventList.item[0].customEventList.item[0].name, "Till opened");
  EXPECT_EQ(custom.deviceCustomEventList.item[0].customEventList.item[0].eventId, 9001u);
}

// Three calls are checked together for a server that has metadata settings and for one that has
// none. The latter has to answer with empty lists, not with an error.
TEST_F(SecondGenerationSite, MetadataSettingsAnswerPerServer) {
  struct Case {
    std::uint64_t server;
    std::size_t nodes, tagItems, plugins;
  };
  for (const Case &c : {Case{kMetadata, 1, 1, 1}, Case{kRecorder1, 0, 0, 0}}) {
    SCOPED_TRACE(c.server);
    mgmt::rp__getMetadataSourceNodeAdditionalParameterResponse osd;
    ASSERT_EQ(call(mgmt::soap_call_rp__getMetadataSourceNodeAdditionalParameter, c.server, mgmt::BITS64_IDList(), osd),
              SOAP_OK);
    ASSERT_EQ(osd.metadataNodeInfoList.item.size(), c.nodes);
    mgmt::rp__getMetadataSourceNodeTagResponse tags;
    // The filter here is a list of strings, as tags belong to a plugin's node name and not to a
    // numeric id. Left empty, it lets all through.
    ASSERT_EQ(call(mgmt::soap_call_rp__getMetadataSourceNodeTag, c.server, mgmt::stringList(), tags), SOAP_OK);
    ASSERT_EQ(tags.sourceNodeTagList.item.size(), c.tagItems);
    mgmt::rp__getSupportMetadataPluginInfoResponse plugins;
    ASSERT_EQ(call(mgmt::soap_call_rp__getSupportMetadataPluginInfo, c.server, plugins), SOAP_OK);
    ASSERT_EQ(plugins.supportMetadataPluginList.item.size(), c.plugins);
    // Has to stand after the three counts and before the first access to item[0], which does not
    // exist for a server without settings.
    if (c.nodes == 0) continue;
    EXPECT_EQ(osd.metadataNodeInfoList.item[0].deviceId, kTillNode);
    EXPECT_EQ(osd.metadataNodeInfoList.item[0].osdInfo.font, "Sans");
    EXPECT_EQ(osd.metadataNodeInfoList.item[0].osdInfo.fontSize, 12u);
    EXPECT_EQ(osd.metadataNodeInfoList.item[0].osdInfo.displayTimeout, 5u);
    const mgmt::SourceNodeTagItem &till = tags.sourceNodeTagList.item[0];
    EXPECT_EQ(till.pluginNodeId, "till");
    ASSERT_EQ(till.tagList.item.size(), 2u);
    EXPECT_EQ(till.tagList.item[1].name, "cashier");
    EXPECT_EQ(plugins.supportMetadataPluginList.item[0].pluginId, "pos.plugin");
    EXPECT_EQ(plugins.supportMetadataPluginList.item[0].pluginData.displayName, "Point of sale");
  }
}

// The volume part checks which of two volumes is selected; the log part checks how the server
// filter and the time span work together.
TEST_F(SecondGenerationSite, ManagementVolumeAndFailoverLog) {
  mgmt::rp__getManagementVolumeResponse volume;
  ASSERT_EQ(call(mgmt::soap_call_rp__getManagementVolume, volume), SOAP_OK);
  EXPECT_EQ(volume.currentSelectVolumeId, 2u);
  ASSERT_EQ(volume.allVolumeList.item.size(), 2u);
  EXPECT_EQ(volume.allVolumeList.item[1].name, "Data");
  EXPECT_EQ(volume.allVolumeList.item[1].usedSize, 250000u);

  // servers is the filter, empty for all. start and end bound the asked span, and items is the
  // number of servers with entries in it.
  struct Case {
    const char *name;
    std::vector<ULONG64> servers;
    LONG64 start, end;
    std::size_t items;
  };
  // Overlap is enough for a match. The entry ends at 1700003600, yet the span from 1700001000 to
  // 1700002000 finds it. A span that ends at 1600000000 finds nothing.
  const Case cases[] = {
      {"all servers, all time", {}, 0, 2000000000, 1},
      {"the server asked", {kRecorder1}, 0, 2000000000, 1},
      {"another server", {kRecorder2}, 0, 2000000000, 0},
      {"a span before the period", {}, 0, 1600000000, 0},
      {"a span inside the period", {}, 1700001000, 1700002000, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mgmt::BITS64_IDList ids;
    ids.id = c.servers;
    mgmt::rp__getFailoverLogResponse log;
    ASSERT_EQ(call(mgmt::soap_call_rp__getFailoverLog, ids, c.start, c.end, log), SOAP_OK);
    ASSERT_EQ(log.failoverLogList.item.size(), c.items);
    // Without entries there is no first item to look at.
    if (c.items == 0) continue;
    EXPECT_EQ(log.failoverLogList.item[0].serverId, kRecorder1);
    ASSERT_EQ(log.failoverLogList.item[0].log.item.size(), 1u);
    EXPECT_EQ(log.failoverLogList.item[0].log.item[0].failoverServerId, kRecorder2);
    EXPECT_EQ(log.failoverLogList.item[0].log.item[0].endTime, 1700003600);
  }
}

// The session is checked before any data is given out, tried here on four of the data sets.
TEST_F(SecondGenerationSite, WrongSessionIsRefusedForEveryDataSet) {
  // Each call has its own response type and argument list, so each is wrapped in a function of one
  // common shape. They cannot use call(), which always puts the valid session first; 99 takes that
  // place here.
  const std::vector<std::pair<const char *, std::function<int(SoapContextWrapper &, const std::string &)>>> calls = {
      {"getCameraAssociateList",
       [](SoapContextWrapper &c, const std::string &u) {
         mgmt::rp__getCameraAssociateListResponse r;
         return c.Call(u, mgmt::soap_call_rp__getCameraAssociateList, 99u, r);
       }},
      {"getMatrixList",
       [](SoapContextWrapper &c, const std::string &u) {
         mgmt::rp__getMatrixListResponse r;
         return c.Call(u, mgmt::soap_call_rp__getMatrixList, 99u, r);
       }},
      {"getEMapTreeList",
       [](SoapContextWrapper &c, const std::string &u) {
         mgmt::rp__getEMapTreeListResponse r;
         return c.Call(u, mgmt::soap_call_rp__getEMapTreeList, 99u, r);
       }},
      {"getFailoverLog",
       [](SoapContextWrapper &c, const std::string &u) {
         mgmt::rp__getFailoverLogResponse r;
         return c.Call(u, mgmt::soap_call_rp__getFailoverLog, 99u, mgmt::BITS64_IDList(), LONG64(0), LONG64(1), r);
       }},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.first);
    // A context of its own for each call, so the error data read below cannot be left over from
    // the previous one.
    SoapContextWrapper context("admin", "admin", 10, 10, 10);
    EXPECT_EQ(c.second(context, server.rpcUrl()), SOAP_SVR_FAULT);
    int code = 0;
    std::string info;
    ASSERT_TRUE(context.ErrorData(&code, &info));
    // The same code is expected for each of the calls; the refusal does not depend on the data
    // asked for.
    EXPECT_EQ(code, 1004);
  }
}

// What the site answers, sent back inside a commit, is kept as it was read.
TEST_F(SecondGenerationSite, SetOperationsKeepWhatTheyAreSent) {
  mgmt::rp__beginCommitResponse begin;
  ASSERT_EQ(call(mgmt::soap_call_rp__beginCommit, begin), SOAP_OK);
  // Each set request below carries this id, and they all belong to the one commit that is ended
  // further down.
  const unsigned int commit = begin.commitId;

  // A second context is needed: call() replaces the fixture's context, and would destroy the tree
  // it is about to send if that had been read through call() as well.
  SoapContextWrapper reader("admin", "admin", 10, 10, 10);
  mgmt::rp__getViewTreeResponse views;
  ASSERT_EQ(reader.Call(server.rpcUrl(), mgmt::soap_call_rp__getViewTree, site.session, 0, views), SOAP_OK);
  mgmt::rp__setViewTreeResponse setViews;
  ASSERT_EQ(call(mgmt::soap_call_rp__setViewTree, commit, 0, views.viewFolder, setViews), SOAP_OK);
  // The nested tree is kept as flat lists, in which each view and folder names the folder it is
  // in. It is held by value here, so it doesn't change with later requests.
  const FakeManagementServer::StoredViews tree = server.storedViewTree(0);
  std::vector<std::string> names, folders;
  for (const FakeManagementServer::View &v : tree.views) names.push_back(v.folder + "/" + v.name);
  for (const FakeManagementServer::Folder &f : tree.folders) folders.push_back(f.parent + "/" + f.name);
  // An empty folder name stands for the root. Only the direct parent is kept, not the whole path,
  // so Plan appears as "East wing/Plan" although East wing lies inside Ground floor.
  EXPECT_EQ(sorted(names), (std::vector<std::string>{"/Entrance", "East wing/Plan", "Ground floor/Yard"}));
  // Not sorted, so a parent folder has to come before the folder inside it.
  EXPECT_EQ(folders, (std::vector<std::string>{"/Ground floor", "Ground floor/East wing"}));
  ASSERT_EQ(tree.carousels.size(), 1u);
  EXPECT_EQ(tree.carousels[0].viewIds, (std::vector<std::uint64_t>{1, 2}));
  // Looked up by name, since the order of the stored views is not fixed by this test.
  for (const FakeManagementServer::View &v : tree.views)
    if (v.name == "Entrance") {
      ASSERT_EQ(v.cells.size(), 2u);
      // Kind 1 is the cell that shows a single camera stream, as the lobby cell was when read.
      EXPECT_EQ(v.cells[1].kind, 1);
      EXPECT_EQ(v.cells[1].sourceDevice, kLobbyCamera);
    }
  // Gives only the views directly in the root; three views are stored in the tree.
  EXPECT_EQ(server.storedViewNames(0), std::vector<std::string>{"Entrance"});
  // Setting the public tree leaves the private one untouched.
  EXPECT_TRUE(server.storedViewTree(1).views.empty());

  mgmt::rp__getViewProfileTreeResponse profiles;
  // Reusing the reader replaces the tree it held; that is fine because the view tree has been sent
  // and stored by now.
  ASSERT_EQ(reader.Call(server.rpcUrl(), mgmt::soap_call_rp__getViewProfileTree, site.session, 1, profiles), SOAP_OK);
  mgmt::rp__setViewProfileTreeResponse setProfiles;
  ASSERT_EQ(call(mgmt::soap_call_rp__setViewProfileTree, commit, 1, profiles.viewProfileFolder, setProfiles), SOAP_OK);
  const FakeManagementServer::StoredProfiles storedProfiles = server.storedViewProfileTree(1);
  ASSERT_EQ(storedProfiles.profiles.size(), 1u);
  // The profile was one folder down when read, and the stored form keeps that as the folder's
  // name.
  EXPECT_EQ(storedProfiles.profiles[0].folder, "Personal");
  ASSERT_EQ(storedProfiles.profiles[0].monitors.size(), 1u);
  EXPECT_EQ(storedProfiles.profiles[0].monitors[0].viewId, 4u);

  mgmt::rp__getEMapTreeListResponse maps;
  ASSERT_EQ(reader.Call(server.rpcUrl(), mgmt::soap_call_rp__getEMapTreeList, site.session, maps), SOAP_OK);
  mgmt::rp__setEMapTreeListResponse setMaps;
  ASSERT_EQ(call(mgmt::soap_call_rp__setEMapTreeList, commit, maps.eMapTreeList, setMaps), SOAP_OK);
  const std::vector<FakeManagementServer::EMap> storedMaps = server.storedEMaps();
  // One tree becomes two entries: the nested floor plan is stored as a map of its own that names
  // its parent by id.
  ASSERT_EQ(storedMaps.size(), 2u);
  EXPECT_EQ(storedMaps[0].name, "Site plan");
  // The site plan had four entries when read. The nested map has moved out, which leaves camera,
  // door and server.
  EXPECT_EQ(storedMaps[0].indicators.size(), 3u);
  EXPECT_EQ(storedMaps[0].indicators[2].kind, "server");
  EXPECT_EQ(storedMaps[1].parent, kSitePlan);
  EXPECT_EQ(storedMaps[1].indicators[0].target.device, kYardCamera);

  mgmt::rp__getPanoramaListResponse panoramas;
  ASSERT_EQ(reader.Call(server.rpcUrl(), mgmt::soap_call_rp__getPanoramaList, site.session, panoramas), SOAP_OK);
  mgmt::rp__setPanoramaListResponse setPanoramas;
  ASSERT_EQ(call(mgmt::soap_call_rp__setPanoramaList, commit, panoramas.panoramaList, setPanoramas), SOAP_OK);
  const std::vector<FakeManagementServer::Panorama> storedPanoramas = server.storedPanoramas();
  ASSERT_EQ(storedPanoramas.size(), 1u);
  EXPECT_EQ(storedPanoramas[0].name, "Yard panorama");
  ASSERT_EQ(storedPanoramas[0].sources.size(), 2u);
  // The order of the sources is kept, so the gate camera is still the second one.
  EXPECT_EQ(storedPanoramas[0].sources[1].camera.device, kGateCamera);

  mgmt::rp__endCommitResponse end;
  ASSERT_EQ(call(mgmt::soap_call_rp__endCommit, commit, end), SOAP_OK);
  // Ending the commit records its id once. The stored data was readable before that, as the checks
  // above show.
  EXPECT_EQ(server.endedCommits(), std::vector<unsigned int>{commit});

  // A commit never begun stores nothing.
  mgmt::rp__setEMapTreeListResponse refused;
  mgmt::EMapTreeList none;
  // The id is one that beginCommit did not give out, and the list sent is empty.
  EXPECT_EQ(call(mgmt::soap_call_rp__setEMapTreeList, commit + 5, &none, refused), SOAP_SVR_FAULT);
  EXPECT_EQ(errorCode(), 1001);
  // The two maps stored before are still there, so the refused empty list did not replace them.
  EXPECT_EQ(server.storedEMaps().size(), 2u);
}

// Two moves in one request: the first between known servers, the second to a target that does not
// exist.
TEST_F(SecondGenerationSite, MigrationsAreRecordedAndUnknownServersFailed) {
  mgmt::MigrateItemList items;
  items.item.resize(2);
  items.item[0].source.id = kRecorder1;
  items.item[0].target.id = kRecorder2;
  items.item[1].source.id = kRecorder2;
  items.item[1].target.id = 4242;
  mgmt::rp__migrateServerResponse r;
  ASSERT_EQ(call(mgmt::soap_call_rp__migrateServer, items, r), SOAP_OK);
  EXPECT_TRUE(r.failSourceList.item.empty());
  ASSERT_EQ(r.failTargetList.item.size(), 1u);
  // Sources and targets are reported separately. Recorder South is a valid source, so only the
  // target 4242 is listed.
  EXPECT_EQ(r.failTargetList.item[0].serverId.id, 4242u);
  // Both moves are recorded as they were asked for, including the one whose target was reported as
  // failed.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{kRecorder1, kRecorder2}, {kRecorder2, 4242}};
  EXPECT_EQ(server.migrations(), expected);
}

// Lets a client be tested against a commit that takes the changes and then fails to close.
TEST_F(SecondGenerationSite, AnEndCommitCanBeMadeToFailAfterAStoredSet) {
  mgmt::rp__beginCommitResponse begin;
  ASSERT_EQ(call(mgmt::soap_call_rp__beginCommit, begin), SOAP_OK);
  FakeManagementServer::Failure rejected;
  rejected.errorCode = 1010;
  rejected.errorInfo = "commit rejected";
  // Tied to the operation by name: the setViewProfileTree call in between goes through, and the
  // failure waits for the next endCommit.
  server.failNext("endCommit", rejected);
  mgmt::ViewProfileFolder folder;
  mgmt::rp__setViewProfileTreeResponse set;
  ASSERT_EQ(call(mgmt::soap_call_rp__setViewProfileTree, begin.commitId, 0, &folder, set), SOAP_OK);
  mgmt::rp__endCommitResponse end;
  EXPECT_EQ(call(mgmt::soap_call_rp__endCommit, begin.commitId, end), SOAP_SVR_FAULT);
  EXPECT_EQ(errorCode(), 1010);
  // A commit whose end failed is not counted as ended, and its id stays usable for the second try
  // below.
  EXPECT_TRUE(server.endedCommits().empty());
  // Only the next one fails.
  EXPECT_EQ(call(mgmt::soap_call_rp__endCommit, begin.commitId, end), SOAP_OK);
  EXPECT_EQ(server.endedCommits(), std::vector<unsigned int>{begin.commitId});
  const std::vector<std::string> ops = server.operations();
  // The log of operations holds the failed attempt as well as the successful one, unlike
  // endedCommits().
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "endCommit"), 2);
}

// Has at least one line of each kind that the next test looks for. Lines that add to an item, such
// as interface, part, profile, cell or monitor, stand after the line that creates it; keep that
// order when adding lines.
const char kSiteScenario[] = R"(session 5
user admin admin 1
server 1 manage "Main"
server 2 recording "Rec"
server 3 metadata "Meta"
interface 1 10.0.0.1 80 198.51.100.1 8080 001122334455
servemode 2 2
device 2 10 video "Unit" "root" "pw"
interface 10 10.0.0.10 80 "" 0 aabbccddeeff
device 3 30 metadata "Source" "src.plugin"
camera 10 11 "Cam"
profile 11 0 "main" "1280x720" "H.265"
part 10 12 input "In"
part 10 13 output "Out"
part 10 14 ptz "Motor" 11
part 30 31 node "Node" "node.a"
associate 11 input 2 12
associate 11 node 3 31
role 4 "Viewers" "0101"
rights default 13 "11"
rights server 13 2 "10"
rights device 2 11 "01"
access 13 "00" 201 203
matrix 7 "Wall" 10.0.0.7 9000 8
folder public "Top"
folder public "Inner" "Top"
folder profile-private "Mine"
view public 100 "Lobby"
view private 101 "Desk" "Inner"
cell 100 1 0 0 1 1 2 11
cell 100 3 0 1 1 1 60
carousel public 41 "Tour" 20 "" 100 101
viewprofile private 51 "Day" "Mine"
monitor 51 7 0 100
layout 9 "Quad" 2 2
emap 70 0 "Plan" 3
emap 71 70 "Floor" 4
indicator 70 72 camera "Cam here" 5 6 2 11
panorama 60 "Pano" 2 11
couple 3400 3401
event 2 1 3400 "Motion" 1 2
action 2 11 3400 "Alarm" 1 0
custom 3 30 9001 "Till"
osd 3 31 "Mono" 10 255
tag 3 node.a "amount" 1
plugin 3 p.x "Plugin X"
volume 1 "Sys" 100 10
volume 2 "Data" 200 20 current
failover 2 1 100 200
)";

TEST(SiteScenario, EveryLineKindIsRead) {
  Site s;
  std::string error;
  // The reader's own message is printed on failure, so a refused line can be found without a
  // debugger.
  ASSERT_TRUE(FakeManagementServer::parseScenario(kSiteScenario, &s, &error)) << error;
  EXPECT_EQ(s.session, 5u);
  ASSERT_EQ(s.servers.size(), 3u);
  ASSERT_EQ(s.servers[0].interfaces.size(), 1u);
  EXPECT_EQ(s.servers[0].interfaces[0].mac, "001122334455");
  // The interface line gives address and port twice, first for the LAN side and then for the WAN
  // side, so 8080 is the second port. The MAC address comes last.
  EXPECT_EQ(s.servers[0].interfaces[0].portWan, 8080u);
  EXPECT_EQ(s.servers[1].serveMode, 2u);
  ASSERT_EQ(s.devices.size(), 2u);
  // One keyword serves servers and devices, told apart by the id: 1 is a server and 10 a device.
  EXPECT_EQ(s.devices[0].interfaces.at(0).ipLan, "10.0.0.10");
  EXPECT_EQ(s.devices[1].kind, "metadata");
  EXPECT_EQ(s.devices[1].pluginId, "src.plugin");
  ASSERT_EQ(s.cameras.at(0).profiles.size(), 1u);
  EXPECT_EQ(s.cameras[0].profiles[0].codec, "H.265");
  ASSERT_EQ(s.parts.size(), 4u);
  // A motor line takes one more number than an input or output line: the camera it moves.
  EXPECT_EQ(s.parts[2].cameraId, 11u);
  EXPECT_EQ(s.parts[3].pluginNodeId, "node.a");
  // Two associate lines for camera 11 are merged into one entry, with the input and the node in
  // separate lists.
  ASSERT_EQ(s.associations.size(), 1u);
  EXPECT_EQ(s.associations[0].inputs.size(), 1u);
  EXPECT_EQ(s.associations[0].metadataNodes.at(0).device, 31u);
  EXPECT_TRUE(s.role.present);
  EXPECT_EQ(s.role.generalBits, "0101");
  ASSERT_EQ(s.role.servers.size(), 1u);
  // The device line adds to the server rights line before it: device 11 is stored under server 2
  // as a pair of id and bits.
  EXPECT_EQ(s.role.servers[0].devices.at(0).second, "01");
  EXPECT_EQ(s.accessTable.at(0).bitCodes, (std::vector<unsigned int>{201, 203}));
  EXPECT_EQ(s.matrices.at(0).monitorNumbers, 8u);
  // The two public folders only; profile folders go to a list of their own, checked next.
  ASSERT_EQ(s.folders.size(), 2u);
  EXPECT_EQ(s.folders[1].parent, "Top");
  EXPECT_EQ(s.profileFolders.at(0).name, "Mine");
  EXPECT_TRUE(s.profileFolders[0].isPrivate);
  EXPECT_EQ(s.views.at(1).folder, "Inner");
  // Cells are attached to the view they name, and both belong to view 100.
  ASSERT_EQ(s.views[0].cells.size(), 2u);
  EXPECT_EQ(s.views[0].cells[0].sourceDevice, 11u);
  // The cell line names 60 before the panorama with that id is described, so the target is taken
  // as a plain number and is not looked up while reading.
  EXPECT_EQ(s.views[0].cells[1].target, 60u);
  // The order number is not in the line; it comes from the position among the view's cells,
  // counted from 0.
  EXPECT_EQ(s.views[0].cells[1].orderNumber, 1);
  EXPECT_EQ(s.carousels.at(0).viewIds, (std::vector<std::uint64_t>{100, 101}));
  EXPECT_EQ(s.viewProfiles.at(0).monitors.at(0).matrixId, 7u);
  // A layout line gives only the number of rows and columns; 2 by 2 makes four cells.
  EXPECT_EQ(s.layouts.at(0).cells.size(), 4u);
  ASSERT_EQ(s.emaps.size(), 2u);
  // The second number of an emap line is the parent, and 0 marks a top-level map: 71 lies in 70,
  // and 70 in none.
  EXPECT_EQ(s.emaps[1].parent, 70u);
  EXPECT_EQ(s.emaps[0].indicators.at(0).target.device, 11u);
  EXPECT_EQ(s.panoramas.at(0).sources.at(0).camera.server, 2u);
  EXPECT_EQ(s.eventCouples.size(), 1u);
  EXPECT_EQ(s.supportedEvents.at(0).actionIds, (std::vector<unsigned int>{1, 2}));
  // The two numbers that close the action line, 1 and 0, make two actions for the one event.
  EXPECT_EQ(s.eventActions.at(0).actions.size(), 2u);
  EXPECT_EQ(s.customEvents.at(0).name, "Till");
  EXPECT_EQ(s.nodeDisplays.at(0).textColor, 255u);
  EXPECT_EQ(s.nodeTags.at(0).pluginNodeId, "node.a");
  EXPECT_EQ(s.plugins.at(0).displayName, "Plugin X");
  EXPECT_EQ(s.volumes.size(), 2u);
  // Set by the word "current" at the end of the second volume line.
  EXPECT_EQ(s.currentVolumeId, 2u);
  EXPECT_EQ(s.failoverLog.at(0).end, 200);
}

TEST(SiteScenario, MalformedLinesAreRefusedWithTheirNumber) {
  // Each line is wrong in one way, named beside it. Most refer to the server, device or camera set
  // up in the loop, so that the reason given is the one that stops the reader.
  const char *const lines[] = {
      "interface 99 10.0.0.1 80 1.2.3.4 80 aa",  // no such server or device
      "part 10 12 lamp \"L\"",                   // unknown part kind
      "part 10 12 input \"In\" 5",               // inputs take no extra word
      "profile 99 0 \"m\" \"r\" \"c\"",          // no such camera
      "associate 11 speaker 2 12",               // unknown association kind
      "rights device 9 9 \"1\"",                 // no server rights line to add to
      "matrix 7 \"Wall\" 10.0.0.7 port 8",       // port is no number
      "folder shared \"X\"",                     // unknown tree
      "cell 999 1 0 0 1 1",                      // no such view
      "layout 1 \"Huge\" 100 100",               // too many cells
      "indicator 70 72 lamp \"L\" 1 1 2 11",     // no such e-map and kind
      "volume 1 \"Sys\" 100 10 spare",           // only "current" may follow
      "event 2 1 3400",                          // name missing
      "failover 2 1 later 200",                  // time is no number
  };
  for (const char *line : lines) {
    SCOPED_TRACE(line);
    // New for each line, so nothing read from an earlier text can make a later one acceptable.
    Site s;
    std::string error;
    // Three good lines come first and create server 2, device 10 and camera 11. The line under
    // test is therefore the fourth.
    const std::string text =
        std::string("server 2 recording \"Rec\"\ndevice 2 10 video \"U\"\ncamera 10 11 \"C\"\n") + line + "\n";
    EXPECT_FALSE(FakeManagementServer::parseScenario(text, &s, &error));
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the line number. Lines are counted from 1.
    EXPECT_EQ(error.rfind("line 4: ", 0), 0u) << error;
  }
}

}  // namespace
