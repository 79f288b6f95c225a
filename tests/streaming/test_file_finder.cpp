// The local file finder on a temporary tree: sub-folders only, in directory
// order, dangling links left out, empty and missing folders, and the wide
// paths of names that are not ASCII.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/streaming/common/FileFinder.h"

using namespace Streaming;

namespace {

// Checks the folder listing and the find functions against real files, folders and links. SetUp
// makes a fresh folder under /tmp for each test and TearDown deletes it, so Dir, File and Wide
// take names relative to root_ and tests cannot disturb each other. Wide uses the converter under
// test, which is why separate checks compare its output with literal characters.
class FileFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/filefinderXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  void Dir(const std::string& name) { ASSERT_EQ(mkdir((root_ + "/" + name).c_str(), 0700), 0); }
  void File(const std::string& name) { std::ofstream(root_ + "/" + name) << "x"; }
  std::wstring Wide(const std::string& name) { return WideFromUtf8(root_ + "/" + name); }
  std::string root_;
};

TEST_F(FileFinderTest, SubfoldersOnly) {
  Dir("A");
  Dir("B");
  Dir("Kamera \xC3\xA4");  // "Kamera ä"
  File("C");
  ASSERT_EQ(symlink((root_ + "/missing").c_str(), (root_ + "/dangling").c_str()), 0);
  // A link that leads to an existing folder counts as a sub-folder and is listed under the link's
  // own name.
  ASSERT_EQ(symlink((root_ + "/A").c_str(), (root_ + "/linkToA").c_str()), 0);
  CFileFinder finder(root_.c_str());
  std::list<std::wstring> paths;
  // The result is a flag and not a count: it is 1 here with four paths found.
  EXPECT_EQ(finder.ListSubfolders(&paths), 1);
  std::vector<std::wstring> got(paths.begin(), paths.end());
  std::sort(got.begin(), got.end());  // the directory's own order is not fixed
  EXPECT_EQ(got, std::vector<std::wstring>({Wide("A"), Wide("B"), Wide("Kamera \xC3\xA4"), Wide("linkToA")}));
  EXPECT_EQ(Wide("Kamera \xC3\xA4").back(), L'\x00E4');
  // A second listing starts over.
  paths.clear();
  EXPECT_EQ(finder.ListSubfolders(&paths), 1);
  EXPECT_EQ(paths.size(), 4u);
}

// The flag says whether the folder held any entry: a folder with one plain file gives 1 although
// no path is added.
TEST_F(FileFinderTest, EmptyMissingAndFilesOnly) {
  std::list<std::wstring> paths;
  EXPECT_EQ(CFileFinder(root_.c_str()).ListSubfolders(&paths), 0);
  EXPECT_EQ(CFileFinder((root_ + "/nothing").c_str()).ListSubfolders(&paths), 0);
  File("only");
  EXPECT_EQ(CFileFinder(root_.c_str()).ListSubfolders(&paths), 1);
  EXPECT_TRUE(paths.empty());
  FindData data;
  EXPECT_EQ(FindFirstEntry(nullptr, &data), nullptr);
  EXPECT_EQ(FindNextEntry(nullptr, &data), 0);
  EXPECT_EQ(CloseFind(nullptr), 0);
}

TEST(WideFromUtf8, BadBytesBecomeReplacements) {
  EXPECT_EQ(WideFromUtf8("a\xC3\xA4\xF0\x9F\x8E\xA5"), std::wstring(L"a\x00E4\x0001F3A5"));
  // Each bad byte gives its own U+FFFD: two for the overlong C0 AF and two for the broken E0 80.
  EXPECT_EQ(WideFromUtf8("\xC0\xAF\xE0\x80"), std::wstring(L"\xFFFD\xFFFD\xFFFD\xFFFD"));
  EXPECT_EQ(WideFromUtf8("\xED\xA0\x80x"), std::wstring(L"\xFFFD\xFFFD\xFFFDx"));
}

}  // namespace
