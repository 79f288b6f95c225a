// The profile file "userData.xml": the writer against a golden file written
// by hand, and the reader on profiles of this client and of another platform.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "Classes/Account/ProfileFile.h"

using sb::MyViewCameraInfo;
using sb::MyViewInfo;
using sb::MyViewServerInfo;
using sb::ProfileFile;
using sb::ServerInfo;

namespace {

QByteArray readFixture(const char *name) {
  QFile file(QStringLiteral(ACCOUNT_FIXTURES "/%1").arg(QLatin1String(name)));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

std::shared_ptr<MyViewCameraInfo> camera(const char *name, const char *rsC, const char *rsL, const char *camC,
                                         const char *camL, int order) {
  auto c = std::make_shared<MyViewCameraInfo>();
  c->cameraName = QString::fromUtf8(name);
  c->rsCentralID = QString::fromUtf8(rsC);
  c->rsLocalID = QString::fromUtf8(rsL);
  c->camCentralID = QString::fromUtf8(camC);
  c->camLocalID = QString::fromUtf8(camL);
  c->cameraOrder = order;
  return c;
}

std::shared_ptr<MyViewServerInfo> server(const char *id, const char *user,
                                         std::vector<std::shared_ptr<MyViewCameraInfo>> cameras) {
  auto s = std::make_shared<MyViewServerInfo>();
  s->serverID = QString::fromUtf8(id);
  s->userName = QString::fromUtf8(user);
  s->cameraList = std::move(cameras);
  return s;
}

// The lists the golden file holds.
ProfileFile::Profile goldenLists() {
  ProfileFile::Profile p;
  auto direct = std::make_shared<ServerInfo>();
  direct->serverName = QStringLiteral("Lobby & Gate");
  direct->serverIP = QStringLiteral("192.168.1.10");
  direct->userName = QStringLiteral("admin");
  direct->userPassword = QStringLiteral("p<w>");
  direct->serverPort = QStringLiteral("5150");
  direct->serverPlaybackPort = QStringLiteral("5160");
  direct->serverID = QStringLiteral("S-1");
  direct->serverType = 1;
  direct->layoutType = 1;
  auto byId = std::make_shared<ServerInfo>();
  byId->connectionType = 1;
  byId->serverName_P2P = QStringLiteral("Shop");
  byId->serverID_P2P = QStringLiteral("ID42");
  byId->userName_P2P = QStringLiteral("u");
  byId->userPassword_P2P = QStringLiteral("pw");
  byId->serverPushNotificationEnable = 0;
  byId->serverType = 3;
  byId->layoutType = 4;
  // Neither kind: only its identity and learnt values are written.
  auto odd = std::make_shared<ServerInfo>();
  odd->connectionType = 2;
  odd->serverName = QStringLiteral("unused");
  odd->serverIP = QStringLiteral("10.9.9.9");
  odd->serverID = QStringLiteral("X");
  odd->serverType = 2;
  p.sites = {direct, byId, odd};

  auto front = std::make_shared<MyViewInfo>();
  front->viewName = QStringLiteral("Front");
  front->myViewLayoutType = 4;
  front->serverList = {server("A", "a", {camera("Door", "0", "0", "0", "1", 0), camera("Yard", "0", "0", "0", "3", 2)}),
                       server("B", "b", {camera("Hall", "7", "8", "9", "2", 1)})};
  auto empty = std::make_shared<MyViewInfo>();
  empty->viewName = QStringLiteral("Empty");
  // A server without cameras leaves no trace in the file.
  empty->serverList = {server("C", "c", {})};
  p.views = {front, empty};
  return p;
}

TEST(ProfileFile, WriterMatchesTheGoldenFile) {
  const auto lists = goldenLists();
  const QByteArray text = ProfileFile::generate(lists.sites, lists.views);
  EXPECT_EQ(text.toStdString(), readFixture("userData-golden.xml").toStdString());
}

TEST(ProfileFile, RoundTripOnATablet) {
  const auto lists = goldenLists();
  const auto read = ProfileFile::parse(ProfileFile::generate(lists.sites, lists.views), true);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->sites.size(), 3u);
  EXPECT_EQ(*read->sites[0], *lists.sites[0]);  // escaped values come back whole
  EXPECT_EQ(*read->sites[1], *lists.sites[1]);
  // The third site comes back as a direct one without connection values.
  ServerInfo odd;
  odd.serverID = QStringLiteral("X");
  odd.serverType = 2;
  EXPECT_EQ(*read->sites[2], odd);

  ASSERT_EQ(read->views.size(), 2u);
  EXPECT_EQ(*read->views[0], *lists.views[0]);
  EXPECT_EQ(read->views[1]->viewName, QStringLiteral("Empty"));
  EXPECT_TRUE(read->views[1]->serverList.empty());
}

TEST(ProfileFile, ServersOfAViewComeInTheOrderOfTheirFirstCamera) {
  // Cameras of A, B, A: servers A and B, cameras 1 and 3 under A.
  const QByteArray xml =
      "<Config><Platform>1</Platform><MyServer/><MyView><MyViewInfo><MyViewName>V</MyViewName>"
      "<MyViewCameraInfo><MyViewCameraName>1</MyViewCameraName><UserNameOfServer>ua</UserNameOfServer>"
      "<ManageServerID>A</ManageServerID><CameraOrder>0</CameraOrder></MyViewCameraInfo>"
      "<MyViewCameraInfo><MyViewCameraName>2</MyViewCameraName><UserNameOfServer>ub</UserNameOfServer>"
      "<ManageServerID>B</ManageServerID><CameraOrder>1</CameraOrder></MyViewCameraInfo>"
      "<MyViewCameraInfo><MyViewCameraName>3</MyViewCameraName><UserNameOfServer>other</UserNameOfServer>"
      "<ManageServerID>A</ManageServerID><CameraOrder>2</CameraOrder></MyViewCameraInfo>"
      "</MyViewInfo></MyView></Config>";
  const auto read = ProfileFile::parse(xml, true);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->views.size(), 1u);
  const auto &servers = read->views[0]->serverList;
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0]->serverID, QStringLiteral("A"));
  EXPECT_EQ(servers[0]->userName, QStringLiteral("ua"));
  ASSERT_EQ(servers[0]->cameraList.size(), 2u);
  EXPECT_EQ(servers[0]->cameraList[0]->cameraName, QStringLiteral("1"));
  EXPECT_EQ(servers[0]->cameraList[1]->cameraName, QStringLiteral("3"));
  EXPECT_EQ(servers[0]->cameraList[1]->cameraOrder, 2);
  ASSERT_EQ(servers[1]->cameraList.size(), 1u);
  EXPECT_EQ(servers[1]->cameraList[0]->cameraName, QStringLiteral("2"));
}

TEST(ProfileFile, AnotherPlatformsFile) {
  const QByteArray xml = readFixture("other-platform.xml");
  // Server type 3 reads 2, layout 1 reads 7 (1X1) on both devices; the view's
  // layout 6 reads 1 (3X5), which the phone has not.
  for (const bool tablet : {true, false}) {
    SCOPED_TRACE(tablet);
    const auto read = ProfileFile::parse(xml, tablet);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->sites.size(), 1u);
    const ServerInfo &site = *read->sites[0];
    EXPECT_EQ(site.connectionType, 0);
    EXPECT_EQ(site.serverName, QStringLiteral("Warehouse"));
    EXPECT_EQ(site.serverIP, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(site.userPassword, QStringLiteral("1234"));
    EXPECT_EQ(site.serverID, QStringLiteral("W1"));
    EXPECT_EQ(site.serverPushNotificationEnable, 1);
    EXPECT_EQ(site.serverType, 2);
    EXPECT_EQ(site.layoutType, 7);
    ASSERT_EQ(read->views.size(), 1u);
    EXPECT_EQ(read->views[0]->viewName, QStringLiteral("Night"));  // line feeds around and inside dropped
    EXPECT_EQ(read->views[0]->myViewLayoutType, tablet ? 1 : 0);
    ASSERT_EQ(read->views[0]->serverList.size(), 1u);
    EXPECT_EQ(read->views[0]->serverList[0]->cameraList[0]->camLocalID, QStringLiteral("4"));
  }
}

TEST(ProfileFile, LayoutRule) {
  struct Case {
    int32_t in;
    bool thisPlatform;
    int32_t tablet;
    int32_t phone;
  };
  const Case cases[] = {
      {0, true, 0, 0},  {1, true, 1, 0},  {2, true, 0, 0},  {3, true, 0, 0},  {4, true, 4, 4},  {5, true, 0, 5},
      {6, true, 6, 6},  {7, true, 7, 7},  {8, true, 0, 0},  {1, false, 7, 7}, {2, false, 6, 6}, {3, false, 0, 5},
      {4, false, 4, 4}, {5, false, 0, 0}, {6, false, 1, 0}, {0, false, 1, 0}, {9, false, 1, 0}, {-1, true, -1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " " << c.thisPlatform);
    EXPECT_EQ(ProfileFile::changeLayoutType(c.in, c.thisPlatform, true), c.tablet);
    EXPECT_EQ(ProfileFile::changeLayoutType(c.in, c.thisPlatform, false), c.phone);
  }
  EXPECT_EQ(ProfileFile::changeServerType(2), 3);
  EXPECT_EQ(ProfileFile::changeServerType(3), 2);
  EXPECT_EQ(ProfileFile::changeServerType(4), 4);
}

TEST(ProfileFile, ValuesNumbersAndBooleans) {
  EXPECT_EQ(ProfileFile::cleanValue(QStringLiteral("\n a\nb \r\n")), QStringLiteral(" ab "));
  EXPECT_EQ(ProfileFile::cleanValue(QString::fromUtf8("\u2028x\u2029")), QStringLiteral("x"));
  const std::pair<const char *, int64_t> numbers[] = {{"42", 42}, {"  -7x", -7}, {"+3", 3}, {"abc", 0}, {"", 0}};
  for (const auto &n : numbers) EXPECT_EQ(ProfileFile::readInteger(QString::fromUtf8(n.first)), n.second) << n.first;
  const std::pair<const char *, bool> booleans[] = {{"true", true}, {"Yes", true},    {"1", true},  {"007", true},
                                                    {"-01", true},  {"false", false}, {"0", false}, {"no", false},
                                                    {"", false},    {" t", true}};
  for (const auto &b : booleans) EXPECT_EQ(ProfileFile::readBoolean(QString::fromUtf8(b.first)), b.second) << b.first;
}

TEST(ProfileFile, SingleElementsAndEmptyLists) {
  // An element written "<Name />" is the empty text; a profile with no
  // sites and no My Views reads as two empty lists.
  const auto read = ProfileFile::parse(
      "<Config><Platform>1</Platform><MyServer><ServerInfo><Name />"
      "<Host>h</Host><ConnectionType>0</ConnectionType><ServerLayout>4</ServerLayout></ServerInfo></MyServer>"
      "<MyView></MyView></Config>",
      false);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->sites.size(), 1u);
  EXPECT_TRUE(read->sites[0]->serverName.isEmpty());
  EXPECT_EQ(read->sites[0]->serverIP, QStringLiteral("h"));
  EXPECT_EQ(read->sites[0]->layoutType, 4);
  EXPECT_EQ(read->sites[0]->serverPushNotificationEnable, 0);

  const auto none = ProfileFile::parse("<Config><Platform>1</Platform><MyServer/><MyView/></Config>", true);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->sites.empty());
  EXPECT_TRUE(none->views.empty());
}

TEST(ProfileFile, WhatIsNoProfileReadsAsNothing) {
  const char *replies[] = {"no such user", "<Config><Platform>1</Platform>", "<html><body>error</body></html>",
                           "<?xml version=\"1.0\"?>", "<Config><MyServer></MyView></Config>"};
  for (const char *reply : replies) EXPECT_FALSE(ProfileFile::parse(reply, true)) << reply;
}

TEST(NodeTreeParser, JoinsPiecesAndListsRepeatedElements) {
  const auto tree = sb::NodeTreeParser::parse("<R a=\"1\"><V>x &amp; y</V><V>z</V><E/><N><C>c</C></N></R>");
  ASSERT_TRUE(tree);
  const QVariantMap root = tree->value(QStringLiteral("R")).toMap();
  EXPECT_EQ(root.value(QStringLiteral("a")).toString(), QStringLiteral("1"));
  const QVariantList values = root.value(QStringLiteral("V")).toList();
  ASSERT_EQ(values.size(), 2);
  EXPECT_EQ(values[0].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("x & y"));
  EXPECT_EQ(values[1].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("z"));
  EXPECT_EQ(root.value(QStringLiteral("E")).toMap().value(QStringLiteral("text")), QVariant(QString()));
  EXPECT_FALSE(root.value(QStringLiteral("N")).toMap().contains(QStringLiteral("text")));
  EXPECT_FALSE(root.contains(QStringLiteral("text")));
}

// A reply nested as deep as the download cap allows would build a tree whose
// release recurses once per level: anything deeper than the limit is refused
// before it is built, and a profile at the limit still reads.
TEST(NodeTreeParser, RefusesNestingDeeperThanItsLimit) {
  const auto nested = [](int depth) {
    QByteArray text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    text += 'x';
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
  };
  const auto atLimit = sb::NodeTreeParser::parse(nested(sb::NodeTreeParser::kMaxDepth));
  ASSERT_TRUE(atLimit);
  QVariantMap node = *atLimit;
  for (int i = 0; i < sb::NodeTreeParser::kMaxDepth; ++i) node = node.value(QStringLiteral("a")).toMap();
  EXPECT_EQ(node.value(QStringLiteral("text")).toString(), QStringLiteral("x"));

  EXPECT_FALSE(sb::NodeTreeParser::parse(nested(sb::NodeTreeParser::kMaxDepth + 1)));
  // 4 MiB of opening tags, the size of the largest reply the account client takes.
  EXPECT_FALSE(sb::NodeTreeParser::parse(nested(4 * 1024 * 1024 / 7)));
  EXPECT_FALSE(ProfileFile::parse(nested(4 * 1024 * 1024 / 7), true));
}

}  // namespace
