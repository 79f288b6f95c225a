/*
 * Tests the reading of a camera's fisheye calibration answer and the making of the request for it.
 * The parser goes through the document in order: it remembers width and height until a calibrate
 * element completes an entry, and on malformed text it reports an error but keeps the entries
 * already complete. Answer() wraps a test's elements in the usual envelope, and Parse() returns
 * the result, the list and the error together, so a failed parse can be checked for what it kept.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/devices/support/FisheyeCalibration.h"

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// `body` lands beside the id inside a single device item.
std::string Answer(const std::string &body) {
  return std::string(kDeclaration) + "<fisheyeCalibrateParameterDeviceListResponse>" +
         "<fisheyeCalibrateParameterDeviceList><item><id>5</id>" + body +
         "</item></fisheyeCalibrateParameterDeviceList></fisheyeCalibrateParameterDeviceListResponse>";
}

struct Parsed {
  bool ok = false;
  CalibrateParameterList list;
  std::string error;
};

Parsed Parse(const std::string &text) {
  Parsed p;
  p.ok = ParseFisheyeCalibrationXml(text.c_str(), p.list, p.error);
  return p;
}

TEST(FisheyeCalibration, ReadsDefaultAndEntriesInDocumentOrder) {
  const Parsed p =
      Parse(Answer("<defaultCalibrate>D&amp;1 \xC3\xA9</defaultCalibrate><specificList>"
                   "<item><width>1920</width><height>1080</height><calibrate>C1</calibrate></item>"
                   "<item><height>600</height><width>800</width><calibrate>C2</calibrate></item>"
                   "</specificList>"));
  ASSERT_TRUE(p.ok) << p.error;
  // The entity is resolved, while the two UTF-8 bytes of the accented letter pass through
  // unchanged.
  EXPECT_EQ(p.list.defaultCalibrate, "D&1 \xC3\xA9");
  ASSERT_EQ(p.list.specificList.size(), 2u);
  EXPECT_EQ(p.list.specificList[0].width, 1920);
  EXPECT_EQ(p.list.specificList[0].height, 1080);
  EXPECT_EQ(p.list.specificList[0].calibrate, "C1");
  // This entry names its height first; the order of the two sizes does not matter.
  EXPECT_EQ(p.list.specificList[1].width, 800);
  EXPECT_EQ(p.list.specificList[1].height, 600);
  EXPECT_EQ(p.list.specificList[1].calibrate, "C2");
}

// Each calibrate closes an entry with the sizes seen since the previous one, and 0 stands for a
// missing or unreadable number. "first" gets 0 x 0, "second" gets 0 x 480, and the trailing 640
// has no calibrate to belong to.
TEST(FisheyeCalibration, PendingSizesBelongToTheNextCalibrate) {
  const Parsed p =
      Parse(Answer("<specificList><calibrate>first</calibrate>"
                   "<width>abc</width><height>480</height><calibrate>second</calibrate>"
                   "<width>640</width></specificList>"));
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.list.specificList.size(), 2u);
  EXPECT_EQ(p.list.specificList[0].width, 0);  // no width before it
  EXPECT_EQ(p.list.specificList[0].height, 0);
  EXPECT_EQ(p.list.specificList[1].width, 0);  // not a number
  EXPECT_EQ(p.list.specificList[1].height, 480);
  EXPECT_EQ(p.list.specificList[1].calibrate, "second");
  // The width after the last calibrate is dropped.
}

TEST(FisheyeCalibration, OnlyNamesOfTheRightCaseAndPlaceCount) {
  const Parsed p =
      Parse(Answer("<DefaultCalibrate>X</DefaultCalibrate><specificList>"
                   "<Width>5</Width><width>7</width><CALIBRATE>no</CALIBRATE><calibrate>yes</calibrate>"
                   "</specificList><defaultCalibrate>late</defaultCalibrate>"));
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.list.defaultCalibrate, "");  // after specificList: ignored
  ASSERT_EQ(p.list.specificList.size(), 1u);
  // "Width" with 5 is passed over, and "width" with 7 counts.
  EXPECT_EQ(p.list.specificList[0].width, 7);
  EXPECT_EQ(p.list.specificList[0].calibrate, "yes");
}

TEST(FisheyeCalibration, AnswerWithoutCalibrationDataIsAnEmptySuccess) {
  // Well-formed, but the list does not stand inside the device list element, so its calibrate is
  // not taken.
  const Parsed p =
      Parse(std::string(kDeclaration) + "<other><specificList><calibrate>x</calibrate></specificList></other>");
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(p.list.defaultCalibrate.empty());
  EXPECT_TRUE(p.list.specificList.empty());
}

TEST(FisheyeCalibration, MalformedAnswersFailKeepingWhatWasComplete) {
  // `entries` is the number of calibrate elements finished before the fault. ElementInsideWidth
  // has 0 because parsing stops at the nested element, ahead of its calibrate; the control
  // character in BadCharacter is not allowed in XML 1.0.
  struct Case {
    const char *name;
    std::string text;
    size_t entries;
  } cases[] = {
      {"UnclosedElements",
       std::string(kDeclaration) + "<fisheyeCalibrateParameterDeviceList><defaultCalibrate>D</defaultCalibrate>"
                                   "<specificList><calibrate>C1</calibrate>",
       1},
      {"MismatchedEnd", Answer("<specificList><calibrate>C1</calibrate><width>1</height></specificList>"), 1},
      {"EndsInsideCalibrateText",
       std::string(kDeclaration) + "<fisheyeCalibrateParameterDeviceList><specificList><calibrate>C1</calibrate>"
                                   "<calibrate>half",
       1},
      {"ElementInsideCalibrateText",
       Answer("<specificList><calibrate>C1</calibrate><calibrate>a<b/>c</calibrate></specificList>"), 1},
      {"ElementInsideWidth", Answer("<specificList><width>1<x/></width><calibrate>C</calibrate></specificList>"), 0},
      {"BadCharacter", Answer("<specificList><calibrate>C1</calibrate><calibrate>\x01</calibrate></specificList>"), 1},
      {"Empty", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(c.text);
    EXPECT_FALSE(p.ok);
    EXPECT_FALSE(p.error.empty());
    EXPECT_EQ(p.list.specificList.size(), c.entries);
    // What is kept is the entry before the fault; a half-read text such as "half" or "a" must not
    // become one.
    for (const CalibrateParameter &entry : p.list.specificList) EXPECT_EQ(entry.calibrate, "C1");
  }
}

TEST(FisheyeCalibration, RequestNamesTheCameraInDecimal) {
  // The largest 64-bit value, 2^64 - 1, would come out as -1 if it were printed as signed.
  EXPECT_EQ(MakeFisheyeCalibrationRequestXml(18446744073709551615ULL),
            std::string(kDeclaration) + "<deviceIdList><id>18446744073709551615</id></deviceIdList>");
}

TEST(FisheyeCalibration, NullTextIsAnEmptyDocument) {
  CalibrateParameterList list;
  std::string error;
  // Fails like the empty text above, without reading through the null pointer.
  EXPECT_FALSE(ParseFisheyeCalibrationXml(nullptr, list, error));
  EXPECT_TRUE(list.specificList.empty());
}

}  // namespace
