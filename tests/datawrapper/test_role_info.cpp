// Role record: general and device access lookups, record comparison, and
// the holder that refuses everything until a role has been loaded.
#include <gtest/gtest.h>

#include <functional>

#include "src/DataWrapper/RoleInfo.h"

namespace {

// The two types have to differ: the sample role has a default entry for this one only, so a lookup
// with the server type has nothing to fall back on.
constexpr uint16_t kCameraType = 13;
constexpr uint16_t kServerType = 6;

// Each call builds an equal but separate role. Positions count from 0 at the left of a bit string,
// so the default "000001" holds its only '1' at position 5 and has no position 6.
SRoleInfo SampleRole() {
  SRoleInfo role;
  role.SetId(3);
  role.SetName("operators");
  role.SetGeneralItemAccessBitStream("1011");
  role.AddDefaultDeviceAccess({kCameraType, "000001"});
  SRoleServerAccess server;
  server.type = kServerType;
  server.serverId = 100;
  server.bits = "111";
  server.devices.push_back({7, "10"});  // short: position 4 is not inside
  server.devices.push_back({8, "01010"});
  role.AddServerAccess(server);
  return role;
}

TEST(RoleInfoTest, GeneralItemAccessOnlyInsideTheBitString) {
  SRoleInfo role = SampleRole();
  // The string "1011" has positions 0 to 3, so 4 is the first one outside. Each lookup starts with
  // 'x' in the output, which must still be there when it is not answered.
  struct Row {
    int32_t pos;
    bool answered;
    char c;
  } rows[] = {{0, true, '1'}, {1, true, '0'}, {3, true, '1'}, {4, false, 'x'}, {-1, false, 'x'}};
  for (const Row& row : rows) {
    char out = 'x';
    EXPECT_EQ(role.GetGeneralItemAccess(out, row.pos), row.answered) << row.pos;
    EXPECT_EQ(out, row.c) << row.pos;
  }
}

TEST(RoleInfoTest, DeviceAccessTakesServerThenDeviceThenDefaultEntries) {
  SRoleInfo role = SampleRole();
  // Being answered is not the same as being granted. Device 7 has only "10", so position 4 falls
  // through to the default, whose character there is '0': answered, but with a zero. Passing the
  // server's id as the device asks for the server itself. Device 8 has an entry under server 100
  // only, so asking for it under 200 gets the default.
  struct Row {
    const char* what;
    int32_t pos;
    uint16_t type;
    uint64_t server, device;
    bool answered;
    char c;
  } rows[] = {
      {"the server itself answers from its own bits", 2, kServerType, 100, 100, true, '1'},
      {"the server's own bits too short: no default of that type", 5, kServerType, 100, 100, false, 'x'},
      {"a device of the server answers from its entry", 1, kCameraType, 100, 8, true, '1'},
      {"a device entry too short is skipped for the default", 5, kCameraType, 100, 7, true, '1'},
      {"a device entry too short, default answers its own char", 4, kCameraType, 100, 7, true, '0'},
      {"another server's device: the default", 5, kCameraType, 200, 8, true, '1'},
      {"no entry and no default of the type", 0, 14, 200, 8, false, 'x'},
      {"a negative position", -1, kCameraType, 100, 8, false, 'x'},
      {"a position past every bit string", 6, kCameraType, 100, 8, false, 'x'},
  };
  for (const Row& row : rows) {
    char out = 'x';
    EXPECT_EQ(role.GetDeviceAccess(out, row.pos, row.type, row.server, row.device), row.answered) << row.what;
    EXPECT_EQ(out, row.c) << row.what;
  }
  EXPECT_TRUE(role.HasServerEntry(100));
  EXPECT_FALSE(role.HasServerEntry(200));
}

TEST(RoleInfoTest, SameAccessRightsComparesEveryFieldAndEntryInOrder) {
  EXPECT_TRUE(SRoleInfo().SameAccessRights(SRoleInfo()));
  EXPECT_TRUE(SampleRole().SameAccessRights(SampleRole()));

  // Each change makes a single difference from the sample role. An added default counts even with
  // empty bits. The embedded zero makes the text five characters long instead of four; a
  // comparison that stops at the first zero would take both for "1011".
  struct Row {
    const char* what;
    std::function<void(SRoleInfo&)> change;
  } rows[] = {
      {"playback time limit", [](SRoleInfo& r) { r.SetPlaybackTimeLimit(1); }},
      {"apply playback time limit", [](SRoleInfo& r) { r.SetApplyPlaybackTimeLimit(true); }},
      {"one priority", [](SRoleInfo& r) { r.SetPriorities(0, 0, 0, 1); }},
      {"name", [](SRoleInfo& r) { r.SetName("operator"); }},
      {"info", [](SRoleInfo& r) { r.SetInfo("x"); }},
      {"id", [](SRoleInfo& r) { r.SetId(4); }},
      {"default data type", [](SRoleInfo& r) { r.SetDefaultDataType(1); }},
      {"matrix auto-connect", [](SRoleInfo& r) { r.SetAutoConnectMatrixServer(true); }},
      {"default view profile", [](SRoleInfo& r) { r.SetDefaultViewProfileId(5); }},
      {"general bits", [](SRoleInfo& r) { r.SetGeneralItemAccessBitStream("1010"); }},
      {"an added default",
       [](SRoleInfo& r) {
         r.AddDefaultDeviceAccess({1, ""});
       }},
      {"a text with an embedded zero", [](SRoleInfo& r) { r.SetGeneralItemAccessBitStream(std::string("1011\0", 5)); }},
  };
  for (const Row& row : rows) {
    SRoleInfo changed = SampleRole();
    row.change(changed);
    EXPECT_FALSE(changed.SameAccessRights(SampleRole())) << row.what;
    // Compared in both directions, because walking through only one role's entries could miss one
    // that the other has in addition, such as the added default.
    EXPECT_FALSE(SampleRole().SameAccessRights(changed)) << row.what;
  }

  // One character of one device's bits.
  auto withDeviceBits = [](const char* bits) {
    // Apart from one server with one device the role keeps its defaults, so two results can differ
    // only in the device's bits.
    SRoleInfo r;
    SRoleServerAccess s;
    s.serverId = 1;
    s.devices.push_back({2, bits});
    r.AddServerAccess(s);
    return r;
  };
  // The strings differ at position 3 alone, and that lies two levels down: the role has to compare
  // its servers, and each server its devices.
  EXPECT_FALSE(withDeviceBits("0101").SameAccessRights(withDeviceBits("0100")));
  EXPECT_TRUE(withDeviceBits("0101").SameAccessRights(withDeviceBits("0101")));

  // The same entries in another order.
  SRoleInfo ab, ba;
  ab.AddDefaultDeviceAccess({1, "1"});
  ab.AddDefaultDeviceAccess({2, "1"});
  ba.AddDefaultDeviceAccess({2, "1"});
  ba.AddDefaultDeviceAccess({1, "1"});
  // Entries are compared place by place, so equal sets in a different order count as different
  // rights.
  EXPECT_FALSE(ab.SameAccessRights(ba));
}

TEST(RoleInfoTest, CopiesAreIndependentValues) {
  SRoleInfo role = SampleRole();
  SRoleInfo copy = role;
  SRoleServerAccess extra;
  extra.serverId = 300;
  // Added to the copy only; if the two shared their server list, the entry would appear in role as
  // well.
  copy.AddServerAccess(extra);
  EXPECT_TRUE(copy.HasServerEntry(300));
  EXPECT_FALSE(role.HasServerEntry(300));
  EXPECT_FALSE(copy.SameAccessRights(role));
}

TEST(HeldRoleTest, NothingIsGrantedUntilARoleIsLoaded) {
  CHeldRole held;
  char out = 'x';
  EXPECT_FALSE(held.IsLoaded());
  EXPECT_FALSE(held.GetGeneralItemAccess(out, 0));
  // The sample role answers exactly this lookup with '1' from the entry of device 8, so the
  // refusal here comes from the holder being empty and not from the arguments.
  EXPECT_FALSE(held.GetDeviceAccess(out, 1, kCameraType, 100, 8));
  EXPECT_FALSE(held.IsGeneralItemGranted(0));
  EXPECT_FALSE(held.IsDeviceItemGranted(5, kCameraType, 200, 8));
  EXPECT_EQ(out, 'x');

  held.Load(SampleRole());
  EXPECT_TRUE(held.IsLoaded());
  EXPECT_TRUE(held.IsGeneralItemGranted(0));
  EXPECT_FALSE(held.IsGeneralItemGranted(1));  // answered '0'
  // Server 200 has no entry, so the default "000001" decides, and its position 5 is '1'. The same
  // call was refused before loading.
  EXPECT_TRUE(held.IsDeviceItemGranted(5, kCameraType, 200, 8));
  EXPECT_TRUE(held.Role().SameAccessRights(SampleRole()));

  held.Clear();
  EXPECT_FALSE(held.IsLoaded());
  EXPECT_FALSE(held.IsGeneralItemGranted(0));
  // Clearing also puts a default role in place of the old one, so nothing of the loaded role can
  // still be read through Role().
  EXPECT_TRUE(held.Role().SameAccessRights(SRoleInfo()));
}

}  // namespace
