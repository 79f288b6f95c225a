// The site form: a stored site's name, address, live streaming port,
// playback port, user name and password, one text row each. Save checks the
// entries (SiteFormCheck), refuses a second site of the same account and
// stores the record through the site list; an edited site that now names
// another server or account also leaves every My View, has its old push
// registration queued for removal and loses its stored events.
//
// What the user types stays in the form until Save: the record, which the
// site list and an open session share, takes the new values (the password
// among them) only when the user saves them, so that leaving the form, or
// the client ending while it is open, stores nothing half-typed.
#pragma once

#include <QPointer>
#include <QVector>
#include <memory>

#include "Classes/Records/ServerInfo.h"
#include "Classes/Rules/SiteFormCheck.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class BarButtonItem;
class EditableDetailCell;
class SiteListController;

class SiteInfoController : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  // The rows, by section, which is also their text field's tag.
  enum Tag { kName = 0, kAddress, kPort, kPlaybackPort, kUserName, kPassword, kTagCount };

  explicit SiteInfoController(QWidget *parent = nullptr);
  ~SiteInfoController() override;

  void setServerInfo(std::shared_ptr<ServerInfo> site);
  std::shared_ptr<ServerInfo> serverInfo() const { return serverInfo_; }
  void setFavoriteSite(SiteListController *list) { favoriteSite_ = list; }
  void setIsAdding(bool adding) { isAdding_ = adding; }
  bool isAdding() const { return isAdding_; }

  // Save, and the way out without saving: Cancel when the form is the first
  // screen of its stack, else Back.
  void save();
  void cancel();
  void back();
  BarButtonItem *saveItem() const { return saveItem_; }
  BarButtonItem *leftItem() const { return leftItem_; }

  // True when the entries pass every check; else the warning is shown.
  bool checkInfo();
  // The entries into the record.
  void loadCellInfos();
  void popWarning(const QString &message);

  bool bSaving() const { return bSaving_; }
  bool isChangeSettings() const { return isChangeSettings_; }
  const ServerInfo &backupInfo() const { return backupInfo_; }
  // The row of a tag as built now, or null.
  EditableDetailCell *cellForTag(int tag) const;
  // The entries as the form holds them.
  const SiteFormEntries &entries() const { return entries_; }

  // TableViewDataSource
  int numberOfSections(TableView *) override { return kTagCount; }
  int numberOfRows(TableView *, int) override { return 1; }
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  QString titleForHeader(TableView *, int section) override;

 protected:
  void viewDidLoad() override;
  void viewWillAppear() override;
  void viewWillDisappear() override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void fillFromRecord();
  void takeText(int tag);
  void returnPressed(int tag);
  void fieldFocused(int tag);
  void placeFields();
  int fieldWidth() const;
  QString &entry(int tag);

  std::shared_ptr<ServerInfo> serverInfo_;
  QPointer<SiteListController> favoriteSite_;
  bool isAdding_ = false;
  bool bSaving_ = true;
  bool isChangeSettings_ = false;
  ServerInfo backupInfo_;
  // The by-ID identity as the form was last shown, for the duplicate check.
  QString shownServerID_P2P_;
  QString shownUserName_P2P_;
  SiteFormEntries entries_;
  TableView *table_ = nullptr;
  BarButtonItem *saveItem_ = nullptr;
  BarButtonItem *leftItem_ = nullptr;
  QVector<EditableDetailCell *> cells_;
};

}  // namespace sb
