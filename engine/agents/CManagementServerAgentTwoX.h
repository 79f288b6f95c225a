// The management agent of a second-generation site: every data set comes
// from the management service at "/api/RPC", is kept in the site's setting
// cache under its response type before it is converted, and is announced
// with RemotelyGotData. Fetches run on the caller's thread (the
// dispatcher's login steps) and return a result code, 1000 on success.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/agents/CManagementServerAgent.h"
#include "engine/devices/servers/ServerEntries.h"

namespace OrvoBoreaManagementService {
class Entity;
}  // namespace OrvoBoreaManagementService
namespace SoapBindings {
enum class ManagementTypeId : int;
}  // namespace SoapBindings

// One server's entry in the management service's connection-status answer.
struct SServerConnectionStatus {
  uint64_t id = 0;
  uint32_t serverType = 0;
  uint32_t status = 0;
  uint64_t failoverTargetId = 0;
  uint64_t launchedTime = 0;
};

class SoapContextWrapper;

namespace SoapBindings {
enum class ManagementTypeId : int;
}  // namespace SoapBindings

class CManagementServerAgentTwoX : public CManagementServerAgent {
 public:
  explicit CManagementServerAgentTwoX(CDeviceManager *deviceManager);
  ~CManagementServerAgentTwoX() override;
  bool IsSecondGeneration() override { return true; }

  // ---- Site lists and the request-code table (CManagementServerAgentTwoX.cpp) ----
  int GetRemoteInfoList(int requestCode, const QList<qulonglong> &ids, qulonglong serverId) override;
  int GetRemoteInfo(int requestCode) override;
  int GetServerList(const QList<qulonglong> &ids);
  int GetServerDevices(qulonglong serverId, const QList<qulonglong> &ids);
  int GetDeviceList(qulonglong serverId, const QList<qulonglong> &ids);
  static void ConvertDeviceEntity(const OrvoBoreaManagementService::Entity &entity, SDeviceEntry &record);
  int GetCameraAssociateList();
  int FetchPrivateViewTree();
  int FetchSharedViewTree();
  int FetchPrivateViewProfileTree();
  int FetchSharedViewProfileTree();
  int GetViewLayoutList();
  int GetEMapTreeList();
  int GetPanoramaList();
  int GetManagementVolume();
  int GetFailoverLog();

  // ---- Role and rights (CManagementServerAgentTwoXRights.cpp) ----
  int GetCurrentRole();
  int GetAccessRightBitStreamTable();
  int GetUserList();
  bool HasAccessRight(int type, int key, qulonglong serverId, qulonglong deviceId) override;
  bool HasAccessRightOnAnyDevice(int type, int key) override;
  bool HasEventActionPair(int eventId, qulonglong serverId, qulonglong deviceId) override;
  // A logged-out site grants nothing until a role is fetched again.
  void ClearFetchedData() override;

 private:
  // Where `key` stands in the bit strings of `type`: its index among the
  // codes of the table's first entry of that type; -1 when there is none.
  // Called with rightsLock held.
  int AccessPosition(int type, int key) const;
  // Keeps a fetched answer (or the text of one, or an answer with the
  // document it was read from) in the site's setting cache under its lock:
  // the background login, the worker's saves and fetches asked from any
  // other thread write the same cache.
  void KeepAnswer(SoapBindings::ManagementTypeId type, const void *answer, uint64_t key);
  void KeepAnswerText(SoapBindings::ManagementTypeId type, const std::string &text, uint64_t key);
  void KeepAnswerDocument(SoapBindings::ManagementTypeId type, const void *answer, const std::string &document,
                          uint64_t key);
  // Guards the role, its flag and the access-right table while a fetch
  // replaces them and the questions, asked from any thread, read them.
  std::mutex rightsLock;

 public:
  // ---- Matrices, event-action items, event and metadata sets
  // (CManagementServerAgentTwoXEvents.cpp) ----
  int GetMatrixList(const QList<qulonglong> &ids);
  int GetAllEventActionItemLists();
  int GetEventActionItemList(qulonglong serverId, const QList<qulonglong> &ids);
  int GetMetadataSourceNodeAdditionalParameter();
  int GetEventCouplesList();
  int GetSupportedEventActionList();
  int GetCustomEventList();
  int GetMetadataSourceNodeTag();
  int GetSupportMetadataPluginInfo();

  // ---- Cached data sets (CManagementServerAgentTwoXCache.cpp) ----
  void LoadLocalData() override;

 protected:
  // Each installs its set from the setting cache, hands it to the site model
  // and announces it with LocallyGotData; false, with nothing changed or
  // announced, when the entry is missing or unreadable.
  bool LoadLocalSharedViewTree();
  bool LoadLocalPrivateViewTree();
  bool LoadLocalSharedProfileTree();
  bool LoadLocalPrivateProfileTree();
  bool LoadLocalEMapTreeList();
  bool LoadLocalPanoramaList();
  bool LoadLocalMatrixList();
  bool LoadLocalViewLayoutList();

 private:
  bool LoadLocalViewTree(bool isPrivate);
  bool LoadLocalProfileTree(bool isPrivate);
  bool LoadLocalMatrix(SoapContextWrapper &context, uint64_t id, SMatrixInfo &record);
  // The entry read into `context` (as the generated type `soapType`, else as
  // the data set's own element); null when it is missing or unreadable.
  void *LoadCachedEntry(SoapContextWrapper &context, SoapBindings::ManagementTypeId type, long soapType, uint64_t key);
  void *LoadCachedEntry(SoapContextWrapper &context, SoapBindings::ManagementTypeId type, uint64_t key);

 public:
  // ---- Views and carousels as XML text (CManagementServerAgentTwoXXml.cpp) ----
  bool CanConvertXml() override;
  CLayoutWrapper *ConvertXmlToLayoutWrapper(const std::string &text) override;
  void ConvertLayoutWrapperToXml(const ILayoutWrapper *layout, int index, std::string &text) override;
  CViewCarouselInfo *ConvertXmlToViewCarouselInfo(const std::string &text) override;
  void ConvertViewCarouselInfoToXml(const IViewCarouselInfo *carousel, std::string &text) override;
  std::vector<int32_t> GetSupportedTypeList() override;

  // ---- Status queries (CManagementServerAgentTwoXStatus.cpp) ----
  void GetPresentServerBasicStatus() override;
  // Appends one record per server the service reports, in its order; the
  // result code (1000 on success).
  int GetServerConnectionStatus(std::vector<SServerConnectionStatus> &out);
  bool GetDisconnectedServerList(QList<qulonglong> &out) override;

 protected:
  // ---- Saving (CManagementServerAgentTwoXSave.cpp) ----
  void SavePrivateViews(CViewFolderWrapper *root) override;
  void SaveSharedViews(CViewFolderWrapper *root) override;
  bool SaveEMaps(QList<CEMapWrapper *> &list) override;
  bool SavePanoramas(QList<CPanoramaWrapper *> &list) override;

 private:
  void SaveViews(CViewFolderWrapper *root, bool isPrivate);

 protected:
  std::string Endpoint();

 private:
  // ---- Site lists and the request-code table (CManagementServerAgentTwoX.cpp) ----
  // Type 1 is the user's private tree, 0 the shared one.
  int FetchViewTree(int type);
  int FetchViewProfileTree(int type);
};
