/*
 * Shows an upload row, a download row and a logout button, and puts a question in front of each of
 * the three actions. A tap goes through ask(), whose OK calls the matching member function. The
 * two transfers copy what they need on the main thread, let runRequest call the service on the
 * worker, and return a closure that touches the screen back on the main thread. The lists
 * themselves belong to the site list's store, reached through parent_, which turns null when that
 * screen goes and is therefore tested before use.
 */
#include "Classes/Screens/Account/SyncProfileController1.h"

#include <QFileInfo>

#include "Classes/Account/ProfileFile.h"
#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/SecretStore.h"
#include "Classes/Screens/Sites/AppShell.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

SyncProfileController1::SyncProfileController1(SiteListController *parent,
                                               std::shared_ptr<const AccountService> service,
                                               std::shared_ptr<Basicinfo> account, QWidget *widgetParent)
    : AccountFormScreen(std::move(service), widgetParent), parent_(parent), basicInfo_(std::move(account)) {
  setTitle(localized(QStringLiteral("My Account")));
  // uploadData and downloadData dereference basicInfo_ without a test, so a null account is
  // replaced by an empty one here.
  if (!basicInfo_) basicInfo_ = std::make_shared<Basicinfo>();
  // Without a site list the path stays empty; uploadData returns before reading it in that case.
  if (parent_) tempPath_ = parent_->store().pathForDocumentWithName(QLatin1String(SiteStore::kProfileFile));
}

void SyncProfileController1::viewDidLoad() {
  AccountFormScreen::viewDidLoad();
  const bool tablet = DeviceProfile::instance()->isTablet();
  backItem_ = new BarButtonItem(localized(QStringLiteral("Back")));
  backItem_->setAccessibleName(tablet ? QStringLiteral("Back_48x48_nor.png") : QStringLiteral("Back_32x32_nor.png"));
  // The profile sits on its navigation stack as one screen among others, so leaving it pops that
  // one screen, where close() would end a whole modal stack.
  connect(backItem_, &BarButtonItem::triggered, this, [this] {
    if (NavigationController *nav = navigationController()) nav->pop();
  });
  setLeftBarItem(backItem_);
  logoutItem_ = new BarButtonItem(localized(QStringLiteral("Logout")));
  logoutItem_->setAccessibleName(tablet ? QStringLiteral("logout_48x48_nor.png")
                                        : QStringLiteral("logout_32x32_nor.png"));
  connect(logoutItem_, &BarButtonItem::triggered, this, &SyncProfileController1::askLogout);
  setRightBarItem(logoutItem_);
}

TableCell *SyncProfileController1::cellForRow(TableView *, IndexPath path) {
  auto *cell = new TableCell(localized(path.row == kUpload ? QStringLiteral("Upload Setting to the cloud")
                                                           : QStringLiteral("Download Setting to device")));
  cell->setAccessory(TableCell::Accessory::Disclosure);
  return cell;
}

void SyncProfileController1::didSelectRow(TableView *, IndexPath path) {
  if (path.row == kUpload) askUpload();
  if (path.row == kDownload) askDownload();
}

// Opens at most one question at a time. question_ is a QPointer, so it reads null again once the
// alert is destroyed, and that lets the next question through. "Close" has no handler, so choosing
// it runs nothing.
void SyncProfileController1::ask(const char *text, void (SyncProfileController1::*action)()) {
  if (isBusy() || question_) return;
  auto *alert = new AlertController(localized(QStringLiteral("Warning Message")), localized(QString::fromUtf8(text)));
  alert->addAction(localized(QStringLiteral("Close")), AlertController::ActionStyle::Cancel);
  alert->addAction(localized(QStringLiteral("OK")), AlertController::ActionStyle::Default,
                   [this, action] { (this->*action)(); });
  question_ = alert;
  alert->show(this);
}

void SyncProfileController1::askLogout() {
  ask("Are you sure to logout current account?", &SyncProfileController1::logout);
}
void SyncProfileController1::askUpload() {
  ask("Are you sure to upload current settings to cloud?", &SyncProfileController1::uploadData);
}
void SyncProfileController1::askDownload() {
  ask("Are you sure to download cloud settings to current device?", &SyncProfileController1::downloadData);
}

void SyncProfileController1::logout() {
  // The site list is told first, while this screen still exists; the pop comes last because it may
  // take the screen away.
  if (parent_) parent_->changeLoginStatus(false);
  if (NavigationController *nav = navigationController()) nav->pop();
}

void SyncProfileController1::uploadData() {
  // ask() tested isBusy() when the question opened, but the action runs later, on OK, and can also
  // be called directly, so it tests again.
  if (isBusy() || !parent_) return;
  // The profile carries every site's password in the clear: it is built
  // from the present lists for each upload and sent from memory, never
  // written to disk. A copy an earlier version left went at the start;
  // one put there since goes now.
  if (QFileInfo::exists(tempPath_)) SecretStore::eraseFile(tempPath_);
  // The lists are read here, on the main thread, and the worker receives only the finished bytes.
  // A site edited while the upload runs neither disturbs it nor gets into it.
  const QByteArray file =
      ProfileFile::generate(parent_->store().displayedObjects(), parent_->store().displayedMyView());
  // Copied by value so that the worker doesn't read the account object shared with other owners.
  const Basicinfo account = *basicInfo_;
  // The closure's own shared pointer keeps the service alive until the request ends, even when the
  // screen goes earlier.
  auto service = service_;
  // The outer function runs on the worker and must leave the screen alone; `this` is used only in
  // the function it returns, which runs on the main thread and is dropped if the screen went
  // first.
  runRequest([this, service, account, file]() -> std::function<void()> {
    const AccountService::Outcome outcome = service->upload(account, file);
    return [this, outcome] { showMessage(outcome.message); };
  });
}

void SyncProfileController1::downloadData() {
  // No test of parent_ is needed yet: replaceLists makes it when the answer arrives, since the
  // site list may go in the meantime.
  if (isBusy()) return;
  const Basicinfo account = *basicInfo_;
  auto service = service_;
  runRequest([this, service, account]() -> std::function<void()> {
    const AccountService::Download download = service->download(account);
    return [this, download] {
      if (!download.ok) {
        showMessage(download.message);
        return;
      }
      replaceLists(download.profile);
    };
  });
}

// Parses the whole profile before touching the store, so an unreadable answer can't cost the user
// the present lists. The device kind goes into the parse as well.
void SyncProfileController1::replaceLists(const QByteArray &profile) {
  const auto read = ProfileFile::parse(profile, DeviceProfile::instance()->isTablet());
  if (!read) {
    // Not a profile: the stored lists stay as they are.
    showMessage(QString::fromUtf8(AccountService::kNoData));
    return;
  }
  if (parent_) {
    SiteStore &store = parent_->store();
    AppShell *shell = AppShell::current();
    // The store hands back sites through this callback, and the shell drops the events belonging
    // to each. The shell may be null, and then only the lists change.
    store.clearandSaveData(read->sites, read->views, [shell](const std::shared_ptr<ServerInfo> &site) {
      if (shell) shell->removeEventListByServerInfo(*site);
    });
    // Saved once after the replacement instead of once per site in the callback.
    if (shell) shell->saveEventList();
    store.save();
    // The site list's table still shows rows of the old lists until it is reloaded.
    if (parent_->tableView()) parent_->tableView()->reloadData();
  }
  showMessage(QStringLiteral("Download setting Susccessfully!"));
}

}  // namespace sb
