// The stable type numbers of the management binding: every number that the
// agents compare or the setting cache files under maps to the generated
// constant of the right class or response element, and back.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "SoapTestSupport.h"
#include "engine/soap/management/support/ManagementTypeIds.h"

using namespace SoapTest;
using SoapBindings::ManagementTypeEntry;
using SoapBindings::ManagementTypeId;

namespace {

// The numbers the agents and the cache were written against, as listed for
// them: 22 classes and 22 cached response elements.
const std::map<int, std::string> kExpected = {
    {101, "ViewItem"},
    {105, "SingleStreamViewItem"},
    {109, "MetadataNodeViewItem"},
    {114, "CarouselViewItem"},
    {119, "PanoViewItem"},
    {122, "EMapViewItem"},
    {125, "IOViewItem"},
    {246, "VideoPopupActionParameter"},
    {592, "ManageServer"},
    {718, "RecordingServer"},
    {720, "VideoDevice"},
    {721, "IODevice"},
    {725, "Camera"},
    {728, "DigitalInput"},
    {729, "OutputRelay"},
    {730, "Microphone"},
    {731, "Speaker"},
    {733, "PTZMotor"},
    {840, "MetadataServer"},
    {841, "MetadataNode"},
    {846, "MetadataSourceDevice"},
    {1034, "EMapIndicator"},
    {153, "rp__getViewLayoutListResponse"},
    {167, "rp__getViewTreeResponse"},
    {187, "rp__getViewProfileTreeResponse"},
    {312, "rp__getEventCouplesListResponse"},
    {338, "rp__getSupportedEventActionListResponse"},
    {350, "rp__getEventActionItemListResponse"},
    {380, "rp__getCustomEventListResponse"},
    {390, "rp__getMatrixListResponse"},
    {402, "rp__getMatrixsResponse"},
    {466, "rp__getUserListResponse"},
    {515, "rp__getAccessRightBitStreamTableResponse"},
    {544, "rp__getCurrentRoleResponse"},
    {824, "rp__getCameraAssociateListResponse"},
    {902, "rp__getMetadataSourceNodeAdditionalParameterResponse"},
    {922, "rp__getSupportMetadataPluginInfoResponse"},
    {932, "rp__getMetadataSourceNodeTagResponse"},
    {988, "rp__getServerListResponse"},
    {1000, "rp__getDeviceListResponse"},
    {1038, "rp__getEMapTreeListResponse"},
    {1043, "rp__getEMapImageIDListResponse"},
    {1047, "rp__getEMapIconImageIDListResponse"},
    {1101, "rp__getPanoramaListResponse"},
};

// The element name on the wire of a name in code (rp__x is rp:x).
std::string elementName(const std::string &name) {
  return name.compare(0, 4, "rp__") == 0 ? "rp:" + name.substr(4) : name;
}

}  // namespace

TEST(ManagementTypeIds, EveryListedNumberMapsToItsOwnGeneratedConstant) {
  std::size_t count = 0;
  const ManagementTypeEntry *table = SoapBindings::managementTypeTable(&count);
  ASSERT_EQ(count, kExpected.size());
  std::set<long> constants;
  for (std::size_t i = 0; i < count; ++i) {
    const ManagementTypeEntry &e = table[i];
    const auto it = kExpected.find(static_cast<int>(e.id));
    ASSERT_NE(it, kExpected.end()) << static_cast<int>(e.id);
    EXPECT_EQ(it->second, e.name);
    EXPECT_EQ(e.isClass, std::string(e.name).compare(0, 4, "rp__") != 0) << e.name;
    EXPECT_TRUE(constants.insert(e.soapType).second) << e.name << " shares its generated type";
    EXPECT_EQ(SoapBindings::managementSoapType(e.id), e.soapType);
    ManagementTypeId back;
    ASSERT_TRUE(SoapBindings::managementTypeId(e.soapType, &back)) << e.name;
    EXPECT_EQ(back, e.id);
  }
  EXPECT_FALSE(SoapBindings::managementTypeId(SOAP_TYPE_OrvoBoreaManagementService_Entity, nullptr));
  EXPECT_EQ(SoapBindings::managementSoapType(static_cast<ManagementTypeId>(4711)), 0);
}

// The generated constant names the type it should: an element of that name
// read through the binding's dispatcher comes back under the constant, and a
// class object answers it through any base-class pointer.
TEST(ManagementTypeIds, ConstantsNameTheTypesTheAgentsExpect) {
  std::size_t count = 0;
  const ManagementTypeEntry *table = SoapBindings::managementTypeTable(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const ManagementTypeEntry &e = table[i];
    Context ctx;
    int type = 0;
    int error = 0;
    const std::string tag = elementName(e.name);
    void *obj = readAny(ctx, "<" + tag + " xmlns:rp=\"urn:x\"/>", &type, &error);
    EXPECT_EQ(type, e.soapType) << e.name;
    // An empty reply element lacks the members its reply requires; it is
    // still named by its own type.
    if (error == SOAP_OCCURS && tag.size() > 8 && tag.compare(tag.size() - 8, 8, "Response") == 0) continue;
    ASSERT_NE(obj, nullptr) << e.name << " error " << error;
    if (e.isClass) {
      // Read as the root class by xsi:type: the object answers its own number.
      Context c2;
      const bool isEntity = static_cast<int>(e.id) >= 592 && static_cast<int>(e.id) != 1034;
      const std::string root = isEntity                         ? "Entity"
                               : static_cast<int>(e.id) == 1034 ? "Indicator"
                               : static_cast<int>(e.id) == 246  ? "ActionParameter"
                                                                : "ViewItem";
      const std::string xml =
          "<" + root + " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"" + e.name + "\"/>";
      int rootType = 0;
      void *base = readAny(c2, xml, &rootType, &error);
      ASSERT_NE(base, nullptr) << e.name << " error " << error;
      long answered = 0;
      if (isEntity || static_cast<int>(e.id) == 1034)
        answered = static_cast<mgmt::Entity *>(base)->soap_type();
      else if (static_cast<int>(e.id) == 246)
        answered = static_cast<mgmt::ActionParameter *>(base)->soap_type();
      else
        answered = static_cast<mgmt::ViewItem *>(base)->soap_type();
      EXPECT_EQ(answered, e.soapType) << e.name << " read as " << root;
      ManagementTypeId id;
      ASSERT_TRUE(SoapBindings::managementTypeId(answered, &id));
      EXPECT_EQ(id, e.id);
    }
  }
}

TEST(ManagementTypeIds, DirectlyBuiltObjectsAnswerTheirOwnNumberThroughABase) {
  std::unique_ptr<mgmt::Indicator> map(new mgmt::EMapIndicator);
  std::unique_ptr<mgmt::Entity> server(new mgmt::ManageServer);
  std::unique_ptr<mgmt::ViewItem> meta(new mgmt::MetadataNodeViewItem);
  EXPECT_EQ(map->soap_type(), SoapBindings::managementSoapType(ManagementTypeId::EMapIndicator));
  EXPECT_EQ(server->soap_type(), SoapBindings::managementSoapType(ManagementTypeId::ManageServer));
  EXPECT_EQ(meta->soap_type(), SoapBindings::managementSoapType(ManagementTypeId::MetadataNodeViewItem));
  // Deleting through the base runs the whole chain (ASan would see a leak of
  // the derived members otherwise).
  auto *sched = new mgmt::YearlySchedule;
  sched->name = std::string(64, 'n');
  sched->info = std::string(64, 'i');
  mgmt::SysConfigBasicDetailItem *base = sched;
  delete base;
}
