#include "Classes/Bridge/ServerManager.h"

#include <utility>

namespace sb {

ServerManager::ServerManager(BridgeServices services) : services_(std::move(services)) {
  m_checkServerConnectionThread = Thread::create([this](Thread &self) { checkDisconnectedServer(self); });
}

ServerManager::~ServerManager() {
  // The watcher's body calls into this object: it must have ended first.
  if (m_checkServerConnectionThread) m_checkServerConnectionThread->cancelAndJoin();
}

void ServerManager::setAllServer(const std::vector<std::shared_ptr<ServerInfo>> & /*servers*/) {}
void ServerManager::setAllServer(const std::vector<std::shared_ptr<MyViewServerInfo>> & /*servers*/) {}
void ServerManager::loginAllServer() {}
void ServerManager::loginAllServerByEvent(const std::vector<std::shared_ptr<ServerInfo>> & /*servers*/,
                                          std::shared_ptr<Eventinfo> /*event*/) {}
void ServerManager::deleteAllServer() {}
void ServerManager::loginSuccessByIndex(int32_t /*index*/, int32_t /*CameraCount*/) {}
void ServerManager::loginFailedByIndex(int32_t /*index*/) {}
void ServerManager::loginFinished() {}
void ServerManager::logoutAllServer() {}
void ServerManager::abortLoginAllServer() {}
void ServerManager::EnterBackground() {}
void ServerManager::reLoginMyView() {}
void ServerManager::insertDisconnectedServer(const std::shared_ptr<ControlHelper> & /*helper*/, bool /*enableAlert*/) {}
void ServerManager::checkDisconnectedServer(Thread & /*self*/) {}
void ServerManager::showManagerAlert(const QString & /*message*/) {}
void ServerManager::dismissAllAlert() {}
int32_t ServerManager::getCameraTotalNum() { return 0; }
QString ServerManager::getServerManagerTitle() { return QString(); }
int32_t ServerManager::getLayoutType() { return 0; }
void ServerManager::setLayoutType(int32_t /*layoutType*/) {}
int32_t ServerManager::getServerTypeBySrvIndex(int32_t /*index*/) { return 0; }
int32_t ServerManager::getServerTypeByChIndex(int32_t /*chIndex*/) { return 0; }
bool ServerManager::isConnectionWithP2PServer() { return false; }
bool ServerManager::isAllSupportSecondStream() { return false; }
bool ServerManager::isServerLogouting() { return false; }
bool ServerManager::isServerLogoutingByIndex(int32_t /*chIndex*/) { return true; }
void ServerManager::goLiveViewFromEventView(ServerManagerDisplayDelegate * /*display*/) {}
void ServerManager::setLoadingDelegate(ControlHelperLoadingDelegate * /*delegate*/) {}
int32_t ServerManager::getIndexOfServerByChannel(int32_t /*chIndex*/) { return -1; }
int32_t ServerManager::getIndexOfCameraByChannel(int32_t /*chIndex*/) { return -1; }
int32_t ServerManager::getIndexOfChannelByServer(const ControlHelper * /*helper*/, int32_t /*index*/) { return -1; }
int32_t ServerManager::getIndexOfServerByDoIndex(int32_t /*doIndex*/) { return -1; }
int32_t ServerManager::getIndexOfDoDeviceByIndex(int32_t /*doIndex*/) { return -1; }
int32_t ServerManager::getIndexOfServerByDiIndex(int32_t /*diIndex*/) { return -1; }
int32_t ServerManager::getIndexOfDiDeviceByIndex(int32_t /*diIndex*/) { return -1; }

}  // namespace sb
