// The second-generation management agent's start from the setting cache: a
// new agent over the cache file an earlier session wrote rebuilds the view
// and profile trees, E-Maps, panoramas, matrices and server layouts without
// asking the server, hands them to a real device manager and view-type
// manager (and the E-Maps' picture lists to the image agent), and announces
// each set in the order the screens expect. Entries
// are written as the agent's fetches write them (the answer under its
// response type and key, one matrix answer per matrix), from the answers
// of the fake management server; a matrix may also be kept as its own
// element.
#include <gtest/gtest.h>

#include <QSettings>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "OrvoBoreaManagementServiceStub.h"
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/emap/CEMapImageAgent.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/management/support/SoapObjectXml.h"
#include "peers/management/FakeManagementServer.h"
#include "peers/management/FakeSiteGenerator.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "src/DataWrapper/ViewTypeManager.h"
#include "tests/agents/TwoXCacheProbe.h"

namespace management_cache_test {

namespace mgmt = OrvoBoreaManagementService;
using Fake = FakeManagementServer;
using SoapBindings::ManagementTypeId;
using two_x_cache_probe::Agent;
using two_x_cache_probe::CacheFolder;

// Goes out as the first argument of each request the fetch helpers make.
constexpr unsigned int kSession = 1;
// Passed for all three timeout arguments of the fetching context, which limits how long a fetch
// from a stuck fake can hold up the test.
constexpr int kShortTimeout = 5;

// The kinds in the order a full cache announces them.
const std::vector<int> kFullOrder = {IServerAgent::GotDataType_SharedViewTree,
                                     IServerAgent::GotDataType_PrivateViewTree,
                                     IServerAgent::GotDataType_SharedViewProfileTree,
                                     IServerAgent::GotDataType_PrivateViewProfileTree,
                                     IServerAgent::GotDataType_EMapTreeList,
                                     IServerAgent::GotDataType_PanoramaList,
                                     IServerAgent::GotDataType_MatrixList,
                                     IServerAgent::GotDataType_ViewLayoutList};

// Keeps a bare Matrix element where the agent's fetches keep a whole matrix answer, under the same
// data set and the same key, so the loader has to tell the two forms apart by content. The ASSERT
// leaves only this helper: on an empty text nothing is saved and the calling test runs on with a
// recorded failure.
void StoreMatrixElement(CLocalServerSettingCache &cache, const mgmt::Matrix &matrix) {
  std::string text;
  SoapObjectToXml(SOAP_TYPE_OrvoBoreaManagementService_Matrix, &matrix, text);
  ASSERT_FALSE(text.empty());
  cache.SaveSettingText(ManagementTypeId::Matrixs, text, matrix.id);
}

// One answer of the fake, kept under its response type and key.
template <typename Answer, typename Stub, typename... Args>
void FetchAndStore(SoapContextWrapper &context, const std::string &url, CLocalServerSettingCache &cache,
                   ManagementTypeId type, uint64_t key, Stub stub, Args... args) {
  // The parameter pack carries what a request needs between the session id and the answer: the
  // tree requests pass their type there, the plain list requests pass nothing. Answer has to be
  // named by the caller because it cannot be deduced from the arguments.
  Answer answer;
  // A failed call returns from this helper alone, before the save. The entry then stays missing
  // while StoreAsFetched goes on with the next set, so one failed fetch shows up later as one
  // missing set too.
  ASSERT_EQ(context.Call(url, stub, kSession, args..., answer), SOAP_OK);
  cache.SaveSetting(type, &answer, key);
}

// Fetches every data set the cached start reads from `fake` and stores it
// as the agent's fetches do: each answer under its response type and key.
void StoreAsFetched(const Fake &fake, CLocalServerSettingCache &cache) {
  // One context serves all the fetches below, and the matrix pointers collected further down are
  // used while it is still alive.
  SoapContextWrapper context("admin", "admin", kShortTimeout, kShortTimeout, kShortTimeout);
  const std::string url = fake.rpcUrl();
  // The number is both the request argument and the cache key: 0 is the shared tree, 1 the private
  // one. Swapping them on one side only would load each tree into the other's place.
  for (int type : {0, 1}) {
    FetchAndStore<mgmt::rp__getViewTreeResponse>(context, url, cache, ManagementTypeId::ViewTree, type,
                                                 mgmt::soap_call_rp__getViewTree, type);
    FetchAndStore<mgmt::rp__getViewProfileTreeResponse>(context, url, cache, ManagementTypeId::ViewProfileTree, type,
                                                        mgmt::soap_call_rp__getViewProfileTree, type);
  }
  // Sets that come as a single answer are kept under key 0, which is also the key the
  // damaged-entry cases below aim at.
  FetchAndStore<mgmt::rp__getEMapTreeListResponse>(context, url, cache, ManagementTypeId::EMapTreeList, 0,
                                                   mgmt::soap_call_rp__getEMapTreeList);
  FetchAndStore<mgmt::rp__getPanoramaListResponse>(context, url, cache, ManagementTypeId::PanoramaList, 0,
                                                   mgmt::soap_call_rp__getPanoramaList);
  FetchAndStore<mgmt::rp__getViewLayoutListResponse>(context, url, cache, ManagementTypeId::ViewLayoutList, 0,
                                                     mgmt::soap_call_rp__getViewLayoutList);
  // The two picture lists announce nothing of their own in kFullOrder. They are stored because
  // loading the E-Maps also fills the image agent from them.
  FetchAndStore<mgmt::rp__getEMapImageIDListResponse>(context, url, cache, ManagementTypeId::EMapImageIDList, 0,
                                                      mgmt::soap_call_rp__getEMapImageIDList);
  FetchAndStore<mgmt::rp__getEMapIconImageIDListResponse>(context, url, cache, ManagementTypeId::EMapIconImageIDList, 0,
                                                          mgmt::soap_call_rp__getEMapIconImageIDList);
  // Matrices take two requests: the first gives only ids and is stored as the list, the second
  // turns those ids into full records. The cached start needs both, since the list decides which
  // records exist and in what order.
  mgmt::rp__getMatrixListResponse matrixIds;
  ASSERT_EQ(context.Call(url, mgmt::soap_call_rp__getMatrixList, kSession, matrixIds), SOAP_OK);
  cache.SaveSetting(ManagementTypeId::MatrixList, &matrixIds, 0);
  mgmt::BITS64_IDList wanted;
  // An answer without a list leaves the pointer null, and the loop below dereferences it, so the
  // helper stops here instead of crashing.
  ASSERT_NE(matrixIds.matrixList, nullptr);
  for (const mgmt::SysConfigReadBasicSimpleItem *item : matrixIds.matrixList->item) wanted.id.push_back(item->id);
  mgmt::rp__getMatrixsResponse matrices;
  ASSERT_EQ(context.Call(url, mgmt::soap_call_rp__getMatrixs, kSession, &wanted, matrices), SOAP_OK);
  ASSERT_NE(matrices.matrixList, nullptr);
  // One entry per matrix, holding an answer with that matrix alone.
  for (mgmt::Matrix *matrix : matrices.matrixList->item) {
    // The two wrappers live for one turn of the loop and only borrow the matrix pointer from the
    // fetched answer, so nothing here frees the matrix.
    mgmt::MatrixList one;
    one.item.push_back(matrix);
    mgmt::rp__getMatrixsResponse single;
    single.matrixList = &one;
    // The key is the matrix's own id, which lets the loader find each record from the cached id
    // list. A site with matrices 21 and 22 gets two entries, keyed 21 and 22.
    cache.SaveSetting(ManagementTypeId::Matrixs, &single, matrix->id);
  }
}

// ---- Trees as sorted lines, from the model and from the site ----

std::string CellText(int kind, int row, int col) {
  // Kind 1 in row 0, column 2 becomes " 1@0,2". The leading space keeps neighbouring cells apart
  // once the texts are joined.
  return " " + std::to_string(kind) + "@" + std::to_string(row) + "," + std::to_string(col);
}

// Sorting the cell texts makes the comparison independent of the order in which the cells were
// added. SiteViewLines sorts its cells the same way, and the two must stay alike.
std::string ModelCells(const ILayoutWrapper &view) {
  std::vector<std::string> cells;
  for (int32_t i = 0; i < view.GetCellCount(); ++i) {
    int32_t row = 0, col = 0, rowSpan = 0, colSpan = 0;
    // The call fills all four place values, but only row and column go into the line, because a
    // span has no counterpart in the text built from the site.
    view.GetCellPosition(i, row, col, rowSpan, colSpan);
    cells.push_back(CellText(view.Type(i), row, col));
  }
  std::sort(cells.begin(), cells.end());
  std::string text;
  for (const std::string &c : cells) text += c;
  return text;
}

// Walks the tree depth first and writes one line per view, carousel and folder. The path is empty
// at the root and otherwise ends in a slash, so it can be put straight before a name. The root's
// own name is left out, which is why the tests check it separately.
void DescribeModel(const IViewFolderWrapper &folder, const std::string &path, std::vector<std::string> &out) {
  for (int32_t i = 0; i < folder.GetViewCount(); ++i) {
    const ILayoutWrapper *view = folder.GetView(i);
    // A view named Lobby with id 12 in folder Floor, holding one cell of kind 1 at the origin,
    // gives "Floor/Lobby #12: 1@0,0".
    out.push_back(path + view->GetName().toStdString() + " #" + std::to_string(view->GetId()) + ":" +
                  ModelCells(*view));
  }
  for (int32_t i = 0; i < folder.GetCarouselCount(); ++i) {
    const IViewCarouselInfo *carousel = folder.GetCarousel(i);
    QList<quint64> ids;
    carousel->GetViewIdList(ids);
    std::string text = path + "carousel " + carousel->GetName().toStdString() + " dwell " +
                       std::to_string(carousel->GetDisplayDuration()) + ":";
    // Unlike cells, the ids keep their stored order, so a carousel that shows the right views in
    // the wrong sequence fails the comparison.
    for (quint64 id : ids) text += " " + std::to_string(id);
    out.push_back(text);
  }
  for (int32_t i = 0; i < folder.GetFolderCount(); ++i) {
    const IViewFolderWrapper *sub = folder.GetFolder(i);
    const std::string subPath = path + sub->GetName().toStdString() + "/";
    // The folder gets a line of its own before its contents; without it an empty folder that went
    // missing would go unnoticed.
    out.push_back(subPath);
    DescribeModel(*sub, subPath, out);
  }
}

// A null root gives an empty list, the same result as an empty tree. Callers that expect a tree
// must therefore assert the pointer first, or a missing tree would pass for an empty site.
std::vector<std::string> ModelLines(const IViewFolderWrapper *root) {
  std::vector<std::string> out;
  if (root) DescribeModel(*root, "", out);
  std::sort(out.begin(), out.end());
  return out;
}

// Site folders are a flat list in which each names its parent, so the path is built by climbing:
// with B under A and A at the top, B gives "" + "A/" + "B/". The first folder of that name on the
// same side, shared or private, is taken, so names have to be unique per side, and a folder must
// not be its own ancestor or the recursion would not end.
std::string SitePath(const std::vector<Fake::Folder> &folders, bool isPrivate, const std::string &name) {
  // An empty parent name means the top level and ends the climb.
  if (name.empty()) return std::string();
  for (const Fake::Folder &f : folders)
    if (f.isPrivate == isPrivate && f.name == name) return SitePath(folders, isPrivate, f.parent) + name + "/";
  // An unknown parent yields a path starting with a question mark, so a slip in the site
  // description shows in the failure output instead of being taken for the top level.
  return "?" + name + "/";
}

// Builds from the flat site description the lines that ModelLines builds from the tree. The two
// must agree to the character, so a change to the text in DescribeModel has to be made here as
// well.
std::vector<std::string> SiteViewLines(const Fake::Site &site, bool isPrivate) {
  std::vector<std::string> out;
  for (const Fake::Folder &f : site.folders)
    if (f.isPrivate == isPrivate) out.push_back(SitePath(site.folders, isPrivate, f.parent) + f.name + "/");
  for (const Fake::View &v : site.views) {
    if (v.isPrivate != isPrivate) continue;
    std::vector<std::string> cells;
    for (const Fake::Cell &c : v.cells) cells.push_back(CellText(c.kind, c.row, c.col));
    std::sort(cells.begin(), cells.end());
    // The view's folder is given by name and resolved on the view's own side, so a shared and a
    // private folder may carry the same name.
    std::string text = SitePath(site.folders, isPrivate, v.folder) + v.name + " #" + std::to_string(v.id) + ":";
    for (const std::string &c : cells) text += c;
    out.push_back(text);
  }
  for (const Fake::Carousel &c : site.carousels) {
    if (c.isPrivate != isPrivate) continue;
    std::string text =
        SitePath(site.folders, isPrivate, c.folder) + "carousel " + c.name + " dwell " + std::to_string(c.dwell) + ":";
    for (std::uint64_t id : c.viewIds) text += " " + std::to_string(id);
    out.push_back(text);
  }
  // The site lists folders, views and carousels one after another while the model is walked folder
  // by folder; sorting both sides removes that difference.
  std::sort(out.begin(), out.end());
  return out;
}

// Profile trees are held as schema objects rather than wrappers, so this walk reads the binding's
// lists directly. The line format is that of the views, without cells.
void DescribeProfiles(const mgmt::ViewProfileFolder &folder, const std::string &path, std::vector<std::string> &out) {
  for (const mgmt::ViewProfile *p : folder.viewProfileList.item)
    out.push_back(path + p->name + " #" + std::to_string(p->viewProfileId));
  for (const mgmt::ViewProfileFolder *sub : folder.viewProfileFolderList.item) {
    out.push_back(path + sub->name + "/");
    DescribeProfiles(*sub, path + sub->name + "/", out);
  }
}

// As with ModelLines, null and empty both give no lines, so the tests assert the root first.
std::vector<std::string> ProfileLines(const mgmt::ViewProfileFolder *root) {
  std::vector<std::string> out;
  if (root) DescribeProfiles(*root, "", out);
  std::sort(out.begin(), out.end());
  return out;
}

// Profiles have a folder list of their own. Resolving them against the view folders would give
// wrong or unknown paths.
std::vector<std::string> SiteProfileLines(const Fake::Site &site, bool isPrivate) {
  std::vector<std::string> out;
  for (const Fake::Folder &f : site.profileFolders)
    if (f.isPrivate == isPrivate) out.push_back(SitePath(site.profileFolders, isPrivate, f.parent) + f.name + "/");
  for (const Fake::ViewProfile &p : site.viewProfiles)
    if (p.isPrivate == isPrivate)
      out.push_back(SitePath(site.profileFolders, isPrivate, p.folder) + p.name + " #" + std::to_string(p.id));
  std::sort(out.begin(), out.end());
  return out;
}

// A site whose server layouts carry schema ids far from the numbers the
// view-type manager gives them.
Fake::Site CachedSite() {
  // The ids run against the list order, 7 before 3, so numbering by id or sorting by id would both
  // be caught: the first layout must get 100 and the second 101. The generated site has to hold at
  // least two layouts for this.
  Fake::Site site = FakeSite::bothGenerationsSite();
  site.layouts[0].id = 7;
  site.layouts[1].id = 3;
  return site;
}

// One device manager and agent over the cache file of `folder`; the agent's
// address is `port`.
struct Start {
  Start(const CacheFolder &folder, uint16_t port) : agent(&manager, folder.Path(), port) {}
  // The manager must stay declared before the agent. Members are built in this order and destroyed
  // in reverse, so the pointer given to the agent is valid for the agent's whole life.
  CDeviceManager manager;
  Agent agent;
};

// One agent over a cache that holds the whole site as fetched.
struct StoredSite {
  // The agent takes the folder's path, the fake's port and the manager's address, so all three
  // must be declared above it. A failed ASSERT inside StoreAsFetched does not stop this
  // constructor; the tests then go on with a partly filled cache and a recorded failure.
  StoredSite() : fake(CachedSite()), agent(&manager, folder.Path(), fake.port()) {
    StoreAsFetched(fake, *agent.GetSettingCache());
  }
  CacheFolder folder;
  Fake fake;
  CDeviceManager manager;
  Agent agent;
};

// The whole path in one go: a first agent's cache is filled from the fake, the fake goes silent,
// and a second agent has to rebuild the site from the file alone. What it holds is then compared
// with the site description, set by set.
TEST(ManagementCache, ASecondStartRestoresTheSiteBeforeTheServerAnswers) {
  CacheFolder folder;
  ASSERT_TRUE(folder.Valid());
  Fake fake(CachedSite());
  // Pictures are added before the fetch so that the two id lists contain them. The first, with -1
  // in second place, is expected back as image 3; the second comes back as icon 8 of type 2.
  fake.addPicture({3, -1, 1, "image/png", "plan picture"});
  fake.addPicture({8, 2, 1, "image/png", "icon"});
  {
    // The first agent and its cache object are gone at the end of this block, so what the second
    // one finds can only come from the file.
    Start first(folder, fake.port());
    StoreAsFetched(fake, *first.agent.GetSettingCache());
  }
  // The server hears every request from now on and answers none.
  Fake::Failure silence;
  silence.kind = Fake::Failure::Kind::kSilence;
  fake.failAlways("*", silence);
  // The fake counts requests even when it does not answer them. Comparing the count after the load
  // shows that the agent did not ask at all, which missing answers alone could not show.
  const size_t heardBefore = fake.operations().size();

  Start second(folder, fake.port());
  second.agent.LoadLocalData();
  EXPECT_EQ(fake.operations().size(), heardBefore);
  EXPECT_EQ(second.agent.Announced(), kFullOrder);

  const Fake::Site &site = fake.site();
  CViewFolderWrapper *shared = second.agent.GetSharedViewTree();
  CViewFolderWrapper *mine = second.agent.GetPrivateViewTree();
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(shared->GetName(), "Public Views");
  EXPECT_EQ(mine->GetName(), "Private Views");
  EXPECT_EQ(ModelLines(shared), SiteViewLines(site, false));
  EXPECT_EQ(ModelLines(mine), SiteViewLines(site, true));

  ASSERT_NE(second.agent.GetSharedViewProfileTree(), nullptr);
  ASSERT_NE(second.agent.GetPrivateViewProfileTree(), nullptr);
  EXPECT_EQ(second.agent.GetSharedViewProfileTree()->name, "Public Profiles");
  EXPECT_EQ(second.agent.GetPrivateViewProfileTree()->name, "Private Profiles");
  EXPECT_EQ(ProfileLines(second.agent.GetSharedViewProfileTree()), SiteProfileLines(site, false));
  EXPECT_EQ(ProfileLines(second.agent.GetPrivateViewProfileTree()), SiteProfileLines(site, true));

  // E-Maps reach the device manager, sub-maps under their parents.
  std::vector<std::string> topMaps, siteTopMaps;
  // The names stay in list order on both sides, so the comparison below checks the order of the
  // top maps as well as their number.
  for (IEMapDataWrapper *map : second.manager.GetEMapList()) topMaps.push_back(map->GetName().toStdString());
  for (const Fake::EMap &map : site.emaps) {
    if (map.parent == 0) siteTopMaps.push_back(map.name);
    // The lookup by id has to reach sub-maps too, since this loop runs over all maps of the site
    // and not just the top ones.
    IEMapDataWrapper *found = second.manager.FindEMap(map.id);
    ASSERT_NE(found, nullptr) << map.name;
    EXPECT_EQ(found->GetName().toStdString(), map.name);
    EXPECT_EQ(found->GetImageId(), map.imageId);
    // A sub-map is also an indicator on its parent. A map with two indicators of its own and one
    // sub-map must report three.
    int32_t subMaps = 0;
    for (const Fake::EMap &other : site.emaps) subMaps += other.parent == map.id ? 1 : 0;
    EXPECT_EQ(found->GetIndicatorCount(), static_cast<int32_t>(map.indicators.size()) + subMaps) << map.name;
    if (map.parent != 0) {
      ASSERT_NE(second.manager.FindParentEMap(map.id), nullptr);
      EXPECT_EQ(second.manager.FindParentEMap(map.id)->GetId(), map.parent);
    }
  }
  EXPECT_EQ(topMaps, siteTopMaps);
  EXPECT_EQ(second.agent.EMaps().size(), static_cast<int>(siteTopMaps.size()));

  QList<IPanoramaWrapper *> panoramas = second.manager.GetPanoramaList();
  ASSERT_EQ(panoramas.size(), static_cast<int>(site.panoramas.size()));
  for (int i = 0; i < panoramas.size(); ++i) {
    EXPECT_EQ(panoramas[i]->GetId(), site.panoramas[i].id);
    EXPECT_EQ(panoramas[i]->GetName().toStdString(), site.panoramas[i].name);
    EXPECT_DOUBLE_EQ(panoramas[i]->GetEyeRotateH(), site.panoramas[i].eyeRotateH);
    ASSERT_EQ(panoramas[i]->GetSourceCount(), static_cast<int32_t>(site.panoramas[i].sources.size()));
    uint64_t server = 0, device = 0;
    panoramas[i]->GetSourceDeviceId(1, &server, &device);
    // Asks for the source at index 1, so each panorama of the site needs at least two sources.
    // Checking the second one also shows that the sources kept their order.
    EXPECT_EQ(device, site.panoramas[i].sources[1].camera.device);
  }

  std::vector<SMatrixInfo> &matrices = second.agent.Matrices();
  // Each matrix was stored as an answer by itself, so equal size and equal order here show that
  // the records were put together again by the cached id list.
  ASSERT_EQ(matrices.size(), site.matrices.size());
  for (size_t i = 0; i < matrices.size(); ++i) {
    EXPECT_EQ(matrices[i].id, site.matrices[i].id);
    EXPECT_EQ(matrices[i].name, site.matrices[i].name);
    EXPECT_EQ(matrices[i].ip, site.matrices[i].ip);
    EXPECT_EQ(matrices[i].port, site.matrices[i].port);
    EXPECT_EQ(matrices[i].monitorNumbers, site.matrices[i].monitorNumbers);
    EXPECT_EQ(matrices[i].isShowInfo, site.matrices[i].isShowInfo);
  }

  // Server layouts are numbered from 100 in list order, whatever their ids.
  const std::vector<SViewTypeInfo> layouts = second.agent.GetViewTypeManager()->GetServerLayoutList();
  ASSERT_EQ(layouts.size(), site.layouts.size());
  for (size_t i = 0; i < layouts.size(); ++i) {
    EXPECT_EQ(layouts[i].id, kFirstServerViewType + static_cast<int32_t>(i));
    EXPECT_EQ(layouts[i].layout->GetName().toStdString(), site.layouts[i].name);
    EXPECT_EQ(layouts[i].layout->GetCellCount(), static_cast<int32_t>(site.layouts[i].cells.size()));
  }

  // The E-Maps' picture lists come back with them.
  CEMapImageAgent *pictures = second.agent.GetEMapAgent();
  ASSERT_NE(pictures, nullptr);
  const std::vector<EMapImageRecord> imageRecords = pictures->ImageRecords();
  ASSERT_EQ(imageRecords.size(), 1u);
  EXPECT_EQ(imageRecords[0].imageId, 3);
  // The size is that of the picture's bytes, 12 for "plan picture". The record comes from the list
  // alone, since the picture data itself was not stored in the cache.
  EXPECT_EQ(imageRecords[0].size, static_cast<int32_t>(std::string("plan picture").size()));
  const std::vector<EMapIconRecord> iconRecords = pictures->IconRecords();
  ASSERT_EQ(iconRecords.size(), 1u);
  EXPECT_EQ(iconRecords[0].iconId, 8);
  EXPECT_EQ(iconRecords[0].iconType, 2);
  // Ends the silence while the fake still exists, before the objects of this test are torn down.
  fake.releaseSilence();
}

TEST(ManagementCache, WithoutACacheFileNothingIsLoadedOrAnnounced) {
  CacheFolder folder;
  ASSERT_TRUE(folder.Valid());
  Fake fake(CachedSite());
  Start start(folder, fake.port());
  // Guards the premise: building an agent must not create the file by itself, or the test would
  // exercise an empty cache instead of none.
  ASSERT_FALSE(start.agent.GetSettingCache()->HasCacheFile());
  start.agent.LoadLocalData();
  EXPECT_TRUE(start.agent.Announced().empty());
  EXPECT_EQ(start.agent.GetSharedViewTree(), nullptr);
  EXPECT_TRUE(start.agent.GetViewTypeManager()->GetServerLayoutList().empty());
  // A missing cache must not make the local load fall back on asking the server.
  EXPECT_TRUE(fake.operations().empty());
}

// Entries that are missing, damaged on disk or holding what the loader does
// not expect each drop their own set only; the sets around them load and
// keep their order.
TEST(ManagementCache, AnUnreadableEntryDropsOnlyItsOwnSet) {
  // Three ways to spoil an entry. kRemoved deletes it, kRawInFile writes plain text into the file
  // behind the cache's back, and kKeptText saves through the cache, so the entry reads back
  // properly and only its content is wrong.
  enum How { kRemoved, kRawInFile, kKeptText };
  struct Case {
    const char *name;
    ManagementTypeId type;
    uint64_t key;
    How how;
    const char *text;
    // The one kind that must be missing from the announcements afterwards.
    int droppedKind;
  };
  const Case cases[] = {
      {"shared tree missing", ManagementTypeId::ViewTree, 0, kRemoved, "", IServerAgent::GotDataType_SharedViewTree},
      {"private tree not enciphered", ManagementTypeId::ViewTree, 1, kRawInFile, "<SOAP/>",
       IServerAgent::GotDataType_PrivateViewTree},
      {"private profiles not XML", ManagementTypeId::ViewProfileTree, 1, kKeptText, "<<<not xml",
       IServerAgent::GotDataType_PrivateViewProfileTree},
      {"shared profiles of another type", ManagementTypeId::ViewProfileTree, 0, kKeptText,
       "<SOAP xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"Matrix\"><id>1</id></SOAP>",
       IServerAgent::GotDataType_SharedViewProfileTree},
      {"matrix list cut off", ManagementTypeId::MatrixList, 0, kKeptText, "<SOAP><matrixList><item>",
       IServerAgent::GotDataType_MatrixList},
      {"panoramas of another type", ManagementTypeId::PanoramaList, 0, kKeptText,
       "<SOAP xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"rp:getViewTreeResponse\"/>",
       IServerAgent::GotDataType_PanoramaList},
      {"layouts empty in file", ManagementTypeId::ViewLayoutList, 0, kRawInFile, "",
       IServerAgent::GotDataType_ViewLayoutList},
  };
  // One fake serves all cases because they only read from it; the cache folder is new for each
  // case, so no damage carries over.
  Fake fake(CachedSite());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CacheFolder folder;
    ASSERT_TRUE(folder.Valid());
    {
      Start first(folder, fake.port());
      CLocalServerSettingCache &cache = *first.agent.GetSettingCache();
      StoreAsFetched(fake, cache);
      if (c.how == kKeptText) {
        // Overwrites the good entry stored just above under the same type and key.
        cache.SaveSettingText(c.type, c.text, c.key);
      } else {
        // QSettings writes its changes out at the latest when it is destroyed, here at the end of
        // the branch, so the damage is on disk before the second agent opens the file.
        QSettings file(cache.CacheFilePath(), QSettings::IniFormat);
        // The entry name is the data set's name, a slash and the key, so the private view tree
        // ends in "/1". It has to match the name the cache itself uses, or the damage would land
        // on an unrelated entry.
        const QString entry = QString::fromStdString(cache.DataSetName(c.type)) + "/" + QString::number(c.key);
        if (c.how == kRawInFile)
          file.setValue(entry, QString::fromUtf8(c.text));
        else
          file.remove(entry);
      }
    }
    Start second(folder, fake.port());
    second.agent.LoadLocalData();
    std::vector<int> expected = kFullOrder;
    // Eight kinds less one leaves seven in unchanged order. The dropped kind must be in
    // kFullOrder, since erasing the end iterator is undefined.
    expected.erase(std::find(expected.begin(), expected.end(), c.droppedKind));
    EXPECT_EQ(second.agent.Announced(), expected);
  }
}

// The matrix records keep their places: surplus records go, missing ones are
// added empty, and each is overwritten only from its own entry.
TEST(ManagementCache, MatrixRecordsFollowTheCachedIdList) {
  struct Case {
    const char *name;
    size_t held;                     // records before the load, ids 900, 901, ...
    std::vector<uint64_t> listed;    // the cached id list
    std::vector<uint64_t> elements;  // ids with their own entry
    std::vector<uint64_t> answers;   // ids kept inside a matrix answer instead
    std::vector<std::string> names;  // the names afterwards
  };
  // In the second case, records 900 to 902 grow to seven places. Ids 21, 23 and 27 have entries
  // and fill places 0, 2 and 6; id 22 has none, so place 1 keeps old901, while places 3 to 5 are
  // new and stay empty.
  const Case cases[] = {
      {"fewer listed than held", 5, {21, 22, 23}, {21, 22, 23}, {}, {"m21", "m22", "m23"}},
      {"more listed than held",
       3,
       {21, 22, 23, 24, 25, 26, 27},
       {21, 23, 27},
       {},
       {"m21", "old901", "m23", "", "", "", "m27"}},
      {"entries missing keep records", 2, {21, 22}, {}, {}, {"old900", "old901"}},
      {"matrix answers read too", 0, {21, 22}, {22}, {21}, {"m21", "m22"}},
      {"an empty list empties", 4, {}, {}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CacheFolder folder;
    ASSERT_TRUE(folder.Valid());
    CDeviceManager manager;
    // The port needs no listener, because this load reads the cache and no fake is started.
    Agent agent(&manager, folder.Path(), 1);
    CLocalServerSettingCache &cache = *agent.GetSettingCache();
    // Used only to allocate: the objects made through it belong to it and go with it at the end of
    // the case, so none are deleted by hand.
    SoapContextWrapper context;
    auto *ids = context.New(mgmt::soap_new_rp__getMatrixListResponse);
    ids->matrixList = context.New(mgmt::soap_new_SysConfigReadBasicSimpleItemList);
    for (uint64_t id : c.listed) {
      auto *item = context.New(mgmt::soap_new_SysConfigReadBasicSimpleItem);
      item->id = id;
      ids->matrixList->item.push_back(item);
    }
    // Saved in the empty case too, with a list that has no items. That is an instruction to drop
    // all records, not the same as an answer without a list.
    cache.SaveSetting(ManagementTypeId::MatrixList, ids, 0);
    for (uint64_t id : c.elements) {
      mgmt::Matrix matrix;
      matrix.id = id;
      matrix.name = "m" + std::to_string(id);
      // The port repeats the id, which lets the check at the end tell a record filled from its
      // entry from one where only the name was set.
      matrix.port = static_cast<unsigned int>(id);
      StoreMatrixElement(cache, matrix);
    }
    for (uint64_t id : c.answers) {
      auto *answer = context.New(mgmt::soap_new_rp__getMatrixsResponse);
      answer->matrixList = context.New(mgmt::soap_new_MatrixList);
      auto *matrix = context.New(mgmt::soap_new_Matrix);
      matrix->id = id;
      matrix->name = "m" + std::to_string(id);
      matrix->port = static_cast<unsigned int>(id);
      answer->matrixList->item.push_back(matrix);
      cache.SaveSetting(ManagementTypeId::Matrixs, answer, id);
    }
    for (size_t i = 0; i < c.held; ++i) {
      SMatrixInfo old;
      old.id = 900 + i;
      old.name = "old" + std::to_string(900 + i);
      agent.Matrices().push_back(old);
    }
    // Success depends on the id list alone: the load still returns true when none of the listed
    // matrices has an entry.
    EXPECT_TRUE(agent.LoadLocalMatrixList());
    std::vector<std::string> names;
    for (const SMatrixInfo &m : agent.Matrices()) {
      names.push_back(m.name);
      // Only records overwritten from the cache have names starting with m. Kept ones start with
      // "old" and added ones are empty, and neither has a port that matches.
      if (m.name.rfind("m", 0) == 0) {
        EXPECT_EQ(m.port, m.id);
      }
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(agent.Announced(), std::vector<int>{IServerAgent::GotDataType_MatrixList});
  }
}

// A cached E-Map answer without its list still hands the E-Maps held to the
// site model and is announced; the panorama answer without one empties.
TEST(ManagementCache, AnswersWithoutTheirListKeepEMapsAndEmptyPanoramas) {
  StoredSite stored;
  ASSERT_TRUE(stored.folder.Valid());
  Agent &agent = stored.agent;
  CDeviceManager &manager = stored.manager;
  ASSERT_TRUE(agent.LoadLocalEMapTreeList());
  ASSERT_TRUE(agent.LoadLocalPanoramaList());
  // Both loads must have put something in place first, otherwise keeping and emptying could not be
  // told apart below.
  ASSERT_EQ(manager.GetEMapList().size(), 1);
  ASSERT_EQ(manager.GetPanoramaList().size(), 1);

  // Left as constructed, these answers carry a null list pointer. They are valid entries that
  // parse, unlike the damaged ones tested above.
  mgmt::rp__getEMapTreeListResponse noMaps;
  mgmt::rp__getPanoramaListResponse noPanoramas;
  agent.GetSettingCache()->SaveSetting(ManagementTypeId::EMapTreeList, &noMaps, 0);
  agent.GetSettingCache()->SaveSetting(ManagementTypeId::PanoramaList, &noPanoramas, 0);
  EXPECT_TRUE(agent.LoadLocalEMapTreeList());
  EXPECT_TRUE(agent.LoadLocalPanoramaList());
  ASSERT_EQ(manager.GetEMapList().size(), 1);
  EXPECT_EQ(manager.GetEMapList()[0]->GetName().toStdString(), stored.fake.site().emaps[0].name);
  EXPECT_EQ(agent.EMaps().size(), 1);
  EXPECT_TRUE(manager.GetPanoramaList().isEmpty());
  EXPECT_TRUE(agent.Panoramas().isEmpty());
  // Each kind appears twice: the answers without a list are announced just like the full ones.
  EXPECT_EQ(agent.Announced(),
            (std::vector<int>{IServerAgent::GotDataType_EMapTreeList, IServerAgent::GotDataType_PanoramaList,
                              IServerAgent::GotDataType_EMapTreeList, IServerAgent::GotDataType_PanoramaList}));
}

// A view tree whose entry is gone leaves the tree held in place; one that
// loads replaces it whole, under the site's own root name.
TEST(ManagementCache, AMissingTreeKeepsTheTreeHeld) {
  StoredSite stored;
  ASSERT_TRUE(stored.folder.Valid());
  Agent &agent = stored.agent;
  ASSERT_TRUE(agent.LoadLocalSharedViewTree());
  // Kept to compare addresses, so that a rebuilt tree with the same content would not pass for the
  // one held.
  CViewFolderWrapper *held = agent.GetSharedViewTree();
  ASSERT_NE(held, nullptr);

  // The entry still exists and parses, but names no folder. The load has to report failure and
  // must not clear the tree or announce it again, so one announcement remains in the list.
  mgmt::rp__getViewTreeResponse noTree;
  agent.GetSettingCache()->SaveSetting(ManagementTypeId::ViewTree, &noTree, 0);
  EXPECT_FALSE(agent.LoadLocalSharedViewTree());
  EXPECT_EQ(agent.GetSharedViewTree(), held);
  EXPECT_EQ(agent.Announced(), std::vector<int>{IServerAgent::GotDataType_SharedViewTree});

  SoapContextWrapper context;
  auto *renamed = context.New(mgmt::soap_new_rp__getViewTreeResponse);
  renamed->viewFolder = context.New(mgmt::soap_new_ViewFolder);
  // A name unlike the expected root name, to show that the server's text for the root is not used.
  renamed->viewFolder->name = "Whatever the server calls it";
  agent.GetSettingCache()->SaveSetting(ManagementTypeId::ViewTree, renamed, 0);
  EXPECT_TRUE(agent.LoadLocalSharedViewTree());
  // From here on the old pointer is not used again, because the load has put another tree in its
  // place. The new one has no views, which shows that nothing of the old content was merged in.
  ASSERT_NE(agent.GetSharedViewTree(), nullptr);
  EXPECT_EQ(agent.GetSharedViewTree()->GetName(), "Public Views");
  EXPECT_EQ(agent.GetSharedViewTree()->GetViewCount(), 0);
}

}  // namespace management_cache_test
