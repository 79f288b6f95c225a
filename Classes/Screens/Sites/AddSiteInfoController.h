// The "Add New" chooser: whether the user adds a site ("Server", the site
// form for a new record) or a My View ("View", the My View editor). Either
// is pushed over the chooser; Cancel closes the chooser.
#pragma once

#include <QPointer>

#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class BarButtonItem;
class SiteListController;

class AddSiteInfoController : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  explicit AddSiteInfoController(QWidget *parent = nullptr);

  void setFavoriteSite(SiteListController *list) { favoriteSite_ = list; }
  void cancel();
  BarButtonItem *cancelItem() const { return cancelItem_; }
  TableView *tableView() const { return table_; }

  // TableViewDataSource
  int numberOfSections(TableView *) override { return 1; }
  int numberOfRows(TableView *, int) override { return 2; }
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  QString titleForHeader(TableView *, int) override { return QStringLiteral("Add..."); }
  // TableViewDelegate
  void didSelectRow(TableView *, IndexPath path) override;

 protected:
  void viewDidLoad() override;

 private:
  QPointer<SiteListController> favoriteSite_;
  TableView *table_ = nullptr;
  BarButtonItem *cancelItem_ = nullptr;
};

}  // namespace sb
