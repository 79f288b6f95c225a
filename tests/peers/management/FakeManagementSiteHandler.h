/*
 * Forms the middle layer of the fake management service, between the generated gSOAP
 * ServiceHandler and the handler that derives from this class. A call arrives with the gSOAP
 * context and its decoded arguments, and the method fills the response r and returns an int
 * status, where 0 lets the response go out and a fault code replaces it. The set operations carry
 * a commit id beside the session id, and the two protected checks turn these ids into faults.
 * State lives in the owning FakeManagementServer, reached through owner_, so what one call stores
 * can be seen by a later one.
 */
#pragma once

// The management operations that answer from the fake server's site
// description and store what the set operations send
// (FakeManagementSiteData.cpp). The fake's own handler derives from it and
// adds the sessions, commits, pictures and literals.

#include "peers/management/FakeManagementServer.h"
#include "server/OrvoBoreaManagementServiceServiceHandler.h"

// Writes a SOAP server fault whose detail carries errorData (FakeManagementFault.cpp).
int fakeManagementFault(struct soap *soap, int errorCode, const char *errorInfo);

// Being nested, this class may use the private members of FakeManagementServer through owner_. C++
// does not pass that access on by inheritance: a derived handler that touches the server's private
// state has to be nested in the server as well.
class FakeManagementServer::SiteHandler : public OrvoBoreaManagementService::ServiceHandler {
 public:
  // Keeps the pointer as given, with no null check and no share in ownership, so the server has to
  // outlive the handler.
  explicit SiteHandler(FakeManagementServer *owner) : owner_(owner) {}

  // The override on these methods ties each signature to the generated base. If the service
  // definition changes a parameter, the build breaks here instead of leaving the operation to the
  // base class unnoticed.
  int getServerList(struct soap *soap, unsigned int sessionId, struct OrvoBoreaManagementService::ServerIDItemList,
                    struct OrvoBoreaManagementService::rp__getServerListResponse &r) override;
  int getDeviceList(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                    struct OrvoBoreaManagementService::BITS64_IDList,
                    struct OrvoBoreaManagementService::rp__getDeviceListResponse &r) override;
  int getCameraAssociateList(struct soap *soap, unsigned int sessionId,
                             struct OrvoBoreaManagementService::rp__getCameraAssociateListResponse &r) override;
  int getCurrentRole(struct soap *soap, unsigned int sessionId,
                     struct OrvoBoreaManagementService::rp__getCurrentRoleResponse &r) override;
  int getAccessRightBitStreamTable(
      struct soap *soap, unsigned int sessionId,
      struct OrvoBoreaManagementService::rp__getAccessRightBitStreamTableResponse &r) override;
  int getMatrixList(struct soap *soap, unsigned int sessionId,
                    struct OrvoBoreaManagementService::rp__getMatrixListResponse &r) override;
  // The id list comes as a pointer here, while getDeviceList and the event queries take theirs by
  // value. gSOAP leaves such a pointer null when the element is absent, so a body has to test it
  // before reading ids.
  int getMatrixs(struct soap *soap, unsigned int sessionId, struct OrvoBoreaManagementService::BITS64_IDList *ids,
                 struct OrvoBoreaManagementService::rp__getMatrixsResponse &r) override;
  int getViewTree(struct soap *soap, unsigned int sessionId, int type,
                  struct OrvoBoreaManagementService::rp__getViewTreeResponse &r) override;
  // The type argument matches that of getViewTree, which is how a caller names the tree in both
  // directions. The folder graph was allocated by gSOAP in the call's context and goes when the
  // context is cleaned up, so whatever is kept for later answers must be a deep copy and not this
  // pointer.
  int setViewTree(struct soap *soap, unsigned int sessionId, unsigned int commitId, int type,
                  OrvoBoreaManagementService::ViewFolder *viewFolder,
                  struct OrvoBoreaManagementService::rp__setViewTreeResponse &r) override;
  int getViewProfileTree(struct soap *soap, unsigned int sessionId, int type,
                         struct OrvoBoreaManagementService::rp__getViewProfileTreeResponse &r) override;
  int setViewProfileTree(struct soap *soap, unsigned int sessionId, unsigned int commitId, int type,
                         OrvoBoreaManagementService::ViewProfileFolder *folder,
                         struct OrvoBoreaManagementService::rp__setViewProfileTreeResponse &r) override;
  int getViewLayoutList(struct soap *soap, unsigned int sessionId,
                        struct OrvoBoreaManagementService::rp__getViewLayoutListResponse &r) override;
  int getEMapTreeList(struct soap *soap, unsigned int sessionId,
                      struct OrvoBoreaManagementService::rp__getEMapTreeListResponse &r) override;
  // Unlike the two view trees, this list has no type argument in either direction, so there is one
  // list to store and answer. The lifetime rule of the setViewTree argument holds for this pointer
  // too.
  int setEMapTreeList(struct soap *soap, unsigned int sessionId, unsigned int commitId,
                      OrvoBoreaManagementService::EMapTreeList *list,
                      struct OrvoBoreaManagementService::rp__setEMapTreeListResponse &r) override;
  int getPanoramaList(struct soap *soap, unsigned int sessionId,
                      struct OrvoBoreaManagementService::rp__getPanoramaListResponse &r) override;
  int setPanoramaList(struct soap *soap, unsigned int sessionId, unsigned int commitId,
                      struct OrvoBoreaManagementService::PanoramaList *list,
                      struct OrvoBoreaManagementService::rp__setPanoramaListResponse &r) override;
  int getEventCouplesList(struct soap *soap, unsigned int sessionId,
                          struct OrvoBoreaManagementService::rp__getEventCouplesListResponse &r) override;
  int getSupportedEventActionList(
      struct soap *soap, unsigned int sessionId, struct OrvoBoreaManagementService::ServerIDItemList serverIdList,
      struct OrvoBoreaManagementService::rp__getSupportedEventActionListResponse &r) override;
  int getEventActionItemList(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                             struct OrvoBoreaManagementService::BITS64_IDList deviceIdList,
                             struct OrvoBoreaManagementService::rp__getEventActionItemListResponse &r) override;
  int getCustomEventList(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                         struct OrvoBoreaManagementService::BITS64_IDList sourceDeviceIdList,
                         struct OrvoBoreaManagementService::rp__getCustomEventListResponse &r) override;
  int getMetadataSourceNodeAdditionalParameter(
      struct soap *soap, unsigned int sessionId, ULONG64 serverId,
      struct OrvoBoreaManagementService::BITS64_IDList sourceNodeIdList,
      struct OrvoBoreaManagementService::rp__getMetadataSourceNodeAdditionalParameterResponse &r) override;
  int getMetadataSourceNodeTag(struct soap *soap, unsigned int sessionId, ULONG64 serverId,
                               struct OrvoBoreaManagementService::stringList pluginNodeIdList,
                               struct OrvoBoreaManagementService::rp__getMetadataSourceNodeTagResponse &r) override;
  int getSupportMetadataPluginInfo(
      struct soap *soap, unsigned int sessionId, ULONG64 serverId,
      struct OrvoBoreaManagementService::rp__getSupportMetadataPluginInfoResponse &r) override;
  int getManagementVolume(struct soap *soap, unsigned int sessionId,
                          struct OrvoBoreaManagementService::rp__getManagementVolumeResponse &r) override;
  int getFailoverLog(struct soap *soap, unsigned int sessionId,
                     struct OrvoBoreaManagementService::BITS64_IDList standardServerIdList, LONG64 startTime,
                     LONG64 endTime, struct OrvoBoreaManagementService::rp__getFailoverLogResponse &r) override;
  // Takes a session id but no commit id, so checkCommit has nothing to test for this operation.
  int migrateServer(struct soap *soap, unsigned int sessionId,
                    struct OrvoBoreaManagementService::MigrateItemList serverIdList,
                    struct OrvoBoreaManagementService::rp__migrateServerResponse &r) override;
  // The site's address book (no session: the credentials of the call only),
  // and the storing of a new one, which is answered from then on.
  int getServerAddressBook(struct soap *soap,
                           struct OrvoBoreaManagementService::rp__getServerAddressBookResponse &r) override;
  // Needs both a session and a commit id, although the matching read needs neither.
  int setConfigServerAddressBook(struct soap *soap, unsigned int sessionId, unsigned int commitId,
                                 OrvoBoreaManagementService::UserServerAddressBookList *list,
                                 struct OrvoBoreaManagementService::rp__setConfigServerAddressBookResponse &r) override;

 protected:
  // A fault for a session other than the site's, else 0.
  int checkSession(struct soap *soap, unsigned int sessionId) const;
  // A fault for a commit id never given out, else 0; call under the owner's lock.
  int checkCommit(struct soap *soap, unsigned int commitId) const;

  // Not owned. It is protected so that the derived handler works on the same server, and under the
  // same lock, as the methods here.
  FakeManagementServer *owner_;
};
