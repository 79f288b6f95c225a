/*
 * Runs EscapeXml over a table of inputs and compares each result with the exact text expected.
 */
#include "sysutils/XmlText.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(XmlText, EscapesMarkupAndLeavesOutWhatXmlCannotHold) {
  // The control character row is split into pieces because a hex escape would swallow a following
  // b or c, and the length 7 keeps the embedded NUL from ending the string.
  const EscapeCase cases[] = {
      {"plain", "urn:example:borea-rp", "urn:example:borea-rp"},
      {"empty", "", ""},
      {"markup", "<a href=\"x\">Tom & Jerry's</a>", "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&apos;s&lt;/a&gt;"},
      {"entity stays text", "&amp;", "&amp;amp;"},
      {"white space kept", "a\tb\nc\rd", "a\tb\nc\rd"},
      {"control characters left out",
       std::string("a\x01"
                   "b\x1f"
                   "c\0d",
                   7),
       "abcd"},
      {"utf-8 kept", "caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(SysUtils::EscapeXml(c.in), c.out) << c.name;
}

}  // namespace
