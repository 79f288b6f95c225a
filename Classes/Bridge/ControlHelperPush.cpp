#include "Classes/Bridge/ControlHelper.h"

namespace sb {

bool ControlHelper::pnRegisterToServer() { return false; }
bool ControlHelper::pnUnregisterToServer() { return false; }
bool ControlHelper::pnUnregisterToServerWithoutLogin(std::shared_ptr<ServerInfo> /*server*/) { return false; }
bool ControlHelper::pnAddToEzorvoBlackList(const std::shared_ptr<ServerInfo>& /*server*/, bool /*add*/) {
  return false;
}
QString ControlHelper::getServerID() { return QString(); }

}  // namespace sb
