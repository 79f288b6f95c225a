/*
 * Runs the name step of the My View editor as a two-section table: the name field in section 0 and
 * an OK row in section 1. Both entry points set the record and the adding flag before the screen
 * is shown, because viewDidLoad reads them. Edits go straight into the shared MyViewInfo, so
 * viewDidLoad keeps a deep backup that cancel() restores when an existing view is edited. The
 * field writes its text back whenever editing ends, unless back() or cancel() has first turned
 * bSaving_ off. next() passes the same record, not a copy, to the server screen.
 */
#include "Classes/Screens/MyView/MyViewInfoController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Screens/MyView/MyViewServerController.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

namespace {

// A copy of the servers and their cameras that later edits do not reach.
std::vector<std::shared_ptr<MyViewServerInfo>> copyOfServers(const MyViewInfo &view) {
  // The returned vector shares ownership of the copied entries, so they outlive the temporary view
  // that deepCopy() made.
  return view.deepCopy()->serverList;
}

// Accepts null, so callers can pass on a navigation controller without checking it first.
void styleBlackBar(NavigationController *nav) {
  if (!nav) return;
  nav->navigationBar()->setStyleSheet(QStringLiteral("background: black; color: white;"));
  nav->toolbar()->setStyleSheet(QStringLiteral("background: black; color: white;"));
}

}  // namespace

MyViewInfoController::MyViewInfoController(BridgeServices services, QWidget *parent)
    : Screen(parent), services_(std::move(services)) {
  setTitle(localized(QStringLiteral("Add View")));
}

MyViewInfoController::~MyViewInfoController() {
  // The field loses its focus as the widgets go: nothing is stored then.
  if (nameField_) nameField_->disconnect(this);
}

// The record is shared with the caller, so typing a name changes the caller's view at once; the
// backup made in viewDidLoad is what makes Cancel possible. Returns null, with nothing created, if
// the list, the view or the list's navigation controller is missing.
MyViewInfoController *MyViewInfoController::presentEditor(SiteListController *list, std::shared_ptr<MyViewInfo> view,
                                                          BridgeServices services) {
  if (!list || !view || !list->navigationController()) return nullptr;
  auto *screen = new MyViewInfoController(std::move(services));
  screen->setFavoriteSite(list);
  screen->setMyviewInfo(std::move(view));
  screen->setIsAdding(false);
  // The styling goes to the layer presentModal returns, not to the site list's own bars.
  styleBlackBar(list->navigationController()->presentModal(screen));
  return screen;
}

// Only the stack is required. A null list is accepted here, and the server screen then has no
// sites to show. The new record stays out of the list's store until the server screen saves it.
MyViewInfoController *MyViewInfoController::pushForAdding(NavigationController *stack, SiteListController *list,
                                                          BridgeServices services) {
  if (!stack) return nullptr;
  auto *screen = new MyViewInfoController(std::move(services));
  screen->setFavoriteSite(list);
  screen->setMyviewInfo(std::make_shared<MyViewInfo>());
  screen->setIsAdding(true);
  stack->push(screen);
  return screen;
}

void MyViewInfoController::viewDidLoad() {
  styleBlackBar(navigationController());
  cancelItem_ = new BarButtonItem(localized(QStringLiteral("Cancel")));
  cancelItem_->setAccessibleName(QStringLiteral("cancel"));
  connect(cancelItem_, &BarButtonItem::triggered, this, &MyViewInfoController::cancel);
  setRightBarItem(cancelItem_);
  // The rest of the screen dereferences the record, so one is made if the caller set none.
  if (!myviewInfo_) myviewInfo_ = std::make_shared<MyViewInfo>();
  if (isAdding_) {
    backItem_ = new BarButtonItem(localized(QStringLiteral("Back")));
    backItem_->setAccessibleName(DeviceProfile::instance()->isTablet() ? QStringLiteral("Back_48x48_nor.png")
                                                                       : QStringLiteral("Back_32x32_nor.png"));
    connect(backItem_, &BarButtonItem::triggered, this, &MyViewInfoController::back);
    setLeftBarItem(backItem_);
    // A view being added starts without servers, even if the record passed in already had some.
    myviewInfo_->serverList.clear();
  }

  // The field has no parent yet; cellForRow puts it into its row. It must exist before
  // reloadData() below, since that row needs it.
  nameField_ = new QLineEdit;
  nameField_->setPlaceholderText(localized(QStringLiteral("View Name")));
  nameField_->setText(myviewInfo_->viewName);
  nameField_->setObjectName(QStringLiteral("nameField"));
  connect(nameField_, &QLineEdit::editingFinished, this, &MyViewInfoController::textFieldDidEndEditing);
  // Return gives up the focus, which also ends editing. The name may then be stored twice, which
  // does no harm because the same text is written.
  connect(nameField_, &QLineEdit::returnPressed, nameField_, &QLineEdit::clearFocus);

  // The backup is taken before the user can change anything. The servers are copied deeply because
  // a reset on the server screen empties the camera lists inside the shared entries; a copy of the
  // pointers alone would be emptied too.
  backupMyviewInfo_.viewName = myviewInfo_->viewName;
  backupMyviewInfo_.serverList = copyOfServers(*myviewInfo_);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  table_ = new TableView(TableView::Style::Grouped, this);
  table_->setDataSource(this);
  table_->setDelegate(this);
  layout->addWidget(table_);
  table_->reloadData();
  resizeViewWithOrientation();
  connect(DeviceProfile::instance(), &DeviceProfile::changed, this, &MyViewInfoController::resizeViewWithOrientation);
}

QString MyViewInfoController::titleForHeader(TableView *, int section) {
  if (section != 0) return QString();
  return localized(isAdding_ ? QStringLiteral("Add this view to My View") : QStringLiteral("Edit the name"));
}

// Section 0 borrows the one long-lived name field, while the OK row is built anew on each call.
TableCell *MyViewInfoController::cellForRow(TableView *, IndexPath path) {
  auto *cell = new TableCell;
  if (path.section == 0) {
    cell->setSelectable(false);
    // The field lives as long as the screen; a reload moves it to the new row.
    nameField_->setParent(cell);
    // Qt hides a widget when its parent changes, so it has to be shown again after each move.
    nameField_->show();
  } else {
    cell->setText(localized(QStringLiteral("OK")));
    cell->textLabel()->setAlignment(Qt::AlignCenter);
    cell->textLabel()->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    cell->setObjectName(QStringLiteral("okRow"));
    cell->setAutoFillBackground(true);
    QPalette pal = cell->palette();
    pal.setColor(QPalette::Window, QColor(64, 64, 64));
    cell->setPalette(pal);
    cell->setStyleSheet(QStringLiteral("background: rgb(64,64,64);"));
  }
  return cell;
}

// Also runs on each device profile change. The geometry is relative to the cell that holds the
// field. On a phone 375 wide the field is 315 wide at x 20, leaving 40 free on the right.
void MyViewInfoController::resizeViewWithOrientation() {
  if (!nameField_) return;
  const DeviceProfile *profile = DeviceProfile::instance();
  const QFont font = nameField_->font();
  // QFont reports a point size of -1 when the font was set in pixels, so the pixel size is used
  // then. A size of 13 gives a height of 21.
  const int pointSize = font.pointSize() > 0 ? font.pointSize() : font.pixelSize();
  const int height = pointSize + 8;
  int width = 0;
  if (profile->isTablet())
    width = profile->isLandscape() ? 900 : 640;
  else
    width = profile->size().width() - 60;
  nameField_->setGeometry(20, 10, width, height);
}

void MyViewInfoController::didSelectRow(TableView *, IndexPath path) {
  if (path.section == 1) next();
}

// Runs on Return and on loss of focus. The bSaving_ test keeps a focus change during closing from
// writing a discarded name into the record.
void MyViewInfoController::textFieldDidEndEditing() {
  if (bSaving_ && myviewInfo_) myviewInfo_->viewName = nameField_->text();
}

// Reads the field directly, so it doesn't depend on editing having ended first. Only an empty text
// is refused; a name made of spaces passes.
void MyViewInfoController::next() {
  if (!nameField_ || nameField_->text().isEmpty()) {
    auto *alert = new AlertController(localized(QStringLiteral("Warning Message")),
                                      localized(QStringLiteral("You need to have a name for your view.")));
    alert->addAction(localized(QStringLiteral("OK")), AlertController::ActionStyle::Cancel);
    alert->show(this);
    return;
  }
  myviewInfo_->viewName = nameField_->text();
  NavigationController *nav = navigationController();
  if (!nav) return;
  // The server screen works on the same record and gets the same site list, so what is chosen
  // there lands in the view named here.
  auto *servers = new MyViewServerController(services_);
  servers->setFavoriteSite(favoriteSite_);
  servers->setMyviewInfo(myviewInfo_);
  servers->setIsAdding(isAdding_);
  servers->setTitle(nameField_->text());
  nav->push(servers);
}

void MyViewInfoController::back() {
  // Must come before the pop, during which the field can lose focus and store its text.
  bSaving_ = false;
  if (NavigationController *nav = navigationController()) nav->pop();
}

// A view being added needs no restoring, as it is not in the store yet. For an edited view, saving
// is turned off first; otherwise the field losing focus during the dismissal could overwrite the
// restored name.
void MyViewInfoController::cancel() {
  bSaving_ = false;
  if (!isAdding_ && myviewInfo_) {
    myviewInfo_->viewName = backupMyviewInfo_.viewName;
    // Copied once more, so the record and the backup never share server entries.
    myviewInfo_->serverList = copyOfServers(backupMyviewInfo_);
  }
  if (NavigationController *nav = navigationController()) nav->dismissModal();
}

}  // namespace sb
