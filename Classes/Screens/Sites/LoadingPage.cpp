/*
 * Shows how a login proceeds and lets the user abandon it. Session reports arrive on other
 * threads, are handed to the main thread and there choose the current step; independently, timer
 * ticks raise the bar until that step's ceiling holds it. A failure report becomes an alert whose
 * buttons retry with the same session or leave the page. Leaving aborts the login, drops the
 * list's session and pops the page, and the destructor then detaches the page from the session it
 * was listening to.
 */
#include "Classes/Screens/Sites/LoadingPage.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <algorithm>

#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/RunOnMain.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/ActivityIndicator.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/ProgressView.h"

namespace sb {

namespace {

// The connection failures a session may report for a site by server ID.
enum ConnectionFailure : int32_t { kCantConnect = 1, kServerIdUnavailable = 2, kWrongLogin = 3 };

constexpr int kBarHeight = 4;
// The count of tenths at which the bar is full: 10 / 10.0 sets a progress of 1.
constexpr int kTenthsFull = 10;

}  // namespace

// Steps are looked up by their state value, not by position. A ceiling between two whole tenths
// leaves no doubt about the last tick let through: 3.5 admits 3 and holds back 4.
const std::vector<LoadingPage::Step> &LoadingPage::steps() {
  static const std::vector<Step> table = {
      {0, "Start", 3.5f},         {1, "Authenticate", 5.5f},      {2, "Connect", 6.5f},
      {3, "ConnectTunnel", 10.f}, {4, "Connect to Server", 10.f}, {5, "Finish", 10.f},
  };
  return table;
}

LoadingPage::LoadingPage(SiteListController *parent, int selectedIndex)
    : parent_(parent), selectedIndex_(selectedIndex) {
  // The session is remembered here because backFromLoading() clears the list's own pointer before
  // the page is destroyed. The weak reference lets the destructor detach from a session that still
  // lives without keeping it alive.
  if (parent_) session_ = parent_->m_ServerMgr();
}

LoadingPage::~LoadingPage() {
  // No session reports to a page that is gone.
  if (const auto session = session_.lock()) session->setLoadingDelegate(nullptr);
}

void LoadingPage::viewDidLoad() {
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  // A plain widget does not paint its palette's window colour unless this is set.
  setAutoFillBackground(true);
  auto *layout = new QVBoxLayout(this);
  indicator_ = new ActivityIndicator(ActivityIndicator::Style::WhiteLarge, this);
  progresslabel_ = new QLabel(this);
  progresslabel_->setAlignment(Qt::AlignCenter);
  progresslabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  progressbar_ = new ProgressView(this);
  // Twice the bar's own height.
  progressbar_->setFixedHeight(kBarHeight * 2);
  progressbar_->setStyleSheet(
      QStringLiteral("QProgressBar { background: #555555; border: none; } QProgressBar::chunk { background: white; }"));
  layout->addStretch(1);
  layout->addWidget(indicator_, 0, Qt::AlignCenter);
  layout->addSpacing(20);
  layout->addWidget(progresslabel_);
  layout->addWidget(progressbar_);
  layout->addStretch(1);
  layout->setContentsMargins(40, 0, 40, 0);
  indicator_->startAnimating();

  const std::shared_ptr<ServerManager> session = parent_ ? parent_->m_ServerMgr() : nullptr;
  // A connection by server ID swaps the spinner for the label and the bar; for other sites the
  // spinner keeps turning and those two are hidden.
  if (session && session->isConnectionWithP2PServer()) {
    indicator_->stopAnimating();
    progressbar_->setProgress(0);
    tenths_ = 0;
    // -1 matches no step, so the ceiling is 0 and ticks leave the bar empty until the first step
    // is reported.
    m_progressstate = -1;
    auto *timer = new ServiceTimer(this);
    // The timer is passed along so that goProgress() can stop the very one that fired.
    connect(timer, &ServiceTimer::timeout, this, [this, timer] { goProgress(timer); });
    timer->start(kProgressTickMs, true);
    timers_.push_back(timer);
  } else {
    progresslabel_->hide();
    progressbar_->hide();
  }

  auto *back = new BarButtonItem(QStringLiteral("Back"));
  back->setAccessibleName(QStringLiteral("loading_back"));
  connect(back, &BarButtonItem::triggered, this, &LoadingPage::backFromLoading);
  setLeftBarItem(back);
}

// The list holds guarded pointers, so a timer that was deleted reads as null and is not counted.
int LoadingPage::runningProgressTimers() const {
  return static_cast<int>(std::count_if(timers_.begin(), timers_.end(),
                                        [](const QPointer<ServiceTimer> &t) { return t && t->isActive(); }));
}

// Moves the bar one tenth if the current step allows it. In state 0 the ceiling is 3.5, so ticks
// take the bar to 0.3 and the fourth returns early; once state 1 is reported with 5.5, the next
// ticks go on to 0.5. A tick held back changes nothing, so the bar resumes from where it stood.
void LoadingPage::goProgress(ServiceTimer *timer) {
  // Progress is kept in whole tenths: the bar's own value is rounded.
  const int n = tenths_ + 1;
  float ceiling = 0.f;
  for (const Step &step : steps())
    if (step.state == m_progressstate) ceiling = step.ceiling;
  if (static_cast<float>(n) > ceiling) return;
  tenths_ = n;
  if (progressbar_) progressbar_->setProgress(n / 10.0);
  if (n >= kTenthsFull && timer) timer->stop();
}

void LoadingPage::changeProgressLabel(const QString &text) {
  if (progresslabel_) progresslabel_->setText(text);
}

void LoadingPage::resetProgressBar() {
  tenths_ = 0;
  if (progressbar_) progressbar_->setProgress(0);
  // A running timer is left to run: each one advances the bar.
  auto *timer = new ServiceTimer(this);
  connect(timer, &ServiceTimer::timeout, this, [this, timer] { goProgress(timer); });
  timer->start(kProgressTickMs, true);
  timers_.push_back(timer);
}

// An unknown state is ignored, and the previous step, label and ceiling stay. State 0 means a
// login begins anew and empties the bar; later states let it go on from its present height.
void LoadingPage::setProgressState(int32_t state) {
  const auto &table = steps();
  const auto step = std::find_if(table.begin(), table.end(), [state](const Step &s) { return s.state == state; });
  if (step == table.end()) return;
  m_progressstate = state;
  changeProgressLabel(localized(QString::fromLatin1(step->label)));
  if (state == 0) resetProgressBar();
}

// The sessions report from their own threads, where the bridge holds its
// listener lock: the page takes the report on the main thread without
// making the session wait, since the main thread may be clearing that very
// listener.
void LoadingPage::controlHelperSetLoadingProgressState(int32_t state) {
  // The page may be deleted before the main thread gets to the report; the guard is null then and
  // the report is dropped.
  QPointer<LoadingPage> self(this);
  runOnMain([self, state] {
    if (self) self->setProgressState(state);
  });
}

void LoadingPage::controlHelperP2PConnectionFailed(int32_t kind) {
  QPointer<LoadingPage> self(this);
  runOnMain([self, kind] {
    if (self) self->showConnectionFailure(kind);
  });
}

// Turns a failure kind into an alert. A failed connection may be retried; an unknown server ID or
// a wrong login needs other entries, so its button leads to the site's form. The buttons hold a
// guarded pointer because the page may be gone when one is pressed.
void LoadingPage::showConnectionFailure(int32_t kind) {
  QPointer<LoadingPage> self(this);
  AlertController *alert = nullptr;
  switch (kind) {
    case kCantConnect:
      alert = new AlertController(localized(QStringLiteral("Warning Message")),
                                  localized(QStringLiteral("This server can't be connected.")));
      alert->addAction(localized(QStringLiteral("Cancel")), AlertController::ActionStyle::Cancel, [self] {
        if (self) self->backFromLoading();
      });
      alert->addAction(localized(QStringLiteral("Retry")), AlertController::ActionStyle::Default, [self] {
        if (self) self->retryLogin();
      });
      break;
    case kServerIdUnavailable:
    case kWrongLogin:
      alert = new AlertController(
          localized(QStringLiteral("Warning Message")),
          localized(kind == kServerIdUnavailable ? QStringLiteral("This Server ID isn't available")
                                                 : QStringLiteral("Username/Password is incorrect.")));
      alert->addAction(localized(QStringLiteral("OK")), AlertController::ActionStyle::Cancel, [self] {
        if (self) self->backAndShowSiteForm();
      });
      break;
    default:
      // Other kinds leave before show(), where the alert would still be null.
      return;
  }
  alert->show(this);
}

// Keeps the page and its session and starts the login again. With the state set to 0 the bar can
// rise to 0.3 before the session reports.
void LoadingPage::retryLogin() {
  resetProgressBar();
  m_progressstate = 0;
  if (parent_ && parent_->m_ServerMgr()) parent_->m_ServerMgr()->loginAllServer();
}

void LoadingPage::backAndShowSiteForm() {
  // List and row are copied first, since the page's members cannot be read after the pop.
  SiteListController *list = parent_;
  const int row = selectedIndex_;
  backFromLoading();  // the page is gone after this
  if (list) list->showSiteFormForRow(row);
}

void LoadingPage::backFromLoading() {
  if (parent_) {
    // The abort comes before the list lets go of the session, while it can still be reached
    // through the list.
    if (const auto &session = parent_->m_ServerMgr()) session->abortLoginAllServer();
    parent_->setServerManager(nullptr);
  }
  if (NavigationController *nav = navigationController()) {
    // Popping takes away the top screen, so without this check a page that is covered or already
    // popped would remove another one.
    if (nav->topScreen() == this) nav->pop();
  }
}

}  // namespace sb
