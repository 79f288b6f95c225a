// The site form's checks: each entry the user may type, the warning it
// gives (or the canonical text it becomes), and the duplicate rules.
#include <gtest/gtest.h>

#include "Classes/Rules/SiteFormCheck.h"
#include "Classes/Utility/IPv4Address.h"

namespace {

using sb::SiteFormCheck;
using sb::SiteFormEntries;
using sb::SiteIdentity;

// Gives checkEntries its address normaliser in the form it takes, a callable from QString to
// QString. The UTF-8 bytes sit in a named local because constData() points into them, so the
// buffer has to outlive the call that reads it.
QString dottedCanonical(const QString &text) {
  const QByteArray bytes = text.toUtf8();
  return QString::fromUtf8(sb::normalizeIPv4Address(bytes.constData()));
}

// One row of the entry table. A refused row sets only the warning and leaves the three texts null.
// An accepted row has to give all three, because a null text converts to an empty QString and
// would then be compared with the port or address that came out.
struct EntryCase {
  const char *name;
  SiteFormEntries entries;
  const char *warning;            // null: accepted
  const char *address = nullptr;  // after the check, when accepted
  const char *port = nullptr;
  const char *playbackPort = nullptr;
};

// The braces fill SiteFormEntries by position, with its first field left empty. All six values are
// QStrings, so two swapped arguments would still compile and only show up as wrong warnings.
SiteFormEntries entries(const char *address, const char *port, const char *playback, const char *user,
                        const char *password = "pw") {
  return {QString(),
          QString::fromUtf8(address),
          QString::fromUtf8(port),
          QString::fromUtf8(playback),
          QString::fromUtf8(user),
          QString::fromUtf8(password)};
}

// The port limits are tested from both sides: 1 and 65535 pass, 0 and 65536 are refused. The
// twenty nines overflow a 64-bit integer yet must count as out of range, not as non-numeric, while
// the twelve characters of 000000000080 are accepted as 80, so length alone cannot decide. The
// Arabic-Indic digits are digits to Unicode but must be refused: only ASCII digits make a port.
const EntryCase kEntryCases[] = {
    {"plain", entries("10.0.0.1", "80", "81", "admin"), nullptr, "10.0.0.1", "80", "81"},
    {"dotted_leading_zeros", entries("010.000.0.001", "80", "80", "admin"), nullptr, "10.0.0.1", "80", "80"},
    {"host_name_kept", entries("nvr.example", "80", "80", "admin"), nullptr, "nvr.example", "80", "80"},
    {"port_leading_zeros", entries("10.0.0.1", "0080", "00554", "admin"), nullptr, "10.0.0.1", "80", "554"},
    {"port_bounds", entries("10.0.0.1", "1", "65535", "admin"), nullptr, "10.0.0.1", "1", "65535"},
    {"empty_password", entries("10.0.0.1", "80", "80", "admin", ""), nullptr, "10.0.0.1", "80", "80"},
    {"empty_address", entries("", "80", "80", "admin"), SiteFormCheck::kEmptyFields},
    {"empty_port", entries("10.0.0.1", "", "80", "admin"), SiteFormCheck::kEmptyFields},
    {"empty_user", entries("10.0.0.1", "80", "80", ""), SiteFormCheck::kEmptyFields},
    {"empty_playback", entries("10.0.0.1", "80", "", "admin"), SiteFormCheck::kPlaybackPortEmpty},
    {"port_zero", entries("10.0.0.1", "0", "80", "admin"), SiteFormCheck::kPortOutOfRange},
    {"port_all_zeros", entries("10.0.0.1", "0000", "80", "admin"), SiteFormCheck::kPortOutOfRange},
    {"port_65536", entries("10.0.0.1", "65536", "80", "admin"), SiteFormCheck::kPortOutOfRange},
    {"port_long", entries("10.0.0.1", "99999999999999999999", "80", "admin"), SiteFormCheck::kPortOutOfRange},
    {"port_long_zeros", entries("10.0.0.1", "000000000080", "80", "admin"), nullptr, "10.0.0.1", "80", "80"},
    {"port_letter", entries("10.0.0.1", "80a", "80", "admin"), SiteFormCheck::kPortNotNumeric},
    {"port_sign", entries("10.0.0.1", "-80", "80", "admin"), SiteFormCheck::kPortNotNumeric},
    {"port_arabic_digits", entries("10.0.0.1", "\u0668\u0660", "80", "admin"), SiteFormCheck::kPortNotNumeric},
    {"playback_zero", entries("10.0.0.1", "80", "0", "admin"), SiteFormCheck::kPortOutOfRange},
    {"playback_letter", entries("10.0.0.1", "80", "x", "admin"), SiteFormCheck::kPortNotNumeric},
    {"user_blank", entries("10.0.0.1", "80", "80", "ad min"), SiteFormCheck::kSpecialCharacters},
    {"user_tab", entries("10.0.0.1", "80", "80", "ad\tmin"), SiteFormCheck::kSpecialCharacters},
    {"password_blank", entries("10.0.0.1", "80", "80", "admin", "p w"), SiteFormCheck::kSpecialCharacters},
    {"password_no_break_space", entries("10.0.0.1", "80", "80", "admin", "p\u00a0w"),
     SiteFormCheck::kSpecialCharacters},
    // The first failing field decides.
    {"address_before_port", entries("", "x", "", ""), SiteFormCheck::kEmptyFields},
    {"port_before_playback", entries("10.0.0.1", "0", "", "admin"), SiteFormCheck::kPortOutOfRange},
    {"playback_before_user", entries("10.0.0.1", "80", "", ""), SiteFormCheck::kPlaybackPortEmpty},
};

TEST(SiteFormCheck, EntriesGiveTheirWarningOrCanonicalText) {
  for (const EntryCase &c : kEntryCases) {
    SCOPED_TRACE(c.name);
    // checkEntries rewrites the entries it is given, so it works on a copy and the table row keeps
    // the text as typed for the comparisons below.
    SiteFormEntries checked = c.entries;
    const QString warning = SiteFormCheck::checkEntries(checked, dottedCanonical);
    if (!c.warning) {
      // No warning is an empty string; a null QString compares equal to an empty one, so either
      // form of it passes.
      EXPECT_EQ(warning, QString());
      EXPECT_EQ(checked.address, QString::fromUtf8(c.address));
      EXPECT_EQ(checked.port, QString::fromUtf8(c.port));
      EXPECT_EQ(checked.playbackPort, QString::fromUtf8(c.playbackPort));
      // User name and password have no canonical form. They must come back exactly as typed, so
      // they are compared with the input and need no columns of their own.
      EXPECT_EQ(checked.userName, c.entries.userName);
      EXPECT_EQ(checked.password, c.entries.password);
    } else {
      // After a refusal only the warning is compared; what the check left in the entries is not
      // pinned here.
      EXPECT_EQ(warning, QString::fromUtf8(c.warning));
    }
  }
}

// Leaves connectionType and the P2P fields at their defaults, which is what makes the identity a
// direct one.
SiteIdentity direct(const char *ip, const char *port, const char *user) {
  SiteIdentity id;
  id.serverIP = QString::fromUtf8(ip);
  id.serverPort = QString::fromUtf8(port);
  id.userName = QString::fromUtf8(user);
  return id;
}

// The mirror of direct(): connectionType 1 selects the ID and user of the P2P pair, and the
// address, port and plain user name stay at their defaults.
SiteIdentity byId(const char *serverId, const char *user) {
  SiteIdentity id;
  id.connectionType = 1;
  id.serverID_P2P = QString::fromUtf8(serverId);
  id.userName_P2P = QString::fromUtf8(user);
  return id;
}

// The site about to be saved against those it must not repeat; a null warning means that the two
// may be stored side by side.
struct DuplicateCase {
  const char *name;
  SiteIdentity site;
  QVector<SiteIdentity> others;
  const char *warning;
};

TEST(SiteFormCheck, OneAccountIsStoredOnce) {
  // Carries the same ID and user as byId("ID-1", "admin") on top of its address. A check that
  // compared the P2P fields without looking at connectionType first would report a clash, and the
  // two mixed rows would fail in one direction or the other.
  SiteIdentity directWithIdFields = direct("10.0.0.1", "80", "admin");
  directWithIdFields.serverID_P2P = QStringLiteral("ID-1");
  directWithIdFields.userName_P2P = QStringLiteral("admin");
  // A direct site matches only if address, port and user are all equal, with case counting in the
  // user name; a site by ID matches on ID and user. In the last row the first stored site differs
  // and the second matches, so the search has to go on past a mismatch.
  const DuplicateCase cases[] = {
      {"no_others", direct("10.0.0.1", "80", "admin"), {}, nullptr},
      {"same_direct",
       direct("10.0.0.1", "80", "admin"),
       {direct("10.0.0.1", "80", "admin")},
       SiteFormCheck::kDuplicateAddress},
      {"other_port", direct("10.0.0.1", "80", "admin"), {direct("10.0.0.1", "81", "admin")}, nullptr},
      {"other_user", direct("10.0.0.1", "80", "admin"), {direct("10.0.0.1", "80", "guest")}, nullptr},
      {"user_case_differs", direct("10.0.0.1", "80", "admin"), {direct("10.0.0.1", "80", "Admin")}, nullptr},
      {"same_by_id", byId("ID-1", "admin"), {byId("ID-1", "admin")}, SiteFormCheck::kDuplicateServerID},
      {"by_id_other_user", byId("ID-1", "admin"), {byId("ID-1", "guest")}, nullptr},
      // A direct site and a site by ID never clash, whatever their fields.
      {"direct_against_by_id", directWithIdFields, {byId("ID-1", "admin")}, nullptr},
      {"by_id_against_direct", byId("ID-1", "admin"), {directWithIdFields}, nullptr},
      {"second_of_several",
       direct("10.0.0.2", "80", "admin"),
       {direct("10.0.0.1", "80", "admin"), direct("10.0.0.2", "80", "admin")},
       SiteFormCheck::kDuplicateAddress},
  };
  for (const DuplicateCase &c : cases) {
    // The expectation does not stop the loop, so one run can report several failing rows, each
    // under its name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SiteFormCheck::checkDuplicate(c.site, c.others), c.warning ? QString::fromUtf8(c.warning) : QString());
  }
}

}  // namespace
