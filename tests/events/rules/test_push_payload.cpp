// A push payload read with the client's own event texts: which payloads are
// events, their messages, and the event time taken from the arguments the
// event type names, in the local time zone; which events the list keeps.
#include <gtest/gtest.h>

#include "Classes/Platform/Localisation.h"
#include "Classes/Store/PushPayload.h"
#include "tests/events/rules/EventFixtures.h"

namespace {

using eventtest::payload;
using eventtest::zoneTime;
using Kind = sb::PushPayload::Kind;

// Order matters here: a case name such as "the 6th and 7th" counts from one, so for CameraEvent3
// the time is list[5] and the date list[6].
QStringList args(std::initializer_list<const char *> texts) {
  QStringList list;
  for (const char *t : texts) list << QString::fromUtf8(t);
  return list;
}

// For a kind other than Event the test compares only kind and locKey, so message, date and stored
// are just fillers in those rows.
struct PayloadCase {
  const char *name;
  QVariantMap payload;
  Kind kind;
  QString locKey;
  QString message;
  QDateTime date;  // invalid: none
  bool stored;
};

TEST(PushPayload, ReadsEventsTheirTimesAndWhetherTheyAreKept) {
  // Comes before the table and before any read, so that the expected times and the parsed ones are
  // made under the same zone setting.
  eventtest::useTestZone();
  // The alert is a bare string with no loc-key inside, so the expected locKey is empty.
  QVariantMap plainText{{QStringLiteral("aps"), QVariantMap{{QStringLiteral("alert"), QStringLiteral("Hello")}}}};
  // The key is still reported as locKey although the kind is NoArguments; a known type alone does
  // not make a payload an event.
  QVariantMap keyOnly{
      {QStringLiteral("aps"), QVariantMap{{QStringLiteral("alert"),
                                           QVariantMap{{QStringLiteral("loc-key"), QStringLiteral("CameraEvent1")}}}}}};
  // The position of the time depends on the type: "12:00:05" and "2024/03/05" are sixth and
  // seventh for CameraEvent3, while CameraEvent1 has its pair fourth and fifth. A missing or
  // impossible time gives an invalid date but leaves the event readable and kept, with the raw
  // text, such as 25:61:00, still in the message. Arguments holding %@ or %1 must come out
  // unchanged, so text already inserted may not be searched for placeholders again.
  const PayloadCase cases[] = {
      {"camera event 3: time and date are the 6th and 7th",
       payload("CameraEvent3", args({"admin", "2", "Lobby", "door", "contact", "12:00:05", "2024/03/05"})), Kind::Event,
       "CameraEvent3", "admin,\nCamera 2 of Lobby was triggered by door contact at 12:00:05 2024/03/05",
       zoneTime(2024, 3, 5, 12, 0, 5), true},
      {"input event 1: the 6th and 7th",
       payload("IOEvent1", args({"admin", "3", "Lobby", "gate", "on", "23:59:59", "2023/12/31"})), Kind::Event,
       "IOEvent1", "admin,\nInput 3 of Lobby on gate went on at 23:59:59 2023/12/31",
       zoneTime(2023, 12, 31, 23, 59, 59), true},
      {"other camera events: the 4th and 5th",
       payload("CameraEvent1", args({"admin", "2", "Lobby", "08:30:00", "2024/02/29"})), Kind::Event, "CameraEvent1",
       "admin,\nMotion on camera 2 of Lobby at 08:30:00 2024/02/29", zoneTime(2024, 2, 29, 8, 30, 0), true},
      {"analytics events: the 4th and 5th",
       payload("IvsEvent1", args({"admin", "2", "Lobby", "00:00:00", "2024/01/01"})), Kind::Event, "IvsEvent1",
       "admin,\nAnalytics rule on camera 2 of Lobby at 00:00:00 2024/01/01", zoneTime(2024, 1, 1, 0, 0, 0), true},
      {"point-of-sale events: the 3rd and 4th",
       payload("PosEvent1", args({"admin", "Till", "10:11:12", "2024/05/06", "refund"})), Kind::Event, "PosEvent1",
       "admin,\nPoint of sale on Till at 10:11:12 2024/05/06: refund", zoneTime(2024, 5, 6, 10, 11, 12), true},
      {"edge events carry no time", payload("EdgeEvent1", args({"admin", "2", "Lobby", "card full"})), Kind::Event,
       "EdgeEvent1", "admin,\nCamera 2 of Lobby recorded to its own card: card full", QDateTime(), true},
      {"no camera: not kept",
       payload("CameraEvent1", args({"admin", "2", "Lobby", "08:30:00", "2024/02/29"}), QStringLiteral("-1")),
       Kind::Event, "CameraEvent1", "admin,\nMotion on camera 2 of Lobby at 08:30:00 2024/02/29",
       zoneTime(2024, 2, 29, 8, 30, 0), false},
      {"a known type the list does not keep", payload("IOEvent2", args({"admin", "1", "Lobby"})), Kind::Event,
       "IOEvent2", "admin,\nOutput 1 of Lobby changed", QDateTime(), false},
      {"a time that is none", payload("CameraEvent1", args({"admin", "2", "Lobby", "25:61:00", "2024/02/30"})),
       Kind::Event, "CameraEvent1", "admin,\nMotion on camera 2 of Lobby at 25:61:00 2024/02/30", QDateTime(), true},
      {"too few arguments: no time, the missing ones empty", payload("CameraEvent3", args({"admin", "2"})), Kind::Event,
       "CameraEvent3", "admin,\nCamera 2 of  was triggered by   at  ", QDateTime(), true},
      {"arguments are never formats", payload("EdgeEvent1", args({"%@", "%@%@", "Lobby", "%1"})), Kind::Event,
       "EdgeEvent1", "%@,\nCamera %@%@ of Lobby recorded to its own card: %1", QDateTime(), true},
      {"a plain-text alert", plainText, Kind::NoArguments, "", "", QDateTime(), false},
      {"a key without arguments", keyOnly, Kind::NoArguments, "CameraEvent1", "", QDateTime(), false},
      {"an event type the client does not know", payload("FutureEvent7", args({"admin"})), Kind::UnknownType,
       "FutureEvent7", "", QDateTime(), false},
  };
  for (const PayloadCase &c : cases) {
    SCOPED_TRACE(c.name);
    const sb::PushPayload read = sb::PushPayload::read(c.payload, sb::Localisation::shared());
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.locKey, c.locKey);
    // Only a payload of kind Event has its event fields checked; for the others they are not part
    // of what is tested.
    if (c.kind != Kind::Event) continue;
    EXPECT_EQ(read.event.eventType, c.locKey);
    EXPECT_EQ(read.event.serverID, QStringLiteral("SRV1"));
    // Also holds for the row whose first argument is "%@", so the user name is not taken from the
    // arguments, though they usually start with the same word.
    EXPECT_EQ(read.event.username, QStringLiteral("admin"));
    EXPECT_EQ(read.event.eventMsg, c.message);
    // A freshly read payload counts as unread, which is what the lists' red rows and unread counts
    // build on.
    EXPECT_EQ(read.event.isNotRead, 1);
    EXPECT_EQ(read.event.eventDate.isValid(), c.date.isValid());
    // Milliseconds mean nothing for an invalid date, so validity is compared first and the instant
    // only where one is expected.
    if (c.date.isValid()) {
      // Comparing instants rather than clock texts also catches a time read in the wrong zone:
      // 12:00:05 elsewhere is another millisecond count.
      EXPECT_EQ(read.event.eventDate.toMSecsSinceEpoch(), c.date.toMSecsSinceEpoch());
    }
    EXPECT_EQ(sb::PushPayload::isNeedWriteEventList(read.event), c.stored);
  }
}

// Both conditions must hold: a kept type and a real camera. CameraEvent1 is refused with camera ""
// or "-1", and IOEvent2 is refused even with camera "1".
TEST(PushPayload, KeptEventTypesGoByTheirBeginning) {
  struct TypeCase {
    const char *type;
    const char *camera;
    bool stored;
  };
  // IOEvent12 is kept because it begins with IOEvent1, whereas IOEvent2 does not. The comparison
  // is case-sensitive, so cameraEvent1 is refused.
  const TypeCase cases[] = {
      {"CameraEvent9", "1", true},   {"PosEvent2", "1", true},     {"IvsEvent5", "1", true},
      {"IOEvent1", "1", true},       {"IOEvent12", "1", true},     {"EdgeEvent3", "1", true},
      {"IOEvent2", "1", false},      {"ServerEvent1", "1", false}, {"CameraEvent1", "", false},
      {"CameraEvent1", "-1", false}, {"cameraEvent1", "1", false},
  };
  for (const TypeCase &c : cases) {
    // Only the type and the camera are set, so the answer cannot lean on a message, a date or a
    // server.
    sb::Eventinfo event;
    event.eventType = QString::fromLatin1(c.type);
    event.cameraID = QString::fromLatin1(c.camera);
    EXPECT_EQ(sb::PushPayload::isNeedWriteEventList(event), c.stored) << c.type << " camera " << c.camera;
  }
}

}  // namespace
