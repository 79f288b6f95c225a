// The site store over real files: the lists load from either format, keep
// their passwords in the secret store, fall back to the shipped copies and
// never write over a damaged file with less.
#include "Classes/Store/SiteStore.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "Classes/Platform/PlistStore.h"
#include "SiteStoreRig.h"
#include "StoreTestSupport.h"

namespace {

using storetest::binaryOf;
using storetest::fixture;
using storetest::readBytes;
using storetest::writeBytes;

// Reads a written list back without going through the site store. The check is an EXPECT because a
// fatal ASSERT cannot be used in a function that returns a value. A root that is not a list gives
// an empty one, so callers check the size before they index into it.
QVariantList storedElements(const QString &path) {
  QVariant root;
  EXPECT_TRUE(sb::PlistStore::read(path, &root)) << path.toStdString();
  return root.toList();
}

// One on-disk form of a list. The function takes the bytes of an XML fixture and returns the same
// content in that form, so one fixture serves both rounds of a test.
struct Format {
  const char *name;
  QByteArray (*convert)(const QByteArray &);
};
// The XML entry hands the fixture back unchanged. Its lambda captures nothing, which is what lets
// it convert to the plain function pointer.
const Format kFormats[] = {{"XML", [](const QByteArray &x) { return x; }}, {"binary", &binaryOf}};

TEST(SiteStore, AnOlderSiteListLoadsInEitherFormatAndItsPasswordsMoveToTheSecretStore) {
  for (const Format &format : kFormats) {
    SCOPED_TRACE(format.name);
    storetest::SiteStoreRig rig;
    storetest::LogCapture log;
    ASSERT_TRUE(
        writeBytes(rig.document("ServerList.plist"), format.convert(readBytes(fixture("ServerList-plain.plist")))));
    auto store = rig.make();
    // A reference to the store's own list, not a copy, so it must not be used once the store is
    // gone.
    const auto &sites = store->displayedObjects();
    ASSERT_EQ(sites.size(), 3u);

    const sb::ServerInfo &lobby = *sites[0];
    EXPECT_EQ(lobby.serverName, "Lobby");
    EXPECT_EQ(lobby.serverPort, "5150") << "stored as a number, read as text";
    EXPECT_EQ(lobby.userPassword, "s3cret&=%");
    EXPECT_EQ(lobby.serverPushNotificationEnable, 0);
    EXPECT_EQ(lobby.serverType, 2);
    EXPECT_EQ(lobby.layoutType, 0) << "absent: the default";
    const sb::ServerInfo &warehouse = *sites[1];
    EXPECT_EQ(warehouse.connectionType, 1);
    EXPECT_EQ(warehouse.userPassword_P2P, "by-id pass");
    EXPECT_EQ(warehouse.layoutType, 4);
    EXPECT_EQ(warehouse.myViewLayoutType, 7);
    EXPECT_EQ(*sites[2], sb::ServerInfo()) << "an empty dictionary: every default";

    // The file was written again at once: every key, in order, no password.
    const QByteArray xml = readBytes(rig.document("ServerList.plist"));
    EXPECT_TRUE(xml.startsWith("<?xml"));
    EXPECT_EQ(xml.indexOf("s3cret"), -1);
    EXPECT_EQ(xml.indexOf("by-id pass"), -1);
    EXPECT_EQ(xml.indexOf("comesFromANewerVersion"), -1);
    // The position of each key must be greater than the one before. Starting at -1 also catches an
    // absent first key, since indexOf gives -1 for it and -1 is not greater than -1. The search
    // runs from the start of the text, so it is the first site's keys that are compared.
    int last = -1;
    for (const QString &key : sb::ServerInfo::getKeys()) {
      const int at = xml.indexOf("<key>" + key.toLatin1() + "</key>");
      EXPECT_GT(at, last) << key.toStdString();
      last = at;
    }
    const QVariantList stored = storedElements(rig.document("ServerList.plist"));
    ASSERT_EQ(stored.size(), 3);
    // The key stays in the file with an empty value; only the password itself has moved out.
    EXPECT_EQ(stored[0].toMap().value("userPassword"), QVariant(QString()));
    EXPECT_EQ(stored[0].toMap().value("serverPort"), QVariant(QString("5150")));
    // The two number-like fields are written differently: the port as a string, the type as an
    // integer, which is read back as a 64-bit value.
    EXPECT_EQ(stored[0].toMap().value("serverType").type(), QVariant::LongLong);
    EXPECT_EQ(log.all().find("s3cret"), std::string::npos);

    // A later start reads the passwords back from the secret store.
    auto later = rig.make();
    // The file no longer holds this text, as checked above, so it can only come from the secret
    // store.
    EXPECT_EQ(later->displayedObjects()[0]->userPassword, "s3cret&=%");
    EXPECT_EQ(later->displayedObjects()[1]->userPassword_P2P, "by-id pass");
  }
}

TEST(SiteStore, PasswordsFollowTheirSitesWhenTheListIsReorderedOrHoldsOneIdentityTwice) {
  storetest::SiteStoreRig rig;
  auto store = rig.make();
  auto &sites = store->displayedObjects();
  // All three sites start with the same address, port and user, so these cannot tell them apart.
  // Each password doubles as the site's name, which lets the check after the reload see whether a
  // password landed on the wrong site.
  for (const char *password : {"first", "second", "third"}) {
    auto site = std::make_shared<sb::ServerInfo>();
    site->serverIP = "192.0.2.1";
    site->serverPort = "80";
    site->userName = "admin";
    site->userPassword = password;
    site->serverName = password;
    sites.push_back(site);
  }
  sites[2]->serverIP = "192.0.2.3";
  // The order is now third, second, first. The last two still share one identity but stand in the
  // opposite order from the one they were added in.
  std::swap(sites[0], sites[2]);
  ASSERT_TRUE(store->save());
  auto later = rig.make();
  for (const auto &site : later->displayedObjects()) EXPECT_EQ(site->userPassword, site->serverName);
  // A deleted site's password leaves the secret store with it.
  later->displayedObjects().pop_back();
  // The site removed is "first", whose identity "second" still uses. Two passwords must remain, so
  // dropping one must not take its twin's along.
  ASSERT_TRUE(later->saveDisplayedMyServer());
  EXPECT_EQ(rig.secrets.values(QString("ServerList.plist/")).size(), 2);
}

TEST(SiteStore, AMissingListReadsTheShippedCopyAndLogsThePath) {
  storetest::SiteStoreRig rig;
  // The shipped copy is binary here, so the fallback is shown to accept that format as well.
  ASSERT_TRUE(writeBytes(rig.shippedCopy("ServerList.plist"), binaryOf(readBytes(fixture("ServerList-plain.plist")))));
  storetest::LogCapture log;
  auto store = rig.make();
  EXPECT_EQ(store->displayedObjects().size(), 3u);
  EXPECT_NE(log.all().find("Unable to read plist file at path: " + rig.document("ServerList.plist").toStdString()),
            std::string::npos);
  EXPECT_FALSE(QFile::exists(rig.document("ServerList.plist"))) << "loading writes nothing back";
  EXPECT_TRUE(store->displayedMyView().empty()) << "neither file nor shipped copy: an empty list";
}

TEST(SiteStore, ADamagedListFallsBackAndIsKeptUntilTheUserChangesSomething) {
  storetest::SiteStoreRig rig;
  // The first 700 bytes end in the middle of the XML, so the file exists but cannot be parsed as a
  // list.
  const QByteArray damaged = readBytes(fixture("ServerList-plain.plist")).left(700);
  ASSERT_TRUE(writeBytes(rig.document("ServerList.plist"), damaged));
  ASSERT_TRUE(writeBytes(rig.shippedCopy("ServerList.plist"), readBytes(fixture("ServerList-plain.plist"))));
  auto store = rig.make();
  ASSERT_EQ(store->displayedObjects().size(), 3u) << "the shipped copy";

  // Saving what was loaded (a My View save writes both lists) keeps it.
  EXPECT_TRUE(store->save());
  EXPECT_EQ(readBytes(rig.document("ServerList.plist")), damaged);

  // A change is written, and the damaged file is set aside, not lost.
  store->displayedObjects().pop_back();
  EXPECT_TRUE(store->saveDisplayedMyServer());
  // The set-aside copy must match the damaged bytes exactly, while the new file holds the two
  // sites left of the three.
  EXPECT_EQ(readBytes(rig.document("ServerList.plist.damaged")), damaged);
  EXPECT_EQ(storedElements(rig.document("ServerList.plist")).size(), 2);
}

TEST(SiteStore, TheAccountListAlwaysHoldsOneAccountAndAnAdditionReplacesIt) {
  storetest::SiteStoreRig rig;
  {
    auto store = rig.make();
    ASSERT_EQ(store->displayedBsicinfo().size(), 1u);
    // With no file and no shipped copy, the list still gets one account with default values, so
    // callers may use the first element without checking.
    EXPECT_EQ(*store->displayedBsicinfo()[0], sb::Basicinfo());
    // For an account, adding puts the new one in place of the old and writes it at once; the test
    // never calls a save itself.
    store->addObject(std::make_shared<sb::Basicinfo>(sb::Basicinfo{"owner@example.com", "pw&1", true}));
    EXPECT_EQ(store->displayedBsicinfo().size(), 1u);
    EXPECT_FALSE(QFile::exists(rig.document("ServerList.plist"))) << "only the account list is written";
  }
  const QVariantList stored = storedElements(rig.document("BasicInfo.plist"));
  ASSERT_EQ(stored.size(), 1);
  // Comparing whole maps also rules out extra keys. The password key is present but empty.
  EXPECT_EQ(stored[0].toMap(),
            (QVariantMap{{"email", QString("owner@example.com")}, {"password", QString()}, {"autoLogin", true}}));
  auto later = rig.make();
  EXPECT_EQ(*later->displayedBsicinfo()[0], (sb::Basicinfo{"owner@example.com", "pw&1", true}));
}

TEST(SiteStore, AnOlderAccountFileLosesItsPasswordToTheSecretStore) {
  for (const Format &format : kFormats) {
    SCOPED_TRACE(format.name);
    storetest::SiteStoreRig rig;
    ASSERT_TRUE(
        writeBytes(rig.document("BasicInfo.plist"), format.convert(readBytes(fixture("BasicInfo-plain.plist")))));
    auto store = rig.make();
    EXPECT_EQ(*store->displayedBsicinfo()[0], (sb::Basicinfo{"owner@example.com", "account pass", true}));
    EXPECT_EQ(readBytes(rig.document("BasicInfo.plist")).indexOf("account pass"), -1);
    // A second store on the same rig finds no password in the file any more, so it has to take it
    // from the secret store.
    EXPECT_EQ(rig.make()->displayedBsicinfo()[0]->password, "account pass");
  }
}

TEST(SiteStore, MyViewsLoadInEitherFormatAndAreWrittenWithExactlyTheirKeys) {
  for (const Format &format : kFormats) {
    SCOPED_TRACE(format.name);
    storetest::SiteStoreRig rig;
    ASSERT_TRUE(writeBytes(rig.document("MyViewList.plist"), format.convert(readBytes(fixture("MyViewList.plist")))));
    // The first camera waits for its recording server, so each load starts
    // the repair's worker. This program runs no application, and there the
    // worker's hand-over runs on the worker itself: the test waits for it
    // before it reads a store or lets one go, as the client's main thread
    // would have.
    auto store = rig.make();
    const auto &views = store->displayedMyView();
    // The wait comes before the first look at the views, because the worker may still be changing
    // them until then.
    store->waitForMyViewRepair();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0]->viewName, "Doors");
    EXPECT_EQ(views[0]->myViewLayoutType, 4);
    ASSERT_EQ(views[0]->serverList.size(), 1u);
    const auto &cameras = views[0]->serverList[0]->cameraList;
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0]->camCentralID, "-5");
    // This is 2^64 - 1, the largest unsigned 64-bit number. It does not fit a signed 64-bit
    // integer, so the identifiers are compared as text, as is the negative one above.
    EXPECT_EQ(cameras[1]->rsCentralID, "18446744073709551615");
    EXPECT_EQ(cameras[1]->cameraOrder, 0);
    EXPECT_TRUE(views[1]->serverList.empty()) << "a view without servers";

    ASSERT_TRUE(store->saveDisplayedMyView());
    const QVariantList stored = storedElements(rig.document("MyViewList.plist"));
    ASSERT_EQ(stored.size(), 2);
    const QVariantMap view = stored[0].toMap();
    // A QVariantMap returns its keys sorted, so the expected names are listed alphabetically and
    // not in file order.
    EXPECT_EQ(view.keys(), (QStringList{"myViewLayoutType", "serverList", "viewName"}));
    const QVariantMap server = view.value("serverList").toList()[0].toMap();
    EXPECT_EQ(server.keys(), (QStringList{"cameraList", "serverID", "userName"}));
    const QVariantMap camera = server.value("cameraList").toList()[0].toMap();
    QStringList cameraKeys = sb::MyViewCameraInfo::getKeys();
    // Sorted for the same reason: the map's keys come back in alphabetical order, whatever order
    // getKeys uses.
    cameraKeys.sort();
    EXPECT_EQ(camera.keys(), cameraKeys);
    auto later = rig.make();
    ASSERT_FALSE(later->displayedMyView().empty());
    // Each load starts its own repair, so the second store needs its own wait before its cameras
    // are read.
    later->waitForMyViewRepair();
    EXPECT_EQ(later->displayedMyView()[0]->serverList[0]->cameraList[1]->cameraName, "Front door");
  }
}

TEST(SiteStore, AddingASiteOrAViewAppendsAndSavesBothLists) {
  storetest::SiteStoreRig rig;
  auto store = rig.make();
  auto view = std::make_shared<sb::MyViewInfo>();
  view->viewName = "Yard";
  // Neither addition is followed by a save call. The later store finds both the view and the site
  // only because addObject writes them.
  store->addObject(view);
  auto site = std::make_shared<sb::ServerInfo>();
  site->serverName = "Gate";
  store->addObject(site);
  auto later = rig.make();
  ASSERT_EQ(later->displayedObjects().size(), 1u);
  EXPECT_EQ(later->displayedObjects()[0]->serverName, "Gate");
  ASSERT_EQ(later->displayedMyView().size(), 1u);
  EXPECT_EQ(later->displayedMyView()[0]->viewName, "Yard");
}

TEST(SiteStore, TheFirstRunFlagIsStoredYesOnItsFirstRead) {
  storetest::SiteStoreRig rig;
  auto store = rig.make();
  // Making the store must not set the flag; the first check does, and it answers true for a flag
  // that is absent.
  EXPECT_FALSE(rig.defaults.contains(sb::UserDefaults::kFirstRun));
  EXPECT_TRUE(store->checkFirstRun());
  EXPECT_TRUE(rig.defaults.contains(sb::UserDefaults::kFirstRun));
  store->setFirstRun(false);
  // A separate reader of the settings file. Since an absent flag reads as true, false here shows
  // that the change reached the file.
  sb::UserDefaults reread(rig.dir.filePath("defaults.ini"));
  EXPECT_FALSE(reread.checkFirstRun());
}

// "userData.xml", written beside the lists by earlier versions for an
// upload, holds every password in the clear: it goes when the store is
// made, overwritten first, not at the next upload.
TEST(SiteStore, AProfileFileAnEarlierVersionLeftIsOverwrittenAndGoesAtStart) {
  storetest::SiteStoreRig rig;
  const QString left = rig.document(sb::SiteStore::kProfileFile);
  const QByteArray clear = "<Password>pw-Lobby</Password>\n";
  ASSERT_TRUE(writeBytes(left, clear));
  // A second name for the file's blocks shows what they held last.
  const QString link = rig.dir.filePath("link");
  // A hard link names the same data, so it stays readable after the first name is removed. Bytes
  // overwritten in place show through it; a new file put under the old name would leave it holding
  // the passwords.
  ASSERT_EQ(::link(QFile::encodeName(left).constData(), QFile::encodeName(link).constData()), 0);
  auto store = rig.make();
  EXPECT_FALSE(QFileInfo::exists(left));
  // The zeros must cover the full original length. A file that was only cut to nothing would read
  // as empty here and fail.
  EXPECT_EQ(readBytes(link), QByteArray(clear.size(), '\0')) << "the file went with the passwords in it";
}

}  // namespace
