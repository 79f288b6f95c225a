// The site list edited as the user does it: sections opened by their
// headers, edit mode, rows moved and deleted after the question, and every
// list that a deleted site leaves (the My Views naming it, its stored events,
// its password, and the push registration queued for removal), read back
// from the stored files. Also the About box and the account's way in.
#include <gtest/gtest.h>

#include "tests/sites/SitesRig.h"

namespace {

using sitestest::SitesRig;

// Three sites, two sharing a server ID under different users, one reached
// by ID; four My Views over them.
void storeFixture(SitesRig &rig) {
  auto a =
      SitesRig::site(QStringLiteral("A"), QStringLiteral("10.0.0.1"), QStringLiteral("admin"), QStringLiteral("S1"), 1);
  auto b =
      SitesRig::site(QStringLiteral("B"), QStringLiteral("10.0.0.1"), QStringLiteral("guest"), QStringLiteral("S1"), 2);
  auto c = SitesRig::site(QStringLiteral("C"), QString(), QString(), QStringLiteral("S3"), 1);
  c->connectionType = 1;
  c->serverID_P2P = QStringLiteral("LB-3");
  c->userName_P2P = QStringLiteral("p2p");
  c->userPassword_P2P = QStringLiteral("pw-C-id");
  c->serverName_P2P = QStringLiteral("C");
  rig.storeLists({a, b, c},
                 {SitesRig::view(QStringLiteral("only A"), {{"S1", "admin", {0, 1}}}),
                  SitesRig::view(QStringLiteral("A and C"), {{"S1", "admin", {0, 2}}, {"S3", "p2p", {1, 3}}}),
                  SitesRig::view(QStringLiteral("only B"), {{"S1", "guest", {0}}}),
                  SitesRig::view(QStringLiteral("C by user name"), {{"S3", "", {0}}})});
}

std::vector<int32_t> cameraOrders(const sb::MyViewInfo &view) {
  std::vector<int32_t> orders;
  for (const auto &server : view.serverList)
    for (const auto &camera : server->cameraList) orders.push_back(camera->cameraOrder);
  return orders;
}

QAbstractButton *editButton(sb::SiteListController *list, sb::IndexPath path, const char *name) {
  sb::TableCell *cell = list->tableView()->cellAt(path);
  return cell ? cell->findChild<QAbstractButton *>(QString::fromLatin1(name)) : nullptr;
}

struct DeleteCase {
  const char *name;
  int row;  // in the site section
  QStringList sitesLeft;
  QStringList viewsLeft;
  std::vector<int32_t> ordersOfAandC;  // empty: the view went
  bool queued;                         // a push registration to remove
};

TEST(SiteList, DeletingASiteCascadesIntoEveryList) {
  const DeleteCase cases[] = {
      // The only server of "only A" goes, and "A and C" keeps C's cameras,
      // numbered again; B's view under the same server ID stays.
      {"direct_site", 0, {"B", "C"}, {"A and C", "only B", "C by user name"}, {0, 1}, true},
      // Same server ID, other user: A's views stay.
      {"same_server_other_user", 1, {"A", "C"}, {"only A", "A and C", "C by user name"}, {0, 2, 1, 3}, true},
      // A site by ID is matched by its by-ID user, never its empty user name.
      {"site_by_id", 2, {"A", "B"}, {"only A", "A and C", "only B", "C by user name"}, {0, 1}, true},
  };
  for (const DeleteCase &c : cases) {
    SCOPED_TRACE(c.name);
    SitesRig rig;
    storeFixture(rig);
    rig.start();
    sb::SiteListController *list = rig.list;
    // With My Views stored the sites start closed; their header opens them.
    ASSERT_EQ(list->rowCount(0), 0);
    QTest::mouseClick(list->headerWidget(0), Qt::LeftButton);
    ASSERT_TRUE(sb::test::pumpUntil([&] { return list->rowCount(0) == 3; }));
    sb::test::pumpEvents();
    const sb::ServerInfo deleted = *rig.stored->store.displayedObjects()[static_cast<size_t>(c.row)];

    rig.tap(list->editItem());
    EXPECT_TRUE(list->isEditing());
    EXPECT_FALSE(list->addItem()->isEnabled());
    // Asked first; "Cancel" leaves everything.
    QTest::mouseClick(editButton(list, {0, c.row}, "Delete"), Qt::LeftButton);
    ASSERT_NE(SitesRig::alert(), nullptr);
    EXPECT_EQ(SitesRig::alert()->title(), QStringLiteral("Warning Message"));
    EXPECT_EQ(SitesRig::alert()->message(), QStringLiteral("Do you want to delete this server?"));
    ASSERT_TRUE(SitesRig::press(QStringLiteral("Cancel")));
    EXPECT_EQ(rig.stored->store.displayedObjects().size(), 3u);
    EXPECT_TRUE(rig.shell.eventsRemoved.empty());

    QTest::mouseClick(editButton(list, {0, c.row}, "Delete"), Qt::LeftButton);
    ASSERT_TRUE(SitesRig::press(QStringLiteral("OK")));
    EXPECT_EQ(list->rowCount(0), 2);
    ASSERT_EQ(rig.shell.eventsRemoved.size(), 1u);
    EXPECT_EQ(rig.shell.eventsRemoved[0], deleted);
    EXPECT_EQ(rig.shell.eventListSaves, 1);

    // What the next start reads.
    auto next = rig.reread();
    EXPECT_EQ(SitesRig::siteNames(next->store.displayedObjects()), c.sitesLeft);
    EXPECT_EQ(SitesRig::viewNames(next->store.displayedMyView()), c.viewsLeft);
    for (const auto &view : next->store.displayedMyView())
      if (view->viewName == QStringLiteral("A and C")) {
        EXPECT_EQ(cameraOrders(*view), c.ordersOfAandC);
      }
    const auto queued = next->store.unregistrations().unregServerArray();
    ASSERT_EQ(queued.size(), c.queued ? 1u : 0u);
    EXPECT_EQ(queued[0]->serverName, deleted.serverName);
    EXPECT_EQ(queued[0]->userPassword, deleted.userPassword);
    // The site list's secrets hold the passwords of the sites left only.
    const auto secrets = next->secrets.values(QStringLiteral("ServerList.plist/")).values();
    for (const auto &site : next->store.displayedObjects()) {
      if (!site->userPassword.isEmpty()) {
        EXPECT_TRUE(secrets.contains(site->userPassword));
      }
    }
    EXPECT_FALSE(secrets.contains(deleted.userPassword));
    EXPECT_FALSE(!deleted.userPassword_P2P.isEmpty() && secrets.contains(deleted.userPassword_P2P));
  }
}

TEST(SiteList, DeletingAViewTouchesNothingElse) {
  SitesRig rig;
  storeFixture(rig);
  rig.start();
  sb::SiteListController *list = rig.list;
  ASSERT_EQ(list->rowCount(1), 4);
  rig.tap(list->editItem());
  QTest::mouseClick(editButton(list, {1, 1}, "Delete"), Qt::LeftButton);
  ASSERT_NE(SitesRig::alert(), nullptr);
  EXPECT_EQ(SitesRig::alert()->message(), QStringLiteral("Do you want to delete this view?"));
  ASSERT_TRUE(SitesRig::press(QStringLiteral("OK")));
  EXPECT_EQ(list->rowCount(1), 3);
  EXPECT_TRUE(rig.shell.eventsRemoved.empty());
  auto next = rig.reread();
  EXPECT_EQ(SitesRig::viewNames(next->store.displayedMyView()), QStringList({"only A", "only B", "C by user name"}));
  EXPECT_EQ(SitesRig::siteNames(next->store.displayedObjects()), QStringList({"A", "B", "C"}));
  EXPECT_TRUE(next->store.unregistrations().unregServerArray().empty());
}

TEST(SiteList, RowsMoveWithinTheirSectionAndAreStoredWhenEditingEnds) {
  SitesRig rig;
  storeFixture(rig);
  rig.start();
  sb::SiteListController *list = rig.list;
  list->setIsShowMyServer(true);
  rig.tap(list->editItem());
  EXPECT_EQ(list->editItem()->text(), QStringLiteral("Done"));
  // A down, then the last view to the top, then a site dragged onto the
  // views, which leaves it where it was.
  QTest::mouseClick(editButton(list, {0, 0}, "moveDown"), Qt::LeftButton);
  EXPECT_TRUE(list->tableView()->moveRow({1, 3}, {1, 0}));
  list->tableView()->moveRow({0, 2}, {1, 0});
  sb::test::pumpEvents();
  EXPECT_EQ(SitesRig::siteNames(rig.stored->store.displayedObjects()), QStringList({"B", "A", "C"}));
  EXPECT_EQ(SitesRig::viewNames(rig.stored->store.displayedMyView()),
            QStringList({"C by user name", "only A", "A and C", "only B"}));
  EXPECT_EQ(list->rowText(0, 0), QStringLiteral("B"));
  // Nothing is written before edit mode ends.
  EXPECT_EQ(SitesRig::siteNames(rig.reread()->store.displayedObjects()), QStringList({"A", "B", "C"}));

  rig.tap(list->editItem());
  EXPECT_FALSE(list->isEditing());
  EXPECT_TRUE(list->addItem()->isEnabled());
  EXPECT_EQ(list->editItem()->text(), QStringLiteral("Manage"));
  auto next = rig.reread();
  EXPECT_EQ(SitesRig::siteNames(next->store.displayedObjects()), QStringList({"B", "A", "C"}));
  EXPECT_EQ(SitesRig::viewNames(next->store.displayedMyView()),
            QStringList({"C by user name", "only A", "A and C", "only B"}));
  // Each site kept its own password through the move.
  for (const auto &site : next->store.displayedObjects())
    if (site->connectionType == 0) {
      EXPECT_EQ(site->userPassword, QStringLiteral("pw-") + site->serverName);
    }
}

TEST(SiteList, AboutBoxLeadsToHelp) {
  SitesRig rig;
  rig.start();
  sb::SiteListController *list = rig.list;
  list->setAbout({QStringLiteral("Sentrova"), QStringLiteral("2.1"), QStringLiteral("417")});
  int helps = 0;
  list->setRoutes({{},
                   [&] {
                     ++helps;
                     auto *help = new sb::Screen;
                     help->setTitle(QStringLiteral("Help"));
                     return help;
                   },
                   {},
                   {}});
  rig.tap(list->infoItem());
  ASSERT_NE(SitesRig::alert(), nullptr);
  EXPECT_EQ(SitesRig::alert()->title(), QStringLiteral("About"));
  EXPECT_EQ(SitesRig::alert()->message(), QStringLiteral("Sentrova 2.1\nBuild 417"));
  ASSERT_TRUE(SitesRig::press(QStringLiteral("HELP")));
  EXPECT_EQ(helps, 1);
  EXPECT_EQ(rig.nav->topScreen()->title(), QStringLiteral("Help"));
  // Shown again over the list, no About box is left.
  rig.nav->pop();
  sb::test::pumpEvents();
  EXPECT_EQ(list->aboutAlert(), nullptr);
  rig.tap(list->infoItem());
  ASSERT_NE(list->aboutAlert(), nullptr);
  ASSERT_TRUE(SitesRig::press(QStringLiteral("OK")));
  EXPECT_EQ(rig.nav->topScreen(), list);
}

struct AccountCase {
  const char *name;
  const char *email;
  bool autoLogin;
  bool serviceTakesIt;
  bool asked;     // whether the service was asked
  bool loggedIn;  // then the synchronisation, else the login form
};

TEST(SiteList, AccountLogsInSilentlyWhenStoredSo) {
  const AccountCase cases[] = {
      {"auto_login_taken", "me@example.com", true, true, true, true},
      {"auto_login_refused", "me@example.com", true, false, true, false},
      {"no_auto_login", "me@example.com", false, true, false, false},
      {"no_email", "", true, true, false, false},
  };
  for (const AccountCase &c : cases) {
    SCOPED_TRACE(c.name);
    SitesRig rig;
    rig.start();
    sb::SiteListController *list = rig.list;
    auto account = std::make_shared<sb::Basicinfo>();
    account->email = QString::fromUtf8(c.email);
    account->password = QStringLiteral("secret");
    account->autoLogin = c.autoLogin;
    rig.stored->store.addObject(account);
    std::atomic<int> asked{0};
    list->setAccountLogin([&, c](const sb::Basicinfo &tried) {
      ++asked;
      return c.serviceTakesIt && tried.password == QStringLiteral("secret");
    });
    QStringList opened;
    list->setRoutes({{},
                     {},
                     [&](std::shared_ptr<sb::Basicinfo>) {
                       opened << QStringLiteral("login");
                       return new sb::Screen;
                     },
                     [&](std::shared_ptr<sb::Basicinfo>) {
                       opened << QStringLiteral("sync");
                       return new sb::Screen;
                     }});
    list->goToAccountLogin();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(asked.load(), c.asked ? 1 : 0);
    EXPECT_EQ(list->isLoginCloud(), c.loggedIn);
    EXPECT_EQ(opened, QStringList({c.loggedIn ? QStringLiteral("sync") : QStringLiteral("login")}));
    if (c.loggedIn) {
      EXPECT_NE(rig.nav->topScreen(), list);  // pushed
    } else {
      EXPECT_NE(rig.nav->presentedLayer(), nullptr);  // presented
    }
  }
}

TEST(SiteList, LoggingOutForgetsTheAccountOnce) {
  SitesRig rig;
  rig.start();
  sb::SiteListController *list = rig.list;
  auto account = std::make_shared<sb::Basicinfo>();
  account->email = QStringLiteral("me@example.com");
  account->password = QStringLiteral("secret");
  account->autoLogin = true;
  rig.stored->store.addObject(account);
  list->changeLoginStatus(true);
  list->changeLoginStatus(false);
  auto next = rig.reread();
  ASSERT_EQ(next->store.displayedBsicinfo().size(), 1u);
  EXPECT_EQ(next->store.displayedBsicinfo()[0]->email, QString());
  EXPECT_FALSE(next->store.displayedBsicinfo()[0]->autoLogin);
  EXPECT_TRUE(next->secrets.values(QStringLiteral("BasicInfo.plist/")).isEmpty());
  // Already logged out: nothing is written again.
  const QString file = rig.stored->store.pathForDocumentWithName(QStringLiteral("BasicInfo.plist"));
  ASSERT_TRUE(QFile::remove(file));
  list->changeLoginStatus(false);
  EXPECT_FALSE(QFile::exists(file));
}

// A site goes by its name, else its address; a site reached by server ID by
// the name it has as such (a launch URL sets only that one).
TEST(SiteList, ASiteIsListedUnderTheNameOfItsKind) {
  SitesRig rig;
  auto named = SitesRig::site(QStringLiteral("Hall"), QStringLiteral("10.0.0.1"), QStringLiteral("admin"));
  auto unnamed = SitesRig::site(QString(), QStringLiteral("10.0.0.2"), QStringLiteral("admin"));
  auto byId = std::make_shared<sb::ServerInfo>();
  byId->connectionType = 1;
  byId->serverID_P2P = QStringLiteral("GATE-7");
  byId->serverName_P2P = QStringLiteral("GATE-7");
  byId->userName_P2P = QStringLiteral("admin");
  rig.storeLists({named, unnamed, byId});
  rig.start();
  sb::SiteListController *list = rig.list;
  list->setIsShowMyServer(true);
  ASSERT_EQ(list->rowCount(0), 3);
  EXPECT_EQ(list->rowText(0, 0), QStringLiteral("Hall"));
  EXPECT_EQ(list->rowText(0, 1), QStringLiteral("10.0.0.2"));
  EXPECT_EQ(list->rowText(0, 2), QStringLiteral("GATE-7"));
  sb::test::pumpEvents();
  // The name as drawn: dark text on the white row.
  const QImage shot = sb::test::saveScreenshot(rig.window.get(), QStringLiteral("sites_list_by_server_id"));
  QWidget *row = list->rowWidget(0, 2);
  ASSERT_NE(row, nullptr);
  const QRect rowRect(row->mapTo(rig.window.get(), QPoint(0, 0)), row->size());
  EXPECT_GT(sb::test::countNear(shot, rowRect, Qt::black, 90), 30);
}

TEST(SiteList, Screenshot) {
  SitesRig rig;
  storeFixture(rig);
  rig.start();
  rig.list->setIsShowMyServer(true);
  sb::test::pumpEvents();
  QWidget *window = rig.window.get();
  const QImage shot = sb::test::saveScreenshot(window, QStringLiteral("sites_list"));
  QWidget *header0 = rig.list->headerWidget(0);
  QWidget *header1 = rig.list->headerWidget(1);
  const QPoint in0 = header0->mapTo(window, QPoint(header0->width() - 10, header0->height() / 2));
  const QPoint in1 = header1->mapTo(window, QPoint(header1->width() - 10, header1->height() / 2));
  EXPECT_TRUE(sb::test::pixelNear(shot, in0, QColor(51, 51, 51), 12)) << sb::test::pixelText(shot, in0);
  EXPECT_TRUE(sb::test::pixelNear(shot, in1, QColor(102, 102, 102), 12)) << sb::test::pixelText(shot, in1);
  // The first site's row: dark text on white.
  QWidget *row = rig.list->rowWidget(0, 0);
  const QRect rowRect(row->mapTo(window, QPoint(0, 0)), row->size());
  EXPECT_GT(sb::test::countNear(shot, rowRect, Qt::black, 90), 30);
  EXPECT_TRUE(sb::test::pixelNear(shot, rowRect.center(), Qt::white)) << sb::test::pixelText(shot, rowRect.center());
}

}  // namespace
