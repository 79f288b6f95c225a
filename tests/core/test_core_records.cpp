/*
 * Pins down three rules of the core records: what reading a record from a variant yields, that
 * copied events stay separate, and which status codes end a session. The tests share no objects,
 * and each builds its own records.
 */
#include <gtest/gtest.h>

#include "engine/core/CoreRecords.h"

namespace {

TEST(CoreRecords, VariantsOfAnotherTypeGiveTheDefaults) {
  RegisterCoreMetaTypes();
  // An int holds none of these records, so each read must fall back to a default-built one.
  const QVariant other(42);
  const SPostLogInParam post = RecordFromVariant<SPostLogInParam>(other);
  EXPECT_EQ(post.result, 0);
  EXPECT_EQ(post.sessionId, 0u);
  EXPECT_EQ(post.handler, nullptr);
  const SIPInfo ip = RecordFromVariant<SIPInfo>(other);
  EXPECT_TRUE(ip.host.isEmpty());
  EXPECT_EQ(ip.port, 0);
  EXPECT_EQ(ip.serverId, 0u);
  EXPECT_EQ(ip.iListKind, 0);
  // The default here is -1, so a zero-filled record would fail.
  EXPECT_EQ(ip.eSiteType, -1);

  // Values unlike the defaults, so a read that wrongly fell back could not pass.
  SIPInfo given;
  given.host = "10.0.0.7";
  given.port = 8001;
  given.serverId = 12;
  given.iListKind = 2;
  given.eSiteType = 1;
  const SIPInfo back = RecordFromVariant<SIPInfo>(QVariant::fromValue(given));
  EXPECT_EQ(back.host, given.host);
  EXPECT_EQ(back.iListKind, 2);
}

TEST(CoreRecords, ACopiedEventIsIndependentOfItsSource) {
  SEventInfo source;
  source.itemIdList << 1 << 2;
  SEventInfo copy = source;
  copy.itemIdList << 3;
  copy.description = "changed";
  // The copy now holds three ids; shared storage would show 3 here too.
  EXPECT_EQ(source.itemIdList.size(), 2);
  EXPECT_TRUE(source.description.isEmpty());
}

TEST(CoreRecords, OnlyTheKickoutsAndTwoServerErrorsEndASession) {
  const struct {
    int32_t code;
    bool ends;
  } cases[] = {
      {kStatusLoginSuccess, false},        {kStatusLoginFailed, false},          {kStatusServerError1009, true},
      {kStatusServerError1010, true},      {kStatusKickoutAccountDeleted, true}, {kStatusKickoutPasswordChanged, true},
      {kStatusKickoutOutOfSchedule, true}, {kStatusKickoutSystem, true},         {kStatusKickoutAccountDisabled, true},
      {kStatusSessionIdWrong, false},      {kStatusConnectionLost, false},       {kStatusServerError1057, false},
  };
  for (const auto &c : cases) EXPECT_EQ(IsSessionEndingStatus(c.code), c.ends) << std::hex << c.code;
}

}  // namespace
