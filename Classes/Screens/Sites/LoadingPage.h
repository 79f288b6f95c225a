// The page shown while the servers of a chosen site or My View log in:
// black, with a spinning indicator and a back button that abandons the
// login. For a site reached by server ID it shows the connection step by
// name and a progress bar that rises a tenth at a time up to the step's
// ceiling; connection failures reported for such a site offer a retry or
// the site's form. The site list replaces the page by the live view or a
// failure alert.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "Classes/Bridge/Listeners.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"

class QLabel;

namespace sb {

class ActivityIndicator;
class ProgressView;
class ServerManager;
class ServiceTimer;
class SiteListController;

class LoadingPage : public Screen, public ControlHelperLoadingDelegate {
  Q_OBJECT

 public:
  // One connection step: its label and the highest progress, in tenths
  // plus one, that the bar may reach during it.
  struct Step {
    int32_t state;
    const char *label;
    float ceiling;
  };
  static const std::vector<Step> &steps();
  // The bar moves a tenth at each tick of this period (ms).
  static constexpr int kProgressTickMs = 200;

  // `selectedIndex`: the chosen site's row, or -1 for a My View.
  LoadingPage(SiteListController *parent, int selectedIndex);
  ~LoadingPage() override;

  // The back button: the login is abandoned and the site list keeps no
  // session.
  void backFromLoading();
  // A tick of a progress timer.
  void goProgress(ServiceTimer *timer);
  void changeProgressLabel(const QString &text);
  // The bar to 0 and one more progress timer.
  void resetProgressBar();

  // ControlHelperLoadingDelegate: from any thread.
  void controlHelperSetLoadingProgressState(int32_t state) override;
  void controlHelperP2PConnectionFailed(int32_t kind) override;

  ActivityIndicator *indicator() const { return indicator_; }
  QLabel *progresslabel() const { return progresslabel_; }
  ProgressView *progressbar() const { return progressbar_; }
  int32_t progressState() const { return m_progressstate; }
  int selectedIndex() const { return selectedIndex_; }
  // The progress timers still running.
  int runningProgressTimers() const;

 protected:
  void viewDidLoad() override;

 private:
  // On the main thread.
  void setProgressState(int32_t state);
  void showConnectionFailure(int32_t kind);
  void retryLogin();
  void backAndShowSiteForm();

  SiteListController *parent_;            // not owned
  std::weak_ptr<ServerManager> session_;  // the session this page hears
  int selectedIndex_;
  ActivityIndicator *indicator_ = nullptr;
  QLabel *progresslabel_ = nullptr;
  ProgressView *progressbar_ = nullptr;
  int32_t m_progressstate = -1;
  int tenths_ = 0;  // the bar's progress in tenths
  std::vector<QPointer<ServiceTimer>> timers_;
};

}  // namespace sb
