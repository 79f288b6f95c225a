/*
 * Offers two rows and pushes the screen that belongs to the tapped one. The server row makes the
 * site form here around an empty record; the view row asks the site list for the editor, since the
 * list knows how to build it. Nothing is stored by the chooser itself: the pushed form adds its
 * record when it is saved.
 */
#include "Classes/Screens/Sites/AddSiteInfoController.h"

#include <QVBoxLayout>

#include "Classes/Screens/Sites/SiteInfoController.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

AddSiteInfoController::AddSiteInfoController(QWidget *parent) : Screen(parent) { setTitle(QStringLiteral("Add New")); }

void AddSiteInfoController::viewDidLoad() {
  cancelItem_ = new BarButtonItem(QStringLiteral("Cancel"));
  cancelItem_->setAccessibleName(QStringLiteral("Cancel"));
  connect(cancelItem_, &BarButtonItem::triggered, this, &AddSiteInfoController::cancel);
  setRightBarItem(cancelItem_);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  table_ = new TableView(TableView::Style::Grouped, this);
  table_->setDataSource(this);
  table_->setDelegate(this);
  layout->addWidget(table_);
  table_->reloadData();
}

TableCell *AddSiteInfoController::cellForRow(TableView *, IndexPath path) {
  auto *cell = new TableCell(path.row == 0 ? QStringLiteral("Server") : QStringLiteral("View"));
  cell->setAccessory(TableCell::Accessory::Disclosure);
  return cell;
}

void AddSiteInfoController::didSelectRow(TableView *, IndexPath path) {
  NavigationController *nav = navigationController();
  // Checked before anything is made, so no form is left without a stack to own it.
  if (!nav) return;
  if (path.row == 0) {
    auto *form = new SiteInfoController;
    // The form gets its record before the push, because its viewDidLoad() reads it.
    form->setServerInfo(std::make_shared<ServerInfo>());
    form->setIsAdding(true);
    form->setFavoriteSite(favoriteSite_);
    nav->push(form);
    return;
  }
  // The list is held by a guarded pointer that turns null once it is deleted; then, or when no
  // editor comes back, the tap does nothing.
  if (favoriteSite_) {
    if (Screen *editor = favoriteSite_->makeMyViewEditor(std::make_shared<MyViewInfo>(), true)) nav->push(editor);
  }
}

void AddSiteInfoController::cancel() {
  if (NavigationController *nav = navigationController()) nav->dismissModal();
}

}  // namespace sb
