// What the dispatcher center and the engine bridge see of a site's
// dispatcher: a thread whose operations either read state or queue a
// command for it, and the signals through which it reports logins, events,
// connection changes, alert sounds and video pop-ups.
#pragma once

#include <QList>
#include <QString>
#include <QThread>
#include <cstdint>
#include <string>

#include "engine/core/CoreRecords.h"
#include "engine/core/FailoverRecords.h"
#include "engine/devices/servers/IServerAgent.h"

class CExportController;
class IDeviceManager;
class IPlaybackControllerManager;

// A local archive: the value handed to the local playback controller when
// it opens the folder, and the archive's display name.
struct SLocalArchiveInfo {
  uint64_t value = 0;
  std::string displayName;
};

class IEventDispatcher : public QThread {
  Q_OBJECT

 public:
  virtual void SetModificationEventEnabled(bool enabled) = 0;
  virtual void Login(const std::string &host, int port, const std::string &user, const std::string &password,
                     LoginRoleParam role, ServerSiteType siteType) = 0;
  virtual void BgLogIn() = 0;
  virtual void Logout(QString host, int port) = 0;
  virtual void LogoutAll() = 0;
  virtual void SetBgLogInImmediate(bool immediate) = 0;
  virtual void OpenLocalArchive(const std::string &folder, const SLocalArchiveInfo &archive) = 0;
  // 0 logged out (also before any login), 1 logging in, 2 logged in, 3
  // logging out.
  virtual int GetLoginState() = 0;
  // Once logged in: true when the site's lists have come in and each server
  // the site names as one to connect to has its session up or has failed
  // every address once. Until the next login it stays so.
  virtual bool IsSiteReady() = 0;
  virtual IDeviceManager *GetDeviceManager() = 0;
  virtual IPlaybackControllerManager *GetPlaybackControllerManager(int mode) = 0;
  virtual CExportController *GetExportController(qulonglong serverId) = 0;
  virtual void SetLoginInfo(const std::string &host, int port, const std::string &user, const std::string &password,
                            LoginRoleParam role) = 0;
  virtual void GetLoginInfo(std::string &host, int &port, std::string &user, std::string &password,
                            LoginRoleParam &role) = 0;
  virtual QList<FailoverPeriod> GetFailoverLogs(qulonglong serverId, time64_t from, time64_t to) = 0;
  virtual void SetNameTexts(int id, QString first, QString second) = 0;

 signals:
  void LoggedIn(std::string host, int port);
  void BgLoggedIn(std::string host, int port);
  void LoggedOut(std::string host, int port);
  void ReLoggedIn(std::string host, int port);
  void ErrorOccurred(std::string host, int port, int error);
  void EventNotified(SEventInfo evtInfo);
  void VolumeAbnormalEventNotified(SEventInfo evtInfo);
  void ServerAddressBookChanged(std::string host, int port);
  void ServerSettingUpdate(qulonglong serverID, int eventID);
  void ServerConnectionChanged(qulonglong serverID, IServerAgent::EConnectStatus status);
  void ChangeServerConnection(qulonglong serverID, IServerAgent::EConnectStatus status);
  void StartAlertSound();
  void StopAlertSound();
  void StartVideoPopup(SEventInfo evtInfo, QList<unsigned int> monitorList, QList<SPopupDeviceIDItem> cameraList);
  void StopVideoPopupByTimer(SEventInfo evtInfo, QList<unsigned int> monitorList);
  void StopVideoPopupByEvent(qulonglong serverID, qulonglong sourceID, unsigned int starterEventID,
                             QList<unsigned int> monitorList);
  void CompareUserMatrixPriorityFinished(bool bSuceess, int faultCode);
};
