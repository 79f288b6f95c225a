// The first-generation schema read and written in memory: the tolerant
// readers (order, duplicates, unknown children, xsi:type families, members
// held by value, float arrays), the writers, and the conversions between
// schema trees and result classes in both directions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CorporateServerSoapH.h"
#include "SoapTestSupport.h"
#include "engine/soap/firstgen/Borea1XConversion.h"

using namespace Borea1X;
using SoapTest::Context;
namespace CS = CorporateServerSoap;

namespace {

// Adapts a generated soap_in reader to the one-argument callable that SoapTest::readXml expects.
// The null tag lets the root element have whatever name the test gives it, and the null object
// makes the reader allocate the result in the soap context. The context therefore owns the
// returned tree: callers must not delete it or use it after the Context is gone. A caller that
// does not need the error code leaves error null.
template <class T>
T *read(struct soap *s, const std::string &xml, T *(*reader)(struct soap *, const char *, T *, const char *),
        int *error = nullptr) {
  return SoapTest::readXml<T>(
      s, xml, [reader](struct soap *c) { return reader(c, nullptr, nullptr, nullptr); }, error);
}

CS::View *readView(struct soap *s, const std::string &xml) { return read<CS::View>(s, xml, CS::soap_in_View); }

TEST(FirstGenSchema, ViewItemsAreCreatedByTheirXsiType) {
  Context s;
  // Each item covers one way of naming the class: a bare type name, a name with the prefix rp:, no
  // type at all, and a type the schema does not have. The second item also gives centerY before
  // centerX, and the last has an unknown child with a nested element, which must be skipped as a
  // whole without losing row.
  CS::View *v = readView(s,
                         "<View><viewItemList><item xsi:type=\"PanoViewItem\"><dEyeRotateH>1.5</dEyeRotateH></item>"
                         "<item xsi:type=\"rp:EMapViewItem\"><centerY>2</centerY><centerX>1</centerX></item>"
                         "<item><row>4</row></item>"
                         "<item xsi:type=\"NoSuchItem\"><row>3</row><unknown><deep/></unknown></item>"
                         "</viewItemList></View>");
  ASSERT_NE(v, nullptr);
  // ASSERT ends the test here when the count is wrong, so the indexing below cannot run past the
  // end of the vector.
  ASSERT_EQ(v->viewItemList.item.size(), 4u);
  EXPECT_EQ(v->viewItemList.item[0]->soap_type(), SOAP_TYPE_CorporateServerSoap_PanoViewItem);
  EXPECT_DOUBLE_EQ(static_cast<CS::PanoViewItem *>(v->viewItemList.item[0])->dEyeRotateH, 1.5);
  // The list holds base class pointers, so the cast on the next line is valid only if the reader
  // really created this class. ASSERT stops the test before a wrong cast is used.
  ASSERT_EQ(v->viewItemList.item[1]->soap_type(), SOAP_TYPE_CorporateServerSoap_EMapViewItem);
  auto *emap = static_cast<CS::EMapViewItem *>(v->viewItemList.item[1]);
  EXPECT_DOUBLE_EQ(emap->centerX, 1);
  EXPECT_DOUBLE_EQ(emap->centerY, 2);
  // A missing type and an unknown type both fall back to the base class ViewItem. Neither one
  // fails the read nor leaves a null entry in the list.
  EXPECT_EQ(v->viewItemList.item[2]->soap_type(), SOAP_TYPE_CorporateServerSoap_ViewItem);
  EXPECT_EQ(v->viewItemList.item[3]->soap_type(), SOAP_TYPE_CorporateServerSoap_ViewItem);
  EXPECT_EQ(v->viewItemList.item[3]->row, 3);
}

TEST(FirstGenSchema, ToleratesOrderDuplicatesAndShortArrays) {
  Context s;
  CS::View *v = readView(s,
                         "<View><viewItemList><item xsi:type=\"SingleStreamViewItem\">"
                         "<positionPanView SOAP-ENC:arrayType=\"xsd:float[4]\"><item>1.5</item><item>2.5</item>"
                         "</positionPanView><src xsi:type=\"TransformedStreamSrc\"><profileId>7</profileId>"
                         "<transMatrix><item>9</item></transMatrix></src></item></viewItemList>"
                         "<selected>true</selected><name>first</name><name>second</name><viewId>18446744073709551615"
                         "</viewId><index>2</index></View>");
  ASSERT_NE(v, nullptr);
  // When an element that may occur once is repeated, the first value wins: the later "second" does
  // not overwrite it.
  EXPECT_EQ(v->name, "first");
  // This is 2^64 - 1, the largest unsigned 64-bit value. An id parsed through a signed 64-bit
  // integer or a double would not come back equal.
  EXPECT_EQ(v->viewId, 18446744073709551615ULL);
  EXPECT_EQ(v->index, 2u);
  EXPECT_TRUE(v->selected);
  auto *item = static_cast<CS::SingleStreamViewItem *>(v->viewItemList.item.at(0));
  ASSERT_EQ(item->soap_type(), SOAP_TYPE_CorporateServerSoap_SingleStreamViewItem);
  EXPECT_FLOAT_EQ(item->positionPanView[0], 1.5f);
  EXPECT_FLOAT_EQ(item->positionPanView[1], 2.5f);
  // The XML announces four floats but supplies two. The missing tail must read as zero, not as
  // leftover memory, and the short array must not make the read fail.
  EXPECT_FLOAT_EQ(item->positionPanView[2], 0);
  EXPECT_FLOAT_EQ(item->positionPanView[3], 0);
  // A class held by value is read as its own class whatever xsi:type says.
  EXPECT_EQ(item->src.soap_type(), SOAP_TYPE_CorporateServerSoap_StreamSrc);
  // The element claims a derived type and carries a transMatrix child as well. Neither may stop
  // the members of StreamSrc itself from being read. Storage for src is part of the item, so there
  // is no room to put a larger derived object there.
  EXPECT_EQ(item->src.profileId, 7);
}

TEST(FirstGenSchema, PtzCommandsReadAsTheirClass) {
  Context s;
  // Each row pairs a command element with the class that must come out of it. The last two rows
  // expect the base class, one because there is no xsi:type and one because the type is unknown.
  struct Row {
    const char *xml;
    long type;
  } rows[] = {
      {"<ptzCommand xsi:type=\"Stop\"/>", SOAP_TYPE_CorporateServerSoap_Stop},
      {"<ptzCommand xsi:type=\"Rectangle\"><x>5</x></ptzCommand>", SOAP_TYPE_CorporateServerSoap_Rectangle},
      {"<ptzCommand/>", SOAP_TYPE_CorporateServerSoap_PTZCommand},
      {"<ptzCommand xsi:type=\"Unknown\"><presetNo>1</presetNo></ptzCommand>",
       SOAP_TYPE_CorporateServerSoap_PTZCommand},
  };
  for (const Row &r : rows) {
    // Reset for each row, so that the failure message shows the code of this row and not one left
    // by an earlier read.
    int error = 0;
    // The reader of the base class is used for all rows. It picks the derived class from xsi:type
    // and returns it through a PTZCommand pointer, which is why soap_type() is needed to tell what
    // was created.
    CS::PTZCommand *c = read<CS::PTZCommand>(s, r.xml, CS::soap_in_PTZCommand, &error);
    ASSERT_NE(c, nullptr) << r.xml << " error " << error;
    EXPECT_EQ(c->soap_type(), r.type) << r.xml;
    if (r.type == SOAP_TYPE_CorporateServerSoap_Stop) {
      auto *stop = static_cast<CS::Stop *>(c);
      // Optional members are held by pointer. An absent child leaves the pointer null, which keeps
      // "not sent" distinct from a value of zero.
      EXPECT_EQ(stop->pan, nullptr);
      EXPECT_EQ(stop->focus, nullptr);
    }
    if (r.type == SOAP_TYPE_CorporateServerSoap_Rectangle) {
      EXPECT_EQ(static_cast<CS::Rectangle *>(c)->x, 5);
      // The x child was sent and speedLevel was not, so within one object a given member has its
      // value while an absent optional one stays null.
      EXPECT_EQ(static_cast<CS::Rectangle *>(c)->speedLevel, nullptr);
    }
  }
}

TEST(FirstGenSchema, DispatcherReadsElementsNamedByTheirType) {
  Context s;
  // The dispatcher returns a void pointer, so this output is what tells which class the pointer
  // may be cast to.
  int type = 0;
  int error = 0;
  void *obj = SoapTest::readXml<void>(
      s, "<Sensor><numberOfStream>2</numberOfStream></Sensor>",
      [&type](struct soap *c) { return CS::soap_getelement(c, nullptr, &type); }, &error);
  ASSERT_NE(obj, nullptr) << error;
  EXPECT_EQ(type, SOAP_TYPE_CorporateServerSoap_Sensor);
  EXPECT_EQ(static_cast<CS::Sensor *>(obj)->numberOfStream, 2);
}

// The schema's test pair has no namespace prefix: the dispatcher knows both
// elements by their bare names, and they are written without one.
TEST(FirstGenSchema, UnprefixedTestPairIsReadAndWrittenByItsBareNames) {
  Context s;
  int type = 0;
  int error = 0;
  // Reads whatever element comes first in the XML. Results go out through the captured type and
  // error, which each call may overwrite, so they have to be checked before the next call.
  const auto readAny = [&](const std::string &xml) {
    return SoapTest::readXml<void>(
        s, xml, [&type](struct soap *c) { return CS::soap_getelement(c, nullptr, &type); }, &error);
  };
  void *obj = readAny("<TestFunc><iInput>-7</iInput></TestFunc>");
  ASSERT_NE(obj, nullptr) << error;
  ASSERT_EQ(type, SOAP_TYPE_CorporateServerSoap_TestFunc);
  EXPECT_EQ(static_cast<CS::TestFunc *>(obj)->iInput, -7);
  obj = readAny("<TestFuncResponse><iRet>3</iRet></TestFuncResponse>");
  ASSERT_NE(obj, nullptr) << error;
  ASSERT_EQ(type, SOAP_TYPE_CorporateServerSoap_TestFuncResponse);
  const auto *response = static_cast<CS::TestFuncResponse *>(obj);
  ASSERT_NE(response->iRet, nullptr);
  EXPECT_EQ(*response->iRet, 3);
  // The same element without its child: iRet must be null here, where the previous read gave a
  // pointer to 3.
  obj = readAny("<TestFuncResponse/>");
  ASSERT_NE(obj, nullptr) << error;
  EXPECT_EQ(static_cast<CS::TestFuncResponse *>(obj)->iRet, nullptr);

  CS::TestFunc request;
  request.iInput = 12;
  std::string xml =
      SoapTest::writeXml(s, [&](struct soap *c) { return CS::soap_put_TestFunc(c, &request, "TestFunc", ""); });
  // With a start position of 0, rfind can match nowhere but at the beginning, so this is a "starts
  // with" test. A prefixed tag such as <x:TestFunc would give npos instead of 0.
  EXPECT_EQ(SoapTest::startTag(xml, "TestFunc").rfind("<TestFunc", 0), 0u) << xml;
  // The search begins at the closing bracket of the start tag, so attributes on that tag do not
  // matter, while the content and the end tag must match exactly.
  EXPECT_NE(xml.find("><iInput>12</iInput></TestFunc>"), std::string::npos) << xml;
  CS::TestFuncResponse empty;
  // Set by hand because soap_default is not called on this object, and the writer looks at the
  // pointer to decide whether there is a child to write.
  empty.iRet = nullptr;
  xml = SoapTest::writeXml(
      s, [&](struct soap *c) { return CS::soap_put_TestFuncResponse(c, &empty, "TestFuncResponse", ""); });
  EXPECT_NE(xml.find("<TestFuncResponse"), std::string::npos) << xml;
  // A null pointer writes no child element at all, which mirrors the empty response read above.
  EXPECT_EQ(SoapTest::childNames(xml, "TestFuncResponse"), std::vector<std::string>{}) << xml;
}

TEST(FirstGenSchema, FloatArraysAndDerivedClassesAreWrittenWithTheirTypes) {
  Context s;
  CS::SingleStreamViewItem item;
  // The writer goes through the members of the item, so they need defined values first. After this
  // call the test changes a single float.
  item.soap_default(s);
  // Setting the last of four entries shows that the writer emits the whole array: the three before
  // it are still written as item elements.
  item.positionZoomView[3] = 2.5f;
  const std::string xml = SoapTest::writeXml(s, [&](struct soap *c) { return item.soap_out(c, "item", 0, nullptr); });
  EXPECT_NE(SoapTest::startTag(xml, "item").find("xsi:type=\"SingleStreamViewItem\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("arrayType=\"xsd:float[4]\""), std::string::npos) << xml;
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas and
  // passing too many arguments to the macro.
  EXPECT_EQ(SoapTest::childNames(xml, "positionZoomView"), (std::vector<std::string>{"item", "item", "item", "item"}));
  // A class held by value is written as exactly its class.
  EXPECT_EQ(SoapTest::startTag(xml, "src").find("xsi:type"), std::string::npos) << xml;
  // row belongs to the base class ViewItem, so inherited members are written ahead of those the
  // derived class adds.
  EXPECT_EQ(SoapTest::childNames(xml, "item").front(), "row");
}

// ---------------------------------------------------------------------------
// Conversions

BOREA_EntityId eid(unsigned c, unsigned l) {
  BOREA_EntityId id;
  id.centralId = c;
  id.localId = l;
  return id;
}

// Builds a map with one sub-indicator of each kind, including a nested map. entityType is set by
// hand beside each class because the conversion receives a base pointer and chooses the schema
// class by this code; code and class must agree. description stays unset on the map so that the
// round trip can check a missing text.
std::unique_ptr<BOREA_EMapIndicator> sampleMap() {
  auto map = std::make_unique<BOREA_EMapIndicator>();
  map->entityType = kEntityEMapIndicator;
  map->id = eid(1, 60);
  map->name = std::string("Floor 1");
  map->imageId = 5;
  map->subIconScale = 2;
  map->scaledWidth = 800;
  map->flip = true;
  auto cam = std::make_unique<BOREA_SensorIndicator>();
  cam->entityType = kEntitySensorIndicator;
  cam->associateSensorId = eid(1, 11);
  cam->fovSweepAngle = 45;
  cam->showFOV = true;
  cam->relativePosX = 12;
  map->subIndicatorList.push_back(std::move(cam));
  auto server = std::make_unique<BOREA_ServerIndicator>();
  server->entityType = kEntityServerIndicator;
  server->associateServerId = eid(1, 2);
  server->description = std::string("rack");
  map->subIndicatorList.push_back(std::move(server));
  auto io = std::make_unique<BOREA_IOIndicator>();
  io->entityType = kEntityIOIndicator;
  io->associateIOId = eid(1, 12);
  map->subIndicatorList.push_back(std::move(io));
  auto pos = std::make_unique<BOREA_POSIndicator>();
  pos->entityType = kEntityPOSIndicator;
  pos->associatePOSId = eid(1, 13);
  map->subIndicatorList.push_back(std::move(pos));
  // The nested map makes the conversion recurse. Its imageId of 6 differs from the outer 5, so
  // mixing up the two levels would show.
  auto sub = std::make_unique<BOREA_EMapIndicator>();
  sub->entityType = kEntityEMapIndicator;
  sub->imageId = 6;
  map->subIndicatorList.push_back(std::move(sub));
  return map;
}

// The tree goes from result classes to schema classes, to XML, back to schema classes and back to
// result classes, so a member lost in any of the four steps fails the comparison at the end.
TEST(FirstGenConversion, EMapTreeRoundTripsThroughTheWire) {
  Context s;
  auto map = sampleMap();
  CS::Entity *soapMap = nullptr;
  BOREA_Entity *source = map.get();
  Borea1XConversion::convertEntityToSoap(s, soapMap, source);
  ASSERT_NE(soapMap, nullptr);
  const std::string xml =
      SoapTest::writeXml(s, [&](struct soap *c) { return soapMap->soap_out(c, "item", 0, nullptr); });
  // The XML is read with the reader of the base class Entity, so the map class can be restored
  // only from the xsi:type that the writer put on the element.
  CS::Entity *readBack = read<CS::Entity>(s, xml, CS::soap_in_Entity);
  ASSERT_NE(readBack, nullptr) << xml;
  // Ownership differs between the two sides: the result tree belongs to this unique_ptr, while the
  // schema trees belong to the context.
  std::unique_ptr<BOREA_Entity> back;
  Borea1XConversion::convertEntity(back, readBack);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->entityType, kEntityEMapIndicator);
  auto *m = static_cast<BOREA_EMapIndicator *>(back.get());
  EXPECT_EQ(m->id, eid(1, 60));
  EXPECT_EQ(*m->name, "Floor 1");
  EXPECT_FALSE(m->description.has_value());
  EXPECT_EQ(m->imageId, 5);
  EXPECT_EQ(m->subIconScale, 2);
  EXPECT_EQ(m->scaledWidth, 800);
  EXPECT_TRUE(m->flip);
  ASSERT_EQ(m->subIndicatorList.size(), 5u);
  // The order must match the order in which sampleMap adds its indicators. The casts below rely on
  // it too, for instance index 3 being the POS indicator.
  const std::vector<int> types = {kEntitySensorIndicator, kEntityServerIndicator, kEntityIOIndicator,
                                  kEntityPOSIndicator, kEntityEMapIndicator};
  for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(m->subIndicatorList[i]->entityType, types[i]);
  auto *cam = static_cast<BOREA_SensorIndicator *>(m->subIndicatorList[0].get());
  EXPECT_EQ(cam->associateSensorId, eid(1, 11));
  EXPECT_EQ(cam->fovSweepAngle, 45);
  EXPECT_TRUE(cam->showFOV);
  EXPECT_EQ(cam->relativePosX, 12);
  EXPECT_EQ(*m->subIndicatorList[1]->description, "rack");
  EXPECT_EQ(static_cast<BOREA_POSIndicator *>(m->subIndicatorList[3].get())->associatePOSId, eid(1, 13));
  EXPECT_EQ(static_cast<BOREA_EMapIndicator *>(m->subIndicatorList[4].get())->imageId, 6);
}

TEST(FirstGenConversion, UnmappedCodesLeaveEmptyEntries) {
  Context s;
  BOREA_PanoramaUnit unit;
  unit.entityType = kEntityPanoramaUnit;
  auto sensor = std::make_unique<BOREA_Sensor>();
  sensor->entityType = kEntitySensor;  // sensors never travel back
  unit.childEntityList.push_back(std::move(sensor));
  unit.childEntityList.push_back(nullptr);
  CS::Entity *out = nullptr;
  Borea1XConversion::convertEntityToSoap(s, out, &unit);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->soap_type(), SOAP_TYPE_CorporateServerSoap_PanoramaUnit);
  auto *group = static_cast<CS::PanoramaUnit *>(out);
  // An entry that cannot be converted keeps its place as a null pointer instead of being dropped,
  // so two children in give two slots out. Code that walks such a list has to expect nulls.
  ASSERT_EQ(group->childEntityList.item.size(), 2u);
  EXPECT_EQ(group->childEntityList.item[0], nullptr);
  EXPECT_EQ(group->childEntityList.item[1], nullptr);

  BOREA_Entity unknown;
  unknown.entityType = 1;
  CS::Entity *none = nullptr;
  Borea1XConversion::convertEntityToSoap(s, none, &unknown);
  // For a code without a mapping the converter creates nothing, and the caller's pointer is still
  // null afterwards.
  EXPECT_EQ(none, nullptr);

  // Base and unmapped schema classes make no result object.
  for (CS::Entity *e :
       {static_cast<CS::Entity *>(CS::soap_new_Entity(s)), static_cast<CS::Entity *>(CS::soap_new_Group(s)),
        static_cast<CS::Entity *>(CS::soap_new_CarouselUnit(s)), static_cast<CS::Entity *>(CS::soap_new_User(s)),
        static_cast<CS::Entity *>(CS::soap_new_Indicator(s))}) {
    std::unique_ptr<BOREA_Entity> slot;
    Borea1XConversion::convertEntity(slot, e);
    EXPECT_EQ(slot, nullptr);
  }
}

// Builds a tree of folders in which each one above depth 2 has two children. Starting at depth 0
// this gives 1 + 2 + 4 = 7 folders, each with two views of six items. expectSameFolder checks
// several values set here as literals, so both functions must be changed together.
std::unique_ptr<BOREA_ViewFolder> sampleFolder(int depth) {
  auto f = std::make_unique<BOREA_ViewFolder>();
  f->index = depth;
  f->expanded = depth % 2 == 0;
  // The root gets no name, which lets the test check how an unset name travels; folders below it
  // are named after their depth.
  if (depth > 0) f->name = "folder " + std::to_string(depth);
  for (int i = 0; i < 2; ++i) {
    BOREA_View v;
    v.index = i;
    v.viewId = 1000ULL * depth + i;
    // The first view of each folder has an empty name and the second a real one, to show that an
    // empty view name survives.
    v.name = i == 0 ? std::string() : "view " + std::to_string(i);
    auto single = std::make_unique<BOREA_SingleStreamViewItem>();
    single->viewItemType = kSingleStreamViewItem;
    single->src.sensorEntityId = eid(1, 11);
    // A single nonzero entry in the middle of the array reveals values that move to another index.
    // 0.25 is exact in binary, so no rounding gets in the way.
    single->positionTiltView[2] = 0.25f;
    single->rowSpan = 2;
    v.viewItemList.push_back(std::move(single));
    auto emap = std::make_unique<BOREA_EMapViewItem>();
    emap->viewItemType = kEMapViewItem;
    emap->zoomRatio = 1.5;
    emap->centerX = 0.25;
    emap->centerY = 0.75;
    emap->col = 1;
    v.viewItemList.push_back(std::move(emap));
    auto carousel = std::make_unique<BOREA_CarouselViewItem>();
    carousel->viewItemType = kCarouselViewItem;
    carousel->displayDuration = 9;
    carousel->digitalPTZ.z = 3;
    v.viewItemList.push_back(std::move(carousel));
    auto pano = std::make_unique<BOREA_PanoViewItem>();
    pano->viewItemType = kPanoViewItem;
    pano->panoramaId = eid(1, 41);
    v.viewItemList.push_back(std::move(pano));
    auto io = std::make_unique<BOREA_IOViewItem>();
    io->viewItemType = kIOViewItem;
    io->ioDeviceId = eid(1, 12);
    v.viewItemList.push_back(std::move(io));
    // The plain base item sets no viewItemType and keeps the class default, which covers the item
    // that has no class of its own.
    auto plain = std::make_unique<BOREA_ViewItem>();
    plain->orderNumber = 6;
    plain->isNotVisible = true;
    v.viewItemList.push_back(std::move(plain));
    f->viewList.push_back(std::move(v));
  }
  BOREA_ViewCarousel c;
  c.index = 3;
  c.viewCarouselId = 77;
  c.displayDuration = 15;
  // The carousel refers to the two views of its own folder by id. At depth 1 the list is {1000,
  // 1001}, the same numbers the loop above gave to those views.
  c.referenceViewIDList = {1000ULL * depth, 1000ULL * depth + 1};
  f->viewCarouselList.push_back(c);
  if (depth < 2) {
    f->viewFolderList.push_back(sampleFolder(depth + 1));
    f->viewFolderList.push_back(sampleFolder(depth + 1));
  }
  return f;
}

// Compares the original folder a with the read-back folder b, including subfolders. It returns
// void because the fatal ASSERT macros need that. A failing ASSERT leaves just the current call,
// so after a size mismatch in one subfolder the caller still goes on to its siblings.
void expectSameFolder(const BOREA_ViewFolder &a, const BOREA_ViewFolder &b) {
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.expanded, b.expanded);
  EXPECT_EQ(a.name, b.name);
  ASSERT_EQ(a.viewList.size(), b.viewList.size());
  for (std::size_t i = 0; i < a.viewList.size(); ++i) {
    const BOREA_View &va = a.viewList[i];
    const BOREA_View &vb = b.viewList[i];
    EXPECT_EQ(va.viewId, vb.viewId);
    EXPECT_EQ(va.name, vb.name);
    ASSERT_EQ(va.viewItemList.size(), vb.viewItemList.size());
    for (std::size_t j = 0; j < va.viewItemList.size(); ++j) {
      const BOREA_ViewItem &ia = *va.viewItemList[j];
      const BOREA_ViewItem &ib = *vb.viewItemList[j];
      EXPECT_EQ(ia.viewItemType, ib.viewItemType);
      EXPECT_EQ(ia.rowSpan, ib.rowSpan);
      EXPECT_EQ(ia.col, ib.col);
      EXPECT_EQ(ia.orderNumber, ib.orderNumber);
      EXPECT_EQ(ia.isNotVisible, ib.isNotVisible);
      // The members shared by all items are compared above; this part checks what each derived
      // class adds. Several cases compare b with the literal from sampleFolder, so they also catch
      // a value that was lost in both trees.
      switch (ia.viewItemType) {
        case kSingleStreamViewItem:
          EXPECT_EQ(static_cast<const BOREA_SingleStreamViewItem &>(ia).src.sensorEntityId,
                    static_cast<const BOREA_SingleStreamViewItem &>(ib).src.sensorEntityId);
          EXPECT_FLOAT_EQ(static_cast<const BOREA_SingleStreamViewItem &>(ib).positionTiltView[2], 0.25f);
          break;
        case kEMapViewItem: {
          auto &e = static_cast<const BOREA_EMapViewItem &>(ib);
          EXPECT_DOUBLE_EQ(e.zoomRatio, 1.5);
          EXPECT_DOUBLE_EQ(e.centerX, 0.25);
          EXPECT_DOUBLE_EQ(e.centerY, 0.75);
          break;
        }
        case kCarouselViewItem:
          EXPECT_EQ(static_cast<const BOREA_CarouselViewItem &>(ib).displayDuration, 9);
          EXPECT_DOUBLE_EQ(static_cast<const BOREA_CarouselViewItem &>(ib).digitalPTZ.z, 3);
          break;
        case kPanoViewItem:
          EXPECT_EQ(static_cast<const BOREA_PanoViewItem &>(ib).panoramaId, eid(1, 41));
          break;
        case kIOViewItem:
          EXPECT_EQ(static_cast<const BOREA_IOViewItem &>(ib).ioDeviceId, eid(1, 12));
          break;
        // Plain items have nothing beyond the base members already compared.
        default:
          break;
      }
    }
  }
  ASSERT_EQ(a.viewCarouselList.size(), b.viewCarouselList.size());
  for (std::size_t i = 0; i < a.viewCarouselList.size(); ++i) {
    EXPECT_EQ(a.viewCarouselList[i].viewCarouselId, b.viewCarouselList[i].viewCarouselId);
    EXPECT_EQ(a.viewCarouselList[i].referenceViewIDList, b.viewCarouselList[i].referenceViewIDList);
  }
  ASSERT_EQ(a.viewFolderList.size(), b.viewFolderList.size());
  for (std::size_t i = 0; i < a.viewFolderList.size(); ++i)
    expectSameFolder(*a.viewFolderList[i], *b.viewFolderList[i]);
}

TEST(FirstGenConversion, ViewFolderThreeLevelsDeepRoundTripsThroughTheWire) {
  Context s;
  auto folder = sampleFolder(0);
  // This converter fills an object that the caller supplies, since a folder has one possible
  // schema class. The entity converter has to choose the class and therefore sets a pointer
  // instead.
  CS::ViewFolder *soapFolder = CS::soap_new_ViewFolder(s);
  Borea1XConversion::convertViewFolderToSoap(s, *soapFolder, *folder);
  const std::string xml =
      SoapTest::writeXml(s, [&](struct soap *c) { return soapFolder->soap_out(c, "viewFolder", 0, nullptr); });
  // Wire order of a folder: index, name, expanded, then its three lists.
  EXPECT_EQ(SoapTest::childNames(xml, "viewFolder"),
            (std::vector<std::string>{"index", "name", "expanded", "viewFolderList", "viewList", "viewCarouselList"}));
  CS::ViewFolder *readBack = read<CS::ViewFolder>(s, xml, CS::soap_in_ViewFolder);
  ASSERT_NE(readBack, nullptr);
  BOREA_ViewFolder back;
  Borea1XConversion::convertViewFolder(back, *readBack);
  expectSameFolder(*folder, back);
  // Empty view names stay present; an empty folder name has no value.
  EXPECT_EQ(back.viewList[0].name, "");
  // The root's name element is on the wire, as the list of children above shows, although the
  // source had no name. Reading it back must still give an optional without a value, not an empty
  // string.
  EXPECT_FALSE(back.name.has_value());
  // Both children of the root are built with depth 1, so the second one is called "folder 1" as
  // well.
  EXPECT_EQ(*back.viewFolderList[1]->name, "folder 1");
}

}  // namespace
