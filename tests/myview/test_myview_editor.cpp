// The My View editor as real widgets: creating a view by logging in to the
// fake recorder on the server screen's worker and choosing a camera, the
// refused login, the stored list afterwards, and editing a stored view with
// Reset, Back and Cancel.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Classes/Screens/MyView/MyViewInfoController.h"
#include "Classes/Screens/MyView/MyViewServerController.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "tests/myview/MyViewRig.h"

namespace {

using myviewtest::MyViewRig;
using sb::MyViewCameraController;
using sb::MyViewInfoController;
using sb::MyViewServerController;

// Finds a site's header by its object name; `site` counts from 0. The assertion is the reason for
// the void return type, and when it fails it leaves only this helper: the calling test goes on
// without a click.
void clickHeader(MyViewServerController *screen, int site) {
  auto *header = screen->tableView()->findChild<QPushButton *>(QStringLiteral("header%1").arg(site));
  ASSERT_NE(header, nullptr);
  QTest::mouseClick(header, Qt::LeftButton);
}

// One pass through the whole flow, each step resting on the one before: name, refused login,
// accepted login, camera, save, then reading the folder again. Site 1 is the one that refuses and
// site 0 the recorder.
TEST(MyViewEditor, CreateAViewFromTheFakeRecorder) {
  MyViewRig rig;
  rig.start();
  auto *addNew = new sb::Screen;
  sb::NavigationController *layer = rig.nav->presentModal(addNew);
  MyViewInfoController *names = MyViewInfoController::pushForAdding(layer, rig.list);
  ASSERT_EQ(rig.top<MyViewInfoController>(), names);
  EXPECT_EQ(names->title(), "Add View");
  EXPECT_EQ(names->titleForHeader(names->tableView(), 0), "Add this view to My View");

  // No name: the notice, and the screen stays.
  names->tableView()->selectRow({1, 0});
  // Row {1, 0} is the way forward from the name screen. With an empty name it only raises the
  // notice; the same row opens the server screen once "Lobby" is typed.
  EXPECT_EQ(MyViewRig::alertMessage(), "You need to have a name for your view.");
  ASSERT_TRUE(MyViewRig::answerAlert("OK"));
  ASSERT_EQ(rig.top<MyViewInfoController>(), names);

  QTest::keyClicks(names->nameField(), "Lobby");
  names->tableView()->selectRow({1, 0});
  auto *servers = rig.top<MyViewServerController>();
  ASSERT_NE(servers, nullptr);
  EXPECT_EQ(servers->title(), "Lobby");
  EXPECT_EQ(servers->tableView()->numberOfSections(), 3);
  EXPECT_TRUE(layer->isToolbarHidden()) << "no server in the view yet";

  // The refused site: held while the worker logs in, then the notice.
  clickHeader(servers, 1);
  // Read straight after the click, before the test waits for anything: the screen must be held
  // from the click itself, and Back and Cancel stay disabled so that nobody leaves while the
  // worker is logging in.
  EXPECT_TRUE(servers->overlay()->isHolding());
  EXPECT_FALSE(servers->backItem()->isEnabled());
  EXPECT_FALSE(servers->cancelItem()->isEnabled());
  ASSERT_TRUE(MyViewRig::waitForAlert("Can't connect to server"));
  ASSERT_TRUE(MyViewRig::answerAlert("OK"));
  EXPECT_FALSE(servers->overlay()->isHolding());
  EXPECT_TRUE(servers->backItem()->isEnabled());
  // The array has one slot for each site, by the same index as the headers. A refused login leaves
  // its slot null, while the accepted one below fills slot 0.
  EXPECT_EQ(servers->ctrlHlprArray()[1], nullptr);

  // The recorder: its login opens the camera list at once.
  clickHeader(servers, 0);
  auto *cameras = rig.waitFor<MyViewCameraController>();
  ASSERT_NE(cameras, nullptr);
  EXPECT_EQ(cameras->title(), "Recorder");
  // A shared pointer of the test's own, so that the login can still be asked about its logout
  // after the editor has closed.
  const std::shared_ptr<sb::ControlHelper> login = servers->ctrlHlprArray()[0];
  ASSERT_NE(login, nullptr);
  EXPECT_TRUE(login->isRunning);
  ASSERT_EQ(cameras->tableView()->numberOfRows(1), 2);
  EXPECT_EQ(cameras->tableView()->cellAt({1, 0})->text(), "Front door");
  EXPECT_EQ(cameras->tableView()->cellAt({1, 1})->text(), "Yard");
  // Switches on the second row, "Yard", and leaves "Front door" off, so the stored view must hold
  // one camera and not the recorder's full list.
  MyViewRig::clickSwitch(cameras, 1);
  ASSERT_TRUE(MyViewRig::press(cameras->navigationController(), cameras->okItem()));
  EXPECT_EQ(MyViewRig::alertMessage(), "Selected cameras are saved.");
  ASSERT_TRUE(MyViewRig::answerAlert("OK"));
  ASSERT_EQ(rig.top<MyViewServerController>(), servers);
  EXPECT_FALSE(layer->isToolbarHidden()) << "the view holds a server now";

  const QImage shot = sb::test::saveScreenshot(layer, QStringLiteral("myview_server_screen"));
  // The sites' headers under "Select Server": grey 0.8, then 0.75.
  const QRect header0 = servers->tableView()->headerAt(1)->geometry();
  // The header's rectangle is in the viewport's coordinates and the screenshot in the layer's, so
  // the probe point has to be mapped before its pixel is read.
  const QPoint probe0 = servers->tableView()->viewport()->mapTo(layer, header0.topLeft() + QPoint(300, 30));
  // 0.8 of 255 is 204 and 0.75 of 255 is about 191. A tolerance of 4 accepts 200 to 208 here and
  // 187 to 195 below, so the two greys cannot pass for each other.
  EXPECT_TRUE(sb::test::pixelNear(shot, probe0, QColor(204, 204, 204), 4)) << sb::test::pixelText(shot, probe0);
  const QRect header1 = servers->tableView()->headerAt(2)->geometry();
  const QPoint probe1 = servers->tableView()->viewport()->mapTo(layer, header1.topLeft() + QPoint(300, 30));
  EXPECT_TRUE(sb::test::pixelNear(shot, probe1, QColor(191, 191, 191), 4)) << sb::test::pixelText(shot, probe1);

  // The button shows the text as it stands ("&" is no shortcut mark).
  EXPECT_EQ(layer->buttonForItem(servers->saveItem())->text(), "Save && Finish View Editing");
  ASSERT_TRUE(MyViewRig::press(layer, servers->saveItem()));
  EXPECT_EQ(rig.nav->presentedLayer(), nullptr) << "the editor closed";
  // With the editor closed, the checks from here on use only the rig, the held login and the
  // stored data, not the editor's screens.
  EXPECT_TRUE(login->isLogouting) << "the login made on the server screen ended";
  EXPECT_TRUE(rig.list->isShowMyView());
  EXPECT_FALSE(rig.list->isShowMyServer());

  // Written: a new store over the same folder reads the view back.
  const QString serverID = rig.site(0)->serverID;
  // Without this check, the ID comparisons below would also pass if both sides were empty.
  EXPECT_FALSE(serverID.isEmpty());
  // Reading through a second store proves that the view reached the folder; the rig's own store
  // could answer from memory.
  Peers::ClientSiteStore again(rig.data);
  const auto &views = again.store.displayedMyView();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->viewName, "Lobby");
  ASSERT_EQ(views[0]->serverList.size(), 1u);
  const auto &entry = *views[0]->serverList[0];
  EXPECT_EQ(entry.serverID, serverID);
  EXPECT_EQ(entry.userName, "admin");
  ASSERT_EQ(entry.cameraList.size(), 1u);
  EXPECT_EQ(entry.cameraList[0]->cameraName, "Yard");
  // The order counts the cameras chosen for the view, not the recorder's rows: "Yard" is row 1 in
  // the camera list but comes first here.
  EXPECT_EQ(entry.cameraList[0]->cameraOrder, 0);
  EXPECT_EQ(entry.cameraList[0]->rsCentralID, "0");
  EXPECT_EQ(entry.cameraList[0]->rsLocalID, "0");
  EXPECT_EQ(again.store.displayedObjects()[0]->serverID, serverID) << "the login's result is stored with the site";
}

// Builds a new record on each call, equal in value but sharing nothing with earlier ones. The edit
// test needs that: one goes into the store and is changed, the other stays as the reference.
std::shared_ptr<sb::MyViewInfo> storedView() {
  auto view = std::make_shared<sb::MyViewInfo>();
  view->viewName = QStringLiteral("Hall");
  view->myViewLayoutType = 4;
  auto server = std::make_shared<sb::MyViewServerInfo>();
  server->serverID = QStringLiteral("REC-1");
  server->userName = QStringLiteral("admin");
  for (int i = 0; i < 2; ++i) {
    auto camera = std::make_shared<sb::MyViewCameraInfo>();
    camera->rsCentralID = camera->rsLocalID = QStringLiteral("0");
    camera->camCentralID = QStringLiteral("1");
    // The local ID counts from 1 and the order from 0: the first camera is "1", order 0, "Cam 1",
    // and the second is "2", order 1, "Cam 2".
    camera->camLocalID = QString::number(i + 1);
    camera->cameraOrder = i;
    camera->cameraName = QStringLiteral("Cam %1").arg(i + 1);
    server->cameraList.push_back(camera);
  }
  view->serverList.push_back(server);
  return view;
}

// Reset empties the list's own record and Save refuses it; Cancel on the
// server screen keeps it empty, Back then Cancel on the name screen puts
// the name and cameras back.
TEST(MyViewEditor, EditResetThenLeave) {
  // Both ways out start from a new rig, since Reset and the new name change the stored record and
  // would spoil the second pass.
  for (const bool viaNameScreen : {true, false}) {
    SCOPED_TRACE(viaNameScreen ? "Back, then Cancel on the name screen" : "Cancel on the server screen");
    MyViewRig rig;
    const auto original = storedView();
    rig.start({}, {storedView()});
    // This is the store's own record, not a copy, so the checks on `view` below see what the
    // editor does to the list's data while it is still open.
    const auto view = rig.stored->store.displayedMyView()[0];
    MyViewInfoController *names = MyViewInfoController::presentEditor(rig.list, view);
    ASSERT_EQ(rig.top<MyViewInfoController>(), names);
    sb::NavigationController *layer = names->navigationController();
    EXPECT_EQ(names->backItem(), nullptr);
    EXPECT_EQ(names->titleForHeader(names->tableView(), 0), "Edit the name");
    EXPECT_EQ(names->nameField()->text(), "Hall");
    // Typed keys are added to the text already there; without clearing, the name would become
    // "HallRenamed".
    names->nameField()->clear();
    QTest::keyClicks(names->nameField(), "Renamed");
    names->tableView()->selectRow({1, 0});
    auto *servers = rig.top<MyViewServerController>();
    ASSERT_NE(servers, nullptr);
    // The name goes into the record on moving forward, before any save, which is why leaving the
    // editor has something to undo.
    EXPECT_EQ(view->viewName, "Renamed");
    EXPECT_FALSE(layer->isToolbarHidden());

    // Reset asks first and reports afterwards, so two alerts have to be answered in this order
    // before the record is looked at.
    ASSERT_TRUE(MyViewRig::press(layer, servers->resetItem()));
    ASSERT_TRUE(MyViewRig::answerAlert("YES"));
    EXPECT_EQ(MyViewRig::alertMessage(), "All setting are reset.");
    ASSERT_TRUE(MyViewRig::answerAlert("OK"));
    EXPECT_TRUE(view->serverList.empty());
    // Calls the save directly instead of pressing its button, so the refusal is tested on the
    // screen's own check for an empty view.
    servers->save();
    EXPECT_EQ(MyViewRig::alertMessage(), "The minimum camera number per MyView is 1 channel.");
    ASSERT_TRUE(MyViewRig::answerAlert("OK"));
    ASSERT_EQ(rig.top<MyViewServerController>(), servers) << "the editor stays open";

    if (viaNameScreen) {
      ASSERT_TRUE(MyViewRig::press(layer, servers->backItem()));
      ASSERT_EQ(rig.top<MyViewInfoController>(), names);
      ASSERT_TRUE(MyViewRig::press(layer, names->cancelItem()));
      // Compares by value with the untouched twin, so one check covers the name, the server and
      // both cameras.
      EXPECT_EQ(*view, *original) << "name and cameras restored";
    } else {
      ASSERT_TRUE(MyViewRig::press(layer, servers->cancelItem()));
      // Cancel on this screen does not roll back: the emptied server list and the new name both
      // stay in the record.
      EXPECT_TRUE(view->serverList.empty());
      EXPECT_EQ(view->viewName, "Renamed");
    }
    EXPECT_EQ(rig.nav->presentedLayer(), nullptr);
    // Compares pointers, not contents: on either way out the store must still hold the same
    // object, changed in place and not swapped for a copy.
    EXPECT_EQ(rig.stored->store.displayedMyView()[0], view) << "the list's own record";
  }
}

}  // namespace
