/*
 * Checks how a CVersion reads its numbers from text, prints them back and compares with another
 * one. Two suites feed table rows through one test body each, with the row's name as the suffix of
 * the test name; separate tests cover an empty right-hand side, assignment and the order of the
 * VERSION_ constants. The count given to the constructor decides validity: fewer numbers read than
 * asked for makes the object invalid, yet what was read before the stop stays available.
 */
#include <gtest/gtest.h>

#include "engine/devices/support/CVersion.h"

namespace {

struct ParseCase {
  const char *name;
  const char *text;
  bool valid;
  // Parts read before reading stopped, also for invalid text: "2.x.4.0" stops at the x and leaves
  // 1.
  int count;
  const char *asText;
};

class VersionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionParse, ReadsPartsAndValidity) {
  const ParseCase &c = GetParam();
  // Four parts are asked for in each row, so "2.1.4.0.9" is valid with its fifth part dropped,
  // while "2.1" gives two numbers and is invalid.
  CVersion v(c.text, 4);
  EXPECT_EQ(v.IsValid(), c.valid);
  EXPECT_EQ(v.GetCount(), c.count);
  EXPECT_EQ(static_cast<int>(v.GetNumbers().size()), c.count);
  EXPECT_EQ(v.ToString(), c.asText);
}

INSTANTIATE_TEST_SUITE_P(Table, VersionParse,
                         ::testing::Values(ParseCase{"Plain", "2.1.4.0", true, 4, "2.1.4.0"},
                                           ParseCase{"ExtraPartIgnored", "2.1.4.0.9", true, 4, "2.1.4.0"},
                                           ParseCase{"TrailingLetterIgnored", "2.1.4.0b", true, 4, "2.1.4.0"},
                                           ParseCase{"TooFewParts", "2.1", false, 2, "2.1"},
                                           ParseCase{"LetterInSecondPart", "2.x.4.0", false, 1, "2"},
                                           ParseCase{"Empty", "", false, 0, ""},
                                           ParseCase{"BlanksBeforeNumbersAndDots", " 2 . 1 .4 . 0", true, 4, "2.1.4.0"},
                                           ParseCase{"NegativePart", "2.-1.4.0", false, 1, "2"},
                                           ParseCase{"WrongSeparator", "2,1,4,0", false, 1, "2"},
                                           ParseCase{"NumberTooLarge", "2.99999999999.4.0", false, 1, "2"},
                                           ParseCase{"MultiDigit", "10.20.300.4000", true, 4, "10.20.300.4000"}),
                         [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

struct CompareCase {
  const char *name;
  const char *a;
  // Parts to read from a; with 2 the comparison ends after two positions even though b has four.
  int aCount;
  const char *b;
  bool greater;
  bool less;
  bool greaterOrEqual;
};

class VersionCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(VersionCompare, ComparesPartByPart) {
  const CompareCase &c = GetParam();
  const CVersion a(c.a, c.aCount);
  const CVersion b(c.b, 4);
  EXPECT_EQ(a > b, c.greater);
  EXPECT_EQ(a < b, c.less);
  EXPECT_EQ(a >= b, c.greaterOrEqual);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionCompare,
    ::testing::Values(CompareCase{"Equal", "2.1.4.0", 4, "2.1.4.0", false, false, true},
                      CompareCase{"OlderThird", "2.1.3.0", 4, "2.1.4.0", false, true, false},
                      CompareCase{"NewerThird", "2.1.4.0", 4, "2.1.3.0", true, false, true},
                      CompareCase{"NumbersNotTexts", "10.0.0.0", 4, "9.9.9.9", true, false, true},
                      CompareCase{"FirstDifferenceDecides", "2.0.9.9", 4, "2.1.0.0", false, true, false},
                      CompareCase{"NewerLastPart", "1.0.0.4", 4, "1.0.0.3", true, false, true},
                      // Read with two parts: positions beyond the shorter count are not looked at.
                      CompareCase{"ShorterCountsAsEqual", "2.1", 2, "2.1.4.0", false, false, true},
                      CompareCase{"ShorterStillOlder", "2.0", 2, "2.1.4.0", false, true, false},
                      CompareCase{"EmptyAgainstVersion", "", 4, "2.1.4.0", false, false, true}),
    [](const ::testing::TestParamInfo<CompareCase> &info) { return std::string(info.param.name); });

// With no numbers on one side there is no position to compare, so neither side is greater or less
// and only >= holds.
TEST(Version, EmptyOnTheRightComparesOnlyAsGreaterOrEqual) {
  const CVersion v("2.1.4.0", 4);
  const CVersion empty("", 4);
  EXPECT_FALSE(v > empty);
  EXPECT_FALSE(v < empty);
  EXPECT_TRUE(v >= empty);
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.ToString(), "");
}

TEST(Version, AssignmentReparsesTheSourceText) {
  const CVersion partial("2.1", 4);
  ASSERT_FALSE(partial.IsValid());
  CVersion copy(VERSION_2_1_4_0, 4);
  // The invalid state is not carried over: partial asked for four parts and got two, while the
  // assigned object counts as valid with those same two.
  copy = partial;
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(copy.ToString(), "2.1");

  CVersion self(VERSION_2_1_3_0, 4);
  CVersion &alias = self;
  // Assigning through the reference makes source and target one object, so its text must survive
  // being read and replaced at once.
  self = alias;
  EXPECT_TRUE(self.IsValid());
  EXPECT_EQ(self.ToString(), "2.1.3.0");
}

TEST(Version, KnownVersionsAreInAscendingOrder) {
  const std::string known[] = {VERSION_1_0_0_0, VERSION_1_0_0_3, VERSION_1_0_0_4, VERSION_2_0_0_0,
                               VERSION_2_1_0_0, VERSION_2_1_2_0, VERSION_2_1_3_0, VERSION_2_1_4_0};
  // Starts at 1 because each entry is compared with the one before it; a new constant has to go in
  // at its ascending place.
  for (size_t i = 1; i < sizeof(known) / sizeof(known[0]); ++i) {
    EXPECT_TRUE(CVersion(known[i], 4) > CVersion(known[i - 1], 4)) << known[i];
    EXPECT_TRUE(CVersion(known[i], 4).IsValid());
  }
}

}  // namespace
