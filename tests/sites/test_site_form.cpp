// The site form as the user fills it in: adding through the "Add New"
// chooser, editing a stored site with the changes that make it another
// server (it leaves the My Views, its old push registration is queued for
// removal, its events go, its server ID is forgotten) and those that do not,
// the warnings of refused entries, and leaving without saving. Each outcome
// is read back from the stored files.
#include <gtest/gtest.h>

#include "Classes/Rules/SiteFormCheck.h"
#include "Classes/Screens/Sites/AddSiteInfoController.h"
#include "tests/sites/SitesRig.h"

namespace {

using sb::SiteInfoController;
using sitestest::SitesRig;

// A (server S1, a recorder console with pushes off) in the only My View,
// and B beside it.
void storeFormFixture(SitesRig &rig) {
  // The ID, the type 1 and the pushes turned off below all differ from what a site gets once it
  // names another server (no ID, type 0, pushes on), so a reset of any of them shows in the edit
  // test.
  auto a =
      SitesRig::site(QStringLiteral("A"), QStringLiteral("10.0.0.1"), QStringLiteral("admin"), QStringLiteral("S1"), 1);
  a->serverPushNotificationEnable = 0;
  // SitesRig::site gives both sites port 80, so A turns into a duplicate of B as soon as it has
  // B's address and user name.
  auto b =
      SitesRig::site(QStringLiteral("B"), QStringLiteral("10.0.0.2"), QStringLiteral("guest"), QStringLiteral("S2"), 2);
  // The view names its server by ID and user, not by address. "S1" and "admin" must stay equal to
  // A's fields, or the view would no longer belong to A and the cascade would have nothing to
  // remove.
  rig.storeLists({a, b}, {SitesRig::view(QStringLiteral("view of A"), {{"S1", "admin", {0, 1}}})});
}

// Opens the form of site `row` by its detail button.
SiteInfoController *openForm(SitesRig &rig, int row) {
  // The list starts with the My View section open, so the site rows have to be shown, and the
  // events handled, before a cell can be looked up.
  rig.list->setIsShowMyServer(true);
  sb::test::pumpEvents();
  sb::TableCell *cell = rig.list->tableView()->cellAt({0, row});
  // A missing row or button becomes a null result, which the callers' ASSERT_NE reports as a
  // failed test instead of a crash.
  if (!cell || !cell->accessoryButton()) return nullptr;
  QTest::mouseClick(cell->accessoryButton(), Qt::LeftButton);
  sb::test::pumpEvents();
  // The cast also gives null when some other screen is on top, so a non-null result means that the
  // form itself was opened.
  return rig.modalTop<SiteInfoController>();
}

// Goes the whole way from the list through the chooser to the form and back, then reads the files
// with a second store. The screen checks and the stored values are separate proofs: a row can look
// right in the list without having been saved.
TEST(SiteForm, AddingThroughTheChooserStoresTheCanonicalEntries) {
  SitesRig rig;
  storeFormFixture(rig);
  rig.start();
  sb::SiteListController *list = rig.list;
  EXPECT_TRUE(list->isShowMyView());
  rig.tap(list->addItem());
  auto *chooser = rig.modalTop<sb::AddSiteInfoController>();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->title(), QStringLiteral("Add New"));
  ASSERT_EQ(chooser->tableView()->numberOfRows(0), 2);
  EXPECT_EQ(chooser->tableView()->cellAt({0, 0})->text(), QStringLiteral("Server"));
  EXPECT_EQ(chooser->tableView()->cellAt({0, 1})->text(), QStringLiteral("View"));
  QTest::mouseClick(chooser->tableView()->cellAt({0, 0}), Qt::LeftButton);
  sb::test::pumpEvents();
  auto *form = rig.modalTop<SiteInfoController>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->title(), QStringLiteral("Add Server"));
  EXPECT_TRUE(form->isAdding());
  EXPECT_EQ(form->leftItem()->text(), QStringLiteral("Back"));
  // The rows as the user sees them.
  const char *placeholders[] = {"Optional Server Name", "Server IP", "Server Port",
                                "Playback Port",        "Username",  "User Password"};
  // The tags index the placeholder array, so they must run from 0 in the order of the rows, and a
  // new tag needs a new text here or the loop reads past the end.
  for (int tag = 0; tag < SiteInfoController::kTagCount; ++tag)
    EXPECT_EQ(form->cellForTag(tag)->textField()->placeholderText(), QString::fromLatin1(placeholders[tag]));
  EXPECT_EQ(form->cellForTag(SiteInfoController::kPassword)->textField()->echoMode(), QLineEdit::Password);

  SitesRig::retype(form, SiteInfoController::kAddress, QStringLiteral("010.0.0.9"));
  SitesRig::retype(form, SiteInfoController::kPort, QStringLiteral("0080"));
  SitesRig::retype(form, SiteInfoController::kPlaybackPort, QStringLiteral("0554"));
  SitesRig::retype(form, SiteInfoController::kUserName, QStringLiteral("admin"));
  SitesRig::retype(form, SiteInfoController::kPassword, QStringLiteral("s3cret"));
  rig.tap(form->saveItem());
  EXPECT_EQ(SitesRig::alert(), nullptr);
  // Saving closes the whole modal layer, chooser included, and does not go back one screen.
  EXPECT_EQ(rig.nav->presentedLayer(), nullptr);
  // The sites' section opens, the views' closes.
  EXPECT_TRUE(list->isShowMyServer());
  EXPECT_FALSE(list->isShowMyView());
  // Row 2 is the new site, after A and B; with no name typed it shows the address.
  EXPECT_EQ(list->rowText(0, 2), QStringLiteral("10.0.0.9"));

  auto next = rig.reread();
  const auto &sites = next->store.displayedObjects();
  // Stops the test here if the site was not stored, since sites[2] below would be out of range.
  ASSERT_EQ(sites.size(), 3u);
  // A reference into the lists of the second store, so `next` has to stay alive as long as it is
  // used.
  const sb::ServerInfo &added = *sites[2];
  // An empty name takes the address.
  EXPECT_EQ(added.serverName, QStringLiteral("10.0.0.9"));
  EXPECT_EQ(added.serverIP, QStringLiteral("10.0.0.9"));
  EXPECT_EQ(added.serverPort, QStringLiteral("80"));
  EXPECT_EQ(added.serverPlaybackPort, QStringLiteral("554"));
  EXPECT_EQ(added.userName, QStringLiteral("admin"));
  EXPECT_EQ(added.userPassword, QStringLiteral("s3cret"));
  EXPECT_EQ(added.connectionType, 0);
  // The password is in the secret store, never in the list's file.
  QFile file(next->store.pathForDocumentWithName(QStringLiteral("ServerList.plist")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("s3cret"));
  // The other half of the check above: the file would also lack the password if it had simply been
  // lost.
  EXPECT_TRUE(next->secrets.values(QStringLiteral("ServerList.plist/")).values().contains(QStringLiteral("s3cret")));
}

TEST(SiteForm, ChooserOpensTheViewEditorForANewView) {
  SitesRig rig;
  rig.start();
  std::shared_ptr<sb::MyViewInfo> given;
  bool adding = false;
  // Only the first route, the view editor, is set. It notes what it was handed and returns a bare
  // Screen, which is enough for the navigation stack to push.
  rig.list->setRoutes({[&](std::shared_ptr<sb::MyViewInfo> view, bool isAdding) {
                         given = view;
                         adding = isAdding;
                         return new sb::Screen;
                       },
                       {},
                       {},
                       {}});
  rig.tap(rig.list->addItem());
  auto *chooser = rig.modalTop<sb::AddSiteInfoController>();
  ASSERT_NE(chooser, nullptr);
  QTest::mouseClick(chooser->tableView()->cellAt({0, 1}), Qt::LeftButton);
  sb::test::pumpEvents();
  ASSERT_NE(given, nullptr);
  EXPECT_TRUE(adding);
  // A new view is handed over without servers; the editor is what fills it.
  EXPECT_TRUE(given->serverList.empty());
  // The chooser and the pushed editor: the editor opens on the chooser's own layer, not in a
  // second one.
  EXPECT_EQ(rig.nav->presentedLayer()->viewControllers().size(), 2);
  // The editor has to go first, as Cancel belongs to the chooser beneath it.
  rig.nav->presentedLayer()->pop();
  sb::test::pumpEvents();
  rig.tap(chooser->cancelItem());
  EXPECT_EQ(rig.nav->presentedLayer(), nullptr);
}

// Each row changes at most one field, so a cascade can be put down to that field alone. The flag
// changesServer then decides every expectation about the ID, the views, the queue and the events.
struct EditCase {
  const char *name;
  int tag;  // the one field changed; -1: none
  const char *text;
  bool changesServer;  // address, live port or user name
};

TEST(SiteForm, EditingCascadesOnlyWhenTheSiteNamesAnotherServer) {
  // The playback port is not part of what identifies a server: changing it to 81 keeps the ID and
  // the view, while a new live port of 8080 drops both.
  const EditCase cases[] = {
      {"unchanged", -1, "", false},
      {"password", SiteInfoController::kPassword, "n3w", false},
      {"playback_port", SiteInfoController::kPlaybackPort, "81", false},
      {"name", SiteInfoController::kName, "Front door", false},
      {"address", SiteInfoController::kAddress, "10.0.0.5", true},
      {"live_port", SiteInfoController::kPort, "8080", true},
      {"user_name", SiteInfoController::kUserName, "root", true},
  };
  for (const EditCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig per row means a new data folder and an empty shell record, so nothing queued or
    // removed by one case is counted in the next.
    SitesRig rig;
    storeFormFixture(rig);
    rig.start();
    // A copy, not a reference: the list holds shared records, and saving the form changes the
    // values that are needed here for comparison.
    const sb::ServerInfo before = *rig.stored->store.displayedObjects()[0];
    SiteInfoController *form = openForm(rig, 0);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), QStringLiteral("A"));
    EXPECT_EQ(form->leftItem()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(form->cellForTag(SiteInfoController::kAddress)->textField()->text(), QStringLiteral("10.0.0.1"));
    if (c.tag >= 0) SitesRig::retype(form, c.tag, QString::fromUtf8(c.text));
    rig.tap(form->saveItem());
    // Saving a site as it was is not a duplicate of itself.
    ASSERT_EQ(SitesRig::alert(), nullptr) << SitesRig::alert()->message().toStdString();
    EXPECT_EQ(rig.nav->presentedLayer(), nullptr);

    auto next = rig.reread();
    const sb::ServerInfo &after = *next->store.displayedObjects()[0];
    const QString changed = c.tag == SiteInfoController::kPassword       ? after.userPassword
                            : c.tag == SiteInfoController::kPlaybackPort ? after.serverPlaybackPort
                            : c.tag == SiteInfoController::kName         ? after.serverName
                                                                         : QString::fromUtf8(c.text);
    EXPECT_EQ(changed, QString::fromUtf8(c.text));
    // The ID belongs to the server that was reached before. It goes with the type when the
    // address, live port or user changes, and both survive the other edits.
    EXPECT_EQ(after.serverID, c.changesServer ? QString() : before.serverID);
    EXPECT_EQ(after.serverType, c.changesServer ? 0 : before.serverType);
    // The fixture stored 0, so the 1 after a change of server is a real reset to pushes on, and
    // the 0 otherwise shows that the user's choice was kept.
    EXPECT_EQ(after.serverPushNotificationEnable, c.changesServer ? 1 : 0);
    // The view held only cameras of A, so once A's entry is taken out nothing is left in it and
    // the view itself goes too.
    EXPECT_EQ(SitesRig::viewNames(next->store.displayedMyView()),
              c.changesServer ? QStringList() : QStringList({"view of A"}));
    // Read from the second store, so the queue is shown to be in the files and not just in memory.
    // The size is asserted because queued[0] is used below.
    const auto queued = next->store.unregistrations().unregServerArray();
    ASSERT_EQ(queued.size(), c.changesServer ? 1u : 0u);
    // The events are not in the site files; the recording shell shows whether the form asked for
    // their removal, and for which site.
    ASSERT_EQ(rig.shell.eventsRemoved.size(), c.changesServer ? 1u : 0u);
    if (c.changesServer) {
      // The old server, as it was stored.
      EXPECT_EQ(queued[0]->serverIP, before.serverIP);
      EXPECT_EQ(queued[0]->serverPort, before.serverPort);
      EXPECT_EQ(queued[0]->userName, before.userName);
      EXPECT_EQ(queued[0]->serverID, before.serverID);
      EXPECT_EQ(rig.shell.eventsRemoved[0].serverID, before.serverID);
      EXPECT_EQ(rig.shell.eventsRemoved[0].userName, before.userName);
      // One removal is followed by one save of the event list.
      EXPECT_EQ(rig.shell.eventListSaves, 1);
    }
    // B is untouched.
    EXPECT_EQ(*next->store.displayedObjects()[1], *rig.stored->store.displayedObjects()[1]);
  }
}

// A null message marks the duplicate row, which needs a second field changed and expects the
// duplicate warning instead.
struct WarningCase {
  const char *name;
  int tag;
  const char *text;
  const char *message;
  const char *fieldAfter;  // what the field shows after the refusal
};

TEST(SiteForm, RefusedEntriesWarnAndKeepTheFormOpen) {
  const WarningCase cases[] = {
      {"empty_address", SiteInfoController::kAddress, "", sb::SiteFormCheck::kEmptyFields, ""},
      {"port_zero", SiteInfoController::kPort, "0", sb::SiteFormCheck::kPortOutOfRange, "0"},
      {"port_letters", SiteInfoController::kPort, "80a", sb::SiteFormCheck::kPortNotNumeric, "80a"},
      {"empty_playback", SiteInfoController::kPlaybackPort, "", sb::SiteFormCheck::kPlaybackPortEmpty, ""},
      {"empty_user", SiteInfoController::kUserName, "", sb::SiteFormCheck::kEmptyFields, ""},
      {"password_blank", SiteInfoController::kPassword, "a b", sb::SiteFormCheck::kSpecialCharacters, "a b"},
      // B's address with B's user: B's account already.
      {"duplicate", SiteInfoController::kAddress, "010.0.0.2", nullptr, "10.0.0.2"},
  };
  for (const WarningCase &c : cases) {
    SCOPED_TRACE(c.name);
    SitesRig rig;
    storeFormFixture(rig);
    rig.start();
    const sb::ServerInfo before = *rig.stored->store.displayedObjects()[0];
    SiteInfoController *form = openForm(rig, 0);
    ASSERT_NE(form, nullptr);
    SitesRig::retype(form, c.tag, QString::fromUtf8(c.text));
    // B's address alone would not clash, since A's user is admin and B's is guest; with both
    // changed the two are one account.
    if (!c.message) SitesRig::retype(form, SiteInfoController::kUserName, QStringLiteral("guest"));
    rig.tap(form->saveItem());
    sb::AlertController *alert = SitesRig::alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Warning Message"));
    EXPECT_EQ(alert->message(), QString::fromUtf8(c.message ? c.message : sb::SiteFormCheck::kDuplicateAddress));
    // There is nothing to choose: OK only closes the warning, and the user goes back to correcting
    // the entry.
    ASSERT_EQ(alert->actionCount(), 1);
    EXPECT_EQ(alert->actionTitle(0), QStringLiteral("OK"));
    ASSERT_TRUE(SitesRig::press(QStringLiteral("OK")));
    // Still open, the entry as typed (an address in its canonical form).
    EXPECT_EQ(rig.modalTop<SiteInfoController>(), form);
    EXPECT_EQ(form->cellForTag(c.tag)->textField()->text(), QString::fromUtf8(c.fieldAfter));
    // Checked twice: the shared record in memory must not have taken the refused text, and neither
    // must the files, read by the next line.
    EXPECT_EQ(*rig.stored->store.displayedObjects()[0], before);
    EXPECT_EQ(*rig.reread()->store.displayedObjects()[0], before);
  }
}

TEST(SiteForm, LeavingWithoutSavingKeepsTheSite) {
  SitesRig rig;
  storeFormFixture(rig);
  rig.start();
  const sb::ServerInfo before = *rig.stored->store.displayedObjects()[0];
  SiteInfoController *form = openForm(rig, 0);
  ASSERT_NE(form, nullptr);
  // Address and user name are fields that would set off the cascade if saved, so the empty queue
  // and the kept view below show that leaving does none of it.
  SitesRig::retype(form, SiteInfoController::kAddress, QStringLiteral("10.9.9.9"));
  SitesRig::retype(form, SiteInfoController::kUserName, QStringLiteral("root"));
  SitesRig::retype(form, SiteInfoController::kPassword, QStringLiteral("typed"));
  // The shared record takes nothing before Save: a save of the lists now
  // (the client ending, say) stores the site as it was.
  EXPECT_EQ(*rig.stored->store.displayedObjects()[0], before);
  rig.stored->store.save();
  // When editing, the left item is Cancel; it drops the typed text and closes the layer.
  rig.tap(form->leftItem());
  EXPECT_EQ(rig.nav->presentedLayer(), nullptr);
  EXPECT_EQ(*rig.stored->store.displayedObjects()[0], before);
  auto next = rig.reread();
  EXPECT_EQ(*next->store.displayedObjects()[0], before);
  EXPECT_EQ(SitesRig::viewNames(next->store.displayedMyView()), QStringList({"view of A"}));
  EXPECT_TRUE(next->store.unregistrations().unregServerArray().empty());
  EXPECT_TRUE(rig.shell.eventsRemoved.empty());
}

TEST(SiteForm, ReturnMovesThroughTheFieldsAndThePasswordEndsTyping) {
  SitesRig rig;
  storeFormFixture(rig);
  rig.start();
  // Qt reports keyboard focus only in the active window, so without this wait every hasFocus()
  // below could be false.
  rig.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window.get()));
  SiteInfoController *form = openForm(rig, 0);
  ASSERT_NE(form, nullptr);
  // The name field takes the keyboard as the form is shown.
  QLineEdit *name = form->cellForTag(SiteInfoController::kName)->textField();
  // The focus may arrive some turns of the event loop after the form is shown, so the test waits
  // for it instead of checking once.
  ASSERT_TRUE(sb::test::pumpUntil([&] { return name->hasFocus(); }));
  EXPECT_TRUE(name->isClearButtonEnabled());
  // Stops before the password because each step looks at tag + 1. Return goes from name to
  // address, port, playback port, user name and password, in the order of the tags.
  for (int tag = SiteInfoController::kName; tag < SiteInfoController::kPassword; ++tag) {
    SCOPED_TRACE(tag);
    QTest::keyClick(form->cellForTag(tag)->textField(), Qt::Key_Return);
    sb::test::pumpEvents();
    EXPECT_TRUE(form->cellForTag(tag + 1)->textField()->hasFocus());
    // The clear button goes along with editing: the field just left must lose it.
    EXPECT_FALSE(form->cellForTag(tag)->textField()->isClearButtonEnabled());
  }
  sb::EditableDetailCell *password = form->cellForTag(SiteInfoController::kPassword);
  // The last field has no next one, so its key reads Done and Return only gives up the focus. It
  // does not save: the form is still on top at the end.
  EXPECT_EQ(password->returnKey(), sb::EditableDetailCell::ReturnKey::Done);
  QTest::keyClick(password->textField(), Qt::Key_Return);
  sb::test::pumpEvents();
  EXPECT_FALSE(password->textField()->hasFocus());
  EXPECT_EQ(rig.modalTop<SiteInfoController>(), form);
}

TEST(SiteForm, Screenshot) {
  SitesRig rig;
  storeFormFixture(rig);
  rig.start();
  SiteInfoController *form = openForm(rig, 0);
  ASSERT_NE(form, nullptr);
  sb::test::pumpEvents(50);
  QWidget *window = rig.window.get();
  const QImage shot = sb::test::saveScreenshot(window, QStringLiteral("sites_form"));
  // A field: white, with the address in dark text; the grouped table's grey
  // between the rows.
  QLineEdit *field = form->cellForTag(SiteInfoController::kAddress)->textField();
  // No clear button on a field that is not being edited.
  EXPECT_FALSE(field->isClearButtonEnabled());
  // The field's own coordinates start at its corner, while the picture is of the whole window, so
  // the rectangle is mapped into the window first.
  const QRect fieldRect(field->mapTo(window, QPoint(0, 0)), field->size());
  // Counts dark pixels instead of comparing pictures, so the check holds for different fonts as
  // long as some text is drawn.
  EXPECT_GT(sb::test::countNear(shot, fieldRect, Qt::black, 100), 10);
  const QPoint blank = field->mapTo(window, QPoint(field->width() / 2, field->height() / 2));
  EXPECT_TRUE(sb::test::pixelNear(shot, blank, Qt::white)) << sb::test::pixelText(shot, blank);
  sb::TableCell *name = form->cellForTag(SiteInfoController::kName);
  // Eight pixels below the bottom edge of the name row, which has to fall in the space before the
  // next row.
  const QPoint gap = name->mapTo(window, QPoint(name->width() / 2, name->height() + 8));
  EXPECT_TRUE(sb::test::pixelNear(shot, gap, QColor(239, 239, 244))) << sb::test::pixelText(shot, gap);
}

}  // namespace
