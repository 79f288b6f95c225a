/*
 * Talks to the management service with one SOAP context per operation, built from a copy of the
 * current account. Pictures arrive and leave as MIME attachments beside the SOAP message, while id
 * lists come in the response itself. A fetched list is first saved in the setting cache and then
 * replaces the records in memory, and the load methods later rebuild those records from the cache
 * without a request. An upload is a sequence of begin, set and end commit calls that share one
 * commit id.
 */
#include "engine/devices/emap/CEMapImageAgentTwoX.h"

#include <cstring>
#include <string>

#include "OrvoBoreaManagementServiceH.h"
#include "OrvoBoreaManagementServiceStub.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "sysutils/EngineLog.h"

namespace mgmt = OrvoBoreaManagementService;

namespace {

// Ids of the MIME parts that carry the pictures.
const char kImageAttachmentId[] = "<getEMapImage attachment>";
// Received part ids are compared with this text as a whole, so the angle brackets belong to the
// id.
const char kIconAttachmentId[] = "<getEMapIconImage attachment>";
const char kUploadBoundary[] = "MIME_boundary";
const char kUploadStartId[] = "<setEMapImage>";
const char kUploadAttachmentId[] = "<setEMapImage attachment>";
// Written in place of a part's missing id or type.
const char kNoText[] = " null";

using DataSet = SoapBindings::ManagementTypeId;

using Context = Devices::RpcContext;

// The text is made from the context as well as the code, so this has to run before the context is
// reset or used for another call.
void logFailure(const SoapContextWrapper &context, int rc) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s\n", GetRpcResultText(&context, rc).c_str());
}

// Copies the generated SOAP entries into plain records, in the order of the answer, so that
// nothing kept by the agent points into a response or its context.
std::vector<EMapImageRecord> imageRecords(const mgmt::EMapImageIDList &list) {
  std::vector<EMapImageRecord> records;
  records.reserve(list.item.size());
  for (const mgmt::EMapImageInfo &i : list.item) records.push_back(EMapImageRecord{i.id, i.size, i.imageType});
  return records;
}

std::vector<EMapIconRecord> iconRecords(const mgmt::EMapIconImageIDList &list) {
  std::vector<EMapIconRecord> records;
  records.reserve(list.item.size());
  for (const mgmt::EMapIconImageInfo &i : list.item)
    records.push_back(EMapIconRecord{i.id, i.size, i.iconType, i.imageType});
  return records;
}

}  // namespace

CEMapImageAgentTwoX::CEMapImageAgentTwoX(CLocalServerSettingCache *cache, QObject *parent)
    : CEMapImageAgent(cache, parent) {
  // The worker is started here and stopped in this class's destructor, not left to the base class:
  // its work runs the overrides below and uses cacheLock, which exist only while this part of the
  // object does.
  StartWorker();
}

CEMapImageAgentTwoX::~CEMapImageAgentTwoX() { StopWorker(); }

void CEMapImageAgentTwoX::GetEMapImage(int imageId, bool overwrite) { GetPicture(false, imageId, overwrite); }

void CEMapImageAgentTwoX::GetEMapIconImage(int iconId, bool overwrite) { GetPicture(true, iconId, overwrite); }

// The response object only receives the SOAP body and can go at the end of its branch. The picture
// itself is in the context's attachments, so the context has to live until the file is written.
void CEMapImageAgentTwoX::GetPicture(bool icon, int id, bool overwrite) {
  const Account account = CurrentAccount();
  Context context(account.user, account.password);
  const std::string endpoint = SoapContextWrapper::RpcEndpoint(account.address.toUtf8().toStdString());
  int rc;
  if (icon) {
    mgmt::rp__getEMapIconImageResponse r;
    rc = context.Call(endpoint, mgmt::soap_call_rp__getEMapIconImage, account.sessionId, id, r);
  } else {
    mgmt::rp__getEMapImageResponse r;
    rc = context.Call(endpoint, mgmt::soap_call_rp__getEMapImage, account.sessionId, id, r);
  }
  if (rc != SOAP_OK) {
    logFailure(context, rc);
    return;
  }
  const char *wanted = icon ? kIconAttachmentId : kImageAttachmentId;
  const QString prefix = icon ? IconFilePrefix() : ImageFilePrefix();
  // The first part with the expected id and a MIME type that maps to an extension is written, and
  // the search ends there. Parts with another id or an unmapped type are passed over, so an answer
  // without a usable part leaves no file.
  for (const SoapContextWrapper::Attachment &part : context.ReceivedAttachments()) {
    const std::string partType = part.type.empty() ? kNoText : part.type;
    if (part.id != wanted) continue;
    const QString extension = ExtensionOfMimeType(QString::fromStdString(partType));
    if (extension.isEmpty()) continue;
    const QByteArray bytes = part.data ? QByteArray(part.data, int(part.size)) : QByteArray();
    WritePictureFile(PictureFileName(prefix, id, extension), bytes, overwrite);
    return;
  }
}

// Both id lists come the same way: no lock is held over the call (path
// lookups go on meanwhile), the answer goes to the setting cache, and the
// new list replaces the old one in one step.
template <class Response, class CallFunction, class Replace>
int CEMapImageAgentTwoX::FetchIdList(CallFunction call, int dataSet, Replace replace) {
  const Account account = CurrentAccount();
  Context context(account.user, account.password);
  const std::string endpoint = SoapContextWrapper::RpcEndpoint(account.address.toUtf8().toStdString());
  Response r;
  const int rc = context.Call(endpoint, call, account.sessionId, r);
  const int code = GetRpcResultCode(&context, rc);
  if (rc != SOAP_OK) {
    logFailure(context, rc);
    return code;
  }
  // Only a successful answer gets this far, so a failed fetch overwrites neither the saved list
  // nor the records. The set id travels as an int because its enum alias is private to this source
  // file, and is cast back here.
  if (CLocalServerSettingCache *cache = SettingCache()) {
    std::lock_guard<std::mutex> l(cacheLock);
    cache->SaveSetting(static_cast<DataSet>(dataSet), &r, 0);
  }
  // Runs after cacheLock is released, so a slow replacement does not hold up another thread's use
  // of the setting cache.
  replace(r);
  return code;
}

int CEMapImageAgentTwoX::GetEMapImageIDList() {
  return FetchIdList<mgmt::rp__getEMapImageIDListResponse>(
      mgmt::soap_call_rp__getEMapImageIDList, static_cast<int>(DataSet::EMapImageIDList),
      [this](const mgmt::rp__getEMapImageIDListResponse &r) { ReplaceImageRecords(imageRecords(r.eMapImageIDList)); });
}

int CEMapImageAgentTwoX::GetEMapIconImageIDList() {
  return FetchIdList<mgmt::rp__getEMapIconImageIDListResponse>(
      mgmt::soap_call_rp__getEMapIconImageIDList, static_cast<int>(DataSet::EMapIconImageIDList),
      [this](const mgmt::rp__getEMapIconImageIDListResponse &r) {
        ReplaceIconRecords(iconRecords(r.eMapIconImageIDList));
      });
}

// Restores the list from the last saved answer without contacting the server, so the context needs
// no account. It returns false and leaves the present records alone when there is no cache or
// nothing was loaded.
bool CEMapImageAgentTwoX::LoadEMapImageIDList() {
  CLocalServerSettingCache *cache = SettingCache();
  if (!cache) return false;
  Context context;
  void *loaded = nullptr;
  {
    std::lock_guard<std::mutex> l(cacheLock);
    cache->LoadSetting(context, DataSet::EMapImageIDList, &loaded, 0);
  }
  if (!loaded) return false;
  // The cast relies on FetchIdList having saved this same response type under the same set id; the
  // two must be changed together. The context is still alive here, while the records are copied
  // out.
  ReplaceImageRecords(imageRecords(static_cast<mgmt::rp__getEMapImageIDListResponse *>(loaded)->eMapImageIDList));
  return true;
}

bool CEMapImageAgentTwoX::LoadEMapIconImageIDList() {
  CLocalServerSettingCache *cache = SettingCache();
  if (!cache) return false;
  Context context;
  void *loaded = nullptr;
  {
    std::lock_guard<std::mutex> l(cacheLock);
    cache->LoadSetting(context, DataSet::EMapIconImageIDList, &loaded, 0);
  }
  if (!loaded) return false;
  ReplaceIconRecords(iconRecords(static_cast<mgmt::rp__getEMapIconImageIDListResponse *>(loaded)->eMapIconImageIDList));
  return true;
}

// The first failure in the order set, end, missing id decides the return value. For example, a
// failed set call followed by a successful end returns the set call's code, and a successful set
// followed by a failed end returns the end call's code. *newId is written only when both succeed
// and an id came back.
int CEMapImageAgentTwoX::SendImage(int imageId, const QByteArray &bytes, const QString &, const QString &mimeType,
                                   int *newId) {
  const Account account = CurrentAccount();
  Context context(account.user, account.password);
  const std::string endpoint = SoapContextWrapper::RpcEndpoint(account.address.toUtf8().toStdString());

  mgmt::rp__beginCommitResponse begun;
  int rc = context.Call(endpoint, mgmt::soap_call_rp__beginCommit, account.sessionId, begun);
  // Without a commit id there is nothing to close, so this is the one failure that returns at
  // once.
  if (rc != SOAP_OK) {
    logFailure(context, rc);
    return GetRpcResultCode(&context, rc);
  }
  const unsigned int commitId = begun.commitId;

  context.Reset();
  const std::string type = mimeType.toStdString();
  int setCode = 1000;
  int returnId = 0;
  bool haveId = false;
  // The runtime sends straight from the buffer, which outlives the call.
  const int attached = context.AttachToNextCall(kUploadBoundary, kUploadStartId, bytes.constData(),
                                                std::size_t(bytes.size()), type.c_str(), kUploadAttachmentId);
  // When attaching fails, the set call is skipped, since it would go out without its picture, but
  // control still reaches the end of the commit.
  if (attached != SOAP_OK) {
    setCode = GetRpcResultCode(&context, attached);
  } else {
    mgmt::rp__setEMapImageResponse r;
    rc = context.Call(endpoint, mgmt::soap_call_rp__setEMapImage, account.sessionId, commitId, imageId, r);
    if (rc != SOAP_OK) logFailure(context, rc);
    setCode = GetRpcResultCode(&context, rc);
    // The id is optional in the answer and comes as a pointer. Its value is copied now, because
    // the response ends with this block and the context is reset before the id is used.
    if (rc == SOAP_OK && r.returnId) {
      returnId = *r.returnId;
      haveId = true;
    }
  }

  // The commit is closed whatever became of the picture.
  context.Reset();
  mgmt::rp__endCommitResponse ended;
  rc = context.Call(endpoint, mgmt::soap_call_rp__endCommit, account.sessionId, commitId, ended);
  const int endCode = GetRpcResultCode(&context, rc);
  if (rc != SOAP_OK) logFailure(context, rc);
  if (setCode != 1000) return setCode;
  // A picture the server did not commit is not stored.
  if (endCode != 1000) return endCode;
  if (!haveId) return SOAP_NO_DATA;
  *newId = returnId;
  return 1000;
}
