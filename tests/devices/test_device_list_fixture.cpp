/*
 * Builds a fake site of three servers, five units and four children, fetches the device list of
 * each server from it and reads the captured answer back through the SOAP client binding. What the
 * generator says the ids are is so compared with what the wire carried. A last fetch asks the
 * management server, whose answer must name no video device.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/management/support/ManagementTypeIds.h"
#include "peers/management/FakeSiteGenerator.h"

namespace {

namespace mgmt = OrvoBoreaManagementService;
using SoapBindings::ManagementTypeId;

TEST(DeviceListFixture, EveryServerAnswersItsUnitsWithTheirChildrenAsTheWireCarriesThem) {
  constexpr int kServers = 3, kUnits = 5, kChildren = 4;
  const FakeManagementServer::Site site = FakeSite::makeSite(kServers, kUnits, kChildren);
  // The server list holds one entry more than kServers: 1 + 3 = 4. The other counts are 3 * 5 = 15
  // units and 15 * 4 = 60 children.
  ASSERT_EQ(site.servers.size(), 1u + kServers);
  ASSERT_EQ(site.devices.size(), static_cast<size_t>(kServers * kUnits));
  ASSERT_EQ(site.cameras.size(), static_cast<size_t>(kServers * kUnits * kChildren));
  FakeManagementServer server(site);

  // Shared by the whole loop, so that an id repeated under another server or between a unit and a
  // child makes insert() fail.
  std::set<std::uint64_t> seen;
  for (int s = 0; s < kServers; ++s) {
    SCOPED_TRACE(s);
    FakeSite::DeviceListAnswer answer;
    std::string error;
    ASSERT_TRUE(FakeSite::fetchDeviceList(server, FakeSite::kFirstRecordingServerId + s, &answer, &error)) << error;
    EXPECT_EQ(answer.raw.compare(0, 5, "HTTP/"), 0);
    EXPECT_NE(answer.body.find("getDeviceListResponse"), std::string::npos);

    // The captured answer read back through the client binding.
    SoapContextWrapper context;
    mgmt::rp__getDeviceListResponse response;
    ASSERT_EQ(context.ReadAnswer(answer.body, mgmt::soap_recv_rp__getDeviceList, response), SOAP_OK);
    ASSERT_EQ(response.deviceList.item.size(), static_cast<size_t>(kUnits));
    for (int u = 0; u < kUnits; ++u) {
      // The cast checks nothing by itself; the type assertion below ends the test before the
      // unit's fields are relied on.
      const auto *unit = static_cast<const mgmt::GroupIPEntity *>(response.deviceList.item[u]);
      ASSERT_EQ(unit->soap_type(), SoapBindings::managementSoapType(ManagementTypeId::VideoDevice));
      EXPECT_EQ(unit->id, FakeSite::unitId(s, u));
      EXPECT_TRUE(seen.insert(unit->id).second);
      ASSERT_EQ(unit->childList.item.size(), static_cast<size_t>(kChildren));
      for (int c = 0; c < kChildren; ++c) {
        const auto *child = unit->childList.item[c];
        EXPECT_EQ(child->soap_type(), SoapBindings::managementSoapType(ManagementTypeId::Camera));
        EXPECT_EQ(child->id, FakeSite::childId(s, u, c));
        // The parent id is optional on the wire, hence a pointer: it must be there before it is
        // read.
        ASSERT_NE(child->parentId, nullptr);
        EXPECT_EQ(*child->parentId, unit->id);
        EXPECT_TRUE(seen.insert(child->id).second);
      }
    }
  }
  // The management server holds no units.
  FakeSite::DeviceListAnswer empty;
  std::string error;
  ASSERT_TRUE(FakeSite::fetchDeviceList(server, FakeSite::kManagementServerId, &empty, &error)) << error;
  EXPECT_EQ(empty.body.find("VideoDevice"), std::string::npos);
}

}  // namespace
