// "My Account": the logged-in account's profile. Upload sends the site
// list and the My Views as "userData.xml", from memory; download fetches
// the stored profile and, when it reads as one, replaces both lists with
// it. The logout resets the stored account. Each action asks first.
#pragma once

#include <QPointer>

#include "Classes/Screens/Account/AccountFormScreen.h"

namespace sb {

class BarButtonItem;
class SiteListController;

class SyncProfileController1 : public AccountFormScreen {
  Q_OBJECT

 public:
  enum Row { kUpload, kDownload };

  SyncProfileController1(SiteListController *parent, std::shared_ptr<const AccountService> service,
                         std::shared_ptr<Basicinfo> account, QWidget *widgetParent = nullptr);

  BarButtonItem *backItem() const { return backItem_; }
  BarButtonItem *logoutItem() const { return logoutItem_; }
  // The full path of "userData.xml" in the documents folder, where earlier
  // versions left the profile: an upload erases it.
  QString tempPath() const { return tempPath_; }
  // The question before each action (its OK runs the action).
  AlertController *question() const { return question_; }

  void askLogout();
  void askUpload();
  void askDownload();
  // The actions themselves.
  void logout();
  void uploadData();
  void downloadData();

  int numberOfSections(TableView *) override { return 1; }
  int numberOfRows(TableView *, int) override { return 2; }
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  void didSelectRow(TableView *, IndexPath path) override;

 protected:
  void viewDidLoad() override;

 private:
  void ask(const char *text, void (SyncProfileController1::*action)());
  void replaceLists(const QByteArray &profile);

  QPointer<SiteListController> parent_;
  std::shared_ptr<Basicinfo> basicInfo_;
  QString tempPath_;
  BarButtonItem *backItem_ = nullptr;
  BarButtonItem *logoutItem_ = nullptr;
  QPointer<AlertController> question_;
};

}  // namespace sb
