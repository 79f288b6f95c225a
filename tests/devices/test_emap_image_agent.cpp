// The e-map image agents of both server generations against the fake
// management servers: id lists, picture files, uploads in their commit, the
// worker's queue and its stop.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/emap/CEMapImageAgentOneX.h"
#include "engine/devices/emap/CEMapImageAgentTwoX.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/management/FakeManagementServer.h"
#include "src/DataWrapper/EMapWrapper.h"

namespace {

using Failure = FakeManagementServer::Failure;
using Picture = FakeManagementServer::Picture;

// Builds the fault a test hands to failNext(). For kFault, errorCode is the number the agent is
// expected to give back, such as 1011 from a list fetch. The kHttp500 and kSilence callers pass 0
// and an empty text.
Failure failure(Failure::Kind kind, int errorCode, const char *errorInfo) {
  Failure f;
  f.kind = kind;
  f.errorCode = errorCode;
  f.errorInfo = errorInfo;
  return f;
}
using Clock = std::chrono::steady_clock;

// Shared by eventually(), endsWhileBlocked() and SignalLog::waitForCount(). A passing test goes on
// as soon as its condition holds. The value must stay far below the 3600 set by LongTimeouts, or a
// call that merely timed out could pass for a cancelled one.
constexpr auto kDeadline = std::chrono::seconds(20);
constexpr unsigned int kSession = 7;
// Both parts are built with explicit lengths because the body holds a zero byte, where a plain
// literal would be cut. The whole is 8 + 14 = 22 bytes, so a picture handled as a C string
// somewhere on its way shows up as a mismatch.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("png-body\0bytes", 14);
const std::string kJpeg = "\xff\xd8\xff\xe0jpeg-body";

// Waits for a state that no signal announces (a file written by the worker,
// a request seen by a fake server); the deadline only bounds a failure.
bool eventually(const std::function<bool()> &condition) {
  const auto end = Clock::now() + kDeadline;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look, for a condition that came true during the final sleep.
  return condition();
}

// Runs `work` on a thread of its own and tells whether it ended before the
// deadline (the thread is joined either way once `unblock` has run).
bool endsWhileBlocked(const std::function<void()> &work, const std::function<void()> &unblock) {
  // The result is fixed before `unblock` runs, so work that ends only because the server let go
  // counts as false. That is how the tests tell an agent's own cancel from a late answer.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread t([&] {
    work();
    // The flag changes under the mutex, so the waiting side cannot miss it between its check and
    // its sleep.
    std::lock_guard<std::mutex> l(m);
    done = true;
    cv.notify_all();
  });
  bool ended;
  {
    std::unique_lock<std::mutex> l(m);
    // The predicate covers work that finished before this wait began, as well as spurious wakeups.
    ended = cv.wait_for(l, kDeadline, [&] { return done; });
  }
  // Has to come before join(): work still held by the silent server would otherwise keep the test
  // here for as long as the call lasts.
  unblock();
  t.join();
  return ended;
}

// The agent's signals, recorded on the thread that emits them.
class SignalLog {
 public:
  // The connections name no receiver object, so each lambda runs directly on the emitting thread,
  // which may be the agent's worker; hence the locking in add(). They also outlive the log, so the
  // agent must be disconnected or gone before it could emit to a destroyed log.
  explicit SignalLog(IEmapAgent *agent) {
    QObject::connect(agent, &IEmapAgent::ImageUploaded, [this] { add("uploaded", 0); });
    QObject::connect(agent, &IEmapAgent::ImageUploadFail, [this](int code) { add("fail", code); });
    QObject::connect(agent, &IEmapAgent::ImageDownloaded, [this](int id) { add("downloaded", id); });
  }
  // Returns a copy taken under the lock, so a test can compare it while the worker goes on
  // emitting.
  std::vector<std::pair<std::string, int>> events() const {
    std::lock_guard<std::mutex> l(m_);
    return events_;
  }
  // True once at least n events are recorded, false at the deadline. A caller that needs an exact
  // number compares events() afterwards.
  bool waitForCount(std::size_t n) const {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, kDeadline, [&] { return events_.size() >= n; });
  }

 private:
  void add(const char *what, int value) {
    std::lock_guard<std::mutex> l(m_);
    events_.emplace_back(what, value);
    cv_.notify_all();
  }
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<std::pair<std::string, int>> events_;
};

// Calls that would wait far longer than any deadline of these tests, so only
// a cancel can end them in time.
class LongTimeouts {
 public:
  // `saved` is copied in the initializer list, before the shared settings are changed. The
  // destructor puts them back, also when an ASSERT leaves the test early, so later tests keep
  // their usual timeouts.
  LongTimeouts() : saved(Devices::rpcSettings()) {
    Devices::rpcSettings().receiveTimeout = 3600;
    Devices::rpcSettings().sendTimeout = 3600;
  }
  ~LongTimeouts() { Devices::rpcSettings() = saved; }

 private:
  const Devices::RpcSettings saved;
};

// A file that cannot be opened reads as empty, the same as an empty file, so the tests compare
// with non-empty contents.
QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held, since WriteOnly alone truncates. The folder must exist already.
// Returning the path lets a call stand directly inside SetImageFile() or a case table.
QString writeFile(const QString &path, const std::string &bytes) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes.data(), qint64(bytes.size()));
  return path;
}

// The length is passed on so that the zero byte in kPng does not end the array early.
QByteArray bytesOf(const std::string &s) { return QByteArray(s.data(), int(s.size())); }

// Each comparison adds 0 or 1, which gives the number of requests of that name the server has
// seen.
int count(const std::vector<std::string> &operations, const std::string &name) {
  int n = 0;
  for (const std::string &o : operations) n += o == name;
  return n;
}

// The user and session must match what makeAgent() sets on the agent.
FakeManagementServer::Site site() {
  FakeManagementServer::Site s;
  s.session = kSession;
  s.users.push_back({"admin", "secret", 1});
  return s;
}

// One fake server with three map images and three icons, and an agent whose cache folder does not
// exist beforehand. The agent starts with no lists, so a test fetches those it needs.
class SecondGenEMap : public ::testing::Test {
 protected:
  SecondGenEMap() : fake(site()) {
    cacheFolder = dir.path() + "/cache/site/emap";
    // The second field is -1 for a map image and the icon type for an icon; the third is the image
    // type behind the file extension (0 .jpg, 2 .gif, 3 .png). Images 5, 6 and 14 thus form one
    // list, icons 11, 12 and 13 the other.
    fake.addPicture(Picture{5, -1, 3, "image/png", kPng});
    fake.addPicture(Picture{6, -1, 0, "image/jpeg", kJpeg});
    fake.addPicture(Picture{11, 2, 3, "image/png", kPng});
    fake.addPicture(Picture{12, 2, 2, "image/gif", "GIF89a-icon"});
    // Pictures 13 and 14 are listed as type 3, a PNG, but are delivered with another MIME type.
    // What stops them is therefore the type in the answer and not the one in the list.
    fake.addPicture(Picture{13, 4, 3, "image/webp", "not ours"});
    fake.addPicture(Picture{14, -1, 3, "image/../../escaped", kPng});
    agent = makeAgent(nullptr);
  }

  // Agents made here share the server and the cache folder, so a second one can stand for a
  // restarted client. With a null cache the agent works without stored lists.
  std::unique_ptr<CEMapImageAgentTwoX> makeAgent(CLocalServerSettingCache *cache) {
    auto a = std::make_unique<CEMapImageAgentTwoX>(cache);
    a->SetServerAddress(QString::fromStdString(fake.baseUrl()));
    a->SetUser("admin");
    a->SetPassword("secret");
    a->SetSessionId(kSession);
    a->SetCacheFolder(cacheFolder);
    return a;
  }

  QString imagePath(int id, const char *extension) const {
    return cacheFolder + "/Image_" + QString::number(id) + extension;
  }

  QStringList cachedFiles() const { return QDir(cacheFolder).entryList(QDir::Files); }

  QTemporaryDir dir;
  QString cacheFolder;
  FakeManagementServer fake;
  // Declared last and so destroyed first: the agent is gone before the server it calls and the
  // folder it writes to.
  std::unique_ptr<CEMapImageAgentTwoX> agent;
};

TEST_F(SecondGenEMap, ListsGiveFilePathsAndIconTypes) {
  EXPECT_TRUE(QFileInfo(cacheFolder).isDir());  // made with its missing parents
  // Paths come from the fetched records, so before the first fetch even a valid id has none.
  EXPECT_EQ(agent->GetImageFilePath(5), QString());
  ASSERT_EQ(agent->FetchImageIDList(true), 1000);
  EXPECT_EQ(agent->GetImageFilePath(5), imagePath(5, ".png"));
  EXPECT_EQ(agent->GetImageFilePath(6), imagePath(6, ".jpg"));
  EXPECT_EQ(agent->GetImageFilePath(99), QString());
  // Image 14 is counted too: the list takes it on, and its picture type is refused only at
  // download.
  ASSERT_EQ(agent->ImageRecords().size(), 3u);
  EXPECT_EQ(agent->ImageRecords()[0].size, int(kPng.size()));

  ASSERT_EQ(agent->FetchIconImageIDList(true), 1000);
  EXPECT_EQ(agent->GetIconIdOfType(2), 12);  // the later icon of the type
  // Icon 13 is found by its type although its picture can never be stored.
  EXPECT_EQ(agent->GetIconIdOfType(4), 13);
  EXPECT_EQ(agent->GetIconIdOfType(3), -1);
  EXPECT_EQ(agent->GetIconFilePath(12), cacheFolder + "/Icon_12.gif");

  // A failed fetch keeps what the last one gave and reports the fault's code.
  fake.failNext("getEMapImageIDList", failure(Failure::Kind::kFault, 1011, "busy"));
  EXPECT_EQ(agent->FetchImageIDList(true), 1011);
  EXPECT_EQ(agent->GetImageFilePath(5), imagePath(5, ".png"));
  fake.failNext("getEMapIconImageIDList", failure(Failure::Kind::kHttp500, 0, ""));
  // A bare HTTP 500 carries no fault code to compare with, so the test asks only for something
  // other than the success value 1000.
  EXPECT_NE(agent->FetchIconImageIDList(true), 1000);
  EXPECT_EQ(agent->GetIconIdOfType(2), 12);
}

// The second argument of the download calls is the overwrite flag. The calls are finished when
// they return, so the files can be checked at once.
TEST_F(SecondGenEMap, DownloadsWriteOnlyKnownPictureTypesInsideTheFolder) {
  ASSERT_EQ(agent->FetchImageIDList(true), 1000);
  ASSERT_EQ(agent->FetchIconImageIDList(true), 1000);
  agent->GetEMapImage(5, false);
  EXPECT_EQ(readFile(imagePath(5, ".png")), bytesOf(kPng));
  agent->GetEMapImage(6, false);
  EXPECT_EQ(readFile(imagePath(6, ".jpg")), bytesOf(kJpeg));
  agent->GetEMapIconImage(12, false);
  EXPECT_EQ(readFile(cacheFolder + "/Icon_12.gif"), QByteArray("GIF89a-icon"));

  // A type outside the table, a type that tries to leave the folder, an id
  // the server does not know: nothing is written anywhere.
  agent->GetEMapIconImage(13, true);
  agent->GetEMapImage(14, true);
  agent->GetEMapImage(77, true);
  EXPECT_EQ(cachedFiles(), (QStringList{"Icon_12.gif", "Image_5.png", "Image_6.jpg"}));
  // The "../.." in picture 14's type would lead to folders above the cache folder, so those are
  // searched as well.
  EXPECT_TRUE(QDir(dir.path() + "/cache").entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

  // Without overwrite an existing file stays; with it, it is rewritten.
  writeFile(imagePath(5, ".png"), "old");
  // The file holds "old", which differs from the server's picture, so keeping and rewriting give
  // different contents.
  agent->GetEMapImage(5, false);
  EXPECT_EQ(readFile(imagePath(5, ".png")), QByteArray("old"));
  agent->GetEMapImage(5, true);
  EXPECT_EQ(readFile(imagePath(5, ".png")), bytesOf(kPng));

  // A failed call leaves the file as it was.
  writeFile(imagePath(6, ".jpg"), "kept");
  // The next call asks for overwriting, so only its failure can explain that "kept" survives.
  fake.failNext("getEMapImage", failure(Failure::Kind::kFault, 1003, "gone"));
  agent->GetEMapImage(6, true);
  EXPECT_EQ(readFile(imagePath(6, ".jpg")), QByteArray("kept"));
}

TEST_F(SecondGenEMap, RefreshDownloadsOutdatedImagesOnTheWorker) {
  // Queued: answered at once, fetched by the worker later.
  EXPECT_EQ(agent->FetchImageIDList(false), 1000);
  // The call has already answered 1000 at this point; the records appear when the worker has the
  // server's list.
  ASSERT_TRUE(eventually([&] { return agent->ImageRecords().size() == 3; }));
  // Outdated is judged by size: this file has the 22 bytes the record names, so image 5 is left
  // out of the refresh.
  writeFile(imagePath(5, ".png"), kPng);  // already up to date

  SignalLog log(agent.get());
  agent->DownloadAllImages();
  // Images 6 and 14 are outdated; 14's picture type is refused, yet its turn
  // is still announced.
  ASSERT_TRUE(log.waitForCount(2));
  const std::vector<std::pair<std::string, int>> expected = {{"downloaded", 6}, {"downloaded", 14}};
  EXPECT_EQ(log.events(), expected);
  EXPECT_EQ(readFile(imagePath(6, ".jpg")), bytesOf(kJpeg));
  // One request each for 6 and 14, none for the up-to-date 5.
  EXPECT_EQ(count(fake.operations(), "getEMapImage"), 2);

  // The stored file has the 13 bytes of kJpeg, so 13 is current and 1 is not. For id 99 below, a
  // missing file counts as size 0, which makes it outdated for 1 but not for 0.
  EXPECT_FALSE(agent->IsImageOutdated(6, int(kJpeg.size())));
  EXPECT_TRUE(agent->IsImageOutdated(6, 1));
  EXPECT_TRUE(agent->IsImageOutdated(99, 1));  // no record, no file
  EXPECT_FALSE(agent->IsImageOutdated(99, 0));

  // Icons: every icon is asked for, a file is written only where none is.
  ASSERT_EQ(agent->FetchIconImageIDList(true), 1000);
  writeFile(cacheFolder + "/Icon_11.png", "own");
  agent->DownloadAllIcons();
  ASSERT_TRUE(eventually([&] { return count(fake.operations(), "getEMapIconImage") == 3; }));
  // The server counts a request before the agent has the answer, so the file needs a wait of its
  // own.
  ASSERT_TRUE(eventually([&] { return QFileInfo::exists(cacheFolder + "/Icon_12.gif"); }));
  EXPECT_EQ(readFile(cacheFolder + "/Icon_11.png"), QByteArray("own"));
}

TEST_F(SecondGenEMap, ListsComeBackFromTheSettingCache) {
  CLocalServerSettingCache cache;
  cache.SetCacheFile(dir.path() + "/settings", "admin");
  auto withCache = makeAgent(&cache);
  EXPECT_FALSE(withCache->LoadImageIDList(true));  // nothing stored yet
  ASSERT_EQ(withCache->FetchImageIDList(true), 1000);
  ASSERT_EQ(withCache->FetchIconImageIDList(true), 1000);
  // Ends the first agent while `cache` is still alive. What the second cache object finds must
  // thus have reached the settings file without the destructor of the first one.
  withCache.reset();

  CLocalServerSettingCache reopened;
  reopened.SetCacheFile(dir.path() + "/settings", "admin");
  auto restored = makeAgent(&reopened);
  EXPECT_TRUE(restored->LoadImageIDList(true));
  EXPECT_TRUE(restored->LoadIconImageIDList(true));
  EXPECT_EQ(restored->ImageRecords().size(), 3u);
  EXPECT_EQ(restored->GetImageFilePath(6), imagePath(6, ".jpg"));
  EXPECT_EQ(restored->GetIconIdOfType(2), 12);
  // The server saw just the first agent's list request, so the restored records came from the
  // stored settings.
  EXPECT_EQ(count(fake.operations(), "getEMapImageIDList"), 1);
}

TEST_F(SecondGenEMap, UploadSendsThePictureInsideOneCommit) {
  // A space and an upper-case suffix in the name: the suffix is matched without regard to case,
  // and the cached copy still ends in ".png".
  const QString source = writeFile(dir.path() + "/Floor plan.PNG", kPng);
  CEMapWrapper map;
  map.SetImageFile(source);
  // Id 0 asks the server for a new image; the id it hands out is checked below.
  map.SetImageId(0);
  SignalLog log(agent.get());
  agent->UploadImage(&map, true);
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].first, "uploaded");

  const std::vector<FakeManagementServer::Upload> uploads = fake.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].mimeType, "image/png");
  EXPECT_EQ(uploads[0].attachmentId, "<setEMapImage attachment>");
  EXPECT_EQ(uploads[0].bytes, kPng);
  EXPECT_EQ(uploads[0].commitId, fake.lastCommitId());
  EXPECT_EQ(fake.endedCommits(), std::vector<unsigned int>{fake.lastCommitId()});
  // This is the whole traffic. Neither the list nor the picture is fetched again, so the record
  // and the cached copy below are made from the local file.
  EXPECT_EQ(fake.operations(), (std::vector<std::string>{"beginCommit", "setEMapImage", "endCommit"}));

  // The server's new id goes into the e-map and names the cached copy.
  EXPECT_EQ(map.GetImageId(), 500);
  EXPECT_EQ(agent->GetImageFilePath(500), imagePath(500, ".png"));
  EXPECT_EQ(readFile(imagePath(500, ".png")), bytesOf(kPng));
  ASSERT_EQ(agent->ImageRecords().size(), 1u);
  EXPECT_EQ(agent->ImageRecords()[0].imageType, 3);
  EXPECT_EQ(agent->ImageRecords()[0].size, int(kPng.size()));

  // A "jpeg" file is a JPEG: sent as such and cached as ".jpg".
  CEMapWrapper jpeg;
  jpeg.SetImageFile(writeFile(dir.path() + "/photo.jpeg", kJpeg));
  // An id other than 0 stays as it is: the picture is recorded and cached as 31 rather than under
  // a new number.
  jpeg.SetImageId(31);
  agent->UploadImage(&jpeg, true);
  EXPECT_EQ(fake.uploads().back().mimeType, "image/jpeg");
  EXPECT_EQ(agent->GetImageFilePath(31), imagePath(31, ".jpg"));
  EXPECT_EQ(readFile(imagePath(31, ".jpg")), bytesOf(kJpeg));
}

// Walks through a failure at each of the three steps of an upload. After a refused setEMapImage
// the commit is still closed; after a refused beginCommit nothing more is sent. In each case there
// is one "fail" with the fault's code, and the e-map, the records and the cache folder stay as
// they were.
TEST_F(SecondGenEMap, UploadFailuresAreReportedOnceAndStoreNothing) {
  const QString source = writeFile(dir.path() + "/plan.png", kPng);
  struct Case {
    const char *name;
    const char *failing;
    std::vector<std::string> operations;
    bool commitEnded;
  };
  const Case cases[] = {
      {"set fails", "setEMapImage", {"beginCommit", "setEMapImage", "endCommit"}, true},
      {"begin fails", "beginCommit", {"beginCommit"}, false},
      {"end fails", "endCommit", {"beginCommit", "setEMapImage", "endCommit"}, false},
  };
  for (const Case &c : cases) {
    // A server for each case, so the operation list starts empty and holds just this upload.
    FakeManagementServer server(site());
    agent->SetServerAddress(QString::fromStdString(server.baseUrl()));
    server.failNext(c.failing, failure(Failure::Kind::kFault, 1017, "refused"));
    CEMapWrapper map;
    map.SetImageFile(source);
    map.SetImageId(8);
    SignalLog log(agent.get());
    agent->UploadImage(&map, true);
    const std::vector<std::pair<std::string, int>> expected = {{"fail", 1017}};
    EXPECT_EQ(log.events(), expected) << c.name;
    EXPECT_EQ(server.operations(), c.operations) << c.name;
    if (c.commitEnded) {  // closed with the commit it began
      EXPECT_EQ(server.endedCommits(), std::vector<unsigned int>{server.lastCommitId()}) << c.name;
    }
    // The e-map keeps the id it came with, so the same upload could be tried again.
    EXPECT_EQ(map.GetImageId(), 8) << c.name;
    EXPECT_TRUE(agent->ImageRecords().empty()) << c.name;
    EXPECT_FALSE(QFileInfo::exists(imagePath(8, ".png"))) << c.name;
    // The log dies at the end of this round while the agent lives on. Without this, the next
    // round's signal would also reach the destroyed log.
    QObject::disconnect(agent.get(), nullptr, nullptr, nullptr);
  }
}

// A file with an unknown suffix, no content or no existence is dropped before beginCommit, so the
// server sees nothing and neither signal is emitted. Callers cannot wait for an event in these
// cases.
TEST_F(SecondGenEMap, FilesThatCannotBeSentEndSilently) {
  struct Case {
    const char *name;
    QString file;
  };
  const Case cases[] = {
      {"three-letter tif", writeFile(dir.path() + "/plan.tif", kPng)},
      {"no suffix", writeFile(dir.path() + "/plan", kPng)},
      {"empty file", writeFile(dir.path() + "/empty.png", "")},
      {"missing file", dir.path() + "/missing.png"},
  };
  SignalLog log(agent.get());
  for (const Case &c : cases) {
    CEMapWrapper map;
    map.SetImageFile(c.file);
    agent->UploadImage(&map, true);
    EXPECT_TRUE(log.events().empty()) << c.name;
  }
  EXPECT_TRUE(fake.operations().empty());
}

TEST_F(SecondGenEMap, QueuedUploadRunsOnTheWorker) {
  CEMapWrapper map;
  map.SetImageFile(writeFile(dir.path() + "/plan.gif", "GIF89a"));
  SignalLog log(agent.get());
  agent->UploadImage(&map, false);
  // The path is read straight after the signal, so the agent must have stored the new record
  // before it emits.
  ASSERT_TRUE(log.waitForCount(1));
  EXPECT_EQ(log.events()[0].first, "uploaded");
  EXPECT_EQ(agent->GetImageFilePath(500), imagePath(500, ".gif"));
}

// The lookup must not wait for a lock that the worker holds during its call to the server, or a
// slow server would freeze whoever asks for a path.
TEST_F(SecondGenEMap, PathLookupsGoOnWhileAListFetchWaitsForTheServer) {
  ASSERT_EQ(agent->FetchImageIDList(true), 1000);
  fake.failNext("getEMapImageIDList", failure(Failure::Kind::kSilence, 0, ""));
  agent->FetchImageIDList(false);
  // The first request came from the blocking fetch above, so a count of 2 means that the worker is
  // now inside the unanswered call.
  ASSERT_TRUE(eventually([&] { return count(fake.operations(), "getEMapImageIDList") == 2; }));
  QString path;
  EXPECT_TRUE(endsWhileBlocked([&] { path = agent->GetImageFilePath(6); }, [&] { fake.releaseSilence(); }));
  EXPECT_EQ(path, imagePath(6, ".jpg"));
}

TEST_F(SecondGenEMap, DestructionCancelsTheRunningCallAndDropsTheRest) {
  LongTimeouts longCalls;
  ASSERT_EQ(agent->FetchImageIDList(true), 1000);
  // Every image is outdated; the server never answers the first.
  fake.failNext("getEMapImage", failure(Failure::Kind::kSilence, 0, ""));
  agent->DownloadAllImages();
  // Queued behind the images, this shows that waiting work of another kind is dropped as well.
  agent->DownloadIcon(11);
  // Without this wait the destructor might run before the first call began, and the cancel would
  // go untested.
  ASSERT_TRUE(eventually([&] { return count(fake.operations(), "getEMapImage") == 1; }));
  // The silence is released only after the destructor has had its chance:
  // the call must end by the agent's own cancel.
  EXPECT_TRUE(endsWhileBlocked([&] { agent.reset(); }, [&] { fake.releaseSilence(); }));
  // Still one request: after the cancel the worker did not go on to the next image or to the icon.
  EXPECT_EQ(count(fake.operations(), "getEMapImage"), 1);
  EXPECT_EQ(count(fake.operations(), "getEMapIconImage"), 0);
  EXPECT_TRUE(QDir(cacheFolder).entryList(QDir::Files).isEmpty());
}

// The file name is made only from an extension that equals a table entry, dot and case included;
// anything else gives an empty name. ".jpeg" is refused too, because JPEG pictures are stored as
// ".jpg".
TEST(EMapPictureFiles, NamesKeepToTheCacheFolder) {
  struct Case {
    const char *extension;
    QString expected;
  };
  const Case cases[] = {
      {".png", "/c/Image_5.png"},
      {".tiff", "/c/Image_5.tiff"},
      {".jpg", "/c/Image_5.jpg"},
      {"png", ""},
      {".PNG", ""},
      {"/../../x.png", ""},
      {".png/../../../etc/x", ""},
      {"", ""},
      {".jpeg", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CEMapImageAgent::PictureFileName("/c/Image_", 5, c.extension), c.expected) << c.extension;
  EXPECT_EQ(CEMapImageAgent::PictureFileName("", 5, ".png"), QString());  // no folder yet

  struct Suffix {
    const char *suffix;
    int type;
    const char *mime;
  };
  const Suffix suffixes[] = {
      {"jpg", 0, "image/jpeg"}, {"JPEG", 0, "image/jpeg"}, {"bmp", 1, "image/bmp"}, {"gif", 2, "image/gif"},
      {"Png", 3, "image/png"},  {"tiff", 4, "image/tiff"}, {"tif", -1, ""},         {"", -1, ""},
      {"png.exe", -1, ""}};
  // The whole suffix is compared, so "png.exe" is no PNG. The type lookup ignores case ("JPEG"
  // gives 0), while the MIME lookup is given lower case here.
  for (const Suffix &s : suffixes) {
    EXPECT_EQ(CEMapImageAgent::ImageTypeOfSuffix(s.suffix), s.type) << s.suffix;
    EXPECT_EQ(CEMapImageAgent::MimeTypeOfSuffix(QString(s.suffix).toLower()), QString(s.mime)) << s.suffix;
  }
  EXPECT_EQ(CEMapImageAgent::ExtensionOfMimeType("image/png"), ".png");
  // Unlike the suffix, the MIME type must match in case.
  EXPECT_EQ(CEMapImageAgent::ExtensionOfMimeType("IMAGE/PNG"), "");
  // Image types run from 0 to 4, so 5 and -1 are the nearest values outside the table.
  EXPECT_EQ(CEMapImageAgent::ExtensionOfImageType(5), "");
  EXPECT_EQ(CEMapImageAgent::ExtensionOfImageType(-1), "");
}

// A complete HTTP 500 reply around a SOAP 1.1 fault. It goes to setReply(), while setResponse()
// takes just the inner elements of a successful answer.
std::string serverFault(const std::string &text) {
  return CannedSoapPeer::status(500, "Internal Server Error", FakeFirstGenServer::fault11("SOAP-ENV:Server", text));
}

// The same agent interface against canned answers. The server sends the same picture whatever id
// is asked for, so a test changes the response, not the id, to get another picture. No session id
// is set and no setting cache is given.
class FirstGenEMap : public ::testing::Test {
 protected:
  FirstGenEMap() {
    cacheFolder = dir.path() + "/emap";
    agent = std::make_unique<CEMapImageAgentOneX>(nullptr);
    agent->SetServerAddress(QString::fromStdString(fake.baseUrl()));
    agent->SetUser("admin");
    agent->SetPassword("secret");
    agent->SetCacheFolder(cacheFolder);
    fake.setResponse("getEMapImageIDList",
                     "<eMapImageIDList><item><id>5</id><size>16</size><imageType>3</imageType></item>"
                     "<item><id>6</id><size>3</size><imageType>0</imageType></item></eMapImageIDList>");
    // Both icons have type 2, so the lookup by type has to settle on the later one, 12.
    fake.setResponse("getEMapIconImageIDList",
                     "<eMapIconImageIDList><item><id>11</id><size>4</size><iconType>2</iconType>"
                     "<imageType>3</imageType></item><item><id>12</id><size>4</size><iconType>2</iconType>"
                     "<imageType>2</imageType></item></eMapIconImageIDList>");
    fake.setMultipartResponse("getEMapImage", {{"<getEMapImage attachment>", "image/png", kPng}});
    fake.setMultipartResponse("getEMapIconImage", {{"<getEMapIconImage attachment>", "image/gif", "GIF89a"}});
  }

  QTemporaryDir dir;
  QString cacheFolder;
  FakeFirstGenServer fake;
  std::unique_ptr<CEMapImageAgentOneX> agent;
};

TEST_F(FirstGenEMap, ListsAndDownloadsGoThroughTheProtocol) {
  ASSERT_EQ(agent->FetchImageIDList(true), 1000);
  ASSERT_EQ(agent->FetchIconImageIDList(true), 1000);
  EXPECT_EQ(agent->GetImageFilePath(5), cacheFolder + "/Image_5.png");
  EXPECT_EQ(agent->GetIconIdOfType(2), 12);
  agent->GetEMapImage(5, false);
  EXPECT_EQ(readFile(cacheFolder + "/Image_5.png"), bytesOf(kPng));
  agent->GetEMapIconImage(12, false);
  EXPECT_EQ(readFile(cacheFolder + "/Icon_12.gif"), QByteArray("GIF89a"));
  // rfind with position 0 matches at the start only, so this checks that the header begins with
  // "Basic ".
  EXPECT_EQ(fake.lastRequest().header("Authorization").rfind("Basic ", 0), 0u);

  // No cache in this generation: the loads answer true and change nothing.
  EXPECT_TRUE(agent->LoadImageIDList(true));
  EXPECT_TRUE(agent->LoadIconImageIDList(true));
  EXPECT_EQ(agent->ImageRecords().size(), 2u);

  // A picture of a type the cache does not keep, or one that would leave the
  // folder, writes nothing; a fault keeps the list.
  fake.setMultipartResponse("getEMapImage", {{"<getEMapImage attachment>", "image/png/../../x", kPng}});
  // Ids 7 and 8 have no file yet, so a picture written by mistake would show up as an additional
  // name in the folder.
  agent->GetEMapImage(7, true);
  fake.setMultipartResponse("getEMapImage", {{"<getEMapImage attachment>", "image/webp", kPng}});
  agent->GetEMapImage(8, true);
  EXPECT_EQ(QDir(cacheFolder).entryList(QDir::Files), (QStringList{"Icon_12.gif", "Image_5.png"}));
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
  fake.setReply("getEMapImageIDList", serverFault("down"));
  EXPECT_NE(agent->FetchImageIDList(true), 1000);
  EXPECT_EQ(agent->ImageRecords().size(), 2u);
}

TEST_F(FirstGenEMap, UploadReportsTheServersAnswer) {
  fake.setResponse("setEMapImage", "<returnId>77</returnId>");
  CEMapWrapper map;
  map.SetImageFile(writeFile(dir.path() + "/plan.PNG", kPng));
  SignalLog log(agent.get());
  agent->UploadImage(&map, true);
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].first, "uploaded");
  EXPECT_EQ(map.GetImageId(), 77);
  EXPECT_EQ(readFile(cacheFolder + "/Image_77.png"), bytesOf(kPng));
  // The last request is still the upload itself: the cached copy was made without asking the
  // server for the picture.
  const CannedSoapPeer::Request sent = fake.lastRequest();
  EXPECT_EQ(sent.path, "/api/setEMapImage");
  EXPECT_NE(sent.header("Content-Type").find("MIME_boundary"), std::string::npos);
  // The picture is found in the body byte for byte, zero byte included, so it travels unencoded.
  EXPECT_NE(sent.body.find(kPng), std::string::npos);

  fake.setReply("setEMapImage", serverFault("full"));
  CEMapWrapper refused;
  refused.SetImageFile(writeFile(dir.path() + "/other.png", kPng));
  refused.SetImageId(3);
  agent->UploadImage(&refused, true);
  ASSERT_EQ(log.events().size(), 2u);
  EXPECT_EQ(log.events()[1].first, "fail");
  EXPECT_NE(log.events()[1].second, 1000);
  EXPECT_EQ(refused.GetImageId(), 3);
  // The one record is that of image 77; the refused upload added none.
  EXPECT_EQ(agent->ImageRecords().size(), 1u);
}

TEST_F(FirstGenEMap, DestructionCancelsACallInsideTheProtocol) {
  LongTimeouts longCalls;
  // Shared with the responder, which may still be leaving the wait on the
  // peer's thread when the test body ends.
  struct Gate {
    // Guards both flags; the test and the peer's thread change and read them with it held.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
  };
  auto gate = std::make_shared<Gate>();
  // The server takes the request and answers only when the test lets it.
  fake.setResponder("getEMapImage", [gate](const CannedSoapPeer::Request &) {
    // wait() gives the mutex up while it sleeps, so the test can take it to see `entered` and
    // later to set `released`.
    std::unique_lock<std::mutex> l(gate->m);
    gate->entered = true;
    gate->cv.notify_all();
    gate->cv.wait(l, [&] { return gate->released; });
    return std::string();
  });
  agent->DownloadImage(5);
  {
    std::unique_lock<std::mutex> l(gate->m);
    // Makes sure that the request has reached the server, so the destructor meets a call in
    // progress.
    ASSERT_TRUE(gate->cv.wait_for(l, kDeadline, [&] { return gate->entered; }));
  }
  EXPECT_TRUE(endsWhileBlocked([&] { agent.reset(); },
                               [&] {
                                 std::lock_guard<std::mutex> l(gate->m);
                                 gate->released = true;
                                 gate->cv.notify_all();
                               }));
  // The cancelled call must leave no file behind.
  EXPECT_FALSE(QFileInfo::exists(cacheFolder + "/Image_5.png"));
}

}  // namespace
