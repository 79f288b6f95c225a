/*
 * Checks the conversions between QString and wide strings in both directions. Each table row pairs
 * UTF-8 bytes with the wide units expected of them, and one parameterized body takes the text
 * there and back. A separate test feeds null, malformed and early-terminated input, which has no
 * round trip to compare.
 */
#include "Classes/Utility/StringConversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct WideCase {
  // Becomes the test's suffix, so it must be unique and hold only letters, digits and underscores.
  const char *name;
  const char *utf8;
  std::vector<wchar_t> units;
};

class WideStrings : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideStrings, RoundTripOneUnitPerCharacter) {
  const WideCase &c = GetParam();
  const QString text = QString::fromUtf8(c.utf8);
  const std::wstring wide = sb::wstringFromNSString(text);
  EXPECT_EQ(std::vector<wchar_t>(wide.begin(), wide.end()), c.units);
  EXPECT_EQ(sb::nsStringFromWString(wide), text);
  const std::wstring terminated = wide;  // c_str() is zero-terminated
  EXPECT_EQ(sb::nsStringFromWChars(terminated.c_str()), text);
}

// The latin literal is split before its last letter because a hex escape takes in every hex digit
// that follows: \x9fe would be read as one value too large for a char.
INSTANTIATE_TEST_SUITE_P(
    Texts, WideStrings,
    ::testing::Values(WideCase{"empty", "", {}}, WideCase{"ascii", "Cam 1", {L'C', L'a', L'm', L' ', L'1'}},
                      WideCase{"latin",
                               "Gr\xc3\xbc\xc3\x9f"
                               "e",
                               {L'G', L'r', 0xFC, 0xDF, L'e'}},
                      WideCase{"cjk", "\xe5\x89\x8d\xe9\x97\xa8", {0x524D, 0x95E8}},
                      // Outside the Basic Multilingual Plane: two UTF-16
                      // units in QString, one UTF-32 unit here.
                      WideCase{"beyond_bmp", "\xf0\x9f\x93\xb7 \xf0\x9d\x84\x9e", {0x1F4F7, L' ', 0x1D11E}}),
    [](const ::testing::TestParamInfo<WideCase> &info) { return std::string(info.param.name); });

TEST(WideStrings, NullTextsGiveEmptyOnesAndUnitsThatAreNoCharacterGiveReplacements) {
  EXPECT_TRUE(sb::wstringFromNSString(QString()).empty());
  EXPECT_TRUE(sb::nsStringFromWChars(nullptr).isEmpty());
  // A peer's name with a lone surrogate and a unit beyond Unicode.
  const std::wstring bad{L'A', wchar_t(0xD800), wchar_t(0x110000), L'B'};
  const QString text = sb::nsStringFromWString(bad);
  // Stops the test here on a wrong length, since the indexed reads below need four characters.
  ASSERT_EQ(text.size(), 4);
  EXPECT_EQ(text.front(), QChar('A'));
  EXPECT_EQ(text.back(), QChar('B'));
  EXPECT_EQ(text.at(1), QChar(QChar::ReplacementCharacter));
  EXPECT_EQ(text.at(2), QChar(QChar::ReplacementCharacter));
  // The text stops at the terminator.
  const wchar_t cut[] = {L'a', L'b', 0, L'c', 0};
  EXPECT_EQ(sb::nsStringFromWChars(cut), QString("ab"));
}

}  // namespace
