/*
 * Edits one site record through a table with a section for each entry. The record fills entries_,
 * the cells are built from entries_, and typed text flows back there through textChanged; the
 * record itself is not written until save() has passed checkInfo(). A backup taken at load serves
 * two ends: leaving without saving restores from it, and saving compares with it to learn whether
 * the site now names another server. In that case what was kept for the old server is removed
 * before the store is written and the form closes.
 */
#include "Classes/Screens/Sites/SiteInfoController.h"

#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Screens/Sites/AppShell.h"
#include "Classes/Screens/Sites/EditableDetailCell.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/Utility/IPv4Address.h"

namespace sb {

namespace {

struct RowText {
  const char *header;
  const char *placeholder;
};

// Indexed by the tag, which is also the section number, so the order here must follow the tags.
const RowText kRows[SiteInfoController::kTagCount] = {
    {"Server Name", "Optional Server Name"}, {"Server Address", "Server IP"}, {"Live Streaming Port", "Server Port"},
    {"Playback Port", "Playback Port"},      {"Username", "Username"},        {"Password", "User Password"},
};

QString dottedCanonical(const QString &text) {
  // The bytes need a name of their own: constData() points into them and they must live through
  // the call. The function is handed to checkEntries() as its address normaliser.
  const QByteArray bytes = text.toUtf8();
  return QString::fromUtf8(normalizeIPv4Address(bytes.constData()));
}

// Collects the fields by which two records are compared. Site name, passwords and playback port
// are not among them, so records that differ in these alone have equal identities.
SiteIdentity identityOf(const ServerInfo &site) {
  SiteIdentity id;
  id.connectionType = site.connectionType;
  id.serverIP = site.serverIP;
  id.serverPort = site.serverPort;
  id.userName = site.userName;
  id.serverID_P2P = site.serverID_P2P;
  id.userName_P2P = site.userName_P2P;
  return id;
}

// The fields the copy keeps, and what leaving without saving restores.
void copyKeptFields(const ServerInfo &from, ServerInfo &to, bool withServerID) {
  to.serverIP = from.serverIP;
  to.serverPort = from.serverPort;
  to.serverPlaybackPort = from.serverPlaybackPort;
  to.userName = from.userName;
  to.userPassword = from.userPassword;
  to.serverName = from.serverName;
  to.serverID_P2P = from.serverID_P2P;
  to.connectionType = from.connectionType;
  to.serverName_P2P = from.serverName_P2P;
  to.userName_P2P = from.userName_P2P;
  to.userPassword_P2P = from.userPassword_P2P;
  to.serverType = from.serverType;
  // The backup takes the server ID too, as the old server is later addressed through it; cancel()
  // and back() pass false and leave the record's own ID as it is.
  if (withServerID) to.serverID = from.serverID;
}

}  // namespace

// One null slot per tag, filled as the table asks for cells; code that walks the slots must expect
// nulls.
SiteInfoController::SiteInfoController(QWidget *parent) : Screen(parent), cells_(kTagCount, nullptr) {
  setTitle(QStringLiteral("Add Server"));
}

SiteInfoController::~SiteInfoController() = default;

// Before the view is loaded there is no table to fill, and viewDidLoad() does it later.
void SiteInfoController::setServerInfo(std::shared_ptr<ServerInfo> site) {
  serverInfo_ = std::move(site);
  if (isViewLoaded()) fillFromRecord();
}

// Returns a reference, so callers both read and write the entry through it. Tags without a case of
// their own end at the password.
QString &SiteInfoController::entry(int tag) {
  switch (tag) {
    case kName:
      return entries_.name;
    case kAddress:
      return entries_.address;
    case kPort:
      return entries_.port;
    case kPlaybackPort:
      return entries_.playbackPort;
    case kUserName:
      return entries_.userName;
    default:
      return entries_.password;
  }
}

void SiteInfoController::viewDidLoad() {
  if (!serverInfo_) serverInfo_ = std::make_shared<ServerInfo>();
  saveItem_ = new BarButtonItem(QStringLiteral("Save"));
  saveItem_->setStyle(BarButtonItem::Style::Done);
  saveItem_->setAccessibleName(QStringLiteral("Save"));
  connect(saveItem_, &BarButtonItem::triggered, this, &SiteInfoController::save);
  setRightBarItem(saveItem_);
  NavigationController *nav = navigationController();
  // As the root of its stack the form closes the whole modal with Cancel; pushed over another
  // screen, such as the "Add New" chooser, it gets Back and returns there.
  const bool first = !nav || nav->rootScreen() == this;
  leftItem_ = new BarButtonItem(first ? QStringLiteral("Cancel") : QStringLiteral("Back"));
  leftItem_->setAccessibleName(first ? QStringLiteral("Cancel") : QStringLiteral("Back"));
  connect(leftItem_, &BarButtonItem::triggered, this, first ? &SiteInfoController::cancel : &SiteInfoController::back);
  setLeftBarItem(leftItem_);

  // Taken before the user can change a thing, so it holds the site as it was stored.
  copyKeptFields(*serverInfo_, backupInfo_, true);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  table_ = new TableView(TableView::Style::Grouped, this);
  table_->setDataSource(this);
  table_->setDelegate(this);
  table_->setRowHeight(EditableDetailCell::rowHeight());
  layout->addWidget(table_);
  connect(DeviceProfile::instance(), &DeviceProfile::changed, this, &SiteInfoController::placeFields);
  fillFromRecord();
}

void SiteInfoController::fillFromRecord() {
  const ServerInfo &site = *serverInfo_;
  entries_ = {site.serverName,         site.serverIP, site.serverPort,
              site.serverPlaybackPort, site.userName, site.userPassword};
  // These two have no row in the form; they are kept beside the entries for the duplicate check.
  shownServerID_P2P_ = site.serverID_P2P;
  shownUserName_P2P_ = site.userName_P2P;
  if (table_) table_->reloadData();
}

void SiteInfoController::viewWillAppear() {
  fillFromRecord();
  // Focus is set after the fill, because the reload asks for new cells and an earlier focus would
  // sit in an old one.
  if (EditableDetailCell *name = cellForTag(kName)) name->textField()->setFocus();
}

void SiteInfoController::viewWillDisappear() {
  for (EditableDetailCell *cell : cells_)
    if (cell && cell->textField()->hasFocus()) cell->textField()->clearFocus();
}

QString SiteInfoController::titleForHeader(TableView *, int section) {
  return section >= 0 && section < kTagCount ? QString::fromUtf8(kRows[section].header) : QString();
}

TableCell *SiteInfoController::cellForRow(TableView *, IndexPath path) {
  const int tag = path.section;
  auto *cell = new EditableDetailCell;
  QLineEdit *field = cell->textField();
  field->setProperty("tag", tag);
  field->setPlaceholderText(QString::fromUtf8(kRows[tag].placeholder));
  // The text is set before textChanged is connected, so filling a new cell does not write back
  // into the entries.
  field->setText(entry(tag));
  if (tag == kPassword) field->setEchoMode(QLineEdit::Password);
  if (tag == kPort || tag == kPlaybackPort) field->setInputMethodHints(Qt::ImhPreferNumbers);
  // Added to the present hints, so the number hint of the port fields is kept.
  field->setInputMethodHints(field->inputMethodHints() | Qt::ImhNoAutoUppercase);
  field->installEventFilter(this);
  // textChanged also fires for setText(), so text the form itself puts in a field reaches the
  // entries as well.
  connect(field, &QLineEdit::textChanged, this, [this, tag] { takeText(tag); });
  connect(field, &QLineEdit::returnPressed, this, [this, tag] { returnPressed(tag); });
  cell->setFieldWidth(fieldWidth());
  cells_[tag] = cell;
  return cell;
}

EditableDetailCell *SiteInfoController::cellForTag(int tag) const {
  return tag >= 0 && tag < cells_.size() ? cells_[tag] : nullptr;
}

void SiteInfoController::takeText(int tag) {
  if (EditableDetailCell *cell = cellForTag(tag)) entry(tag) = cell->textField()->text();
}

void SiteInfoController::fieldFocused(int tag) {
  // Each section has a single row, so the tag names the section and the row is 0.
  table_->scrollToRow({tag, 0});
  // The password is the last field: its return key ends the editing instead of moving on.
  if (tag == kPassword) cellForTag(tag)->setReturnKey(EditableDetailCell::ReturnKey::Done);
}

void SiteInfoController::returnPressed(int tag) {
  EditableDetailCell *cell = cellForTag(tag);
  if (!cell) return;
  if (cell->returnKey() == EditableDetailCell::ReturnKey::Done) {
    cell->textField()->clearFocus();
    return;
  }
  // From the user name this goes to the password. Past the last tag cellForTag() gives null and
  // the focus stays.
  if (EditableDetailCell *next = cellForTag(tag + 1)) next->textField()->setFocus();
}

bool SiteInfoController::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::FocusIn) {
    // The property set in cellForRow() tells a form field from other watched objects.
    const QVariant tag = watched->property("tag");
    if (tag.isValid()) fieldFocused(tag.toInt());
  }
  return Screen::eventFilter(watched, event);
}

// The width wished for, which the cell still cuts to its row. A phone 375 points wide gives 315; a
// tablet gives 900 in landscape and 640 upright.
int SiteInfoController::fieldWidth() const {
  const DeviceProfile *profile = DeviceProfile::instance();
  if (profile->isTablet()) return profile->isLandscape() ? 900 : 640;
  return profile->size().width() - 60;
}

void SiteInfoController::placeFields() {
  for (EditableDetailCell *cell : cells_)
    if (cell) cell->setFieldWidth(fieldWidth());
}

void SiteInfoController::resizeEvent(QResizeEvent *event) {
  Screen::resizeEvent(event);
  placeFields();
}

void SiteInfoController::popWarning(const QString &message) {
  auto *alert = new AlertController(QStringLiteral("Warning Message"), message);
  alert->addAction(QStringLiteral("OK"), AlertController::ActionStyle::Cancel);
  alert->show(this);
}

// Checks a copy of the entries, writes the canonical texts back, then looks for another site with
// the same identity. The first warning found is shown and ends the check with false; the record is
// not touched here.
bool SiteInfoController::checkInfo() {
  SiteFormEntries checked = entries_;
  const QString warning = SiteFormCheck::checkEntries(checked, dottedCanonical);
  // The canonical texts replace what was typed, as far as the checks got.
  for (int tag : {kAddress, kPort, kPlaybackPort}) {
    const QString &now = tag == kAddress ? checked.address : tag == kPort ? checked.port : checked.playbackPort;
    // An empty result is not written back, so a field does not lose what the user typed.
    if (now != entry(tag) && !now.isEmpty()) {
      if (EditableDetailCell *cell = cellForTag(tag)) cell->textField()->setText(now);
      entry(tag) = now;
    }
  }
  if (!warning.isEmpty()) {
    popWarning(warning);
    return false;
  }
  // Starts from the record for its connection type, which the form does not offer, and then takes
  // the values now in the form.
  SiteIdentity self = identityOf(*serverInfo_);
  self.serverIP = entries_.address;
  self.serverPort = entries_.port;
  self.userName = entries_.userName;
  self.serverID_P2P = shownServerID_P2P_;
  self.userName_P2P = shownUserName_P2P_;
  QVector<SiteIdentity> others;
  if (favoriteSite_) {
    for (const auto &site : favoriteSite_->store().displayedObjects())
      if (site && site != serverInfo_) others << identityOf(*site);
  }
  const QString duplicate = SiteFormCheck::checkDuplicate(self, others);
  if (!duplicate.isEmpty()) {
    popWarning(duplicate);
    return false;
  }
  return true;
}

// Moves the entries into the record and notes whether the site's identity changed. Address, port
// and user name are compared with the backup; a new name, playback port or password does not count
// as a change of server. The flag is combined with its old value, so a later field that is
// unchanged cannot clear it.
void SiteInfoController::loadCellInfos() {
  ServerInfo &site = *serverInfo_;
  for (int tag = 0; tag < kTagCount; ++tag) {
    if (!cellForTag(tag)) continue;
    const QString text = entry(tag);
    switch (tag) {
      case kName:
        if (text.isEmpty()) {
          // A site without a name is called by its address. The record is then given
          // entries_.name, since the local text was read before this and is still empty.
          entries_.name = entries_.address;
          if (EditableDetailCell *cell = cellForTag(kName)) cell->textField()->setText(entries_.address);
        }
        site.serverName = entries_.name;
        break;
      case kAddress:
        isChangeSettings_ = isChangeSettings_ || text != backupInfo_.serverIP;
        site.serverIP = text;
        break;
      case kPort:
        isChangeSettings_ = isChangeSettings_ || text != backupInfo_.serverPort;
        site.serverPort = text;
        break;
      case kPlaybackPort:
        site.serverPlaybackPort = text;
        break;
      case kUserName:
        isChangeSettings_ = isChangeSettings_ || text != backupInfo_.userName;
        site.userName = text;
        break;
      case kPassword:
        site.userPassword = text;
        break;
    }
  }
}

// Stores the form and closes it. A new record is added to the list and the list is set to show its
// sites. For an existing one, moving the port from 80 to 8080 sets isChangeSettings_, so the old
// server's traces are removed and its type and ID reset; a new name alone goes straight to the
// store's save().
void SiteInfoController::save() {
  if (!checkInfo()) return;
  loadCellInfos();
  SiteListController *list = favoriteSite_;
  if (isAdding_) {
    if (list) {
      list->store().addObject(serverInfo_);
      list->setIsShowMyServer(true);
      list->setIsShowMyView(false);
    }
  } else {
    ServerInfo &site = *serverInfo_;
    if (isChangeSettings_) {
      // The backup is passed because the record already holds the new values and would no longer
      // match the cameras kept under the old ones.
      if (list) list->removeMyServerInMyView(backupInfo_);
      site.serverPushNotificationEnable = 1;
      site.serverType = 0;
    }
    if (isChangeSettings_ || site.connectionType != backupInfo_.connectionType) {
      // The old server may still hold this device's push registration.
      if (list) list->store().unRegPushServer(std::make_shared<ServerInfo>(backupInfo_), serverInfo_);
      if (AppShell *shell = AppShell::current()) {
        shell->removeEventListByServerInfo(backupInfo_);
        shell->saveEventList();
      }
      // The ID belonged to the old server. The calls above still find it in the backup, which has
      // its own copy.
      site.serverID.clear();
    }
    // Written last, so the store saves the record with its resets included.
    if (list) list->store().save();
  }
  if (NavigationController *nav = navigationController()) nav->dismissModal();
}

void SiteInfoController::cancel() {
  bSaving_ = false;
  // Restored in place, because the record is shared with the one who handed it to the form.
  copyKeptFields(backupInfo_, *serverInfo_, false);
  if (NavigationController *nav = navigationController()) nav->dismissModal();
}

void SiteInfoController::back() {
  bSaving_ = false;
  copyKeptFields(backupInfo_, *serverInfo_, false);
  // The same restore as in cancel(), but just this screen goes and the one below it shows again.
  if (NavigationController *nav = navigationController()) nav->pop();
}

}  // namespace sb
