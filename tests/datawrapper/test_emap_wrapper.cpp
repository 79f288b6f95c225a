// E-map wrapper: indicator edits by number, associate ids per kind, sub-map
// links and the meta type that carries wrappers between threads.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QVariant>

#include <limits>

#include "src/DataWrapper/EMapWrapper.h"

namespace {

// Builds e-map records by hand, edits them through CEMapWrapper and checks the outcome in the
// record itself or through the wrapper's getters. Records nest: a map is an indicator of kind 7
// whose subIndicatorList holds its children, and a child of that kind is a link to a sub-map. Most
// calls address a child by its position in that list, so inserting or removing one shifts the
// numbers after it. Each test makes its own wrappers and shares no state with the others.
SEMapIndicatorInfo Indicator(int32_t kind, uint64_t id = 0, uint64_t server = 0, uint64_t device = 0) {
  SEMapIndicatorInfo r;
  r.kind = kind;
  r.id = id;
  r.associateServerId = server;
  r.associateDeviceId = device;
  return r;
}

// Nested calls build a tree: MapRecord(1, {MapRecord(10)}) is map 1 with a link to map 10.
SEMapIndicatorInfo MapRecord(uint64_t id, std::vector<SEMapIndicatorInfo> children = {}) {
  SEMapIndicatorInfo r = Indicator(kEMapIndicator, id);
  r.subIndicatorList = std::move(children);
  return r;
}

// Packs kind and id into one number per child, in list order: a link to map 20 gives 7020, a
// camera indicator with id 0 gives 2000. This reads back clearly only for ids below 1000. All
// children are listed, not just links.
std::vector<uint64_t> LinkIds(CEMapWrapper& map) {
  std::vector<uint64_t> ids;
  for (const SEMapIndicatorInfo& e : map.GetRecord()->subIndicatorList) ids.push_back(e.kind * 1000 + e.id);
  return ids;
}

// Kinds 8 and -1 lie just outside the table and answer -1 without adding anything, so the first
// accepted kind still gets number 0. The return value is the new indicator's position.
TEST(EMapWrapperTest, AddIndicatorTakesOnlyKindsOfTheTable) {
  struct Row {
    int32_t kind;
    int32_t number;
  } rows[] = {{8, -1}, {-1, -1}, {2, 0}, {7, 1}, {0, 2}};
  CEMapWrapper map;
  for (const Row& row : rows) EXPECT_EQ(map.AddIndicator(row.kind), row.number) << "kind " << row.kind;
  EXPECT_EQ(map.GetIndicatorCount(), 3);

  // A reference into the list; adding an indicator while it is in use could move the elements and
  // leave it dangling.
  const SEMapIndicatorInfo& camera = map.GetRecord()->subIndicatorList[0];
  EXPECT_EQ(camera.imageId, 0);
  EXPECT_EQ(camera.scaledWidth, 0);
  EXPECT_EQ(camera.relativePosX, 0);
  // A sub-map link starts with other defaults than a camera: image id -1, a size of 60 by 60 and a
  // position of half that, 30 and 30.
  const SEMapIndicatorInfo& sub = map.GetRecord()->subIndicatorList[1];
  EXPECT_EQ(sub.imageId, -1);
  EXPECT_EQ(sub.scaledWidth, 60);
  EXPECT_EQ(sub.scaledHeight, 60);
  EXPECT_EQ(sub.relativePosX, 30);
  EXPECT_EQ(sub.relativePosY, 30);

  EXPECT_STREQ(EMapIndicatorKindName(0), "ServerIndicator");
  EXPECT_STREQ(EMapIndicatorKindName(6), "MetadataNodeIndicator");
  EXPECT_STREQ(EMapIndicatorKindName(7), "EMapIndicator");
  // A kind outside the table gives a null pointer, not an empty text, so callers have to check
  // before using it.
  EXPECT_EQ(EMapIndicatorKindName(8), nullptr);
}

// Values beyond int32 are held at its limits, so 1e20 becomes the maximum, and NaN becomes 0. The
// getter returns the stored whole number: 45.9 comes back as 45.
TEST(EMapWrapperTest, RotateAngleIsTruncatedTowardZero) {
  struct Row {
    double in;
    int32_t stored;
  } rows[] = {{45.9, 45},
              {-45.9, -45},
              {0.5, 0},
              {1e20, std::numeric_limits<int32_t>::max()},
              {-1e20, std::numeric_limits<int32_t>::min()},
              {std::numeric_limits<double>::quiet_NaN(), 0}};
  CEMapWrapper map;
  map.AddIndicator(kEMapCameraIndicator);
  for (const Row& row : rows) {
    ASSERT_TRUE(map.SetIndicatorRotateAngle(0, row.in));
    EXPECT_EQ(map.GetRecord()->subIndicatorList[0].rotateAngle, row.stored) << row.in;
    // Starts at a value that no row can produce, so a getter that answers true without writing is
    // caught.
    double back = 1.5;
    ASSERT_TRUE(map.GetIndicatorRotateAngle(0, &back));
    EXPECT_EQ(back, static_cast<double>(row.stored));
  }
}

TEST(EMapWrapperTest, BadNumbersAndNullOutputsAnswerFalseAndTouchNothing) {
  CEMapWrapper map;
  map.AddIndicator(kEMapCameraIndicator);
  // Values unlike anything the calls could store, so the comparisons after the loop show whether a
  // failed getter wrote to its output.
  int32_t value = 77;
  double angle = 7.5;
  uint64_t a = 5, b = 6;
  // The map holds one indicator, so 1 is the first number past the end.
  for (int32_t number : {-1, 1, std::numeric_limits<int32_t>::min()}) {
    EXPECT_FALSE(map.SetIndicatorIconImageId(number, 1));
    EXPECT_FALSE(map.SetIndicatorPosition(number, 1, 1));
    EXPECT_FALSE(map.SetIndicatorScaledWidth(number, 1));
    EXPECT_FALSE(map.SetIndicatorScaledHeight(number, 1));
    EXPECT_FALSE(map.SetIndicatorRotateAngle(number, 1));
    EXPECT_FALSE(map.SetIndicatorAssociateId(number, 1, 1));
    EXPECT_FALSE(map.GetIndicatorKind(number, &value));
    EXPECT_FALSE(map.GetIndicatorIconImageId(number, &value));
    EXPECT_FALSE(map.GetIndicatorPosition(number, &value, &value));
    EXPECT_FALSE(map.GetIndicatorScaledWidth(number, &value));
    EXPECT_FALSE(map.GetIndicatorScaledHeight(number, &value));
    EXPECT_FALSE(map.GetIndicatorRotateAngle(number, &angle));
    EXPECT_FALSE(map.GetIndicatorAssociateId(number, &a, &b));
  }
  EXPECT_FALSE(map.GetIndicatorKind(0, nullptr));
  // One output is valid and the other null; value must still be 77 afterwards, so a getter may not
  // write the first before it has checked both.
  EXPECT_FALSE(map.GetIndicatorPosition(0, &value, nullptr));
  EXPECT_FALSE(map.GetIndicatorAssociateId(0, nullptr, &b));
  EXPECT_EQ(value, 77);
  EXPECT_EQ(angle, 7.5);
  EXPECT_EQ(a, 5u);
  EXPECT_EQ(b, 6u);

  // An indicator of a kind outside the table (read from a server) has no ids.
  map.GetRecord()->subIndicatorList[0].kind = 42;
  // Number 0 exists and the outputs below are not null, so the kind alone makes these calls fail.
  EXPECT_FALSE(map.SetIndicatorAssociateId(0, 1, 2));
  EXPECT_FALSE(map.GetIndicatorAssociateId(0, &a, &b));
}

// The kind decides which ids of a pair are kept. A server indicator keeps the first, so (70, 71)
// reads back as (70, 0). A link keeps the second, in its own id, so (80, 81) reads back as (0,
// 81). Camera and metadata node indicators keep both.
TEST(EMapWrapperTest, AssociateIdsFollowTheIndicatorKind) {
  CEMapWrapper map(MapRecord(1, {Indicator(kEMapServerIndicator), Indicator(kEMapCameraIndicator),
                                 Indicator(kEMapIndicator), Indicator(kEMapMetadataNodeIndicator)}));
  ASSERT_TRUE(map.SetIndicatorAssociateId(0, 70, 71));
  ASSERT_TRUE(map.SetIndicatorAssociateId(1, 70, 72));
  ASSERT_TRUE(map.SetIndicatorAssociateId(2, 80, 81));
  ASSERT_TRUE(map.SetIndicatorAssociateId(3, 90, 91));

  const std::vector<SEMapIndicatorInfo>& list = map.GetRecord()->subIndicatorList;
  EXPECT_EQ(list[0].associateServerId, 70u);
  EXPECT_EQ(list[0].associateDeviceId, 0u);
  EXPECT_EQ(list[2].id, 81u);
  EXPECT_EQ(list[2].associateServerId, 0u);

  struct Row {
    int32_t number;
    uint64_t first, second;
  } rows[] = {{0, 70, 0}, {1, 70, 72}, {2, 0, 81}, {3, 90, 91}};
  for (const Row& row : rows) {
    uint64_t a = 0, b = 0;
    ASSERT_TRUE(map.GetIndicatorAssociateId(row.number, &a, &b));
    EXPECT_EQ(a, row.first);
    EXPECT_EQ(b, row.second);
    // The search takes the pair as the getter returns it, not as it was set.
    EXPECT_EQ(map.FindIndicator(row.first, row.second), row.number);
  }
  EXPECT_EQ(map.FindIndicator(70, 71), -1);  // the server indicator's device id was not kept
  EXPECT_EQ(map.FindIndicator(80, 81), -1);  // a link is found by (0, linked id)
  EXPECT_EQ(map.FindIndicator(1, 1), -1);
}

TEST(EMapWrapperTest, SubMapLinksAreInsertedFoundAndRemoved) {
  CEMapWrapper parent(MapRecord(1, {Indicator(kEMapCameraIndicator, 0, 5, 6), MapRecord(10)}));
  CEMapWrapper a(MapRecord(20, {Indicator(kEMapIOIndicator)}));
  CEMapWrapper b(MapRecord(30));
  CEMapWrapper unlinked(MapRecord(99));

  parent.InsertSubMap(&a, nullptr);  // front
  EXPECT_EQ(LinkIds(parent), (std::vector<uint64_t>{7020, 2000, 7010}));
  parent.InsertSubMap(&b, &unlinked);  // an e-map that is not linked: front as well
  EXPECT_EQ(LinkIds(parent), (std::vector<uint64_t>{7030, 7020, 2000, 7010}));
  // The same map may be linked more than once; b now stands both in front and behind a.
  parent.InsertSubMap(&b, &a);  // right after the link to a
  EXPECT_EQ(LinkIds(parent), (std::vector<uint64_t>{7030, 7020, 7030, 2000, 7010}));

  // The inserted link is a deep copy: later edits of a do not reach it.
  a.GetRecord()->subIndicatorList.clear();
  // Stops the test on null, since the next line dereferences the result.
  ASSERT_NE(parent.FindSubMapRecord(20), nullptr);
  EXPECT_EQ(parent.FindSubMapRecord(20)->subIndicatorList.size(), 1u);
  EXPECT_EQ(parent.FindSubMapRecord(99), nullptr);

  parent.RemoveSubMap(&b);  // every link to b
  EXPECT_EQ(LinkIds(parent), (std::vector<uint64_t>{7020, 2000, 7010}));
  // Id 0 matches nothing, although the camera indicator in the list has id 0; it is still there as
  // 2000 in the last list.
  EXPECT_FALSE(parent.RemoveSubMapById(0));
  EXPECT_FALSE(parent.RemoveSubMapById(99));
  EXPECT_TRUE(parent.RemoveSubMapById(10));
  EXPECT_EQ(LinkIds(parent), (std::vector<uint64_t>{7020, 2000}));

  // Inserting a map into itself copies its record as it was.
  CEMapWrapper self(MapRecord(40, {Indicator(kEMapCameraIndicator)}));
  self.InsertSubMap(&self, nullptr);
  EXPECT_EQ(self.GetIndicatorCount(), 2);
  // One child and not two: the copy was taken before the link went into the list, so the link does
  // not contain itself.
  EXPECT_EQ(self.FindSubMapRecord(40)->subIndicatorList.size(), 1u);
}

// Only children of the e-map kind stay, here 11 and 12; the camera and IO indicators around them
// go.
TEST(EMapWrapperTest, RemoveNonMapIndicatorsKeepsTheLinksInOrder) {
  CEMapWrapper map(
      MapRecord(1, {Indicator(kEMapCameraIndicator), MapRecord(11), Indicator(kEMapIOIndicator), MapRecord(12)}));
  map.RemoveNonMapIndicators();
  EXPECT_EQ(LinkIds(map), (std::vector<uint64_t>{7011, 7012}));
}

TEST(EMapWrapperTest, RecordTextsAndImageFile) {
  CEMapWrapper map(MapRecord(5));
  map.SetName(QString::fromUtf8("Étage 2"));
  map.SetInfo(QStringLiteral("north wing"));
  map.SetImageId(17);
  map.SetImageFile(QStringLiteral("/tmp/x.jpg"));
  // The record holds the name as UTF-8, where the first letter takes the two bytes C3 89.
  EXPECT_EQ(map.GetRecord()->name, "\xc3\x89tage 2");
  EXPECT_EQ(map.GetName(), QString::fromUtf8("Étage 2"));
  EXPECT_EQ(map.GetInfo(), QStringLiteral("north wing"));
  EXPECT_EQ(map.GetImageId(), 17);
  EXPECT_EQ(map.GetImageFile(), QStringLiteral("/tmp/x.jpg"));
  EXPECT_EQ(map.GetId(), 5u);
  EXPECT_TRUE(CEMapWrapper().GetImageFile().isEmpty());
}

TEST(EMapWrapperTest, WrappersTravelInVariantsAndStreamOnlyWhetherSet) {
  CEMapWrapper map(MapRecord(3));
  // QMetaType::type answers 0 for a name that is not registered, so these lines check the
  // registration by name.
  EXPECT_NE(QMetaType::type("CEMapWrapper*"), 0);
  EXPECT_NE(QMetaType::type("QList<CEMapWrapper*>"), 0);
  EXPECT_NE(QMetaType::type("IEMapDataWrapper*"), 0);

  // The variant holds the pointer and not a copy of the map, so the map has to outlive its use.
  QVariant v = QVariant::fromValue(&map);
  EXPECT_EQ(v.value<CEMapWrapper*>(), &map);

  QByteArray bytes;
  {
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << v;
  }
  QDataStream in(bytes);
  QVariant back;
  in >> back;
  EXPECT_EQ(in.status(), QDataStream::Ok);
  // The variant keeps its type across the stream even though the pointer in it comes back null.
  EXPECT_EQ(back.userType(), qMetaTypeId<CEMapWrapper*>());
  EXPECT_EQ(back.value<CEMapWrapper*>(), nullptr);  // a pointer never crosses a stream
  EXPECT_TRUE(bytes.endsWith(char(1)));             // the one bool: set
}

}  // namespace
