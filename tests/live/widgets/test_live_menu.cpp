// The live-view menu: its sections by the kind of site and parent, and the
// push switch, which asks the recorder on a worker behind a hold overlay and
// ends showing the flag the site keeps.
#include <gtest/gtest.h>

#include <QTest>

#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Screens/Live/SlideViewMenuController.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Switch.h"
#include "tests/bridge/support/FakeServerManager.h"
#include "tests/live/LiveTestApp.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

using sbtest::FakeServerManager;

// The pager or the single camera, as the menu sees them.
struct MenuParent : sb::LiveViewMenuParent {
  int32_t channel = -1;
  int closeRequests = 0;
  sb::LiveViewRoutes routes;
  int32_t menuChannel() const override { return channel; }
  void dismissMenuPopover() override { ++closeRequests; }
  sb::Screen *menuParentScreen() override { return nullptr; }
  const sb::LiveViewRoutes &menuRoutes() const override { return routes; }
};

rosdk::ST_Rp_SubDevice pin(const wchar_t *name) {
  rosdk::ST_Rp_SubDevice device{};
  device.name = name;
  return device;
}

using Section = sb::SlideViewMenuController::Section;

struct SectionCase {
  const char *name;
  int32_t serverType;
  bool myView;
  bool siteHasPins;
  int32_t parentChannel;  // -1: the pager
  QList<Section> sections;
  QStringList headers;
};

TEST(LiveMenu, SectionsFollowTheSiteAndTheParent) {
  const QString io = QStringLiteral("Digital Output/Input Devices");
  const QString push = QStringLiteral("Push Notification");
  const SectionCase cases[] = {
      {"recorder without pins", 2, false, false, -1, {Section::Push}, {push}},
      {"recorder with pins", 2, false, true, -1, {Section::DigitalIO, Section::Push}, {io, push}},
      {"single camera whose camera has none", 2, false, true, 0, {Section::Push}, {push}},
      {"server type 3", 3, false, false, -1, {}, {}},
      {"multi-site server", 5, false, false, -1, {}, {}},
      {"My View with pins", 2, true, true, -1, {Section::DigitalIO}, {io}},
  };
  for (const SectionCase &c : cases) {
    SCOPED_TRACE(c.name);
    livetest::ensureApp();
    auto manager = std::make_shared<FakeServerManager>(std::vector<int32_t>{2});
    manager->loginAllServer();
    manager->isMyViewMode = c.myView;
    auto &helper = *manager->m_ControlHelperArray[0];
    helper.serverInfo->serverType = c.serverType;
    if (c.siteHasPins) {
      helper.updateLists([&](sb::DeviceLists &lists) {
        lists.m_vecDIDevice.push_back(pin(L"Door"));
        lists.m_vecDODevice.push_back(pin(L"Siren"));
      });
    }
    MenuParent parent;
    parent.channel = c.parentChannel;
    sb::SlideViewMenuController menu(sb::TableView::Style::Grouped, &parent, sb::DeviceKind::Phone);
    menu.setServerMgr(manager);
    menu.loadViewIfNeeded();
    EXPECT_EQ(menu.sections(), c.sections);
    QStringList headers;
    for (int s = 0; s < menu.tableView()->numberOfSections(); ++s) headers << menu.titleForHeader(menu.tableView(), s);
    EXPECT_EQ(headers, c.headers);
    if (c.sections.contains(Section::Push)) {
      const int s = c.sections.indexOf(Section::Push);
      ASSERT_EQ(menu.tableView()->numberOfRows(s), 2);
      EXPECT_EQ(menu.tableView()->cellAt({s, 0})->text(), QStringLiteral("Recording Server"));
      EXPECT_FALSE(menu.tableView()->cellAt({s, 0})->isSelectable());
      EXPECT_EQ(menu.tableView()->cellAt({s, 1})->text(), QStringLiteral("Push Notification Event List"));
      EXPECT_NE(menu.pnServerSwitch(), nullptr);
    }
  }
}

// The fake's sessions hold no recorder connection, so every registration
// and unregistration is refused: the switch returns to the stored flag
// after the overlay has gone, either way.
TEST(LiveMenu, RefusedPushChangeLeavesTheSwitchOnTheStoredFlag) {
  for (const int stored : {0, 1}) {
    SCOPED_TRACE(stored);
    livetest::ensureApp();
    auto manager = std::make_shared<FakeServerManager>(std::vector<int32_t>{2});
    manager->loginAllServer();
    manager->m_ControlHelperArray[0]->serverInfo->serverPushNotificationEnable = stored;
    MenuParent parent;
    auto *menu = new sb::SlideViewMenuController(sb::TableView::Style::Grouped, &parent, sb::DeviceKind::Phone);
    menu->setServerMgr(manager);
    sb::NavigationController nav(menu);
    nav.resize(320, 480);
    ASSERT_TRUE(sb::test::showAndWait(&nav));
    sb::Switch *toggle = menu->pnServerSwitch();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->isOn(), stored == 1);

    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_NE(menu->overlay(), nullptr);
    EXPECT_TRUE(menu->overlay()->isHolding() || !menu->isChangingPush());
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !menu->isChangingPush() && !menu->overlay()->isHolding(); }));
    EXPECT_EQ(menu->pnServerSwitch()->isOn(), stored == 1);
    EXPECT_EQ(manager->m_ControlHelperArray[0]->serverInfo->serverPushNotificationEnable, stored);
  }
}

// A menu closed while its change still runs leaves the worker to the
// reaper: closing waits for nothing, and the result the worker posts once it
// ends finds no menu.
TEST(LiveMenu, NoWorkerOutlivesItsMenu) {
  livetest::ensureApp();
  auto manager = std::make_shared<FakeServerManager>(std::vector<int32_t>{2});
  manager->loginAllServer();
  MenuParent parent;
  auto menu =
      std::make_unique<sb::SlideViewMenuController>(sb::TableView::Style::Grouped, &parent, sb::DeviceKind::Tablet);
  menu->setServerMgr(manager);
  menu->loadViewIfNeeded();
  menu->pnServerSwitchChanged();
  menu.reset();
  // The worker's result is posted before its end, so it is queued once the
  // reaper has joined it; a worker still running when the test ends would
  // post into the application's teardown.
  sb::ThreadReaper::finish();
  EXPECT_EQ(sb::ThreadReaper::pending(), 0u);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(manager->m_ControlHelperArray[0]->serverInfo->serverPushNotificationEnable, 1);
}

}  // namespace
