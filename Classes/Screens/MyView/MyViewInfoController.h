// The first screen of the My View editor: the view's name. OK with a name
// goes on to the server screen; Cancel closes the editor and, for a view
// being edited, puts back the name and cameras it had when the screen
// loaded. The site list opens the editor through the two functions below.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <memory>

#include "Classes/Bridge/BridgeServices.h"
#include "Classes/Records/MyViewInfo.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class BarButtonItem;
class NavigationController;
class SiteListController;

class MyViewInfoController : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  explicit MyViewInfoController(BridgeServices services = {}, QWidget *parent = nullptr);
  ~MyViewInfoController() override;

  // Editing: the name screen for the list's own record `view`, in a new
  // modal stack over the site list's.
  static MyViewInfoController *presentEditor(SiteListController *list, std::shared_ptr<MyViewInfo> view,
                                             BridgeServices services = {});
  // Creating: a new view's name screen pushed onto `stack` (the "Add New"
  // screen's own).
  static MyViewInfoController *pushForAdding(NavigationController *stack, SiteListController *list,
                                             BridgeServices services = {});

  void setMyviewInfo(std::shared_ptr<MyViewInfo> view) { myviewInfo_ = std::move(view); }
  const std::shared_ptr<MyViewInfo> &myviewInfo() const { return myviewInfo_; }
  const MyViewInfo &backupMyviewInfo() const { return backupMyviewInfo_; }
  void setFavoriteSite(SiteListController *list) { favoriteSite_ = list; }
  void setIsAdding(bool adding) { isAdding_ = adding; }
  bool isAdding() const { return isAdding_; }
  bool bSaving() const { return bSaving_; }

  QLineEdit *nameField() const { return nameField_; }
  TableView *tableView() const { return table_; }
  BarButtonItem *backItem() const { return backItem_; }
  BarButtonItem *cancelItem() const { return cancelItem_; }

  void next();
  void back();
  void cancel();
  // Sizes the name field for the device and its orientation.
  void resizeViewWithOrientation();

  // TableViewDataSource / TableViewDelegate
  int numberOfSections(TableView *) override { return 2; }
  int numberOfRows(TableView *, int) override { return 1; }
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  QString titleForHeader(TableView *, int section) override;
  void didSelectRow(TableView *, IndexPath path) override;

 protected:
  void viewDidLoad() override;

 private:
  void textFieldDidEndEditing();

  BridgeServices services_;
  std::shared_ptr<MyViewInfo> myviewInfo_;
  MyViewInfo backupMyviewInfo_;
  SiteListController *favoriteSite_ = nullptr;
  bool isAdding_ = false;
  bool bSaving_ = true;
  TableView *table_ = nullptr;
  QPointer<QLineEdit> nameField_;
  BarButtonItem *backItem_ = nullptr;
  BarButtonItem *cancelItem_ = nullptr;
};

}  // namespace sb
