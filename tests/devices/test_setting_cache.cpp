// The server setting caches: data sets fetched from the fake management
// server or built here, kept in memory and in the enciphered INI file of a
// site and user, read back as objects; files that are damaged, cut off, of
// another kind or written under another key are misses; nothing of the
// cache holds a device's account; paths from outside stay in the folder.

#include <gtest/gtest.h>

#include <stdsoap2.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/cache/CacheSettings.h"
#include "engine/devices/cache/SettingsCipher.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/envelope/SoapSettings.h"
#include "engine/soap/management/support/SettingCacheText.h"
#include "engine/soap/management/support/SoapObjectXml.h"
#include "peers/management/FakeManagementServer.h"

namespace mgmt = OrvoBoreaManagementService;
using SoapBindings::managementSoapType;
using SoapBindings::ManagementTypeId;

namespace {

// The same number as in the scenario's session line; every call to the fake server below passes
// it.
constexpr unsigned int kCacheSession = 5;
constexpr int kTimeout = 10;

// The devices belong to server 2 and the cameras to device 10, so asking for server 2 gives two
// devices, the first with two children. The device logins and passwords are distinctive words, so
// that a plain text search can prove that none of them was kept.
const char kScenario[] = R"(session 5
user admin secret 1
user "night shift" "night-pass" 2
server 1 manage "Main"
server 2 recording "Recorder one"
device 2 10 video "Box A" "cam-login" "cam-secret-1"
device 2 20 io "IO box" "io-login" "io-secret-2"
camera 10 11 "Front door"
camera 10 12 "Yard"
view public 100 "Lobby"
view private 200 "Mine"
)";

mgmt::EMapImageInfo imageInfo(int id, int size, int imageType) {
  mgmt::EMapImageInfo i;
  i.id = id;
  i.size = size;
  i.imageType = imageType;
  return i;
}

mgmt::EMapIconImageInfo iconInfo(int id, int size, int iconType, int imageType) {
  mgmt::EMapIconImageInfo i;
  i.id = id;
  i.size = size;
  i.iconType = iconType;
  i.imageType = imageType;
  return i;
}

// The XML functions take the binding's integer types while the cache takes ManagementTypeId; this
// converts between them.
int soapType(ManagementTypeId id) { return static_cast<int>(managementSoapType(id)); }

// Objects are compared through their XML, because the generated structures hold pointers, which
// differ between two equal copies. The text covers nested members as well.
std::string xmlOf(ManagementTypeId id, const void *object) {
  std::string text;
  SoapObjectToXml(soapType(id), object, text);
  return text;
}

// One data set to keep: its type, key and the object (in the context it was
// made in).
struct DataSet {
  ManagementTypeId type;
  // Tells data sets of one type apart: the server for a device list, 0 or 1 for the two view
  // trees, the matrix for Matrixs, and 0 for the other samples.
  std::uint64_t key;
  // Not owned: the pointer is good for as long as the context the object was made in.
  void *object;
};

// Data sets with content: fetched from the fake server through the engine's
// request context, or built here for those the fake has nothing for; every
// other cached type as the empty answer.
std::vector<DataSet> sampleDataSets(SoapContextWrapper &context, FakeManagementServer &fake) {
  // Six entries are fetched, seven are built with content and ten are empty answers, which makes
  // 23 entries of 22 types.
  std::vector<DataSet> sets;
  // A second context just for the calls, logged in with the scenario's admin account. It goes when
  // this function returns, so nothing in the result may point into it.
  SoapContextWrapper w("admin", "secret", kTimeout, kTimeout, kTimeout);
  const std::string endpoint = SoapContextWrapper::RpcEndpoint(fake.baseUrl());
  // The fetched answers live in the wrapper's context: copy them over by text.
  auto keep = [&](ManagementTypeId type, std::uint64_t key, const void *answer) {
    void *copy = nullptr;
    // Writing the answer as XML and reading it into the caller's context makes a deep copy.
    SoapObjectFromXml(context, soapType(type), &copy, xmlOf(type, answer));
    EXPECT_NE(copy, nullptr);
    sets.push_back({type, key, copy});
    // Must come after the copy, because the answer's pointers lead into the context that is reset
    // here. The answer may not be used after keep returns.
    w.Reset();
  };
  {
    mgmt::rp__getServerListResponse r;
    EXPECT_EQ(w.Call(endpoint, mgmt::soap_call_rp__getServerList, kCacheSession, mgmt::ServerIDItemList(), r), SOAP_OK);
    keep(ManagementTypeId::ServerList, 0, &r);
  }
  {
    mgmt::rp__getDeviceListResponse r;
    EXPECT_EQ(
        w.Call(endpoint, mgmt::soap_call_rp__getDeviceList, kCacheSession, std::uint64_t{2}, mgmt::BITS64_IDList(), r),
        SOAP_OK);
    // The key is the server that was asked for. With the empty id list the fake returns both of
    // its devices.
    keep(ManagementTypeId::DeviceList, 2, &r);
  }
  // 0 is the public tree and 1 the private one, and the same number serves as the key in the
  // cache.
  for (int type : {0, 1}) {
    mgmt::rp__getViewTreeResponse r;
    EXPECT_EQ(w.Call(endpoint, mgmt::soap_call_rp__getViewTree, kCacheSession, type, r), SOAP_OK);
    keep(ManagementTypeId::ViewTree, type, &r);
  }
  {
    mgmt::rp__getUserListResponse r;
    EXPECT_EQ(w.Call(endpoint, mgmt::soap_call_rp__getUserList, kCacheSession, r), SOAP_OK);
    keep(ManagementTypeId::UserList, 0, &r);
  }
  {
    mgmt::rp__getCurrentRoleResponse r;
    EXPECT_EQ(w.Call(endpoint, mgmt::soap_call_rp__getCurrentRole, kCacheSession, r), SOAP_OK);
    keep(ManagementTypeId::CurrentRole, 0, &r);
  }

  // From here on the objects are made directly in the caller's context, so they need no copy.
  auto *profiles = context.New(mgmt::soap_new_rp__getViewProfileTreeResponse);
  profiles->viewProfileFolder = context.New(mgmt::soap_new_ViewProfileFolder);
  profiles->viewProfileFolder->name = "Public Profiles";
  auto *sub = context.New(mgmt::soap_new_ViewProfileFolder);
  // Holds a two-byte UTF-8 character and the characters XML has to escape; the round trip test
  // expects exactly this text back.
  sub->name = "Night \xc3\xa9quipe <&>";
  sub->expanded = true;
  auto *profile = context.New(mgmt::soap_new_ViewProfile);
  profile->viewProfileId = 900;
  profile->name = "Wall";
  // The two items show views 100 and 101, so a later check can tell whether their order and their
  // own values survived.
  for (unsigned int monitor = 0; monitor < 2; ++monitor) {
    auto *item = context.New(mgmt::soap_new_MatrixItem);
    item->matrixId = 7;
    item->monitorIndex = monitor;
    item->viewId = 100 + monitor;
    profile->matrixItemList.item.push_back(item);
  }
  sub->viewProfileList.item.push_back(profile);
  profiles->viewProfileFolder->viewProfileFolderList.item.push_back(sub);
  sets.push_back({ManagementTypeId::ViewProfileTree, 0, profiles});

  auto *emaps = context.New(mgmt::soap_new_rp__getEMapTreeListResponse);
  emaps->eMapTreeList = context.New(mgmt::soap_new_EMapTreeList);
  auto *floor = context.New(mgmt::soap_new_EMapIndicator);
  floor->id = 30;
  floor->name = "Floor 1";
  floor->imageId = 4;
  // An indicator inside another one, so that the nesting of this type is written and read too.
  auto *inner = context.New(mgmt::soap_new_EMapIndicator);
  inner->id = 31;
  inner->name = "Room";
  floor->subIndicatorList.item.push_back(inner);
  emaps->eMapTreeList->item.push_back(floor);
  sets.push_back({ManagementTypeId::EMapTreeList, 0, emaps});

  auto *images = context.New(mgmt::soap_new_rp__getEMapImageIDListResponse);
  images->eMapImageIDList.item = {imageInfo(4, 2048, 1), imageInfo(5, 99, 2)};
  sets.push_back({ManagementTypeId::EMapImageIDList, 0, images});
  auto *icons = context.New(mgmt::soap_new_rp__getEMapIconImageIDListResponse);
  icons->eMapIconImageIDList.item = {iconInfo(8, 512, 3, 1)};
  sets.push_back({ManagementTypeId::EMapIconImageIDList, 0, icons});

  auto *panoramas = context.New(mgmt::soap_new_rp__getPanoramaListResponse);
  panoramas->panoramaList = context.New(mgmt::soap_new_PanoramaList);
  auto *pano = context.New(mgmt::soap_new_Panorama);
  pano->id = 40;
  pano->name = "Hall";
  // 0.25 is exact in binary floating point, so no rounding gets in when it is turned into text and
  // back.
  pano->eyeRotateH = 0.25;
  panoramas->panoramaList->item.push_back(pano);
  sets.push_back({ManagementTypeId::PanoramaList, 0, panoramas});

  auto *matrixs = context.New(mgmt::soap_new_rp__getMatrixsResponse);
  matrixs->matrixList = context.New(mgmt::soap_new_MatrixList);
  auto *matrix = context.New(mgmt::soap_new_Matrix);
  matrix->id = 7;
  matrix->name = "Wall matrix";
  matrix->monitorNumbers = 4;
  matrixs->matrixList->item.push_back(matrix);
  // Stored under 7, the id of the matrix, which lets the round trip test ask for key 8 and expect
  // a miss.
  sets.push_back({ManagementTypeId::Matrixs, 7, matrixs});

  auto *layouts = context.New(mgmt::soap_new_rp__getViewLayoutListResponse);
  layouts->viewLayoutList = context.New(mgmt::soap_new_ViewLayoutList);
  auto *layout = context.New(mgmt::soap_new_ViewLayout);
  layout->id = 3;
  layout->name = "2x2";
  layouts->viewLayoutList->item.push_back(layout);
  sets.push_back({ManagementTypeId::ViewLayoutList, 0, layouts});

  // The remaining types have no content, but they still take each type through its data set name,
  // its XML type and the file.
  sets.push_back({ManagementTypeId::MetadataSourceNodeAdditionalParameter, 0,
                  context.New(mgmt::soap_new_rp__getMetadataSourceNodeAdditionalParameterResponse)});
  sets.push_back(
      {ManagementTypeId::CameraAssociateList, 0, context.New(mgmt::soap_new_rp__getCameraAssociateListResponse)});
  sets.push_back({ManagementTypeId::MatrixList, 0, context.New(mgmt::soap_new_rp__getMatrixListResponse)});
  sets.push_back({ManagementTypeId::AccessRightBitStreamTable, 0,
                  context.New(mgmt::soap_new_rp__getAccessRightBitStreamTableResponse)});
  sets.push_back({ManagementTypeId::EventCouplesList, 0, context.New(mgmt::soap_new_rp__getEventCouplesListResponse)});
  sets.push_back(
      {ManagementTypeId::EventActionItemList, 0, context.New(mgmt::soap_new_rp__getEventActionItemListResponse)});
  sets.push_back({ManagementTypeId::SupportedEventActionList, 0,
                  context.New(mgmt::soap_new_rp__getSupportedEventActionListResponse)});
  sets.push_back({ManagementTypeId::CustomEventList, 0, context.New(mgmt::soap_new_rp__getCustomEventListResponse)});
  sets.push_back(
      {ManagementTypeId::MetadataSourceNodeTag, 0, context.New(mgmt::soap_new_rp__getMetadataSourceNodeTagResponse)});
  sets.push_back({ManagementTypeId::SupportMetadataPluginInfo, 0,
                  context.New(mgmt::soap_new_rp__getSupportMetadataPluginInfoResponse)});
  return sets;
}

// Returns the first match, which for ViewTree is the public tree because it is added before the
// private one. A missing type is reported as a failure and the first sample is returned instead,
// so the list must not be empty.
const DataSet &find(const std::vector<DataSet> &sets, ManagementTypeId type) {
  for (const DataSet &s : sets)
    if (s.type == type) return s;
  ADD_FAILURE() << "no sample of " << static_cast<int>(type);
  return sets.front();
}

// EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns a value.
FakeManagementServer::Site scenarioSite() {
  FakeManagementServer::Site site;
  std::string error;
  EXPECT_TRUE(FakeManagementServer::parseScenario(kScenario, &site, &error)) << error;
  return site;
}

// A file that cannot be opened reads as empty text, so a search in it finds nothing and does not
// fail by itself.
std::string fileText(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::string();
  return f.readAll().toStdString();
}

// Changes of a file made outside QSettings get a time of their own, so that
// no cached reading of the file is mistaken for the new content.
void touchInThePast(const QString &path, int secondsAgo) {
  // The first element is the access time and the second the modification time; both are set back
  // by whole seconds.
  const struct timespec times[2] = {{time(nullptr) - secondsAgo, 0}, {time(nullptr) - secondsAgo, 0}};
  ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Gives each test a temporary folder, deleted with the fixture, and restores the cache settings
// afterwards. Those settings are shared by the process, and some tests change the cipher key or
// the size limit.
class SettingCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    saved = Devices::cacheSettings();
  }
  void TearDown() override { Devices::cacheSettings() = saved; }

  QString folder(const QString &site = "127.0.0.1_80") const {
    return CLocalServerSettingCache::SiteCacheFolder(dir.path(), site.section('_', 0, 0), site.section('_', 1).toInt(),
                                                     "Setting");
  }

  QTemporaryDir dir;
  Devices::CacheSettings saved;
};

}  // namespace

TEST_F(SettingCache, EveryDataSetRoundTripsThroughTheEncipheredFile) {
  FakeManagementServer fake(scenarioSite());
  SoapContextWrapper built;
  const std::vector<DataSet> sets = sampleDataSets(built, fake);
  ASSERT_EQ(sets.size(), 23u);  // the 22 data sets, the view tree twice

  CLocalServerSettingCache writer;
  writer.SetCacheFile(folder(), "admin");
  // Naming the file does not create it; the first save does.
  EXPECT_FALSE(writer.HasCacheFile());
  // True means that the text was new or different, which holds for all the samples because no two
  // share both type and key.
  for (const DataSet &s : sets) EXPECT_TRUE(writer.SaveSetting(s.type, s.object, s.key)) << writer.DataSetName(s.type);
  EXPECT_TRUE(writer.IsChanged());
  EXPECT_TRUE(writer.HasCacheFile());

  // Another session of the same site and user reads them back.
  CLocalServerSettingCache reader;
  // This cache has nothing in memory, so what it returns must come from the file.
  reader.SetCacheFile(folder(), "admin");
  SoapContextWrapper context;
  for (const DataSet &s : sets) {
    const std::string name = writer.DataSetName(s.type);
    // Declared inside the loop, so a miss cannot pass off the previous object as its own.
    void *loaded = nullptr;
    ASSERT_TRUE(reader.LoadSetting(context, s.type, &loaded, s.key)) << name;
    ASSERT_NE(loaded, nullptr) << name;
    // The comparison is with the text the writer kept and not with the sample, because the device
    // list loses its accounts when it is saved.
    EXPECT_EQ(xmlOf(s.type, loaded), writer.SettingText(s.type, s.key)) << name;
    // Two empty texts would compare equal above, so this makes sure that there is content.
    EXPECT_NE(xmlOf(s.type, loaded).find("<SOAP"), std::string::npos) << name;
  }
  // Reading entries from the file does not count as a change.
  EXPECT_FALSE(reader.IsChanged());

  // Spot checks on the objects read back.
  void *loaded = nullptr;
  // The loop above has already asserted that this load works, so the result is not tested again
  // here.
  reader.LoadSetting(context, ManagementTypeId::ViewTree, &loaded, 1);
  auto *privateViews = static_cast<mgmt::rp__getViewTreeResponse *>(loaded);
  ASSERT_NE(privateViews->viewFolder, nullptr);
  EXPECT_EQ(privateViews->viewFolder->name, "Private Views");
  ASSERT_EQ(privateViews->viewFolder->viewList.item.size(), 1u);
  EXPECT_EQ(privateViews->viewFolder->viewList.item[0]->name, "Mine");
  reader.LoadSetting(context, ManagementTypeId::ViewProfileTree, &loaded, 0);
  auto *profiles = static_cast<mgmt::rp__getViewProfileTreeResponse *>(loaded);
  ASSERT_EQ(profiles->viewProfileFolder->viewProfileFolderList.item.size(), 1u);
  const mgmt::ViewProfileFolder *sub = profiles->viewProfileFolder->viewProfileFolderList.item[0];
  EXPECT_EQ(sub->name, "Night \xc3\xa9quipe <&>");
  ASSERT_EQ(sub->viewProfileList.item.size(), 1u);
  ASSERT_EQ(sub->viewProfileList.item[0]->matrixItemList.item.size(), 2u);
  // The second item was built with view 100 + 1, so the order of the list is confirmed too.
  EXPECT_EQ(sub->viewProfileList.item[0]->matrixItemList.item[1]->viewId, 101u);
  reader.LoadSetting(context, ManagementTypeId::EMapImageIDList, &loaded, 0);
  auto *images = static_cast<mgmt::rp__getEMapImageIDListResponse *>(loaded);
  ASSERT_EQ(images->eMapImageIDList.item.size(), 2u);
  EXPECT_EQ(images->eMapImageIDList.item[0].size, 2048);

  // A data set never stored, or under another key, is a miss.
  EXPECT_TRUE(reader.LoadSetting(context, ManagementTypeId::Matrixs, &loaded, 8));
  EXPECT_EQ(loaded, nullptr);
}

// A login step that fetches a data set per server holds the writes: the file
// is replaced once, at the last release (or when the cache goes), and then
// holds every entry in the form QSettings and the cipher read, as earlier
// builds read it. Meanwhile the saves are read back from memory.
TEST_F(SettingCache, HeldWritesReachTheFileOnceAtTheLastRelease) {
  FakeManagementServer fake(scenarioSite());
  SoapContextWrapper built;
  const std::vector<DataSet> sets = sampleDataSets(built, fake);
  // A file that is replaced gets another inode number while an untouched one keeps its own, so
  // comparing the numbers tells whether a write took place. A missing file gives 0.
  auto inode = [](const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
  };

  CLocalServerSettingCache cache;
  cache.SetCacheFile(folder(), "admin");
  const QString path = cache.CacheFilePath();
  // Written without a hold, so that a file exists whose inode can be compared later.
  ASSERT_TRUE(cache.SaveSettingText(ManagementTypeId::UserList, "<SOAP>before the step</SOAP>", 0));
  const ino_t before = inode(path);
  ASSERT_NE(before, ino_t(0));

  // Holds are counted: after two of them the first release writes nothing and the second one
  // writes the file.
  cache.HoldWrites();
  cache.HoldWrites();
  for (const DataSet &s : sets) ASSERT_TRUE(cache.SaveSetting(s.type, s.object, s.key)) << cache.DataSetName(s.type);
  EXPECT_EQ(inode(path), before);
  SoapContextWrapper context;
  void *loaded = nullptr;
  // The file has just the earlier user list at this point, so the private view tree can come from
  // nowhere but memory.
  ASSERT_TRUE(cache.LoadSetting(context, ManagementTypeId::ViewTree, &loaded, 1));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(xmlOf(ManagementTypeId::ViewTree, loaded), cache.SettingText(ManagementTypeId::ViewTree, 1));
  cache.ReleaseWrites();
  EXPECT_EQ(inode(path), before) << "one hold is left";
  cache.ReleaseWrites();
  EXPECT_NE(inode(path), before);
  cache.ReleaseWrites();  // one release too many changes nothing

  // The file is read here with QSettings and the cipher directly. An error the cache made the same
  // way in writing and in reading would otherwise cancel out.
  SettingsCipher cipher(Devices::cacheSettings().settingCacheCipherKey);
  {
    QSettings file(path, QSettings::IniFormat);
    // The user list saved before the step has the same type and key as one of the samples and was
    // replaced by it, so there are 23 entries and not 24.
    EXPECT_EQ(file.allKeys().size(), 23);
    for (const DataSet &s : sets) {
      // The data set's name is the section and the key is the entry in it, for example ViewTree/1
      // for the private tree.
      const QString entry = QString("%1/%2").arg(QString::fromStdString(cache.DataSetName(s.type))).arg(s.key);
      EXPECT_EQ(cipher.DecipherText(file.value(entry).toString()).toStdString(), cache.SettingText(s.type, s.key))
          << entry.toStdString();
    }
  }

  // A cache that goes while holding writes what it held.
  QString otherPath;
  {
    CLocalServerSettingCache other;
    other.SetCacheFile(folder(), "other");
    otherPath = other.CacheFilePath();
    other.HoldWrites();
    ASSERT_TRUE(other.SaveSettingText(ManagementTypeId::ServerList, "<SOAP>held</SOAP>", 0));
    // The file must be absent up to here, or finding the entry after the block would not prove
    // that the destructor wrote it.
    EXPECT_FALSE(QFileInfo::exists(otherPath));
  }
  QSettings file(otherPath, QSettings::IniFormat);
  EXPECT_EQ(cipher.DecipherText(file.value("ServerList/0").toString()), "<SOAP>held</SOAP>");
}

// Two caches of one file (two sessions of a site and user) each keep what the
// other wrote: a file changed since a cache last read or wrote it is read
// again before that cache writes or reads.
TEST_F(SettingCache, TwoCachesOfOneFileKeepEachOthersEntries) {
  CLocalServerSettingCache first, second;
  first.SetCacheFile(folder(), "admin");
  second.SetCacheFile(folder(), "admin");
  // The caches take turns: a server list, a user list, a role, then a server list again. If a
  // cache wrote the file from its own memory alone, it would drop what the other had added in
  // between.
  ASSERT_TRUE(first.SaveSettingText(ManagementTypeId::ServerList, "<SOAP>first</SOAP>", 0));
  ASSERT_TRUE(second.SaveSettingText(ManagementTypeId::UserList, "<SOAP>second</SOAP>", 0));
  ASSERT_TRUE(first.SaveSettingText(ManagementTypeId::CurrentRole, "<SOAP>first again</SOAP>", 0));
  ASSERT_TRUE(second.SaveSettingText(ManagementTypeId::ServerList, "<SOAP>second again</SOAP>", 0));

  SettingsCipher cipher(Devices::cacheSettings().settingCacheCipherKey);
  QSettings file(first.CacheFilePath(), QSettings::IniFormat);
  // Four saves make three entries, because the last one replaces the first cache's server list.
  EXPECT_EQ(file.allKeys().size(), 3);
  EXPECT_EQ(cipher.DecipherText(file.value("ServerList/0").toString()), "<SOAP>second again</SOAP>");
  EXPECT_EQ(cipher.DecipherText(file.value("UserList/0").toString()), "<SOAP>second</SOAP>");
  EXPECT_EQ(cipher.DecipherText(file.value("CurrentRole/0").toString()), "<SOAP>first again</SOAP>");
}

// A file that QSettings wrote alone, one entry at a time (as earlier builds
// wrote it), loads; a later save keeps its other entries as they were.
TEST_F(SettingCache, AFileThatQSettingsWroteLoadsAndKeepsItsEntries) {
  FakeManagementServer fake(scenarioSite());
  SoapContextWrapper built;
  const std::vector<DataSet> sets = sampleDataSets(built, fake);
  // Used for the file's path and the data set names; nothing is saved through it.
  CLocalServerSettingCache names;
  SettingsCipher cipher(Devices::cacheSettings().settingCacheCipherKey);
  auto entryOf = [&names](const DataSet &s) {
    return QString("%1/%2").arg(QString::fromStdString(names.DataSetName(s.type))).arg(s.key);
  };
  names.SetCacheFile(folder(), "admin");
  const QString path = names.CacheFilePath();
  std::map<QString, QString> written;
  for (const DataSet &s : sets) {
    // A new QSettings in each round is destroyed at the end of the round and writes its entry
    // then, so the file grows by one entry at a time.
    QSettings file(path, QSettings::IniFormat);
    const QString value = cipher.EncipherText(QString::fromStdString(xmlOf(s.type, s.object)));
    file.setValue(entryOf(s), value);
    // The enciphered form is remembered, so the last check can show that a later save carries the
    // other entries over character by character.
    written[entryOf(s)] = value;
  }

  CLocalServerSettingCache cache;
  cache.SetCacheFile(folder(), "admin");
  SoapContextWrapper context;
  for (const DataSet &s : sets) {
    void *loaded = nullptr;
    ASSERT_TRUE(cache.LoadSetting(context, s.type, &loaded, s.key)) << entryOf(s).toStdString();
    ASSERT_NE(loaded, nullptr) << entryOf(s).toStdString();
    // The file was filled here without SaveSetting and its stripping, so the expected text is the
    // XML of the sample itself.
    EXPECT_EQ(xmlOf(s.type, loaded), xmlOf(s.type, s.object)) << entryOf(s).toStdString();
  }

  ASSERT_TRUE(cache.SaveSettingText(ManagementTypeId::ServerList, "<SOAP>newer</SOAP>", 0));
  QSettings file(path, QSettings::IniFormat);
  EXPECT_EQ(cipher.DecipherText(file.value("ServerList/0").toString()), "<SOAP>newer</SOAP>");
  for (const auto &w : written) {
    // This is the entry that was just saved anew, so its old value is not expected.
    if (w.first == "ServerList/0") continue;
    EXPECT_EQ(file.value(w.first).toString(), w.second) << w.first.toStdString();
  }
}

TEST_F(SettingCache, NoDeviceAccountIsKept) {
  FakeManagementServer fake(scenarioSite());
  SoapContextWrapper w("admin", "secret", kTimeout, kTimeout, kTimeout);
  mgmt::rp__getDeviceListResponse r;
  ASSERT_EQ(w.Call(SoapContextWrapper::RpcEndpoint(fake.baseUrl()), mgmt::soap_call_rp__getDeviceList, kCacheSession,
                   std::uint64_t{2}, mgmt::BITS64_IDList(), r),
            SOAP_OK);
  ASSERT_EQ(r.deviceList.item.size(), 2u);
  // The list holds base class pointers, and the static cast checks nothing. It relies on the
  // scenario's first device being the video box, which the next line confirms by its password.
  auto *device = static_cast<mgmt::GroupIPEntity *>(r.deviceList.item[0]);
  // If the answer had no password to begin with, the searches below would succeed without proving
  // anything.
  ASSERT_EQ(device->password, "cam-secret-1");  // the answer carries it

  CLocalServerSettingCache cache;
  cache.SetCacheFile(folder(), "admin");
  ASSERT_TRUE(cache.SaveSetting(ManagementTypeId::DeviceList, &r, 2));
  // The caller's answer is left as it was.
  EXPECT_EQ(device->password, "cam-secret-1");

  // The kept text is what the cache holds in memory; the file's entry is deciphered separately and
  // must be the same.
  const std::string kept = cache.SettingText(ManagementTypeId::DeviceList, 2);
  SettingsCipher cipher(Devices::cacheSettings().settingCacheCipherKey);
  QSettings file(cache.CacheFilePath(), QSettings::IniFormat);
  const std::string stored = cipher.DecipherText(file.value("DeviceList/2").toString()).toStdString();
  EXPECT_EQ(stored, kept);
  // Looks for the four words in the text in memory, in the deciphered entry and in the raw bytes
  // of the file.
  for (const std::string &text : {kept, stored, fileText(cache.CacheFilePath())})
    for (const char *secret : {"cam-secret-1", "io-secret-2", "cam-login", "io-login"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  // Shows that the accounts are missing because they were taken out, and not because the text is
  // empty.
  EXPECT_NE(kept.find("Box A"), std::string::npos);

  SoapContextWrapper context;
  void *loaded = nullptr;
  ASSERT_TRUE(cache.LoadSetting(context, ManagementTypeId::DeviceList, &loaded, 2));
  ASSERT_NE(loaded, nullptr);
  const auto *back = static_cast<mgmt::rp__getDeviceListResponse *>(loaded);
  ASSERT_EQ(back->deviceList.item.size(), 2u);
  const auto *backDevice = static_cast<const mgmt::GroupIPEntity *>(back->deviceList.item[0]);
  EXPECT_EQ(backDevice->name, "Box A");
  // An emptied element is read back as an empty string, and the device itself remains.
  EXPECT_TRUE(backDevice->password.empty());
  EXPECT_TRUE(backDevice->loginName.empty());
  // The cameras are nested below the device, so the stripping has left the inner lists intact.
  ASSERT_EQ(backDevice->childList.item.size(), 2u);
  EXPECT_EQ(backDevice->childList.item[1]->name, "Yard");

  // Text handed over directly is stripped as well.
  EXPECT_TRUE(cache.SaveSettingText(ManagementTypeId::UserList,
                                    "<SOAP><item><name>x</name><password>pw</password><rp:account>a</rp:account>"
                                    "<loginNameX>kept</loginNameX><password/></item></SOAP>",
                                    0));
  // The prefix of rp:account does not hide it and stays in the emptied tag. The whole name has to
  // match, so loginNameX keeps its value.
  EXPECT_EQ(cache.SettingText(ManagementTypeId::UserList, 0),
            "<SOAP><item><name>x</name><password/><rp:account/>"
            "<loginNameX>kept</loginNameX><password/></item></SOAP>");
}

// The value goes up to the next tag. If that is the element's own end tag, the pair becomes one
// empty tag with prefix and attributes kept; otherwise the start tag stays and what follows is
// left alone, as in x<b>y</b>, which becomes <b>y</b>. A pair with nothing between its tags is not
// shortened, a longer name such as passwordHint or xaccount is no match, and the bare word
// password in a value is ordinary text.
TEST(SettingCacheText, CredentialMembersAreEmptiedAndNothingElse) {
  struct Row {
    const char *in;
    const char *out;
  } rows[] = {
      {"<a><password>pw</password></a>", "<a><password/></a>"},
      {"<a><rp:loginName>admin</rp:loginName><account xsi:type=\"xsd:string\">x</account></a>",
       "<a><rp:loginName/><account xsi:type=\"xsd:string\"/></a>"},
      {"<a><oldPassword>o</oldPassword><newPassword>n</newPassword><defaultPassword>d</defaultPassword></a>",
       "<a><oldPassword/><newPassword/><defaultPassword/></a>"},
      {"<a><password/><loginName></loginName></a>", "<a><password/><loginName></loginName></a>"},
      {"<a><info>my password is password</info><passwordHint>h</passwordHint><xaccount>k</xaccount></a>",
       "<a><info>my password is password</info><passwordHint>h</passwordHint><xaccount>k</xaccount></a>"},
      {"<a><password>p&lt;w</password></a>", "<a><password/></a>"},
      // Emptied values shorten the text ahead of what follows them.
      {"<a><password>a long secret value</password><name>kept</name><loginName>u</loginName>tail</a>",
       "<a><password/><name>kept</name><loginName/>tail</a>"},
      {"<a><password>x<b>y</b></a>", "<a><password><b>y</b></a>"},
      {"<a><password><b/></a>", "<a><password><b/></a>"},
      {"<a><password>x</passwordX></a>", "<a><password></passwordX></a>"},
      {"<a><password>cut off", "<a><password>"},
      {"password>", "password>"},
      {"", ""},
  };
  for (const Row &r : rows) {
    // Each row gets its own string, because stripSecrets edits the text in place.
    std::string text = r.in;
    SoapBindings::SettingCacheText::stripSecrets(&text);
    EXPECT_EQ(text, r.out) << r.in;
  }
}

TEST(SettingCacheText, AnUnchangedAnswerIsToldWithoutStrippingIt) {
  using SoapBindings::SettingCacheText;
  // Takes its argument by value, so the texts in the lists keep their credentials for the
  // comparisons.
  auto strip = [](std::string text) {
    SettingCacheText::stripSecrets(&text);
    return text;
  };
  // Used once as a credential and once as plain text, so a long run has to be skipped in one place
  // and compared in the other.
  const std::string longValue(1000, 'v');
  // Answers as servers send them: each strips to a text that the comparing
  // pass recognises.
  const std::vector<std::string> usual = {
      "",
      "<a><name>x</name></a>",
      "<a><password>pw</password></a>",
      "<a><rp:loginName>admin</rp:loginName><account xsi:type=\"xsd:string\">x</account></a>",
      "<a><oldPassword>o</oldPassword><newPassword>n</newPassword><defaultPassword>d</defaultPassword></a>",
      "<a><password/><loginName></loginName><password>p&lt;w</password></a>",
      "<a><password>my account</password><info>password</info><passwordHint>h</passwordHint></a>",
      "<a><password>" + longValue + "</password>" + longValue + "<loginName>u</loginName>tail</a>",
  };
  // The first argument is a text already stripped and the second an answer as received; the order
  // matters.
  for (const std::string &text : usual) EXPECT_TRUE(SettingCacheText::sameOnceStripped(strip(text), text)) << text;

  // Over every pair, a yes is only ever given where stripping agrees; texts
  // that differ outside their credentials, or in forms stripping treats
  // otherwise, get a no.
  std::vector<std::string> pool = usual;
  // Near misses of the usual texts: another value, a blank inside the tag, a longer name, the
  // wrong end tag, a text cut short and text after the end.
  for (const char *more :
       {"<a><name>y</name></a>", "<a><name/></a>", "<a><passwordX/></a>", "<a><password>other</password></a>",
        "<a><password></password></a>", "<a><password/></a>", "<a><password>x<b>y</b></a>", "<a><password><b/></a>",
        "<a><password>x</passwordX></a>", "<a><password>cut off", "<a><password >pw</password></a>",
        "<a><passwordX>pw</passwordX></a>", "<a><password>pw</password></a>tail", "<a><password>pw</password></b>"})
    pool.push_back(more);
  int yes = 0;
  for (const std::string &kept : pool) {
    const std::string stripped = strip(kept);
    for (const std::string &text : pool) {
      // A no is not examined further, since it may be given even where stripping would agree. Only
      // a yes makes a claim that has to hold.
      if (!SettingCacheText::sameOnceStripped(stripped, text)) continue;
      ++yes;
      // Two texts that differ in the password alone, such as pw and other, both strip to an empty
      // password tag, so a yes is right for them.
      EXPECT_EQ(strip(text), stripped) << "kept " << kept << ", answer " << text;
    }
  }
  // Every usual text matches itself, so fewer matches than that would mean the loop had tested too
  // little.
  EXPECT_GE(yes, static_cast<int>(usual.size()));
  // The names agree for the first eight letters and then differ, so comparing a mere prefix would
  // wrongly say yes.
  EXPECT_FALSE(SettingCacheText::sameOnceStripped("<a><password/></a>", "<a><passwordX>pw</passwordX></a>"));
  EXPECT_FALSE(SettingCacheText::sameOnceStripped("<a><name>x</name></a>", "<a><name>y</name></a>"));
  EXPECT_FALSE(SettingCacheText::sameOnceStripped("<a><name/></a>", "<a><name>x</name></a>"));
  // The texts agree up to the last tag, and the answer has one more character, so the end of both
  // must be reached together.
  EXPECT_FALSE(SettingCacheText::sameOnceStripped("<a><password/></a>", "<a><password>pw</password></a>x"));
  // Texts that differ at their first byte, where the kept one has what a
  // stripped member leaves: a no, read within the texts (long enough to be
  // on the heap, where the address sanitizer watches the byte before).
  const std::string tail(64, 'x');
  EXPECT_FALSE(SettingCacheText::sameOnceStripped("/>" + tail, ">" + tail));
}

TEST_F(SettingCache, DamagedOrForeignFilesAreMisses) {
  FakeManagementServer fake(scenarioSite());
  SoapContextWrapper built;
  const std::vector<DataSet> sets = sampleDataSets(built, fake);
  // find returns the first view tree; the key checked below confirms that it is the one stored as
  // ViewTree/0, the entry the rows damage.
  const DataSet &views = find(sets, ManagementTypeId::ViewTree);  // the public one
  ASSERT_EQ(views.key, 0u);
  const DataSet &panoramas = find(sets, ManagementTypeId::PanoramaList);

  // Undoes the Base64 coding, so that a row changes the enciphered bytes themselves and not the
  // letters that stand for them.
  auto storedValue = [](const QString &path, const QString &entry) {
    QSettings file(path, QSettings::IniFormat);
    return QByteArray::fromBase64(file.value(entry).toString().toLatin1());
  };
  auto storeValue = [](const QString &path, const QString &entry, const QByteArray &bytes) {
    {
      // The inner block ends the life of this object, which writes the file, before the time is
      // set back. The other way round the write would give the file a new time.
      QSettings file(path, QSettings::IniFormat);
      file.setValue(entry, QString::fromLatin1(bytes.toBase64()));
    }
    touchInThePast(path, 100);
  };
  auto replaceFile = [](const QString &path, const QByteArray &content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    // Closed first, so that data still in the buffer cannot reach the file after its time has been
    // set.
    f.close();
    touchInThePast(path, 200);
  };

  struct Row {
    const char *what;
    // Gets the path of the file just written. The last row leaves the file alone and changes the
    // shared cipher key instead.
    std::function<void(const QString &path)> damage;
  } rows[] = {
      {"a changed byte",
       [&](const QString &path) {
         QByteArray v = storedValue(path, "ViewTree/0");
         // Flips a single bit in the middle of the value and leaves its length as it was.
         v[v.size() / 2] = static_cast<char>(v[v.size() / 2] ^ 0x20);
         storeValue(path, "ViewTree/0", v);
       }},
      {"a wrong version byte",
       [&](const QString &path) {
         QByteArray v = storedValue(path, "ViewTree/0");
         // Everything after the first byte stays intact, so this one byte must be enough to make
         // the value a miss.
         v[0] = 2;
         storeValue(path, "ViewTree/0", v);
       }},
      {"a truncated value",
       [&](const QString &path) { storeValue(path, "ViewTree/0", storedValue(path, "ViewTree/0").left(30)); }},
      {"a truncated file",
       [&](const QString &path) {
         const std::string text = fileText(path);
         // Cuts the file 40 characters after the start of the section's name, so the header
         // remains and the value ends early.
         replaceFile(path, QByteArray::fromStdString(text.substr(0, text.find("ViewTree") + 40)));
       }},
      {"a file of another kind",
       [&](const QString &path) {
         // The length is given because these bytes contain zeros, at which a plain C string would
         // end.
         replaceFile(path, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(300, '\x07'));
       }},
      {"a text file that is no INI file", [&](const QString &path) { replaceFile(path, "{\"ViewTree\": [1, 2]}\n"); }},
      {"another data set's value under this name",
       [&](const QString &path) { storeValue(path, "ViewTree/0", storedValue(path, "PanoramaList/0")); }},
      {"a value that is not Base64",
       [&](const QString &path) {
         {
           // In a block of its own for the same reason as in storeValue: the write has to come
           // before the time is set.
           QSettings file(path, QSettings::IniFormat);
           file.setValue("ViewTree/0", "not*base64!");
         }
         touchInThePast(path, 100);
       }},
      {"written under another key", [&](const QString &) { Devices::cacheSettings().settingCacheCipherKey ^= 0x100; }},
  };
  int n = 0;
  for (const Row &r : rows) {
    // Undoes the changed key a row may have left, so that each row writes its file under the
    // original one.
    Devices::cacheSettings() = saved;
    // A file of its own per case.
    const QString user = QString("user%1").arg(n++);
    {
      CLocalServerSettingCache writer;
      writer.SetCacheFile(folder(), user);
      ASSERT_TRUE(writer.SaveSetting(views.type, views.object, 0));
      ASSERT_TRUE(writer.SaveSetting(panoramas.type, panoramas.object, 0));
      SoapContextWrapper context;
      void *loaded = nullptr;
      // The sample loads before the damage, so the miss below can be put down to the damage.
      ASSERT_TRUE(writer.LoadSetting(context, views.type, &loaded, 0)) << r.what;
      ASSERT_NE(loaded, nullptr) << r.what;
      r.damage(writer.CacheFilePath());
    }
    CLocalServerSettingCache reader;
    reader.SetCacheFile(folder(), user);
    SoapContextWrapper context;
    // A marker that is no real object. Finding null afterwards proves that LoadSetting set the
    // pointer itself.
    void *loaded = reinterpret_cast<void *>(1);
    EXPECT_TRUE(reader.LoadSetting(context, views.type, &loaded, 0)) << r.what;
    EXPECT_EQ(loaded, nullptr) << r.what;

    // The cache goes on: a fresh fetch is written and read again.
    CLocalServerSettingCache again;
    again.SetCacheFile(folder(), user);
    // In the last row the key is still the changed one here, so the fresh entry is written and
    // read under the new key.
    EXPECT_TRUE(again.SaveSetting(views.type, views.object, 0)) << r.what;
    EXPECT_TRUE(again.LoadSetting(context, views.type, &loaded, 0)) << r.what;
    EXPECT_NE(loaded, nullptr) << r.what;
  }
}

TEST_F(SettingCache, TooLargeAFileIsNotRead) {
  CLocalServerSettingCache cache;
  cache.SetCacheFile(folder(), "admin");
  // A local object is enough, because the cache keeps the XML text and not the object.
  mgmt::rp__getEMapImageIDListResponse images;
  images.eMapImageIDList.item = {imageInfo(1, 2, 3)};
  ASSERT_TRUE(cache.SaveSetting(ManagementTypeId::EMapImageIDList, &images, 0));
  SoapContextWrapper context;
  void *loaded = nullptr;
  // 16 bytes is less than any file with this entry takes, so the limit applies whatever the exact
  // size is.
  Devices::cacheSettings().maxCacheFileBytes = 16;
  // The same cache saved this entry a moment ago, and the load is still a miss while the file is
  // over the limit.
  EXPECT_TRUE(cache.LoadSetting(context, ManagementTypeId::EMapImageIDList, &loaded, 0));
  EXPECT_EQ(loaded, nullptr);
  Devices::cacheSettings() = saved;
  // With the old limit back the same cache finds the entry, so the refusal damaged neither the
  // file nor the cache.
  EXPECT_TRUE(cache.LoadSetting(context, ManagementTypeId::EMapImageIDList, &loaded, 0));
  EXPECT_NE(loaded, nullptr);
}

TEST_F(SettingCache, ChangedFlagAndWritesOnlyOnChange) {
  CLocalServerSettingCache cache;
  cache.SetCacheFile(folder(), "admin");
  const QString path = cache.CacheFilePath();
  EXPECT_FALSE(cache.IsChanged());

  // Empty text for a data set never stored: no change, nothing written.
  EXPECT_FALSE(cache.SaveSettingText(ManagementTypeId::ServerList, "", 0));
  // An empty text for an unknown entry equals having none, so the flag stays down.
  EXPECT_FALSE(cache.IsChanged());
  EXPECT_FALSE(QFileInfo::exists(path));

  EXPECT_TRUE(cache.SaveSettingText(ManagementTypeId::ServerList, "<SOAP>a</SOAP>", 0));
  EXPECT_TRUE(cache.IsChanged());
  ASSERT_TRUE(QFileInfo::exists(path));
  // The same text again is not written: the file's removal goes unnoticed.
  QFile::remove(path);
  EXPECT_FALSE(cache.SaveSettingText(ManagementTypeId::ServerList, "<SOAP>a</SOAP>", 0));
  EXPECT_FALSE(QFileInfo::exists(path));
  // Resets the flag alone. The next save brings another text, which raises the flag and writes the
  // removed file anew.
  cache.ClearChanged();
  EXPECT_FALSE(cache.IsChanged());
  EXPECT_TRUE(cache.SaveSettingText(ManagementTypeId::ServerList, "<SOAP>b</SOAP>", 0));
  EXPECT_TRUE(cache.IsChanged());
  EXPECT_TRUE(QFileInfo::exists(path));

  // Shared and private trees: two entries of one section.
  EXPECT_TRUE(cache.SaveSettingText(ManagementTypeId::ViewTree, "<SOAP>shared</SOAP>", 0));
  EXPECT_TRUE(cache.SaveSettingText(ManagementTypeId::ViewTree, "<SOAP>private</SOAP>", 1));
  {
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup("ViewTree");
    // The keys 0 and 1 stand side by side, so saving the private tree has not replaced the shared
    // one.
    EXPECT_EQ(file.childKeys(), (QStringList{"0", "1"}));
  }
  // Looks at the raw text, to show that the data set's name is a real section header in the file.
  EXPECT_NE(fileText(path).find("[ViewTree]"), std::string::npos);

  // A type outside the table goes under an empty name, kept from then on.
  const auto unknown = static_cast<ManagementTypeId>(4242);
  EXPECT_EQ(cache.DataSetName(unknown), "");
  EXPECT_TRUE(cache.SaveSettingText(unknown, "<SOAP>odd</SOAP>", 5));
  {
    QSettings file(path, QSettings::IniFormat);
    // With an empty section name the entry is found among the top-level keys, under its number
    // alone.
    EXPECT_TRUE(file.childKeys().contains("5"));
  }

  // Clear forgets the memory only: the same text counts as a change again.
  cache.Clear();
  EXPECT_FALSE(cache.IsChanged());
  EXPECT_TRUE(QFileInfo::exists(path));
  // Memory has been cleared and now the file goes as well, so nothing of the earlier text is left
  // to compare the next save with.
  QFile::remove(path);
  EXPECT_TRUE(cache.SaveSettingText(ManagementTypeId::ServerList, "<SOAP>b</SOAP>", 0));
  EXPECT_TRUE(cache.IsChanged());
  EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(SettingCache, WithoutAFileNothingLoads) {
  CLocalServerSettingCache cache;
  SoapContextWrapper context;
  // A marker again, but here it must survive: a cache without a file returns false and does not
  // touch the pointer, unlike a miss, which sets it to null.
  void *untouched = reinterpret_cast<void *>(1);
  EXPECT_FALSE(cache.HasCacheFile());
  EXPECT_FALSE(cache.LoadSetting(context, ManagementTypeId::ViewTree, &untouched, 0));
  EXPECT_EQ(untouched, reinterpret_cast<void *>(1));
  // Saving without a file keeps the data set in memory.
  EXPECT_TRUE(cache.SaveSettingText(ManagementTypeId::ViewTree, "<SOAP/>", 0));
  cache.SetCacheFile(folder(), "admin");
  // Naming a file after the save does not write what memory already holds, so there is still no
  // file and loading is refused as before.
  EXPECT_FALSE(cache.HasCacheFile());
  EXPECT_FALSE(cache.LoadSetting(context, ManagementTypeId::ViewTree, &untouched, 0));
  EXPECT_EQ(untouched, reinterpret_cast<void *>(1));
}

TEST_F(SettingCache, FolderAndFileAreOwnerOnly) {
  // None of the three folders exists yet, not even the base, so the modes checked below are those
  // the cache gave them.
  const QString site = CLocalServerSettingCache::SiteCacheFolder(dir.path() + "/base", "10.0.0.1", 8080, "Setting");
  EXPECT_EQ(site, dir.path() + "/base/10.0.0.1_8080/Setting");
  CLocalServerSettingCache cache;
  cache.SetCacheFile(site, "admin");
  // Checked before the first save, so it is SetCacheFile that makes the folders.
  for (const QString &made : {dir.path() + "/base", dir.path() + "/base/10.0.0.1_8080", site}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0) << made.toStdString();
    // The mask keeps the permission bits and drops the file type; 0700 leaves nothing to group and
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made.toStdString();
  }
  // The text differs each time so that each save writes. A file that is replaced could come back
  // with the default mode, so one check after the first write would not do.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(cache.SaveSettingText(ManagementTypeId::ServerList, "<SOAP>" + std::to_string(i) + "</SOAP>", 0));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(cache.CacheFilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "after write " << i;
  }
}

TEST(SettingCachePaths, ComponentsFromOutsideStayInTheirFolder) {
  // Letters, digits, dot, underscore and hyphen stay, and other bytes of the UTF-8 form become a
  // percent sign and two hex digits, so one accented letter gives %C3%A9. A name of just one or
  // two dots is encoded because it would mean a folder; three dots are an ordinary name. The
  // percent sign is encoded itself, so encoded and plain names cannot be confused.
  struct Row {
    const char *in;
    const char *out;
  } rows[] = {
      {"admin", "admin"},
      {"night.shift_2-b", "night.shift_2-b"},
      {"a b", "a%20b"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
      {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"},
      {"/abs", "%2Fabs"},
      {"back\\slash", "back%5Cslash"},
      {"100%", "100%25"},
      {"us\xc3\xa9r", "us%C3%A9r"},
      {"line\nfeed", "line%0Afeed"},
      {"", ""},
  };
  for (const Row &r : rows)
    EXPECT_EQ(CLocalServerSettingCache::EncodePathComponent(QString::fromUtf8(r.in)).toStdString(), r.out) << r.in;

  // The slashes in the host are encoded, so the whole text remains a single folder name below the
  // base.
  EXPECT_EQ(CLocalServerSettingCache::SiteCacheFolder("/base", "../../etc", 80, "Setting"),
            "/base/..%2F..%2Fetc_80/Setting");
  EXPECT_EQ(CLocalServerSettingCache::SiteCacheFolder("/base", "::1", 8080, "Setting"), "/base/%3A%3A1_8080/Setting");

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Host and port are joined before the encoding, so a host of two dots becomes .._80, which is an
  // ordinary name and keeps its dots.
  const QString folder = CLocalServerSettingCache::SiteCacheFolder(dir.path(), "..", 80, "Setting");
  for (const char *user : {"../../escape", "..", "a/b"}) {
    CLocalServerSettingCache cache;
    cache.SetCacheFile(folder, QString::fromUtf8(user));
    ASSERT_TRUE(cache.SaveSettingText(ManagementTypeId::ServerList, "<SOAP/>", 0));
    const QFileInfo file(cache.CacheFilePath());
    EXPECT_TRUE(file.exists()) << user;
    // Canonical paths have links and dots resolved, so equality means that the file lies directly
    // in the folder.
    EXPECT_EQ(file.canonicalPath(), QDir(folder).canonicalPath()) << user;
  }
  // Two steps up from the Setting folder is the temporary folder itself, so a file that followed
  // ../../escape would turn up in this list. Hidden entries are asked for because the one expected
  // name starts with a dot.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
              QStringList{".._80"});
}

TEST(SoapObjectXml, TextThatIsNoDataSetOfTheTypeIsNull) {
  const int viewTree = soapType(ManagementTypeId::ViewTree);
  mgmt::rp__getViewTreeResponse tree;
  // The tree points at this local folder, which is fine because it is merely written to text here.
  mgmt::ViewFolder root;
  root.name = "Public Views";
  tree.viewFolder = &root;
  std::string good;
  SoapObjectToXml(viewTree, &tree, good);
  ASSERT_FALSE(good.empty());

  std::string deep =
      "<SOAP xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:rp=\"urn:example:borea-rp\" "
      "xsi:type=\"rp:getViewTreeResponse\"><viewFolder>";
  // Copied before the loops lengthen the other text, so both share the same opening.
  std::string fine = deep;
  // Each round opens two elements, so this text nests 600 levels below the root folder, while the
  // accepted one below nests 100.
  for (int i = 0; i < 300; ++i) deep += "<viewFolderList><item>";
  for (int i = 0; i < 300; ++i) deep += "</item></viewFolderList>";
  deep += "</viewFolder></SOAP>";
  for (int i = 0; i < 50; ++i) fine += "<viewFolderList><item>";
  for (int i = 0; i < 50; ++i) fine += "</item></viewFolderList>";
  fine += "</viewFolder></SOAP>";
  // In SOAP encoding an href stands for the element with that id. One row's folder would therefore
  // contain itself, and walking it would not end; another row reaches the same view by two paths.
  // Both have to be refused as a whole, not read in part.
  const struct Row {
    const char *what;
    std::string text;
    int type;
  } rows[] = {
      {"empty", "", viewTree},
      {"not XML", "\x01\x02 garbage <<", viewTree},
      {"cut off", good.substr(0, good.size() / 2), viewTree},
      {"another type", good, soapType(ManagementTypeId::PanoramaList)},
      {"nested deeper than the limit", deep, viewTree},
      {"a folder inside itself",
       "<SOAP xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:rp=\"urn:example:borea-rp\" "
       "xsi:type=\"rp:getViewTreeResponse\"><viewFolder id=\"_1\"><name>loop</name><viewFolderList>"
       "<item href=\"#_1\"/></viewFolderList></viewFolder></SOAP>",
       viewTree},
      {"one view in two folders",
       "<SOAP xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:rp=\"urn:example:borea-rp\" "
       "xsi:type=\"rp:getViewTreeResponse\"><viewFolder><viewList><item id=\"_2\"><name>v</name></item>"
       "<item href=\"#_2\"/></viewList></viewFolder></SOAP>",
       viewTree},
  };
  SoapContextWrapper context;
  for (const Row &r : rows) {
    // Starts as a marker and not as null, so each row proves that a refused text sets the pointer.
    void *out = reinterpret_cast<void *>(1);
    SoapObjectFromXml(context, r.type, &out, r.text);
    EXPECT_EQ(out, nullptr) << r.what;
  }
  void *out = nullptr;
  // Uses the context that has just refused every row above, so a bad text must not spoil it for
  // the next one.
  SoapObjectFromXml(context, viewTree, &out, fine);
  EXPECT_NE(out, nullptr) << "nested within the limit";
  SoapObjectFromXml(context, viewTree, &out, good);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(static_cast<mgmt::rp__getViewTreeResponse *>(out)->viewFolder->name, "Public Views");
  // A type the binding cannot write gives no text.
  std::string none = "x";
  // The string held a letter before, so the failing call has to empty it and not leave the old
  // content.
  SoapObjectToXml(0, &tree, none);
  EXPECT_TRUE(none.empty());
}
