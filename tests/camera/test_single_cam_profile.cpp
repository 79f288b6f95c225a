// The stream profile of the single-camera screen: the profile button asks
// for the other stream, the watcher confirms it with the bridge, and a
// change the bridge never takes is reverted with its warning.
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "tests/camera/SingleCamFixture.h"

namespace {

using camtest::SingleCamFixture;
using sb::SingleCamViewController;

class SingleCamProfile : public SingleCamFixture {
 protected:
  void TearDown() override {
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    SingleCamFixture::TearDown();
  }

  // The toolbar's profile button (the fifth).
  static sb::BarButtonItem *profileButton(SingleCamViewController &screen) { return screen.toolbarItems().value(9); }
};

TEST_F(SingleCamProfile, TheBridgeTakesTheOtherStream) {
  openSite(2);
  SingleCamViewController *screen = openLive(0);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->eProfile(), 1);
  ASSERT_EQ(profileButton(*screen)->accessibleName(), QStringLiteral("Resolution_L_48x48_nor.png"));
  profileButton(*screen)->trigger();
  EXPECT_EQ(screen->eProfile(), 3);
  EXPECT_TRUE(screen->isHoldButton());
  EXPECT_TRUE(screen->isProfileTimerRunning());
  // While pending every button of the toolbar is off.
  EXPECT_EQ(profileButton(*screen)->accessibleName(), QStringLiteral("Resolution_H_48x48_nor.png"));
  EXPECT_FALSE(profileButton(*screen)->isEnabled());

  ASSERT_TRUE(livetest::runUntil([&] { return !screen->isHoldButton(); }));
  EXPECT_EQ(manager->getConnectProfileTypeWithChIndex(0), 3);
  EXPECT_TRUE(manager->calls().contains(QStringLiteral("setConnectProfileTypeWithChIndex 0 3")));
  EXPECT_FALSE(screen->isProfileTimerRunning());
  EXPECT_EQ(screen->eProfile(), 3);
  EXPECT_TRUE(profileButton(*screen)->isEnabled());
  EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());
}

TEST_F(SingleCamProfile, AChangeNeverTakenIsRevertedWithAWarning) {
  sb::TimerService::setScale(0.001);
  openSite(2);
  manager->setRefuseProfileChanges(true);
  SingleCamViewController *screen = openLive(1);
  ASSERT_NE(screen, nullptr);
  screen->profilechange();
  ASSERT_TRUE(livetest::runUntil([&] { return !sb::AlertController::openAlerts().isEmpty(); }));
  sb::AlertController *warning = sb::AlertController::openAlerts().first();
  EXPECT_EQ(warning->title(), QStringLiteral("Warning Message"));
  EXPECT_EQ(warning->message(), QStringLiteral("Unable to access to high camera stream - insufficient bandwidth"));
  ASSERT_EQ(warning->actionCount(), 1);
  EXPECT_EQ(warning->actionTitle(0), QStringLiteral("OK"));
  EXPECT_EQ(screen->eProfile(), 1);
  EXPECT_FALSE(screen->isHoldButton());
  EXPECT_FALSE(screen->isProfileTimerRunning());
  EXPECT_TRUE(profileButton(*screen)->isEnabled());
}

}  // namespace
