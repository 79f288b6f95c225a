// Every record and operation element of the configuration, access, event and
// view topics: read from its wire form, written, read back and written again.
// The wire forms (tests/soap/topic_elements.txt) give every member a distinct
// value, so a member that is not read, not written or written out of order
// changes the sequence of values. Then instantiation by xsi:type over every
// class family, with no prefix, the rp prefix and a foreign one.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>

#include "SoapTestSupport.h"

using namespace SoapTest;
using namespace OrvoBoreaManagementService;

// Pastes the bare class name onto the generated prefix, so TYPE(Entity) becomes
// SOAP_TYPE_OrvoBoreaManagementService_Entity. The argument has to be the plain identifier,
// because ## joins it as written.
#define TYPE(x) SOAP_TYPE_OrvoBoreaManagementService_##x

namespace {

// One data line of the wire form list, split into its three parts. loadCases fills the members by
// position, so their order here matters.
struct ElementCase {
  // Compared with the test parameter, so it has to be spelled exactly as in the Topics list below.
  std::string topic;
  std::string type;  // identifier: rp__op, BITS32_ValueRange
  // The element alone, without namespace declarations; withNamespaces adds them before it is read.
  std::string xml;
};

// Reads the whole list again on every call. A file that cannot be opened gives an empty vector and
// no error here, so the tests check their counts to keep an empty list from passing.
std::vector<ElementCase> loadCases() {
  std::vector<ElementCase> cases;
  std::ifstream in(SENTROVA_SOAP_TOPIC_ELEMENTS);
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with # are not cases. The empty test has to come first, as
    // the next one looks at the first character.
    if (line.empty() || line[0] == '#') continue;
    // Only the first two spaces separate parts; later ones belong to the XML. With "config rp__op
    // <rp:op a="1"/>", a is 6 and b is 13, so the topic is 6 characters from 0, the type 6
    // characters from 7, and the XML starts at 14. A data line must therefore contain both spaces.
    std::size_t a = line.find(' '), b = line.find(' ', a + 1);
    cases.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return cases;
}

// Puts the namespace declarations into the root start tag, since the stored and built XML uses the
// xsi, SOAP-ENC and rp prefixes without declaring them.
std::string withNamespaces(const std::string &xml) {
  const std::string decls =
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:rp=\"urn:example:borea-rp\"";
  // The first space or > after the opening < ends the root's name: in
  // "<EventActionItem><actionList>" that is index 16, and the declarations, which begin with a
  // space, go in there. A self-closed root needs a space after its name, as createdType writes it,
  // or the insertion point would fall behind the slash.
  std::size_t at = xml.find_first_of(" >", 1);
  return xml.substr(0, at) + decls + xml.substr(at);
}

// Text contents and attribute values in document order (the attributes of
// one start tag sorted, since their order carries nothing), leaving out the
// namespace declarations and the type and array-type attributes, which a
// writer adds or leaves out by its mode.
std::vector<std::string> values(const std::string &xml) {
  static const std::regex tag("<([^/?!][^>]*)>|>([^<]+)<");
  // The name part accepts a colon, so a prefix stays attached to the name. The tests for xmlns,
  // xsi:type and SOAP-ENC: below depend on that.
  static const std::regex attr("([A-Za-z_:-]+)=\"([^\"]*)\"");
  std::vector<std::string> out;
  // Written text is compared from the element the tests ask writeAny to call SOAP, so a prologue
  // before it does not count. Input that has no such tag is scanned from its start.
  std::size_t root = xml.find("<SOAP");
  const std::string body = root == std::string::npos ? xml : xml.substr(root);
  for (std::sregex_iterator it(body.begin(), body.end(), tag), end; it != end; ++it) {
    const std::smatch &m = *it;
    if (m[2].matched) {
      if (m[2].str().find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(m[2]);
      continue;
    }
    const std::string start = m[1];
    std::vector<std::string> attrs;
    for (std::sregex_iterator a(start.begin(), start.end(), attr); a != end; ++a) {
      const std::string name = (*a)[1];
      // rfind with position 0 is a starts-with test: xmlns and xmlns:rp both go, as do all
      // SOAP-ENC: attributes. xsi:type is matched whole, so another xsi attribute such as xsi:nil
      // would still be compared.
      if (name.rfind("xmlns", 0) == 0 || name == "xsi:type" || name.rfind("SOAP-ENC:", 0) == 0) continue;
      // The name is kept with the value, as in typeId=3, so a value that turns up under the wrong
      // attribute makes a difference even if the value itself is right.
      attrs.push_back(name + "=" + (*a)[2].str());
    }
    std::sort(attrs.begin(), attrs.end());
    out.insert(out.end(), attrs.begin(), attrs.end());
  }
  return out;
}

// The element's own type name as the element writer names it.
std::string xmlTypeName(const std::string &id) {
  // Only the leading rp__ is turned into a prefix, so rp__op gives rp:op. Returning here leaves
  // any underscore in the rest of an operation's name as it is.
  if (id.rfind("rp__", 0) == 0) return "rp:" + id.substr(4);
  std::string name = id;
  // A record's underscore stands for a hyphen, which a C++ identifier cannot hold:
  // BITS32_ValueRange is written as BITS32-ValueRange.
  for (char &c : name)
    if (c == '_') c = '-';
  return name;
}

// The parameter is the topic, so each topic is reported as a test of its own and a failure in one
// does not stop the others.
class SoapTopicElements : public ::testing::TestWithParam<std::string> {};

// Takes each case of one topic through read, write, read and write. The first output is compared
// with the input by values, because prefixes and type attributes may differ; the second is
// compared with the first as a whole string.
TEST_P(SoapTopicElements, ReadWrittenReadBackAndWrittenAgainIdentically) {
  int count = 0;
  for (const ElementCase &c : loadCases()) {
    if (c.topic != GetParam()) continue;
    ++count;
    SCOPED_TRACE(c.type);
    // A new context for each case, used for all four steps, so both the first object and the one
    // read back live until the case is done.
    Context ctx;
    int type = 0, error = 0;
    const std::string input = withNamespaces(c.xml);
    void *obj = readAny(ctx, input, &type, &error);
    // An ASSERT leaves the whole test, so the remaining cases of this topic do not run after a
    // failed read or write. The EXPECT checks let the loop go on.
    ASSERT_EQ(error, SOAP_OK) << c.xml;
    ASSERT_NE(obj, nullptr);
    const std::string first = writeAny(ctx, obj, type, "SOAP", &error);
    ASSERT_EQ(error, SOAP_OK);
    // values leaves xsi:type out, so the type name needs its own check. It is looked for in the
    // root's start tag only, where a nested element's type cannot satisfy it.
    EXPECT_NE(startTag(first, "SOAP").find("xsi:type=\"" + xmlTypeName(c.type) + "\""), std::string::npos) << first;
    EXPECT_EQ(values(first), values(input)) << first;
    int type2 = 0;
    void *again = readAny(ctx, first, &type2, &error);
    ASSERT_EQ(error, SOAP_OK) << first;
    // The object is an untyped pointer and the type number is all that tells the writer what it
    // is, so the numbers must agree before the object is written again.
    ASSERT_EQ(type2, type);
    // Both texts come from the same writer, so nothing is normalised here: attribute order,
    // declarations and type attributes have to match too.
    EXPECT_EQ(writeAny(ctx, again, type2, "SOAP", &error), first);
  }
  // Without this, a topic with no cases, or a list that could not be opened, would pass with the
  // loop body never run.
  EXPECT_GT(count, 0);
}

// A topic added to the list of wire forms is tested only if it is named here as well; the count of
// five in the next test draws attention to a new one.
INSTANTIATE_TEST_SUITE_P(Topics, SoapTopicElements, ::testing::Values("shared", "config", "access", "events", "views"));

// Every operation the schema has is declared: each request and response
// element reads through the dispatcher under its own name.
TEST(SoapTopicElements, EveryTopicTypeOfTheFileIsKnownToTheDispatcher) {
  // operator[] starts a new topic at zero, so the map ends up with one entry for each distinct
  // topic in the list.
  std::map<std::string, int> perTopic;
  for (const ElementCase &c : loadCases()) ++perTopic[c.topic];
  // Has to agree with the number of topics given to INSTANTIATE_TEST_SUITE_P above.
  EXPECT_EQ(perTopic.size(), 5u);
  std::size_t total = 0;
  for (auto &t : perTopic) total += t.second;
  // Each operation counts twice, for its request and its response: 53 + 2 * 75 = 203. Adding or
  // removing a wire form means changing this number.
  EXPECT_EQ(total, 203u);  // 53 records and 75 operations' request and response elements
}

// One ancestor and one descendant, each as type number and as name. The names build the XML and
// the xsi:type, the numbers are what the result is compared with, so both must denote the same
// class. The ancestor need not be the direct parent: ManageServer has a row each for ServerEntity,
// IPEntity and Entity.
struct FamilyPair {
  int base;
  int derived;
  const char *baseName;
  const char *derivedName;
};

// Each class with its ancestors; a class is created by the instantiation of
// any of its ancestors when xsi:type names it.
const FamilyPair kPairs[] = {
    {TYPE(Entity), TYPE(IPEntity), "Entity", "IPEntity"},
    {TYPE(IPEntity), TYPE(GroupIPEntity), "IPEntity", "GroupIPEntity"},
    {TYPE(Entity), TYPE(GroupIPEntity), "Entity", "GroupIPEntity"},
    {TYPE(IPEntity), TYPE(ServerEntity), "IPEntity", "ServerEntity"},
    {TYPE(Entity), TYPE(ServerEntity), "Entity", "ServerEntity"},
    {TYPE(Entity), TYPE(ServerEntityBasicConfigItem), "Entity", "ServerEntityBasicConfigItem"},
    {TYPE(ServerEntity), TYPE(ManageServer), "ServerEntity", "ManageServer"},
    {TYPE(IPEntity), TYPE(ManageServer), "IPEntity", "ManageServer"},
    {TYPE(Entity), TYPE(ManageServer), "Entity", "ManageServer"},
    {TYPE(ServerEntity), TYPE(RecordingServer), "ServerEntity", "RecordingServer"},
    {TYPE(IPEntity), TYPE(RecordingServer), "IPEntity", "RecordingServer"},
    {TYPE(Entity), TYPE(RecordingServer), "Entity", "RecordingServer"},
    {TYPE(ServerEntity), TYPE(MetadataServer), "ServerEntity", "MetadataServer"},
    {TYPE(IPEntity), TYPE(MetadataServer), "IPEntity", "MetadataServer"},
    {TYPE(Entity), TYPE(MetadataServer), "Entity", "MetadataServer"},
    {TYPE(ServerEntity), TYPE(IVSServer), "ServerEntity", "IVSServer"},
    {TYPE(IPEntity), TYPE(IVSServer), "IPEntity", "IVSServer"},
    {TYPE(Entity), TYPE(IVSServer), "Entity", "IVSServer"},
    {TYPE(ServerEntityBasicConfigItem), TYPE(ManageServerBasicConfigItem), "ServerEntityBasicConfigItem",
     "ManageServerBasicConfigItem"},
    {TYPE(Entity), TYPE(ManageServerBasicConfigItem), "Entity", "ManageServerBasicConfigItem"},
    {TYPE(ServerEntityBasicConfigItem), TYPE(RecordingServerBasicConfigItem), "ServerEntityBasicConfigItem",
     "RecordingServerBasicConfigItem"},
    {TYPE(Entity), TYPE(RecordingServerBasicConfigItem), "Entity", "RecordingServerBasicConfigItem"},
    {TYPE(ServerEntityBasicConfigItem), TYPE(MetadataServerBasicConfigItem), "ServerEntityBasicConfigItem",
     "MetadataServerBasicConfigItem"},
    {TYPE(Entity), TYPE(MetadataServerBasicConfigItem), "Entity", "MetadataServerBasicConfigItem"},
    {TYPE(ServerEntityBasicConfigItem), TYPE(IVSServerBasicConfigItem), "ServerEntityBasicConfigItem",
     "IVSServerBasicConfigItem"},
    {TYPE(Entity), TYPE(IVSServerBasicConfigItem), "Entity", "IVSServerBasicConfigItem"},
    {TYPE(Entity), TYPE(IVSTask), "Entity", "IVSTask"},
    {TYPE(GroupIPEntity), TYPE(VideoDevice), "GroupIPEntity", "VideoDevice"},
    {TYPE(IPEntity), TYPE(VideoDevice), "IPEntity", "VideoDevice"},
    {TYPE(Entity), TYPE(VideoDevice), "Entity", "VideoDevice"},
    {TYPE(GroupIPEntity), TYPE(IODevice), "GroupIPEntity", "IODevice"},
    {TYPE(IPEntity), TYPE(IODevice), "IPEntity", "IODevice"},
    {TYPE(Entity), TYPE(IODevice), "Entity", "IODevice"},
    {TYPE(Entity), TYPE(Camera), "Entity", "Camera"},
    {TYPE(Entity), TYPE(IOEntity), "Entity", "IOEntity"},
    {TYPE(IOEntity), TYPE(DigitalInput), "IOEntity", "DigitalInput"},
    {TYPE(Entity), TYPE(DigitalInput), "Entity", "DigitalInput"},
    {TYPE(IOEntity), TYPE(OutputRelay), "IOEntity", "OutputRelay"},
    {TYPE(Entity), TYPE(OutputRelay), "Entity", "OutputRelay"},
    {TYPE(Entity), TYPE(Microphone), "Entity", "Microphone"},
    {TYPE(Entity), TYPE(Speaker), "Entity", "Speaker"},
    {TYPE(Entity), TYPE(PTZMotor), "Entity", "PTZMotor"},
    {TYPE(Entity), TYPE(Indicator), "Entity", "Indicator"},
    {TYPE(Indicator), TYPE(MetadataSourceIndicator), "Indicator", "MetadataSourceIndicator"},
    {TYPE(Entity), TYPE(MetadataSourceIndicator), "Entity", "MetadataSourceIndicator"},
    {TYPE(Indicator), TYPE(MetadataNodeIndicator), "Indicator", "MetadataNodeIndicator"},
    {TYPE(Entity), TYPE(MetadataNodeIndicator), "Entity", "MetadataNodeIndicator"},
    {TYPE(Indicator), TYPE(VideoDeviceIndicator), "Indicator", "VideoDeviceIndicator"},
    {TYPE(Entity), TYPE(VideoDeviceIndicator), "Entity", "VideoDeviceIndicator"},
    {TYPE(Indicator), TYPE(IODeviceIndicator), "Indicator", "IODeviceIndicator"},
    {TYPE(Entity), TYPE(IODeviceIndicator), "Entity", "IODeviceIndicator"},
    {TYPE(Indicator), TYPE(CameraIndicator), "Indicator", "CameraIndicator"},
    {TYPE(Entity), TYPE(CameraIndicator), "Entity", "CameraIndicator"},
    {TYPE(Indicator), TYPE(ServerIndicator), "Indicator", "ServerIndicator"},
    {TYPE(Entity), TYPE(ServerIndicator), "Entity", "ServerIndicator"},
    {TYPE(Indicator), TYPE(IOIndicator), "Indicator", "IOIndicator"},
    {TYPE(Entity), TYPE(IOIndicator), "Entity", "IOIndicator"},
    {TYPE(Indicator), TYPE(EMapIndicator), "Indicator", "EMapIndicator"},
    {TYPE(Entity), TYPE(EMapIndicator), "Entity", "EMapIndicator"},
    {TYPE(Entity), TYPE(Panorama), "Entity", "Panorama"},
    {TYPE(Entity), TYPE(Carousel), "Entity", "Carousel"},
    {TYPE(Entity), TYPE(MetadataSourceDevice), "Entity", "MetadataSourceDevice"},
    {TYPE(Entity), TYPE(MetadataNode), "Entity", "MetadataNode"},
    {TYPE(SysConfigBasicDetailItem), TYPE(StringFilterProfile), "SysConfigBasicDetailItem", "StringFilterProfile"},
    {TYPE(CustomEventItem), TYPE(ConfigCustomEventItem), "CustomEventItem", "ConfigCustomEventItem"},
    {TYPE(RecordingScheduleItem), TYPE(DisableRecordingScheduleItem), "RecordingScheduleItem",
     "DisableRecordingScheduleItem"},
    {TYPE(RecordingScheduleItem), TYPE(AlwaysRecordingScheduleItem), "RecordingScheduleItem",
     "AlwaysRecordingScheduleItem"},
    {TYPE(AlwaysRecordingScheduleItem), TYPE(EventRecordingScheduleItem), "AlwaysRecordingScheduleItem",
     "EventRecordingScheduleItem"},
    {TYPE(RecordingScheduleItem), TYPE(EventRecordingScheduleItem), "RecordingScheduleItem",
     "EventRecordingScheduleItem"},
    {TYPE(EventRecordingScheduleItem), TYPE(BoostRecordingScheduleItem), "EventRecordingScheduleItem",
     "BoostRecordingScheduleItem"},
    {TYPE(AlwaysRecordingScheduleItem), TYPE(BoostRecordingScheduleItem), "AlwaysRecordingScheduleItem",
     "BoostRecordingScheduleItem"},
    {TYPE(RecordingScheduleItem), TYPE(BoostRecordingScheduleItem), "RecordingScheduleItem",
     "BoostRecordingScheduleItem"},
    {TYPE(SysConfigBasicDetailItem), TYPE(DaylySchedule), "SysConfigBasicDetailItem", "DaylySchedule"},
    {TYPE(DaylySchedule), TYPE(WeeklySchedule), "DaylySchedule", "WeeklySchedule"},
    {TYPE(SysConfigBasicDetailItem), TYPE(WeeklySchedule), "SysConfigBasicDetailItem", "WeeklySchedule"},
    {TYPE(DaylySchedule), TYPE(MonthlySchedule), "DaylySchedule", "MonthlySchedule"},
    {TYPE(SysConfigBasicDetailItem), TYPE(MonthlySchedule), "SysConfigBasicDetailItem", "MonthlySchedule"},
    {TYPE(MonthlySchedule), TYPE(YearlySchedule), "MonthlySchedule", "YearlySchedule"},
    {TYPE(DaylySchedule), TYPE(YearlySchedule), "DaylySchedule", "YearlySchedule"},
    {TYPE(SysConfigBasicDetailItem), TYPE(YearlySchedule), "SysConfigBasicDetailItem", "YearlySchedule"},
    {TYPE(DaylySchedule), TYPE(SpecificDaysSchedule), "DaylySchedule", "SpecificDaysSchedule"},
    {TYPE(SysConfigBasicDetailItem), TYPE(SpecificDaysSchedule), "SysConfigBasicDetailItem", "SpecificDaysSchedule"},
    {TYPE(ActionParameter), TYPE(PlayAlertSoundParameter), "ActionParameter", "PlayAlertSoundParameter"},
    {TYPE(ActionParameter), TYPE(OnScreenDisplayActionParameter), "ActionParameter", "OnScreenDisplayActionParameter"},
    {TYPE(ActionParameter), TYPE(EmailActionParameter), "ActionParameter", "EmailActionParameter"},
    {TYPE(ActionParameter), TYPE(TriggerOutputActionParameter), "ActionParameter", "TriggerOutputActionParameter"},
    {TYPE(ActionParameter), TYPE(PresetToGoActionParameter), "ActionParameter", "PresetToGoActionParameter"},
    {TYPE(ActionParameter), TYPE(VideoPopupActionParameter), "ActionParameter", "VideoPopupActionParameter"},
    {TYPE(ActionParameter), TYPE(StartPatrolActionParameter), "ActionParameter", "StartPatrolActionParameter"},
    {TYPE(SysConfigBasicSimpleItem), TYPE(SysConfigReadBasicSimpleItem), "SysConfigBasicSimpleItem",
     "SysConfigReadBasicSimpleItem"},
    {TYPE(SysConfigBasicSimpleItem), TYPE(SysConfigReadSwitchableSimpleItem), "SysConfigBasicSimpleItem",
     "SysConfigReadSwitchableSimpleItem"},
    {TYPE(SysConfigBasicDetailItem), TYPE(SysConfigSwitchableDetailItem), "SysConfigBasicDetailItem",
     "SysConfigSwitchableDetailItem"},
    {TYPE(SysConfigBasicDetailItem), TYPE(Role), "SysConfigBasicDetailItem", "Role"},
    {TYPE(SysConfigSwitchableDetailItem), TYPE(User), "SysConfigSwitchableDetailItem", "User"},
    {TYPE(SysConfigBasicDetailItem), TYPE(User), "SysConfigBasicDetailItem", "User"},
    {TYPE(SysConfigSwitchableDetailItem), TYPE(UserGroup), "SysConfigSwitchableDetailItem", "UserGroup"},
    {TYPE(SysConfigBasicDetailItem), TYPE(UserGroup), "SysConfigBasicDetailItem", "UserGroup"},
    {TYPE(SysConfigBasicDetailItem), TYPE(Matrix), "SysConfigBasicDetailItem", "Matrix"},
    {TYPE(StreamSrc), TYPE(TransformedStreamSrc), "StreamSrc", "TransformedStreamSrc"},
    {TYPE(StreamSrc), TYPE(CarouselStreamSrc), "StreamSrc", "CarouselStreamSrc"},
    {TYPE(ViewItem), TYPE(SingleStreamViewItem), "ViewItem", "SingleStreamViewItem"},
    {TYPE(SingleStreamViewItem), TYPE(MetadataNodeViewItem), "SingleStreamViewItem", "MetadataNodeViewItem"},
    {TYPE(ViewItem), TYPE(MetadataNodeViewItem), "ViewItem", "MetadataNodeViewItem"},
    {TYPE(ViewItem), TYPE(CarouselViewItem), "ViewItem", "CarouselViewItem"},
    {TYPE(ViewItem), TYPE(PanoViewItem), "ViewItem", "PanoViewItem"},
    {TYPE(ViewItem), TYPE(EMapViewItem), "ViewItem", "EMapViewItem"},
    {TYPE(ViewItem), TYPE(IOViewItem), "ViewItem", "IOViewItem"},
    {TYPE(ViewLayout), TYPE(EditLayoutItem), "ViewLayout", "EditLayoutItem"},
};

// Reads an empty element of the class `base` with the given xsi:type (none
// when empty) and gives the type under which the object it created was
// registered with the context for deletion, or 0 when reading failed.
int createdType(struct soap *s, const std::string &base, const std::string &xsiType) {
  // The prefix other is bound to a namespace different from rp's, so a name that carries it is
  // well-formed but foreign.
  std::string xml = "<" + base + " xmlns:other=\"urn:example:other\"";
  if (!xsiType.empty()) xml += " xsi:type=\"" + xsiType + "\"";
  xml += "/>";
  int type = 0, error = 0;
  // clist is the context's list of class instances, with the newest at its head. The element is
  // empty so that no child's object can take that place. A failed read has to return here, or an
  // entry left by an earlier call on the same context could be taken for this one's.
  if (!readAny(s, withNamespaces(xml), &type, &error) || !s->clist) return 0;
  return s->clist->type;
}

TEST(SoapInstantiation, EveryFamilyPairWithAnyPrefix) {
  // One context serves all pairs, so objects pile up in it and are released together at the end of
  // the test.
  Context ctx;
  for (const FamilyPair &p : kPairs) {
    // The list holds plain C strings; declaring the loop variable as std::string converts each
    // one, which the + with derivedName below needs.
    for (const std::string prefix : {"", "rp:", "other:"}) {
      const std::string xsiType = prefix + p.derivedName;
      SCOPED_TRACE(std::string(p.baseName) + " <- " + xsiType);
      // For the pair Entity and Camera, this reads an Entity element with the types Camera,
      // rp:Camera and other:Camera, and each time a Camera is expected.
      EXPECT_EQ(createdType(ctx, p.baseName, xsiType), p.derived);
    }
  }
  // Objects created here are deleted by the context, each by its own type
  // (a wrong type would be caught by the sanitizers).
}

// The instantiation function itself, as the runtime calls it for an element
// whose xsi:type it has already resolved.
int instantiatedType(struct soap *s, int base, const std::string &xsiType) {
  if (!OrvoBoreaManagementService_instantiate(s, base, xsiType.empty() ? nullptr : xsiType.c_str(), nullptr, nullptr))
    return 0;
  // Reached only after a successful call, so the head of the list is the object just created and
  // not one from an earlier pair.
  return s->clist ? s->clist->type : 0;
}

// Tries three names on each base: none at all, the derived name in lower case, and one that no
// class has. Camera becomes camera, which must not match, as XML names are case-sensitive.
TEST(SoapInstantiation, UnknownOrMiscasedNamesGiveTheBaseClass) {
  Context ctx;
  for (const FamilyPair &p : kPairs) {
    std::string lower = p.derivedName;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // All three are spelled as std::string because the type of a braced list in a range-for is
    // deduced from its elements, which have to agree.
    for (const std::string &xsiType : {std::string(), lower, std::string("Nope")}) {
      SCOPED_TRACE(std::string(p.baseName) + " <- '" + xsiType + "'");
      EXPECT_EQ(instantiatedType(ctx, p.base, xsiType), p.base);
    }
  }
}

// A class is never created for a name from another family, nor for an
// ancestor's name.
TEST(SoapInstantiation, NamesOutsideTheFamilyGiveTheBaseClass) {
  Context ctx;
  for (const FamilyPair &p : kPairs) {
    SCOPED_TRACE(std::string(p.derivedName) + " <- " + p.baseName);
    // The roles are swapped: the derived class is asked for under its ancestor's name, such as
    // Camera with "Entity", and has to stay a Camera.
    EXPECT_EQ(instantiatedType(ctx, p.derived, p.baseName), p.derived);
    // Matrix is listed above under SysConfigBasicDetailItem alone, so only pairs with that base
    // may yield it. With the base StreamSrc the result stays StreamSrc, and so it does for
    // SysConfigSwitchableDetailItem, which is a sibling of Matrix and not its ancestor. A new
    // ancestor of Matrix would have to be added to this condition.
    const bool matrixFamily = p.base == TYPE(SysConfigBasicDetailItem);
    EXPECT_EQ(instantiatedType(ctx, p.base, "Matrix"), matrixFamily ? TYPE(Matrix) : p.base);
  }
}

// Reading a list of a family: the item's xsi:type picks the class, and the
// class's own members are read (the wire forms above cover one derived class
// per list; here every derived class of the action parameters).
TEST(SoapInstantiation, ActionParametersByTypeInAnEventActionItem) {
  Context ctx;
  std::string items;
  // The base class comes first, followed by its seven derived classes. The position in this array
  // ties each name to its entry in expected.
  const char *names[] = {"ActionParameter",           "PlayAlertSoundParameter",      "OnScreenDisplayActionParameter",
                         "EmailActionParameter",      "TriggerOutputActionParameter", "PresetToGoActionParameter",
                         "VideoPopupActionParameter", "StartPatrolActionParameter"};
  // Each item has the same typeId, so a difference between items can only come from the class its
  // xsi:type selects.
  for (const char *n : names) items += std::string("<item xsi:type=\"rp:") + n + "\" typeId=\"3\"/>";
  int type = 0, error = 0;
  void *obj = readAny(ctx, withNamespaces("<EventActionItem><actionList>" + items + "</actionList></EventActionItem>"),
                      &type, &error);
  ASSERT_EQ(error, SOAP_OK);
  // Has to hold before the cast below: obj is a void pointer, and casting it to a class it does
  // not point to would be undefined behaviour.
  ASSERT_EQ(type, TYPE(EventActionItem));
  // A reference into the object read, not a copy, so it is valid only while ctx keeps that object.
  const auto &list = static_cast<EventActionItem *>(obj)->actionList.item;
  // Same order as names; a new action parameter goes into both arrays at the same position, and
  // the two counts of 8 below change with it.
  const int expected[] = {
      TYPE(ActionParameter),           TYPE(PlayAlertSoundParameter),      TYPE(OnScreenDisplayActionParameter),
      TYPE(EmailActionParameter),      TYPE(TriggerOutputActionParameter), TYPE(PresetToGoActionParameter),
      TYPE(VideoPopupActionParameter), TYPE(StartPatrolActionParameter)};
  // Stops the test before the loop can index past the end of a list that came out short.
  ASSERT_EQ(list.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    ASSERT_NE(list[i], nullptr);
    // The items are held through pointers to a common class, so the type is asked of the object
    // itself, which shows what was really created.
    EXPECT_EQ(list[i]->soap_type(), expected[i]) << names[i];
    // The attribute was written as typeId="3" on every item, so this shows that the member is also
    // filled when a derived class is created.
    EXPECT_EQ(list[i]->typeId, 3u);
  }
}

}  // namespace
