// The launch URL of a site's QR code: the site it names, reached by server
// ID, goes to the site list. The code may carry the site's password: such a
// site is handed on only once the user agrees, and neither the URL nor the
// password is ever logged.
#include <QPointer>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Rules/LaunchUrlText.h"
#include "Classes/UIKit/AlertController.h"
#include "sysutils/EngineLog.h"

namespace sb {

void LiveViewAppDelegate::handleReceiveURL(const QString &url) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "handleReceiveURL\n");
  QWidget *over = window_.get();
  const std::optional<LaunchUrlText::Site> parsed = LaunchUrlText::siteOfUrl(url);
  if (!parsed) {
    auto *alert =
        new AlertController(localized(QStringLiteral("Warning Message")),
                            localized(QStringLiteral("Wrong code type, please check you scan the vesk QR code.")));
    alert->addAction(localized(QStringLiteral("OK")), AlertController::ActionStyle::Cancel);
    alert->show(over);
    return;
  }
  auto site = std::make_shared<ServerInfo>();
  site->connectionType = 1;
  site->serverID_P2P = parsed->serverID;
  site->serverName_P2P = parsed->serverID;
  if (parsed->hasUserName) site->userName_P2P = parsed->userName;
  if (parsed->hasPassword) site->userPassword_P2P = parsed->password;

  QPointer<LiveViewAppDelegate> self(this);
  const auto handOver = [self, site] {
    if (!self) return;
    if (self->options_.openServerView)
      self->options_.openServerView(site);
    else
      SysUtils::engineConsoleF(SysUtils::kEngineStdout, "imported site: no site list takes it\n");
  };
  if (!parsed->hasPassword) {
    handOver();
    return;
  }
  auto *confirm = new AlertController(
      localized(QStringLiteral("Warning Message")),
      localized(QStringLiteral("The code holds the login of the site \"%1\" for the user \"%2\". Add the site with "
                               "this login?"))
          .arg(parsed->serverID, parsed->userName));
  confirm->addAction(localized(QStringLiteral("Cancel")), AlertController::ActionStyle::Cancel);
  confirm->addAction(localized(QStringLiteral("Add")), AlertController::ActionStyle::Default, handOver);
  confirm->show(over);
}

}  // namespace sb
