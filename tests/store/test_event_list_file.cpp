// The stored event list: read in either format, written with the record's
// kinds, an absent date left out, the shipped copy for a missing file.
#include "Classes/Store/EventListFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "Classes/Platform/PlistStore.h"
#include "StoreTestSupport.h"

namespace {

using storetest::fixture;
using storetest::readBytes;

// Checks that the event list gives the same events whichever format it is stored in, and that
// saving and loading again changes none of them. The first test takes each format through a load,
// a save, a look at the raw tree and a second load. The other starts from an empty folder, so that
// the load falls back on the shipped list.
TEST(EventListFile, EventsLoadInEitherFormatAndAreWrittenBackAsTheyWere) {
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "XML");
    QTemporaryDir dir;
    const QByteArray xml = readBytes(fixture("EventList.plist"));
    ASSERT_TRUE(storetest::writeBytes(dir.filePath("EventList.plist"), binary ? storetest::binaryOf(xml) : xml));
    sb::EventListFile file(dir.path(), dir.filePath("shipped"));
    const auto events = file.load();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->eventType, "CameraEvent3") << "newest first, as stored";
    EXPECT_EQ(events[0]->username, "admin,guard");
    EXPECT_EQ(events[0]->eventDate, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC));
    EXPECT_EQ(events[0]->isNotRead, 0);
    EXPECT_FALSE(events[1]->eventDate.isValid());
    EXPECT_EQ(events[1]->isNotRead, 1) << "absent: unread";

    ASSERT_TRUE(file.save(events));
    QVariant root;
    ASSERT_TRUE(sb::PlistStore::read(dir.filePath("EventList.plist"), &root));
    const QVariantList stored = root.toList();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toMap().value("eventDate").type(), QVariant::DateTime);
    EXPECT_EQ(stored[0].toMap().value("isNotRead").type(), QVariant::LongLong);
    EXPECT_FALSE(stored[1].toMap().contains("eventDate"));
    // Seven keys less the absent date make six. isNotRead was absent from the stored event too,
    // but its default of 1 is now written out.
    EXPECT_EQ(stored[1].toMap().size(), 6);
    // A new object, so that the events come from the file just written and not from anything the
    // first one may hold.
    sb::EventListFile again(dir.path(), dir.filePath("shipped"));
    const auto reread = again.load();
    ASSERT_EQ(reread.size(), 2u);
    EXPECT_EQ(*reread[0], *events[0]);
    EXPECT_EQ(*reread[1], *events[1]);
  }
}

TEST(EventListFile, AMissingListReadsTheShippedOneOfTheClient) {
  QTemporaryDir dir;
  storetest::LogCapture log;
  sb::EventListFile file(dir.path(), sb::EventListFile::shippedFolder());
  EXPECT_TRUE(file.load().empty());
  EXPECT_NE(log.all().find("Unable to read plist file at path: "), std::string::npos);
  // Falling back on the shipped list must not leave a copy of it in the documents folder.
  EXPECT_FALSE(QFile::exists(dir.filePath("EventList.plist")));
}

}  // namespace
