// The launch URL's text by table: strict Base64, UTF-8, the pair rules and
// the site they name.
#include <gtest/gtest.h>

#include <QByteArray>

#include "Classes/Rules/LaunchUrlText.h"

namespace {

using sb::LaunchUrlText;

// Plain Base64 with the standard alphabet and its padding, so that a row can show its pairs as
// readable text. The text ends at its first zero byte.
QString b64(const char *text) { return QString::fromLatin1(QByteArray(text).toBase64()); }

TEST(LaunchUrlText, SitesOfQueries) {
  // `valid` says whether a site comes out at all; for a false row the columns after it are fillers
  // that nothing compares. `hasUser` and `hasPassword` stand apart from the texts because an
  // absent key and an empty value both read as "".
  struct Row {
    const char *name;
    QString query;
    bool valid;
    const char *sid;
    bool hasUser;
    const char *user;
    bool hasPassword;
    const char *password;
  };
  // Rows that spoil the encoding need a text whose length fits. "version=1&sid=AB" is 16 bytes, so
  // its Base64 ends in "==" and there is padding to remove or to percent-encode. "version=1&sid=S"
  // is 15 bytes, 20 characters without padding, so the line break alone spoils it.
  const Row rows[] = {
      {"all four keys", b64("version=1&sid=ABC123&username=admin&pwd=s3cret"), true, "ABC123", true, "admin", true,
       "s3cret"},
      {"only sid and version", b64("sid=X9&version=2"), true, "X9", false, "", false, ""},
      {"pwd without username is dropped", b64("version=1&sid=S&pwd=p"), true, "S", false, "", false, ""},
      {"pwd holding '=' is ignored", b64("version=1&sid=S&username=u&pwd=a=b"), true, "S", true, "u", false, ""},
      {"later duplicate replaces", b64("version=1&sid=first&sid=second&username=u&username=v"), true, "second", true,
       "v", false, ""},
      {"empty values count as present", b64("version=&sid=&username=&pwd="), true, "", true, "", true, ""},
      {"values kept as they stand", b64("version=1&sid=%41%20b &username= x+y"), true, "%41%20b ", true, " x+y", false,
       ""},
      {"keys compare exactly", b64("Version=1&sid=S"), false, "", false, "", false, ""},
      {"missing sid", b64("version=1&username=u"), false, "", false, "", false, ""},
      {"missing version", b64("sid=S"), false, "", false, "", false, ""},
      {"empty query", QString(), false, "", false, "", false, ""},
      {"percent-encoded Base64", b64("version=1&sid=S?").replace("=", "%3D"), false, "", false, "", false, ""},
      {"line break inside", b64("version=1&sid=S").insert(4, "\n"), false, "", false, "", false, ""},
      {"missing padding", b64("version=1&sid=AB").remove('='), false, "", false, "", false, ""},
      {"padding inside", QStringLiteral("AB=CDEFG"), false, "", false, "", false, ""},
      {"URL-safe alphabet", QStringLiteral("dmVyc2lvbj0xJnNpZD0-Pz8_"), false, "", false, "", false, ""},
      {"not UTF-8", QString::fromLatin1(QByteArray("version=1&sid=\xff\xfe").toBase64()), false, "", false, "", false,
       ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const auto site = LaunchUrlText::siteOfQuery(r.query);
    // A mismatch ends the whole test here, so the `continue` below passes over only the rows that
    // expect no site.
    ASSERT_EQ(site.has_value(), r.valid);
    if (!site) continue;
    EXPECT_EQ(site->serverID, QString::fromUtf8(r.sid));
    EXPECT_EQ(site->hasUserName, r.hasUser);
    EXPECT_EQ(site->userName, QString::fromUtf8(r.user));
    EXPECT_EQ(site->hasPassword, r.hasPassword);
    EXPECT_EQ(site->password, QString::fromUtf8(r.password));
  }
}

TEST(LaunchUrlText, QueryOfUrl) {
  struct Row {
    const char *url, *query;
  };
  // The query runs from the first '?' to the '#', and a later '?' belongs to it: "a?b" stays
  // whole. Percent escapes come back undecoded.
  const Row rows[] = {
      {"sentrova://import?dmVy", "dmVy"}, {"sentrova://import?ab%3D%3D#frag", "ab%3D%3D"},
      {"sentrova://import?a?b", "a?b"},   {"sentrova://import", ""},
      {"sentrova://import?", ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.url);
    EXPECT_EQ(LaunchUrlText::queryOf(r.url), QString::fromLatin1(r.query));
  }
  // A non-ASCII sid survives the trip through UTF-8.
  const auto site = LaunchUrlText::siteOfUrl(
      "sentrova://import?" + QString::fromLatin1(QStringLiteral("version=1&sid=Süd").toUtf8().toBase64()));
  // "ü" is two bytes in UTF-8 and one in Latin-1, so encoding or decoding the pairs as Latin-1
  // would change the sid or lose the site.
  ASSERT_TRUE(site);
  EXPECT_EQ(site->serverID, QStringLiteral("Süd"));
}

}  // namespace
