// The launch URL of a site's QR code: the site it names, reached by server
// ID, goes to the site list, which stores it, and leaves the screen on show,
// only once the user agrees.
// Neither the URL nor the password it may carry is ever logged.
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
  // A code that names no site leaves the screen on show as it is.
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

  // Any web page can hand a URL over: a screen open above the site list (a
  // grid, a loading page, a playback) and its session stay as they are
  // until the user agrees. The site list asks before it stores the site or
  // replaces a stored password, and only then closes what is open.
  if (options_.openServerView)
    options_.openServerView(site);
  else
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "imported site: no site list takes it\n");
}

}  // namespace sb
