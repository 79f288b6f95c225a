/*
 * Checks the helpers that read header values by key, convert and format text, and unpack
 * length-prefixed strings. The header tests share one fixed reply with overlapping keys, a
 * malformed number and an unterminated last line. Outputs are often seeded first, to show whether
 * a failed read overwrites them.
 */
#include <gtest/gtest.h>

#include <ios>

#include "engine/textprotocols/transport/RpText.h"

namespace {

const char kReply[] =
    "ROPP/1.0 200 OK\r\nCSeq: 5\r\nServer-Version: 3.2\r\nUser-Privilege: 17\r\nToken: abc;def\r\n"
    "Bad: x12\r\nFloat:   2.5\r\nLast: tail";

}  // namespace

TEST(TextRpText, KeysAreFirstSubstringMatches) {
  std::string value = "old";
  EXPECT_TRUE(GetHeaderLine(kReply, "Version:", &value));
  EXPECT_EQ(value, "3.2");  // found inside "Server-Version:"
  uint64_t privilege = 0;
  EXPECT_TRUE(GetHeaderUInt64(kReply, "Privilege:", &privilege));
  EXPECT_EQ(privilege, 17u);
  int status = 0;
  // The protocol token serves as the key here, and the number after it is the value.
  EXPECT_TRUE(GetHeaderInt(kReply, "ROPP/1.0", &status));
  EXPECT_EQ(status, 200);
  status = 9;
  EXPECT_FALSE(GetHeaderInt(kReply, "ROPP/2.0", &status));
  EXPECT_EQ(status, 9);
  EXPECT_TRUE(GetHeaderToken(kReply, "Token:", &value));
  EXPECT_EQ(value, "abc");
  EXPECT_TRUE(GetHeaderLine(kReply, "Last:", &value));
  EXPECT_EQ(value, "tail");
  float f = 0;
  EXPECT_TRUE(GetHeaderFloat(kReply, "Float:", &f));
  EXPECT_FLOAT_EQ(f, 2.5f);
}

TEST(TextRpText, NonNumericAndAbsentValues) {
  int value = 77;
  // A present key with the unreadable value x12 sets the output to 0, while an absent key leaves
  // 77 alone; the checked reader keeps its 5 even for x12.
  EXPECT_FALSE(GetHeaderInt(kReply, "Bad:", &value));
  EXPECT_EQ(value, 0);
  value = 77;
  EXPECT_FALSE(GetHeaderInt(kReply, "Missing:", &value));
  EXPECT_EQ(value, 77);
  uint32_t checked = 5;
  EXPECT_FALSE(GetHeaderUIntChecked(kReply, "Bad:", &checked));
  EXPECT_EQ(checked, 5u);
  uint8_t sum = 0;
  EXPECT_TRUE(GetHeaderByteSum(kReply, "CSeq:", &sum));
  EXPECT_EQ(sum, '5');
}

TEST(TextRpText, ThrowingReaders) {
  // The value of A: sits on the next line, so the reader has to skip the CRLF too.
  const std::string text = "A:\r\n 42\r\nB: 1\r\nC: nope\r\nD: 18446744073709551615";
  EXPECT_EQ(FindInt(text, "A:"), 42);
  EXPECT_TRUE(FindBool(text, "B:"));
  EXPECT_EQ(FindUInt64(text, "D:"), 18446744073709551615ull);
  EXPECT_THROW(FindInt(text, "Z:"), exceptionFindNothing);
  EXPECT_THROW(FindInt(text, "C:"), std::ios_base::failure);
}

TEST(TextRpText, FormatStringShortAndLong) {
  std::string out;
  EXPECT_EQ(FormatString(&out, "%s-%d", "a", 5), "a-5");
  EXPECT_EQ(out, "a-5");
  std::string big(2000, 'x');
  EXPECT_EQ(FormatString(&out, "[%s]", big.c_str()).size(), 2002u);
}

TEST(TextRpText, Utf8Conversions) {
  const std::wstring wide = L"Caf\u00e9 \u6771\u4eac \U0001F600";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);
  // 0xff is never valid, 0xc3 lacks its continuation byte and the final two bytes are a cut
  // three-byte sequence; the '(' survives.
  EXPECT_EQ(Utf8ToWide("ab\xff\xc3(cd\xe2\x82"), L"ab(cd");
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "");
  EXPECT_EQ(Utf8ToWide("\xc0\xaf"), L"");  // overlong form dropped
}

TEST(TextRpText, UrlHostAndHeaderSafety) {
  std::string host = "x";
  EXPECT_TRUE(SplitUrlHost("ropp://10.0.0.5/", &host));
  EXPECT_EQ(host, "10.0.0.5");
  EXPECT_TRUE(SplitUrlHost("rosp://cam.local", &host));
  EXPECT_EQ(host, "cam.local");
  EXPECT_FALSE(SplitUrlHost("cam.local", &host));
  EXPECT_EQ(host, "");
  EXPECT_EQ(Concat("ropp://", "h"), "ropp://h");
  EXPECT_EQ(ScanInt("12x"), 12);
  EXPECT_EQ(ScanInt("x"), 0);
  EXPECT_TRUE(IsSafeHeaderValue("admin user"));
  EXPECT_FALSE(IsSafeHeaderValue("admin\r\nX-Evil: 1"));
  EXPECT_FALSE(IsSafeHeaderValue(std::string("a\0b", 3)));
}

TEST(TextRpText, LengthPrefixedStrings) {
  // Each length is four bytes, low byte first. The second string uses up all 5 bytes despite the
  // cut at the NUL, so the next length read is 200. That read consumes only the length and leaves
  // 'q', too little for another length, yet the last call still returns true.
  const uint8_t block[] = {3, 0, 0, 0, 'a', 'b', 'c', 5, 0, 0, 0, 'x', 0, 'y', 'z', 'w', 200, 0, 0, 0, 'q'};
  CByteReader reader;
  reader.Load(block, sizeof block);
  std::string out;
  EXPECT_TRUE(ReadLengthPrefixedString(reader, &out));
  EXPECT_EQ(out, "abc");
  EXPECT_TRUE(ReadLengthPrefixedString(reader, &out));
  EXPECT_EQ(out, "x");  // cut at the NUL
  EXPECT_TRUE(ReadLengthPrefixedString(reader, &out));
  EXPECT_EQ(out, "");  // longer than what remains
  EXPECT_EQ(reader.Remaining(), 1u);
  EXPECT_TRUE(ReadLengthPrefixedString(reader, &out));
  EXPECT_EQ(out, "");
}
