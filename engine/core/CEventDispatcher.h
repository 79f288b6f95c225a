// The dispatcher of one site (one management server by host and port): a
// thread that takes queued commands one at a time and does the site's
// work: login and login steps, event sessions, server events, address
// confirmation. It owns the site model, the timed-action worker, the
// address confirmation, the failover handler and the export controller.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <string>

#include "engine/core/IEventDispatcher.h"

class CDeviceManager;
class CEventFailoverHandler;
class CIPConfirmManager;
class CProtocolHandler;
class CTimedActionWorker;

// Called with 1 before and 0 after every reset of the site model.
typedef void (*SiteModelChangeCallback)(int phase, void *center);
// Asked first about every failover event; true when the center took it.
typedef bool (*FailoverEventCallback)(qulonglong serverId, qulonglong failoverServerId, int eventId, time64_t time,
                                      void *center);

class CEventDispatcher : public IEventDispatcher {
  Q_OBJECT

 public:
  // The thread runs when the constructor returns. The playback-controller
  // manager is given only to a local archive's dispatcher; not owned.
  explicit CEventDispatcher(IPlaybackControllerManager *playbackControllerManager = nullptr);
  ~CEventDispatcher() override;

  void SetModificationEventEnabled(bool enabled) override;
  void Login(const std::string &host, int port, const std::string &user, const std::string &password,
             LoginRoleParam role, ServerSiteType siteType) override;
  void BgLogIn() override;
  void Logout(QString host, int port) override;
  void LogoutAll() override;
  void SetBgLogInImmediate(bool immediate) override;
  void OpenLocalArchive(const std::string &folder, const SLocalArchiveInfo &archive) override;
  int GetLoginState() override;
  IDeviceManager *GetDeviceManager() override;
  IPlaybackControllerManager *GetPlaybackControllerManager(int mode) override;
  CExportController *GetExportController(qulonglong serverId) override;
  void SetLoginInfo(const std::string &host, int port, const std::string &user, const std::string &password,
                    LoginRoleParam role) override;
  void GetLoginInfo(std::string &host, int &port, std::string &user, std::string &password,
                    LoginRoleParam &role) override;
  QList<FailoverPeriod> GetFailoverLogs(qulonglong serverId, time64_t from, time64_t to) override;
  void SetNameTexts(int id, QString first, QString second) override;

  void SetCenterCallbacks(SiteModelChangeCallback siteModelChange, FailoverEventCallback failoverEvent, void *center);
  CEventFailoverHandler *GetFailoverHandler();
  // Queues a command for the dispatcher thread; any thread.
  void PostCommand(int32_t code, const QVariant &argument = QVariant(0), quint64 extra = 0);

 protected:
  void run() override;
};
