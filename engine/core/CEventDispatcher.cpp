#include "engine/core/CEventDispatcher.h"

// ---- Skeleton: the dispatcher thread and its commands ----

CEventDispatcher::CEventDispatcher(IPlaybackControllerManager *) {}
CEventDispatcher::~CEventDispatcher() { wait(); }
void CEventDispatcher::SetModificationEventEnabled(bool) {}
void CEventDispatcher::Login(const std::string &, int, const std::string &, const std::string &, LoginRoleParam,
                             ServerSiteType) {}
void CEventDispatcher::BgLogIn() {}
void CEventDispatcher::Logout(QString, int) {}
void CEventDispatcher::LogoutAll() {}
void CEventDispatcher::SetBgLogInImmediate(bool) {}
void CEventDispatcher::OpenLocalArchive(const std::string &, const SLocalArchiveInfo &) {}
int CEventDispatcher::GetLoginState() { return 0; }
IDeviceManager *CEventDispatcher::GetDeviceManager() { return nullptr; }
IPlaybackControllerManager *CEventDispatcher::GetPlaybackControllerManager(int) { return nullptr; }
CExportController *CEventDispatcher::GetExportController(qulonglong) { return nullptr; }
void CEventDispatcher::SetLoginInfo(const std::string &, int, const std::string &, const std::string &,
                                    LoginRoleParam) {}
void CEventDispatcher::GetLoginInfo(std::string &, int &, std::string &, std::string &, LoginRoleParam &) {}
QList<FailoverPeriod> CEventDispatcher::GetFailoverLogs(qulonglong, time64_t, time64_t) { return {}; }
void CEventDispatcher::SetNameTexts(int, QString, QString) {}
void CEventDispatcher::SetCenterCallbacks(SiteModelChangeCallback, FailoverEventCallback, void *) {}
CEventFailoverHandler *CEventDispatcher::GetFailoverHandler() { return nullptr; }
void CEventDispatcher::PostCommand(int32_t, const QVariant &, quint64) {}
void CEventDispatcher::run() {}
