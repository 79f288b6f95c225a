// Snapshots of the single-camera screen: the newest frame saved as
// "screenshot.jpg" (each one overwriting the last) and added to the album,
// or written as a mail attachment named after the screen's title.
#include <QDir>
#include <algorithm>
#include <vector>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Classes/Screens/Camera/SnapshotServices.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "tests/camera/SingleCamFixture.h"

namespace {

using camtest::SingleCamFixture;
using sb::SingleCamViewController;
using sbtest::FakeServerManager;

// Points the three places a snapshot can end up (the documents folder, the photo album and the
// mail outbox) at subfolders of one temporary directory, so a test can look at the results on
// disk. Those targets are shared by the whole process, not held by the screen, so they are set
// again before each test.
class SingleCamSnapshot : public SingleCamFixture {
 protected:
  void SetUp() override {
    SingleCamFixture::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs without a
    // directory to write to.
    ASSERT_TRUE(folder.isValid());
    SingleCamViewController::documentsFolder() = folder.filePath(QStringLiteral("Documents"));
    sb::PhotoAlbum::shared().setFolder(folder.filePath(QStringLiteral("Album")));
    sb::MailComposer::shared().setOutbox(folder.filePath(QStringLiteral("Outbox")));
    sb::MailComposer::shared().setCanSendMail(true);
  }
  void TearDown() override {
    // The mail switch sits in a shared object and would outlive this test, so it is turned off
    // again here.
    sb::MailComposer::shared().setCanSendMail(false);
    SingleCamFixture::TearDown();
  }

  // Must name the same "Documents" subfolder that SetUp hands to the screen.
  QString snapshotFile() const { return folder.filePath(QStringLiteral("Documents/screenshot.jpg")); }

  // GoogleTest builds a new fixture object for each test, so each one starts with an empty
  // directory, which is removed with the fixture after TearDown.
  QTemporaryDir folder;
};

// The name is the title without slashes, backslashes and control characters, then the time as year
// to second, so 5 March 2024 14:07:09 gives 20240305140709. Dots and spaces stay: "../../etc\x"
// becomes "....etcx", which can no longer climb out of a folder. An empty title leaves the time
// alone.
TEST_F(SingleCamSnapshot, AttachmentNameFromTheTitle) {
  const QDateTime at(QDate(2024, 3, 5), QTime(14, 7, 9));
  const struct {
    const char *title;
    const char *name;
  } kTitles[] = {
      {"Lobby", "Lobby20240305140709.jpg"},
      {"\nLobby\r\n", "Lobby20240305140709.jpg"},
      {"Gate 2/North", "Gate 2North20240305140709.jpg"},
      {"../../etc\\x", "....etcx20240305140709.jpg"},
      {"Cam\x01\tA\x7f", "CamA20240305140709.jpg"},
      {"", "20240305140709.jpg"},
  };
  for (const auto &row : kTitles)
    EXPECT_EQ(SingleCamViewController::snapshotFileName(QString::fromUtf8(row.title), at),
              QString::fromLatin1(row.name))
        << row.title;
}

TEST_F(SingleCamSnapshot, SaveOverwritesTheFileAndFillsTheAlbum) {
  openSite(3);
  SingleCamViewController *screen = openLive(1);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->eViewModeType(), SingleCamViewController::kDigitalPtz);

  // Two rounds show the difference between the targets: the one file is replaced while the album
  // grows, holding 1 picture after the first round and 2 after the second.
  for (int n = 1; n <= 2; ++n) {
    manager->pumpFrames(1);
    // The toolbar's snapshot button opens the choice.
    sb::BarButtonItem *button = screen->toolbarItems().value(11);
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->accessibleName(), QStringLiteral("E02_Snapshot_48x48_nor.png"));
    button->trigger();
    sb::AlertController *choice = screen->snapshotController();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(screen->eActionType(), SingleCamViewController::kSnapshotAction);
    // The default device here gets the tablet's choice: two cancel buttons come first, so "Save"
    // is at 2.
    ASSERT_EQ(choice->actionCount(), 4);
    EXPECT_EQ(choice->actionTitle(2), QStringLiteral("Save"));
    ASSERT_TRUE(choice->dismissWithIndex(2));
    settle();
    EXPECT_EQ(screen->eActionType(), SingleCamViewController::kNoAction);
    EXPECT_TRUE(screen->isHideTimerRunning());
    EXPECT_TRUE(screen->flashView() && screen->flashView()->isVisible());
    QImage saved(snapshotFile());
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(FakeServerManager::kWidth, FakeServerManager::kHeight));
    // The first bar is white, the second yellow: the picture is the frame.
    EXPECT_LE(livetest::channelDistance(saved.pixel(4, 4), qRgb(235, 235, 235)), 24);
    // High red with low blue tells yellow from the white bar beside it; the limits are loose
    // because JPEG does not keep colours exactly.
    EXPECT_GT(qRed(saved.pixel(12, 4)), 180);
    EXPECT_LT(qBlue(saved.pixel(12, 4)), 60);
    EXPECT_EQ(sb::PhotoAlbum::shared().pictures().size(), n);
  }

  // With the camera's frame lost nothing is saved.
  QFile::remove(snapshotFile());
  // The file from the loop was removed first, so its absence below shows that this call wrote
  // nothing; the album likewise stays at 2.
  live->resetImageOfCamIndex(1);
  EXPECT_FALSE(screen->snapshotToFile());
  EXPECT_FALSE(QFile::exists(snapshotFile()));
  EXPECT_EQ(sb::PhotoAlbum::shared().pictures().size(), 2);
}

// A saved snapshot flashes white: the flash fades in for a second, then out
// for a second, and goes (the timers run twice as fast here).
TEST_F(SingleCamSnapshot, TheFlashFadesInThenOut) {
  openSite(3);
  SingleCamViewController *screen = openLive(1);
  ASSERT_NE(screen, nullptr);
  manager->pumpFrames(1);
  sb::TimerService::setScale(0.5);
  ASSERT_TRUE(screen->snapshotToFile());
  ASSERT_TRUE(screen->flashView() && screen->flashView()->isVisible());
  // Taken before the event loop runs again, so the first sample must be exactly 0.
  std::vector<qreal> seen{screen->flashOpacity()};
  // The condition doubles as the sampler: each poll records the opacity until the flash is hidden.
  ASSERT_TRUE(livetest::runUntil([&] {
    seen.push_back(screen->flashOpacity());
    return !screen->flashView()->isVisible();
  }));
  // The highest sample splits the record into a rising and a falling part.
  const auto peak = std::max_element(seen.begin(), seen.end());
  EXPECT_GE(*peak, 0.9);
  EXPECT_DOUBLE_EQ(seen.front(), 0.0);
  // Leaves out values near both ends, so a flash that merely jumps, such as 0, 1, 0, reaches the
  // peak but fails both checks below.
  const auto between = [](qreal v) { return v > 0.2 && v < 0.8; };
  EXPECT_TRUE(std::any_of(seen.begin(), peak, between)) << "no fade in";
  EXPECT_TRUE(std::any_of(peak, seen.end(), between)) << "no fade out";
  EXPECT_EQ(screen->flashOpacity(), 0.0);
}

TEST_F(SingleCamSnapshot, TheTabletOffersAPopoverWithDefaultCancelFirst) {
  using Style = sb::AlertController::ActionStyle;
  const struct {
    const char *what;
    sb::DeviceKind kind;
    QSize size;
    QStringList titles;
    QList<Style> styles;
  } kDevices[] = {
      {"tablet",
       sb::DeviceKind::Tablet,
       {768, 1024},
       {"DefaultCancel", "Cancel", "Save", "Send Email"},
       {Style::Cancel, Style::Destructive, Style::Default, Style::Default}},
      {"phone",
       sb::DeviceKind::Phone,
       {320, 480},
       {"Cancel", "Save", "Send Email"},
       {Style::Destructive, Style::Default, Style::Default}},
  };
  // Both devices run through the same steps: open the choice, compare its buttons, cancel it, and
  // check that the screen is back to no action with its hide timer running.
  for (const auto &device : kDevices) {
    SCOPED_TRACE(device.what);
    openSite(3, device.size, device.kind);
    SingleCamViewController *screen = openLive(1);
    ASSERT_NE(screen, nullptr);
    screen->snapshot();
    sb::AlertController *choice = screen->snapshotController();
    ASSERT_NE(choice, nullptr);
    QStringList titles;
    QList<Style> styles;
    for (int i = 0; i < choice->actionCount(); ++i) {
      titles << choice->actionTitle(i);
      styles << choice->actionStyle(i);
    }
    EXPECT_EQ(titles, device.titles);
    EXPECT_EQ(styles, device.styles);
    const bool tablet = device.kind == sb::DeviceKind::Tablet;
    EXPECT_EQ(choice->isPopover(), tablet);
    if (tablet) {
      // Over the whole screen, no arrow: the box in its middle.
      const QRect box(choice->box()->mapToGlobal(QPoint(0, 0)) - screen->mapToGlobal(QPoint(0, 0)),
                      choice->box()->size());
      // Equal margins mean centred. One pixel is allowed for an odd remainder: 467 spare pixels
      // split into 233 and 234.
      EXPECT_NEAR(box.left(), screen->width() - (box.left() + box.width()), 1);
      EXPECT_NEAR(box.top(), screen->height() - (box.top() + box.height()), 1);
      // A click beside it is "DefaultCancel": nothing saved.
      QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(4, 4));
    } else {
      // The phone's list has no "DefaultCancel", so index 0 is "Cancel".
      ASSERT_TRUE(choice->dismissWithIndex(0));
    }
    settle();
    EXPECT_EQ(screen->snapshotController(), nullptr);
    EXPECT_EQ(screen->eActionType(), SingleCamViewController::kNoAction);
    EXPECT_TRUE(screen->isHideTimerRunning());
    EXPECT_FALSE(QFile::exists(snapshotFile()));
    // Drops this device's navigation before the next row opens a site of another size and kind.
    navigation.reset();
    settle();
  }
}

TEST_F(SingleCamSnapshot, MailCarriesThePictureUnderTheScreensName) {
  openSite(2);
  SingleCamViewController *screen = openLive(0);
  ASSERT_NE(screen, nullptr);
  screen->setTitle(QStringLiteral("Hall/West\n"));
  manager->pumpFrames(1);
  // The result is the path of the written message, or empty when none was written.
  const QString message = screen->snapshotToEmail();
  ASSERT_FALSE(message.isEmpty());
  QFile file(message);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("Content-Type: image/jpeg"));
  // The time is the current one here, so only its 14 digits are matched; the slash and line break
  // of the title must be gone.
  const QRegularExpression name(QStringLiteral("filename=\"HallWest\\d{14}\\.jpg\""));
  EXPECT_TRUE(name.match(QString::fromLatin1(text)).hasMatch()) << text.left(600).toStdString();

  // Without mail nothing is written.
  sb::MailComposer::shared().setCanSendMail(false);
  // A fresh frame is supplied so that the empty result comes from mail being off, not from a
  // missing picture.
  manager->pumpFrames(1);
  EXPECT_TRUE(screen->snapshotToEmail().isEmpty());
  // The one file is the message sent above.
  EXPECT_EQ(QDir(folder.filePath(QStringLiteral("Outbox"))).entryList(QDir::Files).size(), 1);
}

}  // namespace
