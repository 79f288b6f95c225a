// The camera-set rules of a My View and the camera list's model without its
// widgets: the 64-camera limit while switches change, and the save that keeps
// other scopes' cameras and numbers the whole view 0..n-1.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Classes/Rules/MyViewCameraRules.h"
#include "Classes/Screens/MyView/MyViewCameraChoice.h"

namespace {

using sb::MyViewCameraChoice;
using sb::MyViewCameraRules;

TEST(MyViewCameraRules, LimitTable) {
  struct Row {
    const char *name;
    int view, inScope, on;
    int count;
    bool another, stays;
  };
  const Row rows[] = {
      {"empty view", 0, 0, 0, 0, true, true},
      {"60 elsewhere, 3 on", 60, 0, 3, 63, true, true},
      {"60 elsewhere, 4 on", 60, 0, 4, 64, false, true},
      {"60 elsewhere, 5 on", 60, 0, 5, 65, false, false},
      {"70 stored, all in scope and on", 70, 70, 70, 70, false, false},
      {"70 stored, 7 turned off", 70, 70, 63, 63, true, true},
      {"scope replaced by fewer", 64, 10, 2, 56, true, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const int count = MyViewCameraRules::countIfSaved(r.view, r.inScope, r.on);
    EXPECT_EQ(count, r.count);
    EXPECT_EQ(MyViewCameraRules::mayTurnOnAnother(count), r.another);
    EXPECT_EQ(MyViewCameraRules::mayStayOn(count), r.stays);
  }
}

TEST(MyViewCameraRules, RenumberingTable) {
  struct Row {
    const char *name;
    std::vector<int32_t> orders, expected;
  };
  const Row rows[] = {
      {"none", {}, {}},
      {"already 0..n-1", {0, 1, 2}, {0, 1, 2}},
      {"gaps after removal, two added last", {0, 2, 5, 6, 7}, {0, 1, 2, 3, 4}},
      {"order across servers kept", {5, 0, 3}, {2, 0, 1}},
      // Stored views the editors never write: numbered all the same, and
      // the numbering ends.
      {"repeated orders keep view order", {0, 0, 1}, {0, 1, 2}},
      {"negative order", {-1, 5}, {0, 1}},
      {"all equal", {7, 7, 7}, {0, 1, 2}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(MyViewCameraRules::renumbered(r.orders), r.expected);
  }
}

std::shared_ptr<sb::MyViewCameraInfo> camera(const char *rsC, const char *rsL, const char *c, const char *l,
                                             int32_t order) {
  auto info = std::make_shared<sb::MyViewCameraInfo>();
  info->rsCentralID = rsC;
  info->rsLocalID = rsL;
  info->camCentralID = c;
  info->camLocalID = l;
  info->cameraOrder = order;
  info->cameraName = QStringLiteral("cam %1").arg(l);
  return info;
}

std::shared_ptr<sb::MyViewServerInfo> server(const char *id, const char *user,
                                             std::vector<std::shared_ptr<sb::MyViewCameraInfo>> cameras) {
  auto info = std::make_shared<sb::MyViewServerInfo>();
  info->serverID = id;
  info->userName = user;
  info->cameraList = std::move(cameras);
  return info;
}

std::vector<MyViewCameraChoice::Row> recorderRows(int n) {
  std::vector<MyViewCameraChoice::Row> rows;
  for (int i = 1; i <= n; ++i)
    rows.push_back({QString::number(1), QString::number(i), QStringLiteral("Camera %1").arg(i), false});
  return rows;
}

// 60 cameras elsewhere, ten rows off: "All" turns on four and stops at the
// limit; the save stores 64 numbered 0..63.
TEST(MyViewCameraChoice, SelectAllStopsAtTheLimitAndSaveStores64) {
  auto view = std::make_shared<sb::MyViewInfo>();
  std::vector<std::shared_ptr<sb::MyViewCameraInfo>> elsewhere;
  for (int i = 0; i < 60; ++i) elsewhere.push_back(camera("0", "0", "9", qPrintable(QString::number(i)), i));
  view->serverList.push_back(server("other", "admin", elsewhere));
  MyViewCameraChoice choice(view, "rec", "admin", 0, 0);
  choice.setRows(recorderRows(10));
  EXPECT_EQ(choice.myviewInfoServerIndex(), -1);
  EXPECT_FALSE(choice.selectAll());
  std::vector<bool> on;
  for (const auto &row : choice.rows()) on.push_back(row.on);
  EXPECT_EQ(on, (std::vector<bool>{true, true, true, true, false, false, false, false, false, false}));
  EXPECT_FALSE(choice.switchChange(7, true));
  EXPECT_FALSE(choice.rows()[7].on);
  choice.save();
  ASSERT_EQ(view->serverList.size(), 2u);
  EXPECT_EQ(choice.myviewInfoServerIndex(), 1);
  int total = 0;
  std::vector<bool> seen(64, false);
  for (const auto &s : view->serverList)
    for (const auto &c : s->cameraList) {
      ++total;
      ASSERT_GE(c->cameraOrder, 0);
      ASSERT_LT(c->cameraOrder, 64);
      EXPECT_FALSE(seen[static_cast<size_t>(c->cameraOrder)]);
      seen[static_cast<size_t>(c->cameraOrder)] = true;
    }
  EXPECT_EQ(total, 64);
  // The added cameras come last, in row order, with the single-server ids.
  const auto &added = view->serverList[1]->cameraList;
  ASSERT_EQ(added.size(), 4u);
  EXPECT_EQ(added[0]->cameraOrder, 60);
  EXPECT_EQ(added[3]->cameraOrder, 63);
  EXPECT_EQ(added[0]->rsCentralID, "0");
  EXPECT_EQ(added[0]->camLocalID, "1");
  EXPECT_EQ(added[0]->cameraName, "Camera 1");
}

// A stored view over the limit: nothing more goes on until the count is
// below it; saving with fewer on lowers the view's count.
TEST(MyViewCameraChoice, StoredViewOverTheLimit) {
  auto view = std::make_shared<sb::MyViewInfo>();
  std::vector<std::shared_ptr<sb::MyViewCameraInfo>> cameras;
  for (int i = 1; i <= 70; ++i) cameras.push_back(camera("0", "0", "1", qPrintable(QString::number(i)), i - 1));
  view->serverList.push_back(server("rec", "admin", cameras));
  MyViewCameraChoice choice(view, "rec", "admin", 0, 0);
  choice.setRows(recorderRows(72));
  EXPECT_EQ(choice.myviewInfoServerIndex(), 0);
  EXPECT_EQ(choice.cameraCountIfSaved(), 70);
  EXPECT_FALSE(choice.switchChange(70, true));
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(choice.switchChange(i, false));
  EXPECT_FALSE(choice.switchChange(70, true)) << "64 with it is allowed only once below 64 without it";
  EXPECT_TRUE(choice.switchChange(6, false));
  EXPECT_TRUE(choice.checkCameraLimit());
  EXPECT_TRUE(choice.switchChange(70, true));
  choice.save();
  ASSERT_EQ(view->serverList.size(), 1u);
  const auto &kept = view->serverList[0]->cameraList;
  ASSERT_EQ(kept.size(), 64u);
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i]->cameraOrder, static_cast<int32_t>(i));
  EXPECT_EQ(kept.back()->camLocalID, "71");
}

// Only this list's recording server is touched: the other recording
// server's cameras stay whatever the switches show, gaps close in order,
// and a camera the server no longer lists goes.
TEST(MyViewCameraChoice, SaveKeepsOtherScopesAndClosesGaps) {
  auto view = std::make_shared<sb::MyViewInfo>();
  view->serverList.push_back(server("site", "admin",
                                    {camera("100", "1", "7", "1", 0), camera("200", "1", "7", "2", 2),
                                     camera("100", "1", "7", "3", 5), camera("100", "1", "7", "9", 3)}));
  MyViewCameraChoice choice(view, "site", "admin", 100, 1);
  choice.setRows(
      {{"7", "1", "A-1", false}, {"7", "3", "A-3", false}, {"7", "4", "A-4", false}, {"7", "5", "A-5", false}});
  // Stored cameras of this scope that the server still lists are on.
  EXPECT_TRUE(choice.rows()[0].on);
  EXPECT_TRUE(choice.rows()[1].on);
  EXPECT_FALSE(choice.rows()[2].on);
  EXPECT_TRUE(choice.switchChange(2, true));
  EXPECT_TRUE(choice.switchChange(3, true));
  EXPECT_EQ(choice.getMaxCameraOrder(), 5);
  choice.save();
  ASSERT_EQ(view->serverList.size(), 1u);
  QStringList got;
  for (const auto &c : view->serverList[0]->cameraList)
    got << QStringLiteral("%1/%2:%3").arg(c->rsCentralID, c->camLocalID).arg(c->cameraOrder);
  // Orders 0, 2, 5 left after removal, plus two added: 0, 1, 2 and 3, 4.
  EXPECT_EQ(got, QStringList({"100/1:0", "200/2:1", "100/3:2", "100/4:3", "100/5:4"}));
}

// Every switch off removes this scope's cameras and the emptied entry; the
// same camera through a single server and as a multi-site sensor are two
// entries.
TEST(MyViewCameraChoice, AllOffDropsTheEntry) {
  auto view = std::make_shared<sb::MyViewInfo>();
  view->serverList.push_back(server("rec", "admin", {camera("0", "0", "-5", "1", 1)}));
  view->serverList.push_back(server("site", "admin", {camera("3", "4", "4294967291", "1", 0)}));
  MyViewCameraChoice choice(view, "rec", "admin", 0, 0);
  choice.setRows({{"-5", "1", "Door", false}, {"4294967291", "1", "not the same", false}});
  EXPECT_TRUE(choice.rows()[0].on);
  EXPECT_FALSE(choice.rows()[1].on) << "matched by the signed text only";
  EXPECT_TRUE(choice.selectAll());  // on: both
  EXPECT_TRUE(choice.selectAll());  // off: none
  choice.save();
  ASSERT_EQ(view->serverList.size(), 1u);
  EXPECT_EQ(view->serverList[0]->serverID, "site");
  EXPECT_EQ(view->serverList[0]->cameraList[0]->cameraOrder, 0);
}

TEST(MyViewCameraChoice, RowsOfDeviceLists) {
  std::vector<rosdk::ST_Rp_Device> cameras(3);
  cameras[0].name = L"Front";
  cameras[0].SensorDevices.push_back({{-2, 7}, L"s", L""});
  cameras[0].SensorDevices.push_back({{9, 9}, L"second", L""});
  cameras[1].name = L"No sensor";
  cameras[2].name = L"Yard";
  cameras[2].SensorDevices.push_back({{3, 4}, L"s", L""});
  const auto rows = MyViewCameraChoice::rowsOfCameras(cameras);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].camCentralID, "-2");
  EXPECT_EQ(rows[0].camLocalID, "7");
  EXPECT_EQ(rows[0].cameraName, "Front");
  EXPECT_EQ(rows[1].cameraName, "Yard");

  // A multi-site camera with three sensors: three rows "<camera>-<sensor>"
  // with unsigned ids.
  wchar_t cameraName[] = L"Gate";
  wchar_t names[3][4] = {L"A", L"B", L"C"};
  rosdk::ST_Rp_SubDevice_Ext sensors[3] = {
      {{18446744073709551615ull, 1}, names[0], nullptr}, {{2, 2}, names[1], nullptr}, {{3, 3}, names[2], nullptr}};
  rosdk::ST_Rp_Device_Ext ext{};
  ext.name = cameraName;
  ext.SensorDevices = {3, sensors};
  const auto extRows = MyViewCameraChoice::rowsOfRecordingServer({ext});
  ASSERT_EQ(extRows.size(), 3u);
  EXPECT_EQ(extRows[0].camCentralID, "18446744073709551615");
  EXPECT_EQ(extRows[0].cameraName, "Gate-A");
  EXPECT_EQ(extRows[2].cameraName, "Gate-C");
}

}  // namespace
