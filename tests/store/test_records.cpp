// The stored records: key orders, defaults, dictionaries both ways.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QVariantList>
#include <functional>

#include "Classes/Records/Basicinfo.h"
#include "Classes/Records/Eventinfo.h"
#include "Classes/Records/MyViewInfo.h"
#include "Classes/Records/ServerInfo.h"

namespace {

// Pins down the stored form of the record types: which keys they have and in what order, what a
// new record holds, and how getPropertyDic and initWithDictionary undo each other. Later tests
// turn to copies, where sharing is the danger: texts share their storage in Qt, and a view reaches
// its servers and cameras through shared pointers. sampleView builds the nested view those tests
// compare against. A change to a key, a default or a kind here changes what is read from lists
// already on disk.
TEST(StoredRecords, EachRecordListsItsKeysInTheFixedOrder) {
  const struct {
    const char *record;
    QStringList keys;
    QStringList expected;
  } rows[] = {
      {"ServerInfo",
       sb::ServerInfo::getKeys(),
       {"serverIP", "serverPort", "userName", "userPassword", "serverName", "serverPlaybackPort", "connectionType",
        "serverID", "serverPushNotificationEnable", "serverID_P2P", "serverName_P2P", "userName_P2P",
        "userPassword_P2P", "serverType", "layoutType", "myViewLayoutType"}},
      {"Basicinfo", sb::Basicinfo::getKeys(), {"email", "password", "autoLogin"}},
      {"Eventinfo",
       sb::Eventinfo::getKeys(),
       {"eventType", "serverID", "cameraID", "username", "eventDate", "eventMsg", "isNotRead"}},
      {"MyViewInfo", sb::MyViewInfo::getKeys(), {"viewName", "serverList", "myViewLayoutType"}},
      {"MyViewServerInfo", sb::MyViewServerInfo::getKeys(), {"serverID", "userName", "cameraList"}},
      {"MyViewCameraInfo",
       sb::MyViewCameraInfo::getKeys(),
       {"rsCentralID", "rsLocalID", "camCentralID", "camLocalID", "cameraOrder", "cameraName"}},
  };
  for (const auto &row : rows) EXPECT_EQ(row.keys, row.expected) << row.record;
}

TEST(StoredRecords, ANewRecordHoldsTheDefaultsAndItsDictionaryEveryKeyButAnAbsentDate) {
  const QVariantMap site = sb::ServerInfo().getPropertyDic();
  EXPECT_EQ(site.keys().size(), 16);
  // Goes by the kind of the value, so a new field is covered without a line of its own: a number
  // has to be 0 and anything else an empty text. The push setting is the exception, being on by
  // default.
  for (const QString &key : sb::ServerInfo::getKeys()) {
    const QVariant value = site.value(key);
    if (key == "serverPushNotificationEnable") {
      EXPECT_EQ(value, QVariant(qlonglong(1)));
    } else if (value.type() == QVariant::LongLong) {
      EXPECT_EQ(value.toLongLong(), 0) << key.toStdString();
    } else {
      EXPECT_EQ(value, QVariant(QString())) << key.toStdString();
    }
  }
  const QVariantMap account = sb::Basicinfo().getPropertyDic();
  EXPECT_EQ(account.value("autoLogin"), QVariant(false));
  EXPECT_EQ(account.value("email"), QVariant(QString()));

  const QVariantMap event = sb::Eventinfo().getPropertyDic();
  EXPECT_FALSE(event.contains("eventDate")) << "an absent date is left out";
  EXPECT_EQ(event.value("isNotRead"), QVariant(qlonglong(1)));
  // Six of the seven keys, the date being the one left out.
  EXPECT_EQ(event.size(), 6);

  const sb::MyViewInfo view;
  EXPECT_TRUE(view.viewName.isEmpty());
  EXPECT_TRUE(view.serverList.empty());
  EXPECT_EQ(view.getPropertyDic().value("serverList"), QVariant(QVariantList()));
  EXPECT_EQ(sb::MyViewCameraInfo().getPropertyDic().value("cameraOrder"), QVariant(qlonglong(0)));
}

// Each row starts from a dictionary and checks the site made of it. A value that cannot be turned
// into its field's kind leaves the default in place; it neither fails the whole record nor stores
// a stray value.
TEST(StoredRecords, ADictionarySetsTheKeysItHoldsAndConvertsStoredKinds) {
  const struct {
    const char *name;
    QVariantMap dic;
    std::function<void(const sb::ServerInfo &)> check;
  } rows[] = {
      {"absent keys keep the defaults",
       {{"serverName", "Lobby"}},
       [](const sb::ServerInfo &s) {
         EXPECT_EQ(s.serverName, "Lobby");
         EXPECT_EQ(s.layoutType, 0);
         EXPECT_EQ(s.serverPushNotificationEnable, 1);
       }},
      {"a port stored as a number reads as its text",
       {{"serverPort", qlonglong(5150)}},
       [](const sb::ServerInfo &s) { EXPECT_EQ(s.serverPort, "5150"); }},
      {"a number stored as text reads as the number",
       {{"serverType", "5"}, {"connectionType", "1"}},
       [](const sb::ServerInfo &s) {
         EXPECT_EQ(s.serverType, 5);
         EXPECT_EQ(s.connectionType, 1);
       }},
      {"values without a form of the field's kind are skipped",
       {{"layoutType", "two by two"}, {"serverIP", QVariantList{1, 2}}, {"serverID", QVariantMap{{"a", 1}}}},
       [](const sb::ServerInfo &s) {
         EXPECT_EQ(s.layoutType, 0);
         EXPECT_TRUE(s.serverIP.isEmpty());
         EXPECT_TRUE(s.serverID.isEmpty());
       }},
      {"a key that names no field is ignored",
       {{"serverNickname", "x"}, {"userName", "admin"}},
       [](const sb::ServerInfo &s) {
         // Compares whole records, which shows that the unknown key changed no other field either,
         // while the known key beside it was still taken.
         sb::ServerInfo expected;
         expected.userName = "admin";
         EXPECT_EQ(s, expected);
       }},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    row.check(sb::ServerInfo::initWithDictionary(row.dic));
  }
}

TEST(StoredRecords, EveryRecordComesBackFromItsDictionary) {
  sb::ServerInfo site;
  site.serverIP = "192.0.2.1";
  site.serverPort = "5150";
  site.userPassword = "pw";
  site.connectionType = 1;
  site.serverPushNotificationEnable = 0;
  site.userName_P2P = "guard";
  site.serverType = 5;
  site.layoutType = 7;
  site.myViewLayoutType = 3;
  EXPECT_EQ(sb::ServerInfo::initWithDictionary(site.getPropertyDic()), site);

  sb::Basicinfo account{"owner@example.com", "pw", true};
  EXPECT_EQ(sb::Basicinfo::initWithDictionary(account.getPropertyDic()), account);

  sb::Eventinfo event;
  event.eventType = "CameraEvent3";
  event.username = "admin,guard";
  // Given an hour ahead of UTC on purpose: 15:07:09 at +3600 seconds is 14:07:09 UTC. QDateTime
  // compares instants, so the records are equal even if the date comes back in another time zone,
  // and the last check names the UTC time outright.
  event.eventDate = QDateTime(QDate(2024, 3, 5), QTime(15, 7, 9), Qt::OffsetFromUTC, 3600);
  event.isNotRead = 0;
  const sb::Eventinfo back = sb::Eventinfo::initWithDictionary(event.getPropertyDic());
  EXPECT_EQ(back, event) << "the same instant";
  EXPECT_EQ(back.eventDate.toUTC().time(), QTime(14, 7, 9));
}

TEST(StoredRecords, AnUnsharedSiteCopyHoldsTheSameTextsInStorageOfItsOwn) {
  const QStringList keys = sb::ServerInfo::getKeys();
  QVariantMap dic;
  // The texts are put together at run time and differ from key to key, so each has a buffer of its
  // own whose address can be compared below.
  for (const QString &key : keys) dic.insert(key, key + "-value");  // numbers keep their defaults
  sb::ServerInfo site = sb::ServerInfo::initWithDictionary(dic);
  site.serverName = QString();  // a null text stays null
  const sb::ServerInfo copy = site.unsharedCopy();
  EXPECT_EQ(copy, site);
  // Needs its own check, because Qt counts a null text and an empty one as equal and the
  // comparison of the records would miss the difference.
  EXPECT_TRUE(copy.serverName.isNull());
  // The texts in a dictionary share their buffers with the record they came from, so their
  // addresses stand for the record's storage. Both dictionaries are kept in variables so that the
  // buffers outlive the comparison.
  const QVariantMap own = site.getPropertyDic();
  const QVariantMap copied = copy.getPropertyDic();
  for (const QString &key : keys) {
    // Numbers have no buffer to compare, and null texts point to one block that Qt shares among
    // them, so their addresses would be equal even in a proper copy.
    if (own.value(key).type() != QVariant::String || own.value(key).toString().isNull()) continue;
    SCOPED_TRACE(key.toStdString());
    // Compares addresses, not characters: constData gives a pointer, and equal pointers would mean
    // the copy still shares its text with the original.
    EXPECT_NE(own.value(key).toString().constData(), copied.value(key).toString().constData());
  }
}

// Builds a new tree on each call, sharing nothing with earlier ones, so a test may spoil one view
// and compare with a second.
sb::MyViewInfo sampleView() {
  sb::MyViewInfo view;
  view.viewName = "Doors";
  view.myViewLayoutType = 4;
  for (const char *serverID : {"A", "B"}) {
    auto server = std::make_shared<sb::MyViewServerInfo>();
    server->serverID = serverID;
    server->userName = "admin";
    for (int i = 0; i < 2; ++i) {
      auto camera = std::make_shared<sb::MyViewCameraInfo>();
      camera->rsCentralID = "0";
      camera->rsLocalID = "0";
      // A single server's negative id is stored with its sign.
      camera->camCentralID = QString::number(-1 - i);
      camera->camLocalID = QString::number(i);
      // The server is added to the list after its cameras are made, so the size is still 0 for "A"
      // and 1 for "B". The orders therefore run 0, 1 and then 2, 3 across the view.
      camera->cameraOrder = int32_t(view.serverList.size() * 2 + size_t(i));
      camera->cameraName = QString("Cam %1%2").arg(serverID).arg(i);
      server->cameraList.push_back(camera);
    }
    view.serverList.push_back(server);
  }
  return view;
}

TEST(StoredRecords, AMyViewComesBackFromItsStoredFormWithServersAndCamerasInOrder) {
  const sb::MyViewInfo view = sampleView();
  const QVariantMap dic = view.getPropertyDic();
  const QVariantList servers = dic.value("serverList").toList();
  ASSERT_EQ(servers.size(), 2);
  // The second camera of server "A", made with i = 1: its identifier is -1 - 1 = -2 and its order
  // 0 * 2 + 1 = 1.
  const QVariantMap firstCamera = servers[0].toMap().value("cameraList").toList().value(1).toMap();
  EXPECT_EQ(firstCamera.value("camCentralID"), QVariant(QString("-2")));
  EXPECT_EQ(firstCamera.value("cameraOrder"), QVariant(qlonglong(1)));

  const sb::MyViewInfo back = sb::MyViewInfo::initWithDictionary(dic);
  // The two views hold different objects, so this passes only if equality looks through the
  // pointers at the contents.
  EXPECT_EQ(back, view);
  EXPECT_EQ(back.serverList[1]->cameraList[0]->cameraName, "Cam B0");

  sb::MyViewInfo swapped = view;
  // Swaps the pointers in the copied list alone. view keeps its order, although both lists still
  // point to the same servers.
  std::swap(swapped.serverList[0], swapped.serverList[1]);
  EXPECT_NE(swapped, view) << "the order of servers counts";
}

TEST(StoredRecords, ACopiedMyViewIsReachedByNoLaterEditOfTheOriginal) {
  sb::MyViewInfo view = sampleView();
  const auto copy = view.deepCopy();
  EXPECT_EQ(*copy, view);
  // The three edits reach every level at which a copy could still share: a field of a camera, a
  // server's list of cameras and the view's list of servers.
  view.serverList[0]->cameraList[0]->cameraOrder = 9;
  view.serverList[1]->cameraList.clear();
  view.serverList.pop_back();
  // Compared with a newly built sample, since view itself no longer holds the original contents.
  EXPECT_EQ(*copy, sampleView());
}

}  // namespace
