// The live view's camera selection over a scripted session holding two
// servers of the open view: which logins the session keeps, takes over or
// ends on OK and Cancel, and what it is handed as the view.
#include <gtest/gtest.h>

#include <QPushButton>

#include "Classes/Screens/MyView/MyViewModifyController.h"
#include "tests/myview/MyViewRig.h"

namespace {

using myviewtest::MyViewRig;
using sb::MyViewCameraController;
using sb::MyViewModifyController;

std::shared_ptr<sb::MyViewCameraInfo> viewCamera(int local, int order) {
  auto camera = std::make_shared<sb::MyViewCameraInfo>();
  camera->rsCentralID = camera->rsLocalID = QStringLiteral("0");
  camera->camCentralID = QStringLiteral("1");
  camera->camLocalID = QString::number(local);
  camera->cameraOrder = order;
  camera->cameraName = QStringLiteral("Cam %1").arg(local);
  return camera;
}

class ModifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto a = MyViewRig::siteLike("Hall A", "10.0.0.1", "A-ID");
    auto b = MyViewRig::siteLike("Hall B", "10.0.0.2", "B-ID");
    rig.start({a, b});
    // The open view: two cameras of A, one of B; the session is logged in
    // to both (as far as the screens can tell).
    auto view = std::make_shared<sb::MyViewInfo>();
    view->viewName = QStringLiteral("Hall");
    view->myViewLayoutType = 4;
    for (const auto &[site, cameras] :
         std::vector<std::pair<std::shared_ptr<sb::ServerInfo>, std::vector<std::pair<int, int>>>>{
             {a, {{1, 0}, {2, 1}}}, {b, {{1, 2}}}}) {
      auto entry = std::make_shared<sb::MyViewServerInfo>();
      entry->serverID = site->serverID;
      entry->userName = site->userName;
      for (const auto &[local, order] : cameras) entry->cameraList.push_back(viewCamera(local, order));
      view->serverList.push_back(entry);
    }
    manager.myViewBackupInfo = view;
    original = *view->deepCopy();
    for (size_t i = 0; i < 2; ++i) {
      manager.m_ControlHelperArray[i]->serverInfo = i == 0 ? a : b;
      manager.m_ControlHelperArray[i]->isRunning = true;
    }
    helpers = manager.m_ControlHelperArray;
    screen = MyViewModifyController::present(rig.nav.get(), &manager, rig.list, QStringLiteral("Hall"));
    ASSERT_EQ(rig.top<MyViewModifyController>(), screen);
    layer = screen->navigationController();
  }

  void TearDown() override { manager.logoutAllServer(); }

  void clickHeader(int site) {
    auto *header = screen->tableView()->findChild<QPushButton *>(QStringLiteral("header%1").arg(site));
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header, Qt::LeftButton);
  }

  // OK on a camera list after `change`, and its saved notice answered.
  void chooseCameras(int site, const std::function<void(MyViewCameraController *)> &change) {
    clickHeader(site);
    auto *cameras = rig.waitFor<MyViewCameraController>();
    ASSERT_NE(cameras, nullptr);
    EXPECT_EQ(cameras->myviewInfo(), screen->newViewInfo());
    change(cameras);
    ASSERT_TRUE(MyViewRig::press(cameras->navigationController(), cameras->okItem()));
    ASSERT_TRUE(MyViewRig::answerAlert("OK"));
    ASSERT_EQ(rig.top<MyViewModifyController>(), screen);
  }

  bool loggingOut(size_t i) const { return helpers[i]->isLogouting; }

  // Outlives the rig: a screen still open when the rig goes calls on it.
  sbtest::FakeServerManager manager{{2, 1}};
  MyViewRig rig;
  sb::MyViewInfo original;
  std::vector<std::shared_ptr<sb::ControlHelper>> helpers;
  MyViewModifyController *screen = nullptr;
  sb::NavigationController *layer = nullptr;
};

// The open view's sites count as connected; OK without a change gives the
// session its logins back and ends none of them.
TEST_F(ModifyTest, OkWithoutChangeKeepsEveryLogin) {
  ASSERT_EQ(screen->ctrlHlprArray().size(), 4u);
  EXPECT_EQ(screen->ctrlHlprArray()[0], nullptr);
  EXPECT_EQ(screen->ctrlHlprArray()[2], helpers[0]);
  EXPECT_EQ(screen->ctrlHlprArray()[3], helpers[1]);
  EXPECT_EQ(screen->newViewInfo()->viewName, "Hall");
  EXPECT_EQ(screen->newViewInfo()->myViewLayoutType, 4);
  EXPECT_FALSE(screen->isChangeViewInfo());
  ASSERT_TRUE(MyViewRig::press(layer, screen->okItem()));
  EXPECT_EQ(rig.nav->presentedLayer(), nullptr);
  EXPECT_EQ(manager.m_ControlHelperArray, helpers);
  EXPECT_FALSE(loggingOut(0));
  EXPECT_FALSE(loggingOut(1));
  EXPECT_FALSE(manager.calls().contains("stopconnectToCam"));
  EXPECT_EQ(*manager.myViewBackupInfo, original);
}

// A camera of a site the view did not use: the login made here goes to the
// session with the new view, the new camera last.
TEST_F(ModifyTest, AddedSiteLoginIsHandedOver) {
  chooseCameras(0, [](MyViewCameraController *cameras) { MyViewRig::clickSwitch(cameras, 0); });
  const std::shared_ptr<sb::ControlHelper> login = screen->ctrlHlprArray()[0];
  ASSERT_NE(login, nullptr);
  EXPECT_TRUE(screen->isChangeViewInfo());
  const auto working = screen->newViewInfo();
  ASSERT_TRUE(MyViewRig::press(layer, screen->okItem()));
  EXPECT_EQ(rig.nav->presentedLayer(), nullptr);
  EXPECT_EQ(manager.myViewBackupInfo, working);
  EXPECT_TRUE(manager.isChangeMyViewLayout);
  EXPECT_TRUE(manager.calls().contains("stopconnectToCam"));
  ASSERT_EQ(manager.m_ControlHelperArray.size(), 3u);
  EXPECT_EQ(manager.m_ControlHelperArray[0], helpers[0]);
  EXPECT_EQ(manager.m_ControlHelperArray[1], helpers[1]);
  EXPECT_EQ(manager.m_ControlHelperArray[2], login);
  EXPECT_FALSE(login->isLogouting);
  EXPECT_FALSE(loggingOut(0));
  EXPECT_FALSE(loggingOut(1));
  ASSERT_EQ(working->serverList.size(), 3u);
  EXPECT_EQ(working->viewName, "Hall");
  EXPECT_EQ(working->myViewLayoutType, 4);
  ASSERT_EQ(working->serverList[2]->cameraList.size(), 1u);
  EXPECT_EQ(working->serverList[2]->cameraList[0]->cameraName, "Front door");
  EXPECT_EQ(working->serverList[2]->cameraList[0]->cameraOrder, 3);
}

// Every camera of B switched off (its list is empty: the session's stand-in
// lists nothing): B's entry goes and its login ends on OK.
TEST_F(ModifyTest, EmptiedServerLoginEnds) {
  chooseCameras(3, [](MyViewCameraController *cameras) { EXPECT_EQ(cameras->choice()->rowCount(), 0); });
  ASSERT_EQ(screen->newViewInfo()->serverList.size(), 1u);
  ASSERT_TRUE(MyViewRig::press(layer, screen->okItem()));
  ASSERT_EQ(manager.m_ControlHelperArray.size(), 1u);
  EXPECT_EQ(manager.m_ControlHelperArray[0], helpers[0]);
  EXPECT_FALSE(loggingOut(0));
  EXPECT_TRUE(loggingOut(1));
}

// Reset empties only the working copy: OK refuses it, Cancel leaves the
// open view, its logins and the session as they were.
TEST_F(ModifyTest, ResetThenOkIsRefusedAndCancelChangesNothing) {
  ASSERT_TRUE(MyViewRig::press(layer, screen->resetItem()));
  ASSERT_TRUE(MyViewRig::answerAlert("YES"));
  ASSERT_TRUE(MyViewRig::answerAlert("OK"));
  EXPECT_TRUE(screen->newViewInfo()->serverList.empty());
  ASSERT_TRUE(MyViewRig::press(layer, screen->okItem()));
  EXPECT_EQ(MyViewRig::alertMessage(), "The minimum camera number per MyView is 1 channel.");
  ASSERT_TRUE(MyViewRig::answerAlert("OK"));
  ASSERT_EQ(rig.top<MyViewModifyController>(), screen);
  ASSERT_TRUE(MyViewRig::press(layer, screen->cancelItem()));
  EXPECT_EQ(rig.nav->presentedLayer(), nullptr);
  EXPECT_EQ(*manager.myViewBackupInfo, original);
  EXPECT_EQ(manager.m_ControlHelperArray, helpers);
  EXPECT_FALSE(loggingOut(0));
  EXPECT_FALSE(loggingOut(1));
}

}  // namespace
